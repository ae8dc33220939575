/*
 * Keeps a panel's colours and caption, repaints when one of them really changes, and turns
 * left-button presses and releases into OnClick and OnDblClick.
 */
#include "core/widgets/Panel.h"

#include <QMouseEvent>
#include <QPainter>

TPanel::TPanel(QWidget *parent) : QWidget(parent) { resize(185, 41); }

void TPanel::SetColor(const QColor &value) {
  if (value == color_) return;
  color_ = value;
  update();
}

void TPanel::SetText(const QString &value) {
  if (value == text_) return;
  text_ = value;
  update();
}

void TPanel::SetTextColour(const QColor &value) {
  if (value == textColour_) return;
  textColour_ = value;
  update();
}

void TPanel::PaintPanel(QPainter &p) {
  const int w = width(), h = height();
  p.fillRect(rect(), color_);
  p.setPen(BtnHighlight());
  p.drawLine(0, 0, w - 2, 0);
  p.drawLine(0, 0, 0, h - 2);
  p.setPen(BtnShadow());
  // Drawn after the highlight, which stops one pixel short, so the shadow owns the top right and
  // bottom left corners: at width 185 the highlight ends at x 183 and the shadow stands at 184.
  p.drawLine(w - 1, 0, w - 1, h - 1);
  p.drawLine(0, h - 1, w - 1, h - 1);
  if (!text_.isEmpty()) {
    p.setPen(textColour_);
    p.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignCenter, text_);
  }
}

void TPanel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  PaintPanel(p);
}

void TPanel::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) clickPending_ = true;
  event->accept();
}

void TPanel::mouseReleaseEvent(QMouseEvent *event) {
  const bool click = clickPending_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) clickPending_ = false;
  event->accept();
  if (click && OnClick) OnClick(this);
}

// Leaves clickPending_ unset, so the second release of a double click raises no OnClick: the pair
// gives one OnClick, then one OnDblClick.
void TPanel::mouseDoubleClickEvent(QMouseEvent *event) {
  event->accept();
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}
