/*
 * Keeps an off-screen picture and maps between its pixels and a world frame set by four edges.
 * Setting an edge or resizing the widget recomputes the two scales, which plotting and the mouse
 * callbacks both use. Drawing changes only the picture and asks for an update; paintEvent then
 * copies the picture to the screen. Points already drawn are pixels, so a later change of frame
 * does not move them.
 */
#include "instruments/controls/LogicalPanel.h"

#include "core/base/Arith.h"

#include <QMouseEvent>
#include <QPainter>

void TLogicalCanvas::Plot(const QColor &colour, double y, double x) {
  panel_->SetPixel(panel_->LogicalToPixelX(x), panel_->LogicalToPixelY(y), colour);
}

TLogicalPanel::TLogicalPanel(QWidget *parent) : QWidget(parent), canvas_(std::make_unique<TLogicalCanvas>(this)) {
  // Without tracking, Qt reports moves only while a button is held.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  UpdateScales();
}

TLogicalPanel::~TLogicalPanel() = default;

// The vertical scale is negative when top is above bottom, since pixel rows count downwards. For a
// frame from -1 to 1 on a panel 100 high it is -50, so y = 0 lands on row (0 - 1) * -50 = 50. An
// empty span gets scale 1, which avoids dividing by zero.
void TLogicalPanel::UpdateScales() {
  width_ = right_ - left_;
  scaleX_ = width_ != 0 ? width() / width_ : 1;
  height_ = top_ - bottom_;
  scaleY_ = height_ != 0 ? -height() / height_ : 1;
}

void TLogicalPanel::SetLogicalLeft(double v) {
  left_ = v;
  UpdateScales();
}
void TLogicalPanel::SetLogicalRight(double v) {
  right_ = v;
  UpdateScales();
}
void TLogicalPanel::SetLogicalTop(double v) {
  top_ = v;
  UpdateScales();
}
void TLogicalPanel::SetLogicalBottom(double v) {
  bottom_ = v;
  UpdateScales();
}
// Keeps the left edge and moves the right one.
void TLogicalPanel::SetLogicalWidth(double v) {
  right_ = left_ + v;
  UpdateScales();
}
// Keeps the top edge and moves the bottom one.
void TLogicalPanel::SetLogicalHeight(double v) {
  bottom_ = top_ - v;
  UpdateScales();
}

int TLogicalPanel::LogicalToPixelX(double x) const { return int(Round((x - left_) * scaleX_)); }
int TLogicalPanel::LogicalToPixelY(double y) const { return int(Round((y - top_) * scaleY_)); }

// On a size change the old picture is copied to the top left corner of a new one: growth shows the
// panel's colour, shrinking cuts off the right and bottom.
void TLogicalPanel::EnsurePicture() const {
  if (picture_.size() == size()) return;
  QImage next(size(), QImage::Format_RGB32);
  next.fill(colour_);
  if (!picture_.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, picture_);
  }
  picture_ = next;
}

const QImage &TLogicalPanel::Picture() const {
  EnsurePicture();
  return picture_;
}

void TLogicalPanel::Fill() {
  EnsurePicture();
  picture_.fill(colour_);
  update();
}

void TLogicalPanel::SetPixel(int px, int py, const QColor &colour) {
  EnsurePicture();
  if (px < 0 || py < 0 || px >= picture_.width() || py >= picture_.height()) return;
  picture_.setPixelColor(px, py, colour);
  update();
}

void TLogicalPanel::Scroll(int dx, int dy) {
  EnsurePicture();
  if (picture_.isNull()) return;
  // A deep copy, because the picture is about to be painted onto itself.
  const QImage copy = picture_.copy();
  QPainter p(&picture_);
  const QRect src = copy.rect();
  const QRect dst(QPoint(src.left() + dx, src.top() + dy), src.bottomRight());
  p.drawImage(dst, copy, src);
  p.end();
  update();
}

void TLogicalPanel::paintEvent(QPaintEvent *) {
  EnsurePicture();
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}

void TLogicalPanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  EnsurePicture();
  // The scales depend on the widget's size as well as on the frame.
  UpdateScales();
}

void TLogicalPanel::mousePressEvent(QMouseEvent *event) {
  QWidget::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  if (OnLogicalMouseDown)
    OnLogicalMouseDown(this, event->button(), event->modifiers(), PixelToLogicalX(pos.x()), PixelToLogicalY(pos.y()));
}

void TLogicalPanel::mouseReleaseEvent(QMouseEvent *event) {
  QWidget::mouseReleaseEvent(event);
  const QPoint pos = event->position().toPoint();
  if (OnLogicalMouseUp)
    OnLogicalMouseUp(this, event->button(), event->modifiers(), PixelToLogicalX(pos.x()), PixelToLogicalY(pos.y()));
}

void TLogicalPanel::mouseMoveEvent(QMouseEvent *event) {
  QWidget::mouseMoveEvent(event);
  const QPoint pos = event->position().toPoint();
  if (OnLogicalMouseMove)
    OnLogicalMouseMove(this, event->modifiers(), PixelToLogicalX(pos.x()), PixelToLogicalY(pos.y()));
}
