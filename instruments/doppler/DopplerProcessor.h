#pragma once
// The four-beam Doppler log's records and its velocity processing.
//
// TDopplerParamBlock is the head's 85-byte parameter block (bytes 46 to 130
// of its user configuration, the registry value "Params", the body of the
// parameters message); TDopplerData is one ping (136 bytes): per beam the
// clock counts summed over the Doppler-shifted water and bottom cycles, the
// valid and total cycle counts and the echo detection time. Both are byte
// blocks read and written at their offsets, little-endian.
//
// TDopplerProcessor turns a record into beam frequencies and radial
// velocities, quality figures, slant ranges and an altitude, smooths the
// bottom measurements with a per-beam tracker, solves the instrument's
// three-component velocity by weighted least squares over the four beam
// directions and integrates the position. It is pure: no widgets, no
// exchange; the Doppler window feeds it.

#include <Eigen/Dense>
#include <array>
#include <cstddef>
#include <cstdint>

namespace dopparam {
constexpr size_t kSize = 85;
constexpr size_t HeadType = 0, TxFreq = 1, TxFreq2 = 5, RxFilterLen = 9, AlphaShading = 17, TvgSlope = 19,
                 RssiZero = 24, DetThreshold = 25, DetWidth = 26, StartFreq = 30, TxFreq4 = 34, TxPulse = 38,
                 DutyCycle = 42, RxGain = 44, Azimuths = 45, Declinations = 53, Lockout = 61, DetBandwidth = 63,
                 BottomDelay = 65, AcqTime = 67, PingInterval = 69, ScanTime = 71, OutputSample = 73, AuxRate = 75,
                 Flags = 76, SoundSpeed = 77, MasterClock = 81;
} // namespace dopparam

namespace dopdata {
constexpr size_t kSize = 136;
// Per-beam arrays (beams 0 to 3).
constexpr size_t WaterSum = 0, WaterValid = 16, WaterTotal = 32, BottomSum = 48, BottomValid = 64, BottomTotal = 80,
                 DetectTime = 96, DetectWidth = 112, DetectMax = 120, MsgTime = 124, TimeCh14 = 128, TimeCh23 = 132;
} // namespace dopdata

namespace dopout {
constexpr size_t kSize = 45;
constexpr size_t GndTrackVel = 0, GndTrackQual = 8, WaterTrackVel = 16, WaterTrackQual = 24, DistanceCm = 32,
                 TimeStampOfs = 40, MsgTimeLow = 44;
} // namespace dopout

struct TDopplerParamBlock {
  std::array<uint8_t, dopparam::kSize> Bytes{};
  // The block of a new node.
  static TDopplerParamBlock Defaults();
  template <class T> T Get(size_t offset) const;
  template <class T> void Set(size_t offset, T value);
  int16_t Azimuth(int beam) const { return Get<int16_t>(dopparam::Azimuths + 2 * size_t(beam)); }
  int16_t Declination(int beam) const { return Get<int16_t>(dopparam::Declinations + 2 * size_t(beam)); }
};

struct TDopplerData {
  std::array<uint8_t, dopdata::kSize> Bytes{};
  template <class T> T Get(size_t offset) const;
  template <class T> void Set(size_t offset, T value);
  uint32_t Beam(size_t field, int beam) const { return Get<uint32_t>(field + 4 * size_t(beam)); }
  void SetBeam(size_t field, int beam, uint32_t v) { Set<uint32_t>(field + 4 * size_t(beam), v); }
  uint16_t DetectWidth(int beam) const { return Get<uint16_t>(dopdata::DetectWidth + 2 * size_t(beam)); }
  uint8_t DetectMax(int beam) const { return Bytes[dopdata::DetectMax + size_t(beam)]; }
  uint32_t MsgTime() const { return Get<uint32_t>(dopdata::MsgTime); }
};

class TDopplerProcessor {
public:
  static constexpr int kBeams = 4;
  // Beam speeds beyond this are taken as no measurement.
  static constexpr double kMaxBeamVelocity = 20.0;

  TDopplerProcessor();

  void SetParameters(const TDopplerParamBlock &block);
  void SetBeamAngles(const std::array<int16_t, 4> &azimuths, const std::array<int16_t, 4> &declinations);
  // Mounting angles in radians about Z, Y and X.
  void SetMounting(double a, double b, double c);
  void TrackBottom();
  void ComputeBeams();
  void CopyBottomVelocities();
  // v = (A'WA)^-1 A'W b over the four beam directions; false (out zero)
  // when the normal matrix is singular.
  bool SolveVelocity(bool weighted, const std::array<double, 4> &velocities, std::array<double, 3> &out,
                     const std::array<uint16_t, 4> &sigmas);
  void ComputeAltitude();
  // Moves the position by Velocity over dt seconds; answers the distance
  // moved over ground (north and east only).
  double AdvancePosition(double dt);
  void ResetPosition(bool flag);

  // The beam direction the solver uses (unit vector).
  Eigen::Vector3d BeamDirection(int beam) const;
  // Frequency and radial velocity (m/s) from a beam's counts, with the
  // current block.
  double CountFrequency(uint32_t sum, uint32_t valid, uint32_t total) const;
  double FrequencyVelocity(double f) const;

  const TDopplerParamBlock &Params() const { return params_; }
  uint16_t OutU16(size_t offset) const;
  int16_t OutI16(size_t offset) const { return int16_t(OutU16(offset)); }
  uint8_t OutByte(size_t offset) const { return Output[offset]; }

  TDopplerData Data;
  std::array<uint8_t, dopout::kSize> Output{};
  double FilterGain = 0.1;
  std::array<double, 4> WaterQuality{}, WaterVelocity{}, BottomQuality{}, BottomVelocity{}, SolverVelocity{};
  std::array<double, 3> Velocity{}, Position{};
  std::array<double, 4> BRanges{}, BSinTilt{}, BAltitudes{};
  double BAltitude = 0;
  double MetresPerMicrosecond = 0;
  // Tracker.
  int32_t TrackGate = 10;
  uint32_t CountScale = 400;    // K1
  uint32_t CountOffset = 40000; // K2
  std::array<int64_t, 4> PrevOffset{};
  TDopplerData Previous;
  std::array<uint8_t, 4> Hold{};
  std::array<int64_t, 4> Offset{};
  std::array<double, 4> Closeness{}, Completeness{}, Filtered{};
  std::array<int64_t, 4> Jump{};
  std::array<double, 4> Weight{};

private:
  void ClearTrack(int beam);
  void SetOut16(size_t offset, uint16_t v);

  TDopplerParamBlock params_;
  std::array<Eigen::Matrix3d, 4> beam_;
  Eigen::Matrix3d mounting_ = Eigen::Matrix3d::Identity();
  std::array<double, 4> declinationRad_{};
};
