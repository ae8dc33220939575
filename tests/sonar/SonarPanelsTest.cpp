// The sonar window's tool bar and panels: which controls show for each kind
// of head and window, the on-screen hand controller (keys, hover, idle
// ticks), the vehicle modes' compact panels and track bars, the status
// panels, the palette's colours, the "3D" box and the frequency toggle of
// heads that change frequency through their configuration.
#include "LayoutCheck.h"
#include "SonarFormSupport.h"

#include "core/binding/Prop.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "heads/controls/HeadControls.h"
#include "logging/ConYerk.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/window/SonarCompactPanels.h"
#include "sonar/window/SonarHandPanel.h"
#include "sonar/window/SonarMultibeamView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace sonar_panels_test {

using namespace sonar_test;
using namespace sonar_form_test;

using PanelOptions = FormOptions;

// A window wide enough for its whole tool bar; a multibeam head's with the
// overlay display on.
struct PanelRig : FormRig {
  explicit PanelRig(const FormOptions &o = FormOptions()) : FormRig(Wide(o)) {}
  static FormOptions Wide(FormOptions o) {
    o.Size(640, 400);
    if (o.multibeam) o.HSwitch();
    return o;
  }
  TSonarHandPanel &Hand() { return *form->HandPanel(); }
  // A multibeam status report of the node's sonar with a model code.
  void Status(int model) {
    std::vector<uint8_t> r(TSonarMultibeamView::kStatusMinLength, 0);
    StoreLE<uint16_t>(MutableByteSpan(r), TSonarMultibeamView::kStatusId, Node().TalmiraSonarId());
    StoreLE<uint16_t>(MutableByteSpan(r), TSonarMultibeamView::kStatusModel, uint16_t(model << 8));
    form->MultibeamView()->StatusReport(ByteSpan(r));
  }
};

QRgb PixelOf(QWidget *w, QPoint at) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(at); }

QColor Palette5(TbaSonarForm &f) {
  const uint32_t c = f.SonarColours()->GetColour(5);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace sonar_panels_test

using namespace sonar_panels_test;

// What shows for each kind of head and window.
TEST(SonarPanels, VisibilityByHeadKind) {
  struct Case {
    const char *name;
    PanelOptions options;
    int steerModel; // a status report's model (multibeam only), 0: none
    bool toolbar, selector, resolution, yerkKeys, compact, handPanelOnKey, spinsEnabled;
  };
  const Case cases[] = {
      {"scanning", PanelOptions(), 0, true, false, true, false, false, true, true},
      {"scanning replay", PanelOptions().Replay(), 0, true, false, true, false, false, true, true},
      {"scanning vehicle", PanelOptions().Vehicle(), 0, false, false, true, false, true, false, true},
      {"multibeam fixed", PanelOptions().Multibeam(), 0, true, true, false, false, false, false, false},
      {"multibeam steerable, two windows", PanelOptions().Multibeam().Windows(2), 30, true, true, false, true, false,
       true, true},
      {"multibeam vehicle", PanelOptions().Multibeam().Vehicle(), 33, false, true, false, false, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PanelRig rig(c.options);
    TbaSonarForm &f = *rig.form;
    if (c.steerModel) rig.Status(c.steerModel);
    EXPECT_EQ(!f.Toolbar()->isHidden(), c.toolbar);
    EXPECT_EQ(!f.TalmiraSelect()->isHidden(), c.selector);
    EXPECT_EQ(!f.SpResolution()->isHidden(), c.resolution);
    EXPECT_EQ(!f.TalmiraYerkPanel()->isHidden(), c.yerkKeys);
    EXPECT_EQ(f.CompactPanels() != nullptr, c.compact);
    EXPECT_TRUE(f.CkSimulateTalmira()->isHidden());
    EXPECT_TRUE(f.CkPhase3D()->isHidden()); // no 3-D head yet
    f.HandleControlKey(9, 0);
    EXPECT_EQ(f.HandPanelShown(), c.handPanelOnKey);
    EXPECT_EQ(f.HandPanel()->SpWidth()->isEnabled(), c.spinsEnabled);
    EXPECT_EQ(f.HandPanel()->SpDir()->isEnabled(), c.spinsEnabled);
    if (c.options.multibeam) {
      // The fan's panels carry the view's highlight; the contrast and the
      // colour bar are the service switch's.
      EXPECT_TRUE(f.HandPanel()->SpWidth()->Highlight());
      EXPECT_EQ(f.HandPanel()->SpWidth()->HighlightColor(),
                c.steerModel ? TSonarMultibeamView::kSteerColour : TSonarMultibeamView::kFixedColour);
      EXPECT_TRUE(f.SpDynRange()->isHidden());
      EXPECT_EQ(f.HandPanel()->Key(TSonarHandPanel::kUp)->isEnabled(), c.steerModel != 0);
      EXPECT_FALSE(f.HandPanel()->Key(TSonarHandPanel::kLeft)->isEnabled());
      EXPECT_EQ(f.SonarMenu()->title(), "Talmira");
    }
  }
}

// Each key shape carries its function code: a click does what the code
// does; the panel shows under the tool bar with its direction panel below
// the gain panel.
TEST(SonarPanels, KeyShapesAndPlace) {
  PanelRig rig;
  TbaSonarForm &f = *rig.form;
  TSonarHandPanel &hand = rig.Hand();
  struct Key {
    TSonarHandPanel::TKey key;
    const char *name;
    int code;
    const char *hint;
  };
  const Key keys[] = {
      {TSonarHandPanel::kF1, "panYerkF1", 10, "Cycle Application"},
      {TSonarHandPanel::kF2, "panYerkF2", 9, "Expand Application"},
      {TSonarHandPanel::kF3Zoom, "panYerkF3_Zoom", 8, "Toggle Zoom"},
      {TSonarHandPanel::kF4Res, "panYerkF4_Res", 7, "Change Resolution"},
      {TSonarHandPanel::kF5Freq, "panYerkF5_Freq", 6, "Toggle Frequency"},
      {TSonarHandPanel::kF6Rev, "panYerkF6_Rev", 5, "Reverse Scan"},
      {TSonarHandPanel::kF7, "panYerkF7", 11, ""},
      {TSonarHandPanel::kLeft, "panYerkLeft", 0, "Look Left"},
      {TSonarHandPanel::kDown, "panYerkDown", 1, "Look Down"},
      {TSonarHandPanel::kRight, "panYerkRight", 2, "Look Right"},
      {TSonarHandPanel::kUp, "panYerkUp", 3, "Look Up"},
      {TSonarHandPanel::kCentre, "panYerkCentre", 4, "Centre Display"},
  };
  std::vector<int> codes;
  hand.OnKey = [&](int code) { codes.push_back(code); };
  f.HandleControlKey(9, 0);
  ASSERT_TRUE(f.HandPanelShown());
  for (const Key &k : keys) {
    TSonarKeyShape *shape = hand.Key(k.key);
    EXPECT_EQ(shape->objectName(), k.name);
    EXPECT_EQ(shape->toolTip(), k.hint);
    QTest::mouseClick(shape, Qt::LeftButton, {}, shape->rect().center());
  }
  std::vector<int> expected;
  for (const Key &k : keys) expected.push_back(k.code);
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(hand.mapTo(&f, hand.SpDir()->pos()).x(), f.SpGain()->mapTo(&f, QPoint(0, 0)).x());
  EXPECT_GT(hand.y(), f.Toolbar()->geometry().bottom());

  // The window's own wiring: F6 reverses the scan, F4 steps the resolution.
  PanelRig wired;
  wired.form->HandleControlKey(9, 0);
  wired.Node().ResolutionProp()->SetValue(2);
  QTest::mouseClick(wired.Hand().Key(TSonarHandPanel::kF6Rev), Qt::LeftButton);
  QTest::mouseClick(wired.Hand().Key(TSonarHandPanel::kF4Res), Qt::LeftButton);
  EXPECT_TRUE(wired.Node().Pending().SubCmd15);
  EXPECT_EQ(wired.Node().GetResolution(), 3);
}

// The mouse resting on a head control shows the panel; three idle ticks
// hide it, but not while the mouse is on the panel itself.
TEST(SonarPanels, HoverShowsTheHandPanel) {
  PanelRig rig;
  TbaSonarForm &f = *rig.form;
  QCursor::setPos(f.mapToGlobal(QPoint(f.width() - 5, f.height() - 5)));
  rig.timers.Tick();
  EXPECT_FALSE(f.HandPanelShown());
  QCursor::setPos(f.SpRange()->mapToGlobal(f.SpRange()->rect().center()));
  rig.timers.Tick();
  EXPECT_TRUE(f.HandPanelShown());
  // Still hovering: no idle ticks.
  for (int i = 0; i < 5; ++i) rig.timers.Tick();
  EXPECT_TRUE(f.HandPanelShown());
  QCursor::setPos(rig.Hand().mapToGlobal(rig.Hand().rect().center()));
  for (int i = 0; i < 5; ++i) rig.timers.Tick();
  EXPECT_TRUE(f.HandPanelShown());
  QCursor::setPos(f.mapToGlobal(QPoint(f.width() - 5, f.height() - 5)));
  for (int i = 0; i < 2; ++i) rig.timers.Tick();
  EXPECT_TRUE(f.HandPanelShown());
  rig.timers.Tick();
  EXPECT_FALSE(f.HandPanelShown());
}

// The sensitivity panel follows "ShowADLow"; the spin panels are bound.
TEST(SonarPanels, HandPanelSpins) {
  for (bool show : {false, true}) {
    PanelRig rig(PanelOptions().Settings([show](TRegistryCtrl &r) { r.WriteBool(kHead, "ShowADLow", show); }));
    EXPECT_EQ(!rig.Hand().SpADLow()->isHidden(), show);
    rig.Node().ScanWidthProp()->SetValue(90);
    EXPECT_EQ(rig.Hand().SpWidth()->GetCaption(), QString::fromUtf8("90\u00B0"));
    EXPECT_EQ(rig.Hand().SpWidth()->toolTip(), "Width");
    EXPECT_EQ(rig.Hand().SpDir()->toolTip(), "Direction");
    EXPECT_EQ(rig.Hand().SpADLow()->toolTip(), "Sensitivity (ADLow)");
  }
}

// A target sector takes the width and direction as their panels show them.
TEST(SonarPanels, TargetSectorFromThePanels) {
  PanelRig rig;
  rig.Hand().SpWidth()->SetCaption(QString::fromUtf8("75\u00B0"));
  rig.Hand().SpDir()->SetCaption(QString::fromUtf8("-45\u00B0"));
  TSonPlot &plot = *rig.form->SonPlotter();
  plot.SetTargetSectoring(false);
  plot.OnTargetSector(&plot);
  EXPECT_EQ(rig.Node().GetScanWidth(), 75);
  EXPECT_EQ(rig.Node().GetScanDir(), 45); // digits only: the sign is dropped
}

// The vehicle modes' track bars write the head's gain and range and show
// the panels' captions; the head's changes move the bars. The sector,
// speed and direction buttons step their controls.
TEST(SonarPanels, CompactPanelsAndTrackBars) {
  PanelRig rig(
      PanelOptions().Vehicle().Settings([](TRegistryCtrl &r) { r.WriteString(kHead, "RangesDM", "50,100,200,500"); }));
  TbaSonarForm &f = *rig.form;
  TSonarCompactPanels &c = *f.CompactPanels();
  EXPECT_EQ(c.tb_Range->maximum(), 3);
  EXPECT_EQ(c.tb_Gain->maximum(), 100);
  for (TPanel *p : {c.pan_Control, c.pan_Control2, c.pan_Sector})
    EXPECT_TRUE(p->isVisible()) << p->objectName().toStdString();
  // The operator moves the gain bar.
  c.tb_Gain->setValue(40);
  EXPECT_EQ(rig.Node().GainProp()->GetValue(), 40);
  EXPECT_EQ(c.pan_GainVal->GetCaption(), "40%");
  // The head's gain moves the bar.
  rig.Node().GainProp()->SetValue(65);
  EXPECT_EQ(c.tb_Gain->value(), 65);
  EXPECT_EQ(c.pan_GainVal->GetCaption(), "65%");
  c.tb_Range->setValue(2);
  EXPECT_EQ(rig.Node().RangeIdxProp()->GetValue(), 2);
  EXPECT_EQ(c.pan_RangeVal->GetCaption(), f.SpRange()->GetCaption());
  rig.Node().RangeIdxProp()->SetValue(1);
  EXPECT_EQ(c.tb_Range->value(), 1);

  // Sector: 360 deg after 45 deg[Lrge]; direction steps down round.
  EXPECT_EQ(c.sbSect->text(), QString::fromUtf8("360\u00B0"));
  QTest::mouseClick(c.sbSect, Qt::LeftButton);
  EXPECT_EQ(f.SectorIdx(), 1);
  EXPECT_EQ(c.sbSect->text(), QString::fromUtf8("240\u00B0"));
  const int mode = f.SectorMode();
  QTest::mouseClick(c.but_Dir, Qt::LeftButton);
  EXPECT_EQ(f.SectorMode(), mode == 0 ? 3 : mode - 1);
  EXPECT_EQ(c.but_Dir->ImageIndex(), f.SectorMode());
  QTest::mouseClick(c.sbRes, Qt::LeftButton);
  EXPECT_EQ(c.sbRes->text(), "Fast");

  // The second lamp pauses as the first and flashes with each line.
  QTest::mouseClick(c.LED1, Qt::LeftButton);
  EXPECT_TRUE(rig.Node().Paused());
  EXPECT_EQ(c.LED1->LEDColour(), LED_Orange);
  EXPECT_EQ(f.MasterLED()->LEDColour(), LED_Orange);
  QTest::mouseClick(c.LED1, Qt::LeftButton);
  EXPECT_FALSE(rig.Node().Paused());

  // Not master: the bars and buttons are locked.
  testing_support::RecordingNode rival(&rig.x, kSonar, 5);
  f.SonClientMaster(&rig.Node(), kSonar);
  for (QWidget *w : std::initializer_list<QWidget *>{c.tb_Range, c.tb_Gain, c.sbSect, c.sbRes, c.but_Dir})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

// The panels sit on the picture's background: the palette's colour 5
// behind every compact and status panel and round the track bars, its
// colour 1 for their text; the marker table erases in colour 5; the
// scheme is kept.
TEST(SonarPanels, PaletteChange) {
  PanelRig rig(PanelOptions().Vehicle());
  TbaSonarForm &f = *rig.form;
  TSonCols &colours = *f.SonarColours();
  colours.Palette()[5] = MakePaletteEntry(10, 60, 110);
  colours.Palette()[1] = MakePaletteEntry(200, 210, 220);
  colours.Changed();
  const QColor back(10, 60, 110), font(200, 210, 220);
  TSonarCompactPanels &c = *f.CompactPanels();
  for (TPanel *p : {c.pan_Control, c.pan_GainVal, c.pan_Control2, c.pan_BrgVal, c.pan_Sector}) {
    EXPECT_EQ(p->Color(), back) << p->objectName().toStdString();
    EXPECT_EQ(p->TextColour(), font);
  }
  for (TPanel *p : {f.StatusPanel(), f.StatusPanelV2()}) EXPECT_EQ(p->Color(), back);
  EXPECT_EQ(f.SonPlotter()->MarkerManager().EraseColour, 5);
  EXPECT_EQ(rig.settings.reg.ReadInteger(kWindow, "ColourScheme", -1), colours.CurrentScheme());
  // The frames over the bars' borders (a corner and a pixel three in).
  for (QPoint at : {QPoint(0, 0), QPoint(3, 3), QPoint(c.tb_Gain->width() - 4, c.tb_Gain->height() / 2)})
    EXPECT_EQ(QColor(PixelOf(c.tb_Gain, at)), back) << at.x() << "," << at.y();
  // A plain panel's face (away from its caption) is the background.
  EXPECT_EQ(QColor(PixelOf(c.pan_Control, QPoint(c.pan_Control->width() / 2, 1 + c.pan_Control->height() / 2))), back);
}

// Both status panels show a text in its colour on the background, hide it
// two ticks later, and never show in the vehicle modes.
TEST(SonarPanels, StatusPanels) {
  PanelRig rig;
  TbaSonarForm &f = *rig.form;
  f.ShowStatus("Sonar in use", Qt::red);
  for (TPanel *p : {f.StatusPanel(), f.StatusPanelV2()}) {
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->GetCaption(), "Sonar in use");
    EXPECT_EQ(p->TextColour(), QColor(Qt::red));
    EXPECT_EQ(p->Color(), Palette5(f));
  }
  rig.timers.Tick();
  EXPECT_TRUE(f.StatusPanel()->isVisible());
  rig.timers.Tick();
  EXPECT_FALSE(f.StatusPanel()->isVisible());
  EXPECT_FALSE(f.StatusPanelV2()->isVisible());

  PanelRig vehicle(PanelOptions().Vehicle());
  vehicle.form->ShowStatus("Centring", Qt::black);
  EXPECT_FALSE(vehicle.form->StatusPanel()->isVisible());
  EXPECT_FALSE(vehicle.form->StatusPanelV2()->isVisible());

  // A multibeam head's status report shows in red.
  PanelRig multibeam(PanelOptions().Multibeam());
  multibeam.Status(2);
  EXPECT_EQ(multibeam.form->StatusText(), "ID deselected");
  EXPECT_EQ(multibeam.form->StatusPanelV2()->TextColour(), QColor(Qt::red));
}

// The master lamps' hint comes from the hints key; the scan pie reverses
// the scan.
TEST(SonarPanels, LampHintAndScanPie) {
  PanelRig rig(PanelOptions().Settings([](TRegistryCtrl &r) { r.WriteString("\\Hints", "SonPause", "Hold"); }));
  EXPECT_EQ(rig.form->MasterLED()->toolTip(), "Hold");
  QTest::mouseClick(rig.form->WdScan(), Qt::LeftButton);
  EXPECT_TRUE(rig.Node().Pending().SubCmd15);
  PanelRig plain;
  EXPECT_EQ(plain.form->MasterLED()->toolTip(), "Pause");
}

// A 3-D phase head shows the "3D" box; ticking it with 8-bit samples on
// turns the 8-bit samples off.
TEST(SonarPanels, Phase3DBox) {
  PanelRig rig;
  TbaSonarForm &f = *rig.form;
  TConMsg cfg = rig.head.UserCfgReply();
  cfg.Data()[kMsgHdrLen + 76] = 3; // the 3-D variant
  rig.FromHead(rig.head.VersionReply());
  rig.FromHead(cfg);
  ASSERT_TRUE(f.Phase3D());
  EXPECT_TRUE(f.CkPhase3D()->isVisible());
  EXPECT_TRUE(f.CkPhase3D()->isEnabled());
  rig.Node().SetHeadControls(uint16_t(rig.Node().Params().HeadControls() | 1u));
  QTest::mouseClick(f.CkPhase3D(), Qt::LeftButton, {}, QPoint(4, f.CkPhase3D()->height() / 2));
  EXPECT_TRUE(rig.Node().Params().HeadControls() & (1u << 6)); // toggleadcmux
  EXPECT_FALSE(rig.Node().Params().HeadControls() & 1u);       // adc8on cleared
}

// Heads of configuration head type 2 or 3 change frequency by rewriting
// their configuration: a click on the frequency panel copies the profile
// of the channel it selects into the working channel's words and sends the
// configuration; other heads only change channel.
TEST(SonarPanels, FrequencyToggle) {
  struct Case {
    uint8_t headType;
    bool rewrites;
  };
  for (const Case c : {Case{2, true}, Case{3, true}, Case{17, false}}) {
    SCOPED_TRACE(int(c.headType));
    PanelRig rig;
    TbaSonarForm &f = *rig.form;
    TConMsg cfg = rig.head.UserCfgReply();
    uint8_t *p = cfg.Data() + kMsgHdrLen;
    p[46] = c.headType;
    // Channel 1's block: 100..103 kHz; channel 2's: 200..203 kHz.
    const size_t words[4] = {1, 5, 30, 34};
    for (size_t i = 0; i < 4; ++i) {
      StoreLE<uint32_t>(MutableByteSpan(p, 250), 46 + words[i], uint32_t(100000 + 1000 * i));
      StoreLE<uint32_t>(MutableByteSpan(p, 250), 89 + words[i], uint32_t(200000 + 1000 * i));
    }
    rig.FromHead(rig.head.VersionReply());
    rig.FromHead(cfg);
    rig.Node().SingleFrequency = false;
    f.SonClientMaster(&rig.Node(), kSonar);
    ASSERT_TRUE(f.BpFrequency()->isEnabled());
    rig.Node().UserCfgSendPending = false;
    ASSERT_FALSE(rig.Node().Params().HeadControls() & (1u << 7));
    const std::vector<uint8_t> before(rig.Node().UserCfg().begin(), rig.Node().UserCfg().end());

    QTest::mouseClick(f.BpFrequency(), Qt::LeftButton);
    EXPECT_TRUE(rig.Node().Params().HeadControls() & (1u << 7)); // channel 2
    std::vector<uint8_t> expected = before;
    if (c.rewrites)
      for (size_t i = 0; i < 4; ++i)
        StoreLE<uint32_t>(MutableByteSpan(expected), 46 + words[i], uint32_t(200000 + 1000 * i));
    const ByteSpan now = rig.Node().UserCfg();
    EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.end()), expected);
    EXPECT_EQ(rig.Node().UserCfgSendPending, c.rewrites);

    // Back to channel 1 (through the key this time): profile 0 again.
    rig.Node().UserCfgSendPending = false;
    f.HandleControlKey(6, 0);
    EXPECT_FALSE(rig.Node().Params().HeadControls() & (1u << 7));
    const ByteSpan back = rig.Node().UserCfg();
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), before);
    EXPECT_EQ(rig.Node().UserCfgSendPending, c.rewrites);
  }
}

// Without "ShowHints" the window's controls show no tool tips.
TEST(SonarPanels, NoHints) {
  PanelRig rig(PanelOptions().Settings([](TRegistryCtrl &r) { r.WriteBool(kWindow, "ShowHints", false); }));
  QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), rig.form->SpGain()->mapToGlobal(QPoint(2, 2)));
  EXPECT_TRUE(rig.form->eventFilter(rig.form->SpGain(), &tip));
  rig.form->SaveSettings();
  EXPECT_FALSE(rig.settings.reg.ReadBool(kWindow, "ShowHints", true));
}

// Every control of the hand-controller panel and of the compact panels
// shows whole (the sensitivity panel too).
TEST(SonarPanels, PanelsLayout) {
  PanelRig rig(PanelOptions().Settings([](TRegistryCtrl &r) { r.WriteBool(kHead, "ShowADLow", true); }));
  rig.form->HandleControlKey(9, 0);
  EXPECT_EQ(testing_support::LayoutFaults(&rig.Hand()), std::vector<std::string>{});
  // The tool bar grows with what it shows: a status text, a multibeam
  // head's selector.
  rig.form->ShowStatus("Out of Water!", Qt::red);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(testing_support::LayoutFaults(rig.form->Toolbar()), std::vector<std::string>{});
  PanelRig multibeam(PanelOptions().Multibeam().Windows(2));
  multibeam.Status(30);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(testing_support::LayoutFaults(multibeam.form->Toolbar()), std::vector<std::string>{});
  PanelRig vehicle(PanelOptions().Vehicle());
  TSonarCompactPanels &c = *vehicle.form->CompactPanels();
  for (QWidget *p : std::initializer_list<QWidget *>{c.pan_Control, c.pan_Control2, c.pan_Sector})
    EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{}) << p->objectName().toStdString();
}

// A head whose configuration shows the tilt panel, and then hides it: the
// bar lays its panels out again at once, each whole, the master lamp too.
TEST(SonarPanels, ToolbarFollowsTheTiltPanel) {
  PanelRig rig;
  QWidget *bar = rig.form->Toolbar();
  EXPECT_EQ(testing_support::LayoutFaults(bar), std::vector<std::string>{}) << "no tilt";
  // The lamp offers the layout no size of its own; it shows whole.
  const TLED *lamp = bar->findChild<TLED *>();
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->size(), QSize(20, 20));
  const int narrow = bar->width();
  rig.head.SetUserCfgBytes(82, {1});
  rig.BringUp();
  ASSERT_TRUE(rig.Node().HasTilt);
  ASSERT_TRUE(rig.form->findChild<QWidget *>("spTilt")->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(bar), std::vector<std::string>{}) << "tilt shown";
  EXPECT_GT(bar->width(), narrow);
  // A later configuration without a tilt, as the window's handler takes it.
  rig.Node().HasTilt = false;
  rig.form->SonClientBBUser(&rig.Node(), kSonar, rig.Node().UserCfg());
  ASSERT_FALSE(rig.form->findChild<QWidget *>("spTilt")->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(bar), std::vector<std::string>{}) << "tilt hidden";
  QCoreApplication::sendPostedEvents(); // a hidden panel's room goes at the next turn
  EXPECT_EQ(bar->width(), narrow);
}

// The hand controller's knobs adjust the head and show the panel; a fixed
// multibeam fan ignores the width and direction knobs; its keys run the
// window's codes.
TEST(SonarPanels, HandControllerKnobsAndKeys) {
  PanelRig rig;
  TbaSonarForm &f = *rig.form;
  TConYerk &yerk = *f.YerkClient();
  rig.Node().GainProp()->SetValue(50);
  yerk.OnYerkKnob(&yerk, pcGain, 5);
  EXPECT_EQ(rig.Node().GainProp()->GetValue(), 55);
  EXPECT_TRUE(f.HandPanelShown());
  yerk.OnYerkKey(&yerk, bcF6);
  EXPECT_TRUE(rig.Node().Pending().SubCmd15);

  for (int model : {0, 30}) {
    SCOPED_TRACE(model);
    PanelRig multibeam(PanelOptions().Multibeam());
    if (model) multibeam.Status(model);
    TConYerk &y = *multibeam.form->YerkClient();
    multibeam.Node().ScanWidthProp()->SetValue(60);
    y.OnYerkKnob(&y, pcWidth, 10);
    EXPECT_EQ(multibeam.Node().GetScanWidth(), model ? 70 : 60);
  }
}

// The frequency panel reads the head's frequency again at the end of each
// ping (a caption the node changed without telling).
TEST(SonarPanels, FrequencyPanelFollowsThePing) {
  PanelRig rig;
  rig.Node().SetFrequencyStr(0, "Low");
  rig.Node().SetFrequencyStr(1, "High");
  TConMsg m = MakeScanLine(Plain(100));
  ASSERT_TRUE(rig.Node().Decoder.ParseReply(m));
  rig.Node().Decoder.IndexSections();
  rig.form->SonClientData(&rig.Node(), kSonar, m);
  EXPECT_EQ(rig.form->BpFrequency()->GetCaption(), "Low");
}

// The key shapes light while the mouse is over them: the pictures compared
// at the shapes' middles and at a corner an arrow leaves empty.
TEST(SonarPanels, KeyShapeHoverPicture) {
  PanelRig rig;
  rig.form->HandleControlKey(9, 0);
  TSonarKeyShape *up = rig.Hand().Key(TSonarHandPanel::kUp);
  TSonarKeyShape *centre = rig.Hand().Key(TSonarHandPanel::kCentre);
  const QPoint middle(up->width() / 2, up->height() * 2 / 3);
  EXPECT_EQ(QColor(PixelOf(up, middle)), TSonarKeyShape::FaceColour());
  EXPECT_EQ(QColor(PixelOf(centre, centre->rect().center())), TSonarKeyShape::FaceColour());
  EXPECT_NE(QColor(PixelOf(up, QPoint(1, 1))), TSonarKeyShape::FaceColour()); // outside the arrow
  QEnterEvent enter(middle, up->mapToGlobal(middle), up->mapToGlobal(middle));
  QCoreApplication::sendEvent(up, &enter);
  EXPECT_TRUE(up->Hover());
  EXPECT_EQ(QColor(PixelOf(up, middle)), TSonarKeyShape::HoverColour());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(up, &leave);
  EXPECT_EQ(QColor(PixelOf(up, middle)), TSonarKeyShape::FaceColour());
}

// The auxiliary value shows on the tool bar while fresh; north alignment's
// button shows on the overlay display of "-H" and follows the plot's flag.
TEST(SonarPanels, AuxPanelAndNorthButton) {
  PanelRig rig;
  TbaSonarForm &f = *rig.form;
  TAuxDataRec &aux = rig.Node().AuxProc.Data;
  aux = TAuxDataRec();
  aux.Altitude = {12.5, true};
  aux.Present = TAuxDataRec::apAltitude;
  f.SonClientAux(&rig.Node(), kSonar, "ALT 12.5");
  EXPECT_TRUE(f.AuxDataPanel()->isVisible());
  EXPECT_EQ(f.AuxDataPanel()->GetCaption(), f.AuxText());
  for (int i = 0; i < 10; ++i) rig.timers.Tick();
  EXPECT_FALSE(f.AuxDataPanel()->isVisible());
  EXPECT_TRUE(f.ZeroAlignButton()->isHidden()); // no "-H"

  PanelRig h(PanelOptions().HSwitch());
  QToolButton *north = h.form->ZeroAlignButton();
  ASSERT_TRUE(north->isVisible());
  TSonarParamRec rec = h.Node().Params();
  rec.SetHeadControls(uint16_t(rec.HeadControls() | 2)); // continuous scan
  h.Node().SetHeadControls(rec.HeadControls());
  QTest::mouseClick(north, Qt::LeftButton);
  EXPECT_TRUE(h.form->SonPlotter()->NorthAlign());
  EXPECT_TRUE(north->isChecked());
  QTest::mouseClick(north, Qt::LeftButton);
  EXPECT_FALSE(h.form->SonPlotter()->NorthAlign());
  EXPECT_FALSE(north->isChecked());
  // Not a full circle: the button stays up.
  rec.SetHeadControls(uint16_t(rec.HeadControls() & ~2));
  h.Node().SetHeadControls(rec.HeadControls());
  QTest::mouseClick(north, Qt::LeftButton);
  EXPECT_FALSE(north->isChecked());
}
