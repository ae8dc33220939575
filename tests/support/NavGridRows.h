#pragma once
// The navigation window's grid of units against where the units are: what
// each row must show and what in the grid is not so. Shared by the test
// programs that drive the window (the navigation road, the replays of the
// application).
#include "navigation/window/KorNavForm.h"

#include <QTableWidget>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kornav_test {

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

} // namespace kornav_test
