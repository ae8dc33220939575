/*
 * Checks how single lines of sensor text become a record of optional values, and how that record
 * reaches the shared globals. A table pairs input lines with the slots they must fill, and one
 * helper compares the whole record, so a stray value fails as surely as a missing one. The later
 * tests cover input that must leave the record untouched, the length-prefixed message form, and
 * the two routes through the globals: a written message and a published line.
 */
#include "logging/AuxProcessor.h"

#include "SensorTestSupport.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "logging/SensorPublish.h"

#include <gtest/gtest.h>

using sensor_test::WithChecksum;
using testing_support::TempDir;

namespace {
using Slot = TAuxValue TAuxDataRec::*;

// The bit must match the slot: it is the flag expected in the record's Present mask, while the
// slot carries a Present flag of its own. Check tests both.
struct Expect {
  Slot slot;
  uint8_t bit;
  double value;
};

struct Case {
  std::string line;
  std::vector<Expect> values; // every other slot absent
};

// Check counts present values over this list, so a slot left out of it would make rows that expect
// that slot fail on the count.
const Slot kSlots[] = {&TAuxDataRec::Depth, &TAuxDataRec::Altitude, &TAuxDataRec::Heading, &TAuxDataRec::Pressure,
                       &TAuxDataRec::Pitch, &TAuxDataRec::Roll,     &TAuxDataRec::Turns,   &TAuxDataRec::CamTilt};

void Check(const TAuxDataRec &rec, const Case &c) {
  uint8_t bits = 0;
  for (const Expect &e : c.values) {
    bits |= e.bit;
    EXPECT_TRUE((rec.*e.slot).Present) << c.line;
    EXPECT_NEAR((rec.*e.slot).Value, e.value, 1e-9) << c.line;
  }
  EXPECT_EQ(rec.Present, bits) << c.line;
  // The mask alone would miss a slot marked present without its bit; counting the slots' own flags
  // catches that.
  int present = 0;
  for (Slot s : kSlots) present += (rec.*s).Present;
  EXPECT_EQ(present, int(c.values.size())) << c.line;
  EXPECT_EQ(rec.Text, c.line);
}

constexpr auto D = &TAuxDataRec::Depth;
constexpr auto A = &TAuxDataRec::Altitude;
constexpr auto H = &TAuxDataRec::Heading;
constexpr auto Pr = &TAuxDataRec::Pressure;
constexpr auto P = &TAuxDataRec::Pitch;
constexpr auto R = &TAuxDataRec::Roll;
constexpr auto T = &TAuxDataRec::Turns;
constexpr auto C = &TAuxDataRec::CamTilt;
constexpr uint8_t bD = TAuxDataRec::apDepth, bA = TAuxDataRec::apAltitude, bH = TAuxDataRec::apHeading,
                  bPr = TAuxDataRec::apPressure, bP = TAuxDataRec::apPitch, bR = TAuxDataRec::apRoll,
                  bT = TAuxDataRec::apTurns, bC = TAuxDataRec::apCamTilt;
} // namespace

TEST(AuxProcessor, SentenceForms) {
  const std::string posii = "$POSII,1,12.5,2,270.5,3,1.5,4,-2";
  std::string badPosii = WithChecksum(posii);
  // Flipping one bit near the end makes the sentence and its checksum disagree; its row expects
  // the text to be kept but no slot filled.
  badPosii[badPosii.size() - 3] ^= 1;
  // Headings wrap at 360: 350 with 12 east gives 362, hence 2. West is subtracted, so 10 with 1.5
  // west gives 8.5. Depths in feet are divided by 3.2808399.
  const Case cases[] = {
      // single fields
      {"12.5M\r\n", {{A, bA, 12.5}}},
      {"M5\r\n", {}},          // "M" too early
      {"12345678.5M\r\n", {}}, // 11 characters or more
      {"*0001012.34BAR\r\n", {{Pr, bPr, 12.34 * 14.5037681}}},
      {"*000101.5\r\n", {{Pr, bPr, 1.5}}},
      {"H1234P-56R78\r\n", {{H, bH, 123.4}, {P, bP, -5.6}, {R, bR, 7.8}}},
      {"H123.4P-5.6R7.8\r\n", {{H, bH, 123.4}, {P, bP, -5.6}, {R, bR, 7.8}}},
      {"H1234P-56R78", {{H, bH, 123.4}, {P, bP, -5.6}, {R, bR, 0.7}}}, // last digit not read
      {"P12R-3\r\n", {{P, bP, 12}, {R, bR, -3}}},
      {"$CH123.4P1.2R3.4*12\r\n", {{H, bH, 123.4}, {P, bP, 1.2}, {R, bR, 3.4}}},
      {"AH90R1\r\n", {{H, bH, 90}, {R, bR, 1}}},
      {"L0012340\r\n", {{T, bT, 12.34}}},
      {"   123\r\n", {{T, bT, 123}}},
      // sentences
      {"$SDDBT,32.8,f,10.0,M,5.4,F\r\n", {{A, bA, 10.0}}},
      {"$SDDBS,32.8,f,10.0,M,5.4,F\r\n", {{D, bD, 10.0}}},
      {"$SDDBS,32.8,f\r\n", {{D, bD, 32.8 / 3.2808399}}},
      {"$SDDBS,32.8,f,,M,,F\r\n", {{D, bD, 32.8 / 3.2808399}}}, // metres empty: feet
      {"$SDDBS,12.5M\r\n", {{D, bD, 12.5}}},
      {"$SDDBS,41F\r\n", {{D, bD, 41 / 3.2808399}}},
      {"$SDDBS,7,m\r\n", {{D, bD, 7}}},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n", {{H, bH, 84.4}}},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*6A\r\n", {}}, // 13 fields
      {WithChecksum("$HCHDG,350,,,12,E"), {{H, bH, 2}}},
      {WithChecksum("$HCHDG,10,1.5,W,,"), {{H, bH, 8.5}}},
      {"$HCHDG,10,1.5,W,20,E\r\n", {{H, bH, 30}}}, // variation wins over deviation
      {WithChecksum("$HCHDG,350.5,,,,"), {{H, bH, 350.5}}},
      {WithChecksum("$HCHDG,10,1.5,W,x,E"), {{H, bH, 8.5}}}, // a broken variation is no variation
      {WithChecksum("$HCHDG,10,.,W,,"), {{H, bH, 10}}},
      {"$SDDBS,,f,,M,,F\r\n", {}},
      {"$SDDBT,x,f,1..5,M\r\n", {}},
      {"$PCIPR,,\r\n", {}},
      {"$HCHDG,-1,,,12,E\r\n", {}},
      {"$HEHDT,123.4,T\r\n", {{H, bH, 123.4}}},
      {"$HCHDM,-1,M\r\n", {}},
      {"CTA,1,45.5@X\r\n", {{T, bT, 45.5}}},
      {"12,CTA,55\r\n", {{T, bT, 55}}},
      {"$PITCH,1,ABCD123.5\r\n", {{T, bT, 123.5}}},
      {WithChecksum(posii), {{D, bD, 12.5}, {R, bR, 1.5}, {P, bP, -2}, {H, bH, 270.5}}},
      {badPosii, {}},
      {"$HCC,45.5\r\n", {{H, bH, 45.5}}},
      {"$PCIT,-10.5\r\n", {{C, bC, -10.5}}},
      {"$PCIPR,1.5,2.5\r\n", {{P, bP, 1.5}, {R, bR, 2.5}}},
      {"$YSI,1,10\r\n", {}}, // CTD data: no slot
      {"$HEHDT,abc,T\r\n", {}},
  };
  // One processor serves all rows, so a row without values also proves that the previous line's
  // slots were cleared.
  TAuxProcessor p(TempDir() + "/none.txt");
  for (const Case &c : cases) {
    p.ProcessString(c.line);
    Check(p.Data, c);
  }
  EXPECT_TRUE(p.HasData()); // the YSI text
}

TEST(AuxProcessor, LineWithForeignCharacterKeepsThePreviousRecord) {
  TAuxProcessor p(TempDir() + "/none.txt");
  p.ProcessString("$HEHDT,123.4,T\r\n");
  const TAuxDataRec before = p.Data;
  // Unlike a malformed sentence in the table, which still replaces the record, these lines must
  // change nothing, not even Text. The explicit length 11 keeps the zero byte and the ",T" behind
  // it in the string.
  for (const std::string &bad : {std::string("$HEHDT,1\t2,T\r\n"), std::string("12:5M\r\n"),
                                 std::string("$HEHDT,9\0,T", 11), std::string("\xB0")}) {
    p.ProcessString(bad);
    EXPECT_EQ(p.Data, before);
  }
  p.ProcessString("");
  EXPECT_EQ(p.Data, before);
}

TEST(AuxProcessor, AuxMessageBodyAndPublishing) {
  TConGlobals g;
  TAuxProcessor p(TempDir() + "/none.txt");
  const std::string text = "$HCC,45.5\r\n";
  // The body starts with a two-byte count, low byte first, here 11 and 0, followed by that many
  // characters.
  std::vector<uint8_t> body = {uint8_t(text.size()), 0};
  body.insert(body.end(), text.begin(), text.end());
  p.ProcessAuxMessage(ByteSpan(body.data(), body.size()), 46000.5);
  EXPECT_EQ(p.MsgTime, 46000.5);
  EXPECT_EQ(p.Data.Heading.Value, 45.5);
  // A count that runs past the body is not read.
  body[0] = uint8_t(text.size() + 1);
  // The count now says 12 with 11 characters behind it; the new time 1 must be refused along with
  // the text.
  p.ProcessAuxMessage(ByteSpan(body.data(), body.size()), 1);
  EXPECT_EQ(p.MsgTime, 46000.5);

  // Through the node: aux-data messages reach the processor it was given.
  g.AuxProcessor = &p;
  // The count sits at offset 15 and the text starts at 17; 9 is the length of "$HCC,12.5".
  TConMsg msg(17 + 9);
  msg.SetType(mtAuxData);
  StoreLE<uint16_t>(msg.MutableBytes(), 15, 9);
  const std::string hcc = "$HCC,12.5";
  std::copy(hcc.begin(), hcc.end(), msg.MutableBytes().begin() + 17);
  g.Write(msg);
  EXPECT_EQ(p.Data.Heading.Value, 12.5);

  PublishAuxLine(p, "$PCIT,-3\r\n", g);
  EXPECT_EQ(g.AuxData(), p.Data);
  EXPECT_TRUE(g.AuxData().CamTilt.Present);
  // The processor is declared after the globals and so destroyed first; clearing the pointer keeps
  // them from holding a dangling one.
  g.AuxProcessor = nullptr;
}
