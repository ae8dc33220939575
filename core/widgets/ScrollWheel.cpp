#include "core/widgets/ScrollWheel.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Passes a wheel over a box without the focus on to the box's parents (a
// real wheel event travels up until a widget takes it: the scroll area).
class TWheelGuard : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto *box = static_cast<QWidget *>(watched);
    if (box->hasFocus()) return false;
    event->ignore();
    return true;
  }
};

TWheelGuard *Guard() {
  static QPointer<TWheelGuard> guard;
  if (!guard) guard = new TWheelGuard(QCoreApplication::instance());
  return guard;
}

} // namespace

void KeepWheelForScrolling(QWidget *area) {
  if (!area) return;
  for (QWidget *w : area->findChildren<QWidget *>()) {
    if (!qobject_cast<QComboBox *>(w) && !qobject_cast<QAbstractSpinBox *>(w)) continue;
    if (w->property("WheelKeptForScrolling").toBool()) continue;
    w->setProperty("WheelKeptForScrolling", true);
    if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
    w->installEventFilter(Guard());
  }
}
