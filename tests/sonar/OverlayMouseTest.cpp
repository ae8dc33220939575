// The overlay under the mouse: the cursor readouts in offsets, range and
// bearing and geographic position; the measuring line over a multibeam fan
// with its readout; overlay markers picked up by their boxes, dragged and
// hidden; the acoustic zoom box. Driven with QTest over a real overlay on a
// multibeam plot.

#include "SonarTestSupport.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/Panel.h"
#include "logging/Geodesy.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/popups/PopupSonarMarkers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

// A 400 x 300 overlay on a multibeam plot: the fan's apex at (200, 300),
// 230 pixels to full range; a range of 460 makes 2 tenths a pixel.
struct MultibeamOverlay : OverlayFixture {
  explicit MultibeamOverlay(int range = 460) {
    plot.SetMultibeam(true);
    plot.SetRange(range);
    // Shown, so that mouse moves reach it.
    plot.show();
  }
  // A move with no button held, as the window system sends it.
  void Hover(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), overlay->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(overlay, &move);
  }
};

bool InkedAt(const QImage &image, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (image.rect().contains(x + dx, y + dy) && qAlpha(image.pixel(x + dx, y + dy)) > 0) return true;
  return false;
}

} // namespace

TEST(OverlayMouse, CursorReadoutsByPositionAndRange) {
  struct Case {
    int range;
    QPoint pixel;
    const char *east, *north, *rangeText, *bearing;
  };
  // Origin (200, 300); 230 pixels to full range.
  const Case cases[] = {
      {460, {200, 250}, "0.00", "10.00", "10.00", "0.0\xB0"},
      {460, {300, 300}, "20.00", "0.00", "20.00", "90.0\xB0"},
      {460, {100, 200}, "-20.00", "20.00", "28.28", "315.0\xB0"},
      {460, {150, 300}, "-10.00", "0.00", "10.00", "270.0\xB0"},
      {460, {200, 300}, "0.00", "0.00", "0.00", "0.0\xB0"},
      // Below 100 three decimals, 1000 and above one.
      {92, {200, 200}, "0.000", "4.000", "4.000", "0.0\xB0"},
      {2300, {315, 185}, "115.0", "115.0", "162.6", "45.0\xB0"},
  };
  for (const Case &c : cases) {
    MultibeamOverlay f(c.range);
    TSonarPlotterOverlay &o = *f.overlay;
    ASSERT_EQ(o.Origin(), QPoint(200, 300));
    ASSERT_EQ(o.PlotRadius(), 230);
    f.Hover(c.pixel);
    std::string east, north, range, bearing;
    o.CursorXYText(east, north);
    o.CursorRangeBearingText(range, bearing);
    EXPECT_EQ(east, c.east) << c.range << " " << c.pixel.x() << "," << c.pixel.y();
    EXPECT_EQ(north, c.north) << c.pixel.x() << "," << c.pixel.y();
    EXPECT_EQ(range, c.rangeText) << c.pixel.x() << "," << c.pixel.y();
    EXPECT_EQ(bearing, c.bearing) << c.pixel.x() << "," << c.pixel.y();
  }
}

TEST(OverlayMouse, GeographicReadout) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  globals.SetIsUTM(true);
  globals.SetLLtoEN(true);
  const TLLRec base{57.1, -2.05, 0};
  TENRec grid;
  LatLongToUTM(grid, base, globals.Ellipsoid());

  struct Case {
    const char *name;
    uint8_t unit;
    double headingOffset;
    double east, north; // metres from the base
  };
  // The cursor 10 units straight up the screen.
  const Case cases[] = {
      {"metres", 0, 0, 0, 10},
      {"turned by the heading offset", 0, 90, 10, 0},
      {"feet", 1, 0, 0, 10 / 3.2808399},
      {"yards", 3, 180, 0, -10 / 1.0936133},
  };
  for (const Case &c : cases) {
    MultibeamOverlay f;
    f.plot.SetUnits(c.unit);
    TSonarPlotterOverlay &o = *f.overlay;
    o.SetHeadingOffset(c.headingOffset);
    f.Hover(QPoint(200, 250));
    std::string t1, t2;
    TLLRec position = base;
    o.CursorGeoPosition(TSonarPlotterOverlay::kSourceGiven, t1, t2, position);
    EXPECT_EQ(t1, FormatEasting(grid.East + c.east)) << c.name;
    EXPECT_EQ(t2, FormatNorthing(grid.North + c.north)) << c.name;
    TENRec back;
    LatLongToUTM(back, position, globals.Ellipsoid());
    EXPECT_NEAR(back.East - grid.East, c.east, 0.01) << c.name;
    EXPECT_NEAR(back.North - grid.North, c.north, 0.01) << c.name;
  }

  // From the ship's GPS: nothing while it has no valid position.
  MultibeamOverlay f;
  f.Hover(QPoint(200, 250));
  std::string t1 = "old", t2 = "old";
  TLLRec position;
  f.overlay->CursorGeoPosition(TSonarPlotterOverlay::kSourceGPS, t1, t2, position);
  EXPECT_TRUE(t1.empty() && t2.empty());
  globals.SetGPSPosition(base);
  f.overlay->CursorGeoPosition(TSonarPlotterOverlay::kSourceGPS, t1, t2, position);
  EXPECT_EQ(t2, FormatNorthing(grid.North + 10));
  // Degrees and minutes unless grid positions are asked for.
  globals.SetLLtoEN(false);
  f.overlay->CursorGeoPosition(TSonarPlotterOverlay::kSourceGPS, t1, t2, position);
  TDegMinRec dm;
  LatLongToDegMin(dm, position);
  EXPECT_EQ(t1, FormatLatitudeDegMin(dm));
  EXPECT_EQ(t2, FormatLongitudeDegMin(dm));

  // Without a plot: a zeroed position and the texts left alone.
  TSonarPlotterOverlay bare;
  t1 = t2 = "kept";
  position = base;
  bare.CursorGeoPosition(TSonarPlotterOverlay::kSourceGiven, t1, t2, position);
  EXPECT_EQ(position, TLLRec{});
  EXPECT_EQ(t1, "kept");
}

TEST(OverlayMouse, MeasureBetweenTwoPoints) {
  MultibeamOverlay f;
  TSonarPlotterOverlay &o = *f.overlay;
  int windowPresses = 0, windowReleases = 0;
  o.OnMouseDown = [&](TSonPlot *, Qt::MouseButton, QPoint) { ++windowPresses; };
  o.OnMouseUp = [&](TSonPlot *, Qt::MouseButton, QPoint) { ++windowReleases; };
  // 10 units straight up. (Not from the sonar's origin: the hidden markers
  // wait there, and a press in a marker's box picks it up.)
  QTest::mousePress(&o, Qt::LeftButton, {}, QPoint(150, 250));
  EXPECT_TRUE(o.Measuring());
  EXPECT_EQ(windowPresses, 1);
  QTest::mouseMove(&o, QPoint(150, 200));
  // Dx and Dy are the cursor's offsets from the sonar.
  EXPECT_EQ(o.MeasureHintText(), "Dx=-10.00, Dy=20.00, Rng=10.00, Brg=0.0\xB0");
  o.RedrawDirtyLayers();
  EXPECT_TRUE(InkedAt(*o.Layer(6), 150, 225)); // the measuring line
  // On to a point 20 east and 20 up of the start.
  QTest::mouseMove(&o, QPoint(250, 150));
  EXPECT_EQ(o.MeasureHintText(), "Dx=10.00, Dy=30.00, Rng=28.28, Brg=45.0\xB0");
  QTest::mouseRelease(&o, Qt::LeftButton, {}, QPoint(250, 150));
  EXPECT_FALSE(o.Measuring());
  EXPECT_TRUE(o.MeasureHintText().empty());
  EXPECT_EQ(windowReleases, 1);
  o.RedrawDirtyLayers();
  EXPECT_FALSE(InkedAt(*o.Layer(6), 200, 200));
  // Over a plot that is not multibeam nothing is measured.
  f.plot.SetMultibeam(false);
  QTest::mousePress(&o, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_FALSE(o.Measuring());
  EXPECT_EQ(windowPresses, 2);
  QTest::mouseRelease(&o, Qt::LeftButton, {}, QPoint(100, 100));
}

TEST(OverlayMouse, MarkerPlacedMovedAndHidden) {
  MultibeamOverlay f;
  TSonarPlotterOverlay &o = *f.overlay;
  TMarkerManagerV2 &markers = o.OverlayMarkers();
  TMarkerInfo &c = *markers.Pair(1); // marker C
  c.Shown = true;
  markers.SetPixelPos(c, {100, 100}); // a circle 30 pixels across
  o.InvalidateMarkers();
  o.RedrawDirtyLayers();
  EXPECT_TRUE(InkedAt(*o.Layer(6), 100, 85));
  int windowPresses = 0;
  o.OnMouseDown = [&](TSonPlot *, Qt::MouseButton, QPoint) { ++windowPresses; };

  // Hit boxes: 30 x 30 about the marker, edges outside; a hidden marker's
  // box picks it up as well.
  struct Hit {
    QPoint at;
    TMarkerInfo *marker;
  };
  TMarkerInfo &d = *c.PairNext; // hidden
  markers.SetPixelPos(d, {300, 100});
  for (const Hit &h : {Hit{{100, 100}, &c}, Hit{{114, 114}, &c}, Hit{{115, 100}, nullptr}, Hit{{86, 86}, &c},
                       Hit{{85, 100}, nullptr}, Hit{{300, 100}, &d}, Hit{{200, 100}, nullptr}}) {
    QTest::mousePress(&o, Qt::LeftButton, {}, h.at);
    EXPECT_EQ(o.DragMarker(), h.marker) << h.at.x() << "," << h.at.y();
    QTest::mouseRelease(&o, Qt::LeftButton, {}, h.at);
    EXPECT_EQ(o.DragMarker(), nullptr);
    markers.SetPixelPos(c, {100, 100});
    markers.SetPixelPos(d, {300, 100});
  }
  EXPECT_EQ(windowPresses, 3); // only the presses beside every marker

  // Dragged from (100, 100) to (150, 250): the marker and its plot position
  // follow; the window hears nothing of it and nothing is measured.
  windowPresses = 0;
  QTest::mousePress(&o, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(&o, QPoint(150, 250));
  EXPECT_FALSE(o.Measuring());
  QTest::mouseRelease(&o, Qt::LeftButton, {}, QPoint(150, 250));
  EXPECT_EQ(windowPresses, 0);
  EXPECT_EQ(c.PixelPos, (TSinglePoint{150, 250}));
  EXPECT_EQ(c.PlotPos, (TDoublePoint{-100, 100})); // 2 tenths a pixel from (200, 300)
  EXPECT_EQ(f.plot.CursorPixel(), QPoint(150, 250));
  o.RedrawDirtyLayers();
  EXPECT_TRUE(InkedAt(*o.Layer(6), 150, 235));
  EXPECT_FALSE(InkedAt(*o.Layer(6), 100, 85));
  // The pair's pop-up follows a drag: marker C 25 units straight up.
  o.SetMarkerPopupVisible(1, true);
  auto *popup = qobject_cast<TfrmPopupSonarMarkers *>(o.MarkerPopup(1));
  ASSERT_NE(popup, nullptr);
  QTest::mousePress(&o, Qt::LeftButton, {}, QPoint(150, 250));
  QTest::mouseMove(&o, QPoint(200, 175));
  QTest::mouseRelease(&o, Qt::LeftButton, {}, QPoint(200, 175));
  EXPECT_EQ(popup->panMarker1Range->GetCaption(), QStringLiteral("25.00"));
  o.SetMarkerPopupVisible(1, false);
  // With its partner shown the pair is joined.
  d.Shown = true;
  o.InvalidateMarkers();
  o.RedrawDirtyLayers();
  EXPECT_TRUE(InkedAt(*o.Layer(6), 250, 137));
  EXPECT_TRUE(InkedAt(*o.Layer(6), 200, 160));
  // Hidden (the pair pop-up's clear): gone from the layer.
  c.Shown = d.Shown = false;
  o.InvalidateMarkers();
  o.RedrawDirtyLayers();
  EXPECT_FALSE(InkedAt(*o.Layer(6), 200, 160));
  EXPECT_FALSE(InkedAt(*o.Layer(6), 250, 137));
}

TEST(OverlayMouse, ZoomBoxPlacedFromThePlotsMark) {
  MultibeamOverlay f;
  TSonarPlotterOverlay &o = *f.overlay;
  TPlotMarker zoom;
  zoom.Centre = TDoublePoint{20, 40};
  zoom.HalfSize = TDoublePoint{5, 3};
  o.PlaceZoomBox(zoom, QPoint(200, 300), true, 2);
  const TMarkerInfo &box = *o.FanMarkers().Pair(1);
  EXPECT_EQ(box.PixelSize, (TSinglePoint{10, 6}));
  EXPECT_EQ(box.PixelPos, (TSinglePoint{210, 280}));
  EXPECT_EQ(box.MarkId, 10);
  EXPECT_EQ(box.PairNext, nullptr);
  EXPECT_TRUE(o.LayerDirty(6));
}
