/*
 * Draws marker figures, their position texts, the lines joining a pair and the measuring line.
 * DrawMarkerLayer clears the image, takes the overlay's pairs with their joining lines, then the
 * measuring line, and last the fan markers, so later items cover earlier ones. DrawMarker follows
 * PairNext to its end before it paints the record itself, which puts the first record of a pair on
 * top. The records are only read, and their pixel positions and sizes must already be up to date.
 */
#include "sonar/overlay/OverlayMarkerDrawing.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "sonar/overlay/OverlayFont.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The two strokes run back from the tip at 30 degrees either side of the line. For a line from (0,
// 0) to (100, 0) and size 6 they end near (94.8, 3) and (94.8, -3).
void ArrowHead(QPainter &p, QPointF tip, QPointF from, double size) {
  const double a = std::atan2(tip.y() - from.y(), tip.x() - from.x());
  constexpr double kSpread = std::numbers::pi / 6;
  p.drawLine(tip, tip - QPointF(size * std::cos(a - kSpread), size * std::sin(a - kSpread)));
  p.drawLine(tip, tip - QPointF(size * std::cos(a + kSpread), size * std::sin(a + kSpread)));
}

} // namespace

void DrawMarkerFigure(QPainter &p, const TMarkerInfo &m) {
  if (!m.Shown) return;
  const double x = m.PixelPos.X, y = m.PixelPos.Y, w = m.PixelSize.X, h = m.PixelSize.Y;
  // The width is cut to a whole number and raised to at least 1, so a stored width of zero or less
  // still gives a visible line.
  p.setPen(QPen(QColor::fromRgba(m.Colour), std::max(1, int(m.LineWidth))));
  p.setBrush(Qt::NoBrush);
  auto cross = [&] {
    p.drawLine(QPointF(x - w / 2, y), QPointF(x + w / 2, y));
    p.drawLine(QPointF(x, y - h / 2), QPointF(x, y + h / 2));
  };
  // k is the half-extent as a share of the marker's size: 0.5 spans the full width and height,
  // 0.25 gives the inner figure at half size. The triangle uses it the same way.
  auto square = [&](double k) {
    const QPointF pts[4] = {
        {x - w * k, y - h * k}, {x + w * k, y - h * k}, {x + w * k, y + h * k}, {x - w * k, y + h * k}};
    p.drawPolyline(pts, 4);
  };
  auto triangle = [&](double k) {
    const QPointF pts[3] = {{x, y - h * k}, {x + w * k, y + h * k}, {x - w * k, y + h * k}};
    p.drawPolyline(pts, 3);
  };
  switch (m.MarkId) {
  case 0:
    cross();
    break;
  case 1: {
    cross();
    const QPointF pts[4] = {{x + w / 2, y}, {x, y + h / 2}, {x - w / 2, y}, {x, y - h / 2}};
    p.drawPolyline(pts, 4);
    break;
  }
  case 2:
    p.drawEllipse(QRectF(x - w / 2, y - h / 2, w, h));
    break;
  case 3:
    p.drawEllipse(QRectF(x - w / 2, y - h / 2, w, h));
    p.drawEllipse(QRectF(x - w / 4, y - h / 4, w / 2, h / 2));
    break;
  case 4:
  case 10:
    square(0.5);
    break;
  case 5:
    square(0.5);
    square(0.25);
    break;
  case 6:
    triangle(0.5);
    break;
  case 7:
    triangle(0.5);
    triangle(0.25);
    break;
  // A code without a shape draws no figure. DrawMarker's texts and the joining line do not depend
  // on the code.
  default:
    break;
  }
}

void DrawMarker(QPainter &p, const TMarkerInfo &m, const TMarkerLayerState &state) {
  // The recursion ends at a record without a partner, so a chain must not loop back on itself.
  if (m.PairNext) DrawMarker(p, *m.PairNext, state);
  DrawMarkerFigure(p, m);
  if (m.PosText1.empty() || m.PosText2.empty()) return;
  // Outlined glyphs in the key colour stay readable over any echo.
  const QFont font = OverlayFont(state.FontFallback, 1, false);
  const double x = double(Round(m.PixelPos.X)), y = double(Round(m.PixelPos.Y));
  QPainterPath path;
  // addText places the baseline, so the font's ascent is added to make y - 40 the top of the first
  // text and y - 20 that of the second.
  path.addText(QPointF(x - 20, y - 40 + QFontMetricsF(font).ascent()), font, FromCp1252(m.PosText1));
  path.addText(QPointF(x - 20, y - 20 + QFontMetricsF(font).ascent()), font, FromCp1252(m.PosText2));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor::fromRgba(state.TextColour), 1));
  p.drawPath(path);
}

void DrawMarkerLink(QPainter &p, const TMarkerInfo &m) {
  QPolygonF line;
  // Hidden records are left out, so a pair with one record hidden yields a single point and no
  // line.
  for (const TMarkerInfo *r = &m; r; r = r->PairNext)
    if (r->Shown) line << QPointF(r->PixelPos.X, r->PixelPos.Y);
  if (line.size() < 2) return;
  p.setPen(QPen(QColor::fromRgba(m.Colour), 2));
  p.drawPolyline(line);
}

void DrawMarkerLayer(QImage &layer, const TMarkerManagerV2 &overlayMarkers, const TMarkerManagerV2 &fanMarkers,
                     const TMarkerLayerState &state) {
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < overlayMarkers.PairCount(); ++i) {
    if (const TMarkerInfo *m = overlayMarkers.Pair(i)) {
      DrawMarker(p, *m, state);
      DrawMarkerLink(p, *m);
    }
  }
  if (state.Measuring) {
    const QColor colour = QColor::fromRgba(overlayMarkers.Colour());
    p.setPen(QPen(colour, 1));
    p.drawLine(state.MeasureStart, state.MeasureEnd);
    // Equal ends give the arrow heads no direction; atan2 of two zeros would point them along the
    // x axis.
    if (state.MeasureStart != state.MeasureEnd) {
      p.setPen(QPen(colour, 2));
      ArrowHead(p, state.MeasureEnd, state.MeasureStart, 6);
      ArrowHead(p, state.MeasureStart, state.MeasureEnd, 6);
    }
  }
  // The fan markers get no joining line: the partner of the outline is its own centre point.
  for (int i = 0; i < fanMarkers.PairCount(); ++i)
    if (const TMarkerInfo *m = fanMarkers.Pair(i)) DrawMarker(p, *m, state);
}
