#include "core/widgets/ScrollWheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace {

// Whether the box stands in the viewport of a scroll area (of its own
// window), which the wheel over it should scroll.
bool InScrollingArea(const QWidget *box) {
  for (const QWidget *w = box->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget()); area && area->viewport() == w)
      return true;
  return false;
}

constexpr const char *kChosen = "WheelFocusChosen";

// Whether the focus came to a box because the operator chose the box (a
// click, the tab key, a short-cut), or back to it once chosen (the window
// active again, a list's pop-up closed). The focus a window hands its first
// control when it opens, or one that code moves, is not the operator's.
bool FocusChosen(const QWidget *box, Qt::FocusReason reason) {
  switch (reason) {
  case Qt::MouseFocusReason:
  case Qt::TabFocusReason:
  case Qt::BacktabFocusReason:
  case Qt::ShortcutFocusReason:
    return true;
  case Qt::ActiveWindowFocusReason:
  case Qt::PopupFocusReason:
    return box->property(kChosen).toBool();
  default:
    return false;
  }
}

// Passes a wheel over a box that the operator has not clicked into on to
// the box's parents (a real wheel event travels up until a widget takes it:
// the scroll area). A box that has moved out of every scrolling area takes
// the wheel again.
class TWheelGuard : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *box = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
      box->setProperty(kChosen, FocusChosen(box, static_cast<QFocusEvent *>(event)->reason()));
      return false;
    case QEvent::FocusOut: {
      const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) box->setProperty(kChosen, false);
      return false;
    }
    case QEvent::Wheel:
      if ((box->hasFocus() && box->property(kChosen).toBool()) || !InScrollingArea(box)) return false;
      event->ignore();
      return true;
    default:
      return false;
    }
  }
};

TWheelGuard *Guard() {
  static QPointer<TWheelGuard> guard;
  if (!guard) guard = new TWheelGuard(QCoreApplication::instance());
  return guard;
}

// Lists, number boxes and track bars: the controls that a wheel turns.
bool TakesTheWheel(const QWidget *w) {
  return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
         (qobject_cast<const QAbstractSlider *>(w) && !qobject_cast<const QScrollBar *>(w));
}

} // namespace

void KeepWheelForScrolling(QWidget *area) {
  if (!area) return;
  for (QWidget *w : area->findChildren<QWidget *>()) {
    if (!TakesTheWheel(w)) continue;
    if (w->property("WheelKeptForScrolling").toBool()) continue;
    w->setProperty("WheelKeptForScrolling", true);
    if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
    w->installEventFilter(Guard());
  }
}
