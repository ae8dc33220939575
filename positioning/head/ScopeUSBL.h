#pragma once
// The oscilloscope receiver's own compact USBL routine: one four-channel
// record (hydrophone 0 and the three baselines against it) becomes a slant
// range and three direction angles from the phase differences at the first
// arrival, turned into the unit frame of the navigation record. Its chirp
// (20-24 kHz, 50 ms), sound velocity (1485 m/s) and baseline (0.033 m) are
// fixed; the replicas and the filter are rebuilt only when the record
// length or the sample rate changes.

#include "positioning/processing/USBLProcessor.h"

#include "platform/SignalLib.h"

#include <Eigen/Dense>
#include <array>

struct TScopeUSBLResult {
  bool Valid = false;
  // Unit frame (the frame of USBLProcessor.h): x, y, z.
  std::array<double, 3> Position{};
};

class TScopeUSBL {
public:
  static constexpr double kF1 = 20000;
  static constexpr double kF2 = 24000;
  static constexpr double kPulse = 0.05;
  static constexpr double kSoundVelocity = 1485;
  static constexpr double kDelay = 1.5e-3;
  static constexpr double kBaseline = 0.033;

  TScopeUSBL(); // InitScopeUSBL
  TScopeUSBLResult Process(const TChanReals &samples, int n, double rate);

  // State of the last record, for tests and the windows.
  struct TChannel {
    int PeakSample = 0;
    int Arrival = 0;
    double Level = 0;
    double NoiseMax = 0;
  };
  std::array<TChannel, 4> Channels;
  std::array<double, 3> Theta{}; // theta 1..3, radians
  std::array<double, 3> PhaseDeg{};
  double SlantRange = 0;
  double Threshold = 0;
  int Reference = 0;
  int RecordLength = 8000;
  double SampleRate = 0;
  int ReplicaLength = 0;  // N
  int BandPassLength = 0; // B
  int NoiseWindow = 0;    // Ln
  double Wavelength = 0;
  Eigen::Matrix3d M = Eigen::Matrix3d::Identity();

private:
  bool Prepare();
  enum class TDetect { Failed, NotValid, Valid };
  TDetect Detect(const TChanReals &samples);

  platform::TSignalVector taps_, replicaI_, replicaQ_, channel_, bandPass_, iOut_, qOut_;
  std::array<platform::TSignalVector, 4> i_, q_, m_;
  platform::TFftKernel kernelTaps_, kernelI_, kernelQ_;
  bool prepared_ = false;
};
