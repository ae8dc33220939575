// A slow head, end to end: every reply of the scenario's head arrives only
// after the next ping has gone out, as on a loaded machine, so the unit
// pinged last is never the unit of the fix that comes in. Each fix still
// lands in its own unit's row of the navigation grid, and the vehicle
// read-outs show the row of the unit they name.
#include "navigation/window/KorNavForm.h"

#include "KorNavRig.h"
#include "TestSupport.h"
#include "ins/ConSolvane.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "tools/navscenario/Player.h"

#include <QLabel>
#include <QTableWidget>
#include <cmath>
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
    // Three units at ranges and depths of their own.
    navscenario::Scenario scenario;
    ASSERT_TRUE(scenario.Parse("ship 57.1 -2.05 0 0\n"
                               "unit 1 fixed 20 30 40\n"
                               "unit 2 fixed 45 5 35\n"
                               "unit 3 fixed 0 -20 25\n"))
        << scenario.Error();
    navscenario::Player player(scenario);
    ASSERT_TRUE(player.Open()) << player.Error();
    player.Head().korFaults.answerAtNextPing = true;
    rig.WriteComms("Comms\\Head", 1, kRowsHeadPort, player.HeadPath());
    rig.WriteComms("Comms\\Hub", 8, kRowsHubPort, player.HubPath());
    rig.WriteHeadUnits({1, 2, 3});

    TQelLinks links;
    links.SetLinkMaker(8, NewNavHubLink);
    TConQelGroup group(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links);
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
    group.SetActive(true);
    nav.SetImperialUnits(false);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return late[1] >= 2 && late[2] >= 2 && late[3] >= 2; }, 30000))
        << "late fixes: T1 " << late[1] << ", T2 " << late[2] << ", T3 " << late[3];

    const QTableWidget &grid = *w.grNavigation();
    for (const auto &unit : scenario.units) {
      SCOPED_TRACE(testing::Message() << "T" << unit.id);
      const auto v = scenario.UnitVesselAt(unit, 0);
      const int row = w.NavRowOfUnit(unit.id);
      ASSERT_GE(row, 0);
      ASSERT_TRUE(grid.item(row, 1) && grid.item(row, 2) && grid.item(row, 4));
      EXPECT_EQ(grid.item(row, 1)->text(), QStringLiteral("T%1").arg(unit.id));
      EXPECT_NEAR(grid.item(row, 2)->text().chopped(1).toDouble(), std::hypot(v[0], v[1]), 0.6);
      EXPECT_NEAR(grid.item(row, 4)->text().chopped(1).toDouble(), -v[2], 0.6);
    }
    if (vehicle) {
      const int unit = nav.KorNavCalcProc().NavMessage.UnitId();
      EXPECT_EQ(w.VehicleLabel("pan_ROVRng")->text(), QStringLiteral("Range T%1").arg(unit));
      EXPECT_EQ(w.VehicleLabel("pan_RngVal")->text(), grid.item(w.NavRowOfUnit(unit), 2)->text());
      EXPECT_EQ(w.VehicleLabel("pan_BrgVal")->text(), grid.item(w.NavRowOfUnit(unit), 3)->text());
    }
    nav.SetPingTimerEnabled(false);
    group.SetActive(false);
  }
}

} // namespace
