/*
 * Turns the areas of an image panel beside its caption box into two buttons that repeat while
 * held. Mouse events are tested against two rectangles derived from the caption box, and Press and
 * Release keep the held state. One timer serves both the first delay and the repeats, and every
 * spin leaves through DoSpin with the button last hit.
 */
#include "core/widgets/SpinImgPanel.h"

#include "platform/Prompt.h"

#include <QMouseEvent>

TSpinImgPanel::TSpinImgPanel(QWidget *parent) : TImgPanel(parent), timer_(new QTimer(this)) {
  timer_->setObjectName(QStringLiteral("RepeatTimer"));
  connect(timer_, &QTimer::timeout, this, [this] { TimerTick(); });
}

void TSpinImgPanel::FindCaptionRect() {
  TImgPanel::FindCaptionRect();
  const QRect box = CaptionRect();
  if (box.isEmpty()) {
    leftRect_ = rightRect_ = QRect();
    return;
  }
  leftRect_ = QRect(0, 0, box.left(), height());
  // QRect::right() is the last column inside the box. With a width of 64 and a box over columns 13
  // to 50, the right button starts at 51 and is 13 wide.
  rightRect_ = QRect(box.right() + 1, 0, width() - box.right() - 1, height());
}

void TSpinImgPanel::BuildImage(QImage &bitmap) {
  TImgPanel::BuildImage(bitmap);
  if (pressed_ && !bitmap.isNull()) TintImage(bitmap, FittedImage(hit_ == 0 ? 3 : 4), butColor_);
}

void TSpinImgPanel::DoSpin(TBut button) {
  if (OnSpin) OnSpin(this, button);
}

int TSpinImgPanel::HitButton(const QPoint &pt) const {
  if (leftRect_.contains(pt)) return 0;
  if (rightRect_.contains(pt)) return 1;
  return -1;
}

void TSpinImgPanel::mousePressEvent(QMouseEvent *event) {
  TImgPanel::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const int b = HitButton(event->position().toPoint());
  if (b >= 0) {
    hit_ = b;
    Press();
  }
}

void TSpinImgPanel::mouseReleaseEvent(QMouseEvent *event) {
  TImgPanel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) Release();
}

void TSpinImgPanel::mouseMoveEvent(QMouseEvent *event) {
  TImgPanel::mouseMoveEvent(event);
  if (!(event->buttons() & Qt::LeftButton)) return;
  const int b = HitButton(event->position().toPoint());
  if (b >= 0) {
    if (b != hit_) {
      hit_ = b;
      if (pressed_) update();
    }
    // Does nothing while already pressed, so sliding from one button to the other keeps the timer
    // running and the next tick spins the new side.
    Press();
  } else if (pressed_) {
    Release();
  }
}

void TSpinImgPanel::Press() {
  if (pressed_) return;
  pressed_ = true;
  StartRepeat(true);
  update();
  DoSpin(TBut(hit_));
}

void TSpinImgPanel::Release() {
  StopRepeat();
  pressed_ = false;
  update();
}

void TSpinImgPanel::StartRepeat(bool firstDelay) {
  timer_->start(firstDelay ? delay_ : speed_);
  firstDelay_ = firstDelay;
  if (!timer_->isActive()) {
    // The panel stays pressed until the mouse is released.
    platform::ShowMessage("Not enough timers available");
    return;
  }
  repeating_ = true;
  savedIncrement_ = increment_;
  accelCountdown_ = accelDelay_;
}

void TSpinImgPanel::StopRepeat() {
  if (repeating_) {
    timer_->stop();
    // Undoes the acceleration, so that the next press starts with the ordinary step.
    increment_ = savedIncrement_;
  }
  repeating_ = false;
  firstDelay_ = false;
}

void TSpinImgPanel::TimerTick() {
  if (!isVisible() || !isEnabled()) return;
  if (firstDelay_) {
    // The tick that ends the first delay only restarts the timer at the repeat speed. With a delay
    // of 200 and a speed of 100, spins come at 0, 300 and 400 ms.
    StopRepeat();
    StartRepeat(false);
    return;
  }
  // Zero means no acceleration. From 250 at a speed of 100 the countdown runs 150, 50, -50, so the
  // third repeat is the first with the larger step.
  if (accelCountdown_ > 0) {
    accelCountdown_ -= speed_;
    if (accelCountdown_ < 1) increment_ = accelIncrement_;
  }
  DoSpin(TBut(hit_));
}
