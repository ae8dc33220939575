// The main road of positioning, end to end: a scenario plays the
// positioning head and its hub on pseudo-terminals, the link group and the
// window's own head node take the replies, and each ping's fix lands in the
// navigation window's grid, its PPI history and on its chart, where the
// scenario put the units. Lost replies turn the unit's status orange. A ship
// under way and turning, with its GPS and heading, keeps every fix on its
// unit.
#include "navigation/jobs/KorNavSetupForm.h"
#include "navigation/window/KorNavForm.h"
#include "navigation/window/KorNavTest.h"

#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "MenuInput.h"
#include "NavScenarioRig.h"
#include "ProjUtm.h"
#include "TestSupport.h"
#include "core/base/Text.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "logging/Geodesy.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "sonar/plot/SonPlot.h"
#include "tools/navscenario/Player.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <set>

namespace {

using testing_support::ProjUtm;
using testing_support::WaitFor;

constexpr uint32_t kHeadPort = 78;
constexpr uint32_t kHubPort = 79;
constexpr uint32_t kGpsPort = 80;

// The player's head, hub and GPS on the window's ports, and its three units
// as the head's.
void WireShipPlayer(kornav_test::KorNavRig &rig, navscenario::Player &player) {
  rig.WriteComms("Comms\\Head", 1, kHeadPort, player.HeadPath());
  rig.WriteComms("Comms\\Hub", 8, kHubPort, player.HubPath());
  rig.WriteComms("Comms\\GPS", 2, kGpsPort, player.GpsPath());
  rig.WriteHeadUnits({1, 2, 3});
}

// The link group, its links able to make the positioning hub's link as the
// program's can.
struct HubLinkGroup {
  struct Links : TQelLinks {
    Links() { SetLinkMaker(8, NewNavHubLink); }
  } links;
  TConQelGroup group;
  explicit HubLinkGroup(kornav_test::KorNavRig &rig)
      : group(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links) {}
};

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
    HubLinkGroup hubLinks(rig);
    TConQelGroup &group = hubLinks.group;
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

    // A modem message from the test group takes the link: no ping goes
    // out, and the tool bar says so rather than the last fix's "Ok". An
    // empty "png" gives the link back to the pings.
    TKorNavTest &test = w.Test();
    test.ed_Modem()->setText(QStringLiteral("HELLO"));
    QTest::mouseClick(test.bt_TestTxRx(), Qt::LeftButton);
    ASSERT_TRUE(nav.GetModemMode());
    EXPECT_EQ(w.lbl_NavHub()->text(), "USBL Modem Mode");
    EXPECT_EQ(w.lbl_HS4()->text(), "Pings Paused");
    QTest::qWait(500);
    EXPECT_EQ(w.lbl_NavHub()->text(), "USBL Modem Mode") << "while the modem has the link";
    test.ed_Modem()->clear();
    QTest::mouseClick(test.bt_TestTxRx(), Qt::LeftButton);
    ASSERT_FALSE(nav.GetModemMode());
    ASSERT_TRUE(WaitFor([&] { return w.lbl_HS4()->text().endsWith(" Ok"); }));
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
//
// The scenario stands still between its steps, so the program's clock moves
// with it: each step moves the clock by the scenario's time, and every GPS
// sample, heading and reply of a step bears that step's time. On the wall
// clock a loaded machine spaces the steps as the ship's speed would, and the
// window rightly carries the ship on while the frozen scenario has it stand.
TEST(NavRoad, AShipUnderWayAndTurningKeepsEveryFixOnItsUnit) {
  testing_support::FakeClock clock;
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
  WireShipPlayer(rig, player);
  rig.settings.reg.WriteInteger(rig.kHead, "PPIRange", 100); // a relative chart 200 m high
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 1;
  job.Platform.HaveGPS = true;
  job.Platform.CompassSource = 3; // the GPS heading
  rig.WriteJob("Survey", job);
  kornav_test::GpsRoute gps(rig);

  {
    HubLinkGroup hubLinks(rig);
    TConQelGroup &group = hubLinks.group;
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
    double clockAt = 0;
    for (const double t : {0.0, 6.0, 18.0, 32.0}) {
      SCOPED_TRACE(testing::Message() << "at " << t << " s");
      const navscenario::ShipState s = scenario.ShipAt(t);
      player.Head().korFaults.loseEvery = 1;
      WaitFor([] { return false; }, 300); // replies on their way arrive
      clock.Advance(int64_t((t - clockAt) * 1000));
      clockAt = t;
      player.Step(t);
      ASSERT_TRUE(WaitFor([&] {
        const TNAVCoord ship = calc.GetShipCoord();
        return std::fabs(ship.Geo.Lat - s.lat) < 2e-5 && std::fabs(ship.Geo.Lon - s.lon) < 2e-5 &&
               std::fabs(ship.Heading - s.heading) < 0.06;
      })) << "the ship's position and heading reach the window";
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
}

// A vessel on GPS with its units fixing, as the walk-through runs it: "Edit
// Job" and "Save Exit" apply the job again, and the ship stays where its GPS
// put it, not at the job's datum (the wizard's 0 N 0 E) until the next GPS
// sentence. Before that sentence the ship's position and every unit's
// tracked position (world, in UTM) are where PROJ puts the scenario's.
TEST(NavRoad, EditJobKeepsAShipOnGpsWhereItsGpsPutIt) {
  const ProjUtm proj(30);
  ASSERT_TRUE(proj.Ok());
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse(std::string("ship 57.1 -2.05 30 0\n") + kornav_test::kThreeUnits)) << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  player.Head().korFaults.loseEvery = 1; // no replies until the window has the ship
  WireShipPlayer(rig, player);
  rig.WriteJob("Survey", scenario.ShipJob());
  kornav_test::GpsRoute gps(rig);
  HubLinkGroup hubLinks(rig);
  auto window = rig.Window(false, true);
  TbaKorNavForm &w = *window;
  ASSERT_TRUE(w.CurrentJob.Valid);
  TConKorNav &nav = *w.ConKorNav1();
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  nav.SetImperialUnits(false);
  nav.WindowCoordSystem = csUTM; // as the application set-up's "UTM" sets it
  // Each usable fix: its unit, and the tracked position the grid shows.
  struct Shown {
    int unit;
    double east, north;
  };
  std::vector<Shown> shown;
  QObject watcher;
  rig.globals.NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
    if (!nav.FixUsable) return;
    // The grid is written after this call: read it at the next turn.
    const int unit = calc.NavMessage.UnitId();
    QTimer::singleShot(0, &watcher, [&, unit] {
      const QTableWidget &g = *w.gr_PosKorNav();
      if (g.item(0, 0) && g.item(1, 0))
        shown.push_back({unit, g.item(0, 0)->text().toDouble(), g.item(1, 0)->text().toDouble()});
    });
  });
  hubLinks.group.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }));
  player.Step(0);
  const navscenario::ShipState s = scenario.ShipAt(0);
  const auto shipOnGps = [&] {
    const TNAVCoord ship = calc.GetShipCoord();
    return std::fabs(ship.Geo.Lat - s.lat) < 2e-6 && std::fabs(ship.Geo.Lon - s.lon) < 2e-6;
  };
  ASSERT_TRUE(WaitFor(shipOnGps)) << "the ship's position reaches the window";
  // The world position, once the ship's position and heading are known.
  w.cb_TrackedPosType()->setCurrentIndex(2);
  w.cb_TrackedPosTypeChange();
  ASSERT_EQ(w.cb_TrackedPosType()->currentIndex(), 2);
  player.Head().korFaults.loseEvery = 0;
  // Every unit's tracked position where PROJ puts the unit.
  const auto expectUnitsShown = [&](const char *when) {
    shown.clear();
    const auto all = [&] {
      std::set<int> units;
      for (const Shown &f : shown) units.insert(f.unit);
      return units.size() == scenario.units.size();
    };
    ASSERT_TRUE(WaitFor(all, 30000)) << when;
    for (const Shown &f : shown) {
      const auto &unit = *std::find_if(scenario.units.begin(), scenario.units.end(),
                                       [&](const navscenario::Unit &u) { return u.id == f.unit; });
      const auto ll = scenario.UnitLatLonAt(unit, 0);
      const auto truth = proj.Grid(ll[0], ll[1]);
      EXPECT_NEAR(f.east, truth[0], 1.0) << when << ": T" << f.unit;
      EXPECT_NEAR(f.north, truth[1], 1.0) << when << ": T" << f.unit;
    }
  };
  expectUnitsShown("before Edit Job");

  // Job > Edit Job, then "Save Exit"; the job is applied at the set-up
  // timer's next tick.
  w.MenuAction(w.ContainerMenu(), "mnuSetupJob")->trigger();
  TfrmPopupKorNavSetup *setup = w.JobSetupPopup();
  ASSERT_NE(setup, nullptr);
  QTest::mouseClick(setup->bt_Ok, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !w.TimerSetup().isActive(); }));
  EXPECT_TRUE(shipOnGps()) << "the ship where its GPS put it, at " << calc.GetShipCoord().Geo.Lat << ", "
                           << calc.GetShipCoord().Geo.Lon;
  // The player is not stepped: no GPS sentence comes in meanwhile.
  expectUnitsShown("after Edit Job");
  nav.SetPingTimerEnabled(false);
  hubLinks.group.SetActive(false);
}

// The same with the world position in latitude and longitude (decimal
// degrees) off Halifax: "Edit Job" and "Save Exit" leave the read-out's
// hemisphere letters, N and W, as the position shown has them, not the
// grid's E and N, while no new fix has come.
TEST(NavRoad, EditJobLeavesTheWorldPositionsHemisphereLetters) {
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse(std::string("ship 44.65 -63.6 30 0\n") + kornav_test::kThreeUnits)) << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  player.Head().korFaults.loseEvery = 1; // no replies until the window has the ship
  WireShipPlayer(rig, player);
  rig.WriteJob("Survey", scenario.ShipJob());
  kornav_test::GpsRoute gps(rig);
  HubLinkGroup hubLinks(rig);
  auto window = rig.Window(false, true);
  TbaKorNavForm &w = *window;
  ASSERT_TRUE(w.CurrentJob.Valid);
  TConKorNav &nav = *w.ConKorNav1();
  nav.WindowCoordSystem = csDecimalDegrees;
  hubLinks.group.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }));
  player.Step(0);
  ASSERT_TRUE(WaitFor([&] { return std::fabs(nav.KorNavCalcProc().GetShipCoord().Geo.Lat - 44.65) < 1e-5; }));
  w.cb_TrackedPosType()->setCurrentIndex(2);
  w.cb_TrackedPosTypeChange();
  ASSERT_EQ(w.cb_TrackedPosType()->currentIndex(), 2);
  const QTableWidget &grid = *w.gr_PosKorNav();
  const auto text = [&](int row, int col) {
    const QTableWidgetItem *item = grid.item(row, col);
    return item ? item->text() : QString();
  };
  const auto letters = [&] { return text(0, 1) + "/" + text(1, 1); };
  player.Head().korFaults.loseEvery = 0;
  ASSERT_TRUE(WaitFor([&] { return letters() == "N/W" && text(0, 0).contains("44.65"); }, 30000))
      << letters().toStdString();
  player.Head().korFaults.loseEvery = 1; // no fix from here on
  nav.SetPingTimerEnabled(false);

  w.MenuAction(w.ContainerMenu(), "mnuSetupJob")->trigger();
  TfrmPopupKorNavSetup *setup = w.JobSetupPopup();
  ASSERT_NE(setup, nullptr);
  QTest::mouseClick(setup->bt_Ok, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !w.TimerSetup().isActive(); }));
  EXPECT_EQ(letters().toStdString(), "N/W");
  EXPECT_TRUE(text(0, 0).contains("44.65")) << text(0, 0).toStdString();
  hubLinks.group.SetActive(false);
}

// A survey across 0 degrees on a chart laid on UTM zone 30, as the North
// Sea's are: the ship at 2 m/s runs east over 0 into zone 31, turns and
// comes back into zone 30, its GPS giving positions and heading; three
// units stand on the seabed on both sides of 0. At points along the way the
// ship's and the units' points, the range rings' centre (the transducer)
// and the view's centre (auto-centred on the ship) are where PROJ puts
// their latitudes and longitudes on the chart, within 2 pixels of half a
// metre; every point of the tracks is too, by its own latitude and
// longitude, and the layers draw them there. The program's clock moves
// with the scenario's steps, as in the turning ship's test above.
TEST(NavRoad, AShipCrossingAZoneEdgeStaysOnItsChart) {
  const ProjUtm proj(30);
  ASSERT_TRUE(proj.Ok());
  testing_support::FakeClock clock;
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -0.001 90 3.887689\n" // 2 m/s, 61 m west of 0
                             "turn 45 265 6\n"
                             "antenna -1.5 20 15\n"
                             "transducer 3 -12 -4\n"
                             "unit 1 fixed 0 40 40\n"
                             "unit 2 fixed -30 90 35\n"
                             "unit 3 fixed 30 75 30\n"))
      << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  player.Head().korFaults.loseEvery = 1; // no replies until the window has the ship
  WireShipPlayer(rig, player);
  rig.WriteJob("Survey", scenario.ShipJob());
  kornav_test::GpsRoute gps(rig);

  // The chart: 800 x 600 m about 57.1 N 0, half a metre a pixel, on zone 30.
  const auto corner = proj.Grid(57.1027, -0.0066);
  {
    const QString picture = rig.home.filePath("NorthSea.png");
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(200, 220, 240));
    ASSERT_TRUE(image.save(picture));
    const std::string key = std::string(rig.kCharts) + "\\NorthSea";
    TRegistryCtrl &r = rig.settings.reg;
    r.WriteString(key, "BmpPath", picture.toStdString());
    r.WriteFloat(key, "SizeX", 800);
    r.WriteFloat(key, "SizeY", 600);
    r.WriteFloat(key, "OriginX", corner[0]);
    r.WriteFloat(key, "OriginY", corner[1]);
    r.WriteString(key, "ZoneP", "V");
    r.WriteInteger(key, "ZoneM", 30);
    r.WriteInteger(key, "Ellipsoid", 9);
  }

  HubLinkGroup hubLinks(rig);
  TConQelGroup &group = hubLinks.group;
  auto window = rig.Window(false, true);
  TbaKorNavForm &w = *window;
  ASSERT_TRUE(w.CurrentJob.Valid);
  w.cbCharts()->setCurrentIndex(w.cbCharts()->findText("NorthSea"));
  w.cbChartsChange();
  ASSERT_EQ(w.cbCharts()->currentText(), "NorthSea");
  ASSERT_EQ(w.cb_AutoCentre()->currentText(), "AutoCentre Ship");
  TConKorNav &nav = *w.ConKorNav1();
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  TChartDisplay &chart = *w.ChartTrackerDisplay();
  ASSERT_FALSE(chart.IsRelativeChart());
  ASSERT_EQ(chart.ChartZone().Zone, 30);
  nav.SetImperialUnits(false);
  std::set<int> fixed;
  QObject watcher;
  rig.globals.NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
    if (nav.FixUsable) fixed.insert(calc.NavMessage.UnitId());
  });
  group.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }));

  // How far (pixels) the chart draws a grid position from where PROJ puts a
  // latitude and longitude on it.
  const auto missBy = [&](const TENRec &grid, double lat, double lon, TPoint *at = nullptr) {
    TPoint pt;
    if (!chart.MapToScreen(grid, pt)) return 1e9;
    if (at) *at = pt;
    const auto p = proj.Grid(lat, lon);
    const double x = (p[0] - corner[0]) / chart.XRes() + chart.ChartRect().Left;
    const double y = (corner[1] - p[1]) / chart.YRes() + chart.ChartRect().Top;
    return std::hypot(pt.X - x, pt.Y - y);
  };
  // Whether a layer shows something within 3 pixels of a point.
  const auto drawnNear = [](const QImage &layer, TPoint at) {
    for (int y = at.Y - 3; y <= at.Y + 3; ++y)
      for (int x = at.X - 3; x <= at.X + 3; ++x)
        if (layer.valid(x, y) && qAlpha(layer.pixel(x, y)) != 0) return true;
    return false;
  };
  std::set<int> shipZones;
  std::vector<int> zonesInTurn;
  double clockAt = -1;
  for (const double t : {0.0, 20.0, 40.0, 65.0, 100.0}) {
    SCOPED_TRACE(testing::Message() << "at " << t << " s");
    const navscenario::ShipState s = scenario.ShipAt(t);
    player.Head().korFaults.loseEvery = 1;
    WaitFor([] { return false; }, 300); // replies on their way arrive
    // A hundredth of a second before, so that the position at t goes with
    // the heading of then.
    const auto reached = [&](const navscenario::ShipState &at, double within) {
      return WaitFor([&] {
        const TNAVCoord ship = calc.GetShipCoord();
        return std::fabs(ship.Geo.Lat - at.lat) < within && std::fabs(ship.Geo.Lon - at.lon) < within &&
               std::fabs(ship.Heading - at.heading) < 0.1;
      });
    };
    clock.Advance(int64_t((t - 0.01 - clockAt) * 1000));
    player.Step(t - 0.01);
    ASSERT_TRUE(reached(scenario.ShipAt(t - 0.01), 5e-4));
    clock.Advance(10);
    clockAt = t;
    player.Step(t);
    ASSERT_TRUE(reached(s, 5e-6)) << "the ship's position and heading reach the window";
    fixed.clear();
    player.Head().korFaults.loseEvery = 0;
    ASSERT_TRUE(WaitFor([&] { return fixed.size() >= 3; }, 30000));
    w.repaint();

    const TTrackPoint &ship = *chart.Manager().ShipTrack().back();
    shipZones.insert(ship.GridPos().Zone);
    zonesInTurn.push_back(ship.GridPos().Zone);
    TPoint shipAt;
    EXPECT_LE(missBy(ship.GridPos(), s.lat, s.lon, &shipAt), 2) << "the ship, zone " << ship.GridPos().Zone;
    EXPECT_TRUE(drawnNear(chart.LayerPicture(2), shipAt)) << "the ship's symbol";
    const TPoint centre = chart.GetViewCentre();
    EXPECT_LE(std::abs(shipAt.X - centre.X) + std::abs(shipAt.Y - centre.Y), 2) << "auto-centred on the ship";
    const auto xdcr = scenario.OnShipAt(scenario.transducer, t);
    const auto xdcrLatLon = scenario.LatLonOf(xdcr[0], xdcr[1]);
    EXPECT_LE(missBy(chart.PPICentre, xdcrLatLon[0], xdcrLatLon[1]), 2) << "the rings' centre";
    for (const auto &unit : scenario.units) {
      SCOPED_TRACE(testing::Message() << "unit " << unit.id);
      const auto &track = chart.Manager().GetUnitTrack(unit.id);
      ASSERT_FALSE(track.empty());
      const auto ll = scenario.UnitLatLonAt(unit, t);
      TPoint at;
      // The head's noise is a few decimetres.
      EXPECT_LE(missBy(track.back()->GridPos(), ll[0], ll[1], &at), 3) << "zone " << track.back()->GridPos().Zone;
      EXPECT_TRUE(drawnNear(chart.LayerPicture(1), at)) << "the unit's symbol";
    }
  }
  EXPECT_EQ(shipZones, (std::set<int>{30, 31})) << "the ship crossed 0";
  EXPECT_EQ(zonesInTurn.front(), 30);
  EXPECT_EQ(zonesInTurn.back(), 30) << "and came back";

  // Every point of every track, by its own latitude and longitude.
  int points = 0;
  const auto everyPoint = [&](const TTrackPointManager::TPointList &track, const char *what) {
    for (const auto &p : track) {
      TLLRec ll;
      DegMinToLatLong(ll, p->GeoPos());
      EXPECT_LE(missBy(p->GridPos(), ll.Lat, ll.Lon), 2) << what << " zone " << p->GridPos().Zone;
      ++points;
    }
  };
  everyPoint(chart.Manager().ShipTrack(), "ship");
  for (const auto &unit : scenario.units) everyPoint(chart.Manager().GetUnitTrack(unit.id), "unit");
  EXPECT_GT(points, 20);
  rig.Grab(w, "NavRoadZoneEdge.png");
  nav.SetPingTimerEnabled(false);
  group.SetActive(false);
}

// How far a number of errors (metres) leaves a fraction of them below.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// A survey crew's day, not a ship at its grid's origin: 57.1 N, 0.1 degrees
// inside the east edge of UTM zone 30, where grid north is turned 2.4
// degrees from true north; the ship at 5 m/s turns at 6 degrees a second
// through 135 and then 170 degrees, its GPS antenna 20 m forward and 15 m
// up, the transducer 12 m aft and 4 m down, the GPS giving position and
// heading ten times a second. Three units stand on the seabed 40 to 200 m
// off. The hub's line takes a fifth of a second or more over each block
// and the main thread is kept busy, so that every reply comes in late and
// most fixes are placed after the GPS has moved the ship on. Every usable
// fix's absolute position, raw (what the window takes with the filter off)
// and filtered, on the grid and by latitude and longitude, must be where
// PROJ puts the unit. Throughout, every row of the navigation grid shows
// its own unit's last fix: the unit's range across the water, bearing from
// the bow and depth where the unit was when the head heard it. At the end
// the operator switches the filter off (the grid then shows the raw fix)
// and the head turns slow: each reply goes out only when the next ping
// comes, so that every fix comes in while another unit is the one pinged
// last, and still lands in its own row.
//
// Why the bounds hold: the head hears a unit where it is at the ping, and
// the fix is placed from the ship interpolated to when the block's first
// bytes came in, between GPS samples a tenth of a second apart; the ship
// moves on smoothly between them, so what is left is the head's noise
// (range and angles, a few decimetres at these ranges), the GPS's
// resolution (centimetres) and the time a busy main thread takes to read
// the block's first bytes: the median error of a unit stays within 1.5 m.
// On a loaded machine a block's first bytes can be read after the next
// GPS line although they came before it: each fix stays within 1 m of noise
// plus one GPS interval of the ship's travel (0.5 m) and turn (0.6 degrees
// at the unit's range).
//
// How far a row's values may be from where its unit was when the head
// heard it: the head's noise and the display's rounding (a tenth of a metre,
// a whole degree), and the filter's smoothing.
constexpr kornav_test::RowBounds kRowBounds{2.0, 3.0, 2.0};

TEST(NavRoad, FixesOfATurningShipAtAZoneEdgeAreWhereTheUnitsAre) {
  const ProjUtm proj(30);
  ASSERT_TRUE(proj.Ok());
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -0.1 45 9.719222\n" // 5 m/s
                             "turn 3 270 6\n"
                             "turn 27 80 6\n"
                             "antenna -1.5 20 15\n"
                             "transducer 3 -12 -4\n"
                             "attitude 0 0\n"
                             "unit 1 fixed 130 60 45\n"
                             "unit 2 fixed -50 -40 50\n"
                             "unit 3 fixed 110 -140 50\n"))
      << scenario.Error();
  constexpr double kEnd = 40; // s
  const double gpsInterval = 0.1, speed = 5, turnRate = 6 * std::numbers::pi / 180;
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  // The program's time is the scenario's: a loaded machine runs the
  // player's steps late, and the window must be judged on where the units
  // were at the moments it stamps, not on how late the machine ran.
  kornav_test::ScenarioClock clock(player);
  const TDateTime clockZero = rig.timeNow.Now();
  // No replies until the window has the ship.
  player.Head().korFaults.loseEvery = 1;
  // The hub's line takes 0.2 s or more over a block (80 KiB): its last
  // bytes come in after the GPS has moved the ship on.
  player.Head().hubPieceMs = 10;
  WireShipPlayer(rig, player);
  rig.settings.reg.WriteString(rig.kHead, "RatesDs", "300"); // a ping when the line's last block is through
  rig.settings.reg.WriteBool(rig.kWindow, "LSQFilterOn", true);
  rig.WriteJob("Survey", scenario.ShipJob());
  kornav_test::GpsRoute gps(rig);

  // Where each unit is, by PROJ.
  std::map<int, std::array<double, 2>> truth;
  std::map<int, navscenario::Unit> units;
  for (const auto &unit : scenario.units) {
    units[unit.id] = unit;
    const auto latLon = scenario.UnitLatLonAt(unit, 0);
    truth[unit.id] = proj.Grid(latLon[0], latLon[1]);
  }

  {
    HubLinkGroup hubLinks(rig);
    TConQelGroup &group = hubLinks.group;
    auto window = rig.Window(false, true);
    TbaKorNavForm &w = *window;
    ASSERT_TRUE(w.CurrentJob.Valid);
    TConKorNav &nav = *w.ConKorNav1();
    ASSERT_TRUE(nav.LSQFilterOn);
    TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
    // Each usable fix's errors (m), raw and filtered, on the grid and by
    // latitude and longitude, and what each may be.
    struct Errors {
      std::vector<double> raw, filtered, rawGeo, filteredGeo, bound;
    };
    std::map<int, Errors> errors;
    int fixes = 0, late = 0;
    std::set<int> zones;
    bool counting = false;
    // Each row of the grid, throughout, against its unit's last fix: where
    // the scenario had the unit when the head heard it (the head places the
    // units for a ping where they are then). A fix that comes in after
    // another unit's ping has gone out (lateAnswers) still lands in its own
    // unit's row.
    std::map<int, double> pinged;
    const auto place = player.Head().OnPing;
    player.Head().OnPing = [&, place](uint16_t unit) {
      place(unit);
      pinged[unit] = player.Now();
    };
    const bool shipFrame = w.cb_TrackedPosType()->currentIndex() == 1;
    std::map<int, kornav_test::RowTruth> shown;
    std::vector<std::string> rowFaults;
    int rowChecks = 0, lateAnswers = 0;
    bool watchingRows = false;
    const auto checkRows = [&] {
      ++rowChecks;
      for (const std::string &f : kornav_test::RowFaults(w, shown, kRowBounds))
        if (rowFaults.size() < 20) rowFaults.push_back("at " + std::to_string(player.Now()) + " s: " + f);
    };
    QObject watcher;
    rig.globals.NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
      const int unit = calc.NavMessage.UnitId();
      // The window writes this fix into the grid after this call: the grid
      // still shows the fixes before it.
      if (watchingRows && truth.count(unit)) {
        checkRows();
        if (unit != w.PingedUnit()) ++lateAnswers;
        kornav_test::RowTruth &t = shown[unit];
        t = kornav_test::UnitRow(scenario, units.at(unit), pinged[unit], shipFrame);
        t.blank = !nav.FixUsable;
      }
      if (!counting || !nav.FixUsable || !truth.count(unit)) return;
      const auto t = truth[unit];
      const auto off = [&](double e, double n) { return std::hypot(e - t[0], n - t[1]); };
      const auto offGeo = [&](const TLLRec &g) {
        const auto p = proj.Grid(g.Lat, g.Lon);
        return off(p[0], p[1]);
      };
      Errors &e = errors[unit];
      e.raw.push_back(off(calc.VehicleAbsRaw.Easting, calc.VehicleAbsRaw.Northing));
      e.filtered.push_back(off(calc.VehicleAbsFilt.Easting, calc.VehicleAbsFilt.Northing));
      e.rawGeo.push_back(offGeo(calc.VehicleAbsRaw.Geo));
      e.filteredGeo.push_back(offGeo(calc.VehicleAbsFilt.Geo));
      const double range = std::hypot(calc.VehicleRelRaw.Easting, calc.VehicleRelRaw.Northing);
      // The head says nothing of when it heard the unit: the window places
      // the fix from the ship at the moment its record was stamped, the
      // hub block's first bytes in. That comes later than the ping by what
      // the simulated line and a loaded machine take, when the ship has
      // moved and turned on; the window answers for the GPS interval.
      const double lag = std::max(0.0, (calc.WorkingRecord.TimeStamp() - clockZero) * 86400 - pinged[unit]);
      e.bound.push_back(1.0 + (speed + range * turnRate) * (gpsInterval + lag));
      zones.insert(calc.VehicleAbsRaw.Zone);
      ++fixes;
      // Placed from the ship as it was before its newest GPS step.
      if (calc.ShipCoordAtFix.Easting != calc.ShipCoord.Easting) ++late;
    });
    // Work on the main thread: 20 ms of every 50.
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] {
      QElapsedTimer spin;
      spin.start();
      while (spin.elapsed() < 20) {
      }
    });
    group.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }, 10000));
    player.Run(100);
    ASSERT_TRUE(WaitFor([&] { return calc.GetShipCoord().Geo.Lat != 0 && player.Time() >= 0.5; }, 10000));
    busy.start(50);
    player.Head().korFaults.loseEvery = 0;
    counting = watchingRows = true;
    // Until the scenario's end and eight fixes of each unit at least (a
    // loaded machine hands over fewer in the scenario's time).
    const auto enoughFixes = [&] {
      return std::all_of(scenario.units.begin(), scenario.units.end(),
                         [&](const navscenario::Unit &u) { return errors[int(u.id)].raw.size() >= 8; });
    };
    ASSERT_TRUE(WaitFor([&] { return player.Time() >= kEnd && enoughFixes(); }, 240000));
    counting = false;
    // A slow head on the same road, the filter switched off as the operator
    // does: each reply goes out only when the next ping comes, and the grid
    // shows the raw fix. Such a fix is placed from the ship as it was when
    // the reply came in (the block says no more), which the filter would
    // smooth as a unit on the move: only the rows are watched.
    QCheckBox *filter = w.findChild<QCheckBox *>(QStringLiteral("ck_LSQFlt"));
    ASSERT_TRUE(filter && filter->isChecked());
    filter->click();
    ASSERT_FALSE(nav.LSQFilterOn);
    player.Head().korFaults.answerAtNextPing = true;
    const int lateBefore = lateAnswers;
    ASSERT_TRUE(WaitFor([&] { return lateAnswers - lateBefore >= 9; }, 240000));
    watchingRows = false;
    checkRows();
    busy.stop();
    player.Run(0);
    nav.SetPingTimerEnabled(false);
    group.SetActive(false);

    EXPECT_EQ(rowFaults, std::vector<std::string>{}) << "of " << rowChecks << " looks at the grid";
    EXPECT_EQ(zones, std::set<int>{30});
    EXPECT_GE(late, fixes / 4) << "fixes placed after the next GPS step";
    for (const auto &unit : scenario.units) {
      SCOPED_TRACE(testing::Message() << "T" << unit.id);
      const Errors &e = errors[unit.id];
      ASSERT_GE(e.raw.size(), 8u);
      for (const auto *v : {&e.raw, &e.filtered, &e.rawGeo, &e.filteredGeo}) {
        EXPECT_LE(Quantile(*v, 0.5), 1.5);
        for (size_t i = 0; i < v->size(); ++i) EXPECT_LE((*v)[i], e.bound[i]) << "fix " << i;
      }
    }
  }
}

// A marker added from the ship-relative chart's pop-up lies where the point
// pressed lies: the ship's position at the press plus the offset pressed
// (the chart's figures around 0, 0 were taken as a grid position and put
// the marker at 0.0000 S 7.4888 W), and the targets read-out measures from
// the vehicle's fix to it (it read 20844618.4ft). The ship runs at 5 knots
// off Sydney (UTM zone 56, south) and goes on for a second while the
// pop-up is open; a unit stands on the seabed near it. The chart draws the
// marker at its offset from the ship, wherever the ship has gone.
TEST(NavRoad, AMarkerAddedOnTheRelativeChartLiesWhereItWasPressed) {
  using testing_support::ClickMenuItem;
  using testing_support::RightClick;
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship -33.86 151.25 45 5\n"
                             "unit 1 fixed 6 -4 25\n"))
      << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  player.Head().korFaults.loseEvery = 1;
  rig.WriteComms("Comms\\Head", 1, kHeadPort, player.HeadPath());
  rig.WriteComms("Comms\\Hub", 8, kHubPort, player.HubPath());
  rig.WriteComms("Comms\\GPS", 2, kGpsPort, player.GpsPath());
  rig.WriteHeadUnits({1});
  rig.WriteJob("Survey", scenario.ShipJob());
  kornav_test::GpsRoute gps(rig);
  {
    HubLinkGroup hubLinks(rig);
    TConQelGroup &group = hubLinks.group;
    auto window = rig.Window(true, true);
    TbaKorNavForm &w = *window;
    ASSERT_EQ(w.cbCharts()->currentText(), "RelativeChart");
    TConKorNav &nav = *w.ConKorNav1();
    nav.SetImperialUnits(false);
    TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
    TChartDisplay &chart = *w.ChartTrackerDisplay();
    group.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }));
    const auto shipAt = [&](double t) {
      player.Step(t);
      const navscenario::ShipState s = scenario.ShipAt(t);
      return WaitFor([&] {
        const TNAVCoord ship = calc.GetShipCoord();
        return std::fabs(ship.Geo.Lat - s.lat) < 1e-6 && std::fabs(ship.Geo.Lon - s.lon) < 1e-6;
      });
    };
    // The unit's fix, then no more replies: the read-out measures from it.
    ASSERT_TRUE(shipAt(5));
    player.Head().korFaults.loseEvery = 0;
    ASSERT_TRUE(WaitFor([&] { return nav.VehiclePosition[0] != 0; }, 30000));
    player.Head().korFaults.loseEvery = 1;
    WaitFor([] { return false; }, 300); // replies on their way arrive

    // Pressed 3 m east and 2.5 m north of the ship at 5 s.
    const navscenario::ShipState s = scenario.ShipAt(5);
    TPoint at;
    ASSERT_TRUE(chart.MapToScreen(TENRec{3, 2.5, 0, 'N', 30}, at));
    const TENRec pressed = chart.ScreenToMap(at);
    RightClick(chart, QPoint(at.X, at.Y));
    ASSERT_TRUE(shipAt(6)) << "the ship goes on";
    ClickMenuItem("Markers");
    ClickMenuItem("Add Marker");
    TfrmPopupKorNavMarker *editor = w.MarkerEditor();
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    ASSERT_EQ(w.MarkerEditor(), nullptr);
    ASSERT_EQ(chart.Manager().Markers().size(), 1u);

    // Where the scenario has that point, within 5 cm.
    const TTrackPoint &marker = *chart.Manager().Markers().back();
    TLLRec ll;
    DegMinToLatLong(ll, marker.GeoPos());
    const auto truth = scenario.LatLonOf(s.north + pressed.North, s.east + pressed.East);
    const double metresPerDegree = 111320;
    EXPECT_NEAR((ll.Lat - truth[0]) * metresPerDegree, 0, 0.05) << ll.Lat;
    EXPECT_NEAR((ll.Lon - truth[1]) * metresPerDegree * std::cos(truth[0] * std::numbers::pi / 180), 0, 0.05)
        << ll.Lon;
    // On the chart it stands where it was pressed, moved back by the way
    // the ship has gone since (2.6 m to the north-east), and a press on it
    // finds it for "Edit Marker".
    const navscenario::ShipState now = scenario.ShipAt(6);
    const TENRec drawn = chart.MarkerOnChart(marker);
    EXPECT_NEAR(drawn.East, pressed.East - (now.east - s.east), 0.05);
    EXPECT_NEAR(drawn.North, pressed.North - (now.north - s.north), 0.05);
    TPoint on;
    ASSERT_TRUE(chart.MapToScreen(drawn, on));
    RightClick(chart, QPoint(on.X, on.Y));
    EXPECT_TRUE(w.MenuAction(w.pmKorNavComment(), "Editmarker1")->isEnabled()) << "the marker under the pointer";
    QApplication::activePopupWidget()->close();
    // The targets read-out: the marker's range from the unit's fix.
    ASSERT_TRUE(w.TargetsDocked());
    const QLabel *range = w.findChild<QLabel *>(QStringLiteral("pan_TargetRngVal"));
    ASSERT_TRUE(range && range->text().endsWith('m')) << (range ? range->text().toStdString() : "");
    const navscenario::Unit &unit = scenario.units.front();
    EXPECT_NEAR(range->text().chopped(1).toDouble(),
                std::hypot(s.north + pressed.North - unit.north, s.east + pressed.East - unit.east), 1.0);
    nav.SetPingTimerEnabled(false);
    group.SetActive(false);
  }
}


// A marker's latitude and longitude against where it belongs, in metres.
void ExpectAt(const TTrackPoint &marker, double lat, double lon, const char *what) {
  TLLRec ll;
  DegMinToLatLong(ll, marker.GeoPos());
  const double metresPerDegree = 111320;
  EXPECT_NEAR((ll.Lat - lat) * metresPerDegree, 0, 0.05) << what;
  EXPECT_NEAR((ll.Lon - lon) * metresPerDegree * std::cos(lat * std::numbers::pi / 180), 0, 0.05) << what;
}

// Markers on the ship-relative chart of a vehicle's crew off Sydney (UTM
// zone 56, south), the ship running on at 5 knots, each road to them taken
// where the chart draws them (at their offset from the ship): the main
// window marks a sonar contact and its snapshot target there; pointing at
// the contact shows the snapshot (nothing did), pointing away hides it; a
// click selects it, "AutoCentre Target" brings it to the middle of the
// view (the view went to its world figures, off the chart), the targets
// read-out measures from the vehicle's fix to it, and the datum read-out
// from the fix to the ship (it read 0m); a contact file of grid figures
// lands about the ship, in its zone (it went to zone 30 north), as does the
// snapshot target (projected into zone 30 north, it was lost).
TEST(NavRoad, TheRelativeChartsMarkersAreFoundShownAndCentredWhereTheyAreDrawn) {
  using testing_support::PickIn;
  const ProjUtm proj(56, true);
  ASSERT_TRUE(proj.Ok());
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship -33.86 151.25 45 5\n"
                             "unit 1 fixed 6 -4 25\n"))
      << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  player.Head().korFaults.loseEvery = 1;
  WireShipPlayer(rig, player);
  rig.settings.reg.WriteInteger(rig.kHead, "PPIRange", 25);
  rig.WriteJob("Survey", scenario.ShipJob());
  kornav_test::GpsRoute gps(rig);
  HubLinkGroup hubLinks(rig);
  auto window = rig.Window(true, true);
  TbaKorNavForm &w = *window;
  ASSERT_EQ(w.cbCharts()->currentText(), "RelativeChart");
  TConKorNav &nav = *w.ConKorNav1();
  nav.SetImperialUnits(false);
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  TChartDisplay &chart = *w.ChartTrackerDisplay();
  TTrackPointManager &m = chart.Manager();
  hubLinks.group.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }));
  const auto shipAt = [&](double t) {
    player.Step(t);
    const navscenario::ShipState s = scenario.ShipAt(t);
    return WaitFor([&] {
      const TNAVCoord ship = calc.GetShipCoord();
      return std::fabs(ship.Geo.Lat - s.lat) < 1e-6 && std::fabs(ship.Geo.Lon - s.lon) < 1e-6;
    });
  };
  // The unit's fix, then no more replies: the read-outs measure from it.
  ASSERT_TRUE(shipAt(5));
  player.Head().korFaults.loseEvery = 0;
  ASSERT_TRUE(WaitFor([&] { return nav.VehiclePosition[0] != 0; }, 30000));
  player.Head().korFaults.loseEvery = 1;
  WaitFor([] { return false; }, 300); // replies on their way arrive

  // A contact 6 m west and 4 m south of the ship, and its snapshot.
  const navscenario::ShipState s = scenario.ShipAt(5);
  const auto contact = scenario.LatLonOf(s.north - 4, s.east - 6);
  w.ShowPositionOnChart(contact[0], contact[1], false);
  QImage sonar(64, 48, QImage::Format_ARGB32);
  sonar.fill(Qt::yellow);
  const QString snapshot = rig.home.filePath("contact.png");
  ASSERT_TRUE(sonar.save(snapshot));
  w.AddSonarTarget(TLLRec{contact[0], contact[1], 0}, 3, -1, 0, 1600, 0, sonar, true, true, true, false);
  w.SetLastTargetPicture(snapshot.toStdString());
  ASSERT_EQ(m.Markers().size(), 2u);
  const TTrackPoint &mark = *m.Markers()[0];
  ExpectAt(mark, contact[0], contact[1], "the contact");
  ExpectAt(*m.Markers()[1], contact[0], contact[1], "its snapshot target");

  ASSERT_TRUE(shipAt(6)) << "the ship goes on";
  const navscenario::ShipState now = scenario.ShipAt(6);
  const TENRec drawn = chart.MarkerOnChart(mark);
  ASSERT_NEAR(drawn.East, -6 - (now.east - s.east), 0.05);
  ASSERT_NEAR(drawn.North, -4 - (now.north - s.north), 0.05);
  TPoint on;
  ASSERT_TRUE(chart.MapToScreen(drawn, on));
  const QPoint at(on.X, on.Y);
  ASSERT_TRUE(chart.rect().contains(at));
  ASSERT_EQ(chart.childAt(at), nullptr) << "the contact lies in the open chart";

  // Pointing at it shows its snapshot; pointing away hides it.
  QWidget *thumbnail = w.Panel("panThumbnail");
  ASSERT_NE(thumbnail, nullptr);
  QTest::mouseMove(&chart, at);
  EXPECT_TRUE(thumbnail->isVisible()) << "the contact's snapshot";
  const QLabel *picture = thumbnail->findChild<QLabel *>(QStringLiteral("ImgThumbnail"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->property("PictureFile").toString(), snapshot);
  // The thumbnail and the targets panel stand over the chart on purpose.
  EXPECT_EQ(testing_support::LayoutFaults(&w, {thumbnail, w.Panel("panTargets")}), std::vector<std::string>{});
  rig.Grab(w, "NavRoadRelativeThumbnail.png");
  QTest::mouseMove(&chart, at + QPoint(25, -25));
  EXPECT_FALSE(thumbnail->isVisible());

  // A click selects it; "AutoCentre Target" brings it to the middle.
  QTest::mouseClick(&chart, Qt::LeftButton, {}, at);
  EXPECT_EQ(w.SelectedMarker(), int64_t(mark.Id()));
  PickIn(w.cb_AutoCentre(), "AutoCentre Target");
  ASSERT_TRUE(chart.MapToScreen(chart.MarkerOnChart(mark), on));
  const TPoint middle = chart.GetViewCentre();
  EXPECT_LE(std::abs(on.X - middle.X) + std::abs(on.Y - middle.Y), 2) << "the contact in the middle of the view";

  // The read-outs: from the vehicle's fix to the contact, and to the ship.
  const navscenario::Unit &unit = scenario.units.front();
  const auto fixed = scenario.UnitWorldAt(unit, 5);
  const QLabel *range = w.findChild<QLabel *>(QStringLiteral("pan_TargetRngVal"));
  ASSERT_TRUE(range && range->text().endsWith('m')) << (range ? range->text().toStdString() : "");
  EXPECT_NEAR(range->text().chopped(1).toDouble(), std::hypot(s.north - 4 - fixed[0], s.east - 6 - fixed[1]), 1.0);
  QTableWidget *datum = w.findChild<QTableWidget *>(QStringLiteral("grDatum"));
  ASSERT_TRUE(datum && datum->isVisible());
  const QRect cell = datum->visualRect(datum->model()->index(0, 0));
  ASSERT_TRUE(datum->viewport()->rect().contains(cell.center())) << "the datum's cell in view";
  QTest::mouseClick(datum->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("pan_TargetRng"))->text(), "Datum Range");
  EXPECT_NEAR(range->text().chopped(1).toDouble(), std::hypot(now.north - fixed[0], now.east - fixed[1]), 1.0)
      << range->text().toStdString();

  // A contact file of grid figures: of the ship's zone.
  const auto buoy = scenario.LatLonOf(now.north + 5, now.east - 3);
  const auto figures = proj.Grid(buoy[0], buoy[1]);
  const QString file = rig.home.filePath("buoys.csv");
  testing_support::WriteFile(file.toStdString(), "Buoy," + FormatFixed(figures[0], 3) + "," +
                                                     FormatFixed(figures[1], 3) + ",,0,,\r\n");
  w.ChooseMarkerFile = [&](bool) { return file.toStdString(); };
  QToolButton *load = w.findChild<QToolButton *>(QStringLiteral("sbLoadMarkers"));
  ASSERT_NE(load, nullptr);
  QTest::mouseClick(load, Qt::LeftButton);
  ASSERT_EQ(m.Markers().size(), 3u);
  ExpectAt(*m.Markers()[2], buoy[0], buoy[1], "the buoy");
  rig.Grab(w, "NavRoadRelativeMarkers.png");
  nav.SetPingTimerEnabled(false);
  hubLinks.group.SetActive(false);
}

// "Set As Sonar Position" from the ship-relative chart's pop-up puts the
// sonar where the pointer was, the ship's position plus the offset pointed
// at (the command used a place the pointer had left on a world chart, or
// none, and did nothing), and its coverage is drawn there and stays there
// as the ship sails on (it was cleared at once, and drawn at its world
// figures on the relative chart); a ship at 5 knots off Sydney.
TEST(NavRoad, TheSonarIsSetWherePointedOnTheRelativeChart) {
  using testing_support::ClickMenuItem;
  using testing_support::RightClick;
  kornav_test::KorNavRig rig;
  TSonPlot plot;
  rig.sonarPlots = [&plot] { return std::vector<TSonPlot *>{&plot}; };
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship -33.86 151.25 45 5\n")) << scenario.Error();
  rig.WriteJob("Survey", scenario.ShipJob());
  kornav_test::GpsRoute gps(rig);
  auto window = rig.Window(false, true);
  TbaKorNavForm &w = *window;
  ASSERT_EQ(w.cbCharts()->currentText(), "RelativeChart");
  TChartDisplay &chart = *w.ChartTrackerDisplay();
  w.ConKorNav1()->SetImperialUnits(false);
  rig.globals.ProcessGPSString(scenario.GGA(5, 36005));
  const navscenario::ShipState s = scenario.ShipAt(5);
  const TNAVCoord ship = w.ConKorNav1()->KorNavCalcProc().GetShipCoord();
  ASSERT_NEAR(ship.Geo.Lat, s.lat, 1e-6);
  ASSERT_NEAR(ship.Geo.Lon, s.lon, 1e-6);

  // "Zoom -" until the sonar's 10 m show.
  QToolButton *zoomOut = w.findChild<QToolButton *>(QStringLiteral("ZoomOutBitBtn"));
  ASSERT_TRUE(zoomOut && zoomOut->isVisible());
  for (int i = 0; i < 40 && 10 / chart.XRes() >= chart.height() / 3; ++i) QTest::mouseClick(zoomOut, Qt::LeftButton);
  TPoint at;
  ASSERT_TRUE(chart.MapToScreen(TENRec{-4, 3, 0, 'N', 30}, at));
  ASSERT_TRUE(chart.rect().contains(at.X, at.Y));
  QTest::mouseMove(&chart, QPoint(at.X, at.Y));
  // Where the read-out says the pointer is, metres east and north of the
  // ship.
  const QLabel *readout = chart.findChild<QLabel *>(QStringLiteral("lbl_ChCursor"));
  ASSERT_NE(readout, nullptr);
  const QStringList figures = readout->text().split(' ');
  ASSERT_EQ(figures.size(), 2) << readout->text().toStdString();
  const TENRec pointed{figures[0].toDouble(), figures[1].toDouble(), 0, 'N', 30};
  ASSERT_NEAR(pointed.East, -4, 0.1) << readout->text().toStdString();
  ASSERT_NEAR(pointed.North, 3, 0.1) << readout->text().toStdString();
  RightClick(chart, QPoint(at.X, at.Y));
  ClickMenuItem("Set As Sonar Position");
  const auto truth = scenario.LatLonOf(s.north + pointed.North, s.east + pointed.East);
  const double metresPerDegree = 111320;
  EXPECT_NEAR((plot.FixedPosition.Lat - truth[0]) * metresPerDegree, 0, 0.05) << plot.FixedPosition.Lat;
  EXPECT_NEAR((plot.FixedPosition.Lon - truth[1]) * metresPerDegree * std::cos(truth[0] * std::numbers::pi / 180), 0,
              0.05)
      << plot.FixedPosition.Lon;
  // Its coverage is drawn there: the plotter's sector (its 90 degrees
  // ahead, the heading 0) in rings about the point.
  chart.SetSonarPPIOn(true);
  const TSonarPlotRec &placed = rig.globals.SonarPlots()[305];
  ASSERT_GT(placed.Range, 0);
  const double radius = placed.Range / RangeUnitFactor(TRangeUnits(placed.Units)) / chart.XRes();
  ASSERT_LT(radius, chart.height() / 2) << "the rings in view";
  const auto coverageAbout = [&](TPoint c) {
    const QImage coverage = chart.LayerPicture(3);
    const auto drawnNear = [&](double x, double y) {
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (coverage.valid(int(x) + dx, int(y) + dy) && qAlpha(coverage.pixel(int(x) + dx, int(y) + dy)) != 0)
            return true;
      return false;
    };
    const double side = std::sin(30 * std::numbers::pi / 180), ahead = std::cos(30 * std::numbers::pi / 180);
    return drawnNear(c.X, c.Y - 0.4 * radius) && drawnNear(c.X, c.Y - radius) &&
           drawnNear(c.X - side * radius, c.Y - ahead * radius) && drawnNear(c.X + side * radius, c.Y - ahead * radius);
  };
  EXPECT_TRUE(coverageAbout(at));

  // The sonar stays where it was put while the ship sails on: two seconds
  // later it is drawn at its new offset from the ship.
  rig.globals.ProcessGPSString(scenario.GGA(7, 36007));
  const navscenario::ShipState later = scenario.ShipAt(7);
  ASSERT_NEAR(w.ConKorNav1()->KorNavCalcProc().GetShipCoord().Geo.Lat, later.lat, 1e-6);
  TPoint now;
  ASSERT_TRUE(chart.MapToScreen(
      TENRec{s.east + pointed.East - later.east, s.north + pointed.North - later.north, 0, 'N', 30}, now));
  ASSERT_GT(std::hypot(double(now.X - at.X), double(now.Y - at.Y)), 20) << "the ship moved on the screen";
  EXPECT_TRUE(coverageAbout(now));
}

} // namespace
