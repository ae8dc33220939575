#pragma once
// A turn of the mouse wheel over a widget, delivered as the window system
// delivers one: spontaneous, so that a widget that leaves it passes it on
// to its parents (a scroll area) as a real wheel does.

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace testing_support {

// notches > 0 turns the wheel away from the operator (up), < 0 towards.
inline void RollWheel(QWidget *w, QPoint at, int notches) {
  QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(w, &e);
}

} // namespace testing_support
