/*
 * Paints the compass and attitude insets with QPainter into images the caller owns. The dial
 * functions draw what depends on size and colours, while the needle and indicator functions draw
 * what follows the sensor, so a new reading can be shown without repainting the dial beneath. Each
 * of these four clears its image first and takes its measures from the image's height, so the
 * image must have its final size beforehand. The attitude pair both move their circle right by a
 * third of the height in whole pixels, and the two shifts must stay equal or the horizon leaves
 * the dial's centre.
 */
#include "sonar/overlay/OverlayInsets.h"

#include "core/base/Text.h"
#include "sonar/overlay/OverlayFont.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QColor Colour(uint32_t argb) { return QColor::fromRgba(argb); }

// An outline in the two colours one after the other: a band of width 5 whose
// colour changes every 40 pixels along it.
void StippledPath(QPainter &p, const QPainterPath &path, const TInsetLook &look) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Colour(look.Background), 5));
  p.drawPath(path);
  QPen dash(Colour(look.Foreground), 5, Qt::CustomDashLine, Qt::FlatCap);
  // Dash lengths count in pen widths, so 8 at width 5 gives 40 pixels of foreground and then a 40
  // pixel gap in which the background stroke shows. The flat caps keep the dashes from growing
  // into the gaps.
  dash.setDashPattern({8, 8});
  p.setPen(dash);
  p.drawPath(path);
}

void StippledEllipse(QPainter &p, const QRectF &r, const TInsetLook &look) {
  QPainterPath path;
  path.addEllipse(r);
  StippledPath(p, path, look);
}

// A shape filled with the background and edged with the foreground, then
// the stippled band and a thin foreground line along its outline.
void FramedPath(QPainter &p, const QPainterPath &path, const TInsetLook &look) {
  const QColor f = Colour(look.Foreground);
  p.setPen(QPen(f, 1));
  p.setBrush(Colour(look.Background));
  p.drawPath(path);
  StippledPath(p, path, look);
  // StippledPath leaves its dashed pen and an empty brush behind. The thin pen is put back here,
  // and DrawAttitudeDial goes on to draw its inner outlines with this pen and the empty brush, so
  // a brush set here would fill them over the band.
  p.setPen(QPen(f, 1));
  p.drawPath(path);
}

// A rounded rectangle with corner radii a tenth of the larger side, at most
// 0.45 of each side.
QPainterPath RoundedRect(const QRectF &r) {
  const double radius = std::max(r.width(), r.height()) / 10;
  QPainterPath path;
  // The 0.45 limit takes effect once one side is more than 4.5 times the other. A box of 140 by 76
  // gets radius 14, well under 0.45 * 76 = 34.2.
  path.addRoundedRect(r, std::min(radius, 0.45 * r.width()), std::min(radius, 0.45 * r.height()));
  return path;
}

// 72 ticks, one every 5 degrees about the centre, each from the top of the
// dial down by its length; tick(i) gives the width and the length.
template <class Tick> void Ticks(QPainter &p, QPointF centre, double top, const QColor &colour, Tick tick) {
  for (int i = 0; i < 72; ++i) {
    const auto [width, length] = tick(i);
    // The calls act on a point in reverse order: the centre goes to the origin, the point turns,
    // and the centre goes back. Since y grows downwards the turn is clockwise, so i = 18 gives 90
    // degrees, the tick on the right.
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(5.0 * i);
    t.translate(-centre.x(), -centre.y());
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(t.map(QPointF(centre.x(), top)), t.map(QPointF(centre.x(), top + length)));
  }
}

} // namespace

void DrawCompassDial(QImage &layer, const TInsetLook &look) {
  layer.fill(Qt::transparent);
  const double s = layer.height();
  const QColor f = Colour(look.Foreground);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(f, 1));
  p.setBrush(Colour(look.Background));
  p.drawEllipse(QRectF(3, 3, s - 6, s - 6));
  StippledEllipse(p, QRectF(6, 6, s - 12, s - 12), look);
  p.setPen(QPen(f, 1));
  p.drawEllipse(QRectF(9, 9, s - 18, s - 18));
  // Every ninth tick is thick, which marks the eight directions 45 degrees apart.
  Ticks(p, QPointF(s / 2, s / 2), 3, f, [s](int i) { return std::pair<double, double>(i % 9 == 0 ? 3 : 1, s / 16); });
}

void DrawAttitudeDial(QImage &layer, const TInsetLook &look) {
  layer.fill(Qt::transparent);
  // The whole-number division matches the width S + S / 3 that PlaceLayers gives this layer. For S
  // = 100 the circle starts 33 pixels in and the layer is 133 wide.
  const double s = layer.height(), a = double(int(s) / 3);
  const QColor f = Colour(look.Foreground);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  // The box of the pitch and roll values.
  FramedPath(p, RoundedRect(QRectF(QPointF(0, 4), QPointF(s / 2 + 20, s / 3))), look);
  p.drawPath(RoundedRect(QRectF(QPointF(4, 8), QPointF(s / 2 + 16, s / 3 - 4))));
  // The dial.
  QPainterPath outer;
  outer.addEllipse(QRectF(QPointF(a + 3, 3), QPointF(a + s - 3, s - 3)));
  FramedPath(p, outer, look);
  p.drawEllipse(QRectF(QPointF(a + 7, 7), QPointF(a + s - 7, s - 7)));
  const QPointF centre(s / 2 + a, s / 2);
  Ticks(p, centre, 3, f, [s](int i) {
    // The longer, thicker ticks come every 15 degrees, 24 in all.
    return i % 3 == 0 ? std::pair<double, double>(2, s / 16) : std::pair<double, double>(1, s / 20);
  });
  p.setPen(QPen(f, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(QPointF(s / 2 - 2 + a, s / 2 - 2), QPointF(s / 2 + 2 + a, s / 2 + 2)));
}

void CompassNeedleCorners(int size, double shownHeading, QPointF corners[4]) {
  const double s = size;
  // At heading 0 the arrow points up, listed as tip, right rear, notch, left rear. With size 100
  // and heading 90 the tip moves from (50, 7.5) to (92.5, 50).
  const QPointF arrow[4] = {{0.5 * s, 0.075 * s}, {0.75 * s, 0.75 * s}, {0.5 * s, 0.625 * s}, {0.25 * s, 0.75 * s}};
  QTransform t;
  const double c = size / 2;
  t.translate(c, c);
  t.rotate(shownHeading); // clockwise on the screen
  t.translate(-c, -c);
  for (int i = 0; i < 4; ++i) corners[i] = t.map(arrow[i]);
}

void DrawCompassNeedle(QImage &layer, const TInsetLook &look, double shownHeading) {
  layer.fill(Qt::transparent);
  const int s = layer.height();
  QPointF corners[4];
  CompassNeedleCorners(s, shownHeading, corners);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Colour(look.Foreground));
  p.drawPolygon(corners, 4);
  // Very small layers get no text. From 6 pixels on, s / 3 is at least 2, so the size handed to
  // OverlayFont stays above zero. Only the corners were turned, not the painter, so the number is
  // upright whatever the heading.
  if (s > 5) {
    p.setFont(OverlayFont(look.FontFallback, (s / 3) / 50.0));
    p.setPen(Colour(look.Background));
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString::fromStdString(FormatFixed(shownHeading, 1)));
  }
}

void DrawAttitudeIndicator(QImage &layer, const TInsetLook &look, double pitch, double roll) {
  layer.fill(Qt::transparent);
  const int si = layer.height();
  const double s = si, a = double(si / 3), b = s / 2;
  // A pitch of 90 moves the horizon by the dial's radius less 6 pixels. With s = 200 a pitch of 45
  // gives a shift of -47, and since the shift is subtracted the horizon lies 47 pixels below the
  // centre.
  const double shift = pitch * -((b - 6) / 90);
  const QColor f = Colour(look.Foreground);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  {
    // Everything but the values turns anticlockwise with the roll.
    p.save();
    p.translate(b + a, b);
    p.rotate(-roll);
    p.translate(-(b + a), -b);
    p.setPen(QPen(f, 2));
    p.setBrush(Qt::NoBrush);
    const QPointF leftBar[3] = {
        {b - s / 2.5 + a, b - shift}, {b - s / 6 + a, b - shift}, {b - s / 6 + a, b + s / 10 - shift}};
    const QPointF rightBar[3] = {
        {b + s / 2.5 + a, b - shift}, {b + s / 6 + a, b - shift}, {b + s / 6 + a, b + s / 10 - shift}};
    p.drawPolyline(leftBar, 3);
    p.drawPolyline(rightBar, 3);
    for (int i = 0; i <= 7; ++i) {
      // The ladder runs down from the horizon in steps of an eighth of the height. The limit is
      // tested before the turn: with s = 200 and pitch 0 the lines at 100, 125, 150 and 175 are
      // drawn and the one at 200 is dropped.
      const double y = b - shift + (si / 8) * i;
      if (y < s - 10) p.drawLine(QPointF(s / 5 * 2 + a, y), QPointF(s / 5 * 3 + a, y));
    }
    // The tip sits 2 pixels inside the end of the dial's long ticks, which run from 3 to 3 + s /
    // 16.
    const QPointF pointer[3] = {{s / 2 + a, s / 16 + 5}, {b + s / 20 + a, b - s / 2.7}, {b - s / 20 + a, b - s / 2.7}};
    p.setPen(QPen(f, 1));
    p.setBrush(Colour(look.Background));
    p.drawPolygon(pointer, 3);
    // Undoes the turn, so that the values below are written upright in their box.
    p.restore();
  }
  if (si > 5) {
    p.setFont(OverlayFont(look.FontFallback, (si / 3) / 60.0));
    p.setPen(f);
    const QString text = QStringLiteral("Pitch: ") + QString::fromStdString(FormatFixed(pitch, 1)) +
                         QStringLiteral("\nRoll: ") + QString::fromStdString(FormatFixed(roll, 1));
    p.drawText(QRectF(QPointF(0, 0), QPointF(s / 2, s / 3 - 4)), Qt::AlignCenter, text);
  }
}
