// The navigation window: created from an empty store, its settings saved
// and read back, a replay that writes nothing, the responder's wiring modes
// with their error texts, a fix through the window onto the grid and the
// chart, and the USBL status indicator.
#include "navigation/KorNavForm.h"

#include "LayoutCheck.h"
#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/globals/ConGlobals.h"
#include "links/ALed.h"
#include "platform/Tone.h"
#include "positioning/ChartDisplay.h"
#include "positioning/ConKorNav.h"
#include "positioning/ConResponder.h"

#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr const char *kWindow = "Apps\\Sonar\\Nav";
constexpr const char *kHead = "Heads\\KorNav 90";

struct ToneRecorder : platform::ToneOutput {
  ToneRecorder() { platform::SetActiveTone(this); }
  ~ToneRecorder() override { platform::SetActiveTone(nullptr); }
  bool Beep(int f, int ms) override {
    beeps.push_back({f, ms});
    return true;
  }
  std::vector<std::pair<int, int>> beeps;
};

struct NavRig {
  QTemporaryDir home;
  testing_support::TempSettings settings;
  testing_support::MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TTimerList timers;
  TTimeNow timeNow;
  TConExchange x;
  testing_support::RecordingNode links{&x, 255};
  ToneRecorder tone;
  std::vector<std::vector<uint8_t>> sonarConfigs;
  std::map<TNodes, std::string> linkKeys;
  std::vector<QString> status;

  NavRig() {
    timers.SetExternalTicks(true);
    x.SetActive(true);
    settings.reg.WriteString(kWindow, "Head", "KorNav 90");
  }

  std::unique_ptr<TbaKorNavForm> Window(bool replaying = false) {
    TAppFormArgs args;
    args.name = "Nav";
    args.regPath = kWindow;
    args.settings = &settings.reg;
    args.replaying = replaying;
    TKorNavFormContext c;
    c.Connection = &x;
    c.TimerList = &timers;
    c.TimeNow = &timeNow;
    c.Globals = &globals;
    c.AppReg = &settings.reg;
    c.ProgramFolder = home.path().toStdString();
    c.NodeLinkKey = [this](TNodes n) { return linkKeys.count(n) ? linkKeys[n] : std::string(); };
    c.SonarWindowConfigs = [this] { return sonarConfigs; };
    auto w = std::make_unique<TbaKorNavForm>(args, c);
    w->OnAppMessage = [this](QObject *, const QString &text) { status.push_back(text); };
    return w;
  }

  void SelectUnits(TbaKorNavForm &w, std::initializer_list<int> units) {
    TKorNavParams p = w.ConKorNav1()->Params();
    TKor100ID_Set set{};
    for (int u : units) SetUnitInSet(set, u, true);
    p.SetUnits(set);
    w.ConKorNav1()->ApplyParams(p);
  }
};

TEST(KorNavForm, AFreshWindowComesUpSavesAndReadsBackItsSettings) {
  NavRig rig;
  {
    auto w = rig.Window();
    EXPECT_TRUE(QDir(QString::fromStdString(w->ChartsFolder())).exists());
    EXPECT_EQ(w->ConKorNav1()->Key(), kHead);
    EXPECT_EQ(w->lbl_NavHub()->text(), "No NavHub");
    EXPECT_EQ(w->lbl_HS4()->text(), "No USBL");
    EXPECT_EQ(w->NavRowUnit(0), -1);
    EXPECT_EQ(w->PPIHistory().Length(), 24);
    EXPECT_TRUE(w->Settings() == TKorNavSettings() || w->Settings().ChartPath == w->ChartsFolder());

    w->resize(1000, 760);
    w->show();
    EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
    w->grab().save(rig.home.filePath("KorNavForm.png"));
    // A changed value is kept.
    w->MutableSettings().BeepOnPingOk = false;
  }
  EXPECT_FALSE(rig.settings.reg.ReadBool(kWindow, "BeepOnPingOk", true));
  EXPECT_TRUE(rig.settings.reg.ValueExists(kWindow, "USBLDbgLog"));
  EXPECT_TRUE(rig.settings.reg.ValueExists(kWindow, "SonarResponderHeadNode"));
  EXPECT_TRUE(rig.settings.reg.ValueExists(kHead, "SubMarkerColourT16"));
  auto again = rig.Window();
  EXPECT_FALSE(again->Settings().BeepOnPingOk);
  // Slot 272 repeats T16's colours; 273 keeps the chart's own.
  TChartDisplay &chart = *again->ChartTrackerDisplay();
  EXPECT_EQ(chart.GetUnitMarkerColour(272), chart.GetUnitMarkerColour(16));
  EXPECT_NE(chart.GetUnitMarkerColour(273), chart.GetUnitMarkerColour(17));
}

TEST(KorNavForm, AWindowMadeWhileReplayingWritesNothing) {
  NavRig rig;
  {
    auto w = rig.Window(true);
    w->MutableSettings().BeepOnPingOk = false;
  }
  std::vector<std::string> names;
  rig.settings.reg.GetValueNames(kWindow, names);
  EXPECT_EQ(names, std::vector<std::string>{"Head"});
  EXPECT_FALSE(rig.settings.reg.ValueExists(kHead, "ShowPPISubUnitID"));
}

TEST(KorNavForm, UnitSlotNames) {
  const std::pair<int, const char *> names[] = {{0, "R0"}, {1, "T1"}, {300, "T300"}, {302, "B302"}, {304, "INS"}};
  for (auto [slot, name] : names) {
    EXPECT_EQ(TbaKorNavForm::UnitSlotName(slot), name);
    if (slot != 304) EXPECT_EQ(TbaKorNavForm::UnitSlotFromName(name), slot);
  }
  EXPECT_EQ(TbaKorNavForm::UnitSlotFromName("T12"), 12);
  EXPECT_EQ(TbaKorNavForm::UnitSlotFromName("INS"), 0);
}

TEST(KorNavForm, ResponderWiringModesReportWhatIsMissing) {
  NavRig rig;
  auto w = rig.Window();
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
  auto w = rig.Window();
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
  auto w = rig.Window();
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
  // A time-out of the head itself.
  w->ConKorNav1Timeout(&nav, 90);
  EXPECT_EQ(w->lbl_NavHub()->text(), "No NavHub");
  EXPECT_EQ(w->lbl_HS4()->text(), "No USBL");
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
  auto w = rig.Window();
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

} // namespace
