// What the overlay draws: the fan's range graphics (rings over the sector,
// edges, labels, centre line, grid), the compass and attitude insets, and
// the marker layer. Pixels are looked at away from any text, so no font's
// glyphs matter.

#include "SonarTestSupport.h"

#include "sonar/overlay/OverlayInsets.h"
#include "sonar/overlay/OverlayMarkerDrawing.h"
#include "sonar/overlay/OverlayRangeGraphics.h"
#include "sonar/overlay/SonarPlotterOverlay.h"

#include <QLabel>
#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

namespace {

constexpr uint32_t kInk = 0xFFFF8000u;

QImage ClearLayer(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Something drawn at the pixel or right beside it (lines are anti-aliased).
bool Inked(const QImage &image, double x, double y) {
  const int cx = int(std::lround(x)), cy = int(std::lround(y));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (image.rect().contains(cx + dx, cy + dy) && qAlpha(image.pixel(cx + dx, cy + dy)) > 0) return true;
  return false;
}

bool Blank(const QImage &image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

// A fan 400 pixels high with its apex at (400, 450) on an 800 x 500 layer.
TRangeGraphics FanGraphics() {
  TRangeGraphics g;
  g.RingCount = 4;
  g.Range = 500;
  g.FanRect = TRect{0, 50, 800, 450};
  g.RingColour = kInk;
  return g;
}

} // namespace

TEST(OverlayGraphics, RingsFollowTheFanSector) {
  TRangeGraphics g = FanGraphics();
  g.RingsOn = true;
  QImage layer = ClearLayer(800, 500);
  ASSERT_TRUE(DrawRangeLayer(layer, g));
  EXPECT_EQ(RangeApex(g, 800), QPoint(400, 450));
  // Rings every 100 pixels up the centre of the fan; the outermost 2 pixels
  // further out.
  for (int e = 1; e <= 3; ++e) {
    EXPECT_TRUE(Inked(layer, 400, 450 - 100 * e)) << e;
    EXPECT_FALSE(Inked(layer, 400, 450 - 100 * e + 50)) << e;
  }
  EXPECT_TRUE(Inked(layer, 400, 48));
  EXPECT_FALSE(Inked(layer, 400, 52));
  // Inside the sector (the default limits: 30 to 150 degrees) and not beyond.
  const double r = 200, in = 35 * M_PI / 180, out = 25 * M_PI / 180;
  EXPECT_TRUE(Inked(layer, 400 + r * std::cos(in), 450 - r * std::sin(in)));
  EXPECT_FALSE(Inked(layer, 400 + r * std::cos(out), 450 - r * std::sin(out)));
  EXPECT_FALSE(Inked(layer, 400 - r * std::cos(out), 450 - r * std::sin(out)));
  // Nothing below the apex.
  EXPECT_FALSE(Inked(layer, 400, 480));
}

TEST(OverlayGraphics, EdgesCentreLineAndGrid) {
  struct Case {
    const char *name;
    bool flipped, sector, cross, grid;
    std::vector<QPointF> inked, clear;
  };
  // Edges at 30 degrees over the horizontal (120.04 and 239.96 clockwise
  // from up), 200 pixels out: (400 +- 173.2, 350).
  const Case cases[] = {
      {"sector", false, true, false, false, {{573.2, 350}, {226.8, 350}, {486.6, 400}}, {{400, 350}, {573.2, 250}}},
      {"flipped sector", true, true, false, false, {{573.2, 100}, {226.8, 100}}, {{573.2, 350}}},
      {"cross", false, false, true, false, {{400, 300}, {400, 60}}, {{420, 300}}},
      {"flipped cross", true, false, true, false, {{400, 20}, {400, 400}}, {{420, 300}}},
      // Grid of 100 pixels: columns through the apex, rows above it.
      {"grid", false, false, false, true, {{500, 10}, {100, 490}, {250, 350}, {250, 50}}, {{250, 300}, {450, 300}}},
  };
  for (const Case &c : cases) {
    TRangeGraphics g = FanGraphics();
    g.Flipped = c.flipped;
    g.SectorOn = c.sector;
    g.CrossOn = c.cross;
    g.GridOn = c.grid;
    QImage layer = ClearLayer(800, 500);
    DrawRangeLayer(layer, g);
    for (const QPointF &p : c.inked) EXPECT_TRUE(Inked(layer, p.x(), p.y())) << c.name << " " << p.x() << "," << p.y();
    for (const QPointF &p : c.clear) EXPECT_FALSE(Inked(layer, p.x(), p.y())) << c.name << " " << p.x() << "," << p.y();
  }
}

TEST(OverlayGraphics, RangeLabelsInEveryUnit) {
  struct Case {
    uint8_t unit;
    int ring;
    const char *text;
  };
  // 500 (50.0 in the unit) over 4 rings.
  const Case cases[] = {{1, 1, "12.5ft"}, {1, 2, "25.0ft"},  {1, 3, "37.5ft"}, {1, 4, "50.0ft"},
                        {0, 2, "25.0m"},  {2, 4, "50.0ftm"}, {3, 1, "12.5yd"}};
  for (const Case &c : cases) EXPECT_EQ(RangeLabelText(500, 4, c.ring, c.unit), c.text);
  // The labels are drawn in the ring colour beside the edges.
  TRangeGraphics g = FanGraphics();
  g.LabelsOn = true;
  QImage layer = ClearLayer(800, 500);
  DrawRangeLayer(layer, g);
  EXPECT_FALSE(Blank(layer));
  EXPECT_FALSE(Inked(layer, 400, 300));
}

TEST(OverlayGraphics, ZoomModeWaitsForAZoomedPing) {
  TRangeGraphics g = FanGraphics();
  g.RingsOn = true;
  g.ZoomMode = g.ZoomGraphics = true;
  QImage layer = ClearLayer(800, 500);
  layer.fill(QColor(1, 2, 3));
  // No zoomed ping yet: the layer keeps its picture.
  EXPECT_FALSE(DrawRangeLayer(layer, g));
  EXPECT_EQ(layer.pixel(5, 5), QColor(1, 2, 3).rgb());
  g.Zoom.ZoomHeight = 100;
  g.ZoomFirstBeam = 10;
  g.ZoomLastBeam = 200;
  g.LeftButtonDown = true; // nor while the operator drags
  EXPECT_FALSE(DrawRangeLayer(layer, g));
  g.LeftButtonDown = false;
  // A window straight above the sonar, its near edge at the origin: the
  // apex at the fan's bottom, centred.
  g.Zoom.ZoomRect = QRect(300, 0, 200, 100);
  g.Zoom.MainOrigin = QPoint(400, 450);
  g.Zoom.ZoomNearOffset = 0;
  EXPECT_EQ(RangeApex(g, 800), QPoint(400, 450));
  EXPECT_TRUE(DrawRangeLayer(layer, g));
  EXPECT_EQ(qAlpha(layer.pixel(5, 5)), 0);
  // Without the zoom graphics the layer is only cleared.
  g.ZoomGraphics = false;
  layer.fill(QColor(1, 2, 3));
  EXPECT_TRUE(DrawRangeLayer(layer, g));
  EXPECT_TRUE(Blank(layer));
}

TEST(OverlayGraphics, InsetDialsAndOpacity) {
  const int s = 200;
  const TInsetLook look{0xFF00FF00u, 0xFF000040u, kOverlayFallbackFamily};
  QImage dial = ClearLayer(s, s);
  DrawCompassDial(dial, look);
  EXPECT_EQ(dial.pixel(100, 60), 0xFF000040u); // the face
  EXPECT_EQ(qAlpha(dial.pixel(1, 1)), 0);      // outside the circle
  EXPECT_TRUE(Inked(dial, 100, 5));            // the north tick
  // The attitude dial: the value box at the left, the dial beside it.
  QImage attitude = ClearLayer(s + s / 3, s);
  DrawAttitudeDial(attitude, look);
  EXPECT_EQ(attitude.pixel(166, 150), 0xFF000040u);
  EXPECT_EQ(attitude.pixel(60, 40), 0xFF000040u);
  EXPECT_EQ(qAlpha(attitude.pixel(20, 190)), 0);
  // Half opacity reaches the picture.
  const TInsetLook faint{0x8000FF00u, 0x80000040u, kOverlayFallbackFamily};
  DrawCompassDial(dial, faint);
  EXPECT_EQ(qAlpha(dial.pixel(100, 60)), 0x80);
}

TEST(OverlayGraphics, CompassNeedleFollowsTheHeading) {
  const int s = 200;
  const TInsetLook look{0xFF00FF00u, 0xFF000040u, kOverlayFallbackFamily};
  struct Case {
    double heading, offset, trueNorth;
    QPoint inked, clear; // along the needle, and where it would be at 0
  };
  const Case cases[] = {
      {0, 0, 0, {100, 35}, {165, 100}},
      {90, 0, 0, {165, 100}, {100, 35}},
      {200, 45, 25, {35, 100}, {100, 35}}, // 270
      {180, -10, 10, {100, 165}, {100, 35}},
  };
  for (const Case &c : cases) {
    QImage needle = ClearLayer(s, s);
    DrawCompassNeedle(needle, look, TSonarPlotterOverlay::NormalizeDegrees(c.heading + c.offset + c.trueNorth));
    EXPECT_EQ(needle.pixel(c.inked), 0xFF00FF00u) << c.heading;
    EXPECT_EQ(qAlpha(needle.pixel(c.clear)), 0) << c.heading;
  }
  // Heading 350 with an offset of 15: the needle at 5 degrees.
  QPointF corners[4];
  CompassNeedleCorners(s, TSonarPlotterOverlay::NormalizeDegrees(350 + 15), corners);
  EXPECT_NEAR(corners[0].x(), 100 + 85 * std::sin(5 * M_PI / 180), 1e-9);
  EXPECT_NEAR(corners[0].y(), 100 - 85 * std::cos(5 * M_PI / 180), 1e-9);
  // A tiny inset draws no text and does not fail.
  QImage tiny = ClearLayer(5, 5);
  DrawCompassNeedle(tiny, look, 10);
  QImage tinyAttitude = ClearLayer(6, 5);
  DrawAttitudeIndicator(tinyAttitude, look, 10, 10);
}

TEST(OverlayGraphics, AttitudeIndicatorPitchAndRoll) {
  const int s = 200, a = s / 3; // centre (166, 100)
  const TInsetLook look{0xFF00FF00u, 0xFF000040u, kOverlayFallbackFamily};
  struct Case {
    double pitch, roll;
  };
  for (const Case &c : {Case{0, 0}, Case{10, 0}, Case{-20, 0}, Case{0, 90}, Case{15, 30}}) {
    QImage layer = ClearLayer(s + a, s);
    DrawAttitudeIndicator(layer, look, c.pitch, c.roll);
    // The left horizon bar, shifted by the pitch and turned with the roll.
    const double b = s / 2.0, shift = c.pitch * -((b - 6) / 90);
    QTransform t;
    t.translate(b + a, b);
    t.rotate(-c.roll);
    t.translate(-(b + a), -b);
    const QPointF bar = t.map(QPointF(b - s / 4.0 + a, b - shift));
    const QPointF level = t.map(QPointF(b - s / 4.0 + a, b - shift + 12));
    EXPECT_TRUE(Inked(layer, bar.x(), bar.y())) << c.pitch << " " << c.roll;
    EXPECT_FALSE(Inked(layer, level.x(), level.y())) << c.pitch << " " << c.roll;
  }
}

TEST(OverlayGraphics, MarkerShapes) {
  struct Case {
    uint8_t id;
    std::vector<QPointF> inked, clear;
  };
  // A 30 x 30 marker at (50, 50).
  const Case cases[] = {
      {0, {{60, 50}, {50, 40}}, {{60, 60}}},
      {1, {{60, 50}, {57.5, 57.5}}, {{60, 60}}},
      {2, {{65, 50}, {50, 35}}, {{50, 50}, {60, 50}}},
      {3, {{65, 50}, {57.5, 50}}, {{50, 50}, {61, 50}}},
      {4, {{65, 50}, {50, 35}, {50, 65}}, {{35, 50}, {50, 50}}}, // open on the left
      {5, {{65, 50}, {57.5, 50}}, {{35, 50}, {50, 50}}},
      {6, {{57.5, 50}, {50, 65}}, {{42.5, 50}, {50, 50}}}, // open on the left
      {7, {{57.5, 50}, {53.75, 50}}, {{42.5, 50}}},
      {8, {}, {{50, 50}, {65, 50}}},
      {9, {}, {{50, 50}, {65, 50}}},
      {10, {{65, 50}, {50, 35}}, {{35, 50}}},
  };
  for (const Case &c : cases) {
    TMarkerInfo m;
    m.MarkId = c.id;
    m.Shown = true;
    m.Colour = kInk;
    m.PixelPos = {50, 50};
    m.PixelSize = {30, 30};
    QImage layer = ClearLayer(100, 100);
    {
      QPainter p(&layer);
      DrawMarkerFigure(p, m);
    }
    for (const QPointF &q : c.inked)
      EXPECT_TRUE(Inked(layer, q.x(), q.y())) << int(c.id) << " " << q.x() << "," << q.y();
    for (const QPointF &q : c.clear)
      EXPECT_FALSE(Inked(layer, q.x(), q.y())) << int(c.id) << " " << q.x() << "," << q.y();
    m.Shown = false;
    QImage hidden = ClearLayer(100, 100);
    QPainter p(&hidden);
    DrawMarkerFigure(p, m);
    p.end();
    EXPECT_TRUE(Blank(hidden)) << int(c.id);
  }
}

TEST(OverlayGraphics, MarkerLayerLinksPairsAndMeasures) {
  TMarkerManagerV2 markers(4), fan(2);
  markers.SetColour(kInk);
  TMarkerInfo &a = *markers.Pair(0);
  a.Shown = a.PairNext->Shown = true;
  markers.SetPixelPos(a, {100, 100});
  markers.SetPixelPos(*a.PairNext, {200, 100});
  TMarkerLayerState state;
  QImage layer = ClearLayer(300, 300);
  DrawMarkerLayer(layer, markers, fan, state);
  EXPECT_TRUE(Inked(layer, 150, 100)); // the pair's line
  EXPECT_FALSE(Inked(layer, 150, 200));
  // One of the pair hidden: no line.
  a.PairNext->Shown = false;
  DrawMarkerLayer(layer, markers, fan, state);
  EXPECT_FALSE(Inked(layer, 150, 100));
  EXPECT_TRUE(Inked(layer, 100, 90)); // the marker itself
  // The measuring line with arrow heads at both ends.
  state.Measuring = true;
  state.MeasureStart = QPointF(50, 200);
  state.MeasureEnd = QPointF(250, 200);
  DrawMarkerLayer(layer, markers, fan, state);
  EXPECT_TRUE(Inked(layer, 150, 200));
  EXPECT_TRUE(Inked(layer, 245, 197)); // a barb
  EXPECT_TRUE(Inked(layer, 55, 203));
}

TEST(OverlayGraphics, TheOverlaysLayersAndRateText) {
  sonar_test::OverlayFixture f;
  TSonarPlotterOverlay &o = *f.overlay;
  o.RedrawDirtyLayers();
  // Without the sensor the insets are blank; with it the dials show.
  for (int k = 2; k <= 5; ++k) EXPECT_TRUE(Blank(*o.Layer(k))) << k;
  o.SetHaveZephAttSen(true);
  for (int k = 2; k <= 5; ++k) EXPECT_FALSE(Blank(*o.Layer(k))) << k;
  // The range graphics of a multibeam plot in the plot's ring colour.
  f.plot.SetNRangeRings(4);
  f.plot.SetRangeRingsOn(true);
  f.plot.SetMultibeam(true);
  o.RedrawDirtyLayers();
  const TPaletteEntry ring = (*f.plot.SharedPalette())[1];
  const int radius = 230 / 4; // the fan is 230 pixels high
  EXPECT_EQ(o.Layer(1)->pixel(200, 300 - radius), qRgb(ring.Red, ring.Green, ring.Blue));

  // The rate text: hidden unless asked for, or shown for an external trigger.
  o.RateTimerTick();
  EXPECT_TRUE(o.RateLabel()->isHidden());
  o.SetTTLTrigger(true);
  o.RateTimerTick();
  EXPECT_FALSE(o.RateLabel()->isHidden());
  EXPECT_EQ(o.RateLabel()->text(), "TTL Trig ON (Rate: 0.0Hz)");
  o.SetTTLTrigger(false);
  o.RateTimerTick();
  EXPECT_EQ(o.RateLabel()->text(), "FPS: 0.0 f/s - DPS: 0.0 d/s");
  EXPECT_EQ(o.RateLabel()->y(), 5);
  EXPECT_EQ(o.RateLabel()->x(), 400 - o.RateLabel()->width() - 20);
  EXPECT_EQ(o.RateTimer().interval(), 999);
}

TEST(OverlayGraphics, RateTextCountsPingsDrawnAndReceived) {
  sonar_test::OverlayFixture f;
  TSonarPlotterOverlay &o = *f.overlay;
  o.RateLabel()->show();
  f.plot.SetMultibeam(true); // the fan's first drawing: it learns that the rate text shows
  const std::vector<uint8_t> row(64, 120);
  auto pings = [&](int n, bool draw) { // n pings of 10 lines
    for (int i = 0; i < n; ++i) {
      for (int r = 0; r <= 9; ++r) o.AddBeamLine(row.data(), r, r == 9, int(row.size()), 9);
      if (draw) o.RedrawDirtyLayers();
    }
  };
  o.RateTimerTick(); // counts from here
  pings(1, true);
  o.RateTimerTick();
  EXPECT_DOUBLE_EQ(o.FrameRate(), 1);
  EXPECT_DOUBLE_EQ(o.DataRate(), 1);
  // Each rate is the mean of the tick's count and the last rate.
  pings(3, true);
  o.RateTimerTick();
  EXPECT_DOUBLE_EQ(o.FrameRate(), 2);
  EXPECT_DOUBLE_EQ(o.DataRate(), 2);
  EXPECT_EQ(o.RateLabel()->text().toStdString(), "FPS: 2.0 f/s - DPS: 2.0 d/s");
  // A ping that comes while the last one waits to be drawn is not taken.
  pings(2, false);
  o.RedrawDirtyLayers();
  o.RateTimerTick();
  EXPECT_DOUBLE_EQ(o.FrameRate(), 1.5);
  EXPECT_DOUBLE_EQ(o.DataRate(), 1.5);
}
