// Grid positions to screen pixels and back.

#include "positioning/charts/ChartTransform.h"

#include "core/base/Arith.h"
#include "logging/NavGeometry.h"

#include <cmath>
#include <gtest/gtest.h>

namespace chart_transform_test {

// A 1000 x 1000 m chart at (560000, 6330000), 30V, shown 400 x 400 pixels
// from (10, 20): 2.5 m a pixel.
TChartTransform Chart() {
  TChartTransform t;
  t.SizeX = 1000;
  t.SizeY = 1000;
  t.OriginX = 560000;
  t.OriginY = 6330000;
  t.Zone = TUTMZoneRec{'V', 30};
  t.Ellipsoid = WorldwideEllipsoid;
  t.SetRect(TRect{10, 20, 410, 420});
  return t;
}

TENRec Grid(double e, double n) { return TENRec{e, n, 0, 'V', 30}; }

TEST(ChartTransform, ResolutionFollowsTheRectangle) {
  TChartTransform t = Chart();
  EXPECT_DOUBLE_EQ(t.XRes, 2.5);
  EXPECT_DOUBLE_EQ(t.YRes, 2.5);
  t.SetRect(TRect{0, 0, 0, 10}); // no width: resolutions kept
  EXPECT_DOUBLE_EQ(t.XRes, 2.5);
}

TEST(ChartTransform, MapToScreenRoundsHalvesToEven) {
  const TChartTransform t = Chart();
  struct Case {
    double e, n;
    int x, y;
  } cases[] = {
      {560000, 6330000, 10, 20},       // the origin at the rectangle's corner
      {560001.25, 6329998.75, 10, 20}, // 0.5 px: to the even 0
      {560003.75, 6329996.25, 12, 22}, // 1.5 px: to 2
      {560006.25, 6329993.75, 12, 22}, // 2.5 px: to 2
      {560001.3, 6330000, 11, 20},     // 0.52 px: to 1
      {559975, 6330025, 0, 10},        // left and above the chart
  };
  for (const Case &c : cases) {
    TPoint pt;
    EXPECT_TRUE(t.MapToScreen(Grid(c.e, c.n), pt)) << c.e;
    EXPECT_EQ(pt, (TPoint{c.x, c.y})) << c.e << " " << c.n;
  }
}

TEST(ChartTransform, FarPositionsAndRefusals) {
  TChartTransform t = Chart();
  // Beyond the grid's limits, or no number: no place on the chart, never
  // grid (0, 0) (on the ship-relative chart, the ship). The limits
  // themselves are places.
  for (const TENRec &far : {Grid(2000000, 6330000), Grid(-1000000.5, 6330000), Grid(560000, -20000000),
                            Grid(560000, 10000001), Grid(std::nan(""), 6330000)}) {
    TPoint pt{5, 5};
    EXPECT_FALSE(t.MapToScreen(far, pt)) << far.East << " " << far.North;
    EXPECT_EQ(pt, (TPoint{0, 0}));
  }
  TPoint edge;
  EXPECT_TRUE(t.MapToScreen(Grid(1000000, 10000000), edge));
  EXPECT_TRUE(t.MapToScreen(Grid(-1000000, -10000000), edge));
  t.Relative = true;
  TPoint offset;
  EXPECT_FALSE(t.MapToScreen(Grid(2000000, 0), offset));
  t.Relative = false;
  // A position that lands on pixel (0, 0) is a position, not a refusal.
  TPoint corner{7, 7};
  EXPECT_TRUE(t.MapToScreen(Grid(559975, 6330050), corner));
  EXPECT_EQ(corner, (TPoint{0, 0}));
  // No resolution yet: refused.
  TChartTransform none;
  TPoint pt{5, 5};
  EXPECT_FALSE(none.MapToScreen(Grid(1, 1), pt));
  EXPECT_EQ(pt, (TPoint{0, 0}));
  // Under convergence a position whose latitude is exactly 0 is refused.
  t.Convergence = true;
  t.Eccentricity = EllipsoidEccentricity(EllipsoidTable[WorldwideEllipsoid]);
  t.Zone = TUTMZoneRec{'N', 31};
  EXPECT_FALSE(t.MapToScreen(TENRec{500000, 0, 0, 'N', 31}, pt));
  EXPECT_TRUE(t.MapToScreen(TENRec{500000, 1000, 0, 'N', 31}, pt));
}

TEST(ChartTransform, SkewTurnsAboutTheOriginOrTheReferencePoint) {
  TChartTransform t = Chart();
  t.SkewAngle = 90;
  // Turned -90 about the origin: 100 m east becomes 100 m south.
  TPoint pt;
  ASSERT_TRUE(t.MapToScreen(Grid(560100, 6330000), pt));
  EXPECT_EQ(pt, (TPoint{10, 60}));
  // A BSB chart turns about its reference point instead.
  t.IsBSB = true;
  t.BSBRefEast = 560500;
  t.BSBRefNorth = 6329500;
  ASSERT_TRUE(t.MapToScreen(Grid(560500, 6329500), pt));
  EXPECT_EQ(pt, (TPoint{210, 220})) << "the reference point stays where it is";
  ASSERT_TRUE(t.MapToScreen(Grid(560600, 6329500), pt));
  EXPECT_EQ(pt, (TPoint{210, 260}));
  // With one rotation the two directions are each other's inverse.
  for (TPoint p : {TPoint{10, 20}, TPoint{123, 321}, TPoint{400, 7}}) {
    TPoint back;
    ASSERT_TRUE(t.MapToScreen(t.ScreenToMap(p), back));
    EXPECT_EQ(back, p);
  }
}

TEST(ChartTransform, ScreenToMap) {
  TChartTransform t = Chart();
  const TENRec p = t.ScreenToMap(TPoint{110, 120}, 7);
  EXPECT_DOUBLE_EQ(p.East, 560250);
  EXPECT_DOUBLE_EQ(p.North, 6329750);
  EXPECT_EQ(p.Height, 7);
  EXPECT_EQ(p.Band, 'V');
  // In another zone: the same latitude and longitude, on that zone's grid.
  const TENRec other = t.ScreenToMapInZone(TPoint{110, 120}, false, TUTMZoneRec{'U', 31}, 7);
  EXPECT_EQ(other.Band, 'U');
  EXPECT_EQ(other.Zone, 31);
  EXPECT_EQ(other.Height, 7);
  TLLRec here, there;
  UTMToLatLong(here, p, WorldwideEllipsoid);
  UTMToLatLong(there, other, WorldwideEllipsoid);
  EXPECT_NEAR(there.Lat, here.Lat, 1e-9);
  EXPECT_NEAR(there.Lon, here.Lon, 1e-9);
  EXPECT_EQ(t.Zone.Band, 'V') << "the chart keeps its zone";
  // Convergence: the pair is an inverse at the origin's latitude too.
  t.Convergence = true;
  t.Eccentricity = EllipsoidEccentricity(EllipsoidTable[WorldwideEllipsoid]);
  for (TPoint q : {TPoint{110, 120}, TPoint{400, 400}}) {
    TPoint back;
    ASSERT_TRUE(t.MapToScreen(t.ScreenToMap(q), back));
    EXPECT_NEAR(back.X, q.X, 1);
    EXPECT_NEAR(back.Y, q.Y, 1);
  }
}

// A position of another zone is drawn where its latitude and longitude lie
// on the chart: on a chart laid on zone 30 across 0 degrees, a ship just
// east of 0 (zone 31) lands beside one just west of it, not a zone's width
// away, whatever the chart's turns (convergence, skew); so does a place
// just south of the equator on a chart of the northern band. The relative
// chart's offsets are drawn as they come.
TEST(ChartTransform, PositionsOfAnotherZoneAreDrawnByTheirLatitudeAndLongitude) {
  const auto onZone = [](double lat, double lon, TUTMZoneRec zone) {
    TENRec g;
    LatLongToUTMInZone(g, TLLRec{lat, lon, 0}, WorldwideEllipsoid, zone);
    return g;
  };
  const auto own = [](double lat, double lon) {
    TENRec g;
    LatLongToUTM(g, TLLRec{lat, lon, 0}, WorldwideEllipsoid);
    return g;
  };
  // 10 x 8 km at 5 m a pixel, its top-left corner at 57.13 N 0.08 W.
  TChartTransform t;
  t.SizeX = 10000;
  t.SizeY = 8000;
  t.Zone = TUTMZoneRec{'V', 30};
  t.Ellipsoid = WorldwideEllipsoid;
  const TENRec corner = onZone(57.13, -0.08, t.Zone);
  t.OriginX = corner.East;
  t.OriginY = corner.North;
  t.SetRect(TRect{0, 0, 2000, 1600});
  const double places[][2] = {{57.1, -0.01}, {57.1, 0.01}, {57.11, 0.05}, {57.09, 0.0001}};
  for (int turn = 0; turn < 3; ++turn) {
    t.Convergence = turn == 1;
    t.Eccentricity = EllipsoidEccentricity(EllipsoidTable[WorldwideEllipsoid]);
    t.SkewAngle = turn == 2 ? 12 : 0;
    for (const auto &ll : places) {
      SCOPED_TRACE(testing::Message() << "turn " << turn << " at " << ll[0] << "," << ll[1]);
      const TENRec mine = own(ll[0], ll[1]);
      ASSERT_EQ(mine.Zone, ll[1] < 0 ? 30 : 31);
      TPoint pt, expected;
      ASSERT_TRUE(t.MapToScreen(mine, pt));
      ASSERT_TRUE(t.MapToScreen(onZone(ll[0], ll[1], t.Zone), expected));
      EXPECT_LE(std::abs(pt.X - expected.X) + std::abs(pt.Y - expected.Y), 1);
      EXPECT_TRUE(pt.X > 0 && pt.X < 2000 && pt.Y > 0 && pt.Y < 1600) << pt.X << "," << pt.Y;
      // And back: the pixel in the position's own zone is where it is.
      const TENRec back = t.ScreenToMapInZone(pt, t.Convergence, TUTMZoneRec{mine.Band, mine.Zone});
      EXPECT_LT(std::hypot(back.East - mine.East, back.North - mine.North), 5.0);
    }
  }
  // 0.02 degrees of longitude apart across 0: 1.2 km, 242 pixels, the
  // parallel rising 2.5 degrees off grid east there (53 m).
  t.Convergence = false;
  t.SkewAngle = 0;
  TPoint west, east;
  ASSERT_TRUE(t.MapToScreen(own(57.1, -0.01), west));
  ASSERT_TRUE(t.MapToScreen(own(57.1, 0.01), east));
  EXPECT_NEAR(east.X - west.X, 242, 1);
  EXPECT_NEAR(east.Y - west.Y, -11, 1);

  // Across the equator on a chart of 31N.
  TChartTransform eq = t;
  eq.Zone = TUTMZoneRec{'N', 31};
  const TENRec top = onZone(0.03, 3.0, eq.Zone);
  eq.OriginX = top.East;
  eq.OriginY = top.North;
  const TENRec south = own(-0.02, 3.01);
  ASSERT_EQ(south.Band, 'M');
  TPoint pt;
  ASSERT_TRUE(eq.MapToScreen(south, pt));
  EXPECT_EQ(pt.X, Round((south.East - top.East) / 5));
  EXPECT_EQ(pt.Y, Round((top.North - (south.North - 1e7)) / 5)) << "0.05 degrees south of the corner: 1106 px";

  // The relative chart: offsets from the ship, whatever zone they carry.
  TChartTransform rel = Chart();
  rel.Relative = true;
  rel.OriginX = -500;
  rel.OriginY = 500;
  TPoint a, b;
  ASSERT_TRUE(rel.MapToScreen(TENRec{10, 20, 0, 'U', 31}, a));
  ASSERT_TRUE(rel.MapToScreen(Grid(10, 20), b));
  EXPECT_EQ(a, b);
}

} // namespace chart_transform_test
