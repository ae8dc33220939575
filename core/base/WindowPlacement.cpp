/*
 * Works out where windows go and moves them there. The rectangle functions only calculate; the
 * widget functions read real geometry, pass it through them and apply the result. PlaceDialogOver
 * first finds the free part of the opener's screen, then settles the dialog's size, since centring
 * and clamping both need the final framed size, and moves the dialog last. Overhangs are computed
 * from x plus width, because QRect's right() lies one pixel short of that.
 */
#include "core/base/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace {
QRect PrimaryScreenRect() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

// The frame the window manager put round a top-level window.
QMargins FrameMargins(const QWidget *window) {
  const QRect inner = window->geometry(), outer = window->frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

// The opener's window (none without an opener) and the frame round it.
struct TOpenerWindow {
  explicit TOpenerWindow(const QWidget *opener) : window(opener ? opener->window() : nullptr) {
    if (!window) return;
    outer = window->frameGeometry();
    frame = FrameMargins(window);
  }
  const QWidget *window;
  QRect outer;
  QMargins frame;
};

// The dialog's size as it will show, framed as the opener's window is;
// made smaller where it is larger than the screen's free part, down to its
// least size.
QSize FramedDialogSize(QWidget *dialog, const TOpenerWindow &opener, QRect bounds) {
  // The size it shows at: its layout's once the controls it shows are set.
  dialog->ensurePolished();
  if (QLayout *layout = dialog->layout()) layout->activate();
  // A size set explicitly before the call is kept; only a dialog never resized takes the size its
  // contents ask for.
  if (!dialog->testAttribute(Qt::WA_Resized)) dialog->adjustSize();
  const QSize room = bounds.size().shrunkBy(opener.frame);
  // The minimum is applied last and so wins over the room: with 600 free, a minimum of 700 gives
  // 700.
  const QSize size = dialog->size().boundedTo(room).expandedTo(dialog->minimumSize());
  if (size != dialog->size()) dialog->resize(size);
  return dialog->size().grownBy(opener.frame);
}

QRect FreeScreenRect(const TOpenerWindow &opener) {
  const QScreen *screen = opener.window ? opener.window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : PrimaryScreenRect();
}

void MoveDialog(QWidget *dialog, QRect wanted, const TOpenerWindow &opener, QRect bounds) {
  // Without an opener the bounds stand in for its rectangle, which leaves the screen as the only
  // limit. For a top-level widget move() sets the frame's corner, so the framed rectangle's corner
  // is passed as it is.
  dialog->move(PlaceOverOpener(wanted, opener.window ? opener.outer : bounds, bounds).topLeft());
}

} // namespace

void KeepRectOnScreen(QRect &rect, QSize screen) {
  if (rect.width() > screen.width()) rect.setWidth(screen.width());
  if (rect.height() > screen.height()) rect.setHeight(screen.height());
  const int overRight = rect.x() + rect.width() - screen.width();
  if (overRight > 0) rect.moveLeft(rect.x() - overRight);
  const int overBottom = rect.y() + rect.height() - screen.height();
  if (overBottom > 0) rect.moveTop(rect.y() - overBottom);
}

QRect MoveRectOntoScreen(QRect rect, QRect screen) {
  const int right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
  const int screenRight = screen.x() + screen.width(), screenBottom = screen.y() + screen.height();
  // Right and bottom go first so that a rectangle larger than the screen ends with its top left
  // visible: 2000 wide at x 50 on a 1920 screen moves to -80, then to 0.
  if (right > screenRight) rect.moveLeft(rect.x() - (right - screenRight));
  if (bottom > screenBottom) rect.moveTop(rect.y() - (bottom - screenBottom));
  if (rect.x() < screen.x()) rect.moveLeft(screen.x());
  if (rect.y() < screen.y()) rect.moveTop(screen.y());
  return rect;
}

QRect FitFramedOnScreen(QRect client, QMargins frame, QRect screen) {
  // Shrinking the screen by the frame lets the inside rectangle be fitted alone; the frame then
  // has room on all sides.
  const QRect room = screen.marginsRemoved(frame);
  client.setSize(client.size().boundedTo(room.size()));
  return MoveRectOntoScreen(client, room);
}

QRect FitFormOnScreen(const QWidget *form, QRect client) {
  return FitFramedOnScreen(client, FrameMargins(form), QGuiApplication::primaryScreen()->availableGeometry());
}

QRect PlaceOverOpener(QRect wanted, QRect opener, QRect screen) {
  const QRect over = opener & screen;
  QRect bounds = screen;
  if (!over.isEmpty()) {
    // Each direction is decided alone: 800 by 900 over an opener of 1000 by 600 stays within the
    // opener sideways but may use the screen's full height.
    if (wanted.width() <= over.width()) {
      bounds.setLeft(over.left());
      bounds.setRight(over.right());
    }
    if (wanted.height() <= over.height()) {
      bounds.setTop(over.top());
      bounds.setBottom(over.bottom());
    }
  }
  return MoveRectOntoScreen(wanted, bounds);
}

void KeepRectOnScreen(QRect &rect) { KeepRectOnScreen(rect, PrimaryScreenRect().size()); }

void KeepFormOnScreen(QWidget *form) {
  if (!form) return;
  const QRect screen = PrimaryScreenRect();
  QRect bounds = form->geometry();
  QWidget *parent = form->isWindow() ? nullptr : form->parentWidget();
  // A child's geometry is relative to its parent, so it is taken to global coordinates for the
  // clamping and back afterwards.
  if (parent) bounds.moveTopLeft(parent->mapToGlobal(bounds.topLeft()));
  bounds = MoveRectOntoScreen(bounds, screen);
  if (parent) bounds.moveTopLeft(parent->mapFromGlobal(bounds.topLeft()));
  if (bounds != form->geometry()) form->setGeometry(bounds);
}

void PlaceDialogOver(QWidget *dialog, QPoint wanted, const QWidget *opener) {
  if (!dialog) return;
  const TOpenerWindow window(opener);
  const QRect bounds = FreeScreenRect(window);
  MoveDialog(dialog, QRect(wanted, FramedDialogSize(dialog, window, bounds)), window, bounds);
}

void PlaceDialogOver(QWidget *dialog, const QWidget *opener) {
  if (!dialog) return;
  const TOpenerWindow window(opener);
  const QRect bounds = FreeScreenRect(window);
  QRect wanted(QPoint(0, 0), FramedDialogSize(dialog, window, bounds));
  wanted.moveCenter(window.window ? window.outer.center() : bounds.center());
  MoveDialog(dialog, wanted, window, bounds);
}

QWidget *ShownMainWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow *>(w) && w->isVisible()) return w;
  return nullptr;
}

QWidget *OpenerWindow() {
  QWidget *active = QApplication::activeWindow();
  return active ? active : ShownMainWindow();
}
