// What a sonar keeps of its computed tables: three beam layouts and three
// gain holders (requested, in transfer, in force), the transfer states of
// the modifier table and the two gain tables, the gain-state bits that tell
// when the sonar switched tables, and the BMG rescale curve of Yub-class
// heads. Also the computations on them: beam angles, range type and source
// level code, and the two gain tables of profiler and imager heads.
#pragma once

#include "multibeam/Protocol.h"
#include "multibeam/Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace talmira {

enum TransferState { kTransferIdle = 0, kTransferRequested = 1, kTransferSending = 2, kTransferDelivered = 3 };
// Waits on the holders' locks: a busy holder makes the caller skip.
constexpr auto kHolderWait = std::chrono::milliseconds(10);
using HolderLock = std::unique_lock<TimedRecursiveMutex>;
// The lock if had within the holders' wait (owns_lock() says).
inline HolderLock TakeHolders(TimedRecursiveMutex &m) {
  HolderLock lock(m, std::defer_lock);
  (void)lock.try_lock_for(kHolderWait);
  return lock;
}

// Beam angles (radians) of a layout: spacing mode 1 equal tangent steps, 2
// equal angle steps, 0 and -1 equal sine steps, any other all 0.
std::vector<double> BeamAngles(int spacing, double start, double end, int beams, int headType);

} // namespace talmira

// A beam layout.
struct CTalmiraModifierVars {
  virtual ~CTalmiraModifierVars() = default;
  bool Changed = false;
  bool Resend = false;
  int16_t Spacing = -1;
  double Start = 0, End = 0;
  int BeamCount = 0;
  std::vector<double> Angles;
  double SoundSpeed = 1500;
  uint16_t SoundSpeed10 = 15000;

  void Recompute(int headType) { Angles = talmira::BeamAngles(Spacing, Start, End, BeamCount, headType); }
};

// Gain settings with the two gain tables computed from them.
struct CTalmiraGainVars {
  using Table = std::vector<std::pair<uint32_t, uint32_t>>;
  virtual ~CTalmiraGainVars() = default;
  bool Changed = false;
  uint16_t AbsorbGain = 0, SpreadGain = 0, EndRange = 0, MainGain = 0, TXLength = 0, FilterBank = 0,
           RangeCompression = 0;
  uint16_t FirstGateStart = 0, LastGateEnd = 0;
  int16_t SourceLevel = 1; // dB; above 0 automatic
  uint8_t SourceLevelCode = 29;
  double SampleRate = 0;
  Table Table1, Table2;
  bool TablesComputed = false;
  double SoundSpeed = 0;
  uint16_t SoundSpeed10 = 0;

  // Range type into MainGain bits 14-15 and the source level code, from
  // the end range and gates (nothing without a sample rate).
  void UpdateRangeTypeAndCode();
  // Source level code of a (fixed or automatic) source level; sets
  // SourceLevelCode and marks a change.
  void UpdateSourceLevelCode();
  // The two gain tables; false when they cannot be coded.
  bool ComputeGainTables();
};

// One table transfer of the processing thread (modifier table, gain table 1
// or 2): its state and block bookkeeping.
struct CTableTransfer {
  int State = talmira::kTransferIdle;
  uint16_t CurrentBlock = 0;
  uint16_t Blocks = 0; // idle when the current block equals the block count
  int Resends = 0;
  uint16_t AckBlock = 0;
  bool AckArrived = false;
  bool Idle() const { return CurrentBlock >= Blocks; }
};

// The sonar's on-the-fly tables and the wake of its processing thread.
struct COTFMutex {
  virtual ~COTFMutex() = default;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Running{false};
  talmira::TimedRecursiveMutex Mutex;
  talmira::AutoResetEvent Wake;
  int HeadType = 0;

  bool Initialised = false;
  bool BitA = false, BitB = false;
  bool TablesDelivered = false;

  CTalmiraModifierVars Requested, InTransfer, InForce;
  CTableTransfer Modifier;
  CTalmiraGainVars GainRequested, GainInTransfer, GainInForce;
  CTableTransfer Gain1, Gain2;

  bool AnyTransfer() const {
    return Modifier.State != talmira::kTransferIdle || Gain1.State != talmira::kTransferIdle ||
           Gain2.State != talmira::kTransferIdle;
  }
  // The holder whose values the sonar reports: the one in force when it
  // holds an end range, else the requested one.
  const CTalmiraGainVars &ReportedGain() const { return GainInForce.EndRange ? GainInForce : GainRequested; }
  // The layout reported: the one in force when it has angles.
  const CTalmiraModifierVars &ReportedLayout() const { return InForce.Angles.empty() ? Requested : InForce; }

  // Layout reset from the aperture (radians either side), beam count and
  // sample rate.
  void ResetLayouts(double halfAperture, int beams, double sampleRate, int headType);
  // Bookkeeping around a ping configuration send (profiler heads): before
  // it, the ping configuration is brought into step with the tables the
  // sonar holds; after it, requested changes start their transfers. After
  // returns true when the processing thread should be woken.
  void BeforePingSend(talmira::Message &ping);
  bool AfterPingSend();
  // The gain-state bits of a ping head or image frame.
  void TakeGainStateBits(bool bitA, bool bitB);
};

// The BMG rescale curve of a Yub-class sonar.
struct CBMGRescaleMutex {
  talmira::TimedRecursiveMutex Mutex;
  int State = talmira::kTransferIdle;
  uint16_t PercentGain = 0;
  bool Changed = true;
  int Resends = 0;
  talmira::Message Curve;
  uint8_t SentCode = 0;
  uint8_t AckCode = 0;
  bool AckArrived = false;
  bool FirstPingSeen = false;
  bool LastGainBit = false;

  // The 256 curve values for a percent gain, and the curve message.
  static std::array<uint8_t, 256> CurveFor(uint16_t percentGain);
  static talmira::Message CurveMessage(uint16_t percentGain);
};
