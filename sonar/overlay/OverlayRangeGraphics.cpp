/*
 * Draws rings, sector edges, labels, centre line and grid for the multibeam fan, measured from one
 * apex that RangeApex finds. DrawRangeLayer first decides whether the layer may be redrawn, then
 * clears it and draws each part that is switched on. In zoom mode the distances are multiplied by
 * z, the main range over the zoomed height, and the apex may lie far outside the image, with the
 * painter clipping what falls beyond. Arcs use Qt's angles while the straight lines use the
 * bearings of Along, so the same fan limits are converted twice.
 */
#include "sonar/overlay/OverlayRangeGraphics.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "sonar/overlay/OverlayFont.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace {

// A full turn is 6400 steps, so step 3200 is 180 degrees.
constexpr double kStepDegrees = 0.05625; // one bearing step of 1/16 gradian
constexpr double kRad = std::numbers::pi / 180;

// A point at range rho and bearing beta (degrees) from the apex, as the
// edges and the centre line measure it.
QPointF Along(QPointF apex, double rho, double beta) {
  // Sine goes with x and cosine with y, and y grows downwards, so bearing 0 points down the
  // screen, 90 to the right and 180 up.
  return {apex.x() + rho * std::sin(beta * kRad), apex.y() + rho * std::cos(beta * kRad)};
}

} // namespace

void RangeFanLimits(const TRangeGraphics &g, int &left, int &right) {
  left = g.LeftLimit;
  right = g.RightLimit;
  // The defaults lie evenly about step 3200 and open a fan of about 120 degrees. A single limit of
  // 0 is a real limit and is kept.
  if (left == 0 && right == 0) {
    left = 2134;
    right = 4266;
  }
}

QPoint RangeApex(const TRangeGraphics &g, int layerWidth) {
  if (!g.ZoomMode) return QPoint(layerWidth / 2, g.Flipped ? 0 : g.FanRect.Bottom);
  const TFanZoom &z = g.Zoom;
  const QPointF c = QRectF(z.ZoomRect).center();
  double angle = 0;
  // Takes the angle between the vertical and the line from the main origin to the zoom box's
  // centre. Origin (400, 600) and centre (500, 427) give about 30 degrees. Equal x values keep the
  // angle at 0 and avoid a division by zero.
  if (z.MainOrigin.x() != c.x())
    angle = 90 - std::abs(std::atan((z.MainOrigin.y() - c.y()) / (z.MainOrigin.x() - c.x())) / kRad);
  if (std::abs(z.ZoomRect.left() - z.MainOrigin.x()) < std::abs(z.ZoomRect.right() + 1 - z.MainOrigin.x()))
    angle = -angle;
  if (g.Flipped) angle = -angle;
  const double tangent = angle > -90 && angle < 90 ? std::tan(angle * kRad) : 0;
  const double b = g.FanRect.Bottom, rt = g.FanRect.Right;
  // The share tells how many window heights lie between the apex and the far edge of the zoomed
  // part. A near offset of 20 and a height of 10 give 3, so a window 300 high has its apex at y =
  // 900.
  const double share = z.ZoomHeight != 0 ? (z.ZoomNearOffset + z.ZoomHeight) / z.ZoomHeight : 0;
  if (!g.Flipped) {
    const double y = double(Round(share * b));
    // A box mostly to the right of the origin has a negative angle and so an apex to the left.
    // With rt = 400, b = 300, y = 900 and 30 degrees, x is 200 - 0.577 * 750, about -233.
    return QPoint(int(Round(rt / 2 + tangent * (y - b / 2))), int(y));
  }
  // The flipped apex lies above the window: in the same example y is 300 - 900 = -600. The angle
  // was negated and x is counted from the right edge, so x comes out at about -233 again.
  const double y = b - double(Round(share * b));
  return QPoint(int(rt - double(Round(rt / 2 + tangent * (std::abs(y) + b / 2)))), int(y));
}

std::string RangeLabelText(double range, int ringCount, int ring, uint8_t unit) {
  static const char *const kSuffix[4] = {"m", "ft", "ftm", "yd"};
  // A range of 1000 tenths with 4 rings gives 75.0 for ring 3. Without rings the value is 0, and
  // an unknown unit is written as metres.
  const double value = ringCount > 0 ? range / 10 / ringCount * ring : 0;
  return FormatFixed(value, 1) + kSuffix[unit < 4 ? unit : 0];
}

bool DrawRangeLayer(QImage &layer, const TRangeGraphics &g) {
  if (g.ZoomMode && (g.Zoom.ZoomHeight == 0 || (g.ZoomFirstBeam == 0 && g.ZoomLastBeam == 0) || g.LeftButtonDown))
    return false;
  const QPoint apexPixel = RangeApex(g, layer.width());
  layer.fill(Qt::transparent);
  // Zoom graphics switched off still count as drawn: the layer has been cleared and stays empty.
  if (g.ZoomMode && !g.ZoomGraphics) return true;

  const QPointF apex(apexPixel);
  const double x = apex.x(), y = apex.y();
  const int h = g.FanRect.Bottom - g.FanRect.Top;
  // A range of 1000 with a zoomed height of 250 gives 4, so the rings lie four times as far apart.
  const double z = g.ZoomMode && g.Zoom.ZoomHeight != 0 ? g.Range / g.Zoom.ZoomHeight : 1;
  int left, right;
  RangeFanLimits(g, left, right);
  const QColor colour = QColor::fromRgba(g.RingColour);

  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  const QPen thin(colour, 1);

  // Rings over the fan's sector.
  if (g.RingCount > 0 && g.RingsOn) {
    // Outside zoom mode the ring step is cut to whole pixels: height 602 and 4 rings give 150. The
    // last ring is drawn 2 pixels further out, here at 602.
    const double d = g.ZoomMode ? double(Round(double(h) / g.RingCount * z)) : double(h / g.RingCount);
    double a1, a2;
    // The wide fan has fixed angles and ignores the limits, here and for the edges below.
    if (g.WideFan) {
      a1 = g.Flipped ? 206 : 25.6;
      a2 = g.Flipped ? 334 : 154.3;
    } else if (!g.Flipped) {
      // Qt counts arc angles anticlockwise from the right, so the middle step 3200 must become 90,
      // straight up. The default limits give an arc from about 30 to 150 degrees; flipped, the
      // middle becomes 270, straight down.
      a1 = 270 - kStepDegrees * right;
      a2 = 270 - kStepDegrees * left;
    } else {
      a1 = 90 + kStepDegrees * left;
      a2 = 90 + kStepDegrees * right;
    }
    p.setPen(QPen(colour, 2));
    for (int e = 1; e <= g.RingCount; ++e) {
      const double r = e * d + (e == g.RingCount ? 2 : 0);
      // drawArc takes sixteenths of a degree, and its last argument is the span, not the end
      // angle.
      p.drawArc(QRectF(x - r, y - r, 2 * r, 2 * r), int(std::lround(a1 * 16)), int(std::lround((a2 - a1) * 16)));
    }
  }

  // The edge bearings, clockwise from straight up for a fan opening upwards.
  double first, second;
  if (g.WideFan) {
    first = g.Flipped ? 64 : 244.3;
    second = g.Flipped ? 296 : 115.6;
  } else if (!g.Flipped) {
    first = 360 - kStepDegrees * right;
    second = 360 - kStepDegrees * left;
  } else {
    first = kStepDegrees * right + 180;
    second = kStepDegrees * left + 180;
    if (first > 360) first -= 360;
    if (second > 360) second -= 360;
  }
  // In zoom mode the rings switch brings the edges with it, even when the sector is off.
  if (g.SectorOn || (g.ZoomMode && g.RingsOn)) {
    const double rho = g.ZoomMode ? z * h : h;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(thin);
    p.drawLine(apex, Along(apex, rho, first));
    p.drawLine(apex, Along(apex, rho, second));
    p.setRenderHint(QPainter::Antialiasing);
  }

  if (g.LabelsOn && g.RingCount > 0) {
    p.setFont(OverlayFont(g.FontFallback));
    p.setPen(colour);
    for (int e = 1; e <= g.RingCount; ++e) {
      // Labels use the exact ring distance, while the ring step outside zoom mode is cut, so the
      // two may differ slightly: 451.5 against 450 for the third ring of a height of 602.
      double rho = double(h) / g.RingCount * e;
      if (g.ZoomMode) rho = double(Round(rho * z));
      const QPointF a = Along(apex, rho, first), b = Along(apex, rho, second);
      const QString text = FromCp1252(RangeLabelText(g.Range, g.RingCount, e, g.Unit));
      const QPointF at1 = g.Flipped ? a + QPointF(15, 5) : a + QPointF(-45, 5);
      const QPointF at2 = g.Flipped ? b + QPointF(-40, 5) : b + QPointF(5, 5);
      for (const QPointF &at : {at1, at2}) p.drawText(QRectF(at, QSizeF(200, 100)), Qt::AlignLeft | Qt::AlignTop, text);
    }
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(thin);
  if (g.CrossOn) {
    // The centre line halves the angle between the limits. The defaults give 180, which is
    // straight up, and flipping turns that into 0, straight down.
    double c = (left + right) / 2.0 * kStepDegrees;
    if (g.Flipped) c = 180 - c;
    if (!g.Flipped) {
      if (!g.ZoomMode)
        p.drawLine(apex,
                   QPointF(x - (y - g.FanRect.Top) * std::sin(c * kRad), y + (y - g.FanRect.Top) * std::cos(c * kRad)));
      else
        p.drawLine(apex, Along(apex, z * h, 360 - c));
    } else if (!g.ZoomMode) {
      const double rho = g.FanRect.Bottom + y;
      p.drawLine(QPointF(x, 0), QPointF(x - rho * std::sin(c * kRad), y + rho * std::cos(c * kRad)));
    } else {
      double b = -c;
      if (b < 0) b += 360;
      p.drawLine(apex, Along(apex, z * h, b));
    }
  }

  if (g.GridOn && g.RingCount > 0) {
    const int d = int(g.ZoomMode ? Round(double(h) / g.RingCount * z) : Round(double(h) / g.RingCount));
    const int v = g.ZoomMode ? int(Round(z * g.FanRect.Bottom)) : layer.height();
    // A step of 0 would keep the loops below from ending, because the line position would not
    // move.
    if (d > 0) {
      const int ix = apexPixel.x(), iy = apexPixel.y();
      for (int e = 1; ix + d * e < layer.width(); ++e) p.drawLine(ix + d * e, 0, ix + d * e, v);
      // This loop starts at 0 and the one above at 1, so the line through the apex is drawn once.
      for (int e = 0; ix - d * e > 0; ++e) p.drawLine(ix - d * e, 0, ix - d * e, v);
      if (g.Flipped)
        for (int e = 0; d * e < v; ++e) p.drawLine(0, iy + d * e, layer.width(), iy + d * e);
      else
        for (int e = g.RingCount; e >= 1; --e) p.drawLine(0, iy - d * e, layer.width(), iy - d * e);
    }
  }
  return true;
}
