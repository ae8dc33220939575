/*
 * Keeps a flat list of layout items and sets them out left to right, starting a new line where the
 * width runs out. Measuring and placing share one pass, Arrange, so the height answered for a
 * width matches what the lines take when placed. Items that report themselves empty, as hidden
 * widgets do, take no room and no gap. The row owns its items and deletes them with itself.
 */
#include "core/widgets/FlowRow.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

TFlowRow::TFlowRow(QWidget *parent) : QLayout(parent) {}

// takeAt answers null once the list is empty, which ends the loop. Deleting an item leaves its
// widget alive, as that belongs to its parent widget.
TFlowRow::~TFlowRow() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void TFlowRow::insertWidget(int index, QWidget *widget) {
  addChildWidget(widget);
  if (index < 0 || index > items_.size()) index = int(items_.size());
  items_.insert(index, new QWidgetItem(widget));
  invalidate();
}

void TFlowRow::addItem(QLayoutItem *item) { items_.append(item); }

int TFlowRow::count() const { return int(items_.size()); }

QLayoutItem *TFlowRow::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem *TFlowRow::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations TFlowRow::expandingDirections() const { return {}; }

bool TFlowRow::hasHeightForWidth() const { return true; }

int TFlowRow::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

QSize TFlowRow::sizeHint() const {
  int w = 0, h = 0, shown = 0;
  for (const QLayoutItem *item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    w += s.width();
    h = std::max(h, s.height());
    ++shown;
  }
  const QMargins m = contentsMargins();
  return {w + std::max(0, shown - 1) * spacing() + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize TFlowRow::minimumSize() const {
  // At its narrowest the row has one item to a line, so widths are not added up: items of 40 x 20
  // and 60 x 15 give 60 x 20 plus the margins.
  QSize s;
  for (const QLayoutItem *item : items_)
    if (!item->isEmpty()) s = s.expandedTo(item->sizeHint());
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TFlowRow::SetHoldsHeight(bool on) {
  holdsHeight_ = on;
  invalidate();
}

void TFlowRow::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  const int used = Arrange(rect, true);
  QWidget *host = parentWidget();
  // Only a row that is the host's own layout knows its whole height; one nested in another layout
  // must not set it.
  if (holdsHeight_ && host && host->layout() == this) {
    const QMargins m = host->contentsMargins();
    const int least = used + m.top() + m.bottom();
    // A new least height lays the host's parents out again, which gives the
    // row a new width only when the lines' room changed.
    if (host->minimumHeight() != least) host->setMinimumHeight(least);
  }
}

int TFlowRow::Arrange(const QRect &rect, bool place) const {
  const QRect room = rect.marginsRemoved(contentsMargins());
  const int gap = std::max(0, spacing());
  // The shown items line by line: a line ends where the next item would
  // cross the right edge (an item wider than the room has a line alone).
  QList<QList<QLayoutItem *>> lines(1);
  int x = room.x();
  for (QLayoutItem *item : items_) {
    if (item->isEmpty()) continue;
    const int w = item->sizeHint().width();
    // right() + 1 is the first column past the room. With 100 across and a gap of 5, widths 40, 40
    // and 30 start at 0, 45 and 90; 90 + 30 passes 100, so the third opens a line.
    if (!lines.back().isEmpty() && x + w > room.right() + 1) {
      lines.append(QList<QLayoutItem *>());
      x = room.x();
    }
    lines.back().append(item);
    x += w + gap;
  }
  int y = room.y();
  for (const QList<QLayoutItem *> &line : lines) {
    if (line.isEmpty()) continue;
    int h = 0;
    for (const QLayoutItem *item : line) h = std::max(h, item->sizeHint().height());
    int lx = room.x();
    for (QLayoutItem *item : line) {
      const QSize s = item->sizeHint();
      if (place) item->setGeometry(QRect(QPoint(lx, y + (h - s.height()) / 2), s));
      lx += s.width() + gap;
    }
    y += h + gap;
  }
  const QMargins m = contentsMargins();
  // y stands one gap below the last line, so that gap comes off again; an unmoved y means no line
  // was shown.
  const int used = y > room.y() ? y - gap - room.y() : 0;
  return used + m.top() + m.bottom();
}
