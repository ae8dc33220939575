#pragma once
// The parameter records a sonar head node hands to its head, and the
// encodings of their fields.
//
// TSonarParamRec (67 bytes) is what a scanning, sidescan or profiler head is
// given; its last 16 bytes are the per-channel gain section TSonarGainRec.
// TTalmiraParamRec (35 bytes) is the multibeam record. Both are byte blocks,
// little-endian, read and written at the offsets below through typed
// accessors; they travel as the bodies of the sonar command messages and are
// stored as binary settings values.

#include "core/base/Bytes.h"

#include <array>
#include <cstdint>

// Field offsets of the sonar parameter record.
namespace sonarparam {
constexpr size_t HeadControls = 0;   // u16, head-control bits (bit 7 selects channel 2)
constexpr size_t HeadType = 2;       // u8
constexpr size_t TxFreq = 3;         // 2 x u32 DDS words, per channel
constexpr size_t RxFreq = 11;        // 2 x u32 DDS words, per channel
constexpr size_t TxPulse = 19;       // u16
constexpr size_t RangeWord = 21;     // u16: bits 15-14 units, 13-0 tenths of the unit
constexpr size_t LeftLimit = 23;     // u16, 1/6400 turn
constexpr size_t RightLimit = 25;    // u16, 1/6400 turn
constexpr size_t SelAdSpan = 27;     // u8, the selected channel's copy
constexpr size_t SelAdLow = 28;      // u8
constexpr size_t SelGain = 29;       // u16 (two bytes)
constexpr size_t SelSlopes = 31;     // 4 bytes, copy of the slopes
constexpr size_t Reserved35 = 35;    // u8, carried
constexpr size_t StepSize = 36;      // u8, 1/6400 turn per ping
constexpr size_t AdInterval = 37;    // u16, counts of 640 ns
constexpr size_t Bins = 39;          // u16
constexpr size_t Reserved41 = 41;    // u16, carried
constexpr size_t LockoutTime = 43;   // u16, microseconds
constexpr size_t Tilt = 45;          // u16, 1/6400 turn
constexpr size_t ConfigFlag = 47;    // u8
constexpr size_t HeadControls2 = 48; // u8
constexpr size_t Reserved49 = 49;    // u8, carried
constexpr size_t Reserved50 = 50;    // u8, carried
constexpr size_t AdSpan = 51;        // 2 x u8
constexpr size_t AdLow = 53;         // 2 x u8
constexpr size_t Gain = 55;          // 2 x u8, 0..210
constexpr size_t ProfilerValue = 57; // 2 x u8
constexpr size_t Slope = 59;         // 2 x u16, 0..250
constexpr size_t Reserved63 = 63;    // 2 x u16, carried
} // namespace sonarparam

// The per-channel gain section: bytes 51-66 of the parameter record, at
// offsets relative to its own start.
class TSonarGainRec {
public:
  static constexpr size_t kSize = 16;
  std::array<uint8_t, kSize> Bytes{};

  uint8_t AdSpan(int ch) const { return Bytes[0 + Ch(ch)]; }
  uint8_t AdLow(int ch) const { return Bytes[2 + Ch(ch)]; }
  uint8_t Gain(int ch) const { return Bytes[4 + Ch(ch)]; }
  uint8_t ProfilerValue(int ch) const { return Bytes[6 + Ch(ch)]; }
  uint16_t Slope(int ch) const { return GetLE<uint16_t>(Bytes, 8 + 2 * Ch(ch)); }
  uint16_t Reserved(int ch) const { return GetLE<uint16_t>(Bytes, 12 + 2 * Ch(ch)); }
  bool operator==(const TSonarGainRec &) const = default;

private:
  static size_t Ch(int ch) { return ch ? 1 : 0; }
};

class TSonarParamRec {
public:
  static constexpr size_t kSize = 67;
  // Bytes 0-50 are stored as the "Params" value, 51-66 as "Gain".
  static constexpr size_t kParamsLen = 51;
  static constexpr size_t kGainOffset = 51;

  std::array<uint8_t, kSize> Bytes{};

  MutableByteSpan Span() { return MutableByteSpan(Bytes); }
  ByteSpan Span() const { return ByteSpan(Bytes); }
  bool operator==(const TSonarParamRec &) const = default;

  uint16_t HeadControls() const { return U16(sonarparam::HeadControls); }
  void SetHeadControls(uint16_t v) { Put(sonarparam::HeadControls, v); }
  bool Channel2() const { return (HeadControls() & 0x80) != 0; }
  // 0 or 1: the channel chosen by bit 7.
  int Channel() const { return Channel2() ? 1 : 0; }
  uint8_t HeadType() const { return Bytes[sonarparam::HeadType]; }
  void SetHeadType(uint8_t v) { Bytes[sonarparam::HeadType] = v; }
  uint32_t TxFreqWord(int ch) const { return U32(sonarparam::TxFreq + 4 * Ch(ch)); }
  void SetTxFreqWord(int ch, uint32_t v) { Put(sonarparam::TxFreq + 4 * Ch(ch), v); }
  uint32_t RxFreqWord(int ch) const { return U32(sonarparam::RxFreq + 4 * Ch(ch)); }
  void SetRxFreqWord(int ch, uint32_t v) { Put(sonarparam::RxFreq + 4 * Ch(ch), v); }
  uint16_t TxPulse() const { return U16(sonarparam::TxPulse); }
  void SetTxPulse(uint16_t v) { Put(sonarparam::TxPulse, v); }
  uint16_t RangeWord() const { return U16(sonarparam::RangeWord); }
  void SetRangeWord(uint16_t v) { Put(sonarparam::RangeWord, v); }
  uint16_t LeftLimit() const { return U16(sonarparam::LeftLimit); }
  void SetLeftLimit(uint16_t v) { Put(sonarparam::LeftLimit, v); }
  uint16_t RightLimit() const { return U16(sonarparam::RightLimit); }
  void SetRightLimit(uint16_t v) { Put(sonarparam::RightLimit, v); }
  uint8_t StepSize() const { return Bytes[sonarparam::StepSize]; }
  void SetStepSize(uint8_t v) { Bytes[sonarparam::StepSize] = v; }
  uint16_t AdInterval() const { return U16(sonarparam::AdInterval); }
  void SetAdInterval(uint16_t v) { Put(sonarparam::AdInterval, v); }
  uint16_t Bins() const { return U16(sonarparam::Bins); }
  void SetBins(uint16_t v) { Put(sonarparam::Bins, v); }
  uint16_t LockoutTime() const { return U16(sonarparam::LockoutTime); }
  void SetLockoutTime(uint16_t v) { Put(sonarparam::LockoutTime, v); }
  uint16_t Tilt() const { return U16(sonarparam::Tilt); }
  void SetTilt(uint16_t v) { Put(sonarparam::Tilt, v); }
  uint8_t ConfigFlag() const { return Bytes[sonarparam::ConfigFlag]; }
  void SetConfigFlag(uint8_t v) { Bytes[sonarparam::ConfigFlag] = v; }
  uint8_t HeadControls2() const { return Bytes[sonarparam::HeadControls2]; }
  void SetHeadControls2(uint8_t v) { Bytes[sonarparam::HeadControls2] = v; }
  uint8_t AdSpan(int ch) const { return Bytes[sonarparam::AdSpan + Ch(ch)]; }
  void SetAdSpan(int ch, uint8_t v) { Bytes[sonarparam::AdSpan + Ch(ch)] = v; }
  uint8_t AdLow(int ch) const { return Bytes[sonarparam::AdLow + Ch(ch)]; }
  void SetAdLow(int ch, uint8_t v) { Bytes[sonarparam::AdLow + Ch(ch)] = v; }
  uint8_t Gain(int ch) const { return Bytes[sonarparam::Gain + Ch(ch)]; }
  void SetGain(int ch, uint8_t v) { Bytes[sonarparam::Gain + Ch(ch)] = v; }
  uint8_t ProfilerValue(int ch) const { return Bytes[sonarparam::ProfilerValue + Ch(ch)]; }
  void SetProfilerValue(int ch, uint8_t v) { Bytes[sonarparam::ProfilerValue + Ch(ch)] = v; }
  uint16_t Slope(int ch) const { return U16(sonarparam::Slope + 2 * Ch(ch)); }
  void SetSlope(int ch, uint16_t v) { Put(sonarparam::Slope + 2 * Ch(ch), v); }
  uint16_t Reserved63(int ch) const { return U16(sonarparam::Reserved63 + 2 * Ch(ch)); }
  void SetReserved63(int ch, uint16_t v) { Put(sonarparam::Reserved63 + 2 * Ch(ch), v); }

  TSonarGainRec GainSection() const;
  void SetGainSection(const TSonarGainRec &gain);

private:
  static size_t Ch(int ch) { return ch ? 1 : 0; }
  uint16_t U16(size_t at) const { return GetLE<uint16_t>(Bytes, at); }
  uint32_t U32(size_t at) const { return GetLE<uint32_t>(Bytes, at); }
  template <typename T> void Put(size_t at, T v) { StoreLE(MutableByteSpan(Bytes), at, v); }
};

// Field offsets of the multibeam parameter record.
namespace talmiraparam {
constexpr size_t SpeedOfSound = 0;   // u16, m/s x 10
constexpr size_t InterPing = 2;      // u8, 0 "Max Rate" .. 4 "1sec"
constexpr size_t UserInterPing = 3;  // u32, milliseconds
constexpr size_t Cfg50Zero = 7;      // u8, 1 when configuration byte 50 is 0
constexpr size_t StartRange = 8;     // u16, tenths of a line
constexpr size_t Reserved10 = 10;    // u8; a change hands the record over at once
constexpr size_t Not512Beams = 11;   // u8, 0 for the 512-beam heads
constexpr size_t DataSize = 12;      // u8, 0 "16-bit", 1 "8-bit"
constexpr size_t FocusMode = 13;     // u8
constexpr size_t BfDelayOff = 14;    // u8
constexpr size_t TxBeamAngle = 15;   // u16
constexpr size_t AutoGain = 17;      // u8
constexpr size_t TargetGain = 18;    // u8, 0..7
constexpr size_t BaseGain = 19;      // u8, 0..3
constexpr size_t Flipped = 20;       // u8
constexpr size_t Paused = 21;        // u8
constexpr size_t SonarId = 22;       // u32
constexpr size_t BfMode = 26;        // u16
constexpr size_t AcoZoomActive = 28; // u8
constexpr size_t Beams = 29;         // u32: 512, 256 or 128
constexpr size_t Chirp = 33;         // u8
constexpr size_t Cfg50Two = 34;      // u8, 1 when configuration byte 50 is 2
} // namespace talmiraparam

class TTalmiraParamRec {
public:
  static constexpr size_t kSize = 35;
  std::array<uint8_t, kSize> Bytes{};

  MutableByteSpan Span() { return MutableByteSpan(Bytes); }
  ByteSpan Span() const { return ByteSpan(Bytes); }
  bool operator==(const TTalmiraParamRec &) const = default;

  uint16_t SpeedOfSound10() const { return GetLE<uint16_t>(Bytes, talmiraparam::SpeedOfSound); }
  void SetSpeedOfSound10(uint16_t v) { StoreLE(Span(), talmiraparam::SpeedOfSound, v); }
  uint8_t Byte(size_t at) const { return at < kSize ? Bytes[at] : 0; }
  void SetByte(size_t at, uint8_t v) {
    if (at < kSize) Bytes[at] = v;
  }
  uint32_t SonarId() const { return GetLE<uint32_t>(Bytes, talmiraparam::SonarId); }
  void SetSonarId(uint32_t v) { StoreLE(Span(), talmiraparam::SonarId, v); }
  uint16_t BfMode() const { return GetLE<uint16_t>(Bytes, talmiraparam::BfMode); }
  void SetBfMode(uint16_t v) { StoreLE(Span(), talmiraparam::BfMode, v); }
  uint32_t Beams() const { return GetLE<uint32_t>(Bytes, talmiraparam::Beams); }
  void SetBeams(uint32_t v) { StoreLE(Span(), talmiraparam::Beams, v); }
  uint32_t UserInterPing() const { return GetLE<uint32_t>(Bytes, talmiraparam::UserInterPing); }
  void SetUserInterPing(uint32_t v) { StoreLE(Span(), talmiraparam::UserInterPing, v); }
};

// ---- Encodings ----

// The range word: units in bits 15-14, the range in tenths of the unit in
// bits 13-0.
constexpr uint16_t kRangeTenthsMask = 0x3FFF;
inline uint16_t MakeRangeWord(int units, uint32_t tenths) {
  return uint16_t(((units & 3) << 14) | (tenths & kRangeTenthsMask));
}
inline int RangeWordUnits(uint16_t word) { return word >> 14; }
inline uint32_t RangeWordTenths(uint16_t word) { return word & kRangeTenthsMask; }
// A range-list entry in decimetres as the tenths of a unit: feet x 3,
// fathoms / 2, metres and yards unchanged. A range too long for the 14 bits
// is held at the largest the word carries.
uint32_t RangeDmToTenths(int units, int32_t dm);
// The inverse: feet / 3, fathoms x 2.
int32_t RangeTenthsToDm(int units, uint32_t tenths);

// Gain percent 0..100 as the head's byte 0..210, and back (rounded).
uint8_t GainPercentToByte(int percent);
int GainByteToPercent(uint8_t raw);
// AD span as dynamic range and AD low as sensitivity, in dB (x 80 / 255).
int AdToDecibels(uint8_t raw);
// Dynamic range clamped to 9..47 dB, as an AD span.
uint8_t DynRangeToSpan(int db);
// Sensitivity clamped to 0..80 dB, as an AD low.
uint8_t SensitivityToLow(int db);
// The two-way travel time of a lockout distance in microseconds, held to
// the 16 bits of the record.
uint16_t LockoutTimeOf(int32_t lockoutMm, double vos);
