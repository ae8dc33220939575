#pragma once
// The small attitude sensor: roll, pitch and heading from its twelve raw
// 16-bit channels (accelerometers 0-2, magnetometers 3-5, rate gyros 6-8,
// further channels 9-11). It keeps a min/max calibration per channel and a
// hard- and soft-iron magnetometer correction, read from the 178-byte
// calibration file or set by the owner from a head's configuration, and
// blends gyro rates with the accelerometer and magnetometer angles in a
// complementary filter once a calibration enables calibrated output.
//
// Angles are in radians. The fields are public: the calibration page and
// the head nodes read and write the tables directly and then call
// ApplyCalibration.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One raw packet of the sensor.
struct TZephAttPacket {
  uint8_t Type = 0; // 1 = sensor data; captures take only the type being calibrated
  uint32_t Word = 0;
  std::array<int16_t, 12> Channel{};
};

// The calibration file, 178 bytes, at these offsets.
namespace zephcal {
constexpr size_t Size = 178;
constexpr size_t Inverted = 50;       // byte: non-zero = mounted inverted
constexpr size_t ChannelMin = 62;     // 12 x i16
constexpr size_t ChannelMax = 86;     // 12 x i16
constexpr size_t AxisScale = 110;     // 9 x f32
constexpr size_t GyroScale = 134;     // the f32 of channel 6: non-zero enables calibrated output
constexpr size_t Channel9Scale = 146; // f64, 1 = not scaled
constexpr size_t CompCoeff = 158;     // 12 x i8, hundredths per reference count
constexpr size_t Reference = 169;     // channel 11's coefficient doubles as its reference
constexpr size_t MagXMin = 170;       // i16
constexpr size_t MagYMin = 172;
constexpr size_t MagXMax = 174;
constexpr size_t MagYMax = 176;
} // namespace zephcal
using TZephAttCalRecord = std::array<uint8_t, zephcal::Size>;

// One angle of the complementary filter.
struct TZephAttFilter {
  double Input = 0;
  double Rate = 0;
  double Error = 0;
  double State = 0;
  double PrevState = 0;
  double Gain = 0.05;
};

class TZephAttSenProcessor {
public:
  // Gyro counts to radians per second (0.09375 degrees per second per count).
  static constexpr double GyroK = 0.001636246173744684;

  TZephAttSenProcessor();

  void ResetFilter();

  // Reads the first 178 bytes of the file, applies them and marks the
  // calibration loaded. False (nothing changed) when the file is missing or
  // shorter than a calibration record.
  bool LoadCalibrationFile(const std::string &fileName);
  // Takes a calibration record; returns CalibratedOutput.
  bool SetCalibration(const TZephAttCalRecord &record);
  // Offsets and scales of the three sensor triads and the magnetometer
  // correction, from the tables.
  void ApplyCalibration();

  void StartAxisCapture(uint8_t packetType, int first, int last);
  void CaptureAxisRange(const TZephAttPacket &packet, int first, int last);
  void StartMagCapture();
  void CaptureMagRange(const TZephAttPacket &packet);

  // Decodes one "$AS" (old) or "$ZAS" (new, NewHexFormat) hexadecimal
  // packet and runs it through the filter. False when the text does not
  // hold a packet of the expected size (or, for the old form, no
  // calibration is loaded); then nothing changes.
  bool ProcessHexPacket(TDateTime time, std::string_view text);
  // One packet through the angle computation and the filter.
  // rawMagnetometer: use the magnetometer counts as they are, with the
  // soft-iron correction on the heading.
  void ProcessPacket(const TZephAttPacket &packet, bool inverted, bool rawMagnetometer, TDateTime time);

  void SmoothChannels(int first, int last, double weight);
  void CompensateChannels(bool on);

  bool IsScaled() const { return Channel9Scale != 1; }
  double ScaledValue() const { return ChannelAverage[9] * Channel9Scale; }
  void SetMountOffset(double value) { MountOffset = value; }

  // The output angles, radians: the filter states while calibrated output
  // is on, else the smoothed raw angles.
  double OutputRoll() const { return CalibratedOutput ? RollFilter.State : SmoothRoll; }
  double OutputPitch() const { return CalibratedOutput ? PitchFilter.State : SmoothPitch; }
  double OutputHeading() const { return CalibratedOutput ? HeadingFilter.State : SmoothHeading; }

  // The heading of the horizontal field for a pitch and roll (0..2 pi);
  // sets HeadingX and HeadingY.
  double HeadingOf(double pitch, double roll);

  TZephAttPacket Packet;
  std::array<int16_t, 12> Compensated{};
  std::array<int16_t, 12> ChannelMin{};
  std::array<int16_t, 12> ChannelMax{};
  std::array<float, 9> AxisScale{};
  // 1 means "not scaled". A processor without a calibration is not scaled.
  double Channel9Scale = 1;
  std::array<int8_t, 12> CompCoeff{};
  int16_t MagXMin = 0, MagYMin = 0, MagXMax = 0, MagYMax = 0;
  std::array<int16_t, 12> AxisOffset{};
  float SoftIronScaleX = 0, SoftIronScaleY = 0, SoftIronOffsetX = 0, SoftIronOffsetY = 0;
  uint32_t RecMagWord1 = 0, RecMagWord2 = 0; // the record's magnetometer extremes, as read
  uint8_t CaptureType = 0;
  double RawRoll = 0, RawPitch = 0, RawHeading = 0;
  bool UpsideDown = false;
  double SmoothRoll = 0, SmoothPitch = 0, SmoothHeading = 0;
  double AccelY = 0, AccelX = 0, AccelZ = 0;
  double MagX = 0, MagY = 0, MagZ = 0;
  std::array<double, 12> ChannelAverage{};
  std::array<int32_t, 4> MagCapture{}; // X min, X max, Y min, Y max
  double HeadingX = 0, HeadingY = 0;
  double AngleSmoothing = 0.3;
  bool CalibratedOutput = false;
  TDateTime Time = 0, PreviousTime = 0;
  double Dt = 0; // seconds
  bool Running = false, WasUpsideDown = false, Flipped = false;
  TZephAttFilter RollFilter, PitchFilter, HeadingFilter;
  int32_t SettleCount = -5;
  bool CalibrationLoaded = false;
  TZephAttCalRecord CalRecord{};
  double MountOffset = 0;
  bool NewHexFormat = false;
  bool MountedInverted = false;
  bool AllowCalibratedOutput = false;

private:
  void RollPitchStep();
  void HeadingStep(double x);
  bool rawMag_ = false;
};
