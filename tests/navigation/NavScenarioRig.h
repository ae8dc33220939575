#pragma once
// A scenario's positioning head and hub reaching a navigation window's rig
// as the program's link group brings them, and what the window's grid must
// then show of the scenario's units.
#include "KorNavRig.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "tools/navscenario/Player.h"

#include <QTableWidget>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kornav_test {

// Three units on the seabed at ranges, bearings and depths of their own
// (scenario lines).
inline constexpr const char *kThreeUnits = "unit 1 fixed 20 30 40\n"
                                           "unit 2 fixed 45 5 35\n"
                                           "unit 3 fixed 0 -20 25\n";

// The player's head and hub on the rig's "Comms" entries of the ports
// given, the head pinging the units every 50 ms, and the link group serving
// them (and any other entry written before).
struct ScenarioLinks {
  TQelLinks links;
  std::unique_ptr<TConQelGroup> group;
  ScenarioLinks(KorNavRig &rig, navscenario::Player &player, uint32_t headPort, uint32_t hubPort,
                std::initializer_list<int> units) {
    rig.WriteComms("Comms\\Head", 1, headPort, player.HeadPath());
    rig.WriteComms("Comms\\Hub", 8, hubPort, player.HubPath());
    rig.WriteHeadUnits(units);
    links.SetLinkMaker(8, NewNavHubLink);
    group = std::make_unique<TConQelGroup>(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links);
  }
};

// What a unit's row of the navigation grid must show (metres, whichever
// units the window shows): its range across the water, its bearing from the
// bow (degrees) and its depth; or nothing, when its last fix was not usable.
struct RowTruth {
  bool blank = false;
  double range = 0, bearing = 0, depth = 0;
};
// How far the values shown may be from the truth.
struct RowBounds {
  double range = 0.6, bearing = 1.5, depth = 0.6;
};

// What is wrong in the grid: a unit of `truth` without its row, a row of a
// unit not in it, a row not named after its unit, or values away from its
// unit's by more than the bounds (empty: every row shows its own unit).
inline std::vector<std::string> RowFaults(const TbaKorNavForm &w, const std::map<int, RowTruth> &truth,
                                          const RowBounds &bounds) {
  std::vector<std::string> faults;
  const QTableWidget &grid = *w.grNavigation();
  const auto text = [&](int row, int column) {
    const QTableWidgetItem *item = grid.item(row, column);
    return item ? item->text() : QString();
  };
  const auto metres = [&](int row, int column) {
    const QString t = text(row, column);
    return t.endsWith(QLatin1String("ft")) ? t.chopped(2).toDouble() / 3.2808399 : t.chopped(1).toDouble();
  };
  for (int row = 0; row < grid.rowCount(); ++row) {
    const int unit = w.NavRowUnit(row);
    if (unit < 0 && text(row, 1).isEmpty()) continue; // the grid's first row, given to no unit yet
    if (!truth.count(unit)) faults.push_back("row " + std::to_string(row) + " shows unit " + std::to_string(unit));
  }
  for (const auto &[unit, t] : truth) {
    const std::string name = unit == 0 ? "R0" : "T" + std::to_string(unit);
    const int row = w.NavRowOfUnit(unit);
    if (row < 0) {
      faults.push_back(name + " has no row");
      continue;
    }
    const auto fault = [&](const std::string &what) {
      faults.push_back(name + "'s row: " + what + " (shows " + text(row, 1).toStdString() + ", " +
                       text(row, 2).toStdString() + ", " + text(row, 3).toStdString() + ", " +
                       text(row, 4).toStdString() + ")");
    };
    if (text(row, 1).toStdString() != name) fault("named otherwise");
    if (t.blank) {
      if (!text(row, 2).isEmpty() || !text(row, 3).isEmpty() || !text(row, 4).isEmpty())
        fault("values after a fix that was not usable");
      continue;
    }
    const double range = metres(row, 2), depth = metres(row, 4);
    const double bearing = text(row, 3).chopped(1).toDouble();
    char truthText[96];
    std::snprintf(truthText, sizeof truthText, "the unit at %.1fm, %.1f degrees from the bow, %.1fm deep", t.range,
                  t.bearing, t.depth);
    if (std::fabs(range - t.range) > bounds.range || std::fabs(depth - t.depth) > bounds.depth ||
        std::fabs(std::remainder(bearing - t.bearing, 360.0)) > bounds.bearing)
      fault(truthText);
  }
  return faults;
}

// Every unit of the scenario in its own row of the grid (in metres), at its
// range and bearing from the bow across the water and its depth at time t.
inline void ExpectRowsShowUnits(const TbaKorNavForm &w, const navscenario::Scenario &scenario, double t) {
  std::map<int, RowTruth> truth;
  for (const auto &unit : scenario.units) {
    const auto v = scenario.UnitVesselAt(unit, t);
    truth[unit.id] = {false, std::hypot(v[0], v[1]), std::atan2(v[0], v[1]) * 180 / M_PI, -v[2]};
  }
  EXPECT_EQ(RowFaults(w, truth, RowBounds{}), std::vector<std::string>{});
}

} // namespace kornav_test
