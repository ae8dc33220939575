#pragma once
// The positioning head's messages and records: the 95-byte parameter block
// (type 53), the virtual parameters (91), the ping-list entry and the
// command (82), the raw hydrophone block that arrives in parts (77), the
// display record (88) and the modem unit data (79). The navigation record
// (52) is positioning/processing/KorNavDataRec.h. Everything is little-endian and
// packed, read and written at fixed offsets.

#include "positioning/processing/KorNavDataRec.h"

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/GlobalRecords.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Message lengths, header included.
namespace kornavmsg {
constexpr uint16_t kDataLen = 199;   // type 52
constexpr uint16_t kParamsLen = 110; // type 53
constexpr uint16_t kCommandLen = 37; // type 82
constexpr uint16_t kDisplayLen = 94; // type 88
constexpr uint16_t kVParamsLen = 31; // type 91
constexpr size_t kModemDataUsed = 7; // bytes of a type-79 body the node reads
constexpr size_t kMaxRawPart = 4096; // body bytes of a raw-data part (type 77)
constexpr uint8_t kCmdPing = 2;
constexpr uint8_t kCmdModemReceive = 3;
constexpr uint8_t kCmdModemSend = 4;
} // namespace kornavmsg

namespace kornavparams {
constexpr size_t SoundVelocity = 0;    // single, m/s
constexpr size_t Range = 4;            // single, decimetres
constexpr size_t ListenWindow = 8;     // int32, ms
constexpr size_t TwoWay = 12;          // boolean
constexpr size_t ChirpStart = 15;      // uint32, Hz
constexpr size_t ChirpEnd = 19;        // uint32, Hz
constexpr size_t PulseLength = 23;     // uint32, microseconds
constexpr size_t SampleRate = 27;      // uint32, Hz
constexpr size_t RxWindowLen = 31;     // uint32, samples
constexpr size_t PostTrigLen = 35;     // uint32, samples after the trigger
constexpr size_t Threshold = 39;       // int16, samples
constexpr size_t UnitId = 41;          // uint16
constexpr size_t TransmitEnabled = 43; // boolean
constexpr size_t IdBits = 57;          // byte: 4 or 8
constexpr size_t UnitSet = 59;         // 32 bytes, unit n = bit n mod 8 of byte n div 8
constexpr size_t ModemExtension = 91;  // uint32, extra channel-0 samples
} // namespace kornavparams

// The 32-byte unit set (core/globals/GlobalRecords.h): unit n (0 the
// responder, 1..255 transponders).
inline bool UnitInSet(const TKor100ID_Set &set, int n) {
  return n >= 0 && n < 256 && (set[size_t(n) / 8] & (1u << (n % 8))) != 0;
}
inline void SetUnitInSet(TKor100ID_Set &set, int n, bool on) {
  if (n < 0 || n >= 256) return;
  const uint8_t bit = uint8_t(1u << (n % 8));
  set[size_t(n) / 8] = on ? uint8_t(set[size_t(n) / 8] | bit) : uint8_t(set[size_t(n) / 8] & ~bit);
}

// The parameter block that the node keeps, sends to the head and stores.
struct TKorNavParams {
  static constexpr size_t kSize = 95;
  std::array<uint8_t, kSize> Bytes{};

  // The block every node starts with.
  static TKorNavParams Default();
  // A block of the head version's length: heads of versions 2 to 4 keep
  // the first 91 bytes only (no modem extension).
  static TKorNavParams FromBytes(ByteSpan data);

  template <typename T> T Get(size_t offset) const { return GetLE<T>(ByteSpan(Bytes), offset); }
  template <typename T> void Set(size_t offset, T value) { StoreLE(MutableByteSpan(Bytes), offset, value); }

  float SoundVelocity() const { return Get<float>(kornavparams::SoundVelocity); }
  float Range() const { return Get<float>(kornavparams::Range); }
  int32_t ListenWindow() const { return Get<int32_t>(kornavparams::ListenWindow); }
  bool TwoWay() const { return Bytes[kornavparams::TwoWay] != 0; }
  uint32_t ChirpStart() const { return Get<uint32_t>(kornavparams::ChirpStart); }
  uint32_t ChirpEnd() const { return Get<uint32_t>(kornavparams::ChirpEnd); }
  uint32_t PulseLength() const { return Get<uint32_t>(kornavparams::PulseLength); }
  uint32_t SampleRate() const { return Get<uint32_t>(kornavparams::SampleRate); }
  uint32_t RxWindowLen() const { return Get<uint32_t>(kornavparams::RxWindowLen); }
  uint32_t PostTrigLen() const { return Get<uint32_t>(kornavparams::PostTrigLen); }
  int16_t Threshold() const { return Get<int16_t>(kornavparams::Threshold); }
  uint16_t UnitId() const { return Get<uint16_t>(kornavparams::UnitId); }
  bool TransmitEnabled() const { return Bytes[kornavparams::TransmitEnabled] != 0; }
  uint8_t IdBits() const { return Bytes[kornavparams::IdBits]; }
  uint32_t ModemExtension() const { return Get<uint32_t>(kornavparams::ModemExtension); }
  TKor100ID_Set Units() const;
  void SetUnits(const TKor100ID_Set &units);
  bool operator==(const TKorNavParams &) const = default;
};

// The virtual parameters (body of type 91).
struct TVirtualParams {
  static constexpr size_t kSize = 16;
  int32_t RangeIdx = 0;
  int32_t Range = 0; // decimetres
  int32_t RateIdx = 0;
  int32_t Rate = 0; // ms
  void Store(MutableByteSpan out) const;
  static TVirtualParams Load(ByteSpan in);
  bool operator==(const TVirtualParams &) const = default;
};

// One ping-list entry (21 bytes).
struct TKor100PingRec {
  static constexpr size_t kSize = 21;
  uint16_t UnitId = 0;
  uint8_t Interrogate = 0;
  uint16_t CodeLength = 0; // bits
  std::array<uint8_t, 16> Code{};
  void Store(MutableByteSpan out) const;
  static TKor100PingRec Load(ByteSpan in);
  bool operator==(const TKor100PingRec &) const = default;
};
using TKor100PingArray = std::vector<TKor100PingRec>;

// A transponder's entry: its code is its unit ID.
TKor100PingRec TransponderPing(uint16_t unit, uint16_t codeBits);
// The modem text entry: unit 2, at most four characters, 8 bits each.
TKor100PingRec ModemTextPing(const std::string &text);

// The command message (type 82, 37 bytes) to the head at `node`.
TConMsg MakeKorNavCommand(TNodes node, uint8_t command, const TKor100PingRec &entry, TDateTime now);

// The raw hydrophone block as the node uses it (the layout of head
// version 6 and later): its 113-byte header, then the samples.
namespace kornavraw {
constexpr size_t BlockLength = 0;   // uint32, this field included
constexpr size_t Params = 4;        // the 95-byte parameter block of the ping
constexpr size_t SampleOffset = 99; // int32
constexpr size_t SampleCount = 103; // uint32, per channel
constexpr size_t MatchPeak = 107;   // uint16
constexpr size_t TimeMs = 109;      // uint32
constexpr size_t HeaderSize = 113;
// Fields of the embedded block by block offset.
constexpr size_t PulseLength = Params + kornavparams::PulseLength;
constexpr size_t SampleRate = Params + kornavparams::SampleRate;
constexpr size_t RxWindowLen = Params + kornavparams::RxWindowLen;
constexpr size_t PostTrigLen = Params + kornavparams::PostTrigLen;
constexpr size_t Threshold = Params + kornavparams::Threshold;
constexpr size_t UnitId = Params + kornavparams::UnitId;
constexpr size_t UnitCode = 61;   // byte: the answering unit's code (8-bit IDs)
constexpr size_t UnitStatus = 63; // 4 bytes, byte 1 (offset 64) the alarm byte
constexpr size_t ModemExtension = Params + kornavparams::ModemExtension;
} // namespace kornavraw

struct TKorNavRawDataRec {
  static constexpr size_t kSize = kornavraw::HeaderSize;
  std::array<uint8_t, kSize> Bytes{};
  template <typename T> T Get(size_t offset) const { return GetLE<T>(ByteSpan(Bytes), offset); }
  template <typename T> void Set(size_t offset, T value) { StoreLE(MutableByteSpan(Bytes), offset, value); }
  uint32_t BlockLength() const { return Get<uint32_t>(kornavraw::BlockLength); }
  TKorNavParams Params() const { return TKorNavParams::FromBytes(ByteSpan(Bytes).subspan(kornavraw::Params)); }
  int32_t SampleOffset() const { return Get<int32_t>(kornavraw::SampleOffset); }
  uint32_t SampleCount() const { return Get<uint32_t>(kornavraw::SampleCount); }
  uint16_t MatchPeak() const { return Get<uint16_t>(kornavraw::MatchPeak); }
  uint32_t TimeMs() const { return Get<uint32_t>(kornavraw::TimeMs); }
  uint32_t ModemExtension() const { return Get<uint32_t>(kornavraw::ModemExtension); }
};

// Where the samples of a head version's block begin: 105 (versions 2 to 4),
// 109 (5) or 113 (6 and later); 0 for versions of 1 or less.
size_t RawSampleStart(uint8_t version);
// Reads the header of a reassembled block from a head of the given version
// into the current layout (older heads: modem extension and time 0).
// `sampleStart` is where the samples lie in the block. False for heads of
// version 1 or less and for a block too short for its header.
bool ReadRawHeader(ByteSpan block, uint8_t version, TKorNavRawDataRec &header, size_t &sampleStart);

// A raw block as a head of the given version records it (the simulator's
// and the tests' side): `samples` holds the n samples of channel 0, then
// those of channels 1 to 3; `extra` the modem extension's channel-0
// samples (versions 5 and later only).
std::vector<uint8_t> BuildRawBlock(uint8_t version, const TKorNavParams &params, int32_t sampleOffset,
                                   const std::vector<int16_t> &samples, const std::vector<int16_t> &extra,
                                   uint16_t matchPeak, uint32_t timeMs);

// The display record (body of type 88).
namespace kornavdisplay {
constexpr size_t UnitId = 0;      // uint16
constexpr size_t Geo = 2;         // latitude, longitude, height (doubles)
constexpr size_t Grid = 26;       // easting, northing, height (doubles)
constexpr size_t ZoneLetter = 50; // char
constexpr size_t ZoneNumber = 51; // int32
constexpr size_t Split = 55;      // across, along, height (doubles)
} // namespace kornavdisplay

struct TKorNavDisplayData {
  static constexpr size_t kSize = 79;
  std::array<uint8_t, kSize> Bytes{};
  static TKorNavDisplayData Default();
  template <typename T> T Get(size_t offset) const { return GetLE<T>(ByteSpan(Bytes), offset); }
  template <typename T> void Set(size_t offset, T value) { StoreLE(MutableByteSpan(Bytes), offset, value); }
  bool operator==(const TKorNavDisplayData &) const = default;
};

// The navigation record of a node before its first fix: zero but for the
// double 0.04 at offset 88.
TKorNavDataRec DefaultKorNavDataRec();

// Modem unit data (body of type 79).
namespace kornavmodem {
constexpr size_t Kind = 0;    // 1 range, 2 enquiry, 4 diver alarm, 5 alarm cancelled, 6 battery
constexpr size_t Address = 1; // uint16
constexpr size_t Value = 3;   // 4 bytes
constexpr uint8_t kRange = 1;
constexpr uint8_t kEnquiry = 2;
constexpr uint8_t kDiverAlarm = 4;
constexpr uint8_t kDiverAlarmCancel = 5;
constexpr uint8_t kBatStatus = 6;
} // namespace kornavmodem
using TMMDataRec = std::array<uint8_t, kornavmsg::kModemDataUsed>;
using TMMRangeRec = std::array<uint8_t, 4>;
using TMMBatStatusRec = uint8_t;

// A node message with the positioning header rules: length, stamp,
// source, destination, type, sequence 0x80 and node byte.
TConMsg MakeKorNavMsg(uint16_t length, uint8_t type, TNodes src, TNodes dest, TNodes node, TDateTime stamp = 0);
