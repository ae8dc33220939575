// Grid positions to screen pixels and back.

#include "positioning/charts/ChartTransform.h"

#include "logging/NavGeometry.h"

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
  TPoint far, zero;
  // Beyond the limits: grid (0, 0) of the same zone.
  ASSERT_TRUE(t.MapToScreen(Grid(2000000, 6330000), far));
  ASSERT_TRUE(t.MapToScreen(Grid(0, 0), zero));
  EXPECT_EQ(far, zero);
  ASSERT_TRUE(t.MapToScreen(Grid(560000, -20000000), far));
  EXPECT_EQ(far, zero);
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
  EXPECT_FALSE(t.MapToScreen(Grid(500000, 0), pt));
  EXPECT_TRUE(t.MapToScreen(Grid(500000, 1000), pt));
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
  const TENRec other = t.ScreenToMapInZone(TPoint{110, 120}, false, TUTMZoneRec{'U', 31});
  EXPECT_EQ(other.Band, 'U');
  EXPECT_EQ(other.Zone, 31);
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

} // namespace chart_transform_test
