/*
 * Feeds the vehicle data processor one text sentence at a time and reads back the values it
 * stored. Bodies get their checksum from Sentence, then go through ProcessSentence. Updated covers
 * the last sentence only and is 0 when nothing was taken, while stored values carry over to later
 * sentences, so the order of calls within a test matters.
 */
#include "logging/VehicleDataProcessor.h"

#include "SensorTestSupport.h"
#include "core/globals/ConGlobals.h"

#include <gtest/gtest.h>

using sensor_test::WithChecksum;

namespace {
// Bodies starting with H have no leading '$' and pass 0 where the others pass 1.
std::string Sentence(const std::string &body) { return WithChecksum(body, body.starts_with('H') ? 0 : 1); }
} // namespace

TEST(VehicleDataProcessor, HeadingDepthAndChecksums) {
  TVehicleDataProcessor p;
  p.HeadingOffset = 10;
  p.ProcessSentence(Sentence("$QJHDM,123.4,M"));
  EXPECT_EQ(p.Updated, TVehicleDataProcessor::vuHeading);
  EXPECT_DOUBLE_EQ(p.Heading, 133.4);
  p.ProcessSentence(Sentence("$QJDBT,45.5,M"));
  EXPECT_EQ(p.Updated, TVehicleDataProcessor::vuDepth);
  EXPECT_EQ(p.Depth, 45.5);

  // Field 1 holding the checksum, no "*", a wrong checksum, lower-case
  // digits: nothing.
  std::string wrong = Sentence("$QJDBT,50,M");
  // Flipping the low bit changes just the first checksum digit, '4' to '5' for example.
  wrong[wrong.find('*') + 1] ^= 1;
  // A depth whose checksum has a letter digit, written in lower case.
  std::string lower;
  // Lower-casing a checksum made of decimal digits alone would leave a valid sentence, so depths
  // are tried until one has a letter.
  for (int d = 1; lower.empty(); ++d) {
    const std::string s = Sentence("$QJDBT," + std::to_string(d) + ",M");
    const size_t star = s.find('*');
    if (s.substr(star + 1, 2).find_first_of("ABCDEF") == std::string::npos) continue;
    lower = s;
    for (size_t i = star + 1; i < star + 3; ++i) lower[i] = char(std::tolower(lower[i]));
  }
  for (const std::string &bad : {Sentence("$QJHDM,123.4"), std::string("$QJDBT,50,M\r\n"), wrong, lower}) {
    p.ProcessSentence(bad);
    EXPECT_EQ(p.Updated, 0) << bad;
  }
  EXPECT_DOUBLE_EQ(p.Heading, 133.4);
  EXPECT_EQ(p.Depth, 45.5);
}

TEST(VehicleDataProcessor, ListSentences) {
  TVehicleDataProcessor p;
  p.ProcessSentence(Sentence("$QJLIM,1,2,x,4,5,6,7,8"));
  EXPECT_EQ(p.Updated, TVehicleDataProcessor::vuLevels);
  EXPECT_EQ(p.Levels, (std::array<int32_t, 8>{1, 2, 0, 4, 5, 6, 7, 8}));

  p.ProcessSentence(Sentence("$QJVTM,12.5,23.456789"));
  EXPECT_EQ(p.Updated, TVehicleDataProcessor::vuTemperatures);
  EXPECT_EQ(p.Temperature1, 12.5);
  // Cut, not rounded: two rounded places would give 23.46.
  EXPECT_EQ(p.Temperature2, 23.45);

  p.ProcessSentence(Sentence("$QJCAM,3"));
  EXPECT_EQ(p.Camera, 3);
  p.ProcessSentence(Sentence("$QJCAM,-999"));
  EXPECT_EQ(p.Updated, 0);

  p.ProcessSentence(Sentence("$QJTRM,100,-250,0,x,-10000,5"));
  EXPECT_EQ(p.Updated, TVehicleDataProcessor::vuThrusters);
  // Fields are in tenths, so -250 gives -25; both x and -10000 give 0.
  EXPECT_EQ(p.Thrust, (std::array<double, 6>{10, -25, 0, 0, 0, 0.5}));
  // The 7s make it visible that -1 keeps the old status while x stores 0.
  p.ThrusterStatus.fill(7);
  p.ProcessSentence(Sentence("$QJTFM,-1,0,3,-1,x,1"));
  EXPECT_EQ(p.ThrusterStatus, (std::array<int32_t, 6>{7, 0, 3, 7, 0, 1}));
  // Too few fields.
  p.ProcessSentence(Sentence("$QJTRM,1,2,3,4"));
  EXPECT_EQ(p.Updated, 0);
}

TEST(VehicleDataProcessor, AimRecordGoesToTheGlobalStateNode) {
  TConGlobals g;
  TVehicleDataProcessor p;
  EXPECT_EQ(p.AIM.C, 1);
  p.ProcessSentence(Sentence("$QJAIM,-3,7,1,0,0,5"));
  EXPECT_EQ(p.Updated, TVehicleDataProcessor::vuAIM);
  EXPECT_EQ(p.AIM, (TAIMRec{-3, 7, true, false, 10, 5}));
  EXPECT_EQ(g.PrimaryAIMData(), p.AIM);

  p.Primary = false;
  // Builds on the first record: x keeps 7 and 11 leaves 10, while 0 in either of the last two
  // fields is stored as 10.
  p.ProcessSentence(Sentence("$QJAIM,10,x,2,1,11,0"));
  EXPECT_EQ(p.AIM, (TAIMRec{-3, 7, true, true, 10, 10})); // field 1 = 10 rejected
  EXPECT_EQ(g.SecondaryAIMData(), p.AIM);
  EXPECT_EQ(g.PrimaryAIMData(), (TAIMRec{-3, 7, true, false, 10, 5}));
  p.Clear();
  EXPECT_EQ(p.AIM, TAIMRec());
  EXPECT_FALSE(p.Primary);
}

TEST(VehicleDataProcessor, AttitudeSentence) {
  TVehicleDataProcessor p;
  p.HeadingOffset = 2;
  p.ProcessSentence(Sentence("H1234P-56R78"));
  EXPECT_EQ(p.Updated,
            TVehicleDataProcessor::vuHeading | TVehicleDataProcessor::vuPitch | TVehicleDataProcessor::vuRoll);
  EXPECT_DOUBLE_EQ(p.Heading, 125.4);
  EXPECT_DOUBLE_EQ(p.Pitch, -5.6);
  EXPECT_DOUBLE_EQ(p.Roll, 7.8);
  // Without a decimal point, as above, the digits are tenths and the offset is added: 1234 gives
  // 123.4 + 2. With points the values are taken as written and the offset is left out.
  p.ProcessSentence(Sentence("H123.4P-5.6R7.8"));
  EXPECT_DOUBLE_EQ(p.Heading, 123.4);
  EXPECT_DOUBLE_EQ(p.Pitch, -5.6);
  EXPECT_DOUBLE_EQ(p.Roll, 7.8);
  // A present but invalid value leaves 0.
  p.ProcessSentence(Sentence("H1.5P-R2"));
  EXPECT_EQ(p.Updated, TVehicleDataProcessor::vuHeading | TVehicleDataProcessor::vuRoll);
  EXPECT_EQ(p.Pitch, 0);
}
