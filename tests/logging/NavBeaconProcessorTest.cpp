/*
 * Feeds beacon position sentences to the processor and checks the record each one fills. The node
 * number passed with a sentence picks the record: 216, 217 and 218 fill records 0, 1 and 2.
 * Latitude and longitude sentences also yield a grid position, while grid sentences need a zone or
 * a reference position from the globals to go the other way. Updated tells whether the latest
 * sentence for that node gave a usable fix. Some tests go through PublishBeaconLine, which also
 * brings the records to the globals.
 */
#include "logging/NavBeaconProcessor.h"

#include "SensorTestSupport.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "logging/SensorPublish.h"

#include <gtest/gtest.h>

#include <cstring>

using sensor_test::MsOfDay;
using sensor_test::WithChecksum;
using testing_support::FakeClock;

namespace {
// WGS 84, UTM zone 30 north: 51.5 N 3.0001 W (reference values from PROJ).
constexpr double kBeaconLat = 51.5, kBeaconLon = -3.0001;
// The point lies 0.0001 degrees, about 6.94 m, west of zone 30's central meridian at 3 W, so the
// easting falls just short of the 500000 m given to that meridian.
constexpr double kEast = 499993.058726, kNorth = 5705429.166721;
// Fields hold degrees and minutes: 00300.006 is 3 degrees and 0.006 minutes, and 0.006 / 60 =
// 0.0001, which gives 3.0001.
const std::string kBeaconGGA = "$GPGGA,123456.78,5130.000,N,00300.006,W,1,08,0.9,10,M";
const std::string kGrid = "499993.058726,5705429.166721";

// Member order matters: the clock and the globals are built before the processor and outlive it.
struct BeaconEnv {
  FakeClock clock;
  TConGlobals g; // current for the test
  TNavBeaconProcessor p;
  const TNavBeaconRec &B(int i) const { return p.Beacons()[size_t(i)]; }
  void SetZone() {
    g.SetUTMParallel('U');
    g.SetUTMeridian(30);
  }
};
} // namespace

TEST(NavBeaconProcessor, LatLongSentencesGiveGridPositions) {
  BeaconEnv e;
  e.p.ProcessSentence(kBeaconGGA, 217);
  const TNavBeaconRec &b = e.B(1);
  ASSERT_TRUE(b.Updated);
  EXPECT_EQ(b.Name, "B302");
  EXPECT_EQ(b.Node, 217);
  EXPECT_NEAR(b.Latitude, kBeaconLat, 1e-12);
  EXPECT_NEAR(b.Longitude, kBeaconLon, 1e-12);
  EXPECT_NEAR(b.Easting, kEast, 1e-3);
  EXPECT_NEAR(b.Northing, kNorth, 1e-3);
  EXPECT_EQ(b.GridLetter, 'U');
  EXPECT_EQ(b.Zone, 30);
  // The fraction of the second is kept: 12:34:56.78 is 45296780 ms after midnight.
  EXPECT_EQ(MsOfDay(b.Time), ((12 * 60 + 34) * 60 + 56) * 1000 + 780);
  EXPECT_FALSE(e.B(0).Updated);
  // An unfilled record holds the character '0' here, not a zero byte.
  EXPECT_EQ(e.B(0).GridLetter, '0');

  // A latitude of exactly 0 is a position like any other.
  e.p.ProcessSentence("$GPGLL,0000.000,N,00300.006,W", 216);
  EXPECT_TRUE(e.B(0).Updated);
  EXPECT_EQ(e.B(0).Latitude, 0);
  e.p.ProcessSentence("$GPRMC,101010,A,5130.000,S,00300.006,E,1,2,3", 218);
  EXPECT_TRUE(e.B(2).Updated);
  EXPECT_NEAR(e.B(2).Latitude, -51.5, 1e-12);
  // Status V, a node that is not a beacon.
  e.p.ProcessSentence("$GPGLL,5130.000,N,00300.006,W,101010,V", 216);
  // The refused sentence clears the flag that the earlier one for node 216 had set.
  EXPECT_FALSE(e.B(0).Updated);
  // A copy, so that the comparison below would show a change to any of the records.
  const TNavBeacons before = e.p.Beacons();
  e.p.ProcessSentence(kBeaconGGA, 219);
  EXPECT_EQ(e.p.Beacons(), before);
}

TEST(NavBeaconProcessor, GridFormsUseTheConfiguredZone) {
  BeaconEnv e;
  const std::string hpr = "1A,1,X,Y,Z," + kGrid + ",25.5";
  // No zone configured: no latitude and longitude, so not updated, and the
  // data module shows the formatting message.
  EXPECT_TRUE(PublishBeaconLine(e.p, hpr, 216, e.g));
  EXPECT_FALSE(e.B(0).Updated);
  // The depth needs no zone, so it is stored even though the fix is not usable.
  EXPECT_EQ(e.B(0).Depth, 25.5);
  EXPECT_FALSE(e.g.Beacons()[0].Updated);

  e.SetZone();
  EXPECT_FALSE(PublishBeaconLine(e.p, hpr, 216, e.g));
  EXPECT_TRUE(e.B(0).Updated);
  EXPECT_NEAR(e.B(0).Latitude, kBeaconLat, 1e-8);
  EXPECT_NEAR(e.B(0).Longitude, kBeaconLon, 1e-8);
  EXPECT_EQ(e.g.Beacons(), e.p.Beacons());

  e.p.ProcessSentence("0A,12:34:56,X,5.5,6.5," + kGrid + ",12.5", 217);
  EXPECT_TRUE(e.B(1).Updated);
  // The extra values are numbered against their order in the line: the fifth field is the first,
  // the fourth is the second.
  EXPECT_EQ(e.B(1).ExtraValue1, 6.5);
  EXPECT_EQ(e.B(1).ExtraValue2, 5.5);
  EXPECT_EQ(e.B(1).Depth, 12.5);
  EXPECT_EQ(MsOfDay(e.B(1).Time), ((12 * 60 + 34) * 60 + 56) * 1000);

  // With U and N in these fields the northing comes before the easting, the reverse of the two
  // forms above.
  e.p.ProcessSentence("$PSIMSSB,101010,B01,A,,U,N,M,5705429.166721,499993.058726,30.5,0", 218);
  EXPECT_TRUE(e.B(2).Updated);
  EXPECT_EQ(e.B(2).Easting, kEast);
  EXPECT_EQ(e.B(2).Depth, 30.5);
  e.p.ProcessSentence("$PSIMSSB,101010,B01,V,,U,N,M,5705429.166721,499993.058726,30.5,0", 218);
  EXPECT_FALSE(e.B(2).Updated);
  // A grid number that is not a number ends the line.
  e.p.ProcessSentence("1A,1,X,Y,Z,4999x3,5705429,25.5", 216);
  EXPECT_FALSE(e.B(0).Updated);
  // The easting is still the one from the last good line for node 216; only the flag was cleared.
  EXPECT_NEAR(e.B(0).Easting, kEast, 1e-6);
}

TEST(NavBeaconProcessor, RelativeFixAddsTheOffsetToTheReference) {
  BeaconEnv e;
  const double ref[3] = {kBeaconLat, kBeaconLon, 0};
  // The three doubles, latitude first, take 24 of the 28 bytes; the rest stay zero.
  std::array<uint8_t, 28> slot{};
  std::memcpy(slot.data(), ref, sizeof ref);
  e.g.SetBeaconRefPosition(slot);
  e.p.ProcessSentence("$PSIMSSB,101010,B01,A,,C,E,M,100,200,5,0", 216);
  const TNavBeaconRec &b = e.B(0);
  ASSERT_TRUE(b.Updated);
  // With C and E the first number goes east and the second north.
  EXPECT_NEAR(b.Easting, kEast + 100, 1e-3);
  EXPECT_NEAR(b.Northing, kNorth + 200, 1e-3);
  // SetZone is not called here, so the letter and number follow from the reference position.
  EXPECT_EQ(e.g.ChartUTMZoneLetter(), 'U');
  EXPECT_EQ(e.g.ChartUTMZoneNumber(), 30);
  EXPECT_EQ(b.GridLetter, 'U');
  // 200 m north is about 0.0018 degrees.
  EXPECT_NEAR(b.Latitude, kBeaconLat + 200 / 111257.0, 2e-5);
  // Without a reference there is no relative fix.
  e.g.SetBeaconRefPosition({});
  e.p.ProcessSentence("$PSIMSSB,101010,B01,A,,C,E,M,100,200,5,0", 216);
  EXPECT_FALSE(b.Updated);
}

TEST(NavBeaconProcessor, StringTypeAndChecksums) {
  BeaconEnv e;
  e.g.SetBeaconStringType(btGGA);
  const std::string rmc = "$GPRMC,101010,A,5130.000,N,00300.006,W,1,2,3";
  EXPECT_FALSE(e.p.IsKnownFormat(rmc));
  // A sentence of an unselected type is not reported as a formatting failure, unlike the line
  // without a zone in the test above.
  EXPECT_FALSE(PublishBeaconLine(e.p, rmc, 216, e.g));
  EXPECT_FALSE(e.B(0).Updated);
  EXPECT_TRUE(e.p.IsKnownFormat(kBeaconGGA));

  e.g.SetBeaconsCksumOn(true);
  std::string wrong = WithChecksum(kBeaconGGA);
  // Flipping the low bit turns the digit into its neighbour, 4 into 5 or 5 into 4, so the checksum
  // stays well formed but no longer matches.
  wrong[wrong.find('*') + 1] ^= 1;
  struct Case {
    std::string line;
    bool taken;
  } cases[] = {
      {kBeaconGGA, true}, // no "*": taken
      {WithChecksum(kBeaconGGA), true},
      {wrong, false},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", true},
      {"$GPGGA,123519,4807.038,N,01131.000,E,6,08,0.9,545.4,M,46.9,M,,", false}, // fix kind 6
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4\t", false},          // tab
  };
  // All cases share one record, so the third and fifth also show that a refused line clears the
  // flag left by an accepted one.
  for (const Case &c : cases) {
    e.p.ProcessSentence(c.line, 217);
    EXPECT_EQ(e.B(1).Updated, c.taken) << c.line;
  }
}
