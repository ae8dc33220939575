// The main road of positioning, end to end: a scenario plays the
// positioning head and its hub on pseudo-terminals, the link group and the
// window's own head node take the replies, and each ping's fix lands in the
// navigation window's grid, its PPI history and on its chart, where the
// scenario put the units. Lost replies turn the unit's status orange. A ship
// under way and turning, with its GPS and heading, keeps every fix on its
// unit.
#include "navigation/window/KorNavForm.h"

#include "KorNavRig.h"
#include "TestSupport.h"
#include "core/exchange/ConGeneric.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "logging/GPSProcessor.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "tools/navscenario/Player.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using testing_support::WaitFor;

constexpr uint32_t kHeadPort = 78;
constexpr uint32_t kHubPort = 79;
constexpr uint32_t kGpsPort = 80;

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
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }));
    w.PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
    // The alive that follows the configuration starts the pings.
    ASSERT_TRUE(WaitFor([&] { return nav.GetPingTimerEnabled(); }));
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
    ASSERT_TRUE(WaitFor([&] { return w.lbl_NavHub()->text() == "No USBL Reply"; }));
    const int row = w.NavRowOfUnit(w.PingedUnit());
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.grNavigation()->item(row, 0)->background().color(), QColor(0xFF, 0xA5, 0x00));
    nav.SetPingTimerEnabled(false);
    group.SetActive(false);
  }
}

// The ship runs at 5 knots (2.6 m/s) on 045, turns at 10 s onto 200 at 10
// degrees a second and runs on; three units stand on the seabed. Its GPS
// receiver's lines (heading, position, course) reach the window over a
// terminal as a receiver's do, and the job takes the heading from them. At
// points along the way, on each leg and in the turn, every fix is checked
// against what the scenario's geometry says: the fix's offset from the ship
// north and east, the grid's range, bearing from the bow and depth, the
// unit's point on the relative chart and on the screen, the ship at the
// chart's origin with the view and the range rings on it.
TEST(NavRoad, AShipUnderWayAndTurningKeepsEveryFixOnItsUnit) {
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -2.05 45 5\n"
                             "turn 10 200 10\n"
                             "unit 1 fixed 35 25 25\n"
                             "unit 2 fixed -5 45 30\n"
                             "unit 3 fixed 10 0 22\n"))
      << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  // No replies until the window has the ship where the scenario has it.
  player.Head().korFaults.loseEvery = 1;
  rig.WriteComms("Comms\\Head", 1, kHeadPort, player.HeadPath());
  rig.WriteComms("Comms\\Hub", 8, kHubPort, player.HubPath());
  rig.WriteComms("Comms\\GPS", 2, kGpsPort, player.GpsPath());
  rig.WriteHeadUnits({1, 2, 3});
  rig.settings.reg.WriteInteger(rig.kHead, "PPIRange", 100); // a relative chart 200 m high
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 1;
  job.Platform.HaveGPS = true;
  job.Platform.CompassSource = 3; // the GPS heading
  rig.WriteJob("Survey", job);
  // The GPS lines reach the global state as the program routes them.
  TGPSProcessor gpsProcessor;
  rig.globals.GPSProcessor = &gpsProcessor;
  TConGeneric gpsNode;
  gpsNode.SetNode(nodes::GPS);
  gpsNode.SetConnection(&rig.x);
  gpsNode.OnGenericWrite = [&rig](TConNode *, TDateTime, const uint8_t *line, uint16_t length, TGenericType) {
    rig.globals.ProcessGPSString(std::string(reinterpret_cast<const char *>(line), length));
  };
  gpsNode.SetActive(true);

  {
    TQelLinks links;
    links.SetLinkMaker(8, NewNavHubLink);
    TConQelGroup group(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links);
    auto window = rig.Window(false, true);
    TbaKorNavForm &w = *window;
    ASSERT_TRUE(w.CurrentJob.Valid);
    ASSERT_EQ(w.cbCharts()->currentText(), "RelativeChart") << "a fresh install's chart";
    ASSERT_EQ(w.cb_AutoCentre()->currentText(), "AutoCentre Ship");
    TConKorNav &nav = *w.ConKorNav1();
    TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
    TChartDisplay &chart = *w.ChartTrackerDisplay();
    nav.SetImperialUnits(false);
    // Every usable fix, as the processor puts it: its offset from the ship
    // north and east.
    struct Fix {
      int unit;
      double east, north;
    };
    std::vector<Fix> fixes;
    QObject watcher;
    rig.globals.NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
      if (!nav.FixUsable) return;
      const TNAVCoord ship = calc.GetShipCoord();
      fixes.push_back({calc.NavMessage.UnitId(), calc.VehicleAbsFilt.Easting - ship.Easting,
                       calc.VehicleAbsFilt.Northing - ship.Northing});
    });
    group.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }));

    const double pi = std::numbers::pi;
    // On the first leg, on the second, half way round the turn (125), and
    // on the last leg (200).
    for (const double t : {0.0, 6.0, 18.0, 32.0}) {
      SCOPED_TRACE(testing::Message() << "at " << t << " s");
      const navscenario::ShipState s = scenario.ShipAt(t);
      player.Head().korFaults.loseEvery = 1;
      WaitFor([] { return false; }, 300); // replies on their way arrive
      player.Step(t);
      ASSERT_TRUE(WaitFor(
          [&] {
            const TNAVCoord ship = calc.GetShipCoord();
            return std::fabs(ship.Geo.Lat - s.lat) < 2e-5 && std::fabs(ship.Geo.Lon - s.lon) < 2e-5 &&
                   std::fabs(ship.Heading - s.heading) < 0.06;
          }))
          << "the ship's position and heading reach the window";
      fixes.clear();
      player.Head().korFaults.loseEvery = 0;
      const auto fixed = [&](int unit) {
        return std::any_of(fixes.begin(), fixes.end(), [unit](const Fix &f) { return f.unit == unit; });
      };
      ASSERT_TRUE(WaitFor([&] { return fixed(1) && fixed(2) && fixed(3); }, 30000));

      // The ship at the chart's origin, the view and the rings on it.
      const TENRec ship = chart.Manager().ShipTrack().back()->GridPos();
      EXPECT_EQ(ship.East, 0);
      EXPECT_EQ(ship.North, 0);
      EXPECT_EQ(chart.PPICentre.East, 0);
      EXPECT_EQ(chart.PPICentre.North, 0);
      TPoint rings;
      ASSERT_TRUE(chart.MapToScreen(chart.PPICentre, rings));
      const TPoint centre = chart.GetViewCentre();
      EXPECT_LE(std::abs(rings.X - centre.X) + std::abs(rings.Y - centre.Y), 2) << "the rings in the view's centre";

      for (const auto &unit : scenario.units) {
        SCOPED_TRACE(testing::Message() << "unit " << unit.id);
        const auto v = scenario.UnitVesselAt(unit, t);
        const auto world = scenario.UnitWorldAt(unit, t);
        const double east = world[1] - s.east, north = world[0] - s.north;
        for (const Fix &f : fixes)
          if (f.unit == unit.id) {
            EXPECT_NEAR(f.east, east, 1.0);
            EXPECT_NEAR(f.north, north, 1.0);
          }
        const int row = w.NavRowOfUnit(unit.id);
        ASSERT_GE(row, 0);
        const QTableWidget &grid = *w.grNavigation();
        EXPECT_NEAR(grid.item(row, 2)->text().chopped(1).toDouble(), std::hypot(v[0], v[1]), 1.0);
        const double bearing = grid.item(row, 3)->text().chopped(1).toDouble();
        const double fromBow = std::atan2(v[0], v[1]) * 180 / pi;
        EXPECT_NEAR(std::remainder(bearing - fromBow, 360.0), 0, 2.0) << "from the bow " << fromBow;
        EXPECT_NEAR(grid.item(row, 4)->text().chopped(1).toDouble(), -v[2], 1.0);
        const TENRec point = chart.Manager().GetUnitTrack(unit.id).back()->GridPos();
        EXPECT_NEAR(point.East, east, 1.0);
        EXPECT_NEAR(point.North, north, 1.0);
        TPoint at;
        ASSERT_TRUE(chart.MapToScreen(point, at));
        EXPECT_TRUE(chart.rect().contains(at.X, at.Y)) << at.X << ", " << at.Y << " on the screen";
      }
    }
    rig.Grab(w, "NavRoadTurning.png");
    nav.SetPingTimerEnabled(false);
    group.SetActive(false);
  }
  rig.globals.GPSProcessor = nullptr;
}

} // namespace
