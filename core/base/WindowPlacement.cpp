#include "core/base/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
QRect PrimaryScreenRect() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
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
  if (right > screenRight) rect.moveLeft(rect.x() - (right - screenRight));
  if (bottom > screenBottom) rect.moveTop(rect.y() - (bottom - screenBottom));
  if (rect.x() < screen.x()) rect.moveLeft(screen.x());
  if (rect.y() < screen.y()) rect.moveTop(screen.y());
  return rect;
}

void KeepRectOnScreen(QRect &rect) { KeepRectOnScreen(rect, PrimaryScreenRect().size()); }

void KeepFormOnScreen(QWidget *form) {
  if (!form) return;
  const QRect screen = PrimaryScreenRect();
  QRect bounds = form->geometry();
  QWidget *parent = form->isWindow() ? nullptr : form->parentWidget();
  if (parent) bounds.moveTopLeft(parent->mapToGlobal(bounds.topLeft()));
  bounds = MoveRectOntoScreen(bounds, screen);
  if (parent) bounds.moveTopLeft(parent->mapFromGlobal(bounds.topLeft()));
  if (bounds != form->geometry()) form->setGeometry(bounds);
}
