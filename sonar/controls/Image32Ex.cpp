#include "sonar/controls/Image32Ex.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>

TImage32Ex::TImage32Ex(QWidget *parent) : QWidget(parent) {}

void TImage32Ex::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  update();
}

void TImage32Ex::SetBitmap(const QImage &bitmap) {
  bitmap_ = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  update();
}

void TImage32Ex::SetBitmapAlign(TBitmapAlign align) {
  align_ = align;
  update();
}

void TImage32Ex::SetColor(const QColor &colour) {
  colour_ = colour;
  update();
}

void TImage32Ex::PaintParentBackground(QImage &buffer) {
  QWidget *parent = parentWidget();
  if (!transparent_ || !parent || (align_ == TBitmapAlign::Tile && !bitmap_.isNull())) {
    buffer.fill(colour_);
    return;
  }
  // The parent paints its background and picture for the rectangle under
  // the control, shifted so that its coordinates land on the buffer; its
  // other children (this control among them) stay out.
  buffer.fill(Qt::transparent);
  const QRect under = geometry() & parent->rect();
  if (under.isEmpty()) return;
  parent->render(&buffer, under.topLeft() - pos(), QRegion(under), QWidget::DrawWindowBackground);
}

void TImage32Ex::DrawBitmap(QImage &buffer) const {
  if (bitmap_.isNull()) return;
  QPainter p(&buffer);
  switch (align_) {
  case TBitmapAlign::TopLeft:
    p.drawImage(QPoint(0, 0), bitmap_);
    break;
  case TBitmapAlign::Center:
    p.drawImage(QPoint((width() - bitmap_.width()) / 2, (height() - bitmap_.height()) / 2), bitmap_);
    break;
  case TBitmapAlign::Tile:
    p.drawTiledPixmap(rect(), QPixmap::fromImage(bitmap_));
    break;
  case TBitmapAlign::Stretch:
    p.drawImage(rect(), bitmap_);
    break;
  }
}

void TImage32Ex::paintEvent(QPaintEvent *) {
  if (buffer_.size() != size()) buffer_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  if (buffer_.isNull()) return;
  PaintParentBackground(buffer_);
  DrawBitmap(buffer_);
  QPainter(this).drawImage(QPoint(0, 0), buffer_);
}

void TImage32Ex::focusOutEvent(QFocusEvent *event) {
  if (OnExit) OnExit(this);
  QWidget::focusOutEvent(event);
}

void TImage32Ex::mousePressEvent(QMouseEvent *event) {
  // One over a child came through the child's filter already.
  if (OnMouseDown && !childAt(event->position().toPoint())) OnMouseDown(this, event->button(), event->position().toPoint());
  QWidget::mousePressEvent(event);
}

void TImage32Ex::mouseMoveEvent(QMouseEvent *event) {
  // One over a child came through the child's filter already.
  if (OnMouseMove && !childAt(event->position().toPoint())) OnMouseMove(this, event->button(), event->position().toPoint());
  QWidget::mouseMoveEvent(event);
}

void TImage32Ex::mouseReleaseEvent(QMouseEvent *event) {
  // One over a child came through the child's filter already.
  if (OnMouseUp && !childAt(event->position().toPoint())) OnMouseUp(this, event->button(), event->position().toPoint());
  QWidget::mouseReleaseEvent(event);
}

void TImage32Ex::childEvent(QChildEvent *event) {
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  if (event->removed()) event->child()->removeEventFilter(this);
  QWidget::childEvent(event);
}

bool TImage32Ex::eventFilter(QObject *watched, QEvent *event) {
  // A child's mouse events are the control's too; the child still gets them.
  auto *child = qobject_cast<QWidget *>(watched);
  if (child && child->parentWidget() == this) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto *m = static_cast<QMouseEvent *>(event);
      const QPoint at = child->mapTo(this, m->position().toPoint());
      const TMouseEvent &handler = event->type() == QEvent::MouseButtonPress     ? OnMouseDown
                                   : event->type() == QEvent::MouseButtonRelease ? OnMouseUp
                                                                                 : OnMouseMove;
      if (handler) handler(this, m->button(), at);
      break;
    }
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}
