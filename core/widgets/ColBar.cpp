/*
 * Draws a vertical level band with a two-column meter and turns mouse drags and sampled levels
 * into proposed bands. SetMeter feeds the meter, the peak hold and, in auto mode, the sample lists
 * that ApplyAutoLevels averages. Drags and ApplyAutoLevels both end in Scroll, so base_ and span_
 * stay as they are until SetBaseSpan is called. DrawBar ends with DrawMeter, which also asks for
 * the repaint.
 */
#include "core/widgets/ColBar.h"

#include <QMouseEvent>
#include <algorithm>
#include <numeric>

namespace {
int Limit(int v) { return std::clamp(v, 0, 255); }
} // namespace

TColBar::TColBar(QWidget *parent) : TV4BitmapControl(parent) {
  setMinimumWidth(MinWidth);
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { PeakDecay(); });
  timerClient_->setObjectName("ColBarTimer");
  autoMode_ = false;
}

TColBar::~TColBar() {
  if (timerList_) timerList_->RemoveClient(timerClient_);
  timerClient_->SetTimerList(nullptr);
}

void TColBar::Loaded() {
  if (timerList_) {
    timerClient_->SetTimerList(timerList_);
    timerList_->AddClient(timerClient_);
  }
  TV4BitmapControl::Loaded();
  DrawBar();
}

void TColBar::SetTimerList(TTimerList *list) {
  if (list == timerList_) return;
  if (timerList_) timerList_->RemoveClient(timerClient_);
  timerList_ = list;
  timerClient_->SetTimerList(list);
  if (list && Ready()) list->AddClient(timerClient_);
}

void TColBar::NormaliseBaseSpan() {
  // Base 200 with span 100 is 45 too many: with autoBase_ the base gives way and becomes 155, else
  // the span shrinks to 55. As each is at most 255, neither goes below 0.
  const int excess = base_ + span_ - 255;
  if (excess <= 0) return;
  if (autoBase_)
    base_ -= excess;
  else
    span_ -= excess;
}

void TColBar::SetBase(int value) {
  const int old = base_;
  base_ = Limit(value);
  NormaliseBaseSpan();
  if (value != old && OnBaseChange) OnBaseChange(this, base_);
}

void TColBar::SetSpan(int value) {
  const int old = span_;
  span_ = Limit(value);
  NormaliseBaseSpan();
  if (value != old && OnSpanChange) OnSpanChange(this, span_);
}

void TColBar::SetBaseSpan(int base, int span) {
  if (base == base_ && span == span_) return;
  SetBase(base);
  SetSpan(span);
  DrawBar();
}

void TColBar::SetMeterOnLeft(bool value) {
  if (value == meterOnLeft_) return;
  meterOnLeft_ = value;
  if (Ready()) DrawBar();
}

void TColBar::SetMeter(int high, int low) {
  if (high == meterHigh_ && low == meterLow_) return;
  meterHigh_ = Limit(high);
  if (peakHold_ < meterHigh_) peakHold_ = meterHigh_;
  meterLow_ = Limit(low);
  if (autoMode_ && sampleLevels_) {
    averageSamples_.push_back(low);
    peakSamples_.push_back(high);
  }
  DrawMeter();
}

void TColBar::ApplyAutoLevels() {
  if (!autoMode_ || averageSamples_.empty() || peakSamples_.empty()) return;
  auto mean = [](const std::vector<int> &v) {
    return int(std::accumulate(v.begin(), v.end(), int64_t(0)) / int64_t(v.size()));
  };
  const int a = mean(averageSamples_);
  const int b = mean(peakSamples_);
  // Emptied before the proposal goes out, so levels arriving while OnScroll runs already count for
  // the next batch. Averages 40 and 60 with peaks 100 and 140 propose base 50 and span 70.
  averageSamples_.clear();
  peakSamples_.clear();
  Scroll(a, b - a);
}

void TColBar::PeakDecay() {
  // Hold 100 over a peak of 90 falls to 95, 93, 92, 91 and 90, then on to 88, since a distance of
  // 0 or -1 also halves to 0 and takes the step of 1. At -2 the half is -1 and the fall stops.
  const int d = peakHold_ - meterHigh_;
  int c = d / 2;
  if (c == 0) c = 1;
  if (c <= 0) return;
  peakHold_ -= c;
  DrawMeter();
}

void TColBar::Scroll(int newBase, int newSpan) {
  if (OnScroll) OnScroll(this, newBase, newSpan);
}

void TColBar::DrawBar() {
  const int h = height(), w = width();
  const int s = (span_ * h) / 255;
  // s divides the ramp index below, so a span too small to fill one row must stop here.
  if (s < 1) return;
  const int bottom = ((255 - base_) * h) / 255;
  // With 200 rows, base 51 and span 102, s is 80 and the band runs from row 160 up to row 80,
  // where the index is 121 + 6 = 127.
  const int top = bottom - s;
  // The ramp leaves the two meter columns free.
  const int x0 = meterOnLeft_ ? 2 : 0;
  const int x1 = meterOnLeft_ ? w - 1 : w - 3;
  TV4BitmapCanvas &canvas = Canvas();
  canvas.Mode = TRasterMode::Copy;
  for (int y = top; y <= bottom; ++y) {
    // 121 steps so that the top row shows the detection colour above the
    // ramp's top; the lowest two rows take the ramp's brightest entry.
    const int index = y >= bottom - 1 ? RampTopIndex : ((bottom - y) * 121) / s + RampLowIndex;
    canvas.HSpan(x0, x1, y, uint8_t(index));
  }
  for (int y = 0; y < top; ++y) canvas.HSpan(x0, x1, y, BackgroundIndex);
  for (int y = bottom; y < h; ++y) canvas.HSpan(x0, x1, y, BackgroundIndex);
  DrawMeter();
}

void TColBar::DrawMeter() {
  const int h = height(), w = width();
  const int x = meterOnLeft_ ? 1 : w - 1;
  const int yHigh = (h * (255 - meterHigh_)) / 255;
  const int yLow = (h * (255 - meterLow_)) / 255;
  const int yPeak = (h * (255 - peakHold_)) / 255;
  TV4BitmapCanvas &canvas = Canvas();
  canvas.Mode = TRasterMode::Copy;
  // Each segment runs from its first point up to, not including, its end.
  auto segment = [&](int col, int from, int to, uint8_t index) {
    canvas.PenColor = index;
    canvas.MoveTo(col, from);
    canvas.LineTo(col, to);
  };
  for (int col = x - 1; col <= x; ++col) {
    segment(col, h, yLow, AverageIndex);
    segment(col, yLow, yHigh, PeakIndex);
    // Up to and including the top row, so that a hold tick drawn there
    // does not stay behind once the hold has fallen.
    segment(col, yHigh, -1, BackgroundIndex);
    // Drawn last, because the three segments before it repaint the whole column.
    segment(col, yPeak, yPeak + 3, PeakIndex);
  }
  update();
}

void TColBar::resizeEvent(QResizeEvent *event) {
  TV4BitmapControl::resizeEvent(event);
  if (Ready()) DrawBar();
}

void TColBar::mousePressEvent(QMouseEvent *event) {
  event->accept();
  dragStart_ = event->position().toPoint();
  dragButton_ = event->button();
  // The band as it was at the press: a move adds its whole distance to this, as base_ may already
  // have followed earlier moves.
  dragBase_ = base_;
  dragSpan_ = span_;
  dragging_ = true;
}

void TColBar::mouseMoveEvent(QMouseEvent *event) {
  event->accept();
  if (!dragging_ || height() <= 0) return;
  // The cursor stays on the bar while the button is down.
  const int y = std::clamp(event->position().toPoint().y(), 0, height() - 1);
  // Upwards is positive: 40 rows up on a bar 200 high is 51 levels.
  const int delta = ((dragStart_.y() - y) * 255) / height();
  if (delta == 0) return;
  int newBase = dragBase_, newSpan = dragSpan_;
  if (dragButton_ == Qt::LeftButton)
    newBase += delta;
  else
    newSpan += delta;
  if (newBase >= 0 && newSpan >= 0) Scroll(newBase, newSpan);
}

void TColBar::mouseReleaseEvent(QMouseEvent *event) {
  event->accept();
  dragging_ = false;
  dragButton_ = Qt::NoButton;
}
