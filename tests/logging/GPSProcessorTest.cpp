/*
 * Feeds NMEA sentences to TGPSProcessor and checks the fix record it builds up. Present tells what
 * the latest sentence supplied, while most values stay from earlier sentences, so the tests check
 * bits and values separately. The source numbers record which kind of sentence last gave the
 * position, time, course or heading. Dates that a sentence lacks come from the clock, so a
 * FakeClock has to exist before such sentences are processed. The final test passes sentences
 * through TConGlobals, which holds a pointer to the processor.
 */
#include "logging/GPSProcessor.h"

#include "SensorTestSupport.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "core/base/Nmea.h"

#include <gtest/gtest.h>

using sensor_test::MsOfDay;
using testing_support::FakeClock;

namespace {
const std::string kGGA = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const std::string kRMC = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
// Coordinates arrive as degrees and minutes run together: 4807.038 is 48 degrees 7.038 minutes, or
// 48.1173 degrees, and 01131.000 is about 11.5167.
constexpr double kLat = 48 + 7.038 / 60, kLon = 11 + 31.0 / 60;
} // namespace

TEST(NmeaChecksum, PublishedSentences) {
  EXPECT_EQ(NmeaLineChecksum(kGGA), "47");
  EXPECT_EQ(NmeaLineChecksum(kRMC), "6A");
  // The checksum is the XOR of the characters between "$" and "*"; with none between them it stays
  // at its starting value of 0.
  EXPECT_EQ(NmeaLineChecksum("$*"), "00");
}

TEST(GPSProcessor, PositionSentences) {
  FakeClock clock; // 2026-01-01 00:00 UTC
  TGPSProcessor p;
  p.ProcessSentence(kGGA);
  ASSERT_TRUE(p.IsValid());
  // A reference into the processor, so the checks below see each later sentence without fetching
  // the record again.
  const TGPSFixRec &f = p.Fix;
  EXPECT_EQ(f.PositionSource, 3);
  EXPECT_EQ(f.TimeSource, 3);
  EXPECT_NEAR(f.Position.Lat, kLat, 1e-12);
  EXPECT_NEAR(f.Position.Lon, kLon, 1e-12);
  EXPECT_EQ(f.Position.Height, 545.4);
  EXPECT_EQ(f.Present, TGPSFixRec::gpLatitude | TGPSFixRec::gpLongitude | TGPSFixRec::gpAltitude | TGPSFixRec::gpTime);
  EXPECT_DOUBLE_EQ(f.Time, EncodeDate(2026, 1, 1) + EncodeTime(12, 35, 19, 0));

  p.ProcessSentence(kRMC);
  EXPECT_EQ(f.PositionSource, 2);
  EXPECT_EQ(f.CourseSpeedSource, 1);
  EXPECT_EQ(f.TimeSource, 2);
  EXPECT_EQ(f.Position.Height, 0); // a new position clears the altitude
  EXPECT_EQ(f.Course, 84.4);
  EXPECT_EQ(f.Speed, 22.4);
  EXPECT_DOUBLE_EQ(f.Time, EncodeDate(2094, 3, 23) + EncodeTime(12, 35, 19, 0)); // two-digit years are 20xx

  p.ProcessSentence("$GPGLL,4916.45,S,12311.12,W,225444,A,A\r\n");
  EXPECT_EQ(f.PositionSource, 1);
  EXPECT_NEAR(f.Position.Lat, -(49 + 16.45 / 60), 1e-12);
  EXPECT_NEAR(f.Position.Lon, -(123 + 11.12 / 60), 1e-12);
  // GLL carries a time but no date. Only the time of day is compared: 22:54:44 is 82,484,000 ms
  // after midnight.
  EXPECT_EQ(MsOfDay(f.Time), (22 * 3600 + 54 * 60 + 44) * 1000);
  // Lower-case names are taken for the name endings.
  p.ProcessSentence("$gpgll,4916.45,N,12311.12,E");
  // This GLL has neither time nor status field. It is still accepted, but the time bit is not set.
  EXPECT_EQ(f.Present, TGPSFixRec::gpLatitude | TGPSFixRec::gpLongitude);
}

TEST(GPSProcessor, SentencesThatSetLessOrNothing) {
  FakeClock clock;
  TGPSProcessor p;
  TGPSFixRec fix;
  fix.Speed = 99;
  // A GLL of 7 fields with status V: nothing, and the node's copy stays.
  EXPECT_FALSE(p.ProcessSentence("$GPGLL,4916.45,N,12311.12,W,225444,V", fix));
  EXPECT_EQ(fix.Speed, 99);
  struct Case {
    std::string line;
    uint8_t present;
  } cases[] = {
      {"$GPRMC,123519,A,0000.000,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
       TGPSFixRec::gpCourse | TGPSFixRec::gpSpeed | TGPSFixRec::gpTime},
      {"$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", 0},
      {"$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M", 0},     // no fix
      {"$GPGGA,123519,4807.038,X,01131.000,E,1,08,0.9,545.4,M", 0x60},  // hemisphere: altitude, time
      {"$GPGGA,123519,-4807.038,N,01131.000,E,1,08,0.9,545.4,M", 0x60}, // sign in a coordinate
      {"$gphdt,123.4,T", 0},                                            // exact names only
      {"$GPHDT,123.4,T", TGPSFixRec::gpHeading},
      {"GPGGA,123519,4807.038,N,01131.000,E,1,08", 0}, // no "$"
      {"$GP,1,2,3", 0},
  };
  for (const Case &c : cases) {
    p.ProcessSentence(c.line);
    // One processor serves all the cases, so a 0 here also shows that a rejected sentence clears
    // the bits left by the one before it.
    EXPECT_EQ(p.Fix.Present, c.present) << c.line;
  }
}

TEST(GPSProcessor, TimesAndDates) {
  FakeClock clock;
  // At five hours past midnight, the current time differs from the bare date, so a fallback to one
  // cannot pass for the other.
  clock.SetUtcMs(1767225600000 + 5 * 3600000); // 2026-01-01 05:00 UTC
  // Taken once and compared with later results, which works only because the fake clock stands
  // still between calls.
  const TDateTime now = NowUTC();
  TGPSProcessor p;
  struct Case {
    std::string line;
    TDateTime expected;
  } cases[] = {
      {"$GPGGA,123456.78,4807.038,N,01131.000,E,1", EncodeDate(2026, 1, 1) + EncodeTime(12, 34, 56, 780)},
      {"$GPGGA,93456,4807.038,N,01131.000,E,1", EncodeDate(2026, 1, 1) + EncodeTime(9, 34, 56, 0)},
      {"$GPGGA,3456,4807.038,N,01131.000,E,1", now},
      {"$GPGGA,253456,4807.038,N,01131.000,E,1", now},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,231299,003.1,W",
       EncodeDate(2099, 12, 23) + EncodeTime(12, 35, 19, 0)},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,310299,003.1,W", now}, // 31 February
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,23031979,003.1,W", now},
      {"$GPZDA,201530.00,04,07,2002,00,00", EncodeDate(2002, 7, 4) + EncodeTime(20, 15, 30, 0)},
      {"$GPZDA,201530.5,31,12,2025", EncodeDate(2025, 12, 31) + EncodeTime(20, 15, 30, 500)},
  };
  for (const Case &c : cases) {
    p.ProcessSentence(c.line);
    // The time bit is set even where the time or date field is unusable, such as hour 25 or a
    // four-digit time; the value is then the current UTC time. An empty time field is treated
    // differently and sets no bit.
    EXPECT_TRUE(p.Fix.Present & TGPSFixRec::gpTime) << c.line;
    EXPECT_DOUBLE_EQ(p.Fix.Time, c.expected) << c.line;
  }
}

TEST(GPSProcessor, TodayIsTheUtcDateWhateverTheLocalZone) {
  FakeClock clock;
  clock.SetUtcMs(1767225600000 + 23 * 3600000 + 30 * 60000); // 2026-01-01 23:30 UTC
  clock.SetOffsetSeconds(2 * 3600);                          // 01:30 on 2 January here
  TGPSProcessor p;
  p.ProcessSentence("$GPGGA,232959,4807.038,N,01131.000,E,1");
  // Taking the local date, 2 January, would put this fix a day too late.
  EXPECT_DOUBLE_EQ(p.Fix.Time, EncodeDate(2026, 1, 1) + EncodeTime(23, 29, 59, 0));
}

TEST(GPSProcessor, CourseHeadingAndAttitude) {
  FakeClock clock;
  TGPSProcessor p;
  p.ProcessSentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48");
  EXPECT_EQ(p.Fix.CourseSpeedSource, 2);
  // VTG gives course and speed twice. The true course, 54.7, and the speed in knots, 5.5, are
  // used, not the magnetic course 34.4 or the 10.2 km/h.
  EXPECT_EQ(p.Fix.Course, 54.7);
  EXPECT_EQ(p.Fix.Speed, 5.5);
  p.ProcessSentence("$HEHDT,271.1,T");
  EXPECT_EQ(p.Fix.HeadingSource, 2);
  EXPECT_EQ(p.Fix.Heading, 271.1);
  EXPECT_EQ(p.Fix.Course, 54.7); // values stay from earlier sentences

  p.ProcessSentence("$PASHR,085335.000,224.19,T,-01.26,+00.83,+00.00,0.101,0.113,0.267,1,0*06");
  const TGPSFixRec &f = p.Fix;
  // gpAttitude stands alone: the sentence also updates the heading and the time, but sets neither
  // of their bits, and TimeSource stays 0.
  EXPECT_EQ(f.Present, TGPSFixRec::gpAttitude);
  EXPECT_EQ(f.HeadingSource, 3);
  EXPECT_EQ(f.TimeSource, 0);
  EXPECT_DOUBLE_EQ(f.Time, EncodeDate(2026, 1, 1) + EncodeTime(8, 53, 35, 0));
  EXPECT_EQ(f.Heading, 224.19);
  // The heading is stored twice, in the fix itself and in the compass record beside roll, pitch
  // and heave.
  EXPECT_EQ(f.HeadingCompass.Heading, 224.19);
  EXPECT_EQ(f.HeadingCompass.Roll, -1.26);
  EXPECT_EQ(f.HeadingCompass.Pitch, 0.83);
  EXPECT_EQ(f.HeadingCompass.Heave, 0);
  // Five bits are set: one for each of the four values read, plus cfAttitudeRec.
  EXPECT_EQ(f.HeadingCompass.Flags, 0x67);
  EXPECT_EQ(f.RollAccuracy, 0.101);
  EXPECT_EQ(f.PitchAccuracy, 0.113);
  EXPECT_EQ(f.HeadingAccuracy, 0.267);
  EXPECT_EQ(f.Quality, 1);
  // Missing fields are no data: only the heading is new.
  p.ProcessSentence("$PASHR,085335.000,12.5");
  EXPECT_EQ(f.Present, TGPSFixRec::gpAttitude);
  EXPECT_EQ(f.HeadingCompass.Flags, TCompassRec::cfHeading | TCompassRec::cfAttitudeRec);
  EXPECT_EQ(f.HeadingCompass.Heading, 12.5);
  EXPECT_EQ(f.HeadingCompass.Roll, -1.26);
  EXPECT_EQ(f.Quality, 1);
}

// A sentence whose checksum is present must match it: "*00" behind a good
// GGA would otherwise set a position. Without a checksum a sentence is read
// as it is; a matching checksum is not part of the last field.
TEST(GPSProcessor, SentencesWithAWrongChecksumAreDroppedAndCounted) {
  FakeClock clock;
  // The body is passed with its "$", which substr(1) leaves out of the sum.
  auto sum = [](const std::string &body) { return body + "*" + NmeaChecksum(body.substr(1)); };
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  // A checksum counts only with exactly two hexadecimal digits that match. For the 123.4 heading
  // the XOR is 31 hex, so "3c" has the right first digit and is still dropped.
  struct Case {
    std::string line;
    bool taken;
  } cases[] = {
      {gga + "*00\r\n", false},
      {gga + "*47\r\n", true},
      {gga + "*47", true},
      {gga, true}, // no checksum
      {gga + "*", false},
      {gga + "*4", false},
      {gga + "*4G", false},
      {gga + "*470", false},
      {"$GPHDT,123.4,T*" + NmeaChecksum("GPHDT,123.4,T").substr(0, 1) + "c", false},
      {"$GPHDT,188.9,T*3d", true}, // lower-case digits
  };
  TGPSProcessor p;
  uint32_t dropped = 0;
  for (const Case &c : cases) {
    // Starting each case from an empty record keeps the latitude of an accepted GGA from showing
    // up in the next, rejected one.
    p.Fix = TGPSFixRec();
    TGPSFixRec fix;
    EXPECT_EQ(p.ProcessSentence(c.line, fix), c.taken) << c.line;
    if (!c.taken) ++dropped;
    // The count runs on across sentences and is not reset by a good one, so it is compared with a
    // running total.
    EXPECT_EQ(p.BadChecksums, dropped) << c.line;
    EXPECT_NEAR(p.Fix.Position.Lat, c.taken && c.line.starts_with("$GPGGA") ? kLat : 0, 1e-12) << c.line;
  }
  // The checksum no longer hides the last field: an old-style GLL of four
  // fields keeps its hemisphere.
  p.ProcessSentence(sum("$GPGLL,4916.45,S,12311.12,W") + "\r\n");
  EXPECT_EQ(p.Fix.Present, TGPSFixRec::gpLatitude | TGPSFixRec::gpLongitude);
  EXPECT_NEAR(p.Fix.Position.Lon, -(123 + 11.12 / 60), 1e-12);
}

// An empty field, or one that is not a number, is no data: it sets no
// present bit and leaves the value as it was (receivers send empty course,
// speed and heading fields before they have a fix).
TEST(GPSProcessor, EmptyAndBrokenFieldsAreNoData) {
  FakeClock clock;
  using F = TGPSFixRec;
  struct Case {
    std::string line;
    uint8_t present;
  } cases[] = {
      {"$GPVTG,,T,,M,,N,,K,N", 0},
      {"$GPVTG,,T,,M,2C", 0},
      {"$GPVTG,054.7,T,,M,,N", F::gpCourse},
      {"$GPVTG,,T,,M,5.5,N", F::gpSpeed},
      {"$GPHDT,,T", 0},
      {"$HEHDT,x,T", 0},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,,,230394", F::gpLatitude | F::gpLongitude | F::gpTime},
      {"$GPRMC,123519,A,,N,,E,,,230394", F::gpTime},
      {"$GPGGA,,4807.038,N,01131.000,E,1,08,0.9,,M", F::gpLatitude | F::gpLongitude},
      {"$GPGGA,,4807.038,N,01131.000,E,1,08,0.9,5.4.5,M", F::gpLatitude | F::gpLongitude},
      {"$GPGGA,,4807.03.8,N,01131.000,E,1,08,0.9,545.4,M", F::gpAltitude},
      {"$GPGLL,4807.038,N,.,E", 0},
      {"$GPZDA,,,,,00,00", 0},
      {"$GPZDA,201530.00,,,,00,00", 0},
      {"$GPZDA,201530.00,04,,2002,00,00", 0},
      {"$GPZDA,201530.5,,", 0},
      {"$GPZDA,201530", 0},
      {"$PASHR,,,T,,,,,,,,", 0},
  };
  TGPSProcessor p;
  for (const Case &c : cases) {
    TGPSFixRec &f = p.Fix;
    // Every value gets its own marker from 11 to 20, so a field that is wrongly overwritten, even
    // with 0, is noticed. Resetting the record first also returns the source numbers to 0.
    f = TGPSFixRec();
    f.Course = 11;
    f.Speed = 12;
    f.Heading = 13;
    f.Position = TLLRec{14, 15, 16};
    f.Time = 17;
    f.HeadingCompass.Roll = 18;
    f.RollAccuracy = 19;
    f.Quality = 20;
    p.ProcessSentence(c.line);
    EXPECT_EQ(f.Present, c.present) << c.line;
    EXPECT_EQ(f.Course, f.Present & F::gpCourse ? 54.7 : 11) << c.line;
    EXPECT_EQ(f.Speed, f.Present & F::gpSpeed ? 5.5 : 12) << c.line;
    // The source changes only if the sentence gave a course or a speed; a VTG with both empty
    // leaves it at 0.
    EXPECT_EQ(f.CourseSpeedSource != 0, (f.Present & (F::gpCourse | F::gpSpeed)) != 0) << c.line;
    EXPECT_EQ(f.Heading, 13) << c.line;
    EXPECT_EQ(f.HeadingSource, 0) << c.line;
    EXPECT_NEAR(f.Position.Lat, f.Present & F::gpLatitude ? kLat : 14, 1e-12) << c.line;
    // Three outcomes: a valid altitude gives 545.4, a new position without one clears the height
    // to 0, and a sentence with neither leaves the 16.
    EXPECT_EQ(f.Position.Height, f.Present & F::gpAltitude ? 545.4 : f.Present & F::gpLatitude ? 0 : 16) << c.line;
    // Only the RMC cases carry a usable time and date here. A ZDA with an incomplete date sets no
    // time at all and does not fall back to today.
    EXPECT_EQ(f.Time, f.Present & F::gpTime ? EncodeDate(2094, 3, 23) + EncodeTime(12, 35, 19, 0) : 17) << c.line;
    EXPECT_EQ(f.HeadingCompass.Roll, 18) << c.line;
    EXPECT_EQ(f.RollAccuracy, 19) << c.line;
    EXPECT_EQ(f.Quality, 20) << c.line;
  }
}

TEST(GPSProcessor, FeedsTheGlobalStateNode) {
  FakeClock clock;
  TConGlobals g;
  TGPSProcessor p;
  g.GPSProcessor = &p;
  g.SetLatLonMsg(3);
  g.ProcessGPSString(kGGA);
  EXPECT_EQ(g.LastGPSString(), kGGA);
  EXPECT_TRUE(g.GPSPositionValid());
  EXPECT_NEAR(g.GPSPosition().Lat, kLat, 1e-12);
  g.ProcessGPSString("$GPGLL,4916.45,N,12311.12,W,225444,V");
  // The rejected sentence does not replace the stored string, which stays the last one that gave a
  // fix.
  EXPECT_EQ(g.LastGPSString(), kGGA);
  // The processor is declared after the globals and so is destroyed first; clearing the pointer
  // keeps g from holding a dangling one during its own destruction.
  g.GPSProcessor = nullptr;
}
