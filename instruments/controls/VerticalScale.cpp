/*
 * Draws a vertical ruler and works out its ticks. ScaleTicks picks a unit of 1, 10, 100 and so on
 * from the span, the height and the font, and ScaleLabels adds the two end labels. paintEvent and
 * TextBoxes both take their texts from ScaleLabels, so the boxes reported match what is painted.
 * The setters change min_, max_ and span_ together, and UpdateSizes refreshes the sizes that
 * depend on the font.
 */
#include "instruments/controls/VerticalScale.h"

#include "core/base/Arith.h"

#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <cstdlib>

namespace {

struct TickSizes {
  int labelStep, quarter, longTick, mediumTick, shortTick, labelX;
  explicit TickSizes(int fontSize) {
    const int s = std::abs(fontSize);
    labelStep = s / 2;
    quarter = s / 4;
    longTick = (3 * s) / 2;
    mediumTick = longTick / 2;
    shortTick = mediumTick / 2;
    labelX = longTick + quarter;
  }
};

QString Label(int64_t value, const QString &suffix) { return QString::number(value) + suffix; }

} // namespace

std::vector<TScaleTick> ScaleTicks(double minValue, double maxValue, int bottom, int fontSize, int fontHeight,
                                   const QString &suffix) {
  std::vector<TScaleTick> ticks;
  const double span = maxValue - minValue;
  if (!(span > 0)) return ticks;
  const TickSizes z(fontSize);
  int64_t n = int64_t(Trunc(span));
  int64_t unit = 1;
  const int64_t limit = z.labelStep > 0 ? bottom / z.labelStep : 0;
  // The limit > 0 test keeps the loop finite, since n stops at 0 and could not fall below a limit
  // of 0. With 400 rows and font size 8 the limit is 100, so a span of 1000 takes two rounds and
  // ends at n = 10, unit = 100.
  if (n > limit && limit > 0)
    while (n >= limit) {
      n /= 10;
      unit *= 10;
    }
  // Keeps tick labels clear of the end labels: a font height of -11 gives an edge of 16, so in 400
  // rows only ticks on rows 17 to 383 can be labelled.
  const int edge = int(Trunc(std::abs(fontHeight) * 1.5));
  const int64_t first = int64_t(Trunc(minValue / double(unit))), last = int64_t(Trunc(maxValue / double(unit)));
  for (int64_t k = first; k <= last; ++k) {
    TScaleTick t;
    t.Y = int(Trunc((double(unit * k) - minValue) * bottom / span));
    const bool ten = k % 10 == 0, five = k % 5 == 0;
    t.Length = ten ? z.longTick : five ? z.mediumTick : z.shortTick;
    const bool inside = edge < t.Y && t.Y < bottom - edge;
    if (inside && (ten || (five && n < limit / 2) || n < limit / 4)) t.Label = Label(unit * k, suffix);
    ticks.push_back(t);
  }
  return ticks;
}

TVerticalScale::TVerticalScale(QWidget *parent) : QWidget(parent) {
  // With this attribute Qt does not clear the background, so paintEvent has to fill the whole
  // rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  UpdateSizes();
}

int TVerticalScale::FontSize() const { return QFontInfo(font()).pointSize(); }

int TVerticalScale::FontHeight() const { return -QFontInfo(font()).pixelSize(); }

void TVerticalScale::UpdateSizes() {
  const TickSizes z(FontSize());
  labelX_ = z.labelX;
  pointerHalf_ = std::abs(FontSize()) / 2 + 1;
  pointerWidth_ = 2 * pointerHalf_;
}

void TVerticalScale::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange) {
    UpdateSizes();
    update();
  }
  QWidget::changeEvent(event);
}

// To move 0..100 to 200..300, set the maximum first: a minimum of 200 is ignored while the maximum
// is still 100.
void TVerticalScale::SetMinValue(double v) {
  if (v < max_) {
    min_ = v;
    span_ = max_ - v;
  }
  repaint();
}

void TVerticalScale::SetMaxValue(double v) {
  if (v > min_) {
    max_ = v;
    span_ = v - min_;
  }
  repaint();
}

void TVerticalScale::SetSpanValue(double v) {
  if (v > 0) {
    span_ = v;
    max_ = min_ + v;
  }
  repaint();
}

void TVerticalScale::SetSuffix(const QString &s) {
  suffix_ = s;
  update();
}

void TVerticalScale::SetCursorPos(double v) {
  cursorPos_ = v;
  update();
}

void TVerticalScale::SetCursorOn(bool on) {
  cursorOn_ = on;
  update();
}

void TVerticalScale::SetCursorColor(QColor c) {
  cursorColor_ = c;
  update();
}

int TVerticalScale::CursorRow() const {
  if (!cursorOn_ || cursorPos_ < min_ || cursorPos_ > max_ || !(span_ > 0)) return -1;
  return int(Trunc(height() * (cursorPos_ - min_) / span_));
}

namespace {
// A label as the ruler draws it: its text and the top of its line.
struct TScaleLabel {
  int Top;
  QString Text;
};
} // namespace

// The end labels and the tick labels, placed by their top edge as the
// ruler's sizes assume.
static std::vector<TScaleLabel> ScaleLabels(const TVerticalScale &s, double min, double max, const QString &suffix) {
  // FontHeight() is negative, so bottom + fh lies one em above the lower edge.
  const int bottom = s.height(), fh = s.FontHeight(), half = std::abs(fh) / 2;
  std::vector<TScaleLabel> labels{{0, Label(int64_t(Trunc(min)), suffix)}, {bottom + fh, Label(int64_t(Trunc(max)), suffix)}};
  for (const TScaleTick &t : ScaleTicks(min, max, bottom, s.FontSize(), fh, suffix))
    if (!t.Label.isEmpty()) labels.push_back({t.Y - half, t.Label});
  return labels;
}

QList<QRect> TVerticalScale::TextBoxes() const {
  const QFontMetrics fm(font());
  QList<QRect> boxes;
  // drawText takes a baseline, hence the ascent added to Top; paintEvent adds the same, and the
  // two must stay alike.
  for (const TScaleLabel &l : ScaleLabels(*this, min_, max_, suffix_))
    boxes.push_back(fm.tightBoundingRect(l.Text).translated(labelX_, l.Top + fm.ascent()));
  return boxes;
}

void TVerticalScale::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setFont(font());
  const int bottom = height();
  const QFontMetrics fm(font());
  p.setPen(tickColor_);
  for (const TScaleTick &t : ScaleTicks(min_, max_, bottom, FontSize(), FontHeight(), suffix_))
    p.drawLine(0, t.Y, t.Length, t.Y);
  p.setPen(palette().windowText().color());
  for (const TScaleLabel &l : ScaleLabels(*this, min_, max_, suffix_))
    p.drawText(labelX_, l.Top + fm.ascent(), l.Text);
  const int y = CursorRow();
  if (y >= 0) {
    const int right = width() - 1;
    p.setPen(cursorColor_);
    p.drawLine(0, y, right, y);
    p.setBrush(cursorColor_);
    p.drawPolygon(
        QPolygon({QPoint(right - pointerWidth_, y), QPoint(right, y + pointerHalf_), QPoint(right, y - pointerHalf_)}));
  }
}
