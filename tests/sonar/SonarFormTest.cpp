// The sonar window: its parts put together, and the road of a head-data
// line through it (filter, interpolator, plot; what is dropped), the
// overlay display's redraw, and what a replay window takes from the lines.
#include "SonarFormSupport.h"

#include "core/base/TimerList.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "heads/controls/HeadControls.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/popups/PopupSonarPosition.h"
#include "sonar/popups/PopupSonarVelocity.h"
#include "sonar/window/SonarForm.h"

#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace sonar_test;

using namespace sonar_form_test;

TEST(SonarForm, PutTogether) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  EXPECT_EQ(rig.Node().Key(), kHead);
  EXPECT_EQ(rig.Node().Node(), kSonar);
  EXPECT_TRUE(rig.Node().Active());
  EXPECT_EQ(rig.Node().OwnerControl, f.SonPlotter());
  EXPECT_TRUE(rig.Node().PopupFactory);
  EXPECT_TRUE(rig.Node().CfgDialogFactory);
  EXPECT_TRUE(f.SonPlotter()->Popups().Factory);
  EXPECT_EQ(rig.globals.GetSonPlot(kSonar), f.SonPlotter());
  // The plot takes the node's range (10 m) and bins; the interpolator the
  // finest and coarsest steps of the node's table.
  EXPECT_EQ(f.SonPlotter()->Range(), 100);
  EXPECT_EQ(f.SonInterpolate()->Step(), 4);
  EXPECT_EQ(f.SonInterpolate()->MaxGap(), 32);
  // By default the overlay display is off.
  EXPECT_FALSE(f.OverlayDisplayOn());
  EXPECT_TRUE(f.SonarPlotterOverlay()->isHidden());
  // The plot fills the window, the overlay the plot.
  EXPECT_EQ(f.SonPlotter()->geometry(), f.rect());
  rig.form.reset();
  EXPECT_EQ(rig.globals.GetSonPlot(kSonar), nullptr);
}

// Exactly one consumer takes each line; filtered and interpolated lines are
// not held back while plotting is paused. (The filter passes lines on once
// its ring is full: ten lines go in.)
TEST(SonarForm, EachLineTakesOneRoad) {
  struct Case {
    const char *name;
    bool filter, detect, interpolate, allowed;
    bool filtered, interpolated, plotted;
  };
  const Case cases[] = {
      {"plot", false, false, false, true, false, false, true},
      {"paused", false, false, false, false, false, false, false},
      {"interpolate", false, false, true, true, false, true, true},
      {"filter", true, false, false, true, true, false, true},
      {"detect", false, true, false, true, true, false, true},
      {"filter then interpolate", true, false, true, true, true, true, true},
      {"filter while paused", true, false, false, false, true, false, true},
      {"interpolate while paused", false, false, true, false, false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FormRig rig;
    TbaSonarForm &f = *rig.form;
    int filtered = 0, interpolated = 0, plotted = 0;
    f.SonFilter()->OnFilter = [&](TSonarFilter *s, TConMsg &m) {
      ++filtered;
      f.SonFilterFilter(s, m);
    };
    f.SonInterpolate()->OnInterpolate = [&](TSonarInterpolator *s, TConMsg &m, bool p) {
      ++interpolated;
      f.SonInterpolateInterpolate(s, m, p);
    };
    f.SonPlotter()->OnPeak = [&](TSonPlot *, int, int) { ++plotted; };
    f.SonFilter()->SetFilterOn(c.filter);
    f.SonFilter()->SetDetectOn(c.detect);
    f.SonInterpolate()->SetInterpolateOn(c.interpolate);
    rig.plottingAllowed = c.allowed;
    for (int i = 0; i < 10; ++i) rig.Line(Plain(3200 + 16 * i));
    EXPECT_EQ(filtered > 0, c.filtered);
    EXPECT_EQ(interpolated > 0, c.interpolated);
    EXPECT_EQ(plotted > 0, c.plotted);
    EXPECT_EQ(int(f.DroppedLines()), c.plotted ? 0 : 10);
  }
}

// With interpolation on, the gap between two lines is filled on the plot.
TEST(SonarForm, InterpolatedLinesFillTheGap) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.SonInterpolate()->SetInterpolateOn(true);
  std::vector<int> bearings;
  f.SonInterpolate()->OnInterpolate = [&](TSonarInterpolator *s, TConMsg &m, bool p) {
    bearings.push_back(GetLE<uint16_t>(m.Bytes(), reply::Bearing));
    f.SonInterpolateInterpolate(s, m, p);
  };
  rig.Line(Plain(3200));
  rig.Line(Plain(3216));
  // Step 4: the line at 3200, then 3200, 3204, 3208, 3212 up to 3216.
  EXPECT_EQ(bearings, (std::vector<int>{3200, 3200, 3204, 3208, 3212}));
}

TEST(SonarForm, OverlayRedrawFollowsItsTimerNotTheLines) {
  {
    // Overlay display on ("-H"): a line marks a redraw; the tick copies the
    // plot's picture under the overlay's layers and clears the mark.
    FormRig rig(false, true);
    TbaSonarForm &f = *rig.form;
    ASSERT_TRUE(f.OverlayDisplayOn());
    f.RedrawTick();
    EXPECT_FALSE(f.RedrawPending());
    rig.Line(Plain(3200));
    EXPECT_TRUE(f.RedrawPending());
    f.RedrawTick();
    EXPECT_FALSE(f.RedrawPending());
    const QImage &picture = f.SonarPlotterOverlay()->PlotPicture();
    const QImage plot = f.SonPlotter()->Bitmap().View().mirrored(); // rows bottom-up in memory
    ASSERT_EQ(picture.size(), plot.size());
    // The ray straight up from the centre holds the line.
    const QPoint c = f.SonPlotter()->Centre();
    const QPoint above(c.x(), c.y() - f.SonPlotter()->Radius() / 2);
    EXPECT_EQ(picture.pixel(above), plot.pixel(above));
    EXPECT_NE(f.SonPlotter()->Canvas().Pixel(above.x(), above.y()), TBasicSonPlot::kBackground);
    EXPECT_EQ(f.RedrawTimer().interval(), 50);
  }
  {
    // Off: lines never mark; a rebuild does, and the tick copies into the
    // hidden overlay.
    FormRig rig;
    TbaSonarForm &f = *rig.form;
    f.RedrawTick();
    rig.Line(Plain(3200));
    EXPECT_FALSE(f.RedrawPending());
    f.SonPlotter()->Rebuild(true);
    EXPECT_TRUE(f.RedrawPending());
    f.RedrawTick();
    EXPECT_FALSE(f.RedrawPending());
    EXPECT_FALSE(f.SonarPlotterOverlay()->PlotPicture().isNull());
  }
}

TEST(SonarForm, AReplayWindowTakesTheSectorFromTheLines) {
  FormRig rig(true);
  TbaSonarForm &f = *rig.form;
  TSonPlot &plot = *f.SonPlotter();
  auto sectored = [](int left, int right) {
    ScanLine l = Plain(3200).LeftLim(left).RightLim(right);
    return l;
  };
  auto line = [&](ScanLine l, bool sectoring) {
    TConMsg m = MakeScanLine(l);
    if (sectoring) m.Data()[reply::Controls + 1] |= 0x08;
    ASSERT_TRUE(rig.Node().Decoder.ParseReply(m));
    rig.Node().Decoder.IndexSections();
    f.SonClientData(&rig.Node(), kSonar, m);
  };
  plot.SetSector(1000, 2000);
  line(sectored(1000, 3000), true); // the left limit is the plot's: no move
  EXPECT_EQ(plot.SectorLL(), 1000);
  EXPECT_EQ(plot.SectorRL(), 2000);
  EXPECT_TRUE(plot.TargetSectoring());
  line(sectored(1200, 3000), true);
  EXPECT_EQ(plot.SectorLL(), 1200);
  EXPECT_EQ(plot.SectorRL(), 3000);
  line(sectored(1200, 3000), false);
  EXPECT_FALSE(plot.TargetSectoring());
  // The node's record has no continuous scan: north is never aligned, and
  // only the first line could have done it.
  EXPECT_FALSE(plot.NorthAlign());
  EXPECT_FALSE(f.FirstReplayLine());
}

TEST(SonarForm, ReplayAlignsNorthOnlyOnTheFirstLineOfAContinuousScan) {
  for (bool continuous : {false, true}) {
    FormRig rig(true);
    TbaSonarForm &f = *rig.form;
    TSonarParamRec rec = rig.Node().Params();
    rec.SetHeadControls(uint16_t(continuous ? rec.HeadControls() | 2 : rec.HeadControls() & ~2));
    rig.Node().SetHeadControls(rec.HeadControls());
    rig.Line(Plain(3200));
    EXPECT_EQ(f.SonPlotter()->NorthAlign(), continuous);
    f.SonPlotter()->SetNorthAlign(false);
    rig.Line(Plain(3216));
    EXPECT_FALSE(f.SonPlotter()->NorthAlign());
  }
}

TEST(SonarForm, StatusEventsAndTicks) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  std::vector<QString> messages;
  f.OnAppMessage = [&](QObject *, const QString &t) { messages.push_back(t); };
  uint8_t alive[8] = {0x40, 0x01, 0x02, 0xA8, 0xC0, 0, 0, 1};
  f.SonClientAlive(&rig.Node(), kSonar, ByteSpan(alive, 8));
  EXPECT_EQ(f.StatusText(), "Centring");
  EXPECT_TRUE(f.Centring());
  alive[0] = 0;
  alive[7] = 0;
  f.SonClientAlive(&rig.Node(), kSonar, ByteSpan(alive, 8));
  f.SonClientTimeout(&rig.Node(), kSonar);
  f.SonClientTimeout(&rig.Node(), 7); // another node's
  f.SonClientMotorErr(&rig.Node(), kSonar);
  EXPECT_EQ(messages, (std::vector<QString>{"Alive From Head 2 (192.168.2.1)", "Alive From Head 2", "Timeout 2",
                                            "Centre Err 2"}));
  // The status text clears two ticks after it was set.
  f.SonClientAlive(&rig.Node(), kSonar, ByteSpan(std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  rig.timers.Tick();
  EXPECT_EQ(f.StatusText(), "Centring");
  rig.timers.Tick();
  EXPECT_TRUE(f.StatusText().isEmpty());
}

TEST(SonarForm, DetectionRectangleFollowsAndLapses) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.SonFilter()->SetRectOnDetect(true);
  TDetectInfo info;
  info.BoxMinX = -10;
  info.BoxMinY = 10;
  info.BoxMaxX = 10;
  info.BoxMaxY = 30;
  f.SonFilterDetect(f.SonFilter(), info);
  const int slot = f.DetectMarker();
  ASSERT_GE(slot, 0);
  info.BoxMaxY = 40;
  f.SonFilterDetect(f.SonFilter(), info);
  EXPECT_EQ(f.DetectMarker(), slot);
  for (int i = 0; i < 4; ++i) rig.timers.Tick();
  EXPECT_EQ(f.DetectMarker(), slot);
  rig.timers.Tick();
  EXPECT_EQ(f.DetectMarker(), -1);
}

TEST(SonarForm, SettingsRoundTrip) {
  {
    FormRig rig(false, true); // with the overlay display
    rig.form->SonFilter()->SetFilterOn(true);
    rig.form->SonInterpolate()->SetInterpolateOn(true);
    rig.form->SetTalmiraUpdateManualVOS(true);
    rig.form->SonPlotter()->SetRangeRingsOn(false);
    TMarkerManagerV2 &markers = rig.form->SonarPlotterOverlay()->OverlayMarkers();
    markers.Pair(3)->PairNext->Shown = true; // marker H
    markers.SetPosition(*markers.Pair(3)->PairNext, TDoublePoint{12, 34});
    rig.form->SaveSettings();
    TbaSonarForm *f = rig.form.get();
    // A second window on the same settings.
    TAppFormArgs args;
    args.name = "Sonar";
    args.regPath = kWindow;
    args.settings = &rig.settings.reg;
    rig.form.reset();
    (void)f;
    TbaSonarForm again(args, rig.context);
    EXPECT_TRUE(again.SonFilter()->FilterOn());
    EXPECT_TRUE(again.SonInterpolate()->InterpolateOn());
    EXPECT_TRUE(again.TalmiraUpdateManualVOS());
    EXPECT_FALSE(again.SonPlotter()->RangeRingsOn());
    // The overlay's markers come back with the overlay display.
    const TMarkerInfo &h = *again.SonarPlotterOverlay()->OverlayMarkers().Pair(3)->PairNext;
    EXPECT_TRUE(h.Shown);
    EXPECT_EQ(h.PlotPos, (TDoublePoint{12, 34}));
  }
  {
    // A replay window saves nothing.
    FormRig rig(true);
    rig.form->SonFilter()->SetFilterOn(true);
    rig.form->SaveSettings();
    EXPECT_FALSE(rig.settings.reg.ReadBool(kWindow, "FilterOn", false));
  }
}

// The plot feeds its pop-ups: the velocity word of each line's ping section
// while "Velocity Of Sound" is open, the mouse to "Position".
TEST(SonarForm, ThePlotFeedsItsPopups) {
  FormRig rig;
  TSonPlot &plot = *rig.form->SonPlotter();
  plot.Popups().Show(TPlotPopupKind::Velocity, true);
  auto *velocity = qobject_cast<TfrmPopupSonarVelocity *>(plot.Popups().Form(TPlotPopupKind::Velocity));
  ASSERT_NE(velocity, nullptr);
  auto ping = [](uint16_t word) {
    std::vector<uint8_t> section(24, 0);
    section[0] = 16;
    section[9] = uint8_t(word);
    section[10] = uint8_t(word >> 8);
    return section;
  };
  rig.Line(Plain(3200).Sections(ping(14950)));
  EXPECT_EQ(velocity->panVOSUsed->GetCaption(), "1495.0");
  EXPECT_EQ(velocity->panVOSAuto->GetCaption(), "ON");
  rig.Line(Plain(3216).Sections(ping(0x8000 | 15100)));
  EXPECT_EQ(velocity->panVOSUsed->GetCaption(), "1510.0");
  EXPECT_EQ(velocity->panVOSAuto->GetCaption(), "OFF");

  plot.Popups().Show(TPlotPopupKind::Position, true);
  auto *position = qobject_cast<TfrmPopupSonarPosition *>(plot.Popups().Form(TPlotPopupKind::Position));
  ASSERT_NE(position, nullptr);
  EXPECT_TRUE(plot.Popups().Visible(TPlotPopupKind::Position));
  // Its form goes before the plot when the window goes.
  rig.form.reset();
}

// Every plot pop-up kind the program has a form for opens from the window.
TEST(SonarForm, EveryPlotPopupOpens) {
  FormRig rig;
  TSonPlot &plot = *rig.form->SonPlotter();
  for (TPlotPopupKind kind :
       {TPlotPopupKind::Cursor, TPlotPopupKind::Ship, TPlotPopupKind::ShipSetup, TPlotPopupKind::Position,
        TPlotPopupKind::Display, TPlotPopupKind::Overlay, TPlotPopupKind::Velocity, TPlotPopupKind::Installation,
        TPlotPopupKind::SonarBell, TPlotPopupKind::TargetSector, TPlotPopupKind::Zoom}) {
    SCOPED_TRACE(int(kind));
    plot.Popups().Show(kind, true);
    EXPECT_TRUE(plot.Popups().Visible(kind));
  }
  // The cursor pop-up follows the mouse.
  QTest::mouseMove(&plot, plot.Centre() + QPoint(10, -10));
  rig.form.reset();
}

// One processor: the overlay display waits for the measured clock, and a
// vehicle mode keeps it off for a plot that is no multibeam fan, however
// fast the clock turns out.
TEST(SonarForm, TheMeasuredClockKeepsTheVehicleModeRule) {
  auto forceOff = [](TRegistryCtrl &reg) { reg.WriteBool(sonar_form_test::kWindow, "ForceSonarV1", false); };
  FormRig rig(FormOptions().Processors(1).Vehicle().Settings(forceOff));
  EXPECT_FALSE(rig.form->OverlayDisplayOn());
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents(); // the figure arrives
  EXPECT_FALSE(rig.form->OverlayDisplayOn());
}

// A sonar whose range unit is feet says feet on its range panel from the
// start: the window made again from its settings (the next start of the
// program) shows the range in feet, and so does a click on the panel's
// right end that steps the range (it read "30M", then "60M", while the
// head ranged 30 and 60 feet). A multibeam head's window alike.
TEST(SonarForm, TheRangePanelSaysTheUnitInForceFromTheStart) {
  for (const bool multibeam : {false, true}) {
    SCOPED_TRACE(multibeam ? "multibeam" : "imaging");
    FormOptions options;
    if (multibeam) options.Multibeam();
    FormRig rig(options);
    ASSERT_EQ(rig.Node().IsMultibeamHead(), multibeam);
    EXPECT_EQ(rig.form->SpRange()->GetCaption(), "10M") << "metres as the window shows them at first";
    rig.Node().SetRangeUnits(unitFeet); // the setup pop-up's "Range Units"
    rig.form->SaveSettings();
    rig.form.reset();

    rig.form = std::make_unique<TbaSonarForm>(rig.Args(), rig.context);
    rig.form->resize(300, 300);
    FormRig::Show(*rig.form);
    ASSERT_EQ(rig.Node().RangeUnits(), unitFeet);
    THeadSpinPanel *range = rig.form->SpRange();
    EXPECT_EQ(range->GetCaption(), "30ft");
    EXPECT_EQ(rig.form->SonarPlotterOverlay()->RangeUnit(), unitFeet);
    ASSERT_TRUE(range->isEnabled());
    QTest::mouseClick(range, Qt::LeftButton, {}, QPoint(range->width() - 3, range->height() / 2));
    EXPECT_EQ(rig.Node().RangeScale(), 600u);
    EXPECT_EQ(range->GetCaption(), "60ft");
  }
}

// What the window keeps of its head's popups and of the head's bins comes
// back with the window: the popups' places and offers and the screen lock
// (they were written at every close and never read).
TEST(SonarForm, TheHeadsPopupSettingsComeBackWithTheWindow) {
  FormRig rig;
  TConSonar &node = rig.Node();
  node.SetScreenLock(true);
  node.PopupEnable[size_t(TSonarPopupKind::Config)] = false;
  node.PopupPos[size_t(TSonarPopupKind::Setup)] = QPoint(40, 70);
  rig.form->SaveSettings();
  rig.form.reset();

  rig.form = std::make_unique<TbaSonarForm>(rig.Args(), rig.context);
  FormRig::Show(*rig.form);
  EXPECT_TRUE(rig.Node().ScreenLock);
  EXPECT_FALSE(rig.Node().PopupEnable[size_t(TSonarPopupKind::Config)]);
  EXPECT_EQ(rig.Node().PopupPos[size_t(TSonarPopupKind::Setup)], QPoint(40, 70));
}
