/*
 * Builds sonar replies byte by byte and checks how they are decoded, split into channels or
 * rebuilt from fast-scan data. The helpers lay out a header, samples and tagged sections with a
 * matching body length, and a test then bends one field to see it refused. A scan or profile
 * processor runs in two steps: ParseReply checks the header and lengths, then IndexSections walks
 * the sections and settles Valid. The results are pointers into the message, which therefore has
 * to stay alive and keep its size while they are read. Decoding also depends on the current
 * global-state node, so tests of time ranges and roll make their own node current first.
 */
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "logging/SonarProcessor.h"

#include <gtest/gtest.h>

namespace {

// A head-data reply built field by field at the reply's offsets.
struct ReplySpec {
  uint8_t msgType = mtHeadData;
  uint8_t headType = 2;
  // One byte per sample, so by default the 10 data bytes are 10 bins. With this bit clear each
  // byte holds two 4-bit samples.
  uint16_t controls = 1u << adc8on;
  uint16_t range = 300; // 30.0 m
  uint16_t left = 100, right = 200, bearing = 3200;
  uint16_t dataBytes = 10;
  // Giving samples does not change dataBytes. A test that sets them must set dataBytes to the same
  // count, or the sections will not begin where the decoder looks for them.
  std::vector<uint8_t> samples; // defaults to dataBytes of 0x11
  std::vector<uint8_t> sections;
  // Added to the true body length, so the length word can lie while the message keeps its real
  // size.
  int bodyLenAdjust = 0;
};

// Lays out the header, the samples and then the sections with no gap, which is where IndexSections
// expects its first tag. The message is sized from the vectors actually copied, while the data
// byte word comes from the spec.
TConMsg BuildReply(const ReplySpec &s) {
  std::vector<uint8_t> samples = s.samples;
  if (samples.empty()) samples.assign(s.dataBytes, 0x11);
  const size_t total = reply::Samples + samples.size() + s.sections.size();
  TConMsg m(total);
  m.SetSrc(4);
  m.SetDest(255);
  m.SetType(s.msgType);
  m.SetSeq(0x80);
  m.SetNode(4);
  auto b = m.MutableBytes();
  // The body is counted from offset 15. The default reply is 46 + 10 = 56 bytes, so the word holds
  // 41.
  StoreLE<uint16_t>(b, reply::BodyLen, uint16_t(total - 15 + s.bodyLenAdjust));
  b[reply::HeadType] = s.headType;
  StoreLE<uint16_t>(b, reply::Controls, s.controls);
  StoreLE<uint16_t>(b, reply::Range, s.range);
  b[reply::AdSpan] = 40;
  b[reply::AdLow] = 5;
  StoreLE<uint16_t>(b, reply::LeftLim, s.left);
  StoreLE<uint16_t>(b, reply::RightLim, s.right);
  b[reply::Steps] = 1;
  StoreLE<uint16_t>(b, reply::Bearing, s.bearing);
  StoreLE<uint16_t>(b, reply::DataBytes, s.dataBytes);
  std::copy(samples.begin(), samples.end(), m.Data() + reply::Samples);
  std::copy(s.sections.begin(), s.sections.end(), m.Data() + reply::Samples + samples.size());
  return m;
}

// A zeroed section with its tag in the first byte. Length 0 means the full length for that tag; a
// test passes another length to cut a section short or to give bytes for a tag the walk should
// refuse.
std::vector<uint8_t> Section(int tag, size_t length = 0) {
  std::vector<uint8_t> v(length ? length : size_t(SectionLength(tag)), 0);
  v[0] = uint8_t(tag);
  return v;
}

// Keeps the given order, which matters because some sections are judged by whether they come last.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

} // namespace

TEST(SonarProcessor, DecodesHeaderRangeAndBins) {
  // Expected bins follow from bytes, sample width and channels: 11 bytes of 4-bit samples are 22,
  // halved to 11 for two channels. The top two bits of the range word choose the unit and the rest
  // counts tenths: 1 gives 98.4 feet, about 29.99 m, and 3 gives 10.0 yards, about 9.14 m.
  const struct {
    uint16_t controls, range, dataBytes;
    uint32_t bins;
    double metres;
  } cases[] = {
      {1u << adc8on, 300, 10, 10, 30.0},
      {0, 300, 10, 20, 30.0},                                        // 4-bit: two samples a byte
      {(1u << adc8on) | (1u << toggleadcmux), 300, 10, 5, 30.0},     // two channels interleaved
      {1u << toggleadcmux, 300, 11, 11, 30.0},                       // doubled, then halved
      {1u << adc8on, uint16_t((1u << 14) | 984), 10, 10, 98.4 / 3.2808399f},
      {1u << adc8on, uint16_t((3u << 14) | 100), 10, 10, 10.0 / 1.0936133f},
  };
  for (const auto &c : cases) {
    ReplySpec s;
    s.controls = c.controls;
    s.range = c.range;
    s.dataBytes = c.dataBytes;
    TConMsg m = BuildReply(s);
    TSonarProcessor p;
    ASSERT_TRUE(p.ParseReply(m)) << c.controls;
    EXPECT_EQ(p.Bins, c.bins);
    EXPECT_NEAR(p.RangeMetres, c.metres, 1e-6);
    EXPECT_EQ(p.SourceNode, 4);
    // Samples and Header point into the message itself and are not copies, so the message must
    // outlive their use.
    EXPECT_EQ(p.Samples, m.Data() + 46);
    EXPECT_EQ(p.Header, m.Data() + 18);
    EXPECT_EQ(p.EightBit, (c.controls & 1) != 0);
  }
}

// The smallest reply accepted is a bare 46-byte header with a data byte count of 0. One byte less
// fails, as do head types that do not belong to a scan line; 5 is the one BuildProfile uses.
TEST(SonarProcessor, RefusesWhatIsNotAScanReply) {
  ReplySpec s;
  s.dataBytes = 0;
  s.samples = {};
  TConMsg m46 = BuildReply(s); // 46 bytes: header only, no samples
  ASSERT_EQ(m46.Size(), 46u);
  TSonarProcessor p;
  EXPECT_TRUE(p.ParseReply(m46));
  TConMsg m45 = m46;
  // Only the message's own size and length are shortened. The body length word still says 31, one
  // more than the 30 bytes left behind offset 15.
  m45.Resize(45);
  m45.SetLen(45);
  EXPECT_FALSE(p.ParseReply(m45));
  for (uint8_t badHead : {0, 5, 7, 25}) {
    ReplySpec t;
    t.headType = badHead;
    TConMsg m = BuildReply(t);
    EXPECT_FALSE(p.ParseReply(m)) << int(badHead);
  }
  ReplySpec wrongType;
  wrongType.msgType = mtAlive;
  TConMsg m = BuildReply(wrongType);
  EXPECT_FALSE(p.ParseReply(m));
}

// ParseReply writes the limited values back, so it needs a message it may change, and later
// readers of the same bytes see them too. 6400 and 65535 both become 6399, while 6399 stays as it
// is.
TEST(SonarProcessor, ClampsBearingsInTheMessageItself) {
  ReplySpec s;
  s.bearing = 6400;
  s.left = 65535;
  s.right = 6399;
  TConMsg m = BuildReply(s);
  TSonarProcessor p;
  ASSERT_TRUE(p.ParseReply(m));
  EXPECT_EQ(GetLE<uint16_t>(m.Bytes(), reply::Bearing), 6399);
  EXPECT_EQ(GetLE<uint16_t>(m.Bytes(), reply::LeftLim), 6399);
  EXPECT_EQ(GetLE<uint16_t>(m.Bytes(), reply::RightLim), 6399);
}

TEST(SonarProcessor, DataByteLimitAndExactEnd) {
  ReplySpec big;
  // One above 4096. The message is well formed, so the limit alone refuses it, and clearing
  // LimitDataBytes lets the same bytes through.
  big.dataBytes = 4097;
  TConMsg m = BuildReply(big);
  TSonarProcessor p;
  EXPECT_FALSE(p.ParseReply(m));
  p.LimitDataBytes = false;
  EXPECT_TRUE(p.ParseReply(m));

  ReplySpec exact;
  TConMsg e = BuildReply(exact);
  TSonarProcessor q;
  ASSERT_TRUE(q.ParseReply(e));
  // The body ends at 15 + 41 = 56, exactly where the 10 samples behind offset 46 end. No section
  // bytes remain, and an empty section area still counts as valid.
  EXPECT_EQ(q.SectionBytesLeft, 0);
  q.IndexSections();
  EXPECT_TRUE(q.Valid);
  ReplySpec shortBody;
  shortBody.bodyLenAdjust = -1; // the samples run one byte past the body
  TConMsg sb = BuildReply(shortBody);
  EXPECT_FALSE(q.ParseReply(sb));
}

TEST(SonarProcessor, LengthWordsThatLieAreRefusedWithoutReading) {
  // A body length claiming more bytes than the message holds.
  ReplySpec s;
  // The word claims 241 bytes where 41 follow. The refusal also has to be counted in DamagedCount.
  s.bodyLenAdjust = 200;
  TConMsg m = BuildReply(s);
  TSonarProcessor p;
  EXPECT_FALSE(p.ParseReply(m));
  EXPECT_EQ(p.DamagedCount, 1u);
  // Data bytes beyond the message's end.
  ReplySpec d;
  TConMsg m2 = BuildReply(d);
  // These two words agree with each other, since 46 + 3000 lies inside 15 + 3100. Only a
  // comparison with the real 56 bytes can refuse them.
  StoreLE<uint16_t>(m2.MutableBytes(), reply::DataBytes, 3000);
  StoreLE<uint16_t>(m2.MutableBytes(), reply::BodyLen, 3100);
  EXPECT_FALSE(p.ParseReply(m2));
  // Truncated anywhere: never valid, never a read past the end (ASan).
  ReplySpec full;
  full.sections = Cat({Section(1), Section(5), Section(16)});
  const TConMsg whole = BuildReply(full);
  // The body length word keeps its full value at each cut. A new processor per cut makes sure that
  // Valid cannot be left over from an earlier one, and shows that it is false before anything has
  // been indexed.
  for (size_t cut = 0; cut < whole.Size(); ++cut) {
    TConMsg t = whole;
    t.Resize(cut);
    TSonarProcessor q;
    if (q.ParseReply(t)) q.IndexSections();
    EXPECT_FALSE(q.Valid) << cut;
  }
}

// Bad sections do not make ParseReply fail: it accepts the reply in each case, and IndexSections
// reports the trouble through Valid. A last tag 16 may be shorter than its full length, but a last
// tag 1 may not. Tags 7 and 13 are refused because they belong to profiles.
TEST(SonarProcessor, WalksTaggedSections) {
  auto t5 = Section(5);
  StoreLE<uint16_t>(MutableByteSpan(t5), 9, 1);
  StoreLE<uint32_t>(MutableByteSpan(t5), 11, 1000000);
  auto t15zero = Section(15);
  auto t15 = Section(15);
  // A nonzero byte behind the tag is what keeps this section; the otherwise identical all-zero one
  // is walked over but not listed.
  t15[1] = 1;
  const struct {
    const char *name;
    std::vector<uint8_t> sections;
    bool valid;
    std::vector<int> present;
  } cases[] = {
      {"time base and timing", Cat({Section(1), t5}), true, {1, 5}},
      {"every fixed kind", Cat({Section(2), Section(3), Section(4), Section(6), Section(9), Section(10), Section(11),
                                Section(12), Section(14), t15, Section(16)}),
       true, {2, 3, 4, 6, 9, 10, 11, 12, 14, 15, 16}},
      {"empty tag 15 forgotten", Cat({t15zero}), true, {}},
      {"final short tag 16", Cat({Section(1), Section(16, 21)}), true, {1, 16}},
      {"short final tag 1", Cat({Section(16), Section(1, 9)}), false, {}},
      {"unknown tag", Cat({Section(1), std::vector<uint8_t>{17, 0, 0}}), false, {}},
      {"tag 0", Cat({std::vector<uint8_t>{0, 0}}), false, {}},
      {"profile times in a scan line", Cat({Section(7, 3)}), false, {}},
      {"profile attitude in a scan line", Cat({Section(13, 3)}), false, {}},
  };
  for (const auto &c : cases) {
    ReplySpec s;
    s.sections = c.sections;
    TConMsg m = BuildReply(s);
    TSonarProcessor p;
    ASSERT_TRUE(p.ParseReply(m)) << c.name;
    p.IndexSections();
    EXPECT_EQ(p.Valid, c.valid) << c.name;
    // After a refused walk the section pointers are not checked, so nothing is promised about
    // them.
    if (!c.valid) continue;
    for (int tag = 1; tag <= 16; ++tag) {
      const bool expected = std::find(c.present.begin(), c.present.end(), tag) != c.present.end();
      EXPECT_EQ(p.Section(tag) != nullptr, expected) << c.name << " tag " << tag;
    }
  }
}

TEST(SonarProcessor, TimeRangeUsesTheVelocityOfSound) {
  auto t5 = Section(5);
  StoreLE<uint16_t>(MutableByteSpan(t5), 9, 1);
  StoreLE<uint32_t>(MutableByteSpan(t5), 11, 1000000);
  ReplySpec s;
  s.sections = t5;
  TConMsg m = BuildReply(s);
  TSonarProcessor p;
  TConGlobals g;
  // Declared after g so that it is destroyed first, and the node is no longer current by the time
  // it goes away.
  TScopedCurrentGlobals current(&g);
  g.SetVOS(1500);
  ASSERT_TRUE(p.ParseReply(m));
  p.IndexSections();
  // 1000000 * 1500 / 2000000 is 750, and 750 * 0.64 gives 480.
  EXPECT_DOUBLE_EQ(p.TimeRange, 1000000 * 1500.0 / 2000000.0 * 0.64);
}

TEST(SonarProcessor, ZoomSections) {
  // A window into the reply's own samples (4-bit: start halved).
  auto own = Section(8);
  own[1] = 1;
  // The start is counted in samples. At two samples a byte, sample 8 lies in byte 4, hence Samples
  // + 4 below.
  StoreLE<uint16_t>(MutableByteSpan(own), 6, 8);
  ReplySpec s;
  s.controls = 0;
  s.sections = own;
  TConMsg m = BuildReply(s);
  TSonarProcessor p;
  ASSERT_TRUE(p.ParseReply(m));
  p.IndexSections();
  ASSERT_TRUE(p.Valid);
  EXPECT_EQ(p.ZoomData, p.Samples + 4);
  // Zoom data behind the section.
  auto follows = Section(8);
  // Six bytes of zoom data follow the section. The walk has to step over them to reach the tag 1
  // behind; otherwise it would take 0x7E for a tag.
  StoreLE<uint16_t>(MutableByteSpan(follows), 8, 6);
  s.controls = 1;
  s.sections = Cat({follows, std::vector<uint8_t>(6, 0x7E), Section(1)});
  TConMsg m2 = BuildReply(s);
  ASSERT_TRUE(p.ParseReply(m2));
  p.IndexSections();
  ASSERT_TRUE(p.Valid);
  EXPECT_EQ(p.ZoomData[0], 0x7E);
  EXPECT_NE(p.Section(1), nullptr);
  // Zoom length past the end, or a window past the samples: refused.
  StoreLE<uint16_t>(MutableByteSpan(follows), 8, 60);
  s.sections = Cat({follows, std::vector<uint8_t>(6, 0x7E)});
  TConMsg m3 = BuildReply(s);
  ASSERT_TRUE(p.ParseReply(m3));
  p.IndexSections();
  EXPECT_FALSE(p.Valid);
  // Sample 500 of a line that has 10. The header is still sound, so ParseReply accepts it and only
  // IndexSections refuses.
  StoreLE<uint16_t>(MutableByteSpan(own), 6, 500);
  s.sections = own;
  TConMsg m4 = BuildReply(s);
  ASSERT_TRUE(p.ParseReply(m4));
  p.IndexSections();
  EXPECT_FALSE(p.Valid);
}

TEST(SonarProcessor, LongMultibeamReplyRestoresItsLength) {
  // 300 beams of 256 bytes: 76,800 bins; the body length word wraps.
  const uint32_t bins = 300 * 256;
  const size_t total = reply::Samples + bins + SectionLength(1);
  TConMsg m(total);
  m.SetType(mtTalmiraData);
  m.SetSrc(100);
  auto b = m.MutableBytes();
  // The true length is 76,831 plus the section, which wraps to 11,295 plus the section in 16 bits.
  // ParseReply must recover the full value from the bins, or the section behind the samples would
  // not be found.
  StoreLE<uint16_t>(b, reply::BodyLen, uint16_t(total - 15));
  b[reply::HeadType] = 24;
  StoreLE<uint16_t>(b, reply::Controls, 1);
  // For this head type the bearing word holds the number of beams and the data byte word the bytes
  // per beam, so bins are their product: 300 * 256 = 76,800.
  StoreLE<uint16_t>(b, reply::Bearing, 300);
  StoreLE<uint16_t>(b, reply::DataBytes, 256);
  m.Data()[reply::Samples + bins] = 1;
  TSonarProcessor p;
  ASSERT_TRUE(p.ParseReply(m));
  EXPECT_EQ(p.Bins, bins);
  EXPECT_EQ(p.ReplyLength, int32_t(total - 15));
  p.IndexSections();
  EXPECT_TRUE(p.Valid);
  EXPECT_EQ(p.Section(1), m.Data() + reply::Samples + bins);
  // The same reply cut short is refused, not read past its end.
  m.Resize(total - 100);
  EXPECT_FALSE(p.ParseReply(m));
}

// A multibeam body longer than its length word can say is marked 0xFFFF:
// the reassembled message's size is its length, whatever the bins.
TEST(SonarProcessor, ClampedMultibeamLengthIsTheMessagesSize) {
  // 128 lines of 512 are 65,536 bins, just past what the word can hold; 2500 lines are 1,280,000,
  // where the length has gone round many times and bins are no help in undoing it.
  for (uint32_t lines : {128u, 200u, 2500u}) {
    const uint32_t bins = lines * 512;
    const size_t total = reply::Samples + bins + SectionLength(16);
    TConMsg m(total);
    m.SetType(mtTalmiraData);
    auto b = m.MutableBytes();
    StoreLE<uint16_t>(b, reply::BodyLen, 0xFFFF);
    b[reply::HeadType] = 24;
    StoreLE<uint16_t>(b, reply::Controls, 1);
    StoreLE<uint16_t>(b, reply::Bearing, uint16_t(lines));
    StoreLE<uint16_t>(b, reply::DataBytes, 512);
    m.Data()[reply::Samples + bins] = 16;
    TSonarProcessor p;
    ASSERT_TRUE(p.ParseReply(m)) << lines;
    EXPECT_EQ(p.ReplyLength, int32_t(total - 15));
    p.IndexSections();
    EXPECT_TRUE(p.Valid) << lines;
    EXPECT_EQ(p.Section(16), m.Data() + reply::Samples + bins);
    // Too short for its samples: refused.
    m.Resize(reply::Samples + bins - 1);
    EXPECT_FALSE(p.ParseReply(m));
  }
}

TEST(SonarProcessor, CopyTrailingSections) {
  ReplySpec s;
  s.sections = Section(10);
  TConMsg from = BuildReply(s);
  // Byte 5 of the section, which begins behind the 46-byte header and the 10 samples.
  from.Data()[reply::Samples + 10 + 5] = 0x42;
  TConMsg to = BuildReply(s);
  TSonarProcessor::CopyTrailingSections(from.Bytes(), to.MutableBytes());
  EXPECT_EQ(to.Data()[reply::Samples + 10 + 5], 0x42);
  ReplySpec other = s;
  // Two more data bytes move the sections, so the layouts no longer match. The target must then be
  // left wholly untouched, which is why its whole content is compared.
  other.dataBytes = 12;
  TConMsg different = BuildReply(other);
  const auto before = different.Vector();
  TSonarProcessor::CopyTrailingSections(from.Bytes(), different.MutableBytes());
  EXPECT_EQ(different.Vector(), before);
}

namespace {
// A profile reply with two bytes per point, left unset here, and the sections directly behind the
// last point. The range of 500 is in tenths, read back as 50.0 m.
TConMsg BuildProfile(uint16_t count, uint8_t check, const std::vector<uint8_t> &sections) {
  const size_t total = reply::ProfileData + 2u * count + sections.size();
  TConMsg m(total);
  m.SetType(mtHeadData);
  m.SetSrc(20);
  auto b = m.MutableBytes();
  StoreLE<uint16_t>(b, reply::BodyLen, uint16_t(total - 15));
  b[reply::HeadType] = 5;
  StoreLE<uint16_t>(b, reply::Range, 500);
  b[reply::ProfileCheck] = check;
  StoreLE<uint16_t>(b, reply::ProfileCount, count);
  std::copy(sections.begin(), sections.end(), m.Data() + reply::ProfileData + 2u * count);
  return m;
}
} // namespace

// 801 points or a zero check byte make ParseReply fail, whereas a profile without points is a
// valid one.
TEST(ProfileProcessor, RefusalsAndEmptyProfile) {
  TProfileProcessor p;
  TConMsg tooMany = BuildProfile(801, 1, {});
  EXPECT_FALSE(p.ParseReply(tooMany));
  TConMsg zeroCheck = BuildProfile(10, 0, {});
  EXPECT_FALSE(p.ParseReply(zeroCheck));
  TConMsg empty = BuildProfile(0, 1, {});
  ASSERT_TRUE(p.ParseReply(empty));
  p.IndexSections();
  EXPECT_TRUE(p.Valid);
  EXPECT_DOUBLE_EQ(p.RangeMetres, 50.0);
  TConMsg zoom = BuildProfile(2, 1, Section(8));
  ASSERT_TRUE(p.ParseReply(zoom));
  p.IndexSections();
  EXPECT_FALSE(p.Valid); // zoom sections belong to scan lines
}

TEST(ProfileProcessor, RollCorrectionRewritesTimesAsAngles) {
  auto t1 = Section(1);
  StoreLE<uint32_t>(MutableByteSpan(t1), 1, 5000);
  // Behind the tag stand one 16-bit offset per point, low byte first: 10, 20 and 30 ms after the
  // 5000 of tag 1, so the points were taken at 5010, 5020 and 5030.
  std::vector<uint8_t> t7 = {7, 10, 0, 20, 0, 30, 0};
  TConMsg m = BuildProfile(3, 1, Cat({t1, t7}));
  TProfileProcessor p;
  p.RollCorrect = true;
  {
    // Attitude recorded at the three times of the points.
    TConGlobals g;
    TScopedCurrentGlobals current(&g);
    for (auto [time, roll] : {std::pair{5010u, 1235}, {5020u, -2500}, {5030u, -2500}}) {
      TAttData a;
      a.Time = time;
      a.Roll = roll;
      g.SetAttitude(a);
    }
    ASSERT_TRUE(p.ParseReply(m));
    p.IndexSections();
  }
  ASSERT_TRUE(p.Valid);
  EXPECT_EQ(p.Section(7), nullptr);
  ASSERT_NE(p.Section(13), nullptr);
  // The angles replace the times inside the message, under tag 13 instead of 7, so they stay
  // readable after g is gone. Each is a tenth of the recorded roll: -2500 becomes -250.
  const uint8_t *s = p.Section(13);
  EXPECT_EQ(s[0], 13);
  EXPECT_EQ(int16_t(GetLE<uint16_t>(ByteSpan(s + 1, 6), 0)), 124); // 123.5 rounds to even
  EXPECT_EQ(int16_t(GetLE<uint16_t>(ByteSpan(s + 1, 6), 2)), -250);
  // Without attitude nothing is rewritten.
  TConGlobals none;
  // RollCorrect is still set on p, so the empty attitude history of this node is the only reason
  // that tag 7 survives.
  TScopedCurrentGlobals current(&none);
  TConMsg m2 = BuildProfile(3, 1, Cat({t1, t7}));
  ASSERT_TRUE(p.ParseReply(m2));
  p.IndexSections();
  EXPECT_NE(p.Section(7), nullptr);
  EXPECT_EQ(p.Section(13), nullptr);
}

// Samples alternate between the channels, so 1 to 6 become 1, 3, 5 and 2, 4, 6. Each channel gets
// a whole reply with its own lengths, controls and A/D settings; with fixed bearings the line's
// own 3200 is replaced by 1600 and 4800.
TEST(DualSonarSplitter, SplitsEightBitLines) {
  ReplySpec s;
  s.controls = (1u << adc8on) | (1u << toggleadcmux) | (1u << pingpong);
  s.dataBytes = 6;
  s.samples = {1, 2, 3, 4, 5, 6};
  s.sections = Section(10);
  TConMsg m = BuildReply(s);
  TDualSonarSplitter split;
  split.FixedBearings = true;
  split.AdSpan = {10, 20};
  split.AdLow = {1, 2};
  ASSERT_TRUE(split.Split(m));
  const TConMsg *c0 = split.GetChannelReply(0);
  const TConMsg *c1 = split.GetChannelReply(1);
  ASSERT_TRUE(c0 && c1);
  EXPECT_EQ(split.GetChannelReply(2), nullptr);
  EXPECT_EQ(c0->Size(), 3u + 46 + 25); // the section goes to channel 0 (chan2 clear)
  EXPECT_EQ(c1->Size(), 3u + 46);
  EXPECT_EQ(c0->Len(), c0->Size());
  EXPECT_EQ(std::vector<uint8_t>(c0->Data() + 46, c0->Data() + 49), (std::vector<uint8_t>{1, 3, 5}));
  EXPECT_EQ(std::vector<uint8_t>(c1->Data() + 46, c1->Data() + 49), (std::vector<uint8_t>{2, 4, 6}));
  EXPECT_EQ(GetLE<uint16_t>(c0->Bytes(), reply::Bearing), 1600);
  EXPECT_EQ(GetLE<uint16_t>(c1->Bytes(), reply::Bearing), 4800);
  const uint16_t ctrl1 = GetLE<uint16_t>(c1->Bytes(), reply::Controls);
  EXPECT_TRUE(InCtrls(ctrl1, chan2));
  EXPECT_FALSE(InCtrls(ctrl1, toggleadcmux));
  EXPECT_TRUE(InCtrls(ctrl1, pingpong));
  EXPECT_EQ(c1->Bytes()[reply::AdSpan], 20);
  EXPECT_EQ(c1->Bytes()[reply::AdLow], 2);
  EXPECT_EQ(c0->Bytes()[reply::Header] & 0x80, 0x80);
  // 3 samples, the 31 header bytes behind offset 15 and the 25-byte section make 59, which is the
  // 74-byte size less 15.
  EXPECT_EQ(GetLE<uint16_t>(c0->Bytes(), reply::BodyLen), 3 + 31 + 25);
  // Each channel decodes as a single-channel line.
  TConMsg copy = *c0;
  TSonarProcessor p;
  ASSERT_TRUE(p.ParseReply(copy));
  p.IndexSections();
  EXPECT_TRUE(p.Valid);
  EXPECT_NE(p.Section(10), nullptr);
  // An odd 8-bit line is not split; nor is a single-channel line.
  s.sections = {};
  s.dataBytes = 5;
  s.samples = {1, 2, 3, 4, 5};
  TConMsg odd = BuildReply(s);
  EXPECT_FALSE(split.Split(odd));
  // A refused line also drops the channels of the line before, so a caller cannot take old data
  // for new.
  EXPECT_EQ(split.GetChannelReply(0), nullptr);
  s.controls = 1;
  s.dataBytes = 6;
  s.samples = {};
  TConMsg single = BuildReply(s);
  EXPECT_FALSE(split.Split(single));
}

// A multibeam head type counts its section area from the bins, which a
// dual-channel line halves: the area the decoder reports then runs past the
// message behind the data bytes. The splitter refuses such a line instead of
// copying from beyond the message's end.
TEST(DualSonarSplitter, RefusesSectionsPastTheMessage) {
  ReplySpec s;
  s.headType = 24;
  s.controls = (1u << adc8on) | (1u << toggleadcmux);
  s.dataBytes = 6;
  // The message is 46 + 6 + 25 = 77 bytes. Counted from 3 bins, the section area would be 28
  // bytes, and from offset 52 it would end at 80.
  s.sections = Section(10);
  TConMsg m = BuildReply(s);
  TDualSonarSplitter split;
  EXPECT_FALSE(split.Split(m));
  EXPECT_EQ(split.GetChannelReply(0), nullptr);
  s.headType = 2; // the same line from a sidescan head splits
  TConMsg sidescan = BuildReply(s);
  EXPECT_TRUE(split.Split(sidescan));
}

TEST(DualSonarSplitter, SplitsFourBitLinesKeepingTheLastByte) {
  ReplySpec s;
  s.controls = 1u << toggleadcmux;
  s.dataBytes = 4;
  s.samples = {0xA1, 0xB2, 0xC3, 0xD4};
  TConMsg m = BuildReply(s);
  TDualSonarSplitter split;
  split.NoPingPong = true;
  ASSERT_TRUE(split.Split(m));
  const TConMsg *c0 = split.GetChannelReply(0);
  const TConMsg *c1 = split.GetChannelReply(1);
  // Channel 0 takes the high half of each byte and channel 1 the low half. The earlier sample goes
  // into the low half of the result: A then B gives 0xBA, 1 then 2 gives 0x21.
  EXPECT_EQ(c0->Data()[46], 0xBA);
  EXPECT_EQ(c0->Data()[47], 0xDC); // the line's last byte contributes too
  EXPECT_EQ(c1->Data()[46], 0x21);
  EXPECT_EQ(c1->Data()[47], 0x43);
  EXPECT_FALSE(InCtrls(GetLE<uint16_t>(c0->Bytes(), reply::Controls), pingpong));
  TSonarProcessor p;
  TConMsg copy = *c1;
  ASSERT_TRUE(p.ParseReply(copy));
  EXPECT_EQ(p.Bins, 4u); // half as many bins per channel
}

// A fast-scan line arrives without the full header, so SetHeader has to come first. BuildReply
// then joins the stored header with the bearing, source and samples of the scan data, and puts as
// many zero samples in front as the header's lead asks for.
TEST(FastScanProcessor, RebuildsStandardReplies) {
  TFastScanProcessor fs;
  // Scan data before any header gives nothing.
  TConMsg data(15 + 9 + 4);
  data.SetType(mtScanData);
  data.SetSrc(3);
  data.SetSeq(0x80);
  data.SetNode(3);
  auto d = data.MutableBytes();
  // 13 is the 9 bytes of scan header from offset 15 plus 4 samples, which therefore begin at 24.
  StoreLE<uint16_t>(d, 15, 13);
  d[17] = 2;
  d[18] = 0x05;
  StoreLE<uint16_t>(d, 20, 1234);
  StoreLE<uint16_t>(d, 22, 4);
  d[24] = 9, d[25] = 8, d[26] = 7, d[27] = 6;
  EXPECT_FALSE(fs.BuildReply(data.Bytes()));
  EXPECT_EQ(fs.GetReply(), nullptr);

  ReplySpec hs;
  hs.msgType = mtScanHeader;
  TConMsg header = BuildReply(hs);
  StoreLE<uint16_t>(header.MutableBytes(), reply::Lead, 2); // two leading zero samples
  ASSERT_TRUE(fs.SetHeader(header.Bytes()));
  ASSERT_TRUE(fs.BuildReply(data.Bytes()));
  const TConMsg *r = fs.GetReply();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Size(), 13u + 37 + 2);
  EXPECT_EQ(r->Len(), 52);
  EXPECT_EQ(r->Type(), mtHeadData);
  EXPECT_EQ(r->Src(), 3);
  EXPECT_EQ(GetLE<uint16_t>(r->Bytes(), reply::BodyLen), 37);
  EXPECT_EQ(GetLE<uint16_t>(r->Bytes(), reply::Bearing), 1234);
  // 2 leading zeros and 4 received samples. The reply is then 46 + 6 = 52 bytes with a body length
  // of 37.
  EXPECT_EQ(GetLE<uint16_t>(r->Bytes(), reply::DataBytes), 6);
  EXPECT_EQ(GetLE<uint16_t>(r->Bytes(), reply::Range), 300); // from the stored header
  EXPECT_EQ(std::vector<uint8_t>(r->Data() + 46, r->Data() + 52), (std::vector<uint8_t>{0, 0, 9, 8, 7, 6}));
  TConMsg rebuilt = *r;
  TSonarProcessor p;
  ASSERT_TRUE(p.ParseReply(rebuilt));
  EXPECT_EQ(p.Bins, 6u);
  // A reply that would pass 65535 bytes is a range error.
  StoreLE<uint16_t>(header.MutableBytes(), reply::Lead, 65530);
  fs.SetHeader(header.Bytes());
  EXPECT_FALSE(fs.BuildReply(data.Bytes()));
  EXPECT_TRUE(fs.RangeError());
  // A scan body length past the message is refused.
  StoreLE<uint16_t>(header.MutableBytes(), reply::Lead, 0);
  fs.SetHeader(header.Bytes());
  StoreLE<uint16_t>(d, 15, 200);
  EXPECT_FALSE(fs.BuildReply(data.Bytes()));
}

namespace {
std::vector<uint8_t> TimeRangeSection(uint32_t counts) {
  auto t5 = Section(5);
  StoreLE<uint16_t>(MutableByteSpan(t5), 9, 1);
  StoreLE<uint32_t>(MutableByteSpan(t5), 11, counts);
  return t5;
}
// The signed 16-bit value of point i behind the one-byte tag; point 1 is at offset 3.
int16_t ProfileValue(const uint8_t *section, int i) {
  return int16_t(GetLE<uint16_t>(ByteSpan(section + 1 + 2 * i, 2), 0));
}
} // namespace

// Decoding reads the current global-state node: its velocity of sound and
// its attitude history.
TEST(SonarProcessor, DecodesWithTheCurrentGlobalState) {
  ReplySpec s;
  s.sections = TimeRangeSection(1000000);
  auto t1 = Section(1);
  StoreLE<uint32_t>(MutableByteSpan(t1), 1, 5000);
  const std::vector<uint8_t> t7 = {7, 10, 0, 20, 0, 30, 0};
  TSonarProcessor scan;
  TProfileProcessor profile;
  profile.RollCorrect = true;
  {
    TConGlobals g; // becomes current while it lives
    ASSERT_EQ(CurrentGlobals.Get(), &g);
    g.SetVOS(1500);
    TConMsg m = BuildReply(s);
    ASSERT_TRUE(scan.ParseReply(m));
    scan.IndexSections();
    EXPECT_DOUBLE_EQ(scan.TimeRange, 1000000 * 1500.0 / 2000000.0 * 0.64);
    // The same section now gives 464 instead of 480, so the velocity has to be read anew for each
    // reply and not kept by the processor.
    g.SetVOS(1450);
    TConMsg m2 = BuildReply(s);
    ASSERT_TRUE(scan.ParseReply(m2));
    scan.IndexSections();
    EXPECT_DOUBLE_EQ(scan.TimeRange, 1000000 * 1450.0 / 2000000.0 * 0.64);

    // No attitude received yet: the profile times stay as they are.
    TConMsg p0 = BuildProfile(3, 1, Cat({t1, t7}));
    ASSERT_TRUE(profile.ParseReply(p0));
    profile.IndexSections();
    EXPECT_NE(profile.Section(7), nullptr);
    EXPECT_EQ(profile.Section(13), nullptr);

    // Roll 1 degree at 5000 ms and 3 degrees at 5040 ms: the points at
    // 5010, 5020 and 5030 ms get the interpolated angles.
    TAttData a;
    a.Time = 5000;
    a.Roll = 1000;
    g.SetAttitude(a);
    a.Time = 5040;
    a.Roll = 3000;
    g.SetAttitude(a);
    TConMsg p1 = BuildProfile(3, 1, Cat({t1, t7}));
    ASSERT_TRUE(profile.ParseReply(p1));
    profile.IndexSections();
    ASSERT_TRUE(profile.Valid);
    const uint8_t *angles = profile.Section(13);
    ASSERT_NE(angles, nullptr);
    // A quarter of the way from 1000 to 3000 is 1500, which is stored as 150, in hundredths of a
    // degree.
    EXPECT_EQ(ProfileValue(angles, 0), 150);
    EXPECT_EQ(ProfileValue(angles, 1), 200);
    EXPECT_EQ(ProfileValue(angles, 2), 250);
  }
  // The default node is current again, with its own values.
  ASSERT_NE(CurrentGlobals.Get(), nullptr);
  // The processor that decoded under g is used again on purpose: it must follow the change of node
  // and not hold on to the one that is gone.
  TConMsg m = BuildReply(s);
  ASSERT_TRUE(scan.ParseReply(m));
  scan.IndexSections();
  EXPECT_DOUBLE_EQ(scan.TimeRange, 1000000 * CurrentGlobals->VOS() / 2000000.0 * 0.64);
}
