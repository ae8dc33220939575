// The overlay over a sonar plot: its layers (and the ones a plot that turns
// multibeam gets), the inset corners and origin by display mode, the fan
// rectangle, following the plot, redraws only on the 75 ms timer for what
// was marked, the sensor values, and its settings.

#include "SonarTestSupport.h"
#include "TestSettings.h"
#include "TestSupport.h"

#include "sonar/overlay/SonarPlotterOverlay.h"

#include <gtest/gtest.h>

using namespace sonar_test;
using testing_support::TempSettings;

TEST(SonarOverlay, LayersFollowTheParentPlot) {
  OverlayFixture f;
  TSonarPlotterOverlay &o = *f.overlay;
  // On a plot that is not multibeam: layers 2 to 6 only.
  EXPECT_EQ(o.LayerShift(), 2);
  EXPECT_EQ(o.LayerCount(), 5);
  EXPECT_EQ(o.Layer(0), nullptr);
  EXPECT_EQ(o.Layer(1), nullptr);
  ASSERT_NE(o.Layer(6), nullptr);
  EXPECT_EQ(o.LayerLocation(6), QRect(0, 0, 400, 300));
  // Without a parent plot: all seven.
  TSonarPlotterOverlay bare;
  EXPECT_EQ(bare.LayerCount(), 7);
  EXPECT_FALSE(bare.Multibeam());
  // A plot that turns multibeam later gets the fan and its range graphics,
  // drawn at the next redraw.
  f.plot.SetMultibeam(true);
  EXPECT_TRUE(o.Multibeam());
  EXPECT_EQ(o.LayerCount(), 7);
  ASSERT_NE(o.Layer(0), nullptr);
  EXPECT_EQ(o.LayerLocation(1), QRect(0, 0, 400, 300));
  const int fan = o.LayerDraws(0);
  o.RedrawDirtyLayers();
  EXPECT_GT(o.LayerDraws(0) + o.LayerDraws(1), fan);
  EXPECT_FALSE(o.LayerDirty(0));
}

TEST(SonarOverlay, InsetsAndOrigin) {
  OverlayFixture f; // 400 x 300
  TSonarPlotterOverlay &o = *f.overlay;
  EXPECT_EQ(o.InsetSize(), 75);
  EXPECT_EQ(o.InsetExtra(), 25);
  EXPECT_EQ(o.CompassAttitudePosition(), CompAttTopRightBottomRight);
  EXPECT_EQ(o.LayerLocation(2), QRect(325, 0, 75, 75)); // compass
  EXPECT_EQ(o.LayerLocation(4), QRect(325, 0, 75, 75));
  EXPECT_EQ(o.LayerLocation(3), QRect(300, 225, 100, 75)); // attitude
  EXPECT_EQ(o.LayerLocation(5), QRect(300, 225, 100, 75));
  EXPECT_EQ(o.Origin(), QPoint(200, 150));

  struct Case {
    TDisplayModes plotMode;
    bool switched;
    TSonarDisplayMode mode;
    TZephAttSenPosition corners;
    QPoint origin;
  };
  const Case cases[] = {
      {dmUp, false, DisplayModeUp, CompAttTopLeftTopRight, QPoint(200, 150)},
      {dmUp, true, DisplayModeUp, AttCompTopLeftTopRight, QPoint(200, 150)},
      {dmLeft, false, DisplayModeLeft, CompAttTopRightBottomRight, QPoint(0, 150)},
      {dmDown, false, DisplayModeDown, CompAttBottomRightBottomLeft, QPoint(200, 0)},
      {dmRight, true, DisplayModeRight, AttCompBottomLeftTopLeft, QPoint(400, 150)},
      // A free plot that is not multibeam is shown centred.
      {dmFree, false, DisplayModeCentre, CompAttTopRightBottomRight, QPoint(200, 150)},
  };
  for (const Case &c : cases) {
    OverlayFixture g;
    g.overlay->SetCompassAttitudeSwitch(c.switched);
    g.plot.SetDisplayMode(c.plotMode);
    g.overlay->SyncWithPlot();
    EXPECT_EQ(g.overlay->DisplayMode(), c.mode) << int(c.plotMode);
    EXPECT_EQ(g.overlay->CompassAttitudePosition(), c.corners) << int(c.plotMode);
  }
  // Up: the origin goes to the bottom edge (a multibeam head not flipped).
  OverlayFixture m;
  m.plot.SetMultibeam(true);
  m.plot.SetDisplayMode(dmFree);
  m.overlay->SyncWithPlot();
  EXPECT_EQ(m.overlay->DisplayMode(), DisplayModeTalmira);
  EXPECT_EQ(m.overlay->Origin(), QPoint(200, 300));

  // Without auto positioning the switch moves the corners to the other
  // group and back.
  OverlayFixture s;
  s.overlay->SetAutoPositioning(false);
  s.overlay->SetCompassAttitudeSwitch(true);
  EXPECT_EQ(s.overlay->CompassAttitudePosition(), CompAttTopRightBottomRight);
  s.overlay->SetCompassAttitudeSwitch(false);
  EXPECT_EQ(s.overlay->CompassAttitudePosition(), AttCompTopRightBottomRight);
}

TEST(SonarOverlay, FanRectangle) {
  struct Case {
    int w, h;
    bool flipped, zoom;
    TRect fan;
  };
  const Case cases[] = {
      // Wide: full height, round(400 x 1.7354) = 694 wide, centred.
      {1000, 400, false, false, {153, 0, 847, 400}},
      // Tall: full width, round(400 / 1.7354) = 230 high at the bottom...
      {400, 600, false, false, {0, 370, 400, 600}},
      // ... or at the top for a flipped head; zoom mode takes it all.
      {400, 600, true, false, {0, 0, 400, 230}},
      {400, 600, false, true, {0, 0, 400, 600}},
  };
  for (const Case &c : cases) {
    TSonarPlotterOverlay o;
    o.resize(c.w, c.h);
    o.SetHeadFlipped(c.flipped);
    o.SetZoomMode(c.zoom);
    o.CalcFanRect();
    EXPECT_EQ(o.FanRect(), c.fan) << c.w << "x" << c.h;
  }
}

TEST(SonarOverlay, FollowsThePlot) {
  OverlayFixture f;
  TSonarPlotterOverlay &o = *f.overlay;
  f.plot.SetRange(250);
  EXPECT_DOUBLE_EQ(o.PlotRange(), 250);
  EXPECT_EQ(o.PlotRadius(), f.plot.Radius());
  EXPECT_DOUBLE_EQ(o.RangePerPixel(), 250.0 / f.plot.Radius());
  f.plot.SetNRangeRings(7);
  EXPECT_EQ(o.RingCount(), 7);
  // Marker colour: the plot's overlay key colour, opaque.
  const TPaletteEntry key = (*f.plot.SharedPalette())[128];
  EXPECT_EQ(o.OverlayMarkers().Colour(),
            0xFF000000u | (uint32_t(key.Red) << 16) | (uint32_t(key.Green) << 8) | key.Blue);
  // The plot's picture goes beneath the layers.
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(QColor(10, 20, 30));
  o.SetPlotPicture(picture);
  EXPECT_EQ(o.Composed().pixelColor(5, 5), QColor(10, 20, 30));
}

TEST(SonarOverlay, LayersAreDrawnOnTheTimerOnly) {
  OverlayFixture f;
  TSonarPlotterOverlay &o = *f.overlay;
  ASSERT_TRUE(testing_support::WaitFor([&] { return !o.LayerDirty(6); }));
  const int before = o.LayerDraws(6);
  // Setters mark; the tick draws once for all of them.
  o.InvalidateMarkers();
  o.InvalidateMarkers();
  o.SetRangeUnit(1);
  EXPECT_TRUE(o.LayerDirty(6));
  EXPECT_EQ(o.LayerDraws(6), before);
  ASSERT_TRUE(testing_support::WaitFor([&] { return !o.LayerDirty(6); }));
  EXPECT_EQ(o.LayerDraws(6), before + 1);
  // A changed mounting settles on its own timer, with no wait in the call.
  o.SetHeadFlipped(true);
  EXPECT_FALSE(o.GeometryDirty());
  EXPECT_TRUE(testing_support::WaitFor([&] { return o.GeometryDirty(); }));
}

TEST(SonarOverlay, SensorValues) {
  OverlayFixture f;
  TSonarPlotterOverlay &o = *f.overlay;
  // Without the sensor nothing is taken.
  o.SetSensorHeading(10);
  EXPECT_EQ(o.SensorHeading(), 0);
  o.SetHaveZephAttSen(true);
  const int needle = o.LayerDraws(4), attitude = o.LayerDraws(5);
  o.SetSensorHeading(10);
  EXPECT_EQ(o.LayerDraws(4), needle + 1);
  o.SetSensorHeading(10); // the same heading: no redraw
  EXPECT_EQ(o.LayerDraws(4), needle + 1);
  o.SetSensorRoll(2);
  o.SetSensorRoll(2);
  o.SetSensorPitch(2);
  EXPECT_EQ(o.LayerDraws(5), attitude + 2);
  int offsetChanges = 0;
  o.OnCompassOffsetChange = [&](QObject *) { ++offsetChanges; };
  o.SetHeadingOffset(3);
  o.SetTrueNorthOffset(1);
  o.SetPitchOffset(1);
  EXPECT_EQ(offsetChanges, 2);
  // A new heading source starts the values again.
  f.plot.SetHeadingSource(1);
  EXPECT_EQ(o.SensorHeading(), 0);
  EXPECT_EQ(o.SensorRoll(), 0);
  struct Norm {
    double in, out;
  };
  for (const Norm &n : {Norm{-10, 350}, Norm{360, 0}, Norm{725, 5}, Norm{-720, 0}, Norm{359.5, 359.5}})
    EXPECT_DOUBLE_EQ(TSonarPlotterOverlay::NormalizeDegrees(n.in), n.out) << n.in;
}

TEST(SonarOverlay, SettingsRoundTrip) {
  TempSettings s;
  const std::string key = "Apps\\Sonar\\Sonar";
  {
    TSonarPlotterOverlay o;
    o.LoadOverlaySettings(&s.reg, key); // defaults
    EXPECT_EQ(o.CompassForegroundColour(), 0xFF00FF00u);
    EXPECT_EQ(o.CompassBackgroundColour(), 0xFF000040u);
    EXPECT_EQ(o.CompassAttitudePosition(), CompAttTopRightBottomRight);
    EXPECT_TRUE(o.AutoPositioning());
    EXPECT_EQ(o.Smoothing(), 2);
    o.SetComponentOpacity(0x80);
    EXPECT_EQ(o.CompassForegroundColour(), 0x8000FF00u);
    o.SetHeadingOffset(12.5);
    o.SetHaveZephAttSen(true);
    o.OverlayMarkers().Pair(1)->Shown = true;
    o.OverlayMarkers().SetPosition(*o.OverlayMarkers().Pair(1), TDoublePoint{30, -40});
    o.SetTTLTrigger(true);
    // The pair pop-up of E-F open.
    o.show();
    o.SetMarkerPopupVisible(2, true);
    ASSERT_TRUE(o.IsMarkerPopupVisible(2));
    o.SaveOverlaySettings(&s.reg, key);
    o.SetMarkerPopupVisible(2, false);
  }
  EXPECT_TRUE(s.reg.ReadBool(key, "OverlayMarkerFormVisible3", false));
  EXPECT_TRUE(s.reg.ValueExists(key, "OverlayMarkerFormVisible"));
  EXPECT_FALSE(s.reg.ReadBool(key, "OverlayMarkerFormVisible", true));
  EXPECT_EQ(s.reg.ReadByte(key, "CompassOpacity", 0), 0x80);
  EXPECT_EQ(uint32_t(s.reg.ReadInteger(key, "CompassForegroundColour", 0)), 0x8000FF00u);
  EXPECT_FALSE(s.reg.ValueExists(key, "FPScounter")); // not while externally triggered
  EXPECT_TRUE(s.reg.ReadBool(key, "OverlayMarker3On", false));

  OverlayFixture f;
  f.plot.show();
  TSonarPlotterOverlay &o = *f.overlay;
  o.LoadOverlaySettings(&s.reg, key);
  o.LoadOverlayMarkers(&s.reg, key);
  EXPECT_TRUE(o.IsMarkerPopupVisible(2));
  EXPECT_FALSE(o.IsMarkerPopupVisible(0));
  EXPECT_TRUE(o.HaveZephAttSen());
  EXPECT_DOUBLE_EQ(o.HeadingOffset(), 12.5);
  EXPECT_EQ(o.ComponentOpacity(), 0x80);
  EXPECT_EQ(o.CompassBackgroundColour(), 0x80000040u);
  TDoublePoint a, b;
  EXPECT_FALSE(o.MarkerPairPoints(1, a, b)); // only the first of pair 1 is on
  EXPECT_EQ(o.OverlayMarkers().Pair(1)->PlotPos, (TDoublePoint{30, -40}));
  o.SetMarkerPopupVisible(2, false);
}
