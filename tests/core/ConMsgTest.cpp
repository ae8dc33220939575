/*
 * Checks how TConMsg lays out its bytes and how the helper functions fill them, comparing whole
 * buffers or single accessors with literal values. The header starts with a 16-bit little-endian
 * length, followed at offset 2 by an eight-byte stamp. The last tests look up type, state and node
 * names by number.
 */
#include "TestSupport.h"
#include "core/exchange/ConMsg.h"

#include <gtest/gtest.h>

using testing_support::Hex;
using testing_support::ToHex;

TEST(ConMsg, HeaderOnlyMessageIsValidAndEmpty) {
  TConMsg m;
  EXPECT_EQ(m.Size(), 15u);
  EXPECT_EQ(m.Len(), 15);
  EXPECT_TRUE(m.Body().empty());
  TConMsg copy;
  EXPECT_TRUE(TConMsg::FromBytes(m.Bytes(), copy));
  // One byte less than the 15-byte header must be refused.
  EXPECT_FALSE(TConMsg::FromBytes(ByteSpan(m.Bytes()).first(14), copy));
}

TEST(ConMsg, InitMsgThenInitMsgTypeGivesSinglePartCommand) {
  TConMsg m(20);
  // A nonzero stamp beforehand lets the zeros in bytes 2 to 9 prove that initialising clears it.
  m.SetStamp(123.5);
  InitMsg(7, m, 20);
  InitMsgType(7, m, mtSendVersion);
  EXPECT_EQ(ToHex(m.Vector()), "14 00 00 00 00 00 00 00 00 00 FF 07 17 80 07 00 00 00 00 00");
}

TEST(ConMsg, InitMsgLeavesTypeSequenceAndNodeAlone) {
  TConMsg m(15);
  m.SetType(9);
  m.SetSeq(3);
  m.SetNode(4);
  InitMsg(2, m, 15);
  EXPECT_EQ(m.Type(), 9);
  EXPECT_EQ(m.Seq(), 3);
  EXPECT_EQ(m.Node(), 4);
}

TEST(ConMsg, RebootMessageBytes) {
  // Starts larger than needed: the dump has 15 bytes, so the helper also shrinks the buffer and
  // sets the length to 0F.
  TConMsg m(40);
  MakeRebootMsg(m, 1.5); // 1.5 = 0x3FF8000000000000
  EXPECT_EQ(ToHex(m.Vector()), "0F 00 00 00 00 00 00 00 F8 3F FF 00 10 80 00");
}

TEST(ConMsg, LongMultibeamMessageCarriesLengthModulo65536) {
  // The length field holds 16 bits, so 70000 - 65536 = 4464, while Size() still gives the real
  // byte count.
  TConMsg m(70000);
  EXPECT_EQ(m.Len(), 4464);
  EXPECT_EQ(m.Size(), 70000u);
}

TEST(ConMsg, StampIsLittleEndianDoubleAtOffsetTwo) {
  TConMsg m;
  StampMsg(m, 46000.25);
  double d;
  ASSERT_TRUE(LoadLE(m.Bytes(), 2, d));
  EXPECT_EQ(d, 46000.25);
  EXPECT_EQ(m.Bytes()[9], 0x40); // sign and high exponent byte last
}

TEST(ConMsg, NameTables) {
  EXPECT_EQ(ConMsgTypeName(0), "mtNull");
  EXPECT_EQ(ConMsgTypeName(mtHeadData), "mtHeadData");
  EXPECT_EQ(ConMsgTypeName(19), "mtHeadCommand");
  EXPECT_EQ(ConMsgTypeName(36), "mtGenericData");
  EXPECT_EQ(ConMsgTypeName(60), "mtGlobal");
  EXPECT_EQ(ConMsgTypeName(92), "mtTalmiraData");
  EXPECT_EQ(ConMsgTypeName(107), "mtHC_PTData");
  EXPECT_EQ(ConMsgTypeName(108), "");
  EXPECT_EQ(int(mtHC_PTData), 107);
  // Catches a gap in the table, since a blank entry would fail the prefix comparison.
  for (int i = 0; i < kConMsgTypeCount; ++i) EXPECT_EQ(ConMsgTypeName(i).substr(0, 2), "mt") << i;
  EXPECT_STREQ(LanStateNames[LanTA], "LanTA");
  EXPECT_STREQ(LanStateNames[LanOffLine], "LanOffLine");
  EXPECT_STREQ(PrgStateNames[PrgError], "PrgError");
  EXPECT_STREQ(PrgStateNames[PrgEraseProgress], "PrgEraseProgress");
}

TEST(ConMsg, NodeTypeNames) {
  // Pairs such as 2 and 9, or 21 and 39, pin both ends of a range; 20 and 21 pin the step between
  // neighbours.
  const struct {
    int address;
    const char *name;
  } cases[] = {{0, ""},          {1, ""},          {2, "Sonar"},        {9, "Sonar"},
               {10, "Sidescan"}, {20, "Master Profiler"}, {21, "Slave  Profiler"}, {39, "Slave  Profiler"},
               {40, "V3 Bathy"}, {85, "ComResponder"}, {89, "ResponderViaProxy"}, {100, "Talmira"},
               {103, "Talmira"}, {104, "Talmira Profiler"}, {231, ""}, {237, "Generic"},
               {240, "Bootstap Head"}, {244, "Globals"}, {249, ""}, {255, "QEL"}};
  for (const auto &c : cases) EXPECT_EQ(NodeTypeName(c.address), c.name) << c.address;
}
