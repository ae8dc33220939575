// The navigation window: created from an empty store, its settings saved
// and read back, a replay that writes nothing, the responder's wiring modes
// with their error texts, a fix through the window onto the grid and the
// chart, and the USBL status indicator.
#include "navigation/window/KorNavForm.h"
#include "navigation/window/FixPipeline.h"

#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "TestNodes.h"
#include "TestSupport.h"
#include "core/exchange/ConGeneric.h"
#include "core/globals/ConGlobals.h"
#include "heads/controls/HeadControls.h"
#include "ins/ConSolvane.h"
#include "links/ALed.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConResponder.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <numbers>
#include <cmath>

namespace {

// The shared window rig with a world chart shown (without one the window
// makes and shows the ship-relative chart) and a node that records what the
// window sends.
struct NavRig : kornav_test::KorNavLinkRig {
  NavRig() {
    settings.reg.WriteString(std::string(kCharts) + "\\World", "BmpPath", "");
    settings.reg.WriteString(kCharts, "CurrentChart", "World");
  }
};

TEST(KorNavForm, AFreshWindowComesUpSavesAndReadsBackItsSettings) {
  NavRig rig;
  {
    auto w = rig.Create();
    EXPECT_TRUE(QDir(QString::fromStdString(w->ChartsFolder())).exists());
    EXPECT_EQ(w->ConKorNav1()->Key(), rig.kHead);
    EXPECT_EQ(w->lbl_NavHub()->text(), "No NavHub");
    EXPECT_EQ(w->lbl_HS4()->text(), "No USBL");
    EXPECT_EQ(w->NavRowUnit(0), -1);
    EXPECT_EQ(w->PPIHistory().Length(), 24);
    EXPECT_TRUE(w->Settings() == TKorNavSettings() || w->Settings().ChartPath == w->ChartsFolder());

    w->resize(1000, 760);
    w->show();
    EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
    rig.Grab(*w, "KorNavForm.png");
    // A changed value is kept.
    w->MutableSettings().BeepOnPingOk = false;
  }
  EXPECT_FALSE(rig.settings.reg.ReadBool(rig.kWindow, "BeepOnPingOk", true));
  EXPECT_TRUE(rig.settings.reg.ValueExists(rig.kWindow, "USBLDbgLog"));
  EXPECT_TRUE(rig.settings.reg.ValueExists(rig.kWindow, "SonarResponderHeadNode"));
  EXPECT_TRUE(rig.settings.reg.ValueExists(rig.kHead, "SubMarkerColourT16"));
  auto again = rig.Create();
  EXPECT_FALSE(again->Settings().BeepOnPingOk);
  // Slot 272 repeats T16's colours; 273 keeps the chart's own.
  TChartDisplay &chart = *again->ChartTrackerDisplay();
  EXPECT_EQ(chart.GetUnitMarkerColour(272), chart.GetUnitMarkerColour(16));
  EXPECT_NE(chart.GetUnitMarkerColour(273), chart.GetUnitMarkerColour(17));
}

TEST(KorNavForm, AWindowMadeWhileReplayingWritesNothing) {
  NavRig rig;
  {
    auto w = rig.Create(false, true);
    w->MutableSettings().BeepOnPingOk = false;
  }
  std::vector<std::string> names;
  rig.settings.reg.GetValueNames(rig.kWindow, names);
  EXPECT_EQ(names, std::vector<std::string>{"Head"});
  EXPECT_FALSE(rig.settings.reg.ValueExists(rig.kHead, "ShowPPISubUnitID"));
}

// A replayed log brings its own settings: the chart group names the job
// they hold, with the chart's path, or says that they hold none (a job made
// live is not the log's).
TEST(KorNavForm, WhileReplayingTheChartGroupNamesTheLogsJob) {
  for (const bool withJob : {false, true}) {
    SCOPED_TRACE(withJob ? "the log's job" : "no job");
    NavRig rig;
    if (withJob) {
      TNavJobRec job;
      ClearNavJob(job);
      rig.WriteJob("Survey", job);
    }
    auto w = rig.Create(false, true);
    const QString title = static_cast<QGroupBox *>(w->Panel("gb_Chart"))->title();
    if (withJob)
      EXPECT_EQ(title, "Chart Display -  Job : Survey - Chart Path: " +
                           QString::fromStdString(w->ChartTrackerDisplay()->ChartPath()));
    else
      EXPECT_EQ(title, "Chart Display -  No Job Created/Loaded!!");
  }
}

TEST(KorNavForm, UnitSlotNames) {
  const std::pair<int, const char *> names[] = {{0, "R0"}, {1, "T1"}, {300, "T300"}, {302, "B302"}, {304, "INS"}};
  for (auto [slot, name] : names) {
    EXPECT_EQ(TbaKorNavForm::UnitSlotName(slot), name);
    if (slot != 304) {
      EXPECT_EQ(TbaKorNavForm::UnitSlotFromName(name), slot);
    }
  }
  EXPECT_EQ(TbaKorNavForm::UnitSlotFromName("T12"), 12);
  EXPECT_EQ(TbaKorNavForm::UnitSlotFromName("INS"), 0);
}

TEST(KorNavForm, ResponderWiringModesReportWhatIsMissing) {
  NavRig rig;
  auto w = rig.Create();
  rig.SelectUnits(*w, {0, 1});
  TConKorNav &nav = *w->ConKorNav1();
  auto ping = [&](uint8_t mode) {
    nav.RespConMode = mode;
    rig.status.clear();
    rig.links.received.clear();
    w->ConKorNav1NavPingID(&nav, 0);
  };
  auto said = [&](const char *text) {
    return std::find(rig.status.begin(), rig.status.end(), QString::fromLatin1(text)) != rig.status.end();
  };
  // Mode 5 fires nothing and falls back to mode 0.
  ping(5);
  EXPECT_EQ(nav.RespConMode, 0);
  EXPECT_TRUE(rig.status.empty());
  // Modes 0 and 1 need a sonar window and its link.
  ping(0);
  EXPECT_TRUE(said("Responder Error! Requires Sonar in Application"));
  rig.sonarConfigs.push_back(std::vector<uint8_t>(250));
  ping(0);
  EXPECT_TRUE(said("Responder Error! Sonar Port B connection error!"));
  ping(1);
  EXPECT_TRUE(said("Responder Error! Sonar Port D connection error!"));
  rig.linkKeys[2] = "Comms\\Sonar";
  rig.settings.reg.WriteInteger("Comms\\Sonar", "Baud", 12);
  nav.BBUserRec[kMsgHdrLen + 150] = 7;
  ping(0);
  EXPECT_TRUE(said("Responder Error! Port B not Enabled!"));
  rig.settings.reg.WriteBool("Comms\\Sonar", "Enabled", true);
  rig.settings.reg.WriteInteger("Comms\\Sonar", "Type", 4);
  ping(1);
  EXPECT_TRUE(said("Responder Error! Port D not configured for Sonar!"));
  ping(0);
  EXPECT_TRUE(rig.status.empty());
  // The head's responder link follows the port's baud rate: nothing sent
  // while the code already matches, a new code sent back to the head.
  auto userConfigsSent = [&] {
    return std::count_if(rig.links.received.begin(), rig.links.received.end(),
                         [](const TConMsg &m) { return m.Type() == mtBBUserData; });
  };
  EXPECT_EQ(userConfigsSent(), 0);
  rig.settings.reg.WriteInteger("Comms\\Sonar", "Baud", 10);
  ping(0);
  EXPECT_EQ(nav.BBUserRec[kMsgHdrLen + 150], 7);
  const std::pair<int, int> bauds[] = {{6, 3}, {8, 4}, {9, 5}, {11, 6}, {12, 7}, {10, -1}, {0, -1}};
  for (auto [baud, code] : bauds) EXPECT_EQ(ResponderBaudCode(baud), code) << baud;
  rig.settings.reg.WriteInteger("Comms\\Sonar", "Baud", 9);
  ping(0);
  EXPECT_EQ(nav.BBUserRec[kMsgHdrLen + 150], 5);
}

TEST(KorNavForm, AGenericResponderFiresAfterItsDelayWithoutBlocking) {
  NavRig rig;
  auto w = rig.Create();
  rig.SelectUnits(*w, {0});
  TConGeneric generic;
  generic.setObjectName(QStringLiteral("ConGenericResponder"));
  generic.SetNode(100);
  generic.SetConnection(&rig.x);
  generic.SetActive(true);
  TConKorNav &nav = *w->ConKorNav1();
  nav.RespConMode = 4;
  rig.links.received.clear();
  w->ConKorNav1NavPingID(&nav, 0);
  auto fired = [&] {
    return std::count_if(rig.links.received.begin(), rig.links.received.end(),
                         [](const TConMsg &m) { return m.Type() == mtGenericData; });
  };
  // The head's command went at once; the responder waits for its timer.
  EXPECT_EQ(fired(), 0);
  auto *delay = w->findChild<QTimer *>(QStringLiteral("ResponderDelayTimer"));
  ASSERT_NE(delay, nullptr);
  EXPECT_TRUE(delay->isActive());
  EXPECT_EQ(delay->interval(), 5);
  QMetaObject::invokeMethod(delay, "timeout");
  EXPECT_EQ(fired(), 1);
  // Without a sonar window in the application the operator is told.
  EXPECT_EQ(rig.status, std::vector<QString>{"Responder Error! Requires Sonar in Application"});
  generic.SetActive(false);
}

TEST(KorNavForm, AFixReachesTheGridTheChartAndTheStatus) {
  NavRig rig;
  auto w = rig.Create();
  rig.SelectUnits(*w, {1, 3});
  TConKorNav &nav = *w->ConKorNav1();
  TConMsg alive;
  std::vector<uint8_t> aliveBody(12);
  aliveBody[7] = 0x42; // USBL fitted, pinging held
  w->ConKorNav1Alive(&nav, 90, ByteSpan(aliveBody));
  EXPECT_TRUE(w->UsblFitted());
  EXPECT_FALSE(nav.GetPingTimerEnabled());

  w->ConKorNav1NavPingID(&nav, 3);
  EXPECT_EQ(w->lbl_HS4()->text(), "Ping T3");
  EXPECT_TRUE(w->TimerLostUSBL().isActive());
  // The reply's raw data: the head answers (its start-up reset had timed it out).
  EXPECT_TRUE(w->HeadTimedOut());
  nav.OnRawHsData(&nav, TKorNavRawDataRec{}, ByteSpan());
  EXPECT_FALSE(w->HeadTimedOut());
  EXPECT_FALSE(w->TimerLostUSBL().isActive());
  // The fix: T3 at (3, 4, -12) from the transducer, inside the globe.
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  calc.NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
  calc.VehicleAbsFilt.Geo = {57.1, -2.1, -12};
  calc.VehicleAbsFilt.Easting = 493000;
  calc.VehicleAbsFilt.Northing = 6327000;
  calc.VehicleAbsFilt.Zone = 30;
  calc.VehicleAbsFilt.ZoneLetter = 'V';
  nav.FixUsable = true;
  nav.TrackedUnitOffset = {3, 4, -12};
  rig.tone.beeps.clear();
  w->ConKorNav1Data(&nav, nav.NavDataMsg());

  QTableWidget &grid = *w->grNavigation();
  ASSERT_EQ(w->NavRowUnit(0), 3);
  EXPECT_EQ(grid.item(0, 1)->text(), "T3");
  // A fresh window shows feet.
  EXPECT_EQ(grid.item(0, 2)->text(), "16.4ft");
  EXPECT_EQ(grid.item(0, 4)->text(), "39.4ft");
  grid.show();
  EXPECT_EQ(testing_support::GridTextFaults(&grid), std::vector<std::string>{});
  EXPECT_EQ(w->lbl_Range()->text(), "Rng T3");
  EXPECT_NEAR(w->TrueBearing(), std::atan2(3.0, 4.0), 1e-12);
  EXPECT_EQ(rig.tone.beeps, (std::vector<std::pair<int, int>>{{3000, 50}}));
  EXPECT_EQ(w->ChartTrackerDisplay()->Manager().GetUnitTrack(3).size(), 1u);
  EXPECT_EQ(w->lbl_HS4()->text(), "Ping T3 Ok");
  EXPECT_EQ(rig.globals.SonarPlots()[3].Position.Lat, 57.1);
  EXPECT_TRUE(w->PPIHistory().Entry(0).Units[3].Valid);

  EXPECT_EQ(grid.item(0, 0)->background().color(), QColor(0x00, 0x80, 0x00));

  // The next ping of T3 comes back without a fix: lost, but the row keeps
  // its colour until the head times out.
  w->ConKorNav1NavPingID(&nav, 3);
  nav.OnRawHsData(&nav, TKorNavRawDataRec{}, ByteSpan());
  nav.FixUsable = false;
  w->ConKorNav1Data(&nav, nav.NavDataMsg());
  EXPECT_EQ(w->lbl_HS4()->text(), "Ping T3 Lost");
  EXPECT_EQ(grid.item(0, 2)->text(), "");
  EXPECT_EQ(grid.item(0, 0)->background().color(), QColor(0x00, 0x80, 0x00));
  // No reply before the lost-reply timer: orange, blinking, and the PPI's
  // unit marks blink with the no-reply timer.
  w->ConKorNav1NavPingID(&nav, 3);
  w->TimerLostUSBLTimer();
  EXPECT_EQ(w->lbl_NavHub()->text(), "No USBL Reply");
  EXPECT_EQ(grid.item(0, 0)->background().color(), QColor(0xFF, 0xA5, 0x00));
  EXPECT_TRUE(w->LedPing()->Blinking());
  EXPECT_FALSE(w->TimerLostUSBL().isActive());
  EXPECT_TRUE(w->NoPingReplyTimer().isActive());
  // Shown again (an alive), the ping is lost, no longer awaited.
  w->UpdateUsblStatus();
  EXPECT_EQ(w->lbl_HS4()->text().toStdString(), "Ping T3 Lost");
  EXPECT_EQ(grid.item(0, 0)->background().color(), QColor(0xFF, 0xA5, 0x00));
  // A time-out of the head itself.
  w->ConKorNav1Timeout(&nav, 90);
  EXPECT_EQ(w->lbl_NavHub()->text(), "No NavHub");
  EXPECT_EQ(w->lbl_HS4()->text(), "No USBL");
}

// The grid's bearing of a turned ship: the tracked offset is already
// across and along the heading, so it is the bearing from the bow; and the
// depth of a vehicle on the aux device's gauge only while that has a depth.
TEST(KorNavForm, TheGridReadsBearingsFromTheBowAndDepthsFromAValidGauge) {
  NavRig rig;
  auto w = rig.Create();
  rig.SelectUnits(*w, {3});
  TConKorNav &nav = *w->ConKorNav1();
  nav.SetImperialUnits(false);
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  w->CurrentJob.Valid = true;
  w->CurrentJob.Vehicle.VehicleUnitId = 3;
  w->CurrentJob.Vehicle.DepthGaugeSource = dgAux;
  const auto fix = [&](double heading, std::array<double, 3> offset) {
    calc.SetShipHeading(heading);
    w->ConKorNav1NavPingID(&nav, 3);
    calc.NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
    nav.FixUsable = true;
    nav.TrackedUnitOffset = offset;
    calc.ShipCoordAtFix = calc.GetShipCoord(); // the ship the fix was split by
    w->ConKorNav1Data(&nav, nav.NavDataMsg());
    const int row = w->NavRowOfUnit(3);
    return row < 0 ? QStringList{} : QStringList{w->grNavigation()->item(row, 3)->text(), w->grNavigation()->item(row, 4)->text()};
  };
  const double pi = std::numbers::pi;
  struct Case {
    double heading;
    std::array<double, 3> offset;
    const char *bearing;
    double fromBow;
  };
  // 3 m to starboard and 4 ahead is 037 from the bow at any heading; dead
  // astern is 180, to port 270.
  const Case cases[] = {{0, {3, 4, -12}, "037", std::atan2(3.0, 4.0)},
                        {45, {3, 4, -12}, "037", std::atan2(3.0, 4.0)},
                        {200, {0, -10, -12}, "180", pi},
                        {315, {-5, 0, -12}, "270", 1.5 * pi}};
  for (const Case &c : cases) {
    const QStringList cells = fix(c.heading, c.offset);
    ASSERT_EQ(cells.size(), 2) << c.heading;
    EXPECT_EQ(cells[0], QString::fromLatin1(c.bearing) + QChar(0xB0)) << c.heading;
    EXPECT_NEAR(w->RelativeBearing(), c.fromBow, 1e-12) << c.heading;
    EXPECT_NEAR(w->TrueBearing(), std::fmod(c.fromBow + c.heading * pi / 180, 2 * pi), 1e-12) << c.heading;
    // No aux depth has come: the fix's own.
    EXPECT_EQ(cells[1], "12.0m") << c.heading;
  }
  TAuxDataRec aux;
  aux.Depth = {7.5, true};
  aux.Present = TAuxDataRec::apDepth;
  rig.globals.SetAuxData(aux);
  EXPECT_EQ(fix(0, {3, 4, -12})[1], "7.5m");
}

TEST(KorNavForm, BeaconRangesAndABeaconDeeperThanItsRange) {
  struct Case {
    double slant, depth, east, north;
    std::optional<double> range;
  };
  const Case cases[] = {
      {50, 30, 0, 0, 40}, {50, 0, 0, 0, 50}, {50, 60, 0, 0, std::nullopt}, {0, 30, 3, 4, 5}, {0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(BeaconHorizontalRange(c.slant, c.depth, c.east, c.north), c.range) << c.slant;

  NavRig rig;
  auto w = rig.Create();
  w->ConKorNav1()->SetBeaconsSelected(0x02);
  TNavBeacons beacons;
  beacons[1].Latitude = 57.2;
  beacons[1].Longitude = -2.2;
  beacons[1].ExtraValue1 = 50; // slant range
  beacons[1].ExtraValue2 = 90; // bearing
  beacons[1].Depth = 60;
  beacons[1].Updated = true;
  rig.globals.SetBeacons(beacons);
  ASSERT_EQ(w->NavRowUnit(0), 302);
  EXPECT_EQ(w->grNavigation()->item(0, 1)->text(), "B302");
  EXPECT_EQ(w->grNavigation()->item(0, 2)->text(), "n/a");
  EXPECT_EQ(w->grNavigation()->item(0, 3)->text(), QString::fromUtf8("090\u00B0"));
  EXPECT_EQ(w->lbl_Range()->text(), "Rng B302");
  EXPECT_EQ(w->ChartTrackerDisplay()->Manager().GetUnitTrack(302).size(), 1u);
}

TEST(KorNavForm, TheHeadsUserConfigurationSetsTheHubWarningTheInsMarkerAndUnit16) {
  struct Case {
    uint8_t type, options, addressing;
    bool warning, optionFlag, unit16;
  };
  const Case cases[] = {
      {19, 0x28, 0, true, false, false}, // modem units on a hub: warned
      {48, 0x0A, 1, false, true, true},  // INS option; 8-bit addressing keeps T16
      {19, 0x01, 2, false, false, true}, // option byte 1: not a hub setting
      {7, 0x6A, 0, false, false, false}, // not a hub
  };
  for (const Case &c : cases) {
    NavRig rig;
    auto w = rig.Create();
    rig.SelectUnits(*w, {1, 16});
    rig.globals.SetKorNavOptionFlag(0);
    std::vector<uint8_t> cfg(250);
    cfg[46] = c.type;
    cfg[54] = c.options;
    cfg[137] = c.addressing;
    w->ConKorNav1BBUser(w->ConKorNav1(), 90, ByteSpan(cfg));
    EXPECT_EQ(w->HubModeWarning(), c.warning) << int(c.type) << " " << int(c.options);
    EXPECT_EQ(rig.globals.KorNavOptionFlag() != 0, c.optionFlag) << int(c.options);
    EXPECT_EQ(w->ChartTrackerDisplay()->Manager().INSMarkerFrozen(), c.optionFlag);
    EXPECT_EQ(UnitInSet(w->ConKorNav1()->Params().Units(), 16), c.unit16) << int(c.addressing);
    EXPECT_TRUE(UnitInSet(w->ConKorNav1()->Params().Units(), 1));
    if (c.warning) {
      rig.status.clear();
      w->ConKorNav1NavPingID(w->ConKorNav1(), 1);
      EXPECT_EQ(rig.status.front(), "Node 90 NavHub set to wrong Unit OpMode! Re-configure using Drosna Setup");
    }
  }
  // A hub without the INS option clears the global flag.
  NavRig rig;
  auto w = rig.Create();
  rig.globals.SetKorNavOptionFlag(1);
  std::vector<uint8_t> cfg(250);
  cfg[46] = 19;
  cfg[54] = 0x04;
  w->ConKorNav1BBUser(w->ConKorNav1(), 90, ByteSpan(cfg));
  EXPECT_EQ(rig.globals.KorNavOptionFlag(), 0);
}

TEST(KorNavForm, RangeAndIntervalControlsFollowTheHeadAndMoveIt) {
  NavRig rig;
  rig.settings.reg.WriteString(rig.kHead, "RangesDM", "100,200,500,1000,2000");
  rig.settings.reg.WriteString(rig.kHead, "RatesDs", "10,20,50");
  auto w = rig.Create();
  TConKorNav &nav = *w->ConKorNav1();
  ASSERT_GT(nav.RangeTable().size(), 3u);
  nav.SetImperialUnits(false);
  nav.SetRangeIndex(2);
  EXPECT_EQ(w->sb_Range()->value(), 2);
  EXPECT_EQ(w->pan_RangeVal()->text(), QStringLiteral("%1m").arg(nav.GetRange() / 10));
  nav.SetImperialUnits(true);
  w->ConKorNav1ImperialMetricChange();
  EXPECT_EQ(w->pan_RangeVal()->text(), QStringLiteral("%1ft").arg(std::lround(nav.GetRange() * 3.2808399 / 10)));
  // The operator moves the bar: the head follows, the bar stays.
  w->sb_Range()->setValue(3);
  EXPECT_EQ(nav.GetRangeIndex(), 3);
  EXPECT_EQ(w->sb_Range()->value(), 3);
  // A spin sets the chart's PPI range in metres.
  w->spRange()->DoSpin(bRight);
  EXPECT_EQ(nav.GetRangeIndex(), 4);
  EXPECT_DOUBLE_EQ(w->ChartTrackerDisplay()->PPIRange(), nav.RangeTable()[4] / 10.0);

  ASSERT_GT(nav.RateTable().size(), 2u);
  w->sb_Rate()->setValue(1);
  EXPECT_EQ(nav.GetRateIndex(), 1);
  EXPECT_EQ(w->TimerLostUSBL().interval(), nav.GetRate() + 2000);
  EXPECT_EQ(w->pan_RateVal()->text(), QString::asprintf("%1.1fs", nav.GetRate() * 0.001));

  // The bars reach further than the head's tables: a click past the last
  // entry takes the head to its last one, and the bar goes back to it (it
  // stayed where it was clicked, pointing at a range the head did not use).
  ASSERT_GT(w->sb_Range()->maximum(), 5);
  QTest::mouseClick(w->sb_Range(), Qt::LeftButton, {}, QPoint(w->sb_Range()->width() - 3, w->sb_Range()->height() / 2));
  EXPECT_EQ(nav.GetRangeIndex(), 4);
  EXPECT_EQ(w->sb_Range()->value(), 4);
  EXPECT_EQ(w->pan_RangeVal()->text(), QStringLiteral("%1ft").arg(std::lround(nav.RangeTable()[4] * 3.2808399 / 10)));
  w->sb_Rate()->setValue(w->sb_Rate()->maximum());
  EXPECT_EQ(nav.GetRateIndex(), 2);
  EXPECT_EQ(w->sb_Rate()->value(), 2);
  EXPECT_EQ(w->pan_RateVal()->text(), QString::asprintf("%1.1fs", nav.RateTable()[2] * 0.001));
}

TEST(KorNavForm, RawHydrophoneDataFillsTheScopesOfTheCheckedChannels) {
  NavRig rig;
  rig.globals.SetServiceMode(true);
  auto w = rig.Create();
  ASSERT_TRUE(w->ck_ShowRawData()->isVisibleTo(w.get()));
  w->ck_ShowRawData()->setChecked(true);
  w->cg_Plot(2)->setChecked(false);
  // Four channels of three samples; the last block is cut short.
  TKorNavRawDataRec hdr;
  hdr.Set<uint32_t>(kornavraw::SampleCount, 3);
  std::vector<uint8_t> data;
  for (int16_t v : {1, 2, 3, 10, 20, 30, 100, 200, 300, -1})
    for (int b = 0; b < 2; ++b) data.push_back(uint8_t(uint16_t(v) >> (8 * b)));
  w->ConKorNav1RawHsData(w->ConKorNav1(), hdr, ByteSpan(data));
  const auto points = [&](int i) { return static_cast<QLineSeries *>(w->chtScope()->chart()->series()[i])->points(); };
  EXPECT_EQ(points(0), (QList<QPointF>{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(points(1), (QList<QPointF>{{0, 10}, {1, 20}, {2, 30}}));
  EXPECT_TRUE(points(2).isEmpty());
  EXPECT_EQ(points(3), (QList<QPointF>{{0, -1}}));
  EXPECT_TRUE(w->lbl_RawHsData()->text().startsWith("SampleOffset 0 "));
  // Each fix's detection values follow the block's, and do not pile up.
  w->ConKorNav1()->FixUsable = false;
  w->ConKorNav1Data(w->ConKorNav1(), w->ConKorNav1()->NavDataMsg());
  w->ConKorNav1Data(w->ConKorNav1(), w->ConKorNav1()->NavDataMsg());
  EXPECT_TRUE(w->lbl_RawHsData()->text().endsWith("; No Fix"));
  EXPECT_EQ(w->lbl_RawHsData()->text().count("No Fix"), 1);
  // Thresholds go to the head's processing.
  w->se_Dulmar_ThresholdCalc()->setValue(0.5);
  EXPECT_DOUBLE_EQ(w->ConKorNav1()->USBLProc().ThresholdFactor, 0.5);
  // Without the service switch the box goes and takes the panel with it.
  rig.globals.SetServiceMode(false);
  EXPECT_FALSE(w->ck_ShowRawData()->isVisibleTo(w.get()));
  EXPECT_FALSE(w->ck_ShowRawData()->isChecked());
}

TEST(KorNavForm, TheBeaconStringAndEditedMarkerNotesReachTheirOwners) {
  NavRig rig;
  auto w = rig.Create();
  w->ConKorNav1()->SetBeaconStringType(TBeaconStringType(2));
  w->ConKorNav1BeaconStringChange();
  EXPECT_EQ(rig.globals.BeaconStringType(), 2);
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  auto marker = TTrackPoint::CreateSymbol(0, true, 0, 0, 8);
  marker->SetTextLines({"wreck"});
  m.AddPoint(TTrackPointManager::pkMarker, std::move(marker), 1);
  ASSERT_FALSE(m.GetMarker(0)->ShowText());
  w->ConKorNav1NavTrackPointEdit(0);
  EXPECT_TRUE(m.GetMarker(0)->ShowText());
  w->ConKorNav1NavTrackPointEdit(7); // no such marker
}

TEST(KorNavForm, TheShipTakesTheFixedDatumOrWaitsForItsGps) {
  NavRig rig;
  auto w = rig.Create();
  TKORNAVCalcProcessor &calc = w->ConKorNav1()->KorNavCalcProc();
  const auto heading = [&] { return w->gr_ShipPos()->horizontalHeaderItem(0)->text(); };
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  // A fixed platform without GPS is not followed.
  calc.SetGPSFixTime(-1);
  w->GPSStateChanged();
  EXPECT_EQ(m.ShipTrack().size(), 0u);
  // A vessel without GPS sits on its datum, one ship point at a time.
  w->CurrentJob.Platform.PlatformType = 1;
  w->CurrentJob.Platform.Datum.Geo = {57.15, -2.05, 3};
  for (int i = 0; i < 2; ++i) {
    calc.SetGPSFixTime(-1);
    w->GPSStateChanged();
  }
  EXPECT_EQ(heading(), "Fixed Datum");
  EXPECT_EQ(m.ShipTrack().size(), 1u);
  EXPECT_DOUBLE_EQ(calc.GetShipCoord().Geo.Lat, 57.15);
  EXPECT_TRUE(w->ShipPositionKnown());
  // With GPS but no valid position the heading says so, by platform.
  w->CurrentJob.Platform.HaveGPS = true;
  calc.SetGPSFixTime(-1);
  w->GPSStateChanged();
  EXPECT_EQ(heading(), "No GPS");
  w->CurrentJob.Platform.PlatformType = 0;
  calc.SetGPSFixTime(-1);
  w->GPSStateChanged();
  EXPECT_EQ(heading(), "Fixed Datum (No GPS)");
  // The GPS heading becomes the ship's when the job says so.
  w->CurrentJob.Platform.CompassSource = 3;
  rig.globals.SetGPSHeading(123);
  calc.SetGPSFixTime(-1);
  w->GPSStateChanged();
  EXPECT_DOUBLE_EQ(rig.globals.ShipCompass().Heading, 123);
  EXPECT_TRUE(rig.globals.ShipCompass().Flags & TCompassRec::cfHeading);
  // Unchanged GPS time: nothing happens.
  calc.SetGPSFixTime(rig.globals.GPSData().Time);
  w->CurrentJob.Platform.HaveGPS = false;
  w->CurrentJob.Platform.PlatformType = 1;
  w->GPSStateChanged();
  EXPECT_EQ(heading(), "Fixed Datum (No GPS)");
}

TEST(KorNavForm, TracksOfUnitsNoLongerPingedAreCleared) {
  NavRig rig;
  auto w = rig.Create();
  rig.SelectUnits(*w, {2, 5});
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  m.SetShowSubTrails(true);
  w->ConSolvane1()->SetEnabled(false);
  const auto track = [&](int slot) {
    auto p = TTrackPoint::CreateSymbol(0, false, 0, 0, 8);
    p->SetGridPosition(TENRec{500000, 6300000, 0, 'V', 30});
    m.AddPoint(TTrackPointManager::pkUnit, std::move(p), slot);
  };
  for (int slot : {2, 3, 5, 302}) track(slot);
  w->ClearUnselectedUnitTracks();
  EXPECT_EQ(m.GetUnitTrack(2).size(), 1u);
  EXPECT_EQ(m.GetUnitTrack(3).size(), 0u);
  EXPECT_EQ(m.GetUnitTrack(5).size(), 1u);
  EXPECT_EQ(m.GetUnitTrack(302).size(), 0u);
  // The INS's unit (the lowest pinged) is the INS's own track.
  w->ConSolvane1()->SetEnabled(true);
  w->ConSolvane1()->SetPlotAllTrails(false);
  w->ClearUnselectedUnitTracks();
  EXPECT_EQ(m.GetUnitTrack(2).size(), 0u);
  EXPECT_EQ(m.GetUnitTrack(5).size(), 1u);
}

TEST(KorNavForm, TheVehicleLayoutsReadOutsAndTheDebugRecording) {
  NavRig rig;
  auto w = rig.Create(true);
  w->ConSolvane1()->SetEnabled(false);
  rig.SelectUnits(*w, {3});
  TConKorNav &nav = *w->ConKorNav1();
  w->ConKorNav1NavPingID(&nav, 3);
  EXPECT_EQ(w->GyroHoldCount, 3);
  EXPECT_EQ(w->VehicleLabel("panHS4")->text(), "Ping T3");
  nav.SetImperialUnits(false);
  nav.KorNavCalcProc().NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
  nav.FixUsable = true;
  nav.TrackedUnitOffset = {3, 4, -12};
  w->cb_TrackedPosType()->setCurrentIndex(0);
  std::vector<fx::DebugAction> recorded;
  bool canOpen = true;
  w->UsblDebugRecorder = [&](fx::DebugAction a) {
    recorded.push_back(a);
    return a != fx::DebugAction::Close && canOpen;
  };
  w->ConKorNav1Data(&nav, nav.NavDataMsg());
  w->resize(1000, 760);
  w->show();
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  rig.Grab(*w, "KorNavFormVehicle.png");
  EXPECT_EQ(w->VehicleLabel("pan_ROVRng")->text(), "Range T3");
  EXPECT_EQ(w->VehicleLabel("pan_RngVal")->text(), "5.0m");
  EXPECT_EQ(w->VehicleLabel("panRelXVal")->text(), "3.0m");
  EXPECT_EQ(w->VehicleLabel("panROVX")->text(), "3.000X");
  // In a vehicle mode the grid is relabelled each fix.
  EXPECT_EQ(w->gr_PosKorNav()->horizontalHeaderItem(0)->text(), "Transducer Relative");
  // A chosen unit fixes the captions.
  w->SelectedUnitID = 5;
  w->ConKorNav1Data(&nav, nav.NavDataMsg());
  EXPECT_EQ(w->VehicleLabel("pan_ROVRng")->text(), "Range ROV");
  // Not replaying, nothing is recorded.
  EXPECT_TRUE(recorded.empty());
  // A new recording takes the message that opened it; one that cannot be
  // made is tried again with the next message; closing ends it.
  using A = fx::DebugAction;
  w->ApplyEffects({fx::DebugRecord{A::Open}});
  EXPECT_EQ(recorded, (std::vector<A>{A::Open, A::Append}));
  EXPECT_TRUE(w->UsblDebugOpen());
  w->ApplyEffects({fx::DebugRecord{A::Close}});
  EXPECT_FALSE(w->UsblDebugOpen());
  recorded.clear();
  canOpen = false;
  w->ApplyEffects({fx::DebugRecord{A::Open}});
  EXPECT_EQ(recorded, std::vector<A>{A::Open});
  EXPECT_FALSE(w->UsblDebugOpen());
}

TEST(KorNavForm, AWindowLeavesNoSubscriptionBehind) {
  NavRig rig;
  std::vector<TGlobalChange> told;
  {
    auto w = rig.Create();
    w->OnGlobalChange = [&](TGlobalChange c) { told.push_back(c); };
    rig.globals.SetServiceMode(true);
    rig.globals.SetExtDepth(12.5);
    rig.globals.AltitudeNotifyList.NotifyAll();
    rig.appLoaded.NotifyAll();
    TCompassRec ship;
    ship.Heading = 42;
    ship.Flags = TCompassRec::cfHeading;
    rig.globals.SetShipCompass(ship);
    EXPECT_DOUBLE_EQ(w->ConKorNav1()->KorNavCalcProc().GetShipHeading(), 42);
  }
  for (TGlobalChange c :
       {TGlobalChange::ExtDepth, TGlobalChange::Altitude, TGlobalChange::AppLoaded, TGlobalChange::ShipCompass})
    EXPECT_NE(std::find(told.begin(), told.end(), c), told.end()) << int(c);
  // Every list the window followed is told again once it is gone.
  told.clear();
  TConGlobals &g = rig.globals;
  for (TNotifyList *list :
       {&g.GPSNotifyList, &g.GPSInvalidNotifyList, &g.BeaconsNotifyList, &g.ShipCompassNotifyList,
        &g.ServiceModeNotifyList, &g.SubCompassNotifyList, &g.AuxDataNotifyList, &g.DQDepthNotifyList,
        &g.ExtDepthNotifyList, &g.INSDepthNotifyList, &g.VOSNotifyList, &g.AltitudeNotifyList, &g.MarkerNotifyList,
        &g.NavUnitsNotifyList, &g.KorNavOptionNotifyList, &rig.appLoaded})
    list->NotifyAll();
  EXPECT_TRUE(told.empty());
}

} // namespace
