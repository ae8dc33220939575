#pragma once
// Typing into a box that takes a decimal number as the operator does, key
// by key, and the cases every such box is tried with, each finished the
// ways the operator finishes an edit (Enter, Tab, a click on OK where the
// box has one): a sign or a point alone and a number beyond the limits
// (each shows as typed and, finished, is refused whole: the program keeps
// what it held), a negative number and a negative fraction (taken as typed
// where the limits allow one, refused whole where they do not: never taken
// without the minus), and a number within the limits, which is taken.

#include "IntBoxTyping.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QTableWidget>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace testing_support {

enum class TFinish { Enter, Tab, Ok };

inline const char *FinishName(TFinish how) {
  switch (how) {
  case TFinish::Enter:
    return "Enter";
  case TFinish::Tab:
    return "Tab";
  case TFinish::Ok:
    return "OK";
  }
  return "";
}

// One decimal box of a window or dialog.
struct TDecimalBoxRow {
  std::string name;
  double lo, hi; // the limits of what the box takes
  double good;   // a value within them that the program does not hold
  double held;   // what the program holds before each edit (and after a refusal)
  std::vector<TFinish> finishes = {TFinish::Enter, TFinish::Tab};
  // Opens what holds the box, calls type with the box (which types the keys
  // and, for Enter and Tab, ends the edit), clicks OK when told, and gives
  // the value the program then holds, putting back held for the next case.
  std::function<double(const std::function<void(QWidget *box)> &type, TFinish how)> edit;
};

// Opens the editor of a grid cell as the operator does (F2 on the chosen
// cell) and gives it: the box the keys go to.
inline QWidget *OpenCellEditor(QTableWidget *grid, int row, int column) {
  QWidget *window = grid->window();
  if (!window->isActiveWindow()) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  grid->setFocus();
  grid->setCurrentCell(row, column);
  QTest::keyClick(grid, Qt::Key_F2);
  return QApplication::focusWidget() != grid ? QApplication::focusWidget() : nullptr;
}

inline QString DecimalText(double v) { return QString::number(v, 'g', 12); }

inline void CheckDecimalBox(const TDecimalBoxRow &row) {
  struct Case {
    QString keys;
    bool number;
    double value;
  };
  std::vector<Case> cases = {{QStringLiteral("-"), false, 0},
                             {QStringLiteral("."), false, 0},
                             {QStringLiteral("-5"), true, -5},
                             {QStringLiteral("-0.5"), true, -0.5}};
  // A box without an upper limit has nothing beyond it to type.
  if (std::isfinite(row.hi)) {
    const double beyond = row.hi + std::max(1.0, std::floor(std::isfinite(row.lo) ? row.hi - row.lo : 1.0));
    cases.push_back({DecimalText(beyond), true, beyond});
  }
  cases.push_back({DecimalText(row.good), true, row.good});
  for (TFinish how : row.finishes)
    for (const Case &c : cases) {
      const double applied = row.edit(
          [&](QWidget *box) {
            ASSERT_NE(box, nullptr) << row.name;
            TypeOver(box, c.keys);
            EXPECT_EQ(BoxText(box).trimmed(), c.keys) << row.name << ": the keys show as typed";
            if (how == TFinish::Enter) QTest::keyClick(box, Qt::Key_Return);
            if (how == TFinish::Tab) QTest::keyClick(box, Qt::Key_Tab);
            // A grid cell's editor commits what it holds once it has seen the key.
            QCoreApplication::processEvents();
          },
          how);
      const bool taken = c.number && c.value >= row.lo && c.value <= row.hi;
      const double expected = taken ? c.value : row.held;
      EXPECT_NEAR(applied, expected, 1e-9 * std::max(1.0, std::fabs(expected)))
          << row.name << ", typed " << c.keys.toStdString() << " and " << FinishName(how);
    }
}

} // namespace testing_support
