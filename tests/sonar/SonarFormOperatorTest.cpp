// The sonar window's operator side: which pop-up menu items show for a head
// and a window in a given state, the hand-controller codes, and the pause.
#include "PopupTestSupport.h"
#include "SonarFormSupport.h"

#include "core/binding/Prop.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/LED.h"
#include "heads/controls/HeadControls.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/window/SonarMenus.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <functional>
#include <gtest/gtest.h>

using namespace sonar_test;
using namespace sonar_form_test;

namespace {

std::vector<int> VisibleItems(const TSonarMenuView &v) {
  std::vector<int> out;
  for (int i = 0; i < kSonarMenuItems; ++i)
    if (v.Visible[size_t(i)]) out.push_back(i);
  return out;
}

} // namespace

// Menu visibility by head kind and state.
TEST(SonarMenu, VisibilityTable) {
  TSonarMenuInputs all;
  all.PlotEnable.fill(true);
  all.AcoZoomOffered = all.ZoomOffered = true;
  struct Case {
    const char *name;
    std::function<void(TSonarMenuInputs &)> set;
    std::vector<int> hidden;
    bool acoZoomEnabled;
  };
  const Case cases[] = {
      // A scanning head, live, not master: acoustic zoom shown but disabled.
      {"scanning", [](TSonarMenuInputs &) {}, {smCompassSettings}, false},
      {"scanning master", [](TSonarMenuInputs &i) { i.Master = true; }, {smCompassSettings}, true},
      {"scanning replay", [](TSonarMenuInputs &i) { i.Replay = true; }, {smCompassSettings}, true},
      // Overlay display on: the compass settings come with the aux compass.
      {"overlay", [](TSonarMenuInputs &i) { i.OverlayOn = true; }, {}, false},
      {"overlay without aux compass",
       [](TSonarMenuInputs &i) {
         i.OverlayOn = true;
         i.CompassEnable = false;
       },
       {smAuxCompass, smCompassSettings},
       false},
      // Multibeam, fixed fan: no zooms; steerable: the acoustic zoom again.
      {"multibeam",
       [](TSonarMenuInputs &i) { i.Multibeam = true; },
       {smCompassSettings, smAcousticZoom, smZoom, smZoomSetup},
       false},
      {"steerable multibeam",
       [](TSonarMenuInputs &i) {
         i.Multibeam = i.Steerable = true;
         i.Master = true;
       },
       {smCompassSettings, smZoom},
       true},
      // The plot offers neither zoom; two marker pairs only.
      {"no zooms, two pairs",
       [](TSonarMenuInputs &i) {
         i.AcoZoomOffered = i.ZoomOffered = false;
         i.PlotEnable[size_t(TPlotPopupKind::MarkersCD)] = false;
         i.PlotEnable[size_t(TPlotPopupKind::MarkersGH)] = false;
       },
       {smMarkersCD, smMarkersGH, smCompassSettings, smAcousticZoom, smZoom, smZoomSetup},
       false},
      {"no marker pairs",
       [](TSonarMenuInputs &i) {
         for (auto k : {TPlotPopupKind::MarkersAB, TPlotPopupKind::MarkersCD, TPlotPopupKind::MarkersEF,
                        TPlotPopupKind::MarkersGH})
           i.PlotEnable[size_t(k)] = false;
       },
       {smMarkers, smMarkersAB, smMarkersCD, smMarkersEF, smMarkersGH, smCompassSettings},
       false},
      {"window and node offers off",
       [](TSonarMenuInputs &i) {
         i.FilterEnable = i.InterpolateEnable = i.AppSetupEnable = false;
         i.SetupEnable = i.ConfigEnable = i.FrequencyEnable = false;
       },
       {smSetup, smFrequency, smFilter, smInterpolate, smConfiguration, smCompassSettings, smApplicationSetup},
       false},
      // The operator's list "1,0,1" hides "Markers" (top-level item 1) only.
      {"user list",
       [](TSonarMenuInputs &i) { i.UserVisible = ParsePopupMenuVisibility("1,0,1"); },
       {smMarkers, smCompassSettings},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSonarMenuInputs in = all;
    c.set(in);
    const TSonarMenuView v = SonarMenuVisibility(in);
    std::vector<int> expected;
    for (int i = 0; i < kSonarMenuItems; ++i)
      if (std::find(c.hidden.begin(), c.hidden.end(), i) == c.hidden.end()) expected.push_back(i);
    EXPECT_EQ(VisibleItems(v), expected);
    EXPECT_EQ(v.AcoZoomEnabled, c.acoZoomEnabled);
  }
  // Entries beyond the items are ignored; non-numbers count as shown.
  EXPECT_EQ(ParsePopupMenuVisibility("0,x,,1"), (std::vector<bool>{false, true, true, true}));
  EXPECT_TRUE(ParsePopupMenuVisibility("").empty());
}

// The window's menu follows the table and the settings value.
TEST(SonarMenu, TheWindowsMenu) {
  FormRig rig;
  rig.settings.reg.WriteString(kWindow, "PopupMenuVisibility", "1,0,1");
  TbaSonarForm &f = *rig.form;
  // The value is read at creation: a second window reads it.
  TAppFormArgs args;
  args.name = "Sonar";
  args.regPath = kWindow;
  args.settings = &rig.settings.reg;
  TbaSonarForm g(args, rig.context);
  g.SonarPopupMenuPopup();
  EXPECT_FALSE(g.PopupItem(smMarkers)->isVisible());
  EXPECT_TRUE(g.PopupItem(smCursor)->isVisible());
  EXPECT_EQ(g.PopupItem(smMarkers)->text(), "Markers");
  EXPECT_EQ(g.PopupItem(smMarkersAB)->objectName(), "ABPopupMenu");
  // Toggling an item opens its pop-up and checks the item.
  f.SonarPopupMenuPopup();
  ASSERT_TRUE(f.PopupItem(smDisplay)->isVisible());
  f.PopupItem(smDisplay)->trigger();
  f.SonarPopupMenuPopup();
  EXPECT_TRUE(f.SonPlotter()->Popups().Visible(TPlotPopupKind::Display));
  EXPECT_TRUE(f.PopupItem(smDisplay)->isChecked());
  f.PopupItem(smDisplay)->trigger(); // released: it goes from the event loop
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(f.SonPlotter()->Popups().Visible(TPlotPopupKind::Display));
}

// "Acoustic Zoom" reads "Digital Zoom" where the head's zoom is no more
// than a magnified picture: a multibeam fan whose chirp is off (0) or any
// setting but on (1) and by-ping (2); with chirp by ping, as the last ping
// said (its ping section's byte 23), and as before after a line without
// one. A scanning head's item always reads "Acoustic Zoom".
TEST(SonarMenu, TheAcousticZoomItemSaysWhatTheZoomIs) {
  FormRig rig(FormOptions().Multibeam().HSwitch().Size(400, 300));
  TbaSonarForm &f = *rig.form;
  rig.BringUpMultibeam(7);
  TTalmiraSelection sel{};
  sel[0] = {7, uint8_t(kSonar), 0};
  rig.globals.SetTalmiraSelection(sel);
  f.SetSteerableMultibeam(true);
  auto ping = [](uint8_t acoustic) {
    std::vector<uint8_t> section(24, 0);
    section[0] = 16;
    section[23] = acoustic;
    return section;
  };
  struct Case {
    uint8_t chirp;
    std::function<void()> line;
    const char *caption;
  } cases[] = {
      {0, nullptr, "Digital Zoom"},
      {1, nullptr, "Acoustic Zoom"},
      {3, nullptr, "Digital Zoom"},
      {2, [&] { rig.Line(Plain(3200).Sections(ping(1))); }, "Acoustic Zoom"},
      {2, [&] { rig.Line(Plain(3216).Sections(ping(0))); }, "Digital Zoom"},
      {2, [&] { rig.Line(Plain(3232)); }, "Digital Zoom"}, // no ping section: as it was
      {2, [&] { rig.Line(Plain(3248).Sections(ping(1))); }, "Acoustic Zoom"},
      {2, [&] { rig.Line(Plain(3264)); }, "Acoustic Zoom"},
  };
  for (const Case &c : cases) {
    TTalmiraParamRec r = f.SonClient()->TalmiraParams();
    r.SetByte(talmiraparam::Chirp, c.chirp);
    f.SonClient()->SetTalmiraParams(r);
    if (c.line) c.line();
    QMenu *menu = RightClickMenu(f);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(f.PopupItem(smAcousticZoom)->isVisible());
    EXPECT_EQ(f.PopupItem(smAcousticZoom)->text().toStdString(), c.caption) << "chirp " << int(c.chirp);
    QTest::keyClick(menu, Qt::Key_Escape);
  }

  FormRig scanning;
  scanning.form->SonPlotter()->Popups().Enable[size_t(TPlotPopupKind::AcoZoom)] = true;
  QMenu *menu = RightClickMenu(*scanning.form);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(scanning.form->PopupItem(smAcousticZoom)->text(), "Acoustic Zoom");
  QTest::keyClick(menu, Qt::Key_Escape);
}

// With the overlay display on, a marker pair's item belongs to the
// overlay's pop-up of that pair: checked while it is shown, and a click on
// the checked item closes it rather than opening the plot's own beside it.
TEST(SonarMenu, MarkerPairItemsToggleTheOverlaysPopups) {
  FormRig rig(false, true); // with the overlay display
  TbaSonarForm &f = *rig.form;
  TSonarPlotterOverlay &overlay = *f.SonarPlotterOverlay();
  TPlotPopups &plotPopups = f.SonPlotter()->Popups();
  ASSERT_TRUE(ClickMenuItem(f, smMarkersAB));
  EXPECT_TRUE(overlay.IsMarkerPopupVisible(0));
  EXPECT_FALSE(plotPopups.Visible(TPlotPopupKind::MarkersAB));
  QMenu *menu = RightClickMenu(f);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(f.PopupItem(smMarkersAB)->isChecked());
  EXPECT_FALSE(f.PopupItem(smMarkersCD)->isChecked());
  QTest::keyClick(menu, Qt::Key_Escape);
  ASSERT_TRUE(ClickMenuItem(f, smMarkersAB));
  popup_test::RunDeferredDeletes();
  EXPECT_FALSE(overlay.IsMarkerPopupVisible(0)) << "the click closed it";
  EXPECT_FALSE(plotPopups.Visible(TPlotPopupKind::MarkersAB)) << "and opened nothing beside it";
  // The plot's own pop-up of a pair (left open from before) checks its
  // item too.
  plotPopups.Show(TPlotPopupKind::MarkersCD, true);
  menu = RightClickMenu(f);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(f.PopupItem(smMarkersAB)->isChecked());
  EXPECT_TRUE(f.PopupItem(smMarkersCD)->isChecked());
  QTest::keyClick(menu, Qt::Key_Escape);
}

// Hand-controller codes: look keys, reverse, resolution; a replay window
// changes only its own display.
TEST(SonarKeys, CodesToActions) {
  struct Look {
    int code;
    TDisplayModes display;
    int scanMode;
  };
  const Look looks[] = {{0, dmRight, 2}, {1, dmDown, 1}, {2, dmLeft, 0}, {3, dmUp, 3}, {4, dmCentre, 4}};
  for (bool replay : {false, true}) {
    FormRig rig(replay);
    TbaSonarForm &f = *rig.form;
    f.SonPlotter()->Popups().Enable[size_t(TPlotPopupKind::Position)] = true;
    const int scanMode = rig.Node().GetScanMode();
    for (const Look &l : looks) {
      SCOPED_TRACE(l.code);
      f.HandleControlKey(char(l.code), 0);
      EXPECT_EQ(f.SonPlotter()->DisplayMode(), l.display);
      EXPECT_EQ(f.SonarPlotterOverlay()->DisplayMode(), TSonarDisplayMode(l.code));
      EXPECT_EQ(rig.Node().GetScanMode(), replay ? scanMode : l.scanMode);
    }
    // Resolution steps round: 3 then 0; nothing in a replay window.
    rig.Node().ResolutionProp()->SetValue(3);
    const int before = rig.Node().GetResolution();
    f.HandleControlKey(7, 0);
    EXPECT_EQ(rig.Node().GetResolution(), replay ? before : 0);
    f.HandleControlKey(5, 0);
    EXPECT_EQ(rig.Node().Pending().SubCmd15, !replay);
    // Every code shows the hand-controller panel.
    EXPECT_TRUE(f.HandPanelShown());
  }
  {
    // Without the position pop-up on offer the look keys leave the display.
    FormRig rig;
    TbaSonarForm &f = *rig.form;
    f.SonPlotter()->Popups().Enable[size_t(TPlotPopupKind::Position)] = false;
    const TDisplayModes mode = f.SonPlotter()->DisplayMode();
    f.HandleControlKey(0, 0);
    EXPECT_EQ(f.SonPlotter()->DisplayMode(), mode);
  }
}

// The hand-controller panel hides after three idle ticks.
TEST(SonarKeys, HandPanelLapses) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.HandleControlKey(9, 0);
  for (int i = 0; i < 2; ++i) rig.timers.Tick();
  EXPECT_TRUE(f.HandPanelShown());
  rig.timers.Tick();
  EXPECT_FALSE(f.HandPanelShown());
}

// A steerable multibeam head: a look key aims the fan straight ahead; the
// hold is set and released on a timer a second later, never in a wait.
TEST(SonarKeys, SteerableLookKeyWaitsOnATimer) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.SonPlotter()->Popups().Enable[size_t(TPlotPopupKind::Position)] = false;
  f.SetSteerableMultibeam(true);
  f.HandleControlKey(3, 0);
  EXPECT_EQ(rig.Node().GetScanDir(), 0);
  EXPECT_TRUE(f.SteerTimer().isActive());
  EXPECT_EQ(f.SteerTimer().interval(), 1000);
  EXPECT_TRUE(f.SteerTimer().isSingleShot());
}

TEST(SonarPause, TheMasterLampPausesALiveWindowOnly) {
  {
    FormRig rig;
    TbaSonarForm &f = *rig.form;
    f.MasterLEDClick();
    EXPECT_TRUE(rig.Node().Paused());
    EXPECT_EQ(f.MasterLED()->LEDColour(), LED_Orange);
    EXPECT_EQ(f.MasterLED()->LEDState(), LED_Blink);
    f.MasterLEDClick();
    EXPECT_FALSE(rig.Node().Paused());
    EXPECT_EQ(f.MasterLED()->LEDColour(), f.MasterLED()->LEDTrueColour());
    EXPECT_EQ(f.MasterLED()->LEDState(), LED_Data);
  }
  {
    FormRig rig(true);
    rig.form->MasterLEDClick();
    EXPECT_FALSE(rig.Node().Paused());
  }
}

// The compact sector control of the vehicle modes, row by row, and its
// wrap; the resolution control's very fast mode by range.
TEST(SonarCompact, SectorAndResolutionControls) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  TSonPlot &plot = *f.SonPlotter();
  struct Row {
    int idx;
    const char *caption;
    TDisplayModes display;
    int scanMode, width;
    bool sectorOn, displayMax;
  };
  // Direction 3 (up): display up, scan mode 3, angle 0, centre 3200.
  const Row rows[] = {
      {0, "360\xB0", dmCentre, 4, 360, false, false}, {1, "240\xB0", dmCentre, 4, 240, true, false},
      {2, "180\xB0", dmUp, 3, 180, false, false},     {3, "135\xB0", dmUp, 3, 135, true, false},
      {4, "90\xB0", dmUp, 3, 90, true, false},        {5, "90\xB0[Lrge]", dmUp, 3, 90, true, true},
      {6, "45\xB0[Lrge]", dmUp, 3, 45, true, true},
  };
  ASSERT_EQ(f.SectorMode(), 3);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.idx);
    if (r.idx > 0) f.SectorClick();
    EXPECT_EQ(f.SectorIdx(), r.idx);
    EXPECT_STREQ(TbaSonarForm::SectorCaption(r.idx), r.caption);
    EXPECT_EQ(plot.DisplayMode(), r.display);
    EXPECT_EQ(rig.Node().GetScanMode(), r.scanMode);
    EXPECT_EQ(plot.SectorOn(), r.sectorOn);
    EXPECT_EQ(plot.DisplayMax(), r.displayMax);
  }
  // 45 degrees about 3200: h = Round(45 / 0.9) x 8 = 400, moved by
  // Round(16 / 16 x 0.9) = 1 for the node's step of 16.
  EXPECT_EQ(plot.SectorLL(), 2801);
  EXPECT_EQ(plot.SectorRL(), 3601);
  // After 6 comes 0: the full circle, sector off.
  f.SectorClick();
  EXPECT_EQ(f.SectorIdx(), 0);
  EXPECT_FALSE(plot.SectorOn());
  // The direction steps down, 3 after 0.
  for (int expected : {2, 1, 0, 3}) {
    f.DirectionClick();
    EXPECT_EQ(f.SectorMode(), expected);
  }

  // "V.Fast": bins per metre and resolution by range.
  struct Res {
    int rangeIdx; // the rig's list: 5, 10, 20, 50 m
    int bins, resolution;
  };
  for (const Res &r : {Res{0, 30, 1}, Res{1, 25, 1}, Res{2, 15, 1}, Res{3, 10, 0}}) {
    SCOPED_TRACE(r.rangeIdx);
    rig.Node().RangeIdxProp()->SetValue(r.rangeIdx);
    while (f.ResMode() != 1) f.ResolutionClick();
    f.ResolutionClick();
    EXPECT_STREQ(TbaSonarForm::ResCaption(f.ResMode()), "V.Fast");
    EXPECT_EQ(rig.Node().Tables().BinsPerMetre[0], r.bins);
    EXPECT_EQ(rig.Node().GetResolution(), r.resolution);
    EXPECT_EQ(rig.Node().ScreenLock, r.resolution == 1);
  }
  f.ResolutionClick();
  EXPECT_EQ(f.ResMode(), 0);
  EXPECT_EQ(rig.Node().GetResolution(), 3);
}

TEST(SonarCompact, TargetSectorFromCaptions) {
  EXPECT_EQ(TbaSonarForm::CaptionNumber("120\xB0"), 120);
  EXPECT_EQ(TbaSonarForm::CaptionNumber("-45\xB0"), 45);
  EXPECT_EQ(TbaSonarForm::CaptionNumber("x"), 0);
  EXPECT_EQ(TbaSonarForm::CaptionNumber("1a2b3"), 123);
}

// The toolbar's panels show the node's values and follow mastership.
TEST(SonarToolbar, PanelsFollowTheNode) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  rig.Node().GainProp()->SetValue(70);
  EXPECT_EQ(f.SpGain()->GetCaption(), "70%");
  rig.Node().RangeIdxProp()->SetValue(2); // 20 m
  EXPECT_EQ(f.SpRange()->GetCaption(), "20M");
  ASSERT_TRUE(rig.Node().IsMaster());
  f.SonClientMaster(&rig.Node(), kSonar);
  EXPECT_TRUE(f.SpGain()->isEnabled());
  EXPECT_TRUE(f.SpDynRange()->isEnabled());
  {
    // Another window's node of a higher priority at the address is master:
    // this one may not steer the head, nor change its contrast.
    testing_support::RecordingNode rival(&rig.x, kSonar, 5);
    ASSERT_FALSE(rig.Node().IsMaster());
    f.SonClientMaster(&rig.Node(), kSonar);
    EXPECT_FALSE(f.SpGain()->isEnabled());
    EXPECT_FALSE(f.SpRange()->isEnabled());
    EXPECT_FALSE(f.SpDynRange()->isEnabled());
  }
  // A replay window keeps its contrast.
  FormRig replay(true);
  testing_support::RecordingNode rival(&replay.x, kSonar, 5);
  replay.form->SonClientMaster(&replay.Node(), kSonar);
  EXPECT_TRUE(replay.form->SpDynRange()->isEnabled());
  EXPECT_FALSE(replay.form->SpGain()->isEnabled());
}

// The window's own "Sonar" menu: what shows outside and in the vehicle
// modes, the colour schemes, and the merge into the main menu.
TEST(SonarMenu, MainMenu) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.SonarMenuPopup();
  EXPECT_EQ(f.SonarMenu()->title(), "Sonar");
  EXPECT_EQ(f.SonarMenu()->property("GroupIndex").toInt(), 8);
  EXPECT_FALSE(f.SonarMenuItem("Display")->isVisible());
  EXPECT_FALSE(f.SonarMenuItem("Installation")->isVisible());
  EXPECT_FALSE(f.SonarMenuItem("VBeam")->isVisible()); // head type 17
  EXPECT_FALSE(f.SonarMenuItem("Zoom")->isVisible());
  EXPECT_TRUE(f.SonarMenuItem("Setup")->isVisible());
  // The schemes of the palette, the current one checked; choosing one
  // selects it and remembers it.
  QMenu *colours = f.SonarMenu()->findChild<QMenu *>(QStringLiteral("Colours"));
  ASSERT_NE(colours, nullptr);
  ASSERT_FALSE(colours->actions().isEmpty());
  EXPECT_EQ(colours->actions().size(), int(f.SonarColours()->SchemeNames().size()));
  EXPECT_TRUE(colours->actions().at(f.GetColourSchemeIndex())->isChecked());
  f.SonarColours()->SaveSchemeAs("Night");
  f.SonarMenuPopup();
  ASSERT_EQ(colours->actions().size(), 2);
  colours->actions().at(1)->trigger();
  EXPECT_EQ(f.GetColourSchemeIndex(), 1);
  EXPECT_EQ(rig.settings.reg.ReadInteger(kWindow, "ColourScheme", 0), 1);
  EXPECT_TRUE(colours->actions().at(1)->isChecked());

  // In a vehicle mode: "Display" and "Installation" show.
  rig.context.VehicleMode = true;
  TAppFormArgs args;
  args.name = "Sonar";
  args.regPath = kWindow;
  args.settings = &rig.settings.reg;
  TbaSonarForm vehicle(args, rig.context);
  vehicle.SonarMenuPopup();
  EXPECT_TRUE(vehicle.SonarMenuItem("Display")->isVisible());
  EXPECT_TRUE(vehicle.SonarMenuItem("Installation")->isVisible());
  EXPECT_FALSE(vehicle.SonarMenuItem("VelocityOfSound")->isVisible());
  vehicle.SonarMenuItem("Display")->trigger();
  vehicle.SonarMenuPopup();
  EXPECT_TRUE(vehicle.SonarMenuItem("Display")->isChecked());
}

// Aux values of the head: the panel's text, its ten-tick life, the plot's
// heading from the head's compass, the altitude published when asked.
TEST(SonarAux, ValuesHeadingsAndNorth) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.SetAltitudeIsGlobal(true);
  TAuxDataRec &aux = rig.Node().AuxProc.Data;
  aux = TAuxDataRec();
  aux.Altitude = {12.5, true};
  aux.Present = TAuxDataRec::apAltitude;
  f.SonClientAux(&rig.Node(), kSonar, "ALT 12.5");
  EXPECT_EQ(f.AuxText(), "12.500m");
  EXPECT_DOUBLE_EQ(rig.globals.Altitude(), 12.5);
  EXPECT_TRUE(f.PopupItem(smAuxCompass)->isChecked()); // the first record
  aux = TAuxDataRec();
  aux.Heading = {90.25, true};
  aux.Present = TAuxDataRec::apHeading;
  ASSERT_EQ(f.SonPlotter()->HeadingSource(), 0);
  f.SonClientAux(&rig.Node(), kSonar, "HDG");
  EXPECT_EQ(f.AuxText(), QString::fromLatin1("90.2\xB0"));
  EXPECT_DOUBLE_EQ(f.SonPlotter()->Heading(), 90.25);
  for (int i = 0; i < 9; ++i) rig.timers.Tick();
  EXPECT_FALSE(f.AuxText().isEmpty());
  rig.timers.Tick();
  EXPECT_TRUE(f.AuxText().isEmpty());

  // The ship compass steers the plot only when it is the heading source.
  TCompassRec ship = rig.globals.ShipCompass();
  ship.Heading = 45;
  rig.globals.SetShipCompass(ship);
  EXPECT_DOUBLE_EQ(f.SonPlotter()->Heading(), 90.25);
  f.SonPlotter()->SetHeadingSource(1);
  f.SonarPlotterOverlay()->SetHaveZephAttSen(true); // the overlay shows the sensor
  rig.globals.ShipCompassNotifyList.NotifyAll();
  EXPECT_DOUBLE_EQ(f.SonPlotter()->Heading(), 45);
  EXPECT_DOUBLE_EQ(f.SonarPlotterOverlay()->SensorHeading(), 45);

  // North alignment needs a continuous scan.
  f.ZeroAlignClick();
  EXPECT_FALSE(f.SonPlotter()->NorthAlign());
  TSonarParamRec rec = rig.Node().Params();
  rec.SetHeadControls(uint16_t(rec.HeadControls() | 2));
  rig.Node().SetHeadControls(rec.HeadControls());
  f.ZeroAlignClick();
  EXPECT_TRUE(f.SonPlotter()->NorthAlign());
  EXPECT_FLOAT_EQ(f.SonPlotter()->Rotation(), float(f.SonPlotter()->AverageHeading()));
  f.ZeroAlignClick();
  EXPECT_FALSE(f.SonPlotter()->NorthAlign());
  EXPECT_FLOAT_EQ(f.SonPlotter()->Rotation(), 0.0f);
}

// The active window highlights its head controls; the one before lets go.
TEST(SonarToolbar, ActivationHighlightsTheHeadControls) {
  FormRig rig;
  TAppFormArgs args;
  args.name = "Sonar 2";
  args.regPath = kWindow;
  args.settings = &rig.settings.reg;
  TbaSonarForm other(args, rig.context);
  rig.form->Activate();
  EXPECT_TRUE(rig.form->HeadControlsHighlighted());
  EXPECT_TRUE(rig.form->SpGain()->Highlight());
  other.Activate();
  EXPECT_TRUE(other.HeadControlsHighlighted());
  EXPECT_FALSE(rig.form->HeadControlsHighlighted());
  EXPECT_FALSE(rig.form->SpGain()->Highlight());
}
