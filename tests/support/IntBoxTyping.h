#pragma once
// Typing into a box that takes a whole number as the operator does, key by
// key, and the cases every such box is tried with: a sign alone, a number
// with a minus typed before it, a number with a point, a number beyond the
// box's limits (each shows as typed and, finished, is refused whole: the
// program keeps what it held, and never takes the number without its minus
// or its point), and a number within the limits, which is taken.

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace testing_support {

inline QString BoxText(QWidget *box) {
  if (auto *spin = qobject_cast<QAbstractSpinBox *>(box)) return spin->text();
  if (auto *line = qobject_cast<QLineEdit *>(box)) return line->text();
  return QString();
}

// Selects what the box holds and types the keys over it, in its window made
// the active one (as a window the operator types into is), so that leaving
// the box (a click on OK, another control) takes the focus from it.
inline void TypeOver(QWidget *box, const QString &keys) {
  QWidget *window = box->window();
  if (!window->isActiveWindow()) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, keys);
}

// One integer box of a window or dialog.
struct TIntBoxRow {
  std::string name;
  int good;   // a value within its limits that it does not hold
  int beyond; // a value beyond its limits
  int held;   // what the program holds before the edit (and after a refusal)
  // Opens what holds the box, calls type with the box, ends the edit as the
  // operator does (Enter, OK) and gives the value the program then holds.
  std::function<int(const std::function<void(QWidget *box)> &type)> edit;
};

inline void CheckIntegerBox(const TIntBoxRow &row) {
  struct Case {
    QString keys;
    bool taken;
  };
  const Case cases[] = {{QStringLiteral("-"), false},
                        {QStringLiteral("-%1").arg(row.good), false},
                        {QStringLiteral("%1.5").arg(row.good), false},
                        {QString::number(row.beyond), false},
                        {QString::number(row.good), true}};
  for (const Case &c : cases) {
    const int applied = row.edit([&](QWidget *box) {
      ASSERT_NE(box, nullptr) << row.name;
      TypeOver(box, c.keys);
      EXPECT_EQ(BoxText(box).trimmed(), c.keys) << row.name << ": the keys show as typed";
    });
    EXPECT_EQ(applied, c.taken ? row.good : row.held) << row.name << ", typed " << c.keys.toStdString();
  }
}

} // namespace testing_support
