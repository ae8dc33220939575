#pragma once
// Receiver of short acoustic modem messages recorded by the positioning
// head: each bit is one chirp, an up-chirp (f1 to f2) a 1 and a down-chirp
// (f2 to f1) a 0. The channel-0 samples are band-pass filtered and
// correlated with both chirps; from a start position the walk goes symbol
// by symbol, the stronger correlation peak giving the bit, eight bits to a
// byte, least significant first. Runs to its end without handing control
// back to the event loop.

#include "platform/SignalLib.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TModemRxProcessor {
public:
  // The 32-byte settings block: four doubles, copied byte for byte into the
  // modem debug files.
  struct TSettings {
    static constexpr size_t kSize = 32;
    double F1 = 20000;
    double F2 = 24000;
    double SymbolLength = 0.025; // s
    double SampleRate = 100000;  // Hz
    void Store(std::array<uint8_t, kSize> &out) const;
    void Load(const std::array<uint8_t, kSize> &in);
  };
  // The 84-byte state block of the debug files: n, N, B, window start, end
  // and length, D, L, search offset (int32 at 0..32), the last library
  // status (int32 at 40); the buffer references at 44..83 are 0 here.
  static constexpr size_t kStateSize = 84;

  TModemRxProcessor();

  void SetParameters(const std::array<uint8_t, TSettings::kSize> &block);
  bool BuildReplicas();
  bool CheckCalcMemory(int n, int bits, double rate);
  // Decodes bits from samples, starting the walk at startPosition (the
  // synchronisation symbols come first unless skipSync). text receives one
  // character per byte received, empty on failure.
  void Demodulate(const std::vector<double> &samples, double rate, int bits, int startPosition, bool skipSync,
                  std::string &text);
  std::array<uint8_t, kStateSize> StateBlock() const;
  std::array<uint8_t, TSettings::kSize> SettingsBlock() const;

  TSettings Settings;
  double CentreFreq = 0;
  double SweepRate = 0;
  int SampleCount = 0;    // n
  int ReplicaLength = 0;  // N
  int BandPassLength = 0; // B
  int WindowStart = 0, WindowEnd = -1, WindowLength = 0;
  int CorrDelay = 0;    // D
  int SearchLength = 0; // L
  int SearchOffset = 0;
  int LastStatus = 0;
  // The bytes of the last message, as received.
  std::vector<uint8_t> Bytes;

  platform::TSignalVector ReplicaUp, ReplicaDown, ReplicaUpRev, ReplicaDownRev, BandPassTaps;
  platform::TSignalVector ChannelCopy, BandPassOut, CorrUp, CorrDown, Spare;

private:
  // Bit at position p; false when the search window does not fit.
  bool DetectSymbol(int position, int &bit, int &peakSample);

  platform::TFftKernel kernelTaps_, kernelUp_, kernelDown_;
};
