// The digital zoom: its size, magnification and area, the bearing steps it
// covers (wrapping below the centre), the limits of its settings, and the
// owner's lines painted magnified in it as they arrive.

#include "SonarTestSupport.h"

#include "sonar/plot/SonPlot.h"
#include "sonar/plot/SonZoom.h"

#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

// A 400 x 400 owner (radius 198 around (200, 200)) with its zoom centred on
// the owner pixel `at`.
struct ZoomFixture : PlotFixture<> {
  explicit ZoomFixture(QPoint at = QPoint(200, 300)) : PlotFixture<>(400, 400) {
    plot.SetCursorPixel(at);
    plot.UpdateCursor();
    plot.SetZoomVisible(true);
  }
  TSonZoom &Zoom() { return *plot.ZoomPlot(); }
};

} // namespace

TEST(SonZoom, SizeMagnificationAndArea) {
  ZoomFixture f;
  TSonZoom &z = f.Zoom();
  EXPECT_TRUE(f.plot.IsZoomVisible());
  EXPECT_EQ(z.size(), QSize(100, 100));
  EXPECT_DOUBLE_EQ(f.plot.Magnification(), 8);
  EXPECT_EQ(z.Radius(), 2 * f.plot.Radius());
  // The view's bottom-right corner sits on the zoom point; it shows the
  // 50 x 50 owner pixels around it.
  EXPECT_EQ(f.plot.ZoomPoint(), QPoint(200, 300));
  EXPECT_EQ(z.geometry(), QRect(100, 200, 100, 100));
  EXPECT_EQ(f.plot.ZoomArea(), QRect(QPoint(175, 275), QPoint(225, 325)));
  // A larger factor magnifies more; the settings keep to their ranges.
  f.plot.SetZoomFactor(20);
  EXPECT_EQ(f.plot.ZoomFactor(), 10);
  EXPECT_EQ(f.plot.AcoZoomFactor(), 10);
  EXPECT_EQ(z.Radius(), 10 * f.plot.Radius());
  f.plot.SetZoomSizePercent(0);
  EXPECT_EQ(f.plot.ZoomSizePercent(), 1);
  // A multibeam plot holds size 25..40 and factor up to 4.
  f.plot.SetMultibeam(true);
  EXPECT_EQ(f.plot.ZoomSizePercent(), 25);
  EXPECT_EQ(f.plot.ZoomFactor(), 4);
}

TEST(SonZoom, BearingStepsItCovers) {
  struct Case {
    const char *where;
    QPoint at;
    bool whole;
    std::vector<std::pair<int, bool>> steps; // step, affected
  };
  const Case cases[] = {
      // Straight below: the range wraps through step 0.
      {"below", QPoint(200, 300), false, {{10, true}, {6390, true}, {3200, false}, {400, false}}},
      // Above: no wrap.
      {"above", QPoint(200, 100), false, {{3200, true}, {3100, true}, {10, false}}},
      // The centre inside the area: every line counts.
      {"centre", QPoint(210, 190), true, {{0, true}, {3200, true}, {4800, true}}},
  };
  for (const Case &c : cases) {
    ZoomFixture f(c.at);
    EXPECT_EQ(f.plot.ZoomWhole(), c.whole) << c.where;
    if (std::string(c.where) == "below") {
      EXPECT_TRUE(f.plot.ZoomBelow());
      EXPECT_GT(f.plot.ZoomFirstStep(), f.plot.ZoomLastStep());
    }
    for (auto [step, affected] : c.steps) EXPECT_EQ(f.plot.ZoomAffected(step), affected) << c.where << " " << step;
  }
}

TEST(SonZoom, LinesShowMagnifiedAsTheyArrive) {
  ZoomFixture f; // 100 pixels below the centre
  TSonZoom &z = f.Zoom();
  int rebuilds = 0;
  z.OnRebuild = [&](QObject *) { ++rebuilds; };
  // A ray straight down: the zoom point is halfway along it. The zoom takes
  // the owner's colour levels at one rebuild and shows them from the next.
  f.Plot(ScanLine().Bearing(0).Samples(Ramp(200)), false);
  EXPECT_EQ(rebuilds, 1);
  f.Plot(ScanLine().Bearing(0).Samples(Ramp(200)), false);
  EXPECT_EQ(rebuilds, 2);
  const uint8_t owner = f.At(200, 300);
  EXPECT_EQ(z.Canvas().Pixel(50, 50), owner);
  // Twice the radius: two zoom pixels to one owner pixel along the ray.
  EXPECT_EQ(z.Canvas().Pixel(50, 70), f.At(200, 310));
  EXPECT_EQ(z.Canvas().Pixel(50, 30), f.At(200, 290));
  // A line the zoom does not show leaves it alone.
  f.Plot(ScanLine().Bearing(3200).Samples(Ramp(200)), false);
  EXPECT_EQ(rebuilds, 2);
  // Hidden, it is never rebuilt.
  f.plot.SetZoomVisible(false);
  f.Plot(ScanLine().Bearing(0).Samples(Ramp(100)), false);
  EXPECT_EQ(rebuilds, 2);
}

TEST(SonZoom, DraggingMovesTheZoom) {
  ZoomFixture f;
  TSonZoom &z = f.Zoom();
  // A press on the zoom reaches the owner at the owner's coordinates and
  // starts the drag; the owner's moves then carry the zoom along.
  QTest::mousePress(&z, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_TRUE(f.plot.ZoomDrag());
  EXPECT_EQ(f.plot.CursorPixel(), QPoint(110, 210));
  QTest::mouseMove(&f.plot, QPoint(300, 200));
  EXPECT_EQ(f.plot.ZoomPoint(), QPoint(300, 200));
  EXPECT_EQ(z.pos(), QPoint(200, 100));
  QTest::mouseRelease(&f.plot, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
  EXPECT_FALSE(f.plot.ZoomDrag());
}
