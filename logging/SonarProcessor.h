#pragma once
// Decoding of head-data replies into scan lines. A decoder keeps pointers
// into the message it parsed last, so its results are valid only while that
// message lives (for a message passed down the exchange: during the call).
// Every count in a reply is checked against the message's real size before
// anything is read: a damaged reply decodes to "no line" and is counted.

#include "core/exchange/ConMsg.h"

#include <array>
#include <cstdint>
#include <vector>

// The 16 head-control bits of a reply.
enum THdCtrls : uint8_t {
  adc8on, cont, scanright, invert, motoff, txoff, toggleadcmux, chan2, raw, hasmot, applyoffset, pingpong,
  stareLLim, ReplyASL, ReplyThr, IgnoreSensor
};
using TCtrlSet = uint16_t; // bit n set = member n present
constexpr bool InCtrls(TCtrlSet set, THdCtrls c) { return (set >> c) & 1u; }

// Offsets of a head-data reply, from the start of the message.
namespace reply {
constexpr size_t BodyLen = 15;     // u16: bytes from here to the end of the body
constexpr size_t HeadType = 17;
constexpr size_t Header = 18;      // the header proper (head status)
constexpr size_t Controls = 20;    // u16 THdCtrls
constexpr size_t Range = 22;       // u16: bits 15-14 unit, 13-0 tenths
constexpr size_t AdSpan = 31;
constexpr size_t AdLow = 32;
constexpr size_t Lead = 33;        // u16 head-dependent (leading zero samples of a fast scan)
constexpr size_t LeftLim = 37;
constexpr size_t RightLim = 39;
constexpr size_t Steps = 41;
constexpr size_t Bearing = 42;     // beams on multibeam lines
constexpr size_t DataBytes = 44;   // bytes of one beam on multibeam lines
constexpr size_t Samples = 46;
constexpr size_t MinScanReply = 46;
// Profiler replies.
constexpr size_t ProfileCheck = 37;  // must not be 0
constexpr size_t ProfileCount = 40; // u16 points, at most 800
constexpr size_t ProfileData = 42;
constexpr int MaxProfilePoints = 800;
} // namespace reply

constexpr int kSectionTags = 16;
// Length of a tagged section, tag byte included (0 for an unknown tag).
int SectionLength(int tag);

// What decoding reads of the current global-state node (CurrentGlobals):
// its velocity of sound, whether it has received an attitude record, and
// the roll its attitude history gives for a time of day (ms). Tests make
// a node of their own current.
double DecodeVOS();
bool DecodeHasAttitude();
double DecodeAttitudeAt(uint32_t msOfDay);

class TBasicSonarProcessor {
public:
  virtual ~TBasicSonarProcessor() = default;

  // Decodes the header; true (and Valid) when the reply is usable. The
  // message may be changed in place (clamped bearings, roll correction).
  virtual bool ParseReply(MutableByteSpan msg) = 0;
  bool ParseReply(TConMsg &msg) { return ParseReply(msg.MutableBytes()); }
  // Walks the tagged sections of the last parsed reply; may clear Valid.
  void IndexSections();
  void Clear();

  // Section parsers for the variable kinds; the base refuses.
  virtual bool ParseZoomSection(uint8_t *&cursor, int32_t &bytesLeft);
  virtual bool ParseProfileTimes(uint8_t *&cursor, int32_t &bytesLeft);
  virtual bool ParseProfileAttitude(uint8_t *&cursor, int32_t &bytesLeft);

  // Pointer to the section of a tag 1..16, or nullptr.
  uint8_t *Section(int tag) const { return (tag >= 1 && tag <= kSectionTags) ? Sections[size_t(tag - 1)] : nullptr; }
  // Bytes of the reply from a section's start to the end of the body (a
  // final tag-16 section may be shorter than its usual length).
  size_t SectionAvail(int tag) const;

  uint8_t *SectionCursor = nullptr;
  double TimeRange = 0;
  int32_t SectionBytesLeft = 0;
  std::array<uint8_t *, kSectionTags> Sections{};
  uint8_t *ZoomData = nullptr;
  bool Valid = false;
  TNodes SourceNode = 0;
  int32_t ReplyLength = 0;
  uint8_t HeadType = 0;
  uint8_t RangeUnit = 0;
  uint32_t RangeTenths = 0;
  double RangeMetres = 0;
  // Replies refused because a count did not fit the message.
  uint64_t DamagedCount = 0;

protected:
  void DecodeRange(uint16_t word);
  // End of the body in the parsed message (never past its real end).
  uint8_t *bodyEnd_ = nullptr;
};

class TSonarProcessor : public TBasicSonarProcessor {
public:
  TSonarProcessor() = default;
  using TBasicSonarProcessor::ParseReply;
  bool ParseReply(MutableByteSpan msg) override;
  bool ParseZoomSection(uint8_t *&cursor, int32_t &bytesLeft) override;

  // Copies the section area of one scan reply over that of another of the
  // same shape.
  static void CopyTrailingSections(ByteSpan from, MutableByteSpan to);

  bool LimitDataBytes = true;
  uint8_t *Body = nullptr;
  uint8_t *Header = nullptr;
  uint8_t *Samples = nullptr;
  uint32_t Bins = 0;
  bool EightBit = true;
  // Bytes of sample data present behind Samples.
  uint32_t SampleBytes = 0;
  uint16_t DataBytes = 0;
};

class TProfileProcessor : public TBasicSonarProcessor {
public:
  using TBasicSonarProcessor::ParseReply;
  bool ParseReply(MutableByteSpan msg) override;
  bool ParseProfileTimes(uint8_t *&cursor, int32_t &bytesLeft) override;
  bool ParseProfileAttitude(uint8_t *&cursor, int32_t &bytesLeft) override;

  bool RollCorrect = false;
  uint8_t *Body = nullptr;
  uint8_t *Header = nullptr;
  uint8_t *ProfileData = nullptr;
  uint16_t PointCount = 0;

private:
  void ApplyRollCorrection(uint8_t *section);
};

// Splits one interleaved two-channel reply into two single-channel replies.
class TDualSonarSplitter {
public:
  bool Split(TConMsg &msg);
  bool Split(MutableByteSpan msg);
  // The channel-0 or channel-1 reply of the last split; nullptr otherwise.
  const TConMsg *GetChannelReply(int index) const;

  std::array<uint8_t, 2> AdLow{};
  std::array<uint8_t, 2> AdSpan{};
  bool SectionsToBoth = false;
  bool NoPingPong = false;
  bool FixedBearings = false;

private:
  TSonarProcessor proc_;
  std::array<TConMsg, 2> out_;
  bool haveOutput_ = false;
};

// Rebuilds standard head-data replies from compact fast-scan messages.
class TFastScanProcessor {
public:
  // Stores the 28 header bytes of a scan-header message's body; false when
  // the message is too short to hold them.
  bool SetHeader(ByteSpan msg);
  // False when no header is stored, the message is not scan data, it is
  // damaged, or the reply would exceed 65535 bytes (RangeError()).
  bool BuildReply(ByteSpan msg);
  const TConMsg *GetReply() const { return ReplyBuilt ? &reply_ : nullptr; }
  bool RangeError() const { return rangeError_; }

  bool HeaderStored = false;
  bool ReplyBuilt = false;
  std::array<uint8_t, 28> ScanHeader{};

private:
  TConMsg reply_;
  bool rangeError_ = false;
};
