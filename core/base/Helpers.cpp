/*
 * Brings numbers into a range by remainder and shifts popups by their overhang.
 */
#include "core/base/Helpers.h"

#include <QWidget>
#include <cstdint>

int WrapIntoRange(int lo, int hi, int value) {
  if (value >= lo && value <= hi) return value;
  // 64-bit, since hi - lo + 1 can exceed int.
  const int64_t width = int64_t(hi) - lo + 1;
  if (width <= 0) return value;
  int64_t r = (int64_t(value) - lo) % width;
  // A C++ remainder takes the dividend's sign: -1 % 360 is -1, made 359 here.
  if (r < 0) r += width;
  return int(lo + r);
}

void KeepInsideParent(QWidget *popup) {
  if (!popup || !popup->parentWidget()) return;
  const QWidget *parent = popup->parentWidget();
  QRect r = popup->geometry();
  const int overRight = r.x() + r.width() - parent->width();
  const int overBottom = r.y() + r.height() - parent->height();
  if (overRight > 0) r.moveLeft(r.x() - overRight);
  if (overBottom > 0) r.moveTop(r.y() - overBottom);
  if (r.topLeft() != popup->pos()) popup->move(r.topLeft());
}
