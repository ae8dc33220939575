// The INS frame: built byte for byte with check words worked out here, bit
// by bit, from the frame's check-word rule; line feeds escaped in every
// position; received frames checked and refused before anything is read
// past their line.
#include "ins/SolvaneFrame.h"
#include "TestSupport.h"
#include "ins/SolvaneDefs.h"

#include <array>
#include <gtest/gtest.h>

using testing_support::Hex;
using testing_support::ToHex;

namespace {

// The check word as the frame defines it: a right-shifting register with
// the most-significant-bit-first entries of polynomial 0x8005, the last
// byte counted always taken as a line feed, no final inversion.
uint16_t FrameCheckWord(const std::vector<uint8_t> &d) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < d.size(); ++i) {
    const uint8_t b = i + 1 == d.size() ? 0x0A : d[i];
    uint16_t t = uint16_t(uint8_t(crc ^ b) << 8), r = 0;
    for (int k = 0; k < 8; ++k) {
      r = ((t ^ r) & 0x8000) ? uint16_t((r << 1) ^ 0x8005) : uint16_t(r << 1);
      t = uint16_t(t << 1);
    }
    crc = uint16_t((crc >> 8) ^ r);
  }
  return crc;
}

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The frame to the INS as the frame's rules build it, independently of the
// codec: header, payload, check word, escape byte, escaping, line feed.
std::vector<uint8_t> ExpectedFrame(uint16_t id, uint8_t seq, const std::vector<double> &values) {
  std::vector<uint8_t> f(11 + 8 * values.size(), 0);
  f[3] = uint8_t(id >> 8);
  f[4] = uint8_t(id);
  f[5] = 16;
  f[6] = 0;
  f[7] = seq;
  f[8] = 1;
  f[9] = uint8_t(8 * values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    for (int k = 0; k < 8; ++k) f[10 + 8 * i + size_t(k)] = uint8_t(bits >> (56 - 8 * k));
  }
  const uint16_t crc = FrameCheckWord(f);
  f[0] = uint8_t(crc >> 8);
  f[1] = uint8_t(crc);
  std::array<bool, 256> seen{};
  for (size_t i = 0; i + 1 < f.size(); ++i) seen[f[i]] = true;
  seen[0x0A] = true;
  uint8_t escape = 0;
  while (seen[escape]) ++escape;
  f[2] = escape;
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0x0A) f[i] = escape;
  f.back() = 0x0A;
  return f;
}

} // namespace

TEST(SolvaneFrame, CheckWordFollowsTheFrameRule) {
  for (const std::string s : {"abc", "a", "", "0123456789abcdef"}) {
    const std::vector<uint8_t> d = Bytes(s);
    EXPECT_EQ(SolvaneCrc16(ByteSpan(d)), FrameCheckWord(d)) << s;
  }
  EXPECT_EQ(FrameCheckWord(Bytes("abc")), 0x0176);
  EXPECT_EQ(FrameCheckWord(Bytes("abx")), 0x0176); // the last byte is always a line feed
}

TEST(SolvaneFrame, FramesToTheInsByteForByte) {
  struct Case {
    const char *what;
    uint16_t id;
    uint8_t seq;
    std::vector<double> values;
    const char *wire; // as the frame's rules give it
  };
  const Case cases[] = {
      {"request 513", solvane::cmdDataRequest, 0, {513.0}, "83 03 02 01 00 10 00 00 01 08 40 80 08 00 00 00 00 00 0A"},
      {"request 539", solvane::cmdDataRequest, 5, {539.0}, "01 92 02 01 00 10 00 05 01 08 40 80 D8 00 00 00 00 00 0A"},
      {"command 258", solvane::cmdStop, 7, {-1.0}, "81 DA 03 01 02 10 00 07 01 08 BF F0 00 00 00 00 00 00 0A"},
      // Identifier 266 and sequence 10 each hold a line feed.
      {"reset position",
       solvane::cmdResetPosition,
       10,
       {10.0, -0.5},
       "82 5E 02 01 02 10 00 02 01 10 40 24 00 00 00 00 00 00 BF E0 00 00 00 00 00 00 0A"},
      // 3.25 is 40 0A 00 ... in the payload.
      {"line feed in the payload",
       solvane::cmdSendUsbl,
       3,
       {3.25, 5.0, 2.5},
       "82 38 02 01 09 10 00 03 01 18 40 02 00 00 00 00 00 00 40 14 00 00 00 00 00 00 40 04 00 00 00 00 00 00 0A"},
      // The check word 02 0A: its low byte is escaped like any other.
      {"line feed in the check word",
       solvane::cmdDataRequest,
       160,
       {516.0},
       "02 03 03 01 00 10 00 A0 01 08 40 80 20 00 00 00 00 00 0A"},
  };
  for (const Case &c : cases) {
    const std::string frame = solvane::BuildFrame(c.id, c.seq, c.values);
    EXPECT_EQ(ToHex(Bytes(frame)), c.wire) << c.what;
    EXPECT_EQ(Bytes(frame), ExpectedFrame(c.id, c.seq, c.values)) << c.what;
    // Only the last byte is a line feed; the escape byte is never one.
    EXPECT_EQ(frame.find('\n'), frame.size() - 1) << c.what;
    EXPECT_NE(frame[2], '\n') << c.what;
    // Read back as the INS reads it, the line feeds are restored.
    const solvane::TFrame back = solvane::ReadFrame(AsBytes(frame), 250, solvane::TDirection::ToIns);
    EXPECT_TRUE(back.Good()) << c.what << ": " << solvane::FrameCheckName(back.Check);
    EXPECT_EQ(back.Id, c.id) << c.what;
    EXPECT_EQ(back.Seq, c.seq) << c.what;
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(solvane::PayloadDouble(back.Payload(), i), c.values[i]) << c.what;
  }
  EXPECT_EQ(solvane::RequestFrame(539, 5), solvane::BuildFrame(256, 5, std::vector<double>{539.0}));
}

// The longest frame is built whole (the receive limits are the readers'),
// and a payload beyond it is refused, never cut.
TEST(SolvaneFrame, TheLongestFrameIsBuiltWholeAndALongerOneNotAtAll) {
  std::vector<double> thirty(30);
  for (size_t i = 0; i < thirty.size(); ++i) thirty[i] = 1000.0 + double(i) + 0.125;
  const std::string frame = solvane::BuildFrame(solvane::kRequest, 0, thirty);
  ASSERT_EQ(frame.size(), 251u);
  EXPECT_EQ(uint8_t(frame[9]), 240);
  EXPECT_EQ(Bytes(frame), ExpectedFrame(solvane::kRequest, 0, thirty));
  const solvane::TFrame back = solvane::ReadFrame(AsBytes(frame), 251, solvane::TDirection::ToIns);
  ASSERT_TRUE(back.Good()) << solvane::FrameCheckName(back.Check);
  EXPECT_EQ(solvane::PayloadDouble(back.Payload(), 29), 1029.125);

  EXPECT_EQ(solvane::BuildFrame(solvane::kRequest, 0, std::vector<double>(31, 1.0)), "");
  const std::vector<uint8_t> payload(241, 0x20);
  EXPECT_EQ(solvane::BuildFrameBytes(600, 0, 16, 0, ByteSpan(payload)), "");
  EXPECT_EQ(solvane::BuildFrameBytes(600, 0, 16, 0, ByteSpan(payload).first(240)).size(), 251u);
}

TEST(SolvaneFrame, TheEscapeByteSkipsEveryValueInTheFrameAndTheLineFeed) {
  // Values 0..9 in the frame: the smallest absent value would be 10, the
  // line feed, which would end the frame; 11 is taken instead.
  std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9};
  const std::string f = solvane::BuildFrameBytes(0x0102, 0, 16, 3, ByteSpan(payload));
  EXPECT_EQ(uint8_t(f[2]), 11);
  EXPECT_EQ(f.find('\n'), f.size() - 1);
  const solvane::TFrame back = solvane::ReadFrame(AsBytes(f), 250, solvane::TDirection::FromIns);
  EXPECT_EQ(back.Check, solvane::TFrameCheck::BadId); // 258 from the INS: a good word, not a message
  EXPECT_EQ(back.Received, back.Computed);
}

TEST(SolvaneFrame, ReceivedFramesAreCheckedInOrder) {
  // 513 from the INS: "01 DE 03 02 01 00 10 09 01 08 3F F0 00 .. 0A".
  const std::vector<uint8_t> good = Hex("01 DE 03 02 01 00 10 09 01 08 3F F0 00 00 00 00 00 00 0A");
  const solvane::TFrame f = solvane::ReadFrame(ByteSpan(good), 248);
  ASSERT_TRUE(f.Good());
  EXPECT_EQ(f.Id, 513);
  EXPECT_EQ(f.Src, 16);
  EXPECT_EQ(solvane::PayloadDouble(f.Payload(), 0), 1.0);

  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> spoil;
    size_t maxLen;
    solvane::TFrameCheck expect;
  };
  auto rebuild = [](std::vector<uint8_t> &b, uint8_t dest, uint8_t src, uint16_t id) {
    const std::vector<uint8_t> payload(b.begin() + 10, b.end() - 1);
    const std::string f = solvane::BuildFrameBytes(id, dest, src, 9, ByteSpan(payload));
    b.assign(f.begin(), f.end());
  };
  const Case cases[] = {
      {"a line of ten bytes", [](auto &b) { b.resize(10); }, 248, solvane::TFrameCheck::Short},
      {"a length past the line", [](auto &b) { b[9] = 9; }, 248, solvane::TFrameCheck::Short},
      {"a length past the link's buffer", [](auto &b) { b.resize(251, 0x20), b[9] = 240, b.back() = 0x0A; }, 250,
       solvane::TFrameCheck::TooLong},
      {"a length past the node's slot", [](auto &b) { b.resize(249, 0x20), b[9] = 238, b.back() = 0x0A; }, 248,
       solvane::TFrameCheck::TooLong},
      {"a payload byte changed", [](auto &b) { b[11] ^= 0x40; }, 248, solvane::TFrameCheck::BadCheck},
      {"the check word changed", [](auto &b) { b[1] ^= 0x01; }, 248, solvane::TFrameCheck::BadCheck},
      {"to another address", [&](auto &b) { rebuild(b, 1, 16, 513); }, 248, solvane::TFrameCheck::BadAddress},
      {"from the system's own address", [&](auto &b) { rebuild(b, 0, 15, 513); }, 248,
       solvane::TFrameCheck::BadAddress},
      {"an identifier below 512", [&](auto &b) { rebuild(b, 0, 16, 511); }, 248, solvane::TFrameCheck::BadId},
      {"an identifier above 778", [&](auto &b) { rebuild(b, 0, 16, 779); }, 248, solvane::TFrameCheck::BadId},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> b = good;
    c.spoil(b);
    EXPECT_EQ(solvane::ReadFrame(ByteSpan(b), c.maxLen).Check, c.expect) << c.what;
  }
  // Bytes after the stated length are not the frame's.
  std::vector<uint8_t> longer = good;
  longer.insert(longer.end() - 1, {0x20, 0x20});
  EXPECT_TRUE(solvane::ReadFrame(ByteSpan(longer), 248).Good());
}

TEST(SolvaneFrame, ConfigurationRecordRoundTrip) {
  TSolvaneCfg cfg;
  cfg.CoordMode = umRel;
  cfg.Declination = -3.5;
  cfg.AutoDeclination = false;
  cfg.Orientation = 13;
  cfg.Ports[1] = TSolvanePort{5, {38400, 7, 2, kStopBits15, 9, 1, 4}};
  const auto b = cfg.ToBytes();
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(GetLE<double>(ByteSpan(b), 1), -3.5);
  EXPECT_EQ(b[9], 0);
  EXPECT_EQ(b[10], 13);
  EXPECT_EQ(b[68], 5);
  EXPECT_EQ(GetLE<double>(ByteSpan(b), 69), 38400.0);
  EXPECT_EQ(GetLE<double>(ByteSpan(b), 69 + 24), 15.0);
  TSolvaneCfg back;
  ASSERT_TRUE(back.FromBytes(ByteSpan(b)));
  EXPECT_EQ(back, cfg);
  EXPECT_FALSE(back.FromBytes(ByteSpan(b).first(124)));
  // The port check takes 1.5 stop bits as the INS writes them.
  EXPECT_TRUE(cfg.Ports[1].Valid());
  EXPECT_FALSE((TSolvanePort{0, {9600, 8, 0, 3, 3, 0, 1}}).Valid());
  EXPECT_FALSE((TSolvanePort{0, {1200, 8, 0, 1, 3, 0, 1}}).Valid());
}
