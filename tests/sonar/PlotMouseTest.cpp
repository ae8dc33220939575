// The mouse on the sonar plot, driven with QTest: the rubber band and its
// readout, the report at every release, markers picked up and moved.
#include "SonarTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

struct MousePlot : PlotFixture<> {
  std::vector<TCursorReport> reports;
  MousePlot() {
    plot.SetRange(100); // 10 m over the radius
    plot.OnCursorReport = [this](TSonPlot *, const TCursorReport &r) { reports.push_back(r); };
  }
  QPoint C() const { return plot.Centre(); }
};

} // namespace

// A drag from the centre straight up: the band measures the distance and
// bearing between the two points; the readout shows them.
TEST(PlotMouse, BandMeasuresBetweenTwoPoints) {
  MousePlot f;
  const QPoint c = f.C();
  const double perPixel = f.plot.Scale(); // plot units a pixel
  QTest::mousePress(&f.plot, Qt::LeftButton, {}, c);
  EXPECT_TRUE(f.plot.RubberBandActive());
  QTest::mouseMove(&f.plot, c + QPoint(30, -40));
  // 50 pixels at 36.87 degrees east of up.
  const std::string &hint = f.plot.BandHintText();
  EXPECT_NE(hint.find("Brg=36.9"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("Dx="), 0u);
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, c + QPoint(30, -40));
  ASSERT_EQ(f.reports.size(), 1u);
  const TCursorReport &r = f.reports[0];
  EXPECT_NEAR(r.BandRange, 50 * perPixel, 1.5 * perPixel);
  EXPECT_NEAR(r.BandBearing, 36.87, 1.0);
  EXPECT_NEAR(r.CursorRange, r.BandRange, 1.5 * perPixel); // measured from the centre
  EXPECT_FALSE(f.plot.RubberBandActive());
  EXPECT_TRUE(f.plot.BandHintText().empty());
  EXPECT_FALSE(f.plot.MarkerManager().GetMarkerVisible(f.plot.RubberBandMarker()));
}

// Releasing without moving reports the cursor's range and bearing twice; a
// double click starts no band; a multibeam plot never does.
TEST(PlotMouse, NoBandCases) {
  MousePlot f;
  const QPoint at = f.C() + QPoint(-20, 0);
  QTest::mouseClick(&f.plot, Qt::LeftButton, {}, at);
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_DOUBLE_EQ(f.reports[0].BandRange, f.reports[0].CursorRange);
  EXPECT_DOUBLE_EQ(f.reports[0].BandBearing, f.reports[0].CursorBearing);
  EXPECT_NEAR(f.reports[0].CursorBearing, 270, 1.0);

  QTest::mouseDClick(&f.plot, Qt::LeftButton, {}, at);
  EXPECT_FALSE(f.plot.RubberBandActive());

  f.plot.SetMultibeam(true);
  QTest::mousePress(&f.plot, Qt::LeftButton, {}, at);
  QTest::mouseMove(&f.plot, at + QPoint(0, -30));
  EXPECT_TRUE(f.plot.BandHintText().empty());
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, at + QPoint(0, -30));
}

// A press on user marker C picks it up: it follows the mouse, the band does
// not start, and its pair line's start follows it (D would move the end).
TEST(PlotMouse, MarkerPlacedMovedAndDropped) {
  MousePlot f;
  TMarkerManager &m = f.plot.MarkerManager();
  const TDoublePoint start{0, 50}; // 5 m above the centre
  m.SetMarkerCentre(2, start);
  m.SetMarkerVisible(2, true);
  const QPoint c = f.C();
  const QPoint onMarker(c.x(), c.y() - int(std::lround(50 / f.plot.Scale())));
  QTest::mousePress(&f.plot, Qt::LeftButton, {}, onMarker);
  EXPECT_EQ(f.plot.MovingMarker(), 2);
  EXPECT_FALSE(f.plot.RubberBandActive());
  QTest::mouseMove(&f.plot, onMarker + QPoint(25, 0));
  const TDoublePoint moved = m.GetMarkerCentre(2);
  EXPECT_NEAR(moved.X, 25 * f.plot.Scale(), f.plot.Scale());
  EXPECT_NEAR(moved.Y, start.Y, f.plot.Scale());
  const TDoublePoint line = m.GetMarkerCentre(2 / 2 + TSonPlot::kPairLines);
  EXPECT_DOUBLE_EQ(line.X, moved.X);
  EXPECT_DOUBLE_EQ(line.Y, moved.Y);
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, onMarker + QPoint(25, 0));
  EXPECT_EQ(f.plot.MovingMarker(), -1);
  // Marker D moves the end of the same line.
  m.SetMarkerCentre(3, {-60, 0});
  m.SetMarkerVisible(3, true);
  const QPoint onD(c.x() - int(std::lround(60 / f.plot.Scale())), c.y());
  QTest::mousePress(&f.plot, Qt::LeftButton, {}, onD);
  ASSERT_EQ(f.plot.MovingMarker(), 3);
  QTest::mouseMove(&f.plot, onD + QPoint(0, 10));
  EXPECT_DOUBLE_EQ(m.GetMarkerSize(1 + TSonPlot::kPairLines).X, m.GetMarkerCentre(3).X);
  EXPECT_DOUBLE_EQ(m.GetMarkerSize(1 + TSonPlot::kPairLines).Y, m.GetMarkerCentre(3).Y);
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, onD + QPoint(0, 10));
}
