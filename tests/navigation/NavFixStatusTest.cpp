// A slow head, end to end, as the status shows it: every reply of the
// scenario's head arrives only after the next ping has gone out, so the
// unit pinged last is never the unit of the record that comes in. Each
// record lights or marks its own unit's lamp and names its own unit; a
// unit that falls silent is declared lost and shows green no more, while
// the units that answer are never logged lost; a reply that gives no fix
// blanks its own unit's cells and places nothing; a low battery shows in
// the reporting unit's row.
#include "navigation/window/KorNavForm.h"

#include "NavScenarioRig.h"
#include "TestSupport.h"
#include "core/widgets/LED.h"
#include "ins/ConSolvane.h"
#include "logging/Logger.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using testing_support::WaitFor;

constexpr uint32_t kStatusHeadPort = 84;
constexpr uint32_t kStatusHubPort = 85;

// Lamp colours by name: a good fix, a lost reply.
const std::string kGreen = "#008000";
const std::string kOrange = "#ffa500";

// The road of the late-answering head to a window, with what each record
// leaves behind counted after the window has handled it.
struct LateRoad {
  // The application's logger outlives the window, as the data module's does.
  TLogger logger;
  kornav_test::KorNavRig rig;
  navscenario::Scenario scenario;
  std::unique_ptr<navscenario::Player> player;
  std::unique_ptr<kornav_test::ScenarioLinks> road;
  std::unique_ptr<TbaKorNavForm> window;
  // Records by unit that came in while another unit was the one pinged
  // last, and by the pair (record's unit, unit pinged last).
  std::map<int, int> late;
  std::map<std::pair<int, int>, int> byPinged;
  // Called after the window has handled each record.
  std::function<void(int unit)> afterRecord;

  void Start() {
    rig.globals.SetServiceMode(true);
    ASSERT_TRUE(scenario.Parse(std::string("ship 57.1 -2.05 0 0\n") + kornav_test::kThreeUnits)) << scenario.Error();
    player = std::make_unique<navscenario::Player>(scenario);
    ASSERT_TRUE(player->Open()) << player->Error();
    player->Head().korFaults.answerAtNextPing = true;
    logger.OpenEventLog(rig.home.path().toStdString());
    ASSERT_TRUE(logger.EventLogOpen());
    logger.SetLogEvents(lePingLost);
    rig.logger = &logger;
    road = std::make_unique<kornav_test::ScenarioLinks>(rig, *player, kStatusHeadPort, kStatusHubPort,
                                                        std::initializer_list<int>{1, 2, 3});
    window = rig.Create();
    window->ConSolvane1()->SetEnabled(false);
    TConKorNav &nav = Nav();
    const THeadDataEvent handled = nav.OnData;
    nav.OnData = [this, handled](TConHead *sender, TNodes nd, const TConMsg &msg) {
      handled(sender, nd, msg);
      const int unit = Nav().KorNavCalcProc().NavMessage.UnitId();
      if (unit != window->PingedUnit()) ++late[unit];
      ++byPinged[{unit, window->PingedUnit()}];
      if (afterRecord) afterRecord(unit);
    };
    road->group->SetActive(true);
    nav.SetImperialUnits(false);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && window->HeadAliveSeen(); }, 10000));
  }
  ~LateRoad() {
    if (window) Nav().SetPingTimerEnabled(false);
    if (road) road->group->SetActive(false);
  }
  TConKorNav &Nav() { return *window->ConKorNav1(); }
  QTableWidgetItem *Cell(int unit, int col) {
    const int row = window->NavRowOfUnit(unit);
    return row < 0 ? nullptr : window->grNavigation()->item(row, col);
  }
  std::string Lamp(int unit) {
    const QTableWidgetItem *cell = Cell(unit, 0);
    return cell ? cell->background().color().name().toStdString() : std::string();
  }
  bool AllLate(int n) { return late[1] >= n && late[2] >= n && late[3] >= n; }
  // The event log's texts, without their times.
  std::vector<std::string> EventTexts() const {
    QFile f(rig.home.filePath(QStringLiteral("EventLog.txt")));
    std::vector<std::string> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray &line : f.readAll().split('\n'))
      if (const int comma = line.indexOf(", "); comma >= 0) out.push_back(line.mid(comma + 2).toStdString());
    return out;
  }
};

TEST(NavFixStatus, EachLateRecordLightsItsOwnLampAndASilentUnitIsDeclaredLost) {
  LateRoad t;
  bool t2Declared = false;
  int wrongTexts = 0, wrongLamps = 0, silentGreen = 0;
  t.afterRecord = [&](int unit) {
    if (!t.Nav().FixUsable) return;
    if (t.window->lbl_HS4()->text() != QStringLiteral("Ping T%1 Ok").arg(unit)) ++wrongTexts;
    if (t.Lamp(unit) != kGreen) ++wrongLamps;
    if (t2Declared && t.Lamp(2) == kGreen) ++silentGreen;
  };
  t.Start();
  // The first ping's reply waits for a second ping, which waits for a
  // reply: the pings stall once, until the lost-reply timer declares that
  // ping lost. From then on every reply comes one ping late.
  ASSERT_TRUE(WaitFor([&] { return t.AllLate(1); }, 30000));
  const size_t started = t.EventTexts().size();
  ASSERT_TRUE(WaitFor([&] { return t.AllLate(3); }, 30000))
      << "late records: T1 " << t.late[1] << ", T2 " << t.late[2] << ", T3 " << t.late[3];
  EXPECT_EQ(wrongTexts, 0) << "the status named the unit pinged last";
  EXPECT_EQ(wrongLamps, 0) << "a record's own lamp was not green";
  for (int unit : {1, 2, 3}) EXPECT_EQ(t.Lamp(unit), kGreen) << "T" << unit;
  // Every ping since has been answered: none is logged lost.
  std::vector<std::string> events = t.EventTexts();
  EXPECT_EQ(std::vector<std::string>(events.begin() + std::ptrdiff_t(started), events.end()),
            std::vector<std::string>{});

  // T2 falls silent. The pings stall on its missing reply, and the
  // lost-reply timer declares it lost, with the unit whose reply the head
  // still holds. T1's replies keep coming while T2 is the unit pinged last:
  // they light T1's lamp only.
  const size_t beforeSilence = t.EventTexts().size();
  t.player->Head().korFaults.silentUnits = {2};
  ASSERT_TRUE(WaitFor([&] { return t.Lamp(2) == kOrange; }, 30000)) << "T2 declared lost";
  t2Declared = true;
  const int t1WhileT2 = t.byPinged[{1, 2}];
  ASSERT_TRUE(WaitFor([&] { return t.byPinged[{1, 2}] >= t1WhileT2 + 2; }, 30000));
  EXPECT_EQ(silentGreen, 0) << "the silent unit's lamp turned green";
  EXPECT_EQ(wrongTexts, 0);
  EXPECT_EQ(wrongLamps, 0);
  EXPECT_EQ(t.Lamp(2), kOrange);
  events = t.EventTexts();
  events.erase(events.begin(), events.begin() + std::ptrdiff_t(beforeSilence));
  EXPECT_NE(std::find(events.begin(), events.end(), "Ping T2 Lost"), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "Ping T1 Lost"), events.end()) << "T1 always answered";
}

// T2's replies give no fix from some time on (their arrival is before the
// listening window). Each such record blanks T2's cells and says T2's ping
// was lost, not the unit fixed before it nor the unit pinged since; and it
// puts no point on any track and no plot position (the processor's
// coordinate is then still another unit's fix).
TEST(NavFixStatus, AReplyWithoutAFixBlanksItsOwnUnitAndPlacesNothing) {
  LateRoad t;
  TTrackPointManager *tracks = nullptr;
  size_t t2Points = 0;
  int blankedOthers = 0, wrongUnits = 0, wrongTexts = 0, noFixRecords = 0, grownTracks = 0;
  bool early = false;
  t.afterRecord = [&](int unit) {
    if (!early) return;
    for (int other : {1, 3})
      if (!t.Cell(other, 2) || t.Cell(other, 2)->text().isEmpty()) ++blankedOthers;
    if (t.Nav().FixUsable) {
      // T2's replies sent before the change still fix it.
      if (unit == 2) t2Points = tracks->GetUnitTrack(2).size();
      return;
    }
    ++noFixRecords;
    if (unit != 2) ++wrongUnits;
    if (t.window->lbl_HS4()->text() != QStringLiteral("Ping T2 Lost")) ++wrongTexts;
    if (tracks->GetUnitTrack(2).size() != t2Points) ++grownTracks;
  };
  t.Start();
  // The ship's position, so that the chart takes the units' points.
  TbaKorNavForm &w = *t.window;
  w.CurrentJob.Platform.PlatformType = 1;
  w.CurrentJob.Platform.HaveGPS = true;
  w.PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
  tracks = &w.ChartTrackerDisplay()->Manager();
  ASSERT_TRUE(WaitFor([&] { return t.AllLate(2) && !tracks->GetUnitTrack(2).empty(); }, 30000));
  const TLLRec t2Plot = t.rig.globals.SonarPlots()[2].Position;
  ASSERT_NE(t2Plot.Lat, 0);
  t2Points = tracks->GetUnitTrack(2).size();
  t.player->Head().korFaults.earlyUnits = {2};
  early = true;
  ASSERT_TRUE(WaitFor([&] { return noFixRecords >= 3; }, 30000));
  ASSERT_NE(t.Cell(2, 2), nullptr);
  EXPECT_EQ(t.Cell(2, 2)->text().toStdString(), "");
  EXPECT_EQ(t.Cell(2, 4)->text().toStdString(), "");
  EXPECT_EQ(wrongUnits, 0) << "a record without a fix named another unit";
  EXPECT_EQ(blankedOthers, 0) << "another unit's cells were blanked";
  EXPECT_EQ(wrongTexts, 0) << "the lost ping was named after another unit";
  EXPECT_EQ(grownTracks, 0) << "a record without a fix put a point on T2's track";
  // T2's plot position is still its own (T1 and T3 are some 30 m away).
  const TLLRec now = t.rig.globals.SonarPlots()[2].Position;
  EXPECT_NEAR(now.Lat, t2Plot.Lat, 2e-5);
  EXPECT_NEAR(now.Lon, t2Plot.Lon, 4e-5);
}

TEST(NavFixStatus, ALowBatteryShowsInTheReportingUnitsRow) {
  LateRoad t;
  t.Start();
  t.player->Head().unitStatus[2] = {0, 132, 0, 0};
  ASSERT_TRUE(WaitFor([&] { return t.Cell(2, 0) && t.Cell(2, 0)->text() == "Low Batt" && t.AllLate(2); }, 30000));
  EXPECT_EQ(t.window->UnitAlarmState(2), 6);
  EXPECT_EQ(t.Lamp(2), kOrange);
  for (int unit : {1, 3}) {
    ASSERT_NE(t.Cell(unit, 0), nullptr) << "T" << unit;
    EXPECT_EQ(t.Cell(unit, 0)->text().toStdString(), "") << "T" << unit;
    EXPECT_EQ(t.window->UnitAlarmState(unit), 0) << "T" << unit;
  }
}

} // namespace
