// The oscilloscope receiver live, end to end: the link group brings the
// receiver of a "Comms" entry of kind 7 on the positioning head's address,
// its instrument the oscilloscope library's stand-in (tools/hs4fake); the
// navigation window's head node asks it for data as it asks a head, and
// each capture's record comes back as a navigation record. The ship of a
// scenario runs at 5 m/s at 57.1 N, 0.1 degrees inside the east edge of UTM
// zone 30, turning at 6 degrees a second, its GPS on a terminal ten times a
// second; the instrument records the ping of a unit on the seabed where the
// array, turning with the ship, hears it as the capture starts, and the
// record is complete a record's length later. Fix after fix, the operator
// must see each capture's own fix placed as a replay places it: on the grid
// and by latitude and longitude where PROJ puts the unit, in the unit's row
// of the navigation grid (the receiver's records come as the responder, R0)
// and on the relative chart where the unit was from the ship when the
// capture started.
#include "navigation/window/KorNavForm.h"

#include "KorNavRig.h"
#include "NavGridRows.h"
#include "NavScenarioRig.h"
#include "ProjUtm.h"
#include "TestSupport.h"
#include "UsblSignalGen.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavScopeHS4.h"
#include "tools/hs4fake/HS4Fake.h"
#include "tools/navscenario/Player.h"

#include <QComboBox>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace {

using testing_support::ProjUtm;
using testing_support::WaitFor;

constexpr uint32_t kGpsPort = 88, kAttitudePort = 89;

// What the road gave: each record's capture, and each usable fix's errors
// (m) with what each may be.
struct ScopeRoad {
  int records = 0;
  std::vector<double> gridErrors, geoErrors, chartErrors, bounds;
  std::vector<std::string> rowFaults;
};

// Plays the scenario for 40 s with the job given (its "Survey" job: the
// scenario's ship, whose heading and position its GPS gives, with what
// job adds), the head's attitude sensor on a terminal when asked.
void RunScopeRoad(const navscenario::Scenario &scenario, const TNavJobRec &job, bool attitudeSensor,
                  ScopeRoad &out) {
  const ProjUtm proj(30);
  ASSERT_TRUE(proj.Ok());
  HS4FakeState *instrument = HS4FakeStateAt(DROSNA_HS4FAKE_LIBRARY);
  ASSERT_NE(instrument, nullptr);
  instrument->Take();
  instrument->InitStatus = 0;
  instrument->ReadyAfter = -1;

  kornav_test::KorNavRig rig;
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  rig.WriteComms("Comms\\GPS", 2, kGpsPort, player.GpsPath());
  if (attitudeSensor) rig.WriteComms("Comms\\Attitude", 1, kAttitudePort, player.AttitudePath());
  // The receiver's line: the oscilloscope on the head's address.
  TRegistryCtrl &reg = rig.settings.reg;
  reg.WriteByte("Comms\\Scope", "ComDevice", 7);
  reg.WriteBool("Comms\\Scope", "Enabled", true);
  reg.WriteInteger("Comms\\Scope", "Node", 90);
  reg.WriteInteger("Comms\\Scope", "Priority", 128);
  reg.WriteString("Comms\\Scope", "ScopeLibrary", DROSNA_HS4FAKE_LIBRARY);
  rig.WriteJob("Survey", job);
  kornav_test::GpsRoute gps(rig);

  const navscenario::Unit &unit = scenario.units.front();
  const auto latLon = scenario.UnitLatLonAt(unit, 0);
  const auto truth = proj.Grid(latLon[0], latLon[1]);
  const double gpsInterval = 0.1, speed = 5, turnRate = 6 * std::numbers::pi / 180;
  constexpr double kEnd = 40; // s

  TQelLinks links;
  links.SetLinkMaker(7, NewScopeReceiver);
  TConQelGroup group(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links);
  auto window = rig.Window(false, true);
  TbaKorNavForm &w = *window;
  ASSERT_TRUE(w.CurrentJob.Valid);
  TConKorNav &nav = *w.ConKorNav1();
  ASSERT_FALSE(nav.LSQFilterOn) << "the filter's default";
  nav.SetImperialUnits(false);
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  TChartDisplay &chart = *w.ChartTrackerDisplay();
  ASSERT_TRUE(chart.IsRelativeChart());
  const bool shipFrame = w.cb_TrackedPosType()->currentIndex() == 1;

  // The sea as each capture starts: the unit where the array hears it then.
  // Each capture's record carries the time it started, by which its fix is
  // known.
  std::map<TDateTime, double> captures;
  uint32_t seed = 1;
  bool capturing = false;
  // Every capture started ends in one record: its fix, or its time-out's.
  int started = 0, answered = 0;
  testing_support::AtScopeEnd endStart([instrument] { instrument->OnStart = nullptr; });
  instrument->OnStart = [&] {
    ++started;
    auto *receiver = group.findChild<TConKorNavScopeHS4 *>();
    if (!capturing || !receiver) return;
    const double t = player.Now();
    captures[receiver->CaptureTime()] = t;
    std::lock_guard g(instrument->Lock);
    instrument->Record = usblgen::ScopeRecord(scenario.UnitHeadAt(unit, t), int(instrument->RecordLength),
                                              instrument->SampleFrequency, seed++);
  };

  std::map<int, kornav_test::RowTruth> shown;
  std::array<double, 2> chartTruth{};
  // placed: the last record's fix was usable; fixed: one ever was.
  bool placed = false, known = false, fixed = false;
  // What the window showed of the fix before this one.
  // A swaying ship's tilt turns a far unit's depth and range fast: the
  // attitude sensor's line read one GPS step late on a loaded machine moves
  // them by that step's sway as well, and a turning ship's heading read a
  // step late turns the unit's bearing from the bow by that step's turn.
  const double turnStep = turnRate * 180 / std::numbers::pi * gpsInterval;
  const double swayRate = scenario.swayPeriod > 0
                              ? 2 * std::numbers::pi * std::max(scenario.rollSwing, scenario.pitchSwing) /
                                    scenario.swayPeriod * std::numbers::pi / 180
                              : 0;
  const auto checkShown = [&] {
    if (!known) return;
    // A record without a usable fix gives its unit no row: until the
    // unit's first fix (on a loaded machine the first captures may time
    // out) it has none to blank.
    if (shown[0].blank && !fixed && w.NavRowOfUnit(0) < 0) return;
    const double swayStep = shown[0].range * swayRate * gpsInterval;
    for (const std::string &f :
         kornav_test::RowFaults(w, shown, kornav_test::RowBounds{2.0 + swayStep, 2.0 + turnStep, 2.0 + swayStep}))
      if (out.rowFaults.size() < 20) out.rowFaults.push_back("record " + std::to_string(out.records) + ": " + f);
    if (!placed) return;
    const auto &track = chart.Manager().GetUnitTrack(0);
    out.chartErrors.push_back(track.empty() ? 1e9
                                            : std::hypot(track.back()->GridPos().East - chartTruth[1],
                                                         track.back()->GridPos().North - chartTruth[0]));
  };
  QObject watcher;
  rig.globals.NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
    ++answered;
    checkShown();
    EXPECT_EQ(calc.NavMessage.UnitId(), 0);
    kornav_test::RowTruth &row = shown[0];
    const TDateTime stamp = calc.NavMessage.TimeStamp();
    const auto capture = captures.find(stamp);
    placed = false;
    // A capture that ran past its time-out on a loaded machine answers with
    // the record of no fix, of no time: the row is blanked.
    known = stamp == 0 || capture != captures.end();
    row.blank = true;
    if (capture == captures.end()) return; // a time-out, or a capture before the road's
    const double t = capture->second;
    ++out.records;
    placed = nav.FixUsable;
    row = kornav_test::UnitRow(scenario, unit, t, shipFrame);
    row.blank = !nav.FixUsable;
    if (!nav.FixUsable) return;
    fixed = true;
    const auto off = [&](double e, double n) { return std::hypot(e - truth[0], n - truth[1]); };
    const auto offGeo = [&](const TLLRec &g) {
      const auto p = proj.Grid(g.Lat, g.Lon);
      return off(p[0], p[1]);
    };
    out.gridErrors.push_back(std::max(off(calc.VehicleAbsRaw.Easting, calc.VehicleAbsRaw.Northing),
                                      off(calc.VehicleAbsFilt.Easting, calc.VehicleAbsFilt.Northing)));
    out.geoErrors.push_back(std::max(offGeo(calc.VehicleAbsRaw.Geo), offGeo(calc.VehicleAbsFilt.Geo)));
    // One GPS step of the ship's travel and turn beyond the receiver's
    // noise: a line read late on a loaded machine.
    out.bounds.push_back(1.0 + speed * gpsInterval + row.range * turnRate * gpsInterval);
    const navscenario::ShipState s = scenario.ShipAt(t);
    const auto world = scenario.UnitWorldAt(unit, t);
    chartTruth = {world[0] - s.north, world[1] - s.east};
  });

  // The program's one-second tick, twice a second: the receiver's alives,
  // after which the head node asks for data, come sooner.
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&rig] { rig.timers.Tick(); });
  ticks.start(500);
  group.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }, 20000));
  player.Run(100);
  ASSERT_TRUE(WaitFor([&] { return calc.GetShipCoord().Geo.Lat != 0 && player.Time() >= 0.5; }, 10000));
  if (attitudeSensor) {
    // The sensor's tilt reaches the fix calculation (a swaying ship's within
    // a report's sway).
    const TCompassRec &ship = calc.ShipCompass;
    ASSERT_TRUE(WaitFor(
        [&] {
          const auto tilt = scenario.TiltAt(player.Now());
          return std::fabs(ship.Roll - tilt[0]) < 0.5 && std::fabs(ship.Pitch - tilt[1]) < 0.5;
        },
        20000))
        << "roll " << ship.Roll << " pitch " << ship.Pitch;
  }
  // The record is complete about a record's length (383 ms) after it was
  // armed.
  instrument->ReadyAfter = 300;
  capturing = true;
  ASSERT_TRUE(WaitFor([&] { return player.Time() >= kEnd; }, 240000));
  // No more alives, so no more data requests: the last capture's record
  // comes in (or its time-out answers). Every capture is answered, also
  // one whose record waited for a loaded main thread while an alive asked
  // for data (that request started a capture over it, and its record was
  // dropped); the bound only ends a run whose answers never come.
  ticks.stop();
  capturing = false;
  auto *receiver = group.findChild<TConKorNavScopeHS4 *>();
  ASSERT_NE(receiver, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !receiver->Scope().Capturing() && answered == started; }, 60000))
      << answered << " records of " << started << " captures";
  checkShown();
  player.Run(0);
  group.SetActive(false);
}

constexpr const char *kTurningShip = "ship 57.1 -0.1 45 9.719222\n" // 5 m/s
                                     "turn 3 270 6\n"
                                     "turn 27 80 6\n"
                                     "unit 0 fixed 80 40 60\n";

void ExpectEachFixOnItsUnit(const ScopeRoad &road) {
  EXPECT_GE(road.gridErrors.size(), 8u) << "usable fixes of " << road.records << " records";
  EXPECT_GE(road.gridErrors.size(), size_t(road.records) * 3 / 4) << "usable fixes of " << road.records << " records";
  EXPECT_EQ(road.rowFaults, std::vector<std::string>{});
  for (const auto &[what, errors] :
       {std::pair{"on the grid", &road.gridErrors}, std::pair{"by latitude and longitude", &road.geoErrors}}) {
    for (size_t i = 0; i < errors->size(); ++i) EXPECT_LE((*errors)[i], road.bounds[i]) << what << ", fix " << i;
  }
  for (size_t i = 0; i < road.chartErrors.size(); ++i)
    EXPECT_LE(road.chartErrors[i], road.bounds.at(i)) << "on the relative chart, fix " << i;
}

// A level ship whose heading and position its GPS gives, the antenna and
// the array away from its reference point.
TEST(NavScopeRoad, EachCapturesFixIsShownWhereTheUnitIs) {
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse(std::string(kTurningShip) + "antenna -1.5 20 15\ntransducer 3 -12 -4\n"))
      << scenario.Error();
  ScopeRoad road;
  RunScopeRoad(scenario, scenario.ShipJob(), false, road);
  if (HasFatalFailure()) return;
  ExpectEachFixOnItsUnit(road);
}

// A rolling, pitching ship whose only attitude sensor is the head's own:
// the job takes its tilt from that sensor and its heading from the GPS. The
// receiver's array rolls and pitches with the ship as a head's does, and
// its fixes must be turned by the tilt the window's fixes use.
TEST(NavScopeRoad, OnAShipWithOnlyTheHeadsAttitudeSensorEachFixIsTurnedByItsTilt) {
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse(std::string(kTurningShip) + "attitude 3 -2\nsway 2 1.5 7\n")) << scenario.Error();
  TNavJobRec job = scenario.ShipJob();
  job.Acoustic.AttSensor = 1;
  ScopeRoad road;
  RunScopeRoad(scenario, job, true, road);
  if (HasFatalFailure()) return;
  ExpectEachFixOnItsUnit(road);
}

} // namespace
