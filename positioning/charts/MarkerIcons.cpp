// The built-in marker icons, drawn with the painter on a 32 x 32 grid. Each
// has a dark edge so that it shows on light and dark charts alike.

#include "positioning/charts/MarkerIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

const QColor kIconEdge(30, 30, 30);

// Round joins keep sharp corners from growing spikes; a stroke reaches half its width beyond the
// path, which counts near the edge of the grid.
QPen IconPen(const QColor &colour, double width) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void FlagIcon(QPainter &p, const QColor &cloth) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 70, 70));
  p.drawRoundedRect(QRectF(7, 3, 2.5, 26), 1, 1);
  p.drawEllipse(QRectF(4, 27, 8, 3));
  QPainterPath flag;
  // The lower edge is the upper one moved down 12 and run backwards (control points 14,1.5 and
  // 19,7 return as 19,19 and 14,13.5), so the cloth keeps one height along its wave. Move both
  // edges together.
  flag.moveTo(9.5, 4);
  flag.cubicTo(14, 1.5, 19, 7, 27, 4);
  flag.lineTo(27, 16);
  flag.cubicTo(19, 19, 14, 13.5, 9.5, 16);
  flag.closeSubpath();
  // The cloth comes after the pole: its left edge lies on the pole's right side at x = 9.5, and
  // half its outline covers the pole there.
  p.setPen(IconPen(cloth.darker(170), 1.2));
  p.setBrush(cloth);
  p.drawPath(flag);
}

void BuoyIcon(QPainter &p) {
  const QColor red(215, 35, 35);
  p.setPen(IconPen(kIconEdge, 1.2));
  p.drawLine(QPointF(16, 5), QPointF(16, 12));
  p.setBrush(red);
  p.drawEllipse(QPointF(16, 5.5), 3, 3);
  const QPolygonF body({QPointF(12, 12), QPointF(20, 12), QPointF(24.5, 25), QPointF(7.5, 25)});
  p.drawPolygon(body);
  // A white band round its middle.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(13.4, 16), QPointF(18.6, 16), QPointF(19.7, 19.2), QPointF(12.3, 19.2)}));
  // The second pass over the body strokes its edge only; with the red brush still set it would
  // paint over the white band.
  p.setBrush(Qt::NoBrush);
  p.setPen(IconPen(kIconEdge, 1.2));
  p.drawPolygon(body);
  // The water it floats in.
  p.setPen(IconPen(QColor(30, 100, 200), 1.6));
  for (double y : {26.5, 29.5}) {
    QPainterPath wave;
    wave.moveTo(3, y);
    // Four arcs of 6.5 each run from x = 3 to 29. A quadratic curve rises half as far as its
    // control point, so the crests stand 1 above y, not 2.
    for (int i = 0; i < 4; ++i) wave.quadTo(6.25 + 6.5 * i, y - 2, 9.5 + 6.5 * i, y);
    p.drawPath(wave);
  }
}

void AnchorIcon(QPainter &p) {
  // Drawn twice: a light rim first, so that the dark iron shows on a dark
  // chart too.
  const auto draw = [&p](const QColor &colour, double extra) {
    p.setBrush(Qt::NoBrush);
    // Each pen grows by extra, half of it on either side: with 1.6 the ring's line is 3.8 wide
    // instead of 2.2, which leaves a rim of 0.8 around the dark pass.
    p.setPen(IconPen(colour, 2.2 + extra));
    p.drawEllipse(QPointF(16, 5), 2.6, 2.6);
    p.setPen(IconPen(colour, 3 + extra));
    p.drawLine(QPointF(16, 8), QPointF(16, 27.5));
    p.drawLine(QPointF(10, 11.5), QPointF(22, 11.5));
    QPainterPath arms;
    arms.moveTo(5.5, 19);
    // Both halves have their control point at the height of the join (y = 28), so the curve passes
    // the foot of the shank level and without a kink.
    arms.quadTo(6.5, 28, 16, 28);
    arms.quadTo(25.5, 28, 26.5, 19);
    p.drawPath(arms);
    // The flukes at the ends of the arms.
    p.setPen(extra > 0 ? IconPen(colour, extra) : Qt::NoPen);
    // With extra at 0 the flukes are filled without a pen, since Qt draws a pen of width 0 as a
    // line one pixel wide.
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(2.5, 21.5), QPointF(5.5, 15), QPointF(9, 20.5)}));
    p.drawPolygon(QPolygonF({QPointF(29.5, 21.5), QPointF(26.5, 15), QPointF(23, 20.5)}));
  };
  // The light pass has to come first; after the dark one it would cover the anchor.
  draw(QColor(235, 240, 250, 210), 1.6);
  draw(QColor(25, 45, 95), 0);
}

void RockIcon(QPainter &p) {
  const QPolygonF rock({QPointF(2.5, 27), QPointF(5, 18), QPointF(10, 12.5), QPointF(16.5, 8.5), QPointF(22.5, 11.5),
                        QPointF(27, 17.5), QPointF(29.5, 27)});
  // Light at the upper left, dark at the lower right; beyond the two points the gradient holds its
  // end colours, so the whole rock is covered.
  QLinearGradient shade(QPointF(8, 9), QPointF(24, 27));
  shade.setColorAt(0, QColor(175, 165, 150));
  shade.setColorAt(1, QColor(95, 85, 75));
  p.setPen(IconPen(kIconEdge, 1.2));
  p.setBrush(shade);
  p.drawPolygon(rock);
  p.setPen(IconPen(QColor(70, 60, 50), 1));
  // The crack starts on the outline's peak and ends on its base, and the side crack below branches
  // off at its second point (15, 16). Changes to the outline must carry these points along.
  p.drawPolyline(QPolygonF({QPointF(16.5, 8.5), QPointF(15, 16), QPointF(19, 21), QPointF(18, 27)}));
  p.drawLine(QPointF(15, 16), QPointF(9, 20));
  p.setPen(IconPen(QColor(30, 100, 200), 1.6));
  p.drawLine(QPointF(1.5, 29.5), QPointF(30.5, 29.5));
}

void DangerIcon(QPainter &p) {
  p.setPen(IconPen(Qt::black, 2));
  p.setBrush(QColor(255, 205, 0));
  p.drawPolygon(QPolygonF({QPointF(16, 3), QPointF(30, 28), QPointF(2, 28)}));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // The bar ends at y = 21 and the dot begins at 22.4, so a gap of 1.4 keeps them apart.
  p.drawRoundedRect(QRectF(14.6, 10.5, 2.8, 10.5), 1.2, 1.2);
  p.drawEllipse(QPointF(16, 24), 1.6, 1.6);
}

void PoiIcon(QPainter &p) {
  QPainterPath head;
  head.addEllipse(QPointF(16, 12), 9, 9);
  QPainterPath tip;
  // The tip's upper corners lie just inside the head: at y = 17.5 the circle is about 7.1 wide on
  // each side of x = 16 and the tip 7. This overlap lets the two merge without a step.
  tip.addPolygon(QPolygonF({QPointF(9, 17.5), QPointF(23, 17.5), QPointF(16, 30), QPointF(9, 17.5)}));
  p.setPen(IconPen(kIconEdge, 1.2));
  p.setBrush(QColor(230, 70, 30));
  // United into one path, the pin gets a single outline; drawn one by one, the shapes would show
  // their edges where they overlap.
  p.drawPath(head.united(tip));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 12), 3.8, 3.8);
}

void ViewportIcon(QPainter &p) {
  const QRectF frame(4, 7, 24, 18);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 180, 235, 150));
  p.drawRect(frame);
  p.setPen(IconPen(QColor(20, 60, 140), 1));
  p.drawLine(QPointF(16, 11), QPointF(16, 21));
  p.drawLine(QPointF(11, 16), QPointF(21, 16));
  // Corner brackets, as a camera's finder marks its field.
  p.setPen(IconPen(QColor(20, 40, 90), 2.4));
  const double l = frame.left(), r = frame.right(), t = frame.top(), b = frame.bottom(), k = 6;
  // Each bracket runs through its corner as the middle point of one polyline, so that the round
  // join closes the angle. The arms are k = 6 long.
  for (const auto &corner : {QPolygonF({QPointF(l, t + k), QPointF(l, t), QPointF(l + k, t)}),
                             QPolygonF({QPointF(r - k, t), QPointF(r, t), QPointF(r, t + k)}),
                             QPolygonF({QPointF(r, b - k), QPointF(r, b), QPointF(r - k, b)}),
                             QPolygonF({QPointF(l + k, b), QPointF(l, b), QPointF(l, b - k)})})
    p.drawPolyline(corner);
}

void SonarIcon(QPainter &p) {
  const QPointF head(16, 28);
  const QColor green(0, 150, 80);
  QPainterPath fan;
  fan.moveTo(head);
  // Qt counts these angles in degrees anticlockwise from three o'clock: from 55 over 70 to 125,
  // centred on straight up. Because the path stands at the head, arcTo first adds the line out to
  // the arc, and closing adds the one back.
  fan.arcTo(QRectF(head.x() - 24, head.y() - 24, 48, 48), 55, 70);
  fan.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 170, 90, 90));
  p.drawPath(fan);
  p.setBrush(Qt::NoBrush);
  p.setPen(IconPen(green, 1.8));
  for (double r : {8.0, 15.0, 22.0}) {
    QPainterPath arc;
    // Moves to the arc's start without drawing; otherwise arcTo would add a line from the path's
    // origin at the icon's corner.
    arc.arcMoveTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), 55);
    arc.arcTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), 55, 70);
    p.drawPath(arc);
  }
  // The sonar's body comes last, as it covers the point where the fan's sides meet.
  p.setPen(IconPen(kIconEdge, 1));
  p.setBrush(QColor(60, 60, 60));
  p.drawRoundedRect(QRectF(12.5, 25.5, 7, 5), 1.5, 1.5);
}

// The diver-down flag: red with a white diagonal.
void DiverIcon(QPainter &p) {
  const QRectF flag(3, 6, 26, 20);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(215, 25, 25));
  p.drawRect(flag);
  // The clip is for the stripe alone: were it still on for the border below, the outer half of
  // that line would be cut away.
  p.save();
  p.setClipRect(flag);
  // This pen has Qt's default square caps, so the stripe runs past both corners and fills them;
  // the clip trims what sticks out.
  p.setPen(QPen(Qt::white, 5.5));
  p.drawLine(flag.topLeft(), flag.bottomRight());
  p.restore();
  p.setPen(IconPen(kIconEdge, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(flag);
}

void WheelIcon(QPainter &p) {
  const QPointF c(16, 16);
  const QColor wood(135, 80, 30);
  p.setPen(IconPen(wood, 2));
  // Spokes and knobs go down first, then the rim and the hub, which hides where the spokes meet.
  // Knob i sits at i times 45 degrees, the same angle as its spoke.
  for (int i = 0; i < 8; ++i) {
    const double a = i * std::numbers::pi / 4;
    p.drawLine(c, QPointF(c.x() + 13.5 * std::cos(a), c.y() + 13.5 * std::sin(a)));
  }
  p.setBrush(wood);
  for (int i = 0; i < 8; ++i) {
    const double a = i * std::numbers::pi / 4;
    p.drawEllipse(QPointF(c.x() + 13.5 * std::cos(a), c.y() + 13.5 * std::sin(a)), 1.6, 1.6);
  }
  // The rim is a ring only; a brush left on would hide the spokes inside it.
  p.setBrush(Qt::NoBrush);
  p.setPen(IconPen(wood.darker(140), 2.6));
  p.drawEllipse(c, 9.5, 9.5);
  p.setPen(IconPen(kIconEdge, 1));
  p.setBrush(wood.lighter(120));
  p.drawEllipse(c, 3, 3);
}

void CommentIcon(QPainter &p) {
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(3, 4, 26, 18), 4, 4);
  QPainterPath tail;
  // The tail starts at y = 20, inside the bubble that ends at 22, so that the union leaves no line
  // between them.
  tail.addPolygon(QPolygonF({QPointF(8, 20), QPointF(15, 20), QPointF(6.5, 28.5), QPointF(8, 20)}));
  p.setPen(IconPen(kIconEdge, 1.3));
  p.setBrush(QColor(250, 250, 240));
  p.drawPath(bubble.united(tail));
  p.setPen(IconPen(QColor(90, 90, 90), 1.6));
  p.drawLine(QPointF(8, 9), QPointF(24, 9));
  p.drawLine(QPointF(8, 13), QPointF(24, 13));
  p.drawLine(QPointF(8, 17), QPointF(18, 17));
}

// A mine-like object: a horned sphere on its mooring.
void MloIcon(QPainter &p) {
  const QPointF c(16, 15);
  const QColor body(45, 45, 50);
  p.setPen(IconPen(QColor(90, 90, 90), 1.2));
  // The mooring starts at the sphere's lowest point, 15 + 8 = 23.
  p.drawLine(QPointF(16, 23), QPointF(16, 30));
  // The horns, over a light rim that shows them on a dark chart.
  const auto horns = [&p, c](const QColor &colour, double extra) {
    p.setPen(IconPen(colour, 1.8 + extra));
    p.setBrush(colour);
    for (int i = 0; i < 8; ++i) {
      // The half step turns the horns to 22.5, 67.5 degrees and so on, so that none points
      // straight down along the mooring.
      const double a = i * std::numbers::pi / 4 + std::numbers::pi / 8;
      const QPointF tip(c.x() + 11.5 * std::cos(a), c.y() + 11.5 * std::sin(a));
      p.drawLine(c, tip);
      p.drawEllipse(tip, 1.4, 1.4);
    }
  };
  horns(QColor(225, 225, 230, 200), 1.4);
  // The horns are lines from the centre; the sphere drawn afterwards hides their inner 8 units and
  // leaves the outer 3.5 and the tips.
  horns(body, 0);
  // The bright centre lies up and left of the sphere's own, which makes it look lit from there;
  // past radius 10 the body colour goes on.
  QRadialGradient shade(QPointF(13, 12), 10);
  shade.setColorAt(0, QColor(150, 150, 160));
  shade.setColorAt(1, body);
  p.setPen(IconPen(QColor(210, 210, 215), 1));
  p.setBrush(shade);
  p.drawEllipse(c, 8, 8);
}

QImage DrawnIcon(const std::function<void(QPainter &)> &draw) {
  QImage icon(kMarkerIconSide, kMarkerIconSide, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto it.
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return icon;
}

} // namespace

// A marker's index picks its icon by place: red flag 0, blue 1, green 2, buoy 3, up to 13.
// Inserting or reordering would change existing markers' pictures, and kMarkerIconCount has to
// follow the list's length.
QList<QImage> BuiltInMarkerIcons() {
  return {DrawnIcon([](QPainter &p) { FlagIcon(p, QColor(220, 30, 30)); }),
          DrawnIcon([](QPainter &p) { FlagIcon(p, QColor(30, 80, 220)); }),
          DrawnIcon([](QPainter &p) { FlagIcon(p, QColor(20, 160, 50)); }),
          DrawnIcon(BuoyIcon),
          DrawnIcon(AnchorIcon),
          DrawnIcon(RockIcon),
          DrawnIcon(DangerIcon),
          DrawnIcon(PoiIcon),
          DrawnIcon(ViewportIcon),
          DrawnIcon(SonarIcon),
          DrawnIcon(DiverIcon),
          DrawnIcon(WheelIcon),
          DrawnIcon(CommentIcon),
          DrawnIcon(MloIcon)};
}
