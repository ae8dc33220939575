// A plot tied to the world: cursor values and texts, the sonar's position
// with its installation offsets, the coverage entries it publishes, the
// nearest line to the cursor, and its own position from two references
// (never a position that is not a number).

#include "SonarTestSupport.h"

#include "core/globals/ConGlobals.h"
#include "logging/Geodesy.h"
#include "sonar/plot/SonPlot.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

// A 404 x 404 plot: radius 200, range 100, scale 0.5 plot units a pixel.
struct GeoFixture : PlotFixture<> {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  GeoFixture() : PlotFixture<>(404, 404) {}
  void Cursor(QPoint p) {
    plot.SetCursorPixel(p);
    plot.UpdateCursor();
  }
};

TENRec Grid(const TLLRec &p) {
  TENRec g;
  LatLongToUTM(g, p, WorldwideEllipsoid);
  return g;
}

const TLLRec kShip{50.0, -4.0, 0};

} // namespace

TEST(PlotGeoref, CursorValuesAndTexts) {
  GeoFixture f;
  ASSERT_DOUBLE_EQ(f.plot.Scale(), 0.5);
  double seenRange = -1, seenBearing = -1;
  f.plot.OnCursor = [&](TSonPlot *, double r, double b) {
    seenRange = r;
    seenBearing = b;
  };
  f.Cursor(QPoint(202, 102)); // 100 pixels straight above the centre
  EXPECT_EQ(f.plot.CursorOffset(), (TDoublePoint{0, 50}));
  EXPECT_DOUBLE_EQ(seenRange, 50);
  EXPECT_DOUBLE_EQ(seenBearing, 0);
  std::string range, bearing, x, y;
  struct Case {
    double heading;
    const char *bearing;
  };
  for (const Case &c : {Case{0, "0.0\xB0"}, Case{350, "350.0\xB0"}, Case{-10, "350.0\xB0"}}) {
    f.plot.SetHeading(c.heading);
    f.plot.FormatCursorPolar(range, bearing);
    EXPECT_EQ(bearing, c.bearing) << c.heading;
  }
  // The decimals follow the plot's range: below 10 m three, from 100 m one
  // (the same 100 pixels, at the scale of each range).
  struct RangeCase {
    int range;
    const char *text;
  };
  for (const RangeCase &c : {RangeCase{99, "4.950"}, RangeCase{100, "5.00"}, RangeCase{1234, "61.7"}}) {
    f.plot.SetRange(c.range);
    f.Cursor(QPoint(202, 102));
    f.plot.FormatCursorPolar(range, bearing);
    EXPECT_EQ(range, c.text) << c.range;
  }
  f.plot.SetRange(100);
  f.Cursor(QPoint(302, 302)); // right and down: x 50, y -50
  f.plot.FormatCursorXY(x, y);
  EXPECT_EQ(x, "5.00");
  EXPECT_EQ(y, "-5.00");
  EXPECT_NEAR(f.plot.CursorBearing(), 135, 1e-9);
}

TEST(PlotGeoref, InstallationOffsetTurnsWithACompassHeading) {
  struct Case {
    uint8_t source;
    double heading;
    double east, north; // metres from the GPS position
  };
  // 5 m to starboard.
  const Case cases[] = {{1, 90, 0, -5}, {1, 0, 5, 0}, {2, 180, -5, 0}, {0, 90, 5, 0}, {0, 0, 5, 0}};
  for (const Case &c : cases) {
    GeoFixture f;
    f.globals.SetGPSPosition(kShip);
    f.plot.SetHeadingSource(c.source);
    f.plot.SetInstallationOffset(TPoint{0, 500});
    f.plot.SetHeading(c.heading);
    const TENRec from = Grid(kShip), to = Grid(f.plot.GetSonarPosition());
    EXPECT_NEAR(to.East - from.East, c.east, 1e-3) << int(c.source) << " " << c.heading;
    EXPECT_NEAR(to.North - from.North, c.north, 1e-3) << int(c.source) << " " << c.heading;
  }
  // Without a GPS fix there is no position; a fixed one takes no offset.
  GeoFixture f;
  f.plot.SetInstallationOffset(TPoint{0, 500});
  EXPECT_EQ(f.plot.GetSonarPosition(), TLLRec{});
  f.plot.UseFixedGPS = true;
  f.plot.FixedPosition = kShip;
  EXPECT_EQ(f.plot.GetSonarPosition(), kShip);
  // The offset is published in the plot's entry.
  EXPECT_EQ(f.globals.SonarPlots()[306].OffsetY, 500);
}

TEST(PlotGeoref, CoverageGoesToThePlotsEntry) {
  GeoFixture f;
  f.plot.SetRange(500); // 50 m
  f.plot.SetUnits(1);
  f.plot.SetHeading(12.5);
  f.globals.SetPlotRange(77, 305);
  f.plot.PublishCoverage();
  const TSonarPlotRec &gps = f.globals.SonarPlots()[306];
  EXPECT_EQ(gps.Range, 50);
  EXPECT_EQ(gps.Units, 1);
  EXPECT_DOUBLE_EQ(gps.Heading, 12.5);
  EXPECT_EQ(f.globals.SonarPlots()[305].Range, 0);
  // No head limits yet: a scanning plot shows the whole turn.
  EXPECT_DOUBLE_EQ(gps.Sector1, 0);
  EXPECT_DOUBLE_EQ(gps.Sector2, 6400);

  // A fixed position: entry 305 with the position; 306 cleared.
  f.plot.UseFixedGPS = true;
  f.plot.FixedPosition = kShip;
  f.Plot(ScanLine().Bearing(100).LeftLim(2400).RightLim(4000).Samples(Ramp(10)), false);
  f.plot.PublishCoverage();
  EXPECT_EQ(f.globals.SonarPlots()[305].Position, kShip);
  EXPECT_EQ(f.globals.SonarPlots()[305].Range, 50);
  EXPECT_DOUBLE_EQ(f.globals.SonarPlots()[305].Sector1, 2400);
  EXPECT_DOUBLE_EQ(f.globals.SonarPlots()[305].Sector2, 4000);
  EXPECT_EQ(f.globals.SonarPlots()[306].Range, 0);
  EXPECT_EQ(f.globals.SonarPlots()[306].Position, TLLRec{});

  // A tracked unit: its own entry; 305 and 306 cleared.
  f.plot.UseFixedGPS = false;
  f.plot.UseUSBLPosition = true;
  f.plot.SetUSBLUnit(3);
  f.plot.PublishCoverage();
  EXPECT_EQ(f.globals.SonarPlots()[3].Range, 50);
  EXPECT_EQ(f.globals.SonarPlots()[305].Range, 0);
  EXPECT_EQ(f.plot.PlotEntry(), 3);
}

TEST(PlotGeoref, NearestLineAndCursorPosition) {
  GeoFixture f;
  f.Cursor(QPoint(202, 102)); // up: bearing 0 on the screen is step 3200 of the plot
  EXPECT_EQ(f.plot.NearestLine(), -1);
  EXPECT_FALSE(f.plot.CursorPositionValid());
  // A line 10 steps off is found; one 20 off is not.
  f.globals.SetGPSPosition(kShip);
  f.globals.SetGPSHeading(0);
  f.Plot(ScanLine().Bearing(3220).Samples(Ramp(10)), false);
  EXPECT_EQ(f.plot.NearestLine(), -1);
  f.Plot(ScanLine().Bearing(3190).Samples(Ramp(10)), false);
  EXPECT_EQ(f.plot.NearestLine(), 3190);
  ASSERT_TRUE(f.plot.CursorPositionValid());
  // 5 m north of the line's position (heading 0, no rotation).
  std::string t1, t2;
  TLLRec at;
  ASSERT_TRUE(f.plot.FormatCursorGeo(t1, t2, at));
  const TENRec from = Grid(kShip), to = Grid(at);
  EXPECT_NEAR(to.East - from.East, 0, 1e-3);
  EXPECT_NEAR(to.North - from.North, 5, 1e-3);
  EXPECT_FALSE(t1.empty());
  EXPECT_EQ(f.plot.SonarPosition(), kShip);
}

TEST(PlotGeoref, PositionFromTwoReferences) {
  GeoFixture f;
  // Two references 100 m apart west to east; on the picture they lie 100 m
  // from the sonar, up to the left and up to the right.
  const TENRec west = Grid(kShip);
  TENRec east = west;
  east.East += 100;
  TLLRec eastLL;
  UTMToLatLong(eastLL, east, WorldwideEllipsoid);
  f.plot.MarkerLatLon[0] = kShip;
  f.plot.MarkerLatLon[1] = eastLL;
  TMarkerManager &m = f.plot.MarkerManager();
  const double h = 1000 * std::sqrt(3.0) / 2;
  m.SetMarkerCentre(0, TDoublePoint{-500, h});
  m.SetMarkerCentre(1, TDoublePoint{500, h});
  TLLRec fix;
  EXPECT_FALSE(f.plot.CalcPositionFromReferences(fix)); // markers hidden
  m.SetMarkerVisible(0, true);
  m.SetMarkerVisible(1, true);
  ASSERT_TRUE(f.plot.CalcPositionFromReferences(fix));
  // The apex on the sonar's side: south of the references.
  const TENRec got = Grid(fix);
  EXPECT_NEAR(got.East - west.East, 50, 1e-3);
  EXPECT_NEAR(got.North - west.North, -h / 10, 1e-3);
}

TEST(PlotGeoref, ReferencesInLineWithTheSonarGiveNoFix) {
  // Nearly collinear references: the cosine of the triangle's angle rounds
  // beyond -1 for some of them. Those give no fix, never a position that is
  // not a number; the rest stand on the line.
  const QPoint pairs[][2] = {{{7, 3}, {21, 9}},     {{21, 9}, {84, 36}},    {{35, 15}, {140, 60}},
                             {{42, 18}, {168, 72}}, {{70, 30}, {280, 120}}, {{77, 33}, {308, 132}}};
  int noFix = 0;
  for (const auto &p : pairs) {
    GeoFixture f;
    f.plot.MarkerLatLon[0] = kShip;
    f.plot.MarkerLatLon[1] = TLLRec{kShip.Lat + 0.001, kShip.Lon, 0};
    TMarkerManager &m = f.plot.MarkerManager();
    m.SetMarkerCentre(0, TDoublePoint{double(p[0].x()), double(p[0].y())});
    m.SetMarkerCentre(1, TDoublePoint{double(p[1].x()), double(p[1].y())});
    m.SetMarkerVisible(0, true);
    m.SetMarkerVisible(1, true);
    TLLRec fix{1, 1, 1};
    if (!f.plot.CalcPositionFromReferences(fix)) {
      ++noFix;
      EXPECT_EQ(fix, TLLRec{});
    } else {
      // On the references' line (their meridian), beyond the nearer one:
      // the sonar is in line with both and nearer to reference 0, north of
      // which reference 1 lies.
      ASSERT_TRUE(std::isfinite(fix.Lat) && std::isfinite(fix.Lon));
      const TENRec got = Grid(fix), ref = Grid(kShip);
      EXPECT_NEAR(got.East, ref.East, 1.0) << p[0].x() << "," << p[0].y();
      EXPECT_LT(got.North, ref.North) << p[0].x() << "," << p[0].y();
    }
  }
  EXPECT_GT(noFix, 0);
}
