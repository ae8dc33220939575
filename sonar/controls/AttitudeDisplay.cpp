#include "sonar/controls/AttitudeDisplay.h"

#include "core/base/Arith.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRad = std::numbers::pi / 180;

int FontHeight(const QFont &font) { return QFontMetrics(font).height(); }

// Angle of a point seen from a centre, degrees counter-clockwise from the
// right (screen Y down).
double ScreenAngle(QPointF centre, QPointF p) { return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) / kRad; }

// The chord of the circle from a counter-clockwise to b, filled.
void Chord(QPainter &p, QRectF box, QPointF a, QPointF b, const QColor &fill) {
  const QPointF c = box.center();
  const double from = ScreenAngle(c, a);
  double span = ScreenAngle(c, b) - from;
  while (span <= 0) span += 360;
  p.setBrush(fill);
  p.setPen(Qt::black);
  p.drawChord(box, int(std::lround(from * 16)), int(std::lround(span * 16)));
}

} // namespace

QString DegreesLabel(int degrees) { return QStringLiteral("%1\u00B0").arg(degrees, 3, 10, QLatin1Char('0')); }

int HeadingTapeHeight(const QFont &font) { return FontHeight(font) + 11; }

namespace {

// The tape's strip of the picture (its bottom under the ball, or all of it)
// and its scale: whole degrees across it, the heading at its centre line,
// from First to Last with room for the labels that stand left of their
// ticks.
struct TTapeScale {
  TTapeScale(QSize size, const TAttitudeLook &look, double heading)
      : Tape(look.PitchRollOn
                 ? QRect(0, size.height() - HeadingTapeHeight(look.Font), size.width(), HeadingTapeHeight(look.Font))
                 : QRect(QPoint(0, 0), size)),
        Heading(heading), Ppd(std::max(1, FontHeight(look.Font) / 2)), Cx(Tape.width() / 2),
        LabelShift(int(Round(1.2 * FontHeight(look.Font)))) {
    const int span = Cx / Ppd + 3 + LabelShift / Ppd;
    First = int(std::floor(heading)) - span;
    Last = int(std::ceil(heading)) + span;
  }
  // The pixel column of a degree.
  int Column(double degrees) const { return Tape.left() + int(std::lround(Cx + (degrees - Heading) * Ppd)); }

  QRect Tape;
  double Heading;
  int Ppd, Cx, LabelShift; // pixels a degree, the centre line, a label's left of its tick
  int First = 0, Last = 0;
};

// The heading box at the bottom of the tape: 40 pixels wide, or as wide
// as the heading and a margin where the font is wider than that allows
// (a three-figure heading in a wide face lost its ends: "350.C").
QFont HeadingBoxFont(const TAttitudeLook &look) {
  QFont font = look.Font;
  font.setPointSize(11);
  font.setBold(true);
  return font;
}

QString HeadingBoxText(double heading) { return QString::number(heading, 'f', 1); }

QRect HeadingBox(const TTapeScale &scale, const TAttitudeLook &look) {
  const QFontMetrics metrics(HeadingBoxFont(look));
  const int w = std::max(40, metrics.horizontalAdvance(HeadingBoxText(scale.Heading)) + 4);
  const int h = metrics.height();
  return {scale.Tape.left() + scale.Cx - w / 2, scale.Tape.bottom() + 1 - h, w, h};
}

// A degree label of the tape: where it goes and how it looks.
struct TTapeLabel {
  QRect Box;
  QString Text;
  QFont Font;
  QColor Colour;
};

// Every tenth degree across the tape, labelled, the heading at its centre
// line; a label the tape's edge would cut is left out (half a number at the
// left end read as one the caption beside the tape covered), and so is one
// the heading box would cover in part ("230°" read "30°").
std::vector<TTapeLabel> HeadingTapeLabels(QSize size, const TAttitudeLook &look, const TAttitude &a) {
  std::vector<TTapeLabel> labels;
  const TTapeScale scale(size, look, a.Compass);
  const QRect &tape = scale.Tape;
  const QRect headingBox = HeadingBox(scale, look);
  QFont plain = look.Font;
  QFont font = plain;
  QColor colour = look.TickColor; // until the first label that is no multiple of 30
  for (int d = scale.First; d <= scale.Last; ++d) {
    const int deg = ((d % 360) + 360) % 360;
    if (deg % 10 != 0) continue;
    if (deg % 90 == 0) {
      font = plain;
      font.setBold(true);
      font.setPointSizeF(plain.pointSizeF() + 2);
      colour = Qt::darkGreen;
    } else if (deg % 30 != 0) {
      font = plain;
      colour = look.FontColor;
    }
    const int x = scale.Column(d);
    const QString text = DegreesLabel(deg);
    const QFontMetrics fm(font);
    // Figures stand on the baseline: below it the tape may end.
    const int top = tape.top() + 10;
    const QRect box(x - scale.LabelShift, top, fm.horizontalAdvance(text),
                    std::min(fm.height(), tape.bottom() + 1 - top));
    if (box.left() <= tape.left() || box.right() >= tape.right() || box.intersects(headingBox)) continue;
    labels.push_back({box, text, font, colour});
  }
  return labels;
}

} // namespace

QList<QRect> HeadingTapeTextBoxes(QSize size, const TAttitudeLook &look, const TAttitude &a) {
  QList<QRect> boxes;
  if (!look.CompassOn) return boxes;
  for (const TTapeLabel &l : HeadingTapeLabels(size, look, a)) boxes.push_back(l.Box);
  return boxes;
}

void PaintHeadingTape(QImage &image, const TAttitudeLook &look, const TAttitude &a) {
  const TTapeScale scale(image.size(), look, a.Compass);
  const QRect &tape = scale.Tape;
  const int cx = scale.Cx;
  QPainter p(&image);
  p.fillRect(tape, look.CompassBackColor);
  p.setPen(look.TickColor);
  p.drawLine(tape.left() + cx, tape.top(), tape.left() + cx, tape.bottom());

  // Whole degrees across the tape, the heading at the centre line.
  const double h = a.Compass;
  if (look.TargetBrgOn) {
    // The target's bearing the way nearer to the heading.
    double t = std::fmod(a.TargetBrg - h, 360.0);
    if (t > 180) t -= 360;
    if (t < -180) t += 360;
    const int x = scale.Column(h + t);
    if (x >= tape.left() && x <= tape.right()) p.fillRect(x - 1, tape.top(), 3, tape.height(), look.TargetBrgColor);
  }
  for (int d = scale.First; d <= scale.Last; ++d) {
    const int x = scale.Column(d);
    const int deg = ((d % 360) + 360) % 360;
    const int len = deg % 10 == 0 ? 10 : deg % 5 == 0 ? 7 : 4;
    p.setPen(look.TickColor);
    p.drawLine(x, tape.top(), x, tape.top() + len - 1);
  }
  for (const TTapeLabel &l : HeadingTapeLabels(image.size(), look, a)) {
    p.setFont(l.Font);
    p.setPen(l.Colour);
    p.drawText(QPoint(l.Box.left(), l.Box.top() + QFontMetrics(l.Font).ascent()), l.Text);
  }

  // The heading box at the bottom of the tape.
  const QRect box = HeadingBox(scale, look);
  p.fillRect(box, QColor(128, 128, 128));
  p.setFont(HeadingBoxFont(look));
  p.setPen(Qt::yellow);
  p.drawText(box, Qt::AlignCenter, HeadingBoxText(h));
}

QRect HeadingTapeHeadingBox(QSize size, const TAttitudeLook &look, const TAttitude &a) {
  if (!look.CompassOn) return {};
  return HeadingBox(TTapeScale(size, look, a.Compass), look);
}

void PaintAttitudeBall(QImage &image, const TAttitudeLook &look, const TAttitude &a) {
  const int tapeH = look.CompassOn ? HeadingTapeHeight(look.Font) : 0;
  const int cx = image.width() / 2;
  const int cy = look.CompassOn ? (image.height() - tapeH) / 2 : image.height() / 2;
  const int R = std::max(1, std::min(cx, cy));
  double phi = std::remainder(-a.Roll * kRad, 2 * std::numbers::pi);
  const double theta = std::clamp(a.Pitch * kRad, -std::numbers::pi, std::numbers::pi);
  QPainter p(&image);
  const QRect square(cx - R, cy - R, 2 * R, 2 * R);
  p.fillRect(square, look.Color);
  if (look.CompassOn) {
    p.setPen(look.TickColor);
    p.setBrush(Qt::NoBrush);
    p.drawRect(square.adjusted(0, 0, -1, -1));
  }
  // The horizon's ends on the circle; ground below it, sky above.
  const double c = R * std::cos(theta), d = R * std::sin(theta);
  const QPointF p1(std::round(cx - c * std::cos(phi) - d * std::sin(phi)),
                   std::round(cy - c * std::sin(phi) + d * std::cos(phi)));
  const QPointF p2(std::round(cx + c * std::cos(phi) - d * std::sin(phi)),
                   std::round(cy + c * std::sin(phi) + d * std::cos(phi)));
  const QRectF circle(cx - R, cy - R, 2 * R, 2 * R);
  Chord(p, circle, p1, p2, look.GroundColor);
  Chord(p, circle, p2, p1, look.SkyColor);
  // Fixed wings.
  p.setPen(Qt::black);
  p.drawLine(square.left(), cy, cx - 20, cy);
  p.drawLine(cx + 20, cy, square.right(), cy);
  // Roll axis through the horizon's midpoint.
  const int hh = int(R * std::sin(theta));
  const QPoint mid(cx - int(std::sin(phi) * hh), cy + int(std::cos(phi) * hh));
  p.drawLine(QPoint(cx + int(R * std::sin(phi)), cy - int(R * std::cos(phi))), mid);
  p.setPen(Qt::yellow);
  p.drawLine(mid, QPoint(cx - int(R * std::sin(phi)), cy + int(R * std::cos(phi))));
  // Pitch ladder every 15 degrees within 60 of the horizon.
  for (int i = -6; i <= 6; ++i) {
    const double pd = 15 * i + a.Pitch;
    if (!(pd > -60 && pd < 60)) continue;
    const double e = R * std::sin(pd * kRad);
    const QPoint centre(int(cx - e * std::sin(phi)), int(cy + e * std::cos(phi)));
    QPoint half(int(R / 4.0 * std::cos(phi)), int(R / 4.0 * std::sin(phi)));
    if (std::abs(i) == 3 || std::abs(i) == 6) half *= 2;
    p.setPen(i < 0 ? QColor(Qt::black) : QColor(Qt::yellow));
    p.drawLine(centre - half, centre + half);
  }
}

void PaintAttitude(QImage &image, const TAttitudeLook &look, const TAttitude &a) {
  if (image.isNull()) return;
  image.fill(look.Color);
  if (look.PitchRollOn) PaintAttitudeBall(image, look, a);
  if (look.CompassOn) PaintHeadingTape(image, look, a);
}

namespace {

// One text of the card: where it goes and how it looks.
struct TCardText {
  QRect Box;
  QString Text;
  QColor Back, Fore;
  bool Shown; // a half card shows what lies on or above its horizon
  // A label that would run into one drawn before it is left out.
  bool Drawn = true;
};

// The card's geometry in a picture of a size: its centre, the radius of
// its ring and its texts (the heading, then the twelve labels).
struct TCardLayout {
  QPoint Centre;
  int Ring = 1;
  std::vector<TCardText> Texts;
};

TCardLayout LayoutCompassCard(QSize size, const TCompassLook &look, double compass) {
  TCardLayout card;
  const QFontMetrics fm(look.Font);
  const QString heading = DegreesLabel(int(Round(compass)) % 360);
  const int g = fm.horizontalAdvance(heading) / 2 + 2, h = fm.height();
  const QRect r(QPoint(0, 0), size);
  int R;
  if (look.View == cvFull) {
    card.Centre = QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
    R = std::min(r.width(), r.height()) / 2 - g;
  } else {
    // The horizon sits half a text line above the bottom edge, so that the
    // labels lying on it (east and west of the heading) show whole.
    card.Centre = QPoint(r.left() + r.width() / 2, r.bottom() - h / 2);
    R = std::min(r.width() / 2, card.Centre.y() - r.top()) - g;
  }
  R = std::max(1, R);
  card.Ring = std::max(1, R - g);
  const QPoint c = card.Centre;
  const int headingTop = look.View == cvFull ? c.y() - h / 2 : c.y() - h;
  card.Texts.push_back({QRect(c.x() - g, headingTop, 2 * g, h), heading, look.BackColor, look.TickColor, true});
  for (int k = 1; k <= 12; ++k) {
    const int deg = 30 * k;
    const double sa = std::fmod(compass + 360 - deg, 360.0) * kRad;
    const QPoint at(c.x() - int(std::lround(std::sin(sa) * R)), c.y() - int(std::lround(std::cos(sa) * R)));
    TCardText t{QRect(), DegreesLabel(deg), look.BackColor, look.TickColor, look.View == cvFull || at.y() <= c.y()};
    if (deg == 360) t = {QRect(), QStringLiteral(" N "), look.NorthColor, look.NorthFontColor, t.Shown};
    if (deg == 180) t = {QRect(), QStringLiteral(" S "), look.SouthColor, look.SouthFontColor, t.Shown};
    const int w = fm.horizontalAdvance(t.Text);
    t.Box = QRect(at.x() - w / 2, at.y() - h / 2, w, h);
    card.Texts.push_back(t);
  }
  // On a small card the labels crowd: the heading comes first, then the
  // four cardinal points, then the rest, each only where it has room.
  std::vector<QRect> taken{card.Texts[0].Box};
  for (const int k : {12, 3, 6, 9, 1, 2, 4, 5, 7, 8, 10, 11}) {
    TCardText &t = card.Texts[size_t(k)];
    if (!t.Shown) continue;
    t.Drawn = std::none_of(taken.begin(), taken.end(), [&](const QRect &o) { return o.intersects(t.Box); });
    if (t.Drawn) taken.push_back(t.Box);
  }
  return card;
}

} // namespace

void PaintCompassCard(QImage &image, const TCompassLook &look, double compass) {
  if (image.isNull()) return;
  image.fill(look.BackColor);
  QPainter p(&image);
  p.setFont(look.Font);
  const TCardLayout card = LayoutCompassCard(image.size(), look, compass);
  const QPoint c = card.Centre;
  const int ring = card.Ring;
  p.setPen(look.TickColor);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, ring, ring);
  p.drawText(card.Texts[0].Box, Qt::AlignCenter, card.Texts[0].Text);
  // The lubber mark at the top of the card.
  const int top = c.y() - ring + 1;
  const QPoint arrow[3] = {QPoint(c.x(), top), QPoint(c.x() - 4, top + 8), QPoint(c.x() + 4, top + 8)};
  p.setPen(look.ArrowColor);
  p.setBrush(look.ArrowColor);
  p.drawPolygon(arrow, 3);
  for (int k = 1; k <= 12; ++k) {
    const double sa = std::fmod(compass + 360 - 30 * k, 360.0) * kRad;
    auto at = [&](double radius) {
      return QPoint(c.x() - int(std::lround(std::sin(sa) * radius)), c.y() - int(std::lround(std::cos(sa) * radius)));
    };
    p.setPen(look.TickColor);
    p.drawLine(at(ring), at(ring - 5));
    const TCardText &t = card.Texts[size_t(k)];
    if (!t.Drawn) continue;
    p.fillRect(t.Box, t.Back);
    p.setPen(t.Fore);
    p.drawText(t.Box, Qt::AlignCenter, t.Text);
  }
}

QList<QRect> CompassCardTextBoxes(QSize size, const TCompassLook &look, double compass) {
  QList<QRect> boxes;
  for (const TCardText &t : LayoutCompassCard(size, look, compass).Texts)
    if (t.Shown && t.Drawn) boxes.push_back(t.Box);
  return boxes;
}

// ---------------------------------------------------------------------------

TInstrumentControl::TInstrumentControl(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TInstrumentControl::Redraw() {
  if (bitmap_.size() != size()) bitmap_ = QImage(size(), QImage::Format_RGB32);
  if (!bitmap_.isNull()) DrawPicture(bitmap_);
  update();
}

void TInstrumentControl::paintEvent(QPaintEvent *) { QPainter(this).drawImage(0, 0, bitmap_); }

void TInstrumentControl::resizeEvent(QResizeEvent *) { Redraw(); }

void TInstrumentControl::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange) {
    FontChanged();
    Redraw();
  }
  QWidget::changeEvent(event);
}

TAttitudeDisplay::TAttitudeDisplay(QWidget *parent) : TInstrumentControl(parent) { look_.Font = font(); }

void TAttitudeDisplay::SetCompass(double v) {
  a_.Compass = v;
  Redraw();
}
void TAttitudeDisplay::SetTargetBrg(double v) {
  a_.TargetBrg = v;
  Redraw();
}
void TAttitudeDisplay::SetPitch(double v) {
  a_.Pitch = v;
  Redraw();
}
void TAttitudeDisplay::SetRoll(double v) {
  a_.Roll = v;
  Redraw();
}
void TAttitudeDisplay::SetAttitude(double compass, double roll, double pitch) {
  a_.Compass = compass;
  a_.Roll = roll;
  a_.Pitch = pitch;
  Redraw();
}
void TAttitudeDisplay::SetLook(const TAttitudeLook &look) {
  look_ = look;
  Redraw();
}

TCompassDisplay::TCompassDisplay(QWidget *parent) : TInstrumentControl(parent) { look_.Font = font(); }

void TCompassDisplay::SetCompass(double v) {
  compass_ = v;
  Redraw();
}
void TCompassDisplay::SetLook(const TCompassLook &look) {
  look_ = look;
  Redraw();
}
