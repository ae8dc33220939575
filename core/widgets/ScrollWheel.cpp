#include "core/widgets/ScrollWheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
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

// Lists, number boxes and track bars: the controls that a wheel turns.
bool TakesTheWheel(const QWidget *w) {
  return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
         (qobject_cast<const QAbstractSlider *>(w) && !qobject_cast<const QScrollBar *>(w));
}

constexpr const char *kChosen = "WheelFocusChosen";
// The control keeps the wheel until chosen wherever it stands.
constexpr const char *kEverywhere = "WheelKeptUntilChosen";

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
    if (event->type() == QEvent::MouseButtonPress) {
      // A click into a box chooses it, also one that has the focus already
      // (the first control of a window that opened, which no focus change
      // then tells of); a number box is clicked in its edit.
      if (!TakesTheWheel(box)) box = box->parentWidget();
      if (box) box->setProperty(kChosen, true);
      return false;
    }
    if (!TakesTheWheel(box)) return false;
    switch (event->type()) {
    case QEvent::FocusIn:
      box->setProperty(kChosen, FocusChosen(box, static_cast<QFocusEvent *>(event)->reason()));
      return false;
    case QEvent::FocusOut: {
      const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
      // A list's own pop-up, opening, takes the focus for a moment: the
      // list stays chosen.
      const auto *list = qobject_cast<const QComboBox *>(box);
      const bool ownPopup = list && list->view() && list->view()->window()->isVisible();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !ownPopup)
        box->setProperty(kChosen, false);
      return false;
    }
    case QEvent::Wheel:
      if (box->hasFocus() && box->property(kChosen).toBool()) return false;
      if (!box->property(kEverywhere).toBool() && !InScrollingArea(box)) return false;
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

void Keep(QWidget *area, bool everywhere) {
  if (!area) return;
  for (QWidget *w : area->findChildren<QWidget *>()) {
    if (!TakesTheWheel(w)) continue;
    if (everywhere) w->setProperty(kEverywhere, true);
    if (w->property("WheelKeptForScrolling").toBool()) continue;
    w->setProperty("WheelKeptForScrolling", true);
    if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
    w->installEventFilter(Guard());
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
      if (auto *edit = spin->findChild<QLineEdit *>()) edit->installEventFilter(Guard());
  }
}

} // namespace

void KeepWheelForScrolling(QWidget *area) { Keep(area, false); }

void KeepWheelUntilChosen(QWidget *area) { Keep(area, true); }
