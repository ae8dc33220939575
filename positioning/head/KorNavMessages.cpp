/*
 * Converts the positioning head's records between C++ values and the packed little-endian bytes
 * the head uses, and builds the messages that carry them. Raw blocks come in three header layouts,
 * chosen by head version: RawSampleStart tells them apart, ReadRawHeader brings a block's header
 * into the newest one and BuildRawBlock writes them, so these three must change together. Beyond
 * the layout constants the functions share no state.
 */
#include "positioning/head/KorNavMessages.h"

#include <algorithm>
#include <cstring>

namespace {
// The header layout of heads of versions 2 to 4: a 91-byte parameter block.
constexpr size_t kOldParamsLen = 91;
// These are the version 6 offsets less the 4 bytes of the absent modem extension: the sample
// offset moves from 99 to 95, the match peak from 107 to 103.
constexpr size_t kV4SampleOffset = 95;
constexpr size_t kV4SampleCount = 99;
constexpr size_t kV4MatchPeak = 103;
constexpr size_t kV4Samples = 105;
constexpr size_t kV5Samples = 109;
} // namespace

TKorNavParams TKorNavParams::Default() {
  namespace kp = kornavparams;
  TKorNavParams p;
  p.Set<float>(kp::SoundVelocity, 1475.0f);
  p.Set<float>(kp::Range, 200.0f);
  p.Set<int32_t>(kp::ListenWindow, 320);
  p.Bytes[13] = 1;
  p.Bytes[14] = 30;
  p.Set<uint32_t>(kp::ChirpStart, 28000);
  p.Set<uint32_t>(kp::ChirpEnd, 20000);
  p.Set<uint32_t>(kp::PulseLength, 50000);
  p.Set<uint32_t>(kp::SampleRate, 100000);
  p.Set<uint32_t>(kp::RxWindowLen, 10000);
  p.Set<uint32_t>(kp::PostTrigLen, 2500);
  p.Set<int16_t>(kp::Threshold, 620);
  p.Bytes[44] = 3;
  p.Set<uint32_t>(45, 50000);
  p.Set<float>(49, 1.5f);
  p.Set<float>(53, 1.5f);
  p.Bytes[kp::IdBits] = 4;
  p.Bytes[58] = 1;
  p.Bytes[kp::UnitSet] = 0x01;
  return p;
}

TKorNavParams TKorNavParams::FromBytes(ByteSpan data) {
  TKorNavParams p;
  // Input longer than 95 bytes is cut, and shorter input leaves zeros behind it, so a 91-byte
  // block reads back with a modem extension of 0.
  std::copy_n(data.begin(), std::min(data.size(), kSize), p.Bytes.begin());
  return p;
}

TKor100ID_Set TKorNavParams::Units() const {
  TKor100ID_Set set{};
  std::copy_n(Bytes.begin() + kornavparams::UnitSet, set.size(), set.begin());
  return set;
}

void TKorNavParams::SetUnits(const TKor100ID_Set &units) {
  std::copy(units.begin(), units.end(), Bytes.begin() + kornavparams::UnitSet);
}

void TVirtualParams::Store(MutableByteSpan out) const {
  StoreLE(out, 0, RangeIdx);
  StoreLE(out, 4, Range);
  StoreLE(out, 8, RateIdx);
  StoreLE(out, 12, Rate);
}

TVirtualParams TVirtualParams::Load(ByteSpan in) {
  TVirtualParams v;
  v.RangeIdx = GetLE<int32_t>(in, 0);
  v.Range = GetLE<int32_t>(in, 4);
  v.RateIdx = GetLE<int32_t>(in, 8);
  v.Rate = GetLE<int32_t>(in, 12);
  return v;
}

void TKor100PingRec::Store(MutableByteSpan out) const {
  // The fields go out one by one because the record is packed: CodeLength lies at the odd offset
  // 3, where the struct in memory has padding.
  StoreLE(out, 0, UnitId);
  StoreLE(out, 2, Interrogate);
  StoreLE(out, 3, CodeLength);
  std::copy(Code.begin(), Code.end(), out.begin() + 5);
}

TKor100PingRec TKor100PingRec::Load(ByteSpan in) {
  TKor100PingRec r;
  r.UnitId = GetLE<uint16_t>(in, 0);
  r.Interrogate = GetLE<uint8_t>(in, 2);
  r.CodeLength = GetLE<uint16_t>(in, 3);
  for (size_t i = 0; i < r.Code.size(); ++i) r.Code[i] = GetLE<uint8_t>(in, 5 + i);
  return r;
}

TKor100PingRec TransponderPing(uint16_t unit, uint16_t codeBits) {
  TKor100PingRec r;
  r.UnitId = unit;
  r.Interrogate = 1;
  r.CodeLength = codeBits;
  // Only the low byte is kept: unit 300 would be stored as 44.
  r.Code[0] = uint8_t(unit);
  return r;
}

TKor100PingRec ModemTextPing(const std::string &text) {
  TKor100PingRec r;
  r.UnitId = 2;
  r.Interrogate = 1;
  // Longer text is cut without notice: HELLO goes out as HELL with a CodeLength of 32, and empty
  // text gives 0 bits.
  const size_t n = std::min<size_t>(text.size(), 4);
  r.CodeLength = uint16_t(8 * n);
  std::copy_n(text.begin(), n, r.Code.begin());
  return r;
}

TConMsg MakeKorNavMsg(uint16_t length, uint8_t type, TNodes src, TNodes dest, TNodes node, TDateTime stamp) {
  TConMsg m(length);
  m.SetStamp(stamp);
  m.SetSrc(src);
  m.SetDest(dest);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(node);
  return m;
}

TConMsg MakeKorNavCommand(TNodes node, uint8_t command, const TKor100PingRec &entry, TDateTime now) {
  TConMsg m = MakeKorNavMsg(kornavmsg::kCommandLen, mtKorDulmarCmd, nodes::Link, node, node, now);
  m[kMsgHdrLen] = command;
  entry.Store(m.MutableBytes().subspan(kMsgHdrLen + 1));
  return m;
}

size_t RawSampleStart(uint8_t version) {
  if (version <= 1) return 0;
  if (version <= 4) return kV4Samples;
  if (version == 5) return kV5Samples;
  return kornavraw::HeaderSize;
}

bool ReadRawHeader(ByteSpan block, uint8_t version, TKorNavRawDataRec &header, size_t &sampleStart) {
  sampleStart = RawSampleStart(version);
  if (sampleStart == 0 || block.size() < sampleStart) return false;
  // A field that the head's layout lacks must read as 0, not as whatever the caller's header held
  // before.
  header.Bytes.fill(0);
  if (version >= 5) {
    // Versions 5 and 6 share the layout up to the time field, which 5 lacks.
    std::copy_n(block.begin(), sampleStart, header.Bytes.begin());
    return true;
  }
  // This copies the length field and 91 parameter bytes, 95 in all. Copying more would put the old
  // sample offset, which starts at 95, into the modem extension.
  std::copy_n(block.begin(), kornavraw::Params + kOldParamsLen, header.Bytes.begin());
  header.Set<int32_t>(kornavraw::SampleOffset, GetLE<int32_t>(block, kV4SampleOffset));
  header.Set<uint32_t>(kornavraw::SampleCount, GetLE<uint32_t>(block, kV4SampleCount));
  header.Set<uint16_t>(kornavraw::MatchPeak, GetLE<uint16_t>(block, kV4MatchPeak));
  return true;
}

std::vector<uint8_t> BuildRawBlock(uint8_t version, const TKorNavParams &params, int32_t sampleOffset,
                                   const std::vector<int16_t> &samples, const std::vector<int16_t> &extra,
                                   uint16_t matchPeak, uint32_t timeMs) {
  const size_t start = RawSampleStart(version < 2 ? 2 : version);
  const bool modern = version >= 5;
  const std::vector<int16_t> none;
  const std::vector<int16_t> &ext = modern ? extra : none;
  std::vector<uint8_t> block(start + 2 * (samples.size() + ext.size()), 0);
  const MutableByteSpan b(block);
  StoreLE<uint32_t>(b, kornavraw::BlockLength, uint32_t(block.size()));
  TKorNavParams p = params;
  // The count must match the samples appended below, so it overrides what the caller's params
  // hold. Older layouts do not carry it: their copy stops at 91 bytes.
  p.Set<uint32_t>(kornavparams::ModemExtension, uint32_t(ext.size()));
  std::copy_n(p.Bytes.begin(), modern ? TKorNavParams::kSize : kOldParamsLen, block.begin() + kornavraw::Params);
  // The count is per channel: 8 samples make it 2, and with 2 extra ones a version 6 block is 113
  // + 20 = 133 bytes long.
  const uint32_t n = uint32_t(samples.size() / 4);
  if (modern) {
    StoreLE(b, kornavraw::SampleOffset, sampleOffset);
    StoreLE(b, kornavraw::SampleCount, n);
    StoreLE(b, kornavraw::MatchPeak, matchPeak);
    // In version 5 offset 109 is already the first sample.
    if (version >= 6) StoreLE(b, kornavraw::TimeMs, timeMs);
  } else {
    StoreLE(b, kV4SampleOffset, sampleOffset);
    StoreLE(b, kV4SampleCount, n);
    StoreLE(b, kV4MatchPeak, matchPeak);
  }
  size_t at = start;
  for (int16_t s : samples) {
    StoreLE(b, at, s);
    at += 2;
  }
  for (int16_t s : ext) {
    StoreLE(b, at, s);
    at += 2;
  }
  return block;
}

TKorNavDisplayData TKorNavDisplayData::Default() {
  TKorNavDisplayData d;
  // The character '0', not a zero byte.
  d.Bytes[kornavdisplay::ZoneLetter] = '0';
  return d;
}

TKorNavDataRec DefaultKorNavDataRec() {
  TKorNavDataRec r;
  r.Set<double>(88, 0.04);
  return r;
}
