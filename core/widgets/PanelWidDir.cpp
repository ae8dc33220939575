/*
 * Paints a sector pie and a bearing line into canvas_ and copies that picture to the screen.
 * Changes to the sector, colours, offset, flip or BearOn set dirty_, and the next paintEvent
 * rebuilds the pie and then the line. A new bearing mark on a current picture skips the rebuild:
 * the old line is painted over and the new one drawn, relying on bearEnd_ and underBearing_ from
 * the last drawing.
 */
#include "core/widgets/PanelWidDir.h"

#include "core/base/Arith.h"
#include "core/base/Helpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double kPi = 3.1415926535897932385;
constexpr double kRad = kPi / 180.0;
} // namespace

TPanelWidDir::TPanelWidDir(QWidget *parent) : QWidget(parent) { resize(25, 25); }

void TPanelWidDir::SetSector(int width, int direction) {
  width = EnsureRange(width, 0, 360);
  direction = WrapIntoRange(0, 359, direction);
  if (width == width_ && direction == direction_) return;
  width_ = width;
  direction_ = direction;
  Invalidate();
  // Called after both values are stored, and not at all when they stay the same, so a handler may
  // write the same sector back without looping.
  if (OnChanged) OnChanged(this);
}

void TPanelWidDir::SetColor(const QColor &value) {
  color_ = value;
  Invalidate();
}

void TPanelWidDir::SetPieEdgeColor(const QColor &value) {
  edgeColor_ = value;
  Invalidate();
}

void TPanelWidDir::SetPieFillColor(const QColor &value) {
  fillColor_ = value;
  Invalidate();
}

void TPanelWidDir::SetBearColor(const QColor &value) {
  bearColor_ = value;
  Invalidate();
}

void TPanelWidDir::SetDirOffset(int value) {
  dirOffset_ = value;
  Invalidate();
}

void TPanelWidDir::SetFlipped(bool value) {
  flipped_ = value;
  Invalidate();
}

void TPanelWidDir::SetBearOn(bool value) {
  if (value == bearOn_) return;
  bearOn_ = value;
  Invalidate();
}

void TPanelWidDir::SetBearMark(int value) {
  const int w = WrapIntoRange(0, 359, value);
  // Offset 30 turns 90 into 120; offset -30 turns it into 30 + 359 - 90 = 299. The sum may pass
  // 359, which the sine and cosine in DrawBearing take as it is.
  const int mark = dirOffset_ >= 0 ? std::abs(dirOffset_) + w : std::abs(dirOffset_) + 359 - w;
  if (mark == bearMark_) return;
  if (dirty_) {
    // A full repaint is pending; it draws the line at the new mark.
    bearMark_ = mark;
    return;
  }
  // Erasing comes first because it needs the old line's bearEnd_, which DrawBearing overwrites.
  EraseBearing();
  bearMark_ = mark;
  DrawBearing();
  update();
}

void TPanelWidDir::Invalidate() {
  dirty_ = true;
  update();
}

void TPanelWidDir::RenderPie() {
  const int w = width(), h = height();
  if (canvas_.size() != size()) canvas_ = QImage(size(), QImage::Format_RGB32);
  bearDrawn_ = false;
  if (w <= 0 || h <= 0) return;
  canvas_.fill(color_);
  QPainter p(&canvas_);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(255, 255, 255));
  p.drawLine(0, 0, w - 2, 0);
  p.drawLine(0, 0, 0, h - 2);
  p.setPen(QColor(160, 160, 160));
  p.drawLine(w - 1, 0, w - 1, h - 1);
  p.drawLine(0, h - 1, w - 1, h - 1);

  centre_ = QPoint(w / 2, h / 2);
  radius_ = std::min(centre_.x(), centre_.y());
  p.setPen(edgeColor_);
  p.setBrush(fillColor_);
  const QRectF box(0, 0, w - 1, h - 1);
  if (width_ == 360) {
    p.drawEllipse(box);
    return;
  }
  // Turns the direction into counter-clockwise degrees from the right: with offset 0, direction 0
  // gives 450 % 360 = 90 (up) and direction 90 gives 0 (right). The flip swaps top and bottom, 90
  // becoming 270.
  int d = (450 + dirOffset_ - direction_) % 360;
  if (flipped_) d = 360 - d;
  const int half = width_ / 2;
  int a1 = d - half, a2 = d + half;
  if (a1 < 0) a1 += 360;
  if (a2 < 0) a2 += 360;
  // The pie runs counter-clockwise between the radials through two points
  // 100 pixels out; when the points coincide the whole ellipse is drawn.
  const QPoint p1(centre_.x() + int(Round(100 * std::cos(a1 * kRad))),
                  centre_.y() - int(Round(100 * std::sin(a1 * kRad))));
  const QPoint p2(centre_.x() + int(Round(100 * std::cos(a2 * kRad))),
                  centre_.y() - int(Round(100 * std::sin(a2 * kRad))));
  if (p1 == p2) {
    p.drawEllipse(box);
    return;
  }
  const double start = std::atan2(double(centre_.y() - p1.y()), double(p1.x() - centre_.x())) / kRad;
  const double end = std::atan2(double(centre_.y() - p2.y()), double(p2.x() - centre_.x())) / kRad;
  // atan2 answers within -180 to 180, so a sector across the left side comes out negative: from
  // 150 to -150 gives -300, and one added turn makes it 60.
  double span = end - start;
  while (span <= 0) span += 360;
  p.drawPie(box, int(std::lround(start * 16)), int(std::lround(span * 16)));
}

void TPanelWidDir::DrawLine(const QColor &colour) {
  QPainter p(&canvas_);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(colour);
  p.drawLine(centre_, bearEnd_);
}

void TPanelWidDir::DrawBearing() {
  if (!bearOn_ || bearDrawn_ || canvas_.isNull()) return;
  // The half turn makes mark 0 point up: sin 180 is 0, cos 180 is -1, and y grows downwards.
  const double angle = (bearMark_ + 180) * kRad;
  const int dx = int(Round(std::sin(angle) * radius_));
  const int dy = int(Round(std::cos(angle) * radius_));
  const QPoint mid(centre_.x() + dx / 2, centre_.y() + dy / 2);
  // Must be read before the line is drawn, or it would return the bearing colour. EraseBearing
  // chooses its colour by this one pixel at the line's middle.
  underBearing_ = canvas_.rect().contains(mid) ? canvas_.pixel(mid) : color_.rgb();
  bearEnd_ = QPoint(centre_.x() + dx, centre_.y() + dy);
  DrawLine(bearColor_);
  bearDrawn_ = true;
}

void TPanelWidDir::EraseBearing() {
  if (!bearDrawn_) return;
  bearDrawn_ = false;
  // Painting over a line that lies on the pie's edge would rub the edge out, so the pie is
  // rendered anew.
  if (underBearing_ == edgeColor_.rgb())
    RenderPie();
  else
    DrawLine(underBearing_ == fillColor_.rgb() ? fillColor_ : color_);
}

void TPanelWidDir::paintEvent(QPaintEvent *) {
  if (dirty_ || canvas_.size() != size()) {
    // RenderPie wipes the old line and clears bearDrawn_; DrawBearing would return at once if the
    // flag were still set.
    RenderPie();
    DrawBearing();
    dirty_ = false;
  }
  QPainter p(this);
  p.drawImage(0, 0, canvas_);
}

void TPanelWidDir::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  dirty_ = true;
}

void TPanelWidDir::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) clickPending_ = true;
  event->accept();
}

void TPanelWidDir::mouseReleaseEvent(QMouseEvent *event) {
  const bool click = clickPending_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) clickPending_ = false;
  event->accept();
  if (click && OnClick) OnClick(this);
}
