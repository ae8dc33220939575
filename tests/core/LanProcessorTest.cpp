#include "core/exchange/LanProcessor.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A part of `length` bytes (length word = length modulo 65536) whose body
// bytes count up from `fill`.
TConMsg Part(size_t length, uint8_t seq, uint8_t fill = 0, TNodes src = 7) {
  TConMsg m(length);
  m.SetStamp(45000.5);
  m.SetSrc(src);
  m.SetDest(255);
  m.SetType(mtHeadData);
  m.SetSeq(seq);
  m.SetNode(src);
  for (size_t i = kMsgHdrLen; i < length; ++i) m[i] = uint8_t(fill + i - kMsgHdrLen);
  return m;
}

struct LanFixture : ::testing::Test {
  TLanProcessor lan;
  std::vector<std::string> errors;
  void SetUp() override {
    lan.OnError = [this](TLanProcessor *, const std::string &t) { errors.push_back(t); };
  }
};

} // namespace

TEST_F(LanFixture, SingleMessageCompletesAtOnce) {
  const TConMsg m = Part(40, 0x80);
  EXPECT_TRUE(lan.AddPart(m));
  EXPECT_EQ(lan.Msg(), m);
  EXPECT_EQ(lan.Total(), 25u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(LanFixture, PartsJoinInOrder) {
  const TConMsg p0 = Part(115, 0x00, 0), p1 = Part(215, 0x01, 100), p2 = Part(65, 0x82, 50);
  TConMsg other = p1;
  other.SetStamp(1.0);
  other.SetType(mtSpectData);
  EXPECT_FALSE(lan.AddPart(p0));
  EXPECT_FALSE(lan.AddPart(other)); // later headers do not count
  EXPECT_TRUE(lan.AddPart(p2));
  const TConMsg &m = lan.Msg();
  EXPECT_EQ(m.Len(), 365);
  EXPECT_EQ(m.Size(), 365u);
  EXPECT_EQ(m.Seq(), 0x80);
  EXPECT_EQ(m.Type(), mtHeadData);
  EXPECT_DOUBLE_EQ(m.Stamp(), 45000.5);
  EXPECT_EQ(m[15], 0);
  EXPECT_EQ(m[15 + 99], 99);
  EXPECT_EQ(m[15 + 100], 100);
  EXPECT_EQ(m[15 + 300], 50);
  EXPECT_EQ(lan.PartCounter(), 0);
  // The buffer is reused: a following single message replaces it.
  const uint32_t cap = lan.Capacity();
  EXPECT_TRUE(lan.AddPart(Part(40, 0x80)));
  EXPECT_EQ(lan.Msg().Size(), 40u);
  EXPECT_EQ(lan.Capacity(), cap);
}

TEST_F(LanFixture, BrokenSequences) {
  struct Case {
    std::vector<uint8_t> seqs;
    std::vector<bool> results;
    std::vector<std::string> errors;
    uint8_t counterAfter;
  } cases[] = {
      {{0x00, 0x02}, {false, false}, {"Not in SEQ,  ABORTED Expect=1, Got=2"}, 0},
      // A new first part drops the half-built message and starts again.
      {{0x00, 0x01, 0x00, 0x81}, {false, false, false, true}, {"Not in SEQ,  ABORTED Expect=2, Got=0"}, 0},
      {{0x00, 0xFF}, {false, false}, {"Not in SEQ,  ABORTED Expect=1, Got=127"}, 0},
      {{0x05}, {false}, {"Not in SEQ,  ABORTED Expect=0, Got=5"}, 0},
  };
  for (const auto &c : cases) {
    TLanProcessor l;
    std::vector<std::string> errs;
    l.OnError = [&](TLanProcessor *, const std::string &t) { errs.push_back(t); };
    for (size_t i = 0; i < c.seqs.size(); ++i) EXPECT_EQ(l.AddPart(Part(30, c.seqs[i])), c.results[i]) << i;
    EXPECT_EQ(errs, c.errors);
    EXPECT_EQ(l.PartCounter(), c.counterAfter);
  }
}

TEST_F(LanFixture, AbortAtPart127) {
  for (int s = 0; s < 127; ++s) ASSERT_FALSE(lan.AddPart(Part(16, uint8_t(s))));
  EXPECT_EQ(lan.PartCounter(), 127);
  EXPECT_FALSE(lan.AddPart(Part(16, 0xFF)));
  EXPECT_EQ(errors, std::vector<std::string>{"SEQ ABORTED Cur=127"});
  EXPECT_EQ(lan.PartCounter(), 0);
  EXPECT_EQ(lan.Msg().Len(), 0);
}

TEST_F(LanFixture, MalformedPartsReset) {
  EXPECT_FALSE(lan.AddPart(Part(30, 0x00)));
  TConMsg shortWord = Part(20, 0x01);
  shortWord.SetLen(14);
  EXPECT_FALSE(lan.AddPart(shortWord));
  EXPECT_EQ(lan.PartCounter(), 0);
  EXPECT_TRUE(errors.empty());
  // A length word beyond the part's own bytes is refused, never read.
  TConMsg lying = Part(20, 0x80);
  lying.SetLen(4000);
  EXPECT_FALSE(lan.AddPart(lying));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(lan.Msg().Size(), kMsgHdrLen);
}

TEST_F(LanFixture, LoggedMultibeamLengths) {
  struct Case {
    size_t trueLen;
    int format;
    bool multibeam;
    size_t expectSize;
  } cases[] = {
      {4464, 32, true, 4464},     // 70 000-byte wrap does not apply under format 32
      {129636, 32, true, 129636}, // word 64 100 lies above 64 015: 65 536 more
      {64015, 32, true, 64015},   // at the threshold: the word is the length
      {64100, 32, false, 64100},  // not multibeam: the word is the length
  };
  for (const auto &c : cases) {
    TLanProcessor l;
    TConMsg m = Part(c.trueLen, 0x80);
    ASSERT_TRUE(l.AddLoggedPart(m, c.multibeam, c.format)) << c.trueLen;
    EXPECT_EQ(l.Msg().Size(), c.expectSize);
    EXPECT_EQ(l.Msg().Len(), uint16_t(c.expectSize));
    EXPECT_GE(l.Capacity(), c.expectSize);
    EXPECT_EQ(l.Msg()[c.expectSize - 1], uint8_t(c.expectSize - 1 - kMsgHdrLen));
  }
  // Other formats: the threshold is 4111, so a one-part message of 69 736
  // bytes carries the word 4200; a 4 200-byte part with that word claims
  // more than it holds and is refused.
  TLanProcessor l;
  EXPECT_TRUE(l.AddLoggedPart(Part(69736, 0x80), true, 30));
  EXPECT_EQ(l.Msg().Size(), 69736u);
  EXPECT_EQ(l.Capacity(), 69736u);
  EXPECT_FALSE(l.AddLoggedPart(Part(4200, 0x80), true, 30));
  EXPECT_TRUE(l.AddLoggedPart(Part(4111, 0x80), true, 30)); // at the threshold
  EXPECT_EQ(l.Msg().Size(), 4111u);
}

TEST_F(LanFixture, LoggedMultibeamPartsGrowByWholeParts) {
  const uint32_t body = TLanProcessor::kLoggedPartBody;
  EXPECT_FALSE(lan.AddLoggedPart(Part(15 + body, 0x00, 1), true, 32));
  EXPECT_EQ(lan.Capacity(), 15 + body);
  EXPECT_FALSE(lan.AddLoggedPart(Part(15 + body, 0x01, 2), true, 32));
  EXPECT_EQ(lan.Capacity(), 15 + 2 * body);
  EXPECT_TRUE(lan.AddLoggedPart(Part(15 + 100, 0x82, 3), true, 32));
  EXPECT_EQ(lan.Capacity(), 15 + 2 * body + 100);
  const TConMsg &m = lan.Msg();
  EXPECT_EQ(m.Size(), 15 + 2 * body + 100);
  EXPECT_EQ(m.Len(), uint16_t(15 + 2 * body + 100));
  EXPECT_EQ(m[15], 1);
  EXPECT_EQ(m[15 + body], 2);
  EXPECT_EQ(m[15 + 2 * body], 3);
}

TEST_F(LanFixture, AppendRawExtendsTheLastMessage) {
  ASSERT_TRUE(lan.AddPart(Part(40, 0x80)));
  const uint8_t block[] = {0xAA, 0xBB, 0xCC};
  lan.AppendRaw(block, sizeof block);
  EXPECT_EQ(lan.Msg().Len(), 43);
  EXPECT_EQ(lan.Msg().Size(), 43u);
  EXPECT_EQ(lan.Msg()[42], 0xCC);
  EXPECT_EQ(lan.PartCounter(), 0);
  // Past 65 535 bytes the length word wraps; the buffer still grows to
  // hold every byte.
  TLanProcessor mb;
  ASSERT_TRUE(mb.AddPart(Part(64100, 0x80, 0, 100)));
  std::vector<uint8_t> tail(2000, 0x11);
  mb.AppendRaw(tail.data(), tail.size());
  EXPECT_EQ(mb.Msg().Size(), 66100u);
  EXPECT_EQ(mb.Msg().Len(), uint16_t(66100));
  EXPECT_EQ(mb.Capacity(), 66100u);
}
