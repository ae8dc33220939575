#include "core/widgets/FitOnScreen.h"

#include "core/base/WindowPlacement.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>

TFitScrollArea::TFitScrollArea(QWidget *parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
}

QSize TFitScrollArea::sizeHint() const {
  const QWidget *controls = widget();
  if (!controls) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  return controls->sizeHint().expandedTo(controls->minimumSizeHint()) + QSize(frame, frame);
}

namespace {

// The frame round a top-level window (none before it was first shown).
QMargins FrameOf(const QWidget *window) {
  const QRect inner = window->geometry(), outer = window->frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

// The frame the window has, or will have once shown: its own once it has
// one, else the opener's, else that of another window on the screen (the
// window manager frames them alike).
QMargins FrameToCome(const QWidget *window, const QWidget *openerWindow) {
  if (window->testAttribute(Qt::WA_WState_Created) && window->frameGeometry() != window->geometry())
    return FrameOf(window);
  if (openerWindow) return FrameOf(openerWindow);
  for (const QWidget *w : QApplication::topLevelWidgets())
    if (w != window && w->isVisible() && !(w->windowFlags() & Qt::FramelessWindowHint) &&
        (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
      return FrameOf(w);
  return {};
}

// The size the window's layout asks for, no larger than the room, with a
// scroll bar's breadth more across where it is cut the other way.
QSize FittedSize(QWidget *window, QSize room) {
  window->ensurePolished();
  // What the controls in the scroll areas need now (shown or hidden since).
  for (TFitScrollArea *area : window->findChildren<TFitScrollArea *>()) area->updateGeometry();
  if (QLayout *layout = window->layout()) {
    layout->invalidate();
    layout->activate();
  }
  QSize need = window->sizeHint().expandedTo(window->minimumSizeHint());
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
  const QSize whole = need;
  if (whole.height() > room.height()) need.rwidth() += bar;
  if (whole.width() > room.width()) need.rheight() += bar;
  return need.boundedTo(room).expandedTo(window->minimumSize());
}

QRect FreePart(const QWidget *window) {
  const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

} // namespace

void FitOnScreen(QWidget *window, const QWidget *opener) {
  if (!window) return;
  const QWidget *openerWindow = opener ? opener->window() : nullptr;
  const QMargins frame = FrameToCome(window, openerWindow);
  const QRect free = FreePart(openerWindow ? openerWindow : window);
  window->resize(FittedSize(window, free.size().shrunkBy(frame)));
  // The frame's rectangle, centred over the opener's window, moved onto
  // the free part (inside the opener's window where it fits there).
  QRect outer(QPoint(0, 0), window->size().grownBy(frame));
  const QRect over = openerWindow ? openerWindow->frameGeometry() : free;
  outer.moveCenter(over.center());
  window->move(PlaceOverOpener(outer, over, free).topLeft());
}

namespace {

void Refit(QWidget *window, bool growOnly) {
  const QMargins frame = FrameToCome(window, nullptr);
  const QRect free = FreePart(window);
  const QSize room = free.size().shrunkBy(frame);
  QSize size = FittedSize(window, room);
  if (growOnly) size = size.expandedTo(window->size()).boundedTo(room.expandedTo(window->size()));
  if (size != window->size()) window->resize(size);
  if (!window->isVisible() || !window->isWindow()) return;
  const QRect outer = window->frameGeometry();
  const QRect moved = MoveRectOntoScreen(outer, free);
  if (moved != outer) window->move(moved.topLeft());
}

} // namespace

void RefitOnScreen(QWidget *window) {
  if (window) Refit(window, false);
}

bool TFitScrollArea::eventFilter(QObject *watched, QEvent *event) {
  const bool done = QScrollArea::eventFilter(watched, event);
  if (watched == widget() && event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    // Only controls that came to need more than they did make the window
    // grow (not every change while the operator keeps it smaller).
    QWidget *top = window();
    const QSize need = sizeHint(), had = lastNeed_, has = viewport()->size();
    lastNeed_ = need;
    const bool more = !had.isValid() || need.width() > had.width() || need.height() > had.height();
    if (more && top != this && top->isVisible() && (need.width() > has.width() || need.height() > has.height()))
      Refit(top, true);
  }
  return done;
}
