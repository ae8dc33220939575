/*
 * Feeds hand-built target sentences to a marker processor and checks the validity flag and the
 * decoded marker it leaves behind. A small builder fills in the parts a case does not care about,
 * so most cases vary one field. One processor often takes several lines in a row, so later checks
 * also depend on what earlier lines left. The last test follows a marker on into the globals.
 */
#include "logging/MarkerProcessor.h"

#include "SensorTestSupport.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "logging/SensorPublish.h"

#include <gtest/gtest.h>

using testing_support::FakeClock;

namespace {
// Each coordinate argument fills two fields, value and hemisphere, as in "5130.25,S". The checksum
// stays *00 whatever the fields hold, and such lines still decode as valid.
std::string Tll(const std::string &lat, const std::string &lon, const std::string &name = "WRECK",
                const std::string &time = "123456.78") {
  return "$RATLL,07," + lat + "," + lon + "," + name + "," + time + ",T,,*00\r\n";
}
} // namespace

TEST(MarkerProcessor, DecodesTargets) {
  FakeClock clock; // 2026-01-01 00:00 UTC
  TMarkerProcessor p;
  p.ProcessSentence(Tll("5130.25,S", "00312.50,E"));
  ASSERT_TRUE(p.Valid);
  const TMarkerRec &m = p.Marker;
  EXPECT_EQ(m.Ident, "$RATLL");
  EXPECT_EQ(m.TargetNumber, 7);
  EXPECT_EQ(m.TargetName, "WRECK");
  EXPECT_EQ(m.Position.LatDeg, 51);
  // 5130.25 splits into 51 degrees and 30.25 minutes; longitude has three degree digits, so
  // 00312.50 gives 3 and 12.5.
  EXPECT_NEAR(m.Position.LatMin, 30.25, 1e-9);
  EXPECT_EQ(m.Position.South, 1);
  EXPECT_EQ(m.Position.LonDeg, 3);
  EXPECT_NEAR(m.Position.LonMin, 12.5, 1e-9);
  EXPECT_EQ(m.Position.West, 0);
  // The sentence carries only a time of day; the date comes from the clock.
  EXPECT_DOUBLE_EQ(m.Time, EncodeDate(2026, 1, 1) + EncodeTime(12, 34, 56, 780));

  // A lower-case line reads like its upper-case form.
  p.ProcessSentence("$ratll,07,5130.25,s,00312.50,e,wreck,123456.78,t,,*00\r\n");
  EXPECT_TRUE(p.Valid);
  EXPECT_EQ(p.Marker, m);
}

TEST(MarkerProcessor, TargetsNearTheEquatorOrZeroMeridianAreValid) {
  FakeClock clock;
  TMarkerProcessor p;
  p.ProcessSentence(Tll("5130.25,N", "00012.50,W"));
  EXPECT_TRUE(p.Valid);
  EXPECT_EQ(p.Marker.Position.LonDeg, 0);
  EXPECT_NEAR(p.Marker.Position.LonMin, 12.5, 1e-9);
  EXPECT_EQ(p.Marker.Position.West, 1);
  p.ProcessSentence(Tll("0000.01,S", "00000.01,E"));
  EXPECT_TRUE(p.Valid);
}

TEST(MarkerProcessor, InvalidTargets) {
  FakeClock clock;
  const TDateTime now = NowUTC();
  TMarkerProcessor p;
  const std::string cases[] = {
      "$RATLL,07,5130.25,N,00312.50,E,WRECK,123456,T\r\n", // nine fields
      "$RATLX,07,5130.25,N,00312.50,E,WRECK,123456,T,,\r\n",
      "RATLL,07,5130.25,N,00312.50,E,WRECK,123456,T,,\r\n",
      Tll("-5130.25,N", "00312.50,E"),  // sign
      Tll("5130.25E1,N", "00312.50,E"), // exponent
      Tll("5130.25,X", "00312.50,E"),
      Tll("5130.25,N", "00312.50,E", ""),
      Tll("9130.25,N", "00312.50,E"), // beyond the pole
      Tll("0000.00,N", "00312.50,E"), // exactly 0: no position
  };
  for (const std::string &line : cases) {
    p.ProcessSentence(line);
    EXPECT_FALSE(p.Valid) << line;
  }
  // Checked after the whole loop: no coordinates of the rejected lines remain.
  EXPECT_EQ(p.Marker.Position, TDegMinRec());
  // Times that do not decode give the current UTC time.
  for (const char *t : {"253456", "12345", "1234x6", ""}) {
    p.ProcessSentence(Tll("5130.25,N", "00312.50,E", "W", t));
    EXPECT_EQ(p.Marker.Time, now) << t;
  }
  // An empty line leaves the previous marker's name standing.
  p.ProcessSentence("");
  EXPECT_EQ(p.Marker.TargetName, "W");
}

TEST(MarkerProcessor, ValidTargetsArePublished) {
  FakeClock clock;
  TConGlobals g;
  TMarkerProcessor p;
  PublishMarkerLine(p, Tll("5130.25,N", "00312.50,E", "PIPE"), g);
  EXPECT_EQ(g.Marker().TargetName, "PIPE");
  // The empty name makes this target invalid, so the globals keep PIPE.
  PublishMarkerLine(p, Tll("5130.25,N", "00312.50,E", ""), g);
  EXPECT_EQ(g.Marker().TargetName, "PIPE");
}
