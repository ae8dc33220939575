#include "TestSupport.h"
#include "logging/Geodesy.h"
#include "logging/CoordinateEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMetresPerDegree = 111320.0;

// Ground distance in metres between two nearby geographic positions.
double GroundError(double lat1, double lon1, double lat2, double lon2) {
  const double dLat = (lat1 - lat2) * kMetresPerDegree;
  const double dLon = (lon1 - lon2) * kMetresPerDegree * std::cos(lat1 * M_PI / 180);
  return std::hypot(dLat, dLon);
}

struct Reference {
  std::string kind;
  int row, zone;
  bool south;
  double lat, lon, east, north;
};

// Positions computed by PROJ (tools/geodesy/make-proj-fixtures.sh).
std::vector<Reference> LoadReferences() {
  std::ifstream in(testing_support::SourceFile("tests/logging/data/geodesy_proj.csv"));
  std::vector<Reference> refs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    Reference r;
    std::string f[8];
    for (auto &s : f) std::getline(ls, s, ',');
    r.kind = f[0];
    r.row = std::stoi(f[1]);
    r.zone = std::stoi(f[2]);
    r.south = f[3] == "1";
    r.lat = std::stod(f[4]);
    r.lon = std::stod(f[5]);
    r.east = std::stod(f[6]);
    r.north = std::stod(f[7]);
    refs.push_back(r);
  }
  return refs;
}

TENRec Grid(double e, double n, char band, int zone) {
  TENRec g;
  g.East = e;
  g.North = n;
  g.Band = band;
  g.Zone = zone;
  return g;
}

} // namespace

TEST(Geodesy, ZoneAndBand) {
  const struct {
    double lat, lon;
    char band;
    int zone;
  } cases[] = {
      {51.5, -0.1, 'U', 30}, {60, 5, 'V', 32},   {60, 2.9, 'V', 31},    {78, 8, 'X', 31},        {78, 10, 'X', 33},
      {78, 20, 'X', 33},     {78, 21, 'X', 35},  {78, 32, 'X', 35},     {78, 33, 'X', 37},       {0, 0, 'N', 31},
      {-8, 0, 'M', 31},      {-7.9, 0, 'M', 31}, {84, 0, 'X', 31},      {72, 100, 'X', 47},      {-80, 0, 'C', 31},
      {-90, 0, 'C', 31},     {90, 0, 'X', 31},   {0, -180, 'N', 1},     {0, 180, 'N', 60},       {0, -0.1, 'N', 30},
      {-33, 151, 'H', 56},   {40, -74, 'T', 18}, {kNaN, kNaN, 'N', 31}, {1e300, -1e300, 'X', 1},
  };
  for (const auto &c : cases) {
    const TUTMZoneRec z = UTMZoneOf(TLLRec{c.lat, c.lon, 0});
    EXPECT_EQ(z.Band, c.band) << c.lat << "," << c.lon;
    EXPECT_EQ(z.Zone, c.zone) << c.lat << "," << c.lon;
  }
}

// Every row against PROJ: forward in the own zone and in a neighbouring zone
// to 1 mm, the inverse of PROJ's grid positions to 1 mm, and our own round
// trip to 1e-9 degree.
TEST(Geodesy, AgreesWithProjOnAllEllipsoids) {
  const auto refs = LoadReferences();
  ASSERT_FALSE(refs.empty()) << "missing fixture";
  std::set<int> rowsForward, rowsInverse;
  std::set<std::pair<int, bool>> hemispheres;
  double worstForward = 0, worstInverse = 0, worstRoundTrip = 0;
  for (const auto &r : refs) {
    if (r.kind == "datum") continue;
    const std::string where = r.kind + " row " + std::to_string(r.row) + " " + std::to_string(r.lat) + "," +
                              std::to_string(r.lon) + " " + std::to_string(r.east) + "," + std::to_string(r.north);
    const char band = r.row == 0 ? 'U' : (r.south ? 'M' : 'N');
    if (r.kind == "inv") {
      TLLRec ll{1, 2, 3};
      UTMToLatLong(ll, Grid(r.east, r.north, band, r.zone), r.row);
      const double err = GroundError(ll.Lat, ll.Lon, r.lat, r.lon);
      worstInverse = std::max(worstInverse, err);
      EXPECT_LT(err, 0.001) << where;
      rowsInverse.insert(r.row);
      continue;
    }
    const TLLRec ll{r.lat, r.lon, 12.5};
    TENRec en;
    if (r.kind == "utm" || r.kind == "osgb")
      LatLongToUTM(en, ll, r.row);
    else
      LatLongToUTMInZone(en, ll, r.row, TUTMZoneRec{band, r.zone});
    const double err = std::hypot(en.East - r.east, en.North - r.north);
    worstForward = std::max(worstForward, err);
    EXPECT_LT(err, 0.001) << where << " got " << en.East << "," << en.North;
    EXPECT_EQ(en.Height, 12.5);
    if (r.kind != "osgb") {
      EXPECT_EQ(en.Zone, r.zone) << where;
      EXPECT_EQ(en.Band < 'N', r.south) << where;
    }
    rowsForward.insert(r.row);
    hemispheres.insert({r.row, r.south});

    // PROJ's grid position back to geographic.
    TLLRec back;
    UTMToLatLong(back, Grid(r.east, r.north, en.Band, en.Zone), r.row);
    const double inv = GroundError(back.Lat, back.Lon, r.lat, r.lon);
    worstInverse = std::max(worstInverse, inv);
    EXPECT_LT(inv, 0.001) << where;

    // Our own round trip.
    UTMToLatLong(back, en, r.row);
    const double rt = std::max(std::fabs(back.Lat - r.lat), std::fabs(back.Lon - r.lon));
    worstRoundTrip = std::max(worstRoundTrip, rt);
    EXPECT_LT(rt, 1e-9) << where;
    EXPECT_EQ(back.Height, 12.5);
  }
  for (int row = 0; row < EllipsoidCount; ++row) {
    EXPECT_TRUE(rowsForward.count(row)) << row;
    EXPECT_TRUE(rowsInverse.count(row)) << row;
    if (row > 0) {
      EXPECT_TRUE(hemispheres.count({row, true}) && hemispheres.count({row, false})) << row;
    }
  }
  RecordProperty("worst_forward_m", std::to_string(worstForward));
  RecordProperty("worst_inverse_m", std::to_string(worstInverse));
  RecordProperty("worst_round_trip_deg", std::to_string(worstRoundTrip));
}

// A grid position of its own zone put into a neighbouring one lands where
// PROJ puts its latitude and longitude there, on every zoned ellipsoid and
// in both hemispheres; on the other hemisphere's band letter its northing
// is on that letter's false northing (the plane of a map laid on that
// zone). Without a zone on either side, on a national grid or without a
// position nothing is carried; a position of the same zone is relabelled.
TEST(Geodesy, GridPositionsCarriedIntoAnotherZone) {
  int carried = 0;
  for (const auto &r : LoadReferences()) {
    if (r.kind != "tm") continue;
    SCOPED_TRACE(testing::Message() << "row " << r.row << " " << r.lat << "," << r.lon << " into " << r.zone);
    TENRec own;
    LatLongToUTM(own, TLLRec{r.lat, r.lon, 7}, r.row);
    if (own.Zone == r.zone) continue; // within its own zone's edges
    const char band = r.south ? 'M' : 'N', other = r.south ? 'N' : 'M';
    TENRec there;
    ASSERT_TRUE(UTMToUTMInZone(there, own, r.row, TUTMZoneRec{band, r.zone}));
    EXPECT_LT(std::hypot(there.East - r.east, there.North - r.north), 0.001);
    EXPECT_EQ(there.Band, band);
    EXPECT_EQ(there.Zone, r.zone);
    EXPECT_EQ(there.Height, 7);
    ASSERT_TRUE(UTMToUTMInZone(there, own, r.row, TUTMZoneRec{other, r.zone}));
    EXPECT_NEAR(there.North, r.north + (r.south ? -1e7 : 1e7), 0.001);
    EXPECT_EQ(there.Band, other);
    ++carried;
  }
  EXPECT_GT(carried, 100);

  const TENRec ship = Grid(560000, 6330000, 'V', 30);
  const TENRec untouched = Grid(1, 2, 'Q', 5);
  const struct {
    TENRec from;
    int ellipsoid;
    TUTMZoneRec to;
  } refused[] = {
      {ship, 0, {'V', 31}},                         // a national grid
      {ship, 10, {'V', 31}},                        // no such ellipsoid
      {ship, 9, {'O', 31}},                         // no zone
      {ship, 9, {'V', 0}},                          //
      {ship, 9, {'V', 61}},                         //
      {Grid(560000, 6330000, 'O', 30), 9, {'V', 31}}, //
      {Grid(560000, 6330000, 'V', 0), 9, {'V', 31}},  //
      {Grid(kNaN, 6330000, 'V', 30), 9, {'V', 31}},   // no position
  };
  for (const auto &c : refused) {
    TENRec out = untouched;
    EXPECT_FALSE(UTMToUTMInZone(out, c.from, c.ellipsoid, c.to)) << c.from.Band << c.from.Zone << " " << c.to.Zone;
    EXPECT_EQ(out.East, 1);
    EXPECT_EQ(out.Zone, 5);
  }
  TENRec out;
  ASSERT_TRUE(UTMToUTMInZone(out, ship, 9, TUTMZoneRec{'U', 30}));
  EXPECT_EQ(out.East, ship.East);
  EXPECT_EQ(out.North, ship.North);
  EXPECT_EQ(out.Band, 'U');
}

// The forward projection takes short series where its angles are small and
// the maths library's functions elsewhere; either way it is the projection
// the inverse (the exact formulas) undoes: every position comes back to a
// micrometre, on every ellipsoid, from the meridian out to 30 degrees off
// it and from pole to pole.
TEST(Geodesy, ForwardRoundTripsToAMicrometre) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), near(-9, 9), far(-30, 30);
  std::uniform_int_distribution<int> zoneOf(1, 60);
  double worst = 0;
  for (int row = 0; row < EllipsoidCount; ++row) {
    for (int i = 0; i < 4000; ++i) {
      const int zone = zoneOf(rng);
      const double meridian = row == 0 ? -2.0 : 6.0 * zone - 183.0;
      const TLLRec ll{lat(rng), meridian + (i % 2 ? near(rng) : far(rng)), 0};
      if (ll.Lon < -180 || ll.Lon > 180) continue;
      TENRec en;
      LatLongToUTMInZone(en, ll, row, TUTMZoneRec{ll.Lat < 0 ? 'M' : 'N', zone});
      TLLRec back{};
      UTMToLatLong(back, en, row);
      const double err = GroundError(back.Lat, back.Lon, ll.Lat, ll.Lon);
      worst = std::max(worst, err);
      ASSERT_LT(err, 1e-6) << "row " << row << " " << ll.Lat << "," << ll.Lon << " zone " << zone;
    }
  }
  std::ostringstream text;
  text << std::scientific << worst;
  RecordProperty("worst_round_trip_m", text.str());
}

TEST(Geodesy, ForwardProjectionFixedPoints) {
  TENRec en;
  LatLongToUTM(en, TLLRec{0, 3, 7}, WorldwideEllipsoid);
  EXPECT_NEAR(en.East, 500000, 1e-6);
  EXPECT_NEAR(en.North, 0, 1e-6);
  EXPECT_EQ(en.Band, 'N');
  EXPECT_EQ(en.Zone, 31);

  // South of the equator the northing counts down from 10,000,000.
  LatLongToUTM(en, TLLRec{-33, 151, 0}, WorldwideEllipsoid);
  EXPECT_NEAR(en.East, 313152.7772, 0.001);
  EXPECT_NEAR(en.North, 6346936.4957, 0.001); // 3653 km south of the equator
  EXPECT_EQ(en.Band, 'H');

  // The national grid's own origin.
  LatLongToUTM(en, TLLRec{49, -2, 0}, 0);
  EXPECT_NEAR(en.East, 400000, 1e-6);
  EXPECT_NEAR(en.North, -100000, 1e-6);
}

TEST(Geodesy, ForwardLeavesOutputAloneForBadInput) {
  const TENRec before = Grid(123, 456, 'Q', 7);
  const struct {
    double lat, lon;
    int ellipsoid;
  } cases[] = {{91, 0, 9},     {-90.5, 0, 9}, {0, 180.5, 9}, {0, -181, 9}, {kNaN, 0, 9}, {0, kNaN, 9},
               {1e-200, 0, 9}, {0, 1e-31, 9}, {1e100, 0, 9}, {10, 10, -1}, {10, 10, 10}};
  for (const auto &c : cases) {
    TENRec en = before;
    LatLongToUTM(en, TLLRec{c.lat, c.lon, 0}, c.ellipsoid);
    EXPECT_EQ(en.East, 123) << c.lat << "," << c.lon << " row " << c.ellipsoid;
    EXPECT_EQ(en.North, 456);
    EXPECT_EQ(en.Band, 'Q');
    EXPECT_EQ(en.Zone, 7);
  }
  // Tiny but usable, and exactly 0, are projected.
  TENRec en = before;
  LatLongToUTM(en, TLLRec{1e-29, 0, 0}, 9);
  EXPECT_NE(en.East, 123);
}

TEST(Geodesy, ZoneChoiceAndInverseQuirks) {
  // Zone letter 'o' or zone 0 mean the own zone.
  TENRec a, b;
  LatLongToUTMInZone(a, TLLRec{52, 4, 0}, 9, TUTMZoneRec{'o', 30});
  LatLongToUTMInZone(b, TLLRec{52, 4, 0}, 9, TUTMZoneRec{'U', 0});
  EXPECT_EQ(a.Zone, 31);
  EXPECT_EQ(b.Zone, 31);
  EXPECT_EQ(a.East, b.East);

  // A borrowed zone whose letter names the other hemisphere still comes back
  // to the same place.
  TENRec en;
  LatLongToUTMInZone(en, TLLRec{-0.2, 8.5, 0}, 9, TUTMZoneRec{'N', 31});
  EXPECT_EQ(en.Zone, 31);
  EXPECT_LT(en.Band, 'N');
  TLLRec back;
  UTMToLatLong(back, en, 9);
  EXPECT_NEAR(back.Lat, -0.2, 1e-9);
  EXPECT_NEAR(back.Lon, 8.5, 1e-9);

  // A zone above 60 is read as zone 31, band "T" (north).
  TLLRec p61, p31;
  UTMToLatLong(p61, Grid(500000, 5000000, 'C', 61), 9);
  UTMToLatLong(p31, Grid(500000, 5000000, 'T', 31), 9);
  EXPECT_EQ(p61.Lat, p31.Lat);
  EXPECT_EQ(p61.Lon, 3);
  EXPECT_GT(p61.Lat, 0);

  // Lower-case southern letters count as southern.
  TLLRec lower, upper;
  UTMToLatLong(lower, Grid(500000, 6000000, 'h', 56), 9);
  UTMToLatLong(upper, Grid(500000, 6000000, 'H', 56), 9);
  EXPECT_EQ(lower.Lat, upper.Lat);
  EXPECT_LT(lower.Lat, 0);

  // Row 0 keeps its one false northing in the south too, so it round-trips.
  LatLongToUTM(en, TLLRec{-1, -2.5, 0}, 0);
  UTMToLatLong(back, en, 0);
  EXPECT_NEAR(back.Lat, -1, 1e-9);
  EXPECT_NEAR(back.Lon, -2.5, 1e-9);

  // An unknown row leaves the output alone.
  TLLRec untouched{1, 2, 3};
  UTMToLatLong(untouched, Grid(500000, 0, 'N', 31), 10);
  EXPECT_EQ(untouched.Lat, 1);
}

TEST(Geodesy, DatumShift) {
  // No shift and WGS 84 axes: the position comes back.
  TUserDatumChangeInfo none;
  none.A = 6378137.0;
  none.InvFlat = 298.257223563;
  none.DX = none.DY = none.DZ = none.RX = none.RY = none.RZ = none.Scale = 0;
  for (const TLLRec &p : {TLLRec{51.5, -0.1, 4}, TLLRec{-33.9, 151.2, 0}, TLLRec{10, 179.9, 0}, TLLRec{-45, -91, 0}}) {
    TLLRec out;
    TransformDatum(out, none, p);
    EXPECT_NEAR(out.Lat, p.Lat, 1e-6);
    EXPECT_NEAR(out.Lon, p.Lon, 1e-9);
    EXPECT_EQ(out.Height, p.Height);
  }

  // The default user datum against cs2cs, to a centimetre.
  TUserDatumChangeInfo user; // the default shift on the International axes
  user.A = 6378388.0;
  int seen = 0;
  for (const auto &r : LoadReferences()) {
    if (r.kind != "datum") continue;
    ++seen;
    TLLRec out;
    TransformDatum(out, user, TLLRec{r.lat, r.lon, 0});
    double lon = out.Lon, want = r.north;
    if (lon - want > 180) lon -= 360;
    if (want - lon > 180) lon += 360;
    EXPECT_LT(GroundError(out.Lat, lon, r.east, want), 0.01) << r.lat << "," << r.lon;
  }
  EXPECT_GT(seen, 0);

  // Bad datum values end the iteration instead of hanging it.
  TUserDatumChangeInfo bad = user;
  bad.InvFlat = kNaN;
  TLLRec out;
  TransformDatum(out, bad, TLLRec{50, 1, 0});
  EXPECT_TRUE(std::isnan(out.Lat));
}

TEST(Geodesy, DegreesAndMinutes) {
  TDegMinRec dm;
  LatLongToDegMin(dm, TLLRec{-33.5, 151.25, 9});
  EXPECT_EQ(dm.LatDeg, 33);
  EXPECT_DOUBLE_EQ(dm.LatMin, 30);
  EXPECT_EQ(dm.South, 1);
  EXPECT_EQ(dm.LonDeg, 151);
  EXPECT_DOUBLE_EQ(dm.LonMin, 15);
  EXPECT_EQ(dm.West, 0);
  EXPECT_EQ(dm.Height, 9);
  TLLRec back;
  DegMinToLatLong(back, dm);
  EXPECT_DOUBLE_EQ(back.Lat, -33.5);
  EXPECT_DOUBLE_EQ(back.Lon, 151.25);

  LatLongToDegMin(dm, TLLRec{kNaN, -0.5, 0});
  EXPECT_EQ(dm.South, 1);
  EXPECT_EQ(dm.West, 1);
  EXPECT_EQ(dm.LonDeg, 0);
  EXPECT_DOUBLE_EQ(dm.LonMin, 30);
}

TEST(Geodesy, Texts) {
  TDegMinRec dm;
  LatLongToDegMin(dm, TLLRec{-5.5125, 1.02505, 0});
  EXPECT_EQ(FormatLatitudeDegMin(dm), "05\xB0"
                                      "30.750'S");
  EXPECT_EQ(FormatLongitudeDegMin(dm), "001\xB0"
                                       "01.503'E");
  EXPECT_EQ(FormatEasting(451234.56), "451234.6E");
  EXPECT_EQ(FormatNorthing(-12.04), "-12.0N");
  EXPECT_EQ(FormatUTMZone(TUTMZoneRec{'U', 30}), "30U");
  EXPECT_EQ(FormatCourse(44.5), "044\xB0");
  EXPECT_EQ(FormatCourse(45.5), "046\xB0");
  EXPECT_EQ(FormatHeading(359.4), "359\xB0");
  EXPECT_EQ(FormatHeading(-3), "-003\xB0");
  EXPECT_EQ(FormatSpeedKnots(3.25), "3.3knt");
  EXPECT_EQ(FormatSpeedKnots(12), "12.0knt");

  // 51 deg 30.5 min N, 0 deg 7.25 min W.
  dm = TDegMinRec{51, 30.5, 0, 0, 7.25, 1, 0};
  TLatLongString t;
  FormatLatLongText(dm, 0, t);
  EXPECT_EQ(t.Lat, "51.5083 N");
  EXPECT_EQ(t.Lon, "0.1208 W");
  FormatLatLongText(dm, 1, t);
  EXPECT_EQ(t.Lat, "51\xB0 30' 30.00\" N");
  EXPECT_EQ(t.Lon, "  0\xB0  7' 15.00\" W");
  FormatLatLongText(dm, 2, t);
  EXPECT_EQ(t.Lat, "51\xB0 30.5000' N");
  EXPECT_EQ(t.Lon, "  0\xB0 7.2500' W");
  FormatLatLongText(dm, 3, t);
  EXPECT_EQ(t.Lat, "51\xB0 30.5000' N");
}

TEST(Geodesy, UsableAndValid) {
  const struct {
    double v;
    bool usable;
  } cases[] = {{0, true},      {-0.0, true},   {1e-30, false},  {-1e-30, false}, {1e-308, false}, {1e-29, true},
               {4e-320, true}, {1e100, false}, {-1e100, false}, {9.9e99, true},  {kNaN, false},   {INFINITY, false}};
  for (const auto &c : cases) EXPECT_EQ(IsUsableCoordinate(c.v), c.usable) << c.v;

  EXPECT_TRUE(IsValidGridPosition(Grid(-1000000, 10000000, 'N', 1)));
  EXPECT_FALSE(IsValidGridPosition(Grid(1000000.01, 0, 'N', 1)));
  EXPECT_FALSE(IsValidGridPosition(Grid(0, -10000000.5, 'N', 1)));
  EXPECT_FALSE(IsValidGridPosition(Grid(kNaN, 0, 'N', 1)));
  EXPECT_FALSE(IsValidGridPosition(Grid(0, kNaN, 'N', 1)));
}

TEST(Geodesy, MissingCoordinateEngineGivesZeros) {
  EXPECT_FALSE(EnsureCoordinateEngine());
  TENRec en = Grid(1, 2, 'N', 31);
  en.Height = 3;
  GIQLatLongToGrid(en, TLLRec{51, 0, 5}, 0);
  EXPECT_EQ(en.East, 0);
  EXPECT_EQ(en.North, 0);
  EXPECT_EQ(en.Height, 0);
  EXPECT_EQ(en.Band, 'N'); // zone fields are not written
  EXPECT_EQ(en.Zone, 31);
  TLLRec ll{1, 2, 3};
  GIQGridToLatLong(ll, Grid(400000, 100000, 'U', 30), 0);
  EXPECT_EQ(ll.Lat, 0);
  EXPECT_EQ(ll.Lon, 0);
  EXPECT_EQ(ll.Height, 0);
  ReleaseCoordinateEngine();
}
