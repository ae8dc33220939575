// The positioning head's records byte for byte: the default parameter block,
// navigation and display records, the ping entry and command, and the raw
// block of old and new heads read into one form.
#include "positioning/head/KorNavMessages.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string MsgHex(ByteSpan b) { return testing_support::ToHex(std::vector<uint8_t>(b.begin(), b.end())); }
std::string MsgHex(const std::string &hex) { return testing_support::ToHex(testing_support::Hex(hex)); }

std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> LeFloat(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return Le32(v);
}

TEST(KorNavMessages, DefaultsAreTheTablesByteForByte) {
  // The parameter block, field by field from its table.
  std::vector<uint8_t> block;
  auto put = [&](const std::vector<uint8_t> &b) { block.insert(block.end(), b.begin(), b.end()); };
  put(LeFloat(1475.0f)); // 0 sound velocity
  put(LeFloat(200.0f));  // 4 range
  put(Le32(320));        // 8 listening window
  put({0, 1, 30});       // 12 two-way, 13, 14
  put(Le32(28000));      // 15 chirp start
  put(Le32(20000));      // 19 chirp end
  put(Le32(50000));      // 23 pulse length
  put(Le32(100000));     // 27 sample rate
  put(Le32(10000));      // 31 receive window
  put(Le32(2500));       // 35 samples after the trigger
  put({0x6C, 0x02});     // 39 threshold 620
  put({0, 0});           // 41 unit ID
  put({0, 3});           // 43 transmit enabled, 44 band code
  put(Le32(50000));      // 45
  put(LeFloat(1.5f));    // 49
  put(LeFloat(1.5f));    // 53
  put({4, 1});           // 57 ID bits, 58
  put({1});              // 59 unit 0 selected
  put(std::vector<uint8_t>(31, 0));
  put(Le32(0)); // 91 modem extension
  ASSERT_EQ(block.size(), 95u);
  const TKorNavParams p = TKorNavParams::Default();
  EXPECT_EQ(MsgHex(ByteSpan(p.Bytes)), MsgHex(ByteSpan(block)));

  // The navigation record before the first fix: zero but 0.04 at 88.
  std::vector<uint8_t> nav(184, 0);
  const double d = 0.04;
  std::memcpy(nav.data() + 88, &d, 8);
  EXPECT_EQ(MsgHex(ByteSpan(DefaultKorNavDataRec().Bytes)), MsgHex(ByteSpan(nav)));

  // The display record: zero but the zone letter "0".
  std::vector<uint8_t> display(79, 0);
  display[50] = '0';
  EXPECT_EQ(MsgHex(ByteSpan(TKorNavDisplayData::Default().Bytes)), MsgHex(ByteSpan(display)));
}

TEST(KorNavMessages, PingEntriesAndCommands) {
  struct Case {
    std::string text;
    uint16_t bits;
    std::string code;
  };
  // A modem text: its first four characters, 8 bits each.
  for (const Case &c : {Case{"HELLO!", 32, "HELL"}, Case{"A", 8, "A"}, Case{"", 0, ""}}) {
    const TKor100PingRec r = ModemTextPing(c.text);
    EXPECT_EQ(r.UnitId, 2);
    EXPECT_EQ(r.Interrogate, 1);
    EXPECT_EQ(r.CodeLength, c.bits) << c.text;
    EXPECT_EQ(std::string(r.Code.begin(), r.Code.begin() + c.code.size()), c.code);
  }
  // A ping of transponder 7 with 4-bit IDs to the head at 90, at a time.
  const TConMsg cmd = MakeKorNavCommand(90, kornavmsg::kCmdPing, TransponderPing(7, 4), 46000.5);
  EXPECT_EQ(MsgHex(cmd.Bytes()), MsgHex("2500"             // length 37
                                        "000000001076E640" // stamp
                                        "FF5A52805A"       // 255 -> 90, type 82, last part, node
                                        "02"               // command: ping
                                        "070001040007"     // unit 7, interrogate, 4 bits, code 7
                                        "000000000000000000000000000000"));
  EXPECT_EQ(TKor100PingRec::Load(cmd.Body().subspan(1)), TransponderPing(7, 4));

  TVirtualParams v{2, 500, 1, 2000};
  std::array<uint8_t, 16> b{};
  v.Store(MutableByteSpan(b));
  EXPECT_EQ(MsgHex(ByteSpan(b)), MsgHex("02000000F401000001000000D0070000"));
  EXPECT_EQ(TVirtualParams::Load(ByteSpan(b)), v);
}

TEST(KorNavMessages, OldAndNewHeadsGiveTheSameSamples) {
  TKorNavParams p = TKorNavParams::Default();
  p.Set<uint16_t>(kornavparams::UnitId, 3);
  p.Set<uint32_t>(kornavparams::ModemExtension, 99); // a version 3 head has no such field
  std::vector<int16_t> samples(4 * 50);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 37 - 3000);
  struct Case {
    uint8_t version;
    size_t start;
    uint32_t time;
  };
  TKorNavRawDataRec reference;
  for (const Case &c : {Case{6, 113, 1234}, Case{5, 109, 0}, Case{3, 105, 0}, Case{2, 105, 0}}) {
    SCOPED_TRACE(int(c.version));
    const std::vector<uint8_t> block = BuildRawBlock(c.version, p, 12345, samples, {}, 77, 1234);
    EXPECT_EQ(GetLE<uint32_t>(ByteSpan(block), 0), block.size());
    TKorNavRawDataRec h;
    size_t start = 0;
    ASSERT_TRUE(ReadRawHeader(ByteSpan(block), c.version, h, start));
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(h.SampleOffset(), 12345);
    EXPECT_EQ(h.SampleCount(), 50u);
    EXPECT_EQ(h.MatchPeak(), 77);
    EXPECT_EQ(h.TimeMs(), c.time);
    EXPECT_EQ(h.ModemExtension(), 0u);
    EXPECT_EQ(h.Params().UnitId(), 3);
    for (size_t i = 0; i < samples.size(); ++i)
      ASSERT_EQ(GetLE<int16_t>(ByteSpan(block), start + 2 * i), samples[i]) << i;
    if (c.version == 6) reference = h;
    // Apart from the block length, the time and the modem extension, one
    // header.
    h.Set<uint32_t>(kornavraw::TimeMs, reference.TimeMs());
    EXPECT_EQ(MsgHex(ByteSpan(h.Bytes).subspan(4, 91)), MsgHex(ByteSpan(reference.Bytes).subspan(4, 91)));
    EXPECT_EQ(MsgHex(ByteSpan(h.Bytes).subspan(99)), MsgHex(ByteSpan(reference.Bytes).subspan(99)));
  }
  TKorNavRawDataRec h;
  size_t start = 0;
  const std::vector<uint8_t> block = BuildRawBlock(6, p, 1, samples, {}, 0, 0);
  EXPECT_FALSE(ReadRawHeader(ByteSpan(block), 1, h, start)) << "a version 1 head";
  EXPECT_FALSE(ReadRawHeader(ByteSpan(block).first(112), 6, h, start)) << "shorter than its header";
}

} // namespace
