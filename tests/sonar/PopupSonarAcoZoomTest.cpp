// The acoustic zoom window: pings drawn through the main plot into the
// zoom view, the pings skipped after a change of a steerable head's zoom,
// the zoom box dragged and kept on the plot, flip and invert, a replay
// window following the pings, the settings kept in the main plot, the
// record the head is sent, and the window hosted by a dock window.

#include "sonar/popups/PopupSonarAcoZoom.h"
#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "TestSettings.h"
#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/settings/RegistryCtrl.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/popups/PlotPopupFactory.h"
#include "sonar/window/AcoZoomDockForm.h"

#include <QTest>
#include <TestSupport.h>
#include <cmath>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

// The zoom section (tag 8) of a ping: zoom factor 1 points the zoom line at
// the reply's own samples from `first`, `count` of them; then the zoom
// centre and the window's size the head recorded.
std::vector<uint8_t> AcoZoomSection(int first, int count, TDoublePoint centre = {}, int width = 0, int height = 0) {
  std::vector<uint8_t> s(size_t(SectionLength(8)), 0);
  const MutableByteSpan b(s.data(), s.size());
  s[0] = 8;
  s[1] = 1;
  StoreLE<uint16_t>(b, 6, uint16_t(first));
  StoreLE<uint16_t>(b, 8, uint16_t(count));
  StoreLE<double>(b, 10, centre.X);
  StoreLE<double>(b, 18, centre.Y);
  StoreLE<int32_t>(b, 26, width);
  StoreLE<int32_t>(b, 30, height);
  return s;
}

// 200 samples straight down: the near half at 40, the far half at 200.
ScanLine AcoZoomPing(TDoublePoint centre = {}, int width = 0, int height = 0) {
  std::vector<uint8_t> samples(200, 40);
  std::fill(samples.begin() + 100, samples.end(), uint8_t(200));
  return ScanLine().Bearing(0).Steps(1).Samples(samples).Sections(AcoZoomSection(0, 200, centre, width, height));
}

// A main plot of radius 99 about (101, 101), 10 m over the radius and 500
// bins, whose zoom window opens in a 100 x 100 client at (20, 20).
struct AcoZoomRig : PlotFixture<> {
  int acoZooms = 0;
  AcoZoomRig() {
    plot.SetRange(100);
    plot.SetSampleBins(500);
    plot.Popups().Factory = MakePlotPopup;
    plot.Popups().AcoZoomBounds = TRect{20, 20, 100 + 2 * TfrmChildForm::kBorder,
                                        100 + 2 * TfrmChildForm::kBorder + TfrmChildForm::kCaptionHeight};
    plot.OnAcoZoom = [this](QObject *) { ++acoZooms; };
    plot.show();
  }
  ~AcoZoomRig() {
    plot.Popups().FreeAll();
    popup_test::RunDeferredDeletes();
  }
  TfrmPopupSonarAcoZoom *Open(TDoublePoint centre) {
    plot.SetAcoZoomPos(centre);
    plot.Popups().Show(TPlotPopupKind::AcoZoom, true);
    return Window();
  }
  TfrmPopupSonarAcoZoom *Window() {
    return qobject_cast<TfrmPopupSonarAcoZoom *>(plot.Popups().Form(TPlotPopupKind::AcoZoom));
  }
  void Ping(const ScanLine &l) { Plot(l, true); }
  uint8_t ZoomAt(int x, int y) { return Window()->SonZoomPlot->Canvas().Pixel(x, y); }
};

// A drag as the mouse makes it: small steps, so that the cursor stays on
// the box it moves.
void AcoZoomDrag(QWidget *plot, QPoint from, QPoint to) {
  QTest::mousePress(plot, Qt::LeftButton, {}, from);
  const QPoint d = to - from;
  const int steps = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / 3);
  for (int k = 1; k <= steps; ++k) QTest::mouseMove(plot, from + d * k / steps);
}

TColourMap FullMap() {
  TColourMap map;
  BuildColourMap(0, 255, map);
  return map;
}

} // namespace

// A box 5 m below the centre, magnified 4 times: the ping's far half, which
// starts 5 m out, fills the lower half of the zoom view as it fills the
// main plot below 5 m; beside the ray only background.
TEST(AcoZoomWindow, PingsThroughTheMainPlotShowMagnifiedInTheZoomView) {
  AcoZoomRig f;
  TfrmPopupSonarAcoZoom *w = f.Open({0, -50});
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  TSonPlot &zoom = *w->SonZoomPlot;
  ASSERT_EQ(zoom.size(), QSize(100, 100));
  EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});
  EXPECT_EQ(w->HalfSize(), (TDoublePoint{12.5, 12.5})) << "25 % of the view, halved";
  EXPECT_EQ(zoom.Radius(), 396) << "4 x 99";
  EXPECT_EQ(zoom.Centre(), QPoint(50, -150));
  // Half sizes of 12.5 pixels (12 when rounded) about the box centre.
  const TZoomBox box = w->ZoomBox();
  EXPECT_EQ((std::array<int, 4>{box.Left, box.Top, box.Right, box.Bottom}), (std::array<int, 4>{89, 139, 113, 163}));

  f.Ping(AcoZoomPing());
  const TColourMap map = FullMap();
  for (int y : {5, 20, 35, 44, 55, 65, 80, 95}) {
    SCOPED_TRACE(y);
    // Main plot: pixel i below the centre shows sample 2i; the zoom view's
    // row y lies (y + 150) / 397 of the ray out.
    const int mainSample = 2 * y, zoomSample = (y + 150) * 200 / 397;
    EXPECT_EQ(f.At(101, 101 + y), map[mainSample < 100 ? 40 : 200]);
    EXPECT_EQ(f.ZoomAt(50, y), map[zoomSample < 100 ? 40 : 200]);
  }
  EXPECT_EQ(f.ZoomAt(30, 50), TBasicSonPlot::kBackground);
  EXPECT_EQ(f.ZoomAt(70, 50), TBasicSonPlot::kBackground);
  const TBearingLineRec *line = zoom.Line(0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->ZoomLine, 1);
}

// In steerable multibeam mode a change of the zoom (here the bins) leaves
// the six pings that still carry the old zoom undrawn; the seventh is drawn.
// Outside that mode every ping is drawn.
TEST(AcoZoomWindow, SixPingsAfterAChangeOfASteerableHeadsZoomAreSkipped) {
  AcoZoomRig f;
  TfrmPopupSonarAcoZoom *w = f.Open({0, -50});
  TSonPlot &zoom = *w->SonZoomPlot;
  f.plot.SetSampleBins(400);
  EXPECT_FALSE(w->Pending()) << "not steerable: nothing to wait for";
  f.Ping(AcoZoomPing());
  EXPECT_NE(zoom.Line(0), nullptr);

  f.plot.SetSteerableMultibeam(true);
  f.Ping(AcoZoomPing()); // the zoom view takes the mode from the ping
  EXPECT_TRUE(zoom.SteerableMultibeam());
  f.plot.SetSampleBins(500);
  EXPECT_TRUE(w->Pending());
  EXPECT_EQ(zoom.Line(0), nullptr) << "a change clears the view";
  for (int ping = 1; ping <= TfrmPopupSonarAcoZoom::kSkippedPings; ++ping) {
    SCOPED_TRACE(ping);
    f.Ping(AcoZoomPing());
    EXPECT_EQ(zoom.Line(0), nullptr);
    EXPECT_NE(f.plot.Line(0), nullptr) << "the main plot draws every ping";
  }
  EXPECT_FALSE(w->Pending());
  EXPECT_EQ(w->SkipCount(), 0);
  f.Ping(AcoZoomPing());
  EXPECT_NE(zoom.Line(0), nullptr) << "the seventh";
}

// The box follows a drag that starts on it; the record's range window
// follows the box and the head is told each time; the band stays off.
// Dragged beyond the left of the plot the box comes back to its edge.
TEST(AcoZoomWindow, DraggingTheBoxMovesTheZoomAndKeepsItOnThePlot) {
  AcoZoomRig f;
  TfrmPopupSonarAcoZoom *w = f.Open({0, -50});
  const int nearBefore = f.plot.AcoZoomNear(), farBefore = f.plot.AcoZoomFar();
  EXPECT_EQ(nearBefore, int(std::lround(500.0 * (139 - 101 - 0) / 99))) << "the box's near edge, 38 px out";
  const int fired = f.acoZooms;
  AcoZoomDrag(&f.plot, QPoint(101, 151), QPoint(101, 131));
  EXPECT_TRUE(f.plot.ZoomBoxDrag());
  EXPECT_TRUE(w->SonZoomPlot->ZoomBoxDrag());
  EXPECT_TRUE(f.plot.OverZoomBox());
  EXPECT_FALSE(f.plot.RubberBandActive());
  EXPECT_NEAR(f.plot.AcoZoomPos().Y, -30 * f.plot.Scale(), 1e-9);
  EXPECT_LT(f.plot.AcoZoomNear(), nearBefore);
  EXPECT_LT(f.plot.AcoZoomFar(), farBefore);
  EXPECT_GT(f.acoZooms, fired);
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, QPoint(101, 131));
  EXPECT_FALSE(f.plot.ZoomBoxDrag());
  EXPECT_FALSE(w->SonZoomPlot->ZoomBoxDrag());

  // A press beside the box drags nothing.
  const TDoublePoint kept = f.plot.AcoZoomPos();
  AcoZoomDrag(&f.plot, QPoint(30, 30), QPoint(40, 40));
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_EQ(f.plot.AcoZoomPos(), kept);

  AcoZoomDrag(&f.plot, QPoint(101, 131), QPoint(4, 131));
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, QPoint(4, 131));
  EXPECT_NEAR(w->ZoomBox().Left, f.plot.Centre().x() - f.plot.Radius(), 1);
}

// Flipping the fan mirrors the zoom centre top to bottom; inverting it
// mirrors it about the fan's centre line; the zoom view follows both.
TEST(AcoZoomWindow, FlipAndInvertMoveTheZoomWithTheFan) {
  AcoZoomRig f;
  TSonarPlotterOverlay overlay(&f.plot);
  f.plot.SetPlotterOverlay(&overlay);
  f.plot.SetMultibeam(true);
  // The fan's apex at the foot of the plot, as a multibeam display has it.
  f.plot.SetPlotCentrePixels(QPoint(101, 201));
  TfrmPopupSonarAcoZoom *w = f.Open({30, 50});
  ASSERT_TRUE(w->OverlayShown());
  EXPECT_TRUE(w->SonarPlotterOverlay->ZoomMode());
  EXPECT_FALSE(w->CursorPopupMenu->isVisible());
  // The zoom overlay's window on the fan: the box in main-plot pixels, its
  // height and near edge in bins.
  const TZoomBox box = w->ZoomBox();
  const TFanZoom &z = w->SonarPlotterOverlay->Fan().Zoom();
  EXPECT_EQ(z.ZoomRect, QRect(box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top));
  EXPECT_FLOAT_EQ(z.ZoomHeight, float((box.Bottom - box.Top) / 99.0 * 500));
  EXPECT_FLOAT_EQ(z.ZoomNearOffset, float((201 - box.Bottom) / 99.0 * 500));
  EXPECT_LE(z.ZoomRowScale, 1.0);
  EXPECT_GT(z.ZoomEnd, z.ZoomStart);

  const int fired = f.acoZooms;
  f.plot.SetTalmiraInverted(true);
  EXPECT_TRUE(w->SonZoomPlot->TalmiraInverted());
  EXPECT_NEAR(f.plot.AcoZoomPos().X, -30, 1e-6) << "about the fan's centre line";
  EXPECT_NEAR(f.plot.AcoZoomPos().Y, 50, 1e-6);
  EXPECT_EQ(f.plot.MarkerManager().GetMarkerCentre(w->ZoomMarker()), f.plot.AcoZoomPos());
  EXPECT_GT(f.acoZooms, fired);

  const TDoublePoint before = f.plot.AcoZoomPos();
  f.plot.SetTalmiraFlipped(true);
  EXPECT_TRUE(w->SonZoomPlot->TalmiraFlipped());
  EXPECT_NEAR(f.plot.AcoZoomPos().Y, f.plot.height() * f.plot.Scale() - before.Y, 1e-9);
  EXPECT_NEAR(f.plot.AcoZoomPos().X, before.X, 1e-9);
  overlay.setParent(nullptr);
  f.plot.SetPlotterOverlay(nullptr);
  f.plot.Popups().FreeAll();
}

// A replay window opens itself at the first ping with a zoom, follows the
// zoom centre the pings recorded and never commands the head.
TEST(AcoZoomWindow, AReplayWindowFollowsThePings) {
  AcoZoomRig f;
  f.plot.SetReplayPlot(true);
  f.plot.SetAcoZoomAutoOpen(true);
  f.Ping(AcoZoomPing({20, -40}));
  TfrmPopupSonarAcoZoom *w = f.Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->ReplayWindow());
  EXPECT_FALSE(w->Sizeable());
  EXPECT_FALSE(f.plot.AcoZoomAutoOpen());
  EXPECT_EQ(f.plot.AcoZoomPos(), (TDoublePoint{20, -40}));
  EXPECT_EQ(f.plot.MarkerManager().GetMarkerCentre(w->ZoomMarker()), (TDoublePoint{20, -40}));
  f.Ping(AcoZoomPing({-10, -60}));
  EXPECT_EQ(f.plot.AcoZoomPos(), (TDoublePoint{-10, -60}));
  EXPECT_EQ(f.acoZooms, 0);
  // Dragging on a replay plot moves nothing.
  QTest::mousePress(&f.plot, Qt::LeftButton, {}, f.plot.MarkerManager().GetMarkerScreenRect(w->ZoomMarker()).center());
  QTest::mouseMove(&f.plot, QPoint(150, 150));
  QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, QPoint(150, 150));
  EXPECT_EQ(f.plot.AcoZoomPos(), (TDoublePoint{-10, -60}));
  // A range change makes the next ping place the zoom again.
  f.plot.SetRange(200);
  EXPECT_TRUE(w->ForceFlag());
  f.Ping(AcoZoomPing({-10, -60}));
  EXPECT_FALSE(w->ForceFlag());
}

// The zoom view takes the main plot's zoom settings when it opens, keeps
// its own in the main plot when the main plot saves, and they come back
// from the settings; "Use Main Plot Settings" copies the main plot's view.
TEST(AcoZoomWindow, DisplaySettingsRoundTripThroughTheMainPlot) {
  testing_support::TempSettings s;
  const std::string section = "Apps\\Test\\Sonar";
  AcoZoomRig f;
  f.plot.SetRange(200); // 20 m
  f.plot.SetAcoUseMainPlotSet(false);
  f.plot.SetAcoRangeRingInterval(2.5f);
  f.plot.SetAcoRangeRingsOn(true);
  f.plot.SetAcoRangeGridOn(true);
  f.plot.SetAcoRangeCrossOn(false);
  f.plot.SetAcoRangeLabelsOn(true);
  TfrmPopupSonarAcoZoom *w = f.Open({0, -50});
  TSonPlot &zoom = *w->SonZoomPlot;
  EXPECT_EQ(zoom.NRangeRings(), 8u) << "20 m / 2.5 m";
  EXPECT_TRUE(zoom.RangeRingsOn());
  EXPECT_TRUE(zoom.RangeGridOn());
  EXPECT_FALSE(zoom.RangeCrossOn());
  EXPECT_TRUE(zoom.RangeLabelsOn());
  EXPECT_FALSE(zoom.ShipOn());
  EXPECT_FALSE(zoom.BearMarkOn());

  // The operator's own zoom view: 5 rings, no grid.
  zoom.SetNRangeRings(5);
  zoom.SetRangeGridOn(false);
  f.plot.SaveSettings(&s.reg, section);
  EXPECT_FLOAT_EQ(f.plot.AcoRangeRingInterval(), 4.0f) << "20 m over 5 rings";
  EXPECT_FALSE(f.plot.AcoRangeGridOn());
  EXPECT_TRUE(f.plot.AcoRangeRingsOn());

  AcoZoomRig g;
  g.plot.LoadSettings(&s.reg, section);
  EXPECT_FLOAT_EQ(g.plot.AcoRangeRingInterval(), 4.0f);
  EXPECT_FALSE(g.plot.AcoRangeGridOn());
  EXPECT_TRUE(g.plot.AcoRangeRingsOn());
  EXPECT_FALSE(g.plot.AcoUseMainPlotSet());
  TfrmPopupSonarAcoZoom *w2 = g.Open({0, -50});
  EXPECT_EQ(w2->SonZoomPlot->NRangeRings(), uint(Round(g.plot.Range() / 10.0 / 4.0)));
  EXPECT_FALSE(w2->SonZoomPlot->RangeGridOn());

  // Taking the main plot's view: its own rings and grid.
  g.plot.SetNRangeRings(3);
  g.plot.SetRangeGridOn(true);
  w2->SonZoomPlot->SetAcoUseMainPlotSet(true);
  w2->ApplyDisplaySettings();
  EXPECT_EQ(w2->SonZoomPlot->NRangeRings(), 3u);
  EXPECT_TRUE(w2->SonZoomPlot->RangeGridOn());
  w2->StoreDisplaySettings();
  EXPECT_TRUE(g.plot.AcoUseMainPlotSet());
  EXPECT_FLOAT_EQ(g.plot.AcoRangeRingInterval(), 4.0f) << "kept while the main plot's view is used";
}

// The window's size and place are kept: resized, they go to the settings
// and the window comes back in them.
TEST(AcoZoomWindow, BoundsAreKeptInTheSettings) {
  testing_support::TempSettings s;
  const std::string section = "Apps\\Test\\Sonar";
  {
    AcoZoomRig f;
    TfrmPopupSonarAcoZoom *w = f.Open({0, -50});
    w->setGeometry(30, 25, 90, 80);
    f.plot.SaveSettings(&s.reg, section);
  }
  EXPECT_EQ(s.reg.ReadRect(section, "AcoZoomFormPosn", TRect{}), (TRect{30, 25, 90, 80}));
  EXPECT_TRUE(s.reg.ReadBool(section, "AcoZoomFormVisible", false));
  AcoZoomRig g;
  g.plot.LoadSettings(&s.reg, section);
  g.plot.LoadFormVisibility(&s.reg, section);
  TfrmPopupSonarAcoZoom *w = g.Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry(), QRect(30, 25, 90, 80));
}

// The record the head is sent: sector, near and far bins, zoom factor,
// zoom centre, the view's size and the zoom size, packed little-endian.
TEST(AcoZoomWindow, TheRecordTheHeadIsSentByteForByte) {
  PlotFixture<> f;
  f.plot.SetExtendedSectorLeft(0x1234);
  f.plot.SetExtendedSectorRight(0x0102);
  f.plot.SetAcoZoomRange(100, 210);
  f.plot.SetAcoZoomPos({1.5, -2.0});
  f.plot.SetAcoZoomWindow(320, 240, 30);
  const auto r = f.plot.AcoZoomRecord();
  // clang-format off
  const std::vector<uint8_t> expected = {
      0x34, 0x12, 0x02, 0x01,                         // left, right bearing limits
      100, 0, 210, 0,                                 // near, far bins
      2,                                              // zoom factor
      0, 0, 0, 0, 0, 0, 0xF8, 0x3F,                   // X 1.5
      0, 0, 0, 0, 0, 0, 0x00, 0xC0,                   // Y -2.0
      0x40, 1, 0, 0, 240, 0, 0, 0, 30, 0, 0, 0};      // width, height, zoom size
  // clang-format on
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.end()), expected);
}

// Opened while a dock window is its owner the window has no frame and its
// view fills the dock window, following its size; the last dock window
// open is the one found.
TEST(AcoZoomWindow, ADockWindowHostsTheZoom) {
  QWidget top;
  top.resize(600, 400);
  TAppFormArgs args;
  auto *first = new TbaAcoZoomDockForm(args);
  first->setParent(&top);
  auto *dock = new TbaAcoZoomDockForm(args);
  dock->setParent(&top);
  dock->setGeometry(300, 0, 200, 150);
  top.show();
  EXPECT_EQ(TbaAcoZoomDockForm::LastOpen(first), dock);
  AcoZoomRig f;
  f.plot.SetZoomOwner(dock);
  TfrmPopupSonarAcoZoom *w = f.Open({0, -50});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), dock);
  EXPECT_TRUE(w->FillsOwner());
  EXPECT_EQ(QRect(w->Client()->mapTo(dock, QPoint(0, 0)), w->Client()->size()), dock->rect());
  dock->resize(240, 180);
  EXPECT_EQ(w->SonZoomPlot->size(), QSize(240, 180));
  EXPECT_EQ(f.plot.Popups().AcoZoomBounds.Right, 100 + 2 * TfrmChildForm::kBorder)
      << "the kept size is the floating one";
  f.plot.Popups().FreeAll();
}

// A multibeam ping says whether the head's zoom is acoustic: the caption
// follows in steerable mode; a head that cannot steer closes the window.
TEST(AcoZoomWindow, TheCaptionFollowsThePingAndAFixedFanClosesTheWindow) {
  AcoZoomRig f;
  TfrmPopupSonarAcoZoom *w = f.Open({0, -50});
  f.plot.SetSteerableMultibeam(true);
  auto ping = [](uint8_t acoustic) {
    std::vector<uint8_t> sections = AcoZoomSection(0, 200);
    std::vector<uint8_t> velocity(size_t(SectionLength(16)), 0);
    velocity[0] = 16;
    velocity[23] = acoustic;
    sections.insert(sections.end(), velocity.begin(), velocity.end());
    return AcoZoomPing().Sections(sections);
  };
  f.Ping(ping(0));
  EXPECT_EQ(w->Caption(), "Digital Zoom");
  f.Ping(ping(1));
  EXPECT_EQ(w->Caption(), "Acoustic Zoom");
  const int mark = w->ZoomMarker();
  ASSERT_NE(f.plot.MarkerManager().Marker(mark), nullptr);
  f.plot.SetSteerableMultibeam(false);
  f.Ping(ping(1));
  EXPECT_FALSE(f.plot.Popups().Visible(TPlotPopupKind::AcoZoom));
  popup_test::RunDeferredDeletes();
  EXPECT_EQ(f.Window(), nullptr);
  EXPECT_EQ(f.plot.MarkerManager().Marker(mark), nullptr) << "the zoom marker goes with it";
}
