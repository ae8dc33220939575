// Wire format of the multibeam protocol: every message sent to a device
// against golden bytes from the protocol's tables, and the readers of device
// messages on whole and truncated datagrams.
#include "Fixture.h"
#include "multibeam/Protocol.h"

#include <gtest/gtest.h>

using namespace talmira;
using fixture::Block;
using fixture::Bytes;

namespace {

Bytes Of(const Message &m) { return m.Bytes(); }

// Each argument is evaluated once into a local, and the do/while makes the macro a single
// statement. The commas of a Block call are shielded by its own parentheses, but a bare Bytes{...}
// has to be wrapped in an extra pair, as the header test does.
#define EXPECT_BYTES(expected, message)                                                                              \
  do {                                                                                                               \
    const Bytes e_ = (expected), a_ = Of(message);                                                                   \
    EXPECT_EQ(e_, a_) << fixture::Diff(e_, a_);                                                                      \
  } while (0)

const Bytes kHeader = {0, 0, 0, 0, 0, 0, 0, 1};

} // namespace

// Block takes the length and then pairs of an offset and the bytes laid down from there.
// Multi-byte values go out low byte first: 15000 is 0x3A98, so byte 48 holds 0x98 and byte 49
// holds 0x3A.
TEST(MultibeamProtocol, ConfigurationBlocksHaveTheirDefaults) {
  EXPECT_BYTES(Block(68, {{0, {0x21}},
                          {7, {1}},
                          {18, {4, 0}},
                          {22, {33, 0}},
                          {24, {0x40, 0x0D, 0x03, 0x00}}, // 200000
                          {28, {4, 0}},
                          {32, {0xE8, 0x03}},             // 1000
                          {36, {0x00, 0xFF, 0x00, 0x00}}, // 0xFF00
                          {40, {250, 0}},
                          {46, {1, 0}},
                          {48, {0x98, 0x3A}}, // 15000
                          {50, {1, 0}},
                          {60, {1, 29}},
                          {64, {1, 0, 30, 17}}}),
               DefaultPingConfiguration());
  EXPECT_BYTES(Block(28, {{0, {0xC9}}, {7, {1}}, {12, {33, 0}}, {16, {255, 0}}, {26, {1, 0}}}),
               DefaultZoomConfiguration());
  // Bytes 12 to 15 read back as 0xC3500516, the value BaudCode(9600) must return, so a change to
  // that code has to be made in both tests. Bytes 20 and 21 are 0x2710, which is 10000.
  EXPECT_BYTES(Block(22, {{0, {0x31}},
                          {7, {1}},
                          {8, {15, 15}},
                          {12, {0x16, 0x05, 0x50, 0xC3}}, // 9600 baud code
                          {18, {0x00, 0x01}},
                          {20, {0x10, 0x27}}}),
               DefaultNetworkConfiguration());
  // The baud code starts at byte 9 and the 10000 at byte 15, both odd offsets. A naturally aligned
  // struct copied to the wire would not match this layout.
  EXPECT_BYTES(Block(17, {{0, {0xB6}}, {7, {1}}, {8, {1}}, {9, {0x16, 0x05, 0x50, 0xC3}}, {14, {1}}, {15, {0x10, 0x27}}}),
               DefaultSerialConfiguration(1));
  EXPECT_BYTES(Block(9, {{0, {0x37}}, {7, {1}}}), DefaultOfflineConfiguration());
  // This block is checked by its length, its type and the word at byte 8; the rest of its 2058
  // bytes is not compared.
  const Message mdio = DefaultMdioBlock();
  EXPECT_EQ(mdio.Size(), 2058u);
  EXPECT_EQ(mdio.Get8(0), 0x32);
  EXPECT_EQ(mdio.Get16(8), 2);
}

// The maker has already set the type in byte 0 and the 1 in byte 7, and stamping must leave both
// alone. It fills byte 1 with 2, bytes 2 and 3 with 0x1234 low byte first, and byte 6 with 30.
TEST(MultibeamProtocol, HeaderIsStampedWithDeviceByteIdentifierAndKind) {
  Message m = MakeStayAlive();
  StampHeader(m, 2, 0x1234, 30);
  EXPECT_BYTES((Bytes{0x20, 2, 0x34, 0x12, 0, 0, 30, 1}), m);
}

TEST(MultibeamProtocol, BaudCodesFollowTheTable) {
  // The low half shrinks as the rate grows: 0x0516 is 1302 at 9600 and 0x028B is 651 at 19200. The
  // high half stays at 0xC350 up to 19200 and drops from 38400 on. The last two rows are rates
  // without a code of their own, which get the one for 9600.
  const std::pair<int, uint32_t> table[] = {{2400, 0xC3501458},  {4800, 0xC3500A2C},  {9600, 0xC3500516},
                                            {19200, 0xC350028B}, {38400, 0x61A80145}, {57600, 0x30D400D9},
                                            {115200, 0x186A006C}, {1200, 0xC3500516}, {0, 0xC3500516}};
  for (const auto &[baud, code] : table) EXPECT_EQ(BaudCode(baud), code) << baud;
}

TEST(MultibeamProtocol, CommandsMatchTheirLayouts) {
  struct Case {
    const char *name;
    Message actual;
    Bytes expected;
  };
  std::vector<uint8_t> data(1024);
  // The pattern repeats after 256 bytes. The block write takes the first 10 bytes, the modifier
  // block the first 3, and the coefficient block all 1024.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  // A 16-byte header and 1024 data bytes make 1040. The address 0x800000 lies low byte first at
  // byte 8, and the 10 bytes given are padded to a full block with 0xFF, not with zeros.
  Bytes write = Block(1040, {{0, {0x22}}, {7, {1}}, {8, {0x00, 0x00, 0x80, 0x00}}, {12, {1, 0, 0, 0}}}, 0);
  for (size_t i = 0; i < 1024; ++i) write[16 + i] = i < 10 ? uint8_t(i) : 0xFF;
  // Bytes 8 and 9 form 0x8005: block number 5 with bit 15 set for the true argument. Data starts
  // at byte 10 and is again padded with 0xFF.
  Bytes modifier = Block(1034, {{0, {0x3C}}, {7, {1}}, {8, {0x05, 0x80}}});
  for (size_t i = 0; i < 1024; ++i) modifier[10 + i] = i < 3 ? uint8_t(i) : 0xFF;
  // Each channel takes two bytes, at 8 + 2 x channel, so channel 2 is at byte 12. With 126
  // channels one copy is 252 bytes long, and the second copy starts at byte 260.
  Bytes channels = Block(518, {{0, {0x27}}, {7, {1}}, {8, {0xFF, 0xFF}}, {12, {0xFF, 0xFF}}});
  channels[260] = channels[261] = 0xFF; // channel 0 again at 8 + 252
  channels[264] = channels[265] = 0xFF; // channel 2 again
  // The two copies end at 8 + 2 x 252 = 512. The four bytes from there are expected to be set too,
  // although they belong to no entry of the selection.
  channels[512] = channels[513] = channels[514] = channels[515] = 0xFF;
  // Each gate is a pair of 16-bit values from byte 10 on, four bytes a pair: 300 is 0x012C and 400
  // is 0x0190.
  Bytes gates = Block(1034, {{0, {0x3A}}, {7, {1}}, {10, {10, 0, 20, 0, 0x2C, 0x01, 0x90, 0x01}}});
  Bytes coeff = Block(1033, {{0, {0xC4}}, {7, {1}}, {8, {7}}});
  for (size_t i = 0; i < 1024; ++i) coeff[9 + i] = uint8_t(i);
  // Two tables of 256 bytes follow a 9-byte header, at bytes 9 and 265, which gives 521. One rises
  // while the other falls, so swapping them in the message would fail the comparison.
  Bytes bmg = Block(521, {{0, {0xCB}}, {7, {1}}, {8, {42}}});
  for (size_t i = 0; i < 256; ++i) {
    bmg[9 + i] = uint8_t(i);
    bmg[265 + i] = uint8_t(255 - i);
  }
  std::vector<uint8_t> curve(256), diff(256);
  for (size_t i = 0; i < 256; ++i) {
    curve[i] = uint8_t(i);
    diff[i] = uint8_t(255 - i);
  }
  std::vector<bool> selected(126, false);
  selected[0] = selected[2] = true;

  // Some layouts do not follow their argument order or value. The velocimeter's first argument
  // lands at byte 20 and its second at byte 16. The alternative address's mask 0xFFFFFFFF goes out
  // as 0xFFFFFF00, with its low byte cleared. The production test's 6 goes out as 0x80000006. Type
  // 0x24 is shared by three messages, which differ in length or in byte 8.
  const Case cases[] = {
      {"stay-alive", MakeStayAlive(), Block(8, {{0, {0x20}}, {7, {1}}})},
      {"block write", MakeTransferBlockWrite(0x800000, 1, data.data(), 10), write},
      {"read request", MakeTransferReadRequest(0x12345678), Block(12, {{0, {0x23}}, {7, {1}}, {8, {0x78, 0x56, 0x34, 0x12}}})},
      {"program id", MakeProgramDeviceId(0x2A, 1), Block(28, {{0, {0x24}}, {7, {1}}, {16, {0x2A}}, {20, {1}}})},
      {"velocimeter", MakeVelocimeterCoefficients(0x11, 0x22),
       Block(152, {{0, {0x24}}, {7, {1}}, {8, {1}}, {16, {0x22}}, {20, {0x11}}})},
      {"alt address", MakeAlternativeAddress(0xC0A80265, 0xFFFFFFFF, 1),
       Block(152, {{0, {0x24}}, {7, {1}}, {8, {2}}, {16, {0x65, 0x02, 0xA8, 0xC0}}, {20, {0x00, 0xFF, 0xFF, 0xFF}}, {24, {1}}})},
      {"flash info", MakeFlashInfoRead(0x0102), Block(12, {{0, {0x25}}, {7, {1}}, {8, {0x02, 0x01}}})},
      {"channel mask", MakeChannelMask(selected), channels},
      {"reboot", MakeReboot(9), Block(12, {{0, {0x2B}}, {7, {1}}, {8, {9}}})},
      {"test result", MakeTestResultRequest(), Block(12, {{0, {0x2C}}, {7, {1}}})},
      {"production test", MakeProductionTest(5, 6, true),
       Block(24, {{0, {0x2D}}, {7, {1}}, {8, {5}}, {12, {6, 0, 0, 0x80}}, {16, {1}}})},
      {"production test zero", MakeProductionTest(0, 0, false), Block(24, {{0, {0x2D}}, {7, {1}}})},
      {"self test", MakePowerOnSelfTest(), Block(12, {{0, {0x2E}}, {7, {1}}})},
      {"abort test", MakeAbortProductionTest(), Block(12, {{0, {0x2F}}, {7, {1}}})},
      {"retry", MakeRetryRequest(1, 2, 3), Block(16, {{0, {0x30}}, {7, {1}}, {8, {1, 0, 2, 0, 3, 0}}})},
      {"drive input", MakeTransmitDriveInput(0x0A0B), Block(12, {{0, {0x33}}, {7, {1}}, {8, {0x0B, 0x0A}}})},
      {"output write", MakeOutputWrite(0x0D), Block(12, {{0, {0x34}}, {7, {1}}, {8, {0x0D}}})},
      {"input read", MakeInputRead(), Block(12, {{0, {0x35}}, {7, {1}}})},
      {"diagnostic", MakeDiagnosticRequest(), Block(12, {{0, {0x36}}, {7, {1}}})},
      {"offline", MakeOfflineConfiguration(3), Block(9, {{0, {0x37}}, {7, {1}}, {8, {3}}})},
      {"max temps", MakeResetMaxTemps(), Block(10, {{0, {0x38}}, {7, {1}}, {8, {0xFF, 0xFF}}})},
      {"relay ack 0", MakeRelayAck(0, 7), Block(10, {{0, {0x39}}, {7, {1}}, {8, {'H', 7}}})},
      {"relay ack 1", MakeRelayAck(1, 8), Block(10, {{0, {0xB7}}, {7, {1}}, {8, {'Y', 8}}})},
      {"gates", MakeDigitisationGates({{10, 20}, {300, 400}}), gates},
      {"frame retry", MakeFrameRetryRequest(0x01020304), Block(16, {{0, {0x3B}}, {7, {1}}, {8, {4, 3, 2, 1}}})},
      {"modifier block", MakeModifierTableBlock(5, true, data.data(), 3), modifier},
      {"phase filter", MakePhaseFilterCoefficients(9), Block(10, {{0, {0x3F}}, {7, {1}}, {8, {9}}})},
      {"led test", MakeLedTest(true), Block(10, {{0, {0xB3}}, {7, {1}}, {9, {1}}})},
      {"coefficients", MakeCoefficientBlock(0xC4, 7, data.data(), 1024), coeff},
      {"flash led", MakeBroadcastFlashLed(), Block(8, {{0, {0xC7}}, {7, {1}}})},
      {"bmg curve", MakeBmgRescaleCurve(42, curve.data(), diff.data()), bmg},
      {"interrogate", MakeKoltInterrogate(), Bytes{1, 0, 0, 0, 0, 0, 0, 1}},
      {"status request", MakeKoltStatusRequest(), Bytes{2, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    // The comparison below is one source line for all cases, so the name is what tells which
    // message failed.
    SCOPED_TRACE(c.name);
    EXPECT_BYTES(c.expected, c.actual);
  }
}

// A pair is given as {v, w} and becomes one 32-bit word, low byte first, with the words starting
// at byte 9. Table 1 is type 0xC0 and table 2 is 0xC1.
TEST(MultibeamProtocol, GainTableEntriesArePackedRunLengthPairs) {
  // (w and 0x3F) + v x 64: table 1 keeps 12 bits of v, table 2 26 bits.
  const Message t1 = MakeGainTableBlock(1, 3, {{0xFFFFF, 0x41}, {1, 2}});
  // v = 0xFFFFF is cut to 0xFFF, and x 64 gives 0x3FFC0; w = 0x41 is cut to 1, so the word is
  // 0x3FFC1. The second pair is 1 x 64 + 2 = 0x42.
  EXPECT_BYTES(Block(1033, {{0, {0xC0}}, {7, {1}}, {8, {3}}, {9, {0xC1, 0xFF, 0x03, 0x00}}, {13, {0x42, 0, 0, 0}}}), t1);
  // The largest v and w that fit fill the word completely: 0xFFFFFFC0 + 0x3F = 0xFFFFFFFF.
  const Message t2 = MakeGainTableBlock(2, 0, {{0x3FFFFFF, 0x3F}});
  EXPECT_BYTES(Block(1033, {{0, {0xC1}}, {7, {1}}, {9, {0xFF, 0xFF, 0xFF, 0xFF}}}), t2);
}

// An 11-byte header and 256 four-byte values make 1035 bytes, so 300 values split into 256 and 44.
// Values are scaled by 2^23, and a negative one wraps within 26 bits: 0x4000000 - 0x400000 =
// 0x3C00000.
TEST(MultibeamProtocol, BeamTableOf300ValuesGoesOutAsTwoBlocks) {
  std::vector<double> values(300, 0.0);
  values[0] = 1.0;     // 2^23 = 0x800000
  values[1] = -0.5;    // -2^22, low 26 bits: 0x3C00000
  values[299] = 0.25;  // 0x200000, the 44th value of the second block
  const auto blocks = MakeBeamTableBlocks(values);
  // The checks below index both blocks, so a wrong count must end the test here.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_BYTES(Block(1035, {{0, {0xCC}}, {7, {1}}, {8, {0x00, 0x2C, 0x01}}, {11, {0, 0, 0x80, 0}}, {15, {0, 0, 0xC0, 0x03}}}),
               blocks[0]);
  // Byte 8 is 0x81, block index 1 with bit 7 set, a bit the first block does not carry. Both
  // blocks repeat the total of 300 (0x012C). Value 299 is number 299 - 256 = 43 here, at byte 11 +
  // 43 x 4 = 183.
  EXPECT_BYTES(Block(1035, {{0, {0xCC}}, {7, {1}}, {8, {0x81, 0x2C, 0x01}}, {11 + 43 * 4, {0, 0, 0x20, 0}}}), blocks[1]);
}

// A nonzero byte stands for itself, and a zero is followed by the number of zeros to write. So 0 3
// 7 1 9 fails to give its last zero, since 1 is literal, unless the pair 0 1 is present.
TEST(MultibeamProtocol, RunLengthDecoding) {
  struct Case {
    Bytes in;
    size_t capacity;
    Bytes out;
  };
  const Case cases[] = {
      {{0, 3, 7, 1, 9}, 16, {0, 0, 0, 7, 0, 9}},
      {{0, 0, 5}, 16, {5}},          // a run of none
      {{4, 0}, 16, {4}},             // the run's count is missing: stop
      {{0, 200, 9}, 4, {0, 0, 0, 0}}, // the line fills: the rest is ignored
      {{2, 3, 4, 5}, 2, {2, 3}},
  };
  for (const Case &c : cases) {
    // The buffer starts as 0xEE, so zeros that the decoder counts but does not write show up as a
    // mismatch.
    std::vector<uint8_t> out(c.capacity, 0xEE);
    const size_t n = DecodeRunLength(c.in.data(), c.in.size(), out.data(), c.capacity);
    out.resize(n);
    EXPECT_EQ(out, c.out);
  }
}

TEST(MultibeamProtocol, StatusFieldsAndLinkRates) {
  Bytes status = Block(112, {{0, {0x40, 2, 0x05, 0x00}},
                             {7, {1}},
                             {24, {1, 0}},
                             {68, {0x05, 0x01, 0, 0}},
                             {72, {0x34, 0x12}},
                             {94, {0x03, 0x00}},
                             {96, {10, 20}},    // a1 a2
                             {98, {10, 20}},    // b1 b2: (200 + 200) x 0.0675 = 27
                             {106, {200, 200}}, // unsigned bytes: 40000 x 2 x 0.0675 = 5400
                             {108, {200, 200}}});
  // The same record is parsed into again and again below, so each parse has to overwrite what the
  // previous one left.
  StatusInfo s;
  ASSERT_TRUE(ParseStatus(ByteView(status.data(), status.size()), s));
  EXPECT_EQ(s.DeviceByte, 2);
  EXPECT_EQ(s.StatusFlags, 1);
  EXPECT_EQ(s.StatusWord, 0x1234);
  EXPECT_EQ(s.StateCode(), 3);
  EXPECT_TRUE(s.Configured());
  EXPECT_DOUBLE_EQ(s.Rate1, 27.0);
  // Read as signed bytes, 200 would be -56 and the rate would come out as 6272 x 0.0675 = 423.36.
  EXPECT_DOUBLE_EQ(s.Rate2, 5400.0);
  EXPECT_FALSE(s.Ignored());

  // Version 2 compares the configuration state with mask 0xFF, others 0x1FF.
  status[69] = 0;
  // The configuration word at byte 68 is now 0x0005 instead of 0x0105. Under mask 0x1FF it no
  // longer matches; under version 2's mask 0xFF the 0x05 is enough.
  ASSERT_TRUE(ParseStatus(ByteView(status.data(), status.size()), s));
  EXPECT_FALSE(s.Configured());
  status[7] = 2;
  ASSERT_TRUE(ParseStatus(ByteView(status.data(), status.size()), s));
  EXPECT_TRUE(s.Configured());
  // 4, 8 and 16 each set one of bits 2 to 4, and 5 shows that bit 2 counts even with bit 0 set.
  // Parsing still succeeds for such a version; the record is just marked as ignored.
  for (uint8_t version : {4, 8, 16, 5}) {
    status[7] = version;
    ASSERT_TRUE(ParseStatus(ByteView(status.data(), status.size()), s));
    EXPECT_TRUE(s.Ignored()) << int(version);
  }
  EXPECT_FALSE(ParseStatus(ByteView(status.data(), 111), s));
}

TEST(MultibeamProtocol, PingHeadAndZoomHeadRebuiltToItsLayout) {
  // Bit 2 of byte 10 marks one byte per sample. The 0x40 in byte 11 must not disturb it.
  const Bytes head = Block(46, {{0, {'A', 1, 7, 0}}, {8, {9}}, {10, {0x04, 0x40}}, {20, {2, 0, 102, 0}}, {28, {0, 2}}, {44, {1, 0x0A}}});
  PingHead h;
  ASSERT_TRUE(ParsePingHead(ByteView(head.data(), head.size()), h));
  EXPECT_EQ(h.Id, 7);
  EXPECT_EQ(h.PingNumber, 9);
  EXPECT_TRUE(h.OneBytePerSample());
  EXPECT_EQ(h.FirstLine, 2);
  EXPECT_EQ(h.EndLine, 102);
  EXPECT_EQ(h.SamplesPerLine, 512);
  EXPECT_EQ(h.RunLength, 1);
  EXPECT_EQ(h.CompressionCode, 2); // bits 0-2 of 0x0A
  // The compression code is in byte 45, the last byte of the head, so 45 bytes would cut it off.
  EXPECT_FALSE(ParsePingHead(ByteView(head.data(), 45), h));

  // Zoom head: four more bytes after byte 23; samples per line at 32.
  const Bytes zoomHead = Block(50, {{0, {0xD5, 1, 7, 0}}, {8, {3}}, {20, {0, 0, 40, 0}}, {24, {0xEE, 0xEE, 0xEE, 0xEE}}, {32, {0, 1}}, {48, {1, 3}}});
  // Bytes 24 to 27, marked 0xEE, are dropped and what follows moves down by four: 32 becomes 28
  // and 48 becomes 44. The ordinary head reader can then be used on the 46 bytes that remain.
  const Message rebuilt = RebuildZoomHead(ByteView(zoomHead.data(), zoomHead.size()));
  ASSERT_EQ(rebuilt.Size(), 46u);
  ASSERT_TRUE(ParsePingHead(rebuilt.View(), h));
  EXPECT_EQ(h.SamplesPerLine, 256);
  EXPECT_EQ(h.EndLine, 40);
  EXPECT_EQ(h.RunLength, 1);
  EXPECT_EQ(h.CompressionCode, 3);
  // A zoom head one byte short yields an empty message, not a partly filled one.
  EXPECT_TRUE(RebuildZoomHead(ByteView(zoomHead.data(), 49)).Empty());
}

TEST(MultibeamProtocol, LineTailAndVersionReaders) {
  // Bytes 10 and 11 form 0x8005: the low 15 bits are line number 5 and bit 15 marks a resent line.
  const Bytes line = Block(20, {{0, {'B'}}, {9, {4}}, {10, {0x05, 0x80}}, {14, {0x7F, 0x00}}});
  PingLine l;
  ASSERT_TRUE(ParsePingLine(ByteView(line.data(), line.size()), l));
  EXPECT_EQ(l.PingNumber, 4);
  EXPECT_EQ(l.LineNumber, 5);
  EXPECT_TRUE(l.Resent);
  // The line header is 16 bytes; the four sample bytes after it are not needed for parsing.
  EXPECT_FALSE(ParsePingLine(ByteView(line.data(), 15), l));

  // The ping number is byte 8, and the final mark is bit 7 of byte 9.
  const Bytes tail = Block(12, {{0, {'C'}}, {8, {4, 0x80}}});
  PingTail t;
  ASSERT_TRUE(ParsePingTail(ByteView(tail.data(), tail.size()), t));
  EXPECT_EQ(t.PingNumber, 4);
  EXPECT_TRUE(t.Final);
  EXPECT_FALSE(ParsePingTail(ByteView(tail.data(), 11), t));

  const Bytes version = Block(20, {{0, {'M'}}, {8, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}}});
  VersionWords v;
  ASSERT_TRUE(ParseVersionInfo(ByteView(version.data(), version.size()), v));
  // The words are not kept in wire order: the one at byte 16 moves up to third place, and those at
  // bytes 12 and 14 follow it.
  EXPECT_EQ(v.Words, (std::array<uint16_t, 6>{1, 2, 5, 3, 4, 6}));
  EXPECT_FALSE(ParseVersionInfo(ByteView(version.data(), 19), v));
}

TEST(MultibeamProtocol, EveryTypeHasAMinimumLength) {
  // Each length is the shortest accepted for its type, and the loop also tries one byte less. The
  // table has to agree with the parsers: 112 for a status, 46 for a ping head, 50 for a zoom head.
  const std::pair<uint8_t, size_t> table[] = {{0x40, 112}, {'A', 46},  {0xD5, 50}, {'B', 16}, {0xD6, 16}, {'C', 12},
                                              {0xD7, 12},  {'D', 16},  {'E', 1040}, {'M', 20}, {'O', 10},  {'P', 44},
                                              {'R', 20},   {'T', 10},  {'W', 9},    {0xDA, 9}, {'G', 8},   {0x99, 8}};
  for (const auto &[type, length] : table) {
    std::vector<uint8_t> d(length, 0);
    d[0] = type;
    EXPECT_TRUE(LongEnough(ByteView(d.data(), d.size()))) << int(type);
    EXPECT_FALSE(LongEnough(ByteView(d.data(), d.size() - 1))) << int(type);
  }
  // Even a type with no body of its own needs the full 8-byte header.
  const uint8_t four[4] = {'G', 0, 1, 0};
  EXPECT_FALSE(LongEnough(ByteView(four, 4)));
}
