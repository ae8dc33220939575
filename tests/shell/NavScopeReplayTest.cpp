// An oscilloscope log replayed into the navigation window: the ship of the
// log runs at 5 m/s at 57.1 N, 0.1 degrees inside the east edge of UTM zone
// 30 (grid north 2.4 degrees from true north), turning at 6 degrees a
// second through 135 and then 170 degrees and rolling and pitching as it
// goes; its USBL array, wired to the oscilloscope, hears a unit on the
// seabed twice a second, and the program's oscilloscope receiver works out
// each fix in the array's frame, which turns, rolls and pitches with the
// ship (tools/samplelog). The log replays through the program's road: the
// replay opens the default application with its navigation window, whose
// head node takes the receiver's records and the ship's GPS lines, its
// filter off as a new operator's is. Every fix must be where PROJ puts the
// unit, on the grid and by latitude and longitude; the unit's row of the
// grid (the receiver's records come as the responder, R0) and its point on
// the relative chart must show it where it was from the ship when the
// capture started. The GPS antenna and the array stand at the ship's
// reference point: the scenario turns lever arms by the heading alone, not
// by a roll and pitch.
#include "ShellFixtures.h"

#include "NavGridRows.h"
#include "ProjUtm.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "logging/Logger.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "tools/samplelog/SampleLog.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace shell_test;

namespace {

// How far a fix may be from the unit (m): the receiver's own noise at this
// range (its phases at one sample, a few decimetres) and the GPS's
// resolution (centimetres); the ship is placed where it was as the capture
// started. A fix placed from the ship as it was when the record came in,
// 0.38 s later, is 1.5 m off; one not turned by the ship's heading, roll or
// pitch, metres to tens of metres.
constexpr double kFixBound = 0.6;

TEST(NavScopeReplay, FixesOfATurningRollingShipLandWhereTheUnitIs) {
  const testing_support::ProjUtm proj(30);
  ASSERT_TRUE(proj.Ok());
  samplelog::ScopeOptions options;
  navscenario::Scenario &scenario = options.scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -0.1 45 9.719222\n" // 5 m/s
                             "turn 3 270 6\n"
                             "turn 27 80 6\n"
                             "attitude 1 -0.5\n"
                             "sway 4 3 7\n"
                             "unit 0 fixed 80 40 60\n"))
      << scenario.Error();
  QTemporaryDir dir;
  const std::string log = dir.filePath("Scope").toStdString();
  std::vector<double> captures;
  std::string error;
  ASSERT_TRUE(samplelog::WriteScopeLog(log, options, captures, error)) << error;
  const navscenario::Unit &unit = scenario.units.front();
  const auto latLon = scenario.UnitLatLonAt(unit, 0);
  const auto truth = proj.Grid(latLon[0], latLon[1]);

  NewOperator op;
  op.PastFirstStart();
  op.Start();
  TLogger &logger = *op.data.dm->Logger();
  logger.SetExternalSteps(true);
  logger.ReplayFile(log + ".V4LOG");
  ASSERT_TRUE(logger.IsReplaying());
  TbaKorNavForm *nav = op.Window<TbaKorNavForm>();
  ASSERT_NE(nav, nullptr);
  TConKorNav &node = *nav->ConKorNav1();
  ASSERT_FALSE(node.LSQFilterOn) << "the filter's default";
  TKORNAVCalcProcessor &calc = node.KorNavCalcProc();
  TChartDisplay &chart = *nav->ChartTrackerDisplay();
  ASSERT_TRUE(chart.IsRelativeChart());
  const bool shipFrame = nav->cb_TrackedPosType()->currentIndex() == 1;

  // Each fix's errors (m), and what the window showed of the fix before it.
  std::vector<double> gridErrors, geoErrors, chartErrors;
  std::vector<std::string> rowFaults;
  int fixes = 0;
  std::map<int, kornav_test::RowTruth> shown;
  std::array<double, 2> chartTruth{};
  const auto checkShown = [&] {
    if (shown.empty()) return;
    for (const std::string &f : kornav_test::RowFaults(*nav, shown, kornav_test::RowBounds{kFixBound, 1.0, kFixBound}))
      if (rowFaults.size() < 20) rowFaults.push_back("fix " + std::to_string(fixes) + ": " + f);
    const auto &track = chart.Manager().GetUnitTrack(0);
    if (track.empty()) {
      chartErrors.push_back(1e9);
      return;
    }
    const TENRec point = track.back()->GridPos();
    chartErrors.push_back(std::hypot(point.East - chartTruth[1], point.North - chartTruth[0]));
  };
  QObject watcher;
  op.data.dm->ConGlobals1()->NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
    checkShown();
    ASSERT_LT(size_t(fixes), captures.size());
    const double t = captures[size_t(fixes++)];
    ASSERT_EQ(calc.NavMessage.UnitId(), 0);
    ASSERT_TRUE(node.FixUsable);
    const auto off = [&](double e, double n) { return std::hypot(e - truth[0], n - truth[1]); };
    const auto offGeo = [&](const TLLRec &g) {
      const auto p = proj.Grid(g.Lat, g.Lon);
      return off(p[0], p[1]);
    };
    gridErrors.push_back(std::max(off(calc.VehicleAbsRaw.Easting, calc.VehicleAbsRaw.Northing),
                                  off(calc.VehicleAbsFilt.Easting, calc.VehicleAbsFilt.Northing)));
    geoErrors.push_back(std::max(offGeo(calc.VehicleAbsRaw.Geo), offGeo(calc.VehicleAbsFilt.Geo)));
    // Where the unit was from the ship as the capture started.
    auto v = scenario.UnitVesselAt(unit, t);
    if (shipFrame) {
      v[0] += scenario.transducer[0];
      v[1] += scenario.transducer[1];
    }
    shown[0] = {false, std::hypot(v[0], v[1]), std::atan2(v[0], v[1]) * 180 / std::numbers::pi,
                -v[2] - scenario.transducer[2]};
    const navscenario::ShipState s = scenario.ShipAt(t);
    const auto w = scenario.UnitWorldAt(unit, t);
    chartTruth = {w[0] - s.north, w[1] - s.east};
  });
  while (logger.NextStepInterval() >= 0) logger.ReplayStep();
  checkShown();
  logger.CloseReplayForm();

  ASSERT_EQ(size_t(fixes), captures.size());
  ASSERT_EQ(chartErrors.size(), captures.size());
  EXPECT_EQ(rowFaults, std::vector<std::string>{});
  for (const auto &[what, errors] :
       {std::pair{"on the grid", &gridErrors}, std::pair{"by latitude and longitude", &geoErrors},
        std::pair{"on the relative chart", &chartErrors}}) {
    const auto worst = std::max_element(errors->begin(), errors->end());
    EXPECT_LE(*worst, kFixBound) << what << ": the fix of the capture at " << captures[size_t(worst - errors->begin())]
                                 << " s";
  }
}

} // namespace
