// The main road of positioning, end to end: a scenario plays the
// positioning head and its hub on pseudo-terminals, the link group and the
// window's own head node take the replies, and each ping's fix lands in the
// navigation window's grid, its PPI history and on its chart, where the
// scenario put the units. Lost replies turn the unit's status orange.
#include "navigation/KorNavForm.h"

#include "KorNavRig.h"
#include "TestSupport.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "positioning/ChartDisplay.h"
#include "positioning/ConKorNav.h"
#include "positioning/ConKorNavDulmarHsComms.h"
#include "tools/navscenario/Player.h"

#include <QLabel>
#include <QTableWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using testing_support::WaitFor;

constexpr uint32_t kHeadPort = 78;
constexpr uint32_t kHubPort = 79;

TEST(NavRoad, ThreeUnitsOfAScenarioLandInTheWindow) {
  kornav_test::KorNavRig rig;
  // An engineer's run: in the service mode the head's own configuration
  // says whether it may ping transponders.
  rig.globals.SetServiceMode(true);

  // The ship heads north, so the head's frame is east (x) and north (y).
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -2.05 0 0\n"
                             "unit 1 fixed 20 8 25\n"
                             "unit 2 fixed 6 -15 30\n"
                             "unit 3 fixed -18 4 22\n"))
      << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  rig.WriteComms("Comms\\Head", 1, kHeadPort, player.HeadPath());
  rig.WriteComms("Comms\\Hub", 8, kHubPort, player.HubPath());
  rig.WriteHeadUnits({1, 2, 3});

  {
    TQelLinks links;
    links.SetLinkMaker(8, NewNavHubLink);
    TConQelGroup group(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links);
    auto window = rig.Create();
    TbaKorNavForm &w = *window;
    w.CurrentJob.Platform.PlatformType = 1;
    w.CurrentJob.Platform.HaveGPS = true;
    group.SetActive(true);
    TConKorNav &nav = *w.ConKorNav1();
    nav.SetImperialUnits(false);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }, 10000));
    w.PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
    // The alive that follows the configuration starts the pings.
    ASSERT_TRUE(WaitFor([&] { return nav.GetPingTimerEnabled(); }, 5000));
    auto rowsFilled = [&] {
      for (int u : {1, 2, 3}) {
        const int row = w.NavRowOfUnit(u);
        if (row < 0 || !w.grNavigation()->item(row, 2)) return false;
      }
      return true;
    };
    ASSERT_TRUE(WaitFor(rowsFilled, 30000));
    for (const auto &unit : scenario.units) {
      const auto v = scenario.UnitVesselAt(unit, 0);
      const int row = w.NavRowOfUnit(unit.id);
      const double range = w.grNavigation()->item(row, 2)->text().chopped(1).toDouble();
      const double depth = w.grNavigation()->item(row, 4)->text().chopped(1).toDouble();
      EXPECT_NEAR(range, std::hypot(v[0], v[1]), 0.6) << unit.id;
      EXPECT_NEAR(depth, -v[2], 0.6) << unit.id;
      EXPECT_FALSE(w.ChartTrackerDisplay()->Manager().GetUnitTrack(unit.id).empty()) << unit.id;
    }
    EXPECT_TRUE(w.PPIHistory().Entry(0).ShipValid);
    EXPECT_EQ(w.lbl_NavHub()->text(), "USBL Xpdr Ok");

    // Replies stop: the status says so and the pinged unit's cell turns
    // orange.
    player.Head().korFaults.loseEvery = 1;
    ASSERT_TRUE(WaitFor([&] { return w.lbl_NavHub()->text() == "No USBL Reply"; }, 10000));
    const int row = w.NavRowOfUnit(w.PingedUnit());
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.grNavigation()->item(row, 0)->background().color(), QColor(0xFF, 0xA5, 0x00));
    nav.SetPingTimerEnabled(false);
    group.SetActive(false);
  }
}

} // namespace
