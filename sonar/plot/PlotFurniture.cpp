// The polar plot's furniture: range rings and labels, the cross, the grid,
// the sector edges, the ship outline and the distance line, drawn into the
// picture in the reserved palette indices before the stored lines on every
// rebuild; and the sector, ship and heading settings behind them.

#include "core/base/Arith.h"
#include "core/base/ScaleSteps.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "sonar/plot/BasicSonPlot.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegToRad = std::numbers::pi / 180;

// The edge pixel of a bearing step on the circle of radius r.
QPoint EdgePoint(int step, int r, QPoint centre) {
  const double t = double(step) * 360 / kBearingSteps * kDegToRad;
  return QPoint(int(Round(-std::sin(t) * r)) + centre.x(), int(Round(std::cos(t) * r)) + centre.y());
}

void LineOf(TRaster8 &c, int x0, int y0, int x1, int y1) {
  c.MoveTo(x0, y0);
  c.LineTo(x1, y1);
}

} // namespace

// ---- Sector and ship settings ----

int TBasicSonPlot::WrapSectorLimit(int value) {
  if (value >= 0 && value <= kBearingSteps) return value;
  return WrapIntoRange(0, kBearingSteps - 1, value);
}

void TBasicSonPlot::SetSectorOn(bool on) {
  sectorOn_ = on && sectorLL_ != sectorRL_;
  Rebuild(false);
  if (targetSectoring_) RedrawAllLines();
}

void TBasicSonPlot::SetSectorLL(int value) {
  sectorLL_ = WrapSectorLimit(value);
  Rebuild(false);
  if (targetSectoring_) RedrawAllLines();
}

void TBasicSonPlot::SetSectorRL(int value) {
  sectorRL_ = WrapSectorLimit(value);
  Rebuild(false);
  if (targetSectoring_) RedrawAllLines();
}

void TBasicSonPlot::SetSector(int left, int right) {
  sectorLL_ = WrapSectorLimit(left);
  sectorRL_ = WrapSectorLimit(right);
  Rebuild(false);
  if (targetSectoring_) {
    RedrawAllLines();
    if (OnTargetSector) OnTargetSector(this);
  }
}

void TBasicSonPlot::SetTargetSectoring(bool on) {
  targetSectoring_ = sectorOn_ = on;
  Rebuild(false);
  RedrawAllLines();
  if (on) sectorFixed_ = true;
  if (OnTargetSector) OnTargetSector(this);
}

void TBasicSonPlot::SetShipOn(bool on) { StoreAndRebuild(shipOn_, on); }

void TBasicSonPlot::SetShipAngle(float degrees) {
  shipAngle_ = degrees;
  if (OnDirection) OnDirection(this);
  Rebuild(false);
}

void TBasicSonPlot::SetShipCentre(QPoint centre) {
  shipCentre_ = centre;
  Rebuild(false);
}

void TBasicSonPlot::SetShipLength(int value) {
  shipLength_ = value;
  Rebuild(false);
}

void TBasicSonPlot::SetShipWidth(int value) {
  shipWidth_ = value;
  Rebuild(false);
}

void TBasicSonPlot::SetShipBow(int value) {
  shipBow_ = value;
  Rebuild(false);
}

// ---- Heading ----

void TBasicSonPlot::SetHeading(double heading) {
  previousHeading_ = heading_;
  heading_ = heading;
  PushHeading(heading);
}

void TBasicSonPlot::PushHeading(double heading) {
  // A jump of more than 5 degrees (a turn through north among them) is not
  // recorded.
  if (std::fabs(previousHeading_ - heading) > 5) return;
  std::copy_backward(headingHistory_.begin(), headingHistory_.end() - 1, headingHistory_.end());
  headingHistory_[0] = heading;
}

double TBasicSonPlot::AverageHeading() const {
  double sum = 0;
  int n = 0;
  for (double h : headingHistory_)
    if (h != 0) {
      sum += h;
      ++n;
    }
  if (n == 0) return 0;
  return sum / n * 0.8 + headingHistory_[0] * (1 - 0.8);
}

// ---- Distance line ----

void TBasicSonPlot::ProfilerDistanceChanged() {
  const TConGlobals *g = CurrentGlobals;
  if (!g) return;
  if (g->ProfilerRangeValid()) {
    distanceValue_ = g->ProfilerRange();
    if (rotation_ == 180) {
      DrawDistanceLine(true, distanceValue_);
      Rebuild(false);
    }
  } else {
    DrawDistanceLine(false, distanceValue_);
    distanceValue_ = 0;
    Rebuild(false);
  }
}

void TBasicSonPlot::DrawDistanceLine(bool shown, double value) {
  if (scale_ == 0) return;
  TRaster8 &c = Canvas();
  c.Mode = shown ? TRasterMode::Copy : TRasterMode::AndNot;
  c.PenColor = kOutlineColour;
  const int y = int(Round(value * 10 / scale_)) + centre_.y();
  LineOf(c, 0, y, width(), y);
  c.Mode = TRasterMode::Copy;
}

// ---- Drawing ----

QString TBasicSonPlot::RingLabelText(int range, int k, int n) {
  if (n <= 0) return QString();
  // Every ring with the decimals the rings' step needs: 1.25 m of a 5 m
  // plot says where it is, and the rings of 20 m in six read 3.3, 6.7, 10
  // rather than 3.333, 6.667, 10.
  const double step = double(range) / n / 10;
  return QString::fromStdString(ScaleLabel(step * k, ScaleDecimals(step)));
}

void TBasicSonPlot::DrawFurniture() {
  TRaster8 &c = Canvas();
  const int R = radius_, cx = centre_.x(), cy = centre_.y();
  const int boxL = cx - R, boxT = cy - R, boxR = cx + R, boxB = cy + R;
  QPoint eL, eR;
  if (sectorOn_) {
    eL = EdgePoint(sectorLL_, R, centre_);
    eR = EdgePoint(sectorRL_, R, centre_);
  }
  c.BrushSolid = false;
  c.Mode = TRasterMode::Copy;
  c.PenColor = kRingColour;
  c.Font = font();
  const int W = width(), H = height();

  if (rangeCrossOn_) {
    LineOf(c, boxL, cy, boxR, cy);
    LineOf(c, cx, boxT, cx, boxB);
  }
  if (sectorOn_) {
    LineOf(c, cx, cy, eL.x(), eL.y());
    LineOf(c, cx, cy, eR.x(), eR.y());
  }
  if (rangeGridOn_) {
    LineOf(c, 0, cy, W, cy);
    LineOf(c, cx, 0, cx, H);
  }
  const int n = int(nRangeRings_);
  for (int k = 1; k <= n; ++k) {
    const int inset = R * (n - k) / n;
    const int l = boxL + inset, t = boxT + inset, r = boxR - inset, b = boxB - inset;
    if (rangeRingsOn_ || sectorOn_) {
      if (sectorOn_) c.Arc(l, t, r + 1, b + 1, eR.x(), eR.y(), eL.x(), eL.y());
      if (rangeRingsOn_) c.Ellipse(l, t, r + 1, b + 1);
    }
    if (rangeGridOn_) {
      LineOf(c, 0, t, W, t);
      LineOf(c, 0, b, W, b);
      LineOf(c, l, 0, l, H);
      LineOf(c, r, 0, r, H);
    }
  }
  // The labels go over the rings and grid lines, which would cut through
  // their digits otherwise.
  if (rangeLabelsOn_)
    for (const TRangeLabel &label : RangeLabels()) c.TextOut(label.Box.left(), label.Box.top(), label.Text);
}

std::vector<TBasicSonPlot::TRangeLabel> TBasicSonPlot::RangeLabels() const {
  std::vector<TRangeLabel> placed;
  if (!rangeLabelsOn_) return placed;
  const QFontMetrics fm(font());
  const int gap = std::max(fm.horizontalAdvance(QLatin1Char(' ')), 2);
  const QRect inside = rect();
  // Each label goes where it is drawn when it has room there; false when it
  // went nowhere because other labels took the room.
  auto place = [&](const QString &text, const std::vector<QPoint> &at) {
    const QSize size(fm.horizontalAdvance(text), fm.height());
    bool put = false, crowded = false;
    for (const QPoint &p : at) {
      const QRect box(p, size);
      const QRect room = box.adjusted(-gap, 0, gap, 0);
      if (!inside.contains(box) ||
          std::any_of(labelKeepOut_.begin(), labelKeepOut_.end(), [&](const QRect &k) { return k.intersects(box); }))
        continue;
      if (std::any_of(placed.begin(), placed.end(), [&](const TRangeLabel &o) { return room.intersects(o.Box); })) {
        crowded = true;
        continue;
      }
      placed.push_back({text, box});
      put = true;
    }
    return put || !crowded;
  };
  const int R = radius_, cx = centre_.x(), cy = centre_.y();
  const int h = fm.height();
  auto ring = [&](int k, int n) {
    const QString text = RingLabelText(range_, k, n);
    const int w = fm.horizontalAdvance(text);
    const int inset = R * (n - k) / n;
    const int l = cx - R + inset, t = cy - R + inset, r = cx + R - inset, b = cy + R - inset;
    switch (displayMode_) {
    case dmLeft:
    case dmCentre:
      return place(text, {{r - w, cy}});
    case dmDown:
      return place(text, {{cx, b - h}});
    case dmRight:
      return place(text, {{l, cy}});
    case dmUp:
      return place(text, {{cx, t}});
    case dmFree:
      if (rangeGridOn_) return place(text, {{4, b - h}, {4, t}, {r - w, 4}, {l, 4}});
      return place(text, {{cx, b - h}, {cx, t}, {r - w, cy}, {l, cy}});
    }
    return true;
  };
  // The outermost ring's label says the plot's range: it goes first. Rings
  // too close for their labels lose every other label (then three in four,
  // and so on) counted from the outermost, so that those shown still step
  // evenly.
  const int n = int(nRangeRings_);
  for (int stride = 1;; stride *= 2) {
    placed.clear();
    if (n > 0) ring(n, n);
    if (rangeGridOn_) {
      const QString zero = QString::number(0.0, 'g', 6);
      if (displayMode_ == dmFree) {
        place(zero, {{4, cy}});
        place(zero, {{cx, 4}});
      } else {
        place(zero, {{cx, cy}});
      }
    }
    bool crowded = false;
    for (int k = n - stride; k >= 1; k -= stride) crowded = !ring(k, n) || crowded;
    if (!crowded || stride >= n) break;
  }
  return placed;
}

QList<QRect> TBasicSonPlot::TextBoxes() const {
  QList<QRect> boxes;
  for (const TRangeLabel &label : RangeLabels()) boxes.push_back(label.Box);
  return boxes;
}

void TBasicSonPlot::DrawShipOutline() {
  if (!shipOn_ || scale_ == 0) return;
  TRaster8 &c = Canvas();
  c.BrushSolid = false;
  c.Mode = TRasterMode::Copy;
  c.PenColor = kOutlineColour;
  const QPoint o = centre_;
  const QPoint s(int(Round(shipCentre_.x() / scale_)), int(Round(shipCentre_.y() / scale_)));
  // A small ship is drawn at least an eighth of the range long.
  double k = 1;
  if (shipLength_ > 0 && double(shipLength_) / range_ < 0.125) k = range_ * 0.125 / shipLength_;
  const int hl = int(Round(shipLength_ * k / scale_ / 2));
  const int hw = int(Round(k * shipWidth_ / scale_ / 2));
  const int bow = int(Round(k * shipBow_ / scale_));
  const QPoint pts[] = {{0, -hl}, {hw, bow - hl}, {hw, hl}, {-hw, hl}, {-hw, bow - hl}, {0, -hl}};
  const double a = double(shipAngle_) * kDegToRad;
  const double ca = std::cos(a), sa = std::sin(a);
  for (size_t i = 0; i < std::size(pts); ++i) {
    const QPoint q = pts[i] + s;
    const QPoint p(int(Round(q.x() * ca - q.y() * sa)) + o.x(), int(Round(q.x() * sa + q.y() * ca)) + o.y());
    if (i == 0)
      c.MoveTo(p.x(), p.y());
    else
      c.LineTo(p.x(), p.y());
  }
}
