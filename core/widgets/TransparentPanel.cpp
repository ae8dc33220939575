#include "core/widgets/TransparentPanel.h"

#include <QPainter>

TTransparentPanel::TTransparentPanel(QWidget *parent) : TPanel(parent) {}

void TTransparentPanel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  // Without a background of its own the parent's picture stays under it.
  setAttribute(Qt::WA_NoSystemBackground, value);
  setAutoFillBackground(false);
  update();
}

void TTransparentPanel::paintEvent(QPaintEvent *event) {
  if (!transparent_) TPanel::paintEvent(event);
}
