/*
 * Decodes sonar replies in place and builds new ones from them. ParseReply checks a message's
 * lengths, sets pointers into it and leaves SectionCursor at the tagged sections behind the
 * samples or points; IndexSections, called after it, walks those sections and notes where each
 * starts. The pointers refer to the caller's message, which must outlive their use and which
 * parsing may rewrite. The splitter makes two single-channel replies out of one dual-channel
 * reply, and the fast-scan builder joins a stored header with scan data into a full reply.
 */
#include "logging/SonarProcessor.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/globals/ConGlobals.h"

#include <algorithm>
#include <cstring>

namespace {

// Fixed byte length of each section, indexed by tag and counting the tag byte itself; slot 0 is a
// filler because tag 0 is invalid. Sections 7, 8 and 13 can carry more bytes, which their parse
// methods step over.
constexpr int kTagLength[kSectionTags + 1] = {0, 10, 5, 13, 14, 91, 5, 1, 38, 17, 25, 16, 7, 1, 9, 5, 24};
constexpr int kShortFinalTag16 = 21;

// The velocity of sound when no global-state node exists (program end).
constexpr double kDefaultVOS = 1475.0;

// Units per metre of the four range units.
constexpr float kRangeFactor[4] = {1.0f, 3.2808399f, 0.5468066f, 1.0936133f};

bool IsScanHeadType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 4 || t == 6 || t == 17 || t == 24; }

// The first test of a scan reply: length, message type and head type.
bool IsScanReply(ByteSpan m) {
  if (m.size() < reply::MinScanReply) return false;
  // A message of up to 65535 bytes must also state a sufficient length itself. A longer one cannot
  // express its size in 16 bits, so its word is not tested.
  if (GetLE<uint16_t>(m, kMsgOffLen) < reply::MinScanReply && m.size() <= 0xFFFF) return false;
  const uint8_t type = m[kMsgOffType];
  if (type != mtHeadData && type != mtTalmiraData && type != mtTalmiraZoomData) return false;
  return IsScanHeadType(m[reply::HeadType]);
}

} // namespace

int SectionLength(int tag) { return (tag >= 1 && tag <= kSectionTags) ? kTagLength[tag] : 0; }

double DecodeVOS() {
  const TConGlobals *g = CurrentGlobals;
  return g ? g->VOS() : kDefaultVOS;
}

bool DecodeHasAttitude() {
  const TConGlobals *g = CurrentGlobals;
  return g && g->AttHistCount() > 0;
}

double DecodeAttitudeAt(uint32_t msOfDay) {
  const TConGlobals *g = CurrentGlobals;
  // The 0.0 stands for "no global state". ApplyRollCorrection asks DecodeHasAttitude first, so
  // that missing history is not written as a roll of zero.
  return g ? double(g->LookupAttitudeHistory(msOfDay).Roll) : 0.0;
}

// ---- TBasicSonarProcessor ----

void TBasicSonarProcessor::Clear() {
  SectionCursor = nullptr;
  TimeRange = 0;
  SectionBytesLeft = 0;
  Sections.fill(nullptr);
  ZoomData = nullptr;
  Valid = false;
  SourceNode = 0;
  ReplyLength = 0;
  HeadType = 0;
  RangeUnit = 0;
  RangeTenths = 0;
  RangeMetres = 0;
  bodyEnd_ = nullptr;
}

void TBasicSonarProcessor::DecodeRange(uint16_t word) {
  // The top two bits select the unit and the low 14 hold tenths of it. 0x4064 is unit 1 with 100
  // tenths: 100 / 3.2808399 / 10 gives about 3.048 metres.
  RangeUnit = uint8_t(word >> 14);
  RangeTenths = word & 0x3FFFu;
  RangeMetres = double(RangeTenths) / double(kRangeFactor[RangeUnit]) / 10.0;
}

size_t TBasicSonarProcessor::SectionAvail(int tag) const {
  const uint8_t *s = Section(tag);
  // Counts from the section's start to the end of the body, so sections that follow are included.
  // An absent section gives 0.
  return (s && bodyEnd_ && s < bodyEnd_) ? size_t(bodyEnd_ - s) : 0;
}

// The defaults refuse sections 7, 8 and 13. A false result stops IndexSections with bytes left
// over, so a reply class that does not override the method treats such a section as invalid.
bool TBasicSonarProcessor::ParseZoomSection(uint8_t *&, int32_t &) { return false; }
bool TBasicSonarProcessor::ParseProfileTimes(uint8_t *&, int32_t &) { return false; }
bool TBasicSonarProcessor::ParseProfileAttitude(uint8_t *&, int32_t &) { return false; }

void TBasicSonarProcessor::IndexSections() {
  // An empty section area returns with Valid still true: a reply without sections is complete.
  if (!Valid || SectionBytesLeft == 0 || !SectionCursor) return;
  int lastTag = 0;
  while (SectionBytesLeft > 0) {
    const int tag = *SectionCursor;
    lastTag = tag;
    if (tag == 0 || tag > kSectionTags) {
      Valid = false;
      return;
    }
    // The fixed part must lie inside the body before anything in it is read;
    // only a final tag-16 section may be shorter.
    const int32_t fixed = kTagLength[tag];
    if (fixed > SectionBytesLeft && !(tag == 16 && SectionBytesLeft == kShortFinalTag16)) {
      Valid = false;
      return;
    }
    bool ok = true;
    switch (tag) {
    case 7: ok = ParseProfileTimes(SectionCursor, SectionBytesLeft); break;
    case 8: ok = ParseZoomSection(SectionCursor, SectionBytesLeft); break;
    case 13: ok = ParseProfileAttitude(SectionCursor, SectionBytesLeft); break;
    case 15:
      // Section 15 is noted first and dropped again when both of its words are zero, so users of
      // the slot see it as absent.
      Sections[14] = SectionCursor;
      if (GetLE<uint16_t>(ByteSpan(SectionCursor, size_t(fixed)), 1) == 0 &&
          GetLE<uint16_t>(ByteSpan(SectionCursor, size_t(fixed)), 3) == 0)
        Sections[14] = nullptr;
      break;
    // Tag n goes to slot n - 1. A repeated tag replaces the earlier pointer.
    default: Sections[size_t(tag - 1)] = SectionCursor; break;
    }
    // This leaves the loop with SectionBytesLeft still above zero, so the test after it makes the
    // reply invalid.
    if (!ok) break;
    SectionCursor += fixed;
    SectionBytesLeft -= fixed;
  }
  // A short final section 16 has 21 bytes but 24 are subtracted, leaving -3. That remainder counts
  // as a complete walk.
  Valid = SectionBytesLeft == 0 || (lastTag == 16 && SectionBytesLeft == kShortFinalTag16 - kTagLength[16]);
  TimeRange = 0;
  if (Valid) {
    if (Sections[4]) {
      const ByteSpan t5(Sections[4], size_t(kTagLength[5]));
      // A non-zero word at offset 9 of section 5 enables the time-based range, converted from the
      // count at offset 11 with the current velocity of sound. Otherwise TimeRange stays 0.
      if (GetLE<uint16_t>(t5, 9) != 0) TimeRange = TimeCountsToRange(GetLE<uint32_t>(t5, 11), DecodeVOS());
    }
  }
}

// ---- TSonarProcessor ----

bool TSonarProcessor::ParseReply(MutableByteSpan msg) {
  // Everything is reset before the first test, so a rejected message leaves no pointers from the
  // one before.
  Header = nullptr;
  Samples = nullptr;
  Body = nullptr;
  Bins = 0;
  SampleBytes = 0;
  DataBytes = 0;
  EightBit = true;
  Clear();
  if (msg.size() < kMsgHdrLen) return false;
  // Set before the type tests, so the source is known even for a message that is then refused.
  SourceNode = msg[kMsgOffSrc];
  if (!IsScanReply(msg)) return false;
  uint8_t *m = msg.data();
  const uint16_t bodyLen = GetLE<uint16_t>(msg, reply::BodyLen);
  const uint16_t dataBytes = GetLE<uint16_t>(msg, reply::DataBytes);
  const uint8_t headType = m[reply::HeadType];
  const uint8_t type = m[kMsgOffType];
  if (LimitDataBytes && dataBytes > 4096) return false;
  // The body holds 31 bytes ahead of the samples. Head type 24 is exempt because its length word
  // may have wrapped.
  if (headType != 24 && bodyLen < uint32_t(dataBytes) + 31) return false;

  int64_t replyLength = bodyLen;
  const uint16_t beamsOrBearing = GetLE<uint16_t>(msg, reply::Bearing);
  const TCtrlSet ctrls = GetLE<uint16_t>(msg, reply::Controls);
  uint64_t bins;
  if (headType == 24 && bodyLen > 4111) bins = type == mtTalmiraZoomData ? 0 : uint64_t(dataBytes) * beamsOrBearing;
  else if (type == mtTalmiraZoomData) bins = 0;
  else if (type == mtTalmiraData && dataBytes == 512) bins = uint64_t(dataBytes) * beamsOrBearing;
  else bins = dataBytes;
  const bool eightBit = InCtrls(ctrls, adc8on);
  // Four-bit data has two samples to a byte, and multiplexed data shares them between two
  // channels. With 400 data bytes of four-bit multiplexed data, 800 / 2 gives 400 bins.
  if (!eightBit) bins *= 2;
  if (InCtrls(ctrls, toggleadcmux)) bins /= 2;

  int64_t sectionLeft;
  uint64_t sampleBytes;
  // Example of a wrapped word: 280 data bytes times 250 beams are 70000 bins, and the body of
  // 70031 bytes reads as 4495. Adding 65536, the part of the bins above 16 bits, restores 70031
  // and leaves no section bytes.
  if (headType == 24) {
    // A multibeam body too long for its 16-bit length word says 0xFFFF and
    // the message's own size carries its length; in older records the word
    // wrapped, and the samples restore it.
    if (bodyLen == 0xFFFF && type != mtHeadData)
      replyLength = int64_t(msg.size()) - int64_t(kMsgHdrLen);
    else if (bins > 65536)
      replyLength += int64_t(bins & ~uint64_t(0xFFFF));
    sampleBytes = bins;
    sectionLeft = replyLength - 31 - int64_t(bins);
  } else {
    sampleBytes = dataBytes;
    sectionLeft = int64_t(bodyLen) - 31 - dataBytes;
  }
  // The body must lie inside the message that was handed over.
  if (replyLength + int64_t(kMsgHdrLen) > int64_t(msg.size()) || sectionLeft > INT32_MAX) {
    // Neither Clear nor a new parse resets this count, so it adds up over messages.
    ++DamagedCount;
    return false;
  }

  Body = m + kMsgHdrLen;
  Header = m + reply::Header;
  Samples = m + reply::Samples;
  ReplyLength = int32_t(replyLength);
  HeadType = headType;
  DataBytes = dataBytes;
  DecodeRange(GetLE<uint16_t>(msg, reply::Range));
  Bins = uint32_t(bins);
  EightBit = eightBit;
  // The bin count may claim more than was received; the cap keeps SampleBytes within the message.
  SampleBytes = uint32_t(std::min<uint64_t>(sampleBytes, msg.size() - reply::Samples));
  bodyEnd_ = m + kMsgHdrLen + replyLength;
  SectionBytesLeft = int32_t(sectionLeft);
  // A negative remainder means that the samples overrun the body. The result is then false, though
  // the header fields above stay filled in.
  Valid = sectionLeft >= 0;
  if (Valid) {
    SectionCursor = Samples + sampleBytes;
    // The limit is written back into the caller's message, so later readers of the raw bytes see
    // 6399 as well.
    for (size_t at : {reply::Bearing, reply::LeftLim, reply::RightLim})
      if (GetLE<uint16_t>(msg, at) > 6399) StoreLE(msg, at, uint16_t(6399));
  }
  return Valid;
}

bool TSonarProcessor::ParseZoomSection(uint8_t *&cursor, int32_t &bytesLeft) {
  Sections[7] = cursor;
  const ByteSpan zoom(cursor, size_t(kTagLength[8]));
  // With a 1 here the zoom window lies in the reply's own samples and the section has no bytes of
  // its own beyond the fixed part. The offset counts samples, so for four-bit data 300 becomes
  // byte 150.
  if (cursor[1] == 1) {
    uint32_t start = GetLE<uint16_t>(zoom, 6);
    if (!EightBit) start /= 2;
    // The window must start inside the reply's own samples.
    if (start > SampleBytes) {
      ++DamagedCount;
      return false;
    }
    ZoomData = Samples + start;
    return true;
  }
  const uint16_t extra = GetLE<uint16_t>(zoom, 8);
  if (int64_t(extra) + kTagLength[8] > bytesLeft) {
    ++DamagedCount;
    return false;
  }
  ZoomData = cursor + kTagLength[8];
  // Only the extra bytes are stepped over here; IndexSections adds the fixed 38. With 200 extra
  // bytes the section takes 238 in all.
  cursor += extra;
  bytesLeft -= extra;
  return true;
}

// Overwrites the section area of `to` with that of `from`. Head type, body length and data byte
// count must agree, so that both areas have the same place and size; otherwise `to` is left
// unchanged without notice. The two buffers must not overlap, as memcpy requires.
void TSonarProcessor::CopyTrailingSections(ByteSpan from, MutableByteSpan to) {
  if (!IsScanReply(from) || !IsScanReply(to)) return;
  const uint16_t bodyFrom = GetLE<uint16_t>(from, reply::BodyLen);
  const uint16_t bodyTo = GetLE<uint16_t>(to, reply::BodyLen);
  const uint16_t dataFrom = GetLE<uint16_t>(from, reply::DataBytes);
  const uint16_t dataTo = GetLE<uint16_t>(to, reply::DataBytes);
  if (dataFrom > 1500 || dataTo > 1500) return;
  if (bodyFrom < dataFrom + 31u || bodyTo < dataTo + 31u) return;
  if (bodyFrom != bodyTo || from[reply::HeadType] != to[reply::HeadType] || dataFrom != dataTo) return;
  if (size_t(bodyFrom) + kMsgHdrLen > from.size() || size_t(bodyTo) + kMsgHdrLen > to.size()) return;
  // A body of 631 bytes with 500 data bytes leaves 631 - 31 - 500 = 100 section bytes.
  const size_t n = bodyFrom - 31u - dataFrom;
  if (n == 0) return;
  const size_t at = reply::Samples + dataFrom;
  std::memcpy(to.data() + at, from.data() + at, n);
}

// ---- TProfileProcessor ----

bool TProfileProcessor::ParseReply(MutableByteSpan msg) {
  Header = nullptr;
  ProfileData = nullptr;
  Body = nullptr;
  PointCount = 0;
  Clear();
  if (msg.size() < kMsgHdrLen) return false;
  SourceNode = msg[kMsgOffSrc];
  if (msg.size() < reply::ProfileData || msg[kMsgOffType] != mtHeadData || msg[reply::HeadType] != 5) return false;
  uint8_t *m = msg.data();
  const uint16_t count = GetLE<uint16_t>(msg, reply::ProfileCount);
  const uint16_t bodyLen = GetLE<uint16_t>(msg, reply::BodyLen);
  // A profile body has 27 fixed bytes and two for each point, so 100 points need at least 227.
  if (count > reply::MaxProfilePoints || m[reply::ProfileCheck] == 0 || bodyLen < 2u * count + 27u) return false;
  if (size_t(bodyLen) + kMsgHdrLen > msg.size()) {
    ++DamagedCount;
    return false;
  }
  ReplyLength = bodyLen;
  HeadType = 5;
  Body = m + kMsgHdrLen;
  Header = m + reply::Header;
  ProfileData = m + reply::ProfileData;
  PointCount = count;
  DecodeRange(GetLE<uint16_t>(msg, reply::Range));
  bodyEnd_ = m + kMsgHdrLen + bodyLen;
  SectionCursor = ProfileData + 2 * count;
  SectionBytesLeft = int32_t(bodyLen) - 27 - 2 * int32_t(count);
  Valid = SectionBytesLeft >= 0;
  return Valid;
}

bool TProfileProcessor::ParseProfileTimes(uint8_t *&cursor, int32_t &bytesLeft) {
  Sections[6] = cursor;
  // The points follow the tag byte; they must lie inside the body before
  // the correction rewrites them.
  if (int64_t(2) * PointCount + 1 > bytesLeft) {
    ++DamagedCount;
    return false;
  }
  // The correction needs the section's start, so it runs before the cursor moves.
  if (RollCorrect) ApplyRollCorrection(cursor);
  // Steps over the points alone; IndexSections adds the tag byte. 100 points make 200 here and 201
  // in all.
  cursor += 2 * PointCount;
  bytesLeft -= 2 * PointCount;
  return true;
}

bool TProfileProcessor::ParseProfileAttitude(uint8_t *&cursor, int32_t &bytesLeft) {
  Sections[12] = cursor;
  if (int64_t(2) * PointCount + 1 > bytesLeft) {
    ++DamagedCount;
    return false;
  }
  cursor += 2 * PointCount;
  bytesLeft -= 2 * PointCount;
  return true;
}

// Turns a section 7 of times into a section 13 of roll angles in place. Both forms are a tag byte
// and one word for each point, so the length does not change. Section 1 supplies the time base and
// must come earlier in the message; without it, or without attitude history, the times stay as
// they are.
void TProfileProcessor::ApplyRollCorrection(uint8_t *section) {
  const uint8_t *timeBase = Sections[0];
  if (!timeBase || !Sections[6] || PointCount == 0 || !DecodeHasAttitude()) return;
  const uint32_t base = GetLE<uint32_t>(ByteSpan(timeBase, size_t(kTagLength[1])), 1);
  // With the new tag in the message, a second parse takes the section as angles and does not
  // convert it again.
  section[0] = 13;
  Sections[12] = section;
  // The points lie inside the body (ParseProfileTimes checked them).
  const MutableByteSpan points(section + 1, 2 * size_t(PointCount));
  for (uint16_t i = 0; i < PointCount; ++i) {
    // Each point holds an offset from the base: 250 on a base of 36000000 looks up 36000250.
    const uint32_t t = GetLE<uint16_t>(points, 2 * i) + base;
    const double angle = DecodeAttitudeAt(t);
    // Angles are stored as signed hundredths: 1.5 becomes 150, and -1.5 becomes -150, which is
    // 65386 as an unsigned word.
    StoreLE(points, 2 * i, uint16_t(int16_t(Round(angle * 100.0))));
  }
  Sections[6] = nullptr;
}

// ---- TDualSonarSplitter ----

bool TDualSonarSplitter::Split(TConMsg &msg) { return Split(msg.MutableBytes()); }

bool TDualSonarSplitter::Split(MutableByteSpan msg) {
  // Cleared first, so that after a failed split GetChannelReply returns null instead of the
  // previous result.
  haveOutput_ = false;
  if (!proc_.ParseReply(msg)) return false;
  const uint8_t *m = msg.data();
  const TCtrlSet ctrls = GetLE<uint16_t>(msg, reply::Controls);
  const uint16_t dataBytes = GetLE<uint16_t>(msg, reply::DataBytes);
  if (!InCtrls(ctrls, toggleadcmux)) return false;
  // Eight-bit samples alternate between the channels, so an odd count would leave one without its
  // partner.
  if ((dataBytes & 1) && InCtrls(ctrls, adc8on)) return false;
  // Samples must be present in full before they are read.
  if (size_t(reply::Samples) + dataBytes > msg.size()) return false;
  const uint32_t half = dataBytes / 2u;
  // IndexSections has not run on this reply, so the count still covers the whole section area.
  // Calling it earlier would use the count up and lose the sections.
  const uint32_t sectionBytes = uint32_t(std::max(proc_.SectionBytesLeft, 0));
  // The body length gives the section area; a length word that claims more
  // than the message holds must not make the copy read past its end.
  if (size_t(reply::Samples) + dataBytes + sectionBytes > msg.size()) return false;
  const bool isChan2 = InCtrls(ctrls, chan2);
  // Unless both channels are to have the sections, they go to the channel that the incoming reply
  // is marked as.
  const bool withSections[2] = {SectionsToBoth || !isChan2, SectionsToBoth || isChan2};
  for (int ch = 0; ch < 2; ++ch) {
    // 500 data bytes and 60 section bytes give 250 + 46 + 60 = 356 for a channel with sections,
    // 296 for one without.
    const uint32_t length = half + 46 + (withSections[ch] ? sectionBytes : 0);
    TConMsg &out = out_[size_t(ch)];
    out.Resize(length);
    uint8_t *o = out.Data();
    const MutableByteSpan os = out.MutableBytes();
    std::memcpy(o, m, reply::Samples);
    StoreLE(os, kMsgOffLen, uint16_t(length));
    StoreLE(os, reply::DataBytes, uint16_t(half));
    StoreLE(os, reply::BodyLen, uint16_t(half + 31));
    // The top bit is cleared here and set again below for a channel that receives sections; the
    // body length is likewise first written without them.
    o[reply::Header] &= 0x7F;
    TCtrlSet c = GetLE<uint16_t>(os, reply::Controls);
    if (ch == 0) c &= ~TCtrlSet(1u << chan2);
    else c |= TCtrlSet(1u << chan2);
    // Pingpong is cleared whatever the input had, so its final state depends on NoPingPong alone.
    c &= ~TCtrlSet((1u << toggleadcmux) | (1u << pingpong));
    if (FixedBearings) StoreLE(os, reply::Bearing, uint16_t(ch == 0 ? 1600 : 4800));
    if (!NoPingPong) c |= TCtrlSet(1u << pingpong);
    StoreLE(os, reply::Controls, uint16_t(c));
    o[reply::AdSpan] = AdSpan[size_t(ch)];
    o[reply::AdLow] = AdLow[size_t(ch)];
  }
  const uint8_t *in = m + reply::Samples;
  uint8_t *o0 = out_[0].Data() + reply::Samples;
  uint8_t *o1 = out_[1].Data() + reply::Samples;
  if (InCtrls(ctrls, adc8on)) {
    for (uint32_t i = 0; i < half; ++i) {
      o0[i] = in[2 * i];
      o1[i] = in[2 * i + 1];
    }
  } else {
    // Each input byte holds channel 0 in its high nibble and channel 1 in
    // its low nibble; two input bytes make one output byte per channel.
    for (uint32_t i = 0; i < half; ++i) {
      const uint8_t a = in[2 * i];
      const uint8_t b = (2 * i + 1 < dataBytes) ? in[2 * i + 1] : 0;
      // The earlier sample goes to the low nibble: input 0x12, 0x34 gives 0x31 for channel 0 and
      // 0x42 for channel 1.
      o0[i] = uint8_t((a >> 4) | (b & 0xF0));
      o1[i] = uint8_t((a & 0x0F) | ((b & 0x0F) << 4));
    }
  }
  if (sectionBytes > 0) {
    const uint8_t *sections = in + dataBytes;
    for (int ch = 0; ch < 2; ++ch) {
      if (!withSections[ch]) continue;
      uint8_t *o = out_[size_t(ch)].Data();
      std::memcpy(o + reply::Samples + half, sections, sectionBytes);
      o[reply::Header] |= 0x80;
      StoreLE(out_[size_t(ch)].MutableBytes(), reply::BodyLen, uint16_t(half + 31 + sectionBytes));
    }
  }
  haveOutput_ = true;
  return true;
}

const TConMsg *TDualSonarSplitter::GetChannelReply(int index) const {
  if (!haveOutput_ || index < 0 || index > 1) return nullptr;
  // Points into the splitter's own storage, which the next successful Split overwrites.
  return &out_[size_t(index)];
}

// ---- TFastScanProcessor ----

bool TFastScanProcessor::SetHeader(ByteSpan msg) {
  if (msg.size() < kMsgHdrLen + 31) return false;
  // The copy starts at message offset 18, so index i of ScanHeader is offset 18 + i of a reply.
  // BuildReply relies on this when it puts the bytes back.
  std::memcpy(ScanHeader.data(), msg.data() + kMsgHdrLen + 3, ScanHeader.size());
  HeaderStored = true;
  return true;
}

bool TFastScanProcessor::BuildReply(ByteSpan msg) {
  ReplyBuilt = false;
  // Tells a reply too long for its 16-bit fields apart from other reasons for a false result.
  rangeError_ = false;
  if (!HeaderStored || msg.size() < kMsgHdrLen + 9 || msg[kMsgOffType] != mtScanData) return false;
  const uint8_t *m = msg.data();
  const uint16_t scanBody = GetLE<uint16_t>(msg, 15);
  if (scanBody < 9 || size_t(scanBody) + kMsgHdrLen > msg.size()) return false;
  const uint16_t lead = GetLE<uint16_t>(ByteSpan(ScanHeader), 15);
  const uint16_t scanDataBytes = GetLE<uint16_t>(msg, 15 + 7);
  // The new reply has 46 bytes ahead of the samples, `lead` filler bytes and the scan body less
  // its own 9. A scan body of 209 with a lead of 50 gives 46 + 50 + 200 = 296, the same as 209 +
  // 37 + 50.
  const uint32_t total = uint32_t(scanBody) + 37 + lead;
  // The sums are made in 32 bits so that an excess shows before they are narrowed to 16.
  if (total > 0xFFFF || uint32_t(scanDataBytes) + lead > 0xFFFF) {
    rangeError_ = true;
    return false;
  }
  reply_.Resize(total);
  uint8_t *r = reply_.Data();
  const MutableByteSpan rs = reply_.MutableBytes();
  std::memcpy(r, m, 12);
  StoreLE(rs, kMsgOffLen, uint16_t(total));
  r[kMsgOffType] = mtHeadData;
  r[kMsgOffSeq] = m[kMsgOffSeq];
  r[kMsgOffNode] = m[kMsgOffNode];
  StoreLE(rs, reply::BodyLen, uint16_t(total - 15));
  r[reply::HeadType] = m[15 + 2];
  r[reply::Header] = m[15 + 3];
  // Index 1 of the stored header returns to offset 19, its original place. The scan's own bearing
  // and data count are written after this copy so that they stand.
  std::memcpy(r + 15 + 4, ScanHeader.data() + 1, 27);
  StoreLE(rs, reply::Bearing, GetLE<uint16_t>(msg, 15 + 5));
  StoreLE(rs, reply::DataBytes, uint16_t(scanDataBytes + lead));
  // Zeros fill the lead, so the scan's first sample lands `lead` bytes into the sample area.
  std::memset(r + reply::Samples, 0, lead);
  std::memcpy(r + reply::Samples + lead, m + 15 + 9, scanBody - 9u);
  ReplyBuilt = true;
  return true;
}
