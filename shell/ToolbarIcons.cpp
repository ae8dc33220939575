/*
 * Paints tool-bar icons in code with QPainter. ToolbarIcon asks Picture for a pixmap at each size;
 * Picture scales the painter so that Draw can work in fixed 24-unit coordinates. Draw picks the
 * shapes by enum value, sharing the printer, film, page and gear helpers between related pictures.
 * Helpers leave their own pen and brush set, so code that draws after them sets what it needs.
 * ToolbarIconOfImage maps image indexes onto the same pictures.
 */
#include "shell/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>
#include <numbers>

namespace {

const QColor kInk(40, 40, 40);
const QColor kOnBack(255, 236, 150);

// A small gear in the lower right corner: the picture's settings.
void Gear(QPainter &p, QPointF centre, double r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 90, 140));
  QPolygonF teeth;
  // Sixteen points, 22.5 degrees apart, alternate between the full radius and 0.72 of it, which
  // gives eight teeth. With r = 5 the tips lie at 5 and the notches at 3.6.
  for (int i = 0; i < 16; ++i) {
    const double a = i * std::numbers::pi / 8;
    const double rr = i % 2 ? r * 0.72 : r;
    teeth << centre + QPointF(rr * std::cos(a), rr * std::sin(a));
  }
  p.drawPolygon(teeth);
  // The pen is still off here, so the white hub gets no outline.
  p.setBrush(Qt::white);
  p.drawEllipse(centre, r * 0.3, r * 0.3);
}

void Printer(QPainter &p) {
  p.setPen(QPen(kInk, 0.8));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(7, 3, 10, 7)); // the paper
  p.setBrush(QColor(150, 150, 150));
  p.drawRoundedRect(QRectF(3, 9, 18, 8), 1.5, 1.5);
  p.setBrush(Qt::white);
  // Drawn after the body, so that it covers the body's lower edge and seems to come out of it.
  p.drawRect(QRectF(7, 14, 10, 6)); // the page out
  p.setPen(QPen(kInk, 0.6));
  p.drawLine(QPointF(9, 16.5), QPointF(15, 16.5));
  p.drawLine(QPointF(9, 18.5), QPointF(14, 18.5));
}

void Film(QPainter &p) {
  p.setPen(QPen(kInk, 0.8));
  p.setBrush(QColor(60, 60, 70));
  p.drawRect(QRectF(2, 5, 20, 14));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // Holes start at x = 3.5, 7.5, 11.5, 15.5 and 19.5; the last ends at 21.5, just inside the
  // strip's right edge at 22.
  for (int i = 0; i < 5; ++i) {
    p.drawRect(QRectF(3.5 + i * 4, 6, 2, 1.5));
    p.drawRect(QRectF(3.5 + i * 4, 16.5, 2, 1.5));
  }
  p.setBrush(QColor(170, 200, 230));
  p.drawRect(QRectF(4, 8.5, 16, 7));
}

void Page(QPainter &p) {
  QPainterPath page;
  page.moveTo(5, 2);
  page.lineTo(14, 2);
  page.lineTo(19, 7);
  page.lineTo(19, 22);
  page.lineTo(5, 22);
  page.closeSubpath();
  p.setPen(QPen(kInk, 0.8));
  p.setBrush(Qt::white);
  p.drawPath(page);
  p.drawLine(QPointF(14, 2), QPointF(14, 7));
  p.drawLine(QPointF(14, 7), QPointF(19, 7));
  p.setPen(QPen(QColor(120, 120, 120), 0.8));
  // Gives three text lines, at y = 10, 13 and 16; the next step, 19, is past the limit.
  for (int y = 10; y <= 18; y += 3) p.drawLine(QPointF(7.5, y), QPointF(16.5, y));
}

// Draws one picture on a 24 x 24 grid, scaled to the pixmap's size.
void Draw(QPainter &p, TToolPicture picture) {
  using P = TToolPicture;
  // The pictures of an active state. A new one has to be added here as well as to the switch, or
  // it gets no highlighted backing.
  const bool on = picture == P::Playing || picture == P::Recording || picture == P::QuickPrintOn ||
                  picture == P::SideBarShown || picture == P::Capturing;
  // The backing goes down first because the picture is painted over it.
  if (on) {
    p.setPen(QPen(QColor(200, 160, 40), 1));
    p.setBrush(kOnBack);
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 3, 3);
  }
  switch (picture) {
  case P::Play:
  // Both states draw the same triangle; only the backing tells them apart.
  case P::Playing:
    p.setPen(QPen(QColor(20, 100, 20), 0.8));
    p.setBrush(QColor(40, 170, 40));
    p.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(19, 12), QPointF(7, 20)}));
    break;
  case P::Record:
  case P::Recording:
    p.setPen(QPen(QColor(120, 0, 0), 0.8));
    p.setBrush(picture == P::Recording ? QColor(255, 30, 30) : QColor(190, 40, 40));
    p.drawEllipse(QPointF(12, 12), 7, 7);
    break;
  case P::Stop:
    p.setPen(QPen(QColor(20, 30, 90), 0.8));
    p.setBrush(QColor(50, 70, 170));
    p.drawRect(QRectF(6, 6, 12, 12));
    break;
  case P::FileSetup:
    Page(p);
    // The gear comes after the page so that it lies on top; centred at 17 with radius 5, it
    // reaches 22 and stays within the grid.
    Gear(p, QPointF(17, 17), 5);
    break;
  case P::Print:
    Printer(p);
    break;
  case P::PrinterSetup:
    Printer(p);
    Gear(p, QPointF(18, 18), 5);
    break;
  case P::QuickPrintOff:
  case P::QuickPrintOn:
    Printer(p);
    p.setPen(QPen(QColor(150, 100, 0), 0.6));
    p.setBrush(QColor(255, 200, 0));
    // The lightning bolt overlaps the printer, so it has to follow it.
    p.drawPolygon(QPolygonF({QPointF(17, 1), QPointF(13, 9), QPointF(16, 9), QPointF(14, 15), QPointF(21, 6),
                             QPointF(17.5, 6), QPointF(20, 1)}));
    break;
  case P::SideBarHidden:
  case P::SideBarShown:
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2, 4, 20, 16));
    p.setBrush(picture == P::SideBarShown ? QColor(50, 90, 190) : QColor(225, 225, 225));
    p.drawRect(QRectF(2, 4, 7, 16));
    break;
  case P::StartCapture:
  case P::Capturing:
    Film(p);
    p.setPen(QPen(QColor(120, 0, 0), 0.6));
    p.setBrush(picture == P::Capturing ? QColor(255, 30, 30) : QColor(190, 40, 40));
    p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
    break;
  case P::StopCapture:
    Film(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 70, 170));
    p.drawRect(QRectF(9, 9, 6, 6));
    break;
  case P::CaptureSetup:
    Film(p);
    Gear(p, QPointF(18, 18), 5);
    break;
  case P::Snapshot:
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(QColor(90, 90, 100));
    p.drawRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
    p.drawRect(QRectF(8, 4, 8, 3));
    p.setBrush(QColor(170, 200, 230));
    p.drawEllipse(QPointF(12, 13.5), 4.5, 4.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(18.5, 9.5), 1, 1);
    break;
  }
}

QPixmap Picture(TToolPicture picture, int side) {
  QPixmap pixmap(side, side);
  // A new pixmap's contents are undefined, so it is cleared before painting; what Draw leaves
  // uncovered stays transparent.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Pen widths scale along with the shapes: at side 32 the factor is 1.33, so a 0.8 pen comes out
  // about 1.07 pixels wide.
  p.scale(side / 24.0, side / 24.0);
  Draw(p, picture);
  return pixmap;
}

} // namespace

QIcon ToolbarIcon(TToolPicture picture) {
  QIcon icon;
  // Each size is painted afresh rather than stretched from the other, which keeps the edges sharp
  // at both.
  for (int side : {24, 32}) icon.addPixmap(Picture(picture, side));
  return icon;
}

QIcon ToolbarIconOfImage(int imageIndex) {
  using P = TToolPicture;
  switch (imageIndex) {
  case 0:
    return ToolbarIcon(P::Play);
  case 34:
    return ToolbarIcon(P::Playing);
  case 1:
    return ToolbarIcon(P::Record);
  case 35:
    return ToolbarIcon(P::Recording);
  case 12:
    return ToolbarIcon(P::QuickPrintOff);
  case 37:
    return ToolbarIcon(P::QuickPrintOn);
  case 32:
    return ToolbarIcon(P::SideBarHidden);
  case 38:
    return ToolbarIcon(P::SideBarShown);
  case 5:
    return ToolbarIcon(P::StartCapture);
  case 39:
    return ToolbarIcon(P::Capturing);
  default:
    return QIcon();
  }
}
