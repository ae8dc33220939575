// A slow head, end to end: every reply of the scenario's head arrives only
// after the next ping has gone out, as on a loaded machine, so the unit
// pinged last is never the unit of the fix that comes in. Each fix still
// lands in its own unit's row of the navigation grid, and the vehicle
// read-outs show the row of the unit they name (also when the units
// change).
#include "navigation/window/KorNavForm.h"

#include "NavScenarioRig.h"
#include "TestSupport.h"
#include "ins/ConSolvane.h"
#include "positioning/head/ConKorNav.h"

#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <map>

namespace {

using testing_support::WaitFor;

constexpr uint32_t kRowsHeadPort = 82;
constexpr uint32_t kRowsHubPort = 83;

TEST(NavFixRows, RepliesThatArriveAfterTheNextPingLandInTheirOwnUnitsRows) {
  for (const bool vehicle : {false, true}) {
    SCOPED_TRACE(vehicle ? "vehicle mode" : "desk");
    kornav_test::KorNavRig rig;
    rig.globals.SetServiceMode(true);
    // The ship heads north: across and along the bow are east and north.
    navscenario::Scenario scenario;
    ASSERT_TRUE(scenario.Parse(std::string("ship 57.1 -2.05 0 0\n") + kornav_test::kThreeUnits)) << scenario.Error();
    navscenario::Player player(scenario);
    ASSERT_TRUE(player.Open()) << player.Error();
    player.Head().korFaults.answerAtNextPing = true;
    kornav_test::ScenarioLinks road(rig, player, kRowsHeadPort, kRowsHubPort, {1, 2, 3});
    auto window = rig.Create(vehicle);
    TbaKorNavForm &w = *window;
    w.ConSolvane1()->SetEnabled(false);
    TConKorNav &nav = *w.ConKorNav1();
    // Usable fixes by unit that came in while another unit was the one
    // pinged last.
    std::map<int, int> late;
    QObject watcher;
    rig.globals.NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
      const int unit = nav.KorNavCalcProc().NavMessage.UnitId();
      if (nav.FixUsable && unit != w.PingedUnit()) ++late[unit];
    });
    road.group->SetActive(true);
    nav.SetImperialUnits(false);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return late[1] >= 2 && late[2] >= 2 && late[3] >= 2; }, 30000))
        << "late fixes: T1 " << late[1] << ", T2 " << late[2] << ", T3 " << late[3];
    kornav_test::ExpectRowsShowUnits(w, scenario, 0);
    if (vehicle) {
      const int unit = nav.KorNavCalcProc().NavMessage.UnitId();
      EXPECT_EQ(w.VehicleLabel("pan_ROVRng")->text(), QStringLiteral("Range T%1").arg(unit));
      const QTableWidget &grid = *w.grNavigation();
      EXPECT_EQ(w.VehicleLabel("pan_RngVal")->text(), grid.item(w.NavRowOfUnit(unit), 2)->text());
      EXPECT_EQ(w.VehicleLabel("pan_BrgVal")->text(), grid.item(w.NavRowOfUnit(unit), 3)->text());
      // Switching to feet zeroes the range and depth of the unit the
      // read-outs show, whose values were in metres; the unit pinged since
      // keeps its own.
      const int pinged = w.PingedUnit();
      ASSERT_NE(pinged, unit);
      const auto cell = [&](int u, int col) { return grid.item(w.NavRowOfUnit(u), col)->text().toStdString(); };
      const std::string pingedRange = cell(pinged, 2);
      nav.SetImperialUnits(true);
      EXPECT_EQ(cell(unit, 2), "0ft");
      EXPECT_EQ(cell(unit, 4), "0ft");
      EXPECT_EQ(w.VehicleLabel("pan_RngVal")->text().toStdString(), "0ft");
      EXPECT_EQ(cell(pinged, 2), pingedRange);
    }
    nav.SetPingTimerEnabled(false);
    road.group->SetActive(false);
  }
}

} // namespace
