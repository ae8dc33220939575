/*
 * Lets a popup be sized by dragging its edges and keeps its bounds in a rectangle the caller
 * supplies. OpenedIn applies that rectangle and then links it, after which moves and resizes write
 * back through StoreBounds. A press near an edge records the starting geometry, mouse moves work
 * out each new geometry from it, and the release ends the drag. While the popup fills its owner,
 * storing, snapping and edge sizing rest.
 */
#include "core/widgets/PopupResize.h"

#include <QMouseEvent>
#include <algorithm>

TfrmPopupResize::TfrmPopupResize(QWidget *owner, QObject *data) : TfrmPopup(owner, data) { SetFitsParent(false); }

TfrmPopupResize::~TfrmPopupResize() = default;

void TfrmPopupResize::OpenedIn(TRect *rect, bool show) {
  if (rect) {
    // Bounds smaller than the frame can be sized to are none the operator
    // gave (the first opening's default): the popup opens at the size it
    // was built with, its caption and close button in view.
    QSize size(rect->Right, rect->Bottom);
    if (size.width() < MinimumWidth() || size.height() < MinimumHeight())
      size = QSize(SavedClientWidth() + 2 * kBorder, SavedClientHeight() + 2 * kBorder + kCaptionHeight);
    // Right and Bottom carry a width and a height, not edges: Left 50 with Right 300 covers x from
    // 50 to 349.
    setGeometry(rect->Left, rect->Top, size.width(), size.height());
  }
  // Linked once the size is chosen, so StoreBounds hands back the bounds really used. Later moves
  // and resizes write through this pointer, so the rectangle must outlive the popup; null stores
  // nothing.
  boundsRef_ = rect;
  StoreBounds();
  if (show)
    this->show();
  else
    hide();
}

void TfrmPopupResize::SetFillsOwner(bool on) {
  if (on == fillsOwner_) return;
  fillsOwner_ = on;
  QWidget *owner = parentWidget();
  if (!owner) return;
  if (on) {
    owner->installEventFilter(this);
    FillOwner();
  } else {
    owner->removeEventFilter(this);
  }
}

void TfrmPopupResize::FillOwner() {
  // The frame and caption fall outside the owner, so the client part covers it exactly.
  if (QWidget *owner = parentWidget())
    setGeometry(-kBorder, -kBorder - kCaptionHeight, owner->width() + 2 * kBorder,
                owner->height() + 2 * kBorder + kCaptionHeight);
}

bool TfrmPopupResize::eventFilter(QObject *watched, QEvent *event) {
  if (fillsOwner_ && watched == parentWidget() && event->type() == QEvent::Resize) FillOwner();
  return TfrmPopup::eventFilter(watched, event);
}

void TfrmPopupResize::StoreBounds() {
  // Bounds taken while filling follow the owner, so the rectangle keeps the popup's own earlier
  // ones.
  if (!boundsRef_ || fillsOwner_) return;
  boundsRef_->Left = x();
  boundsRef_->Top = y();
  boundsRef_->Right = width();
  boundsRef_->Bottom = height();
}

void TfrmPopupResize::moveEvent(QMoveEvent *event) {
  // Filling its owner it is placed there, never snapped.
  if (fillsOwner_) return;
  TfrmPopup::moveEvent(event);
  StoreBounds();
}

void TfrmPopupResize::showEvent(QShowEvent *event) {
  // No larger than the part of its parent it keeps to (a size kept on a
  // larger screen), so that, moved inside, its caption and close button
  // stay in reach.
  if (!fillsOwner_ && parentWidget()) {
    // The minimum wins over a small area: 80 against a minimum of 120 gives 120. The size is cut
    // before the base handler runs, since that places the popup by its size.
    const QSize most = Area().size().expandedTo(QSize(MinimumWidth(), MinimumHeight()));
    if (!most.isEmpty() && (width() > most.width() || height() > most.height())) resize(size().boundedTo(most));
  }
  TfrmPopup::showEvent(event);
  if (fillsOwner_) FillOwner();
}

void TfrmPopupResize::resizeEvent(QResizeEvent *event) {
  TfrmPopup::resizeEvent(event);
  StoreBounds();
}

int TfrmPopupResize::SizingEdges(const QPoint &pt) const {
  if (!sizeable_ || fillsOwner_ || !rect().contains(pt)) return 0;
  int edges = 0;
  // The edges are bits: 1 left, 2 top, 4 right, 8 bottom. A corner is a sum, such as 12 for bottom
  // right.
  if (pt.x() < kGrip) edges |= 1;
  if (pt.y() < kGrip) edges |= 2;
  if (pt.x() >= width() - kGrip) edges |= 4;
  if (pt.y() >= height() - kGrip) edges |= 8;
  // The close button keeps its corner.
  if (edges && HitTest(pt) == HTCLOSE) return 0;
  return edges;
}

void TfrmPopupResize::mousePressEvent(QMouseEvent *event) {
  const QPoint pt = event->position().toPoint();
  if (event->button() == Qt::LeftButton && (sizing_ = SizingEdges(pt)) != 0) {
    event->accept();
    ActivateChild();
    // Kept in the parent's coordinates, because the popup itself shifts while its left or top edge
    // is dragged.
    sizeStart_ = mapToParent(pt);
    startGeometry_ = geometry();
    return;
  }
  TfrmPopup::mousePressEvent(event);
}

void TfrmPopupResize::mouseMoveEvent(QMouseEvent *event) {
  if (!sizing_) {
    const int edges = SizingEdges(event->position().toPoint());
    const bool diagonal = (edges & 5) && (edges & 10);
    setCursor(diagonal       ? ((edges == 5 || edges == 10) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
              : (edges & 5)  ? Qt::SizeHorCursor
              : (edges & 10) ? Qt::SizeVerCursor
                             : Qt::ArrowCursor);
    TfrmPopup::mouseMoveEvent(event);
    return;
  }
  event->accept();
  const QPoint d = mapToParent(event->position().toPoint()) - sizeStart_;
  // Starting from the pressed geometry each time, a drag past the minimum adds up no error.
  QRect g = startGeometry_;
  const int minW = MinimumWidth(), minH = MinimumHeight();
  // QRect's right is left + width - 1, hence the 1: with right 299 and a minimum of 120, left
  // stops at 180 and the right edge stays put.
  if (sizing_ & 1) g.setLeft(std::min(g.left() + d.x(), g.right() - minW + 1));
  if (sizing_ & 2) g.setTop(std::min(g.top() + d.y(), g.bottom() - minH + 1));
  if (sizing_ & 4) g.setRight(std::max(g.right() + d.x(), g.left() + minW - 1));
  if (sizing_ & 8) g.setBottom(std::max(g.bottom() + d.y(), g.top() + minH - 1));
  setGeometry(g);
}

void TfrmPopupResize::mouseReleaseEvent(QMouseEvent *event) {
  if (sizing_ && event->button() == Qt::LeftButton) {
    sizing_ = 0;
    event->accept();
    return;
  }
  TfrmPopup::mouseReleaseEvent(event);
}
