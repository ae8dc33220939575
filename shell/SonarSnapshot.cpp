#include "shell/SonarSnapshot.h"

#include "logging/Geodesy.h"

#include <QPainter>
#include <algorithm>

namespace {

// The picture's pixel, the point held inside it; opaque black for none.
QRgb Sample(const QImage &picture, int x, int y) {
  if (picture.isNull()) return qRgb(0, 0, 0);
  return picture.pixel(std::clamp(x, 0, picture.width() - 1), std::clamp(y, 0, picture.height() - 1)) | 0xFF000000u;
}

QImage Square(int side, QRgb background) {
  QImage square(std::max(side, 1), std::max(side, 1), QImage::Format_RGB32);
  square.fill(background);
  return square;
}

} // namespace

QImage CutSonarSquare(const QImage &picture, int side, TDisplayModes mode, const QPoint *freeOrigin) {
  const int w = picture.width(), h = picture.height(), half = side / 2;
  QPoint at, sample;
  switch (mode) {
  case dmLeft:
    at = {half, (side - h) / 2}, sample = {w - 5, h - 5};
    break;
  case dmDown:
    at = {(side - w) / 2, half}, sample = {w - 5, h - 5};
    break;
  case dmRight:
    at = {half - w, (side - h) / 2}, sample = {5, h - 5};
    break;
  case dmUp:
    at = {(side - w) / 2, half - h}, sample = {w - 5, 5};
    break;
  case dmCentre:
    at = {(side - w) / 2, (side - h) / 2}, sample = {w - 5, 5};
    break;
  case dmFree:
    if (!freeOrigin) {
      QImage square = Square(side, qRgb(0, 0, 0));
      QPainter p(&square);
      p.drawImage(square.rect(), picture);
      return square;
    }
    at = {half - freeOrigin->x(), half - freeOrigin->y()}, sample = {1, 1};
    break;
  }
  QImage square = Square(side, Sample(picture, sample.x(), sample.y()));
  // Drawn clipped to the square: an overhang is cut off, symmetrically on a
  // centred axis.
  QPainter p(&square);
  p.drawImage(at, picture);
  return square;
}

QImage CutMultibeamSquare(const QImage &picture, int side, bool lowerHalf) {
  const int w = picture.width(), h = picture.height(), half = side / 2;
  QImage square = Square(side, Sample(picture, w - 5, 5));
  QPainter p(&square);
  p.drawImage(QPoint((side - w) / 2, lowerHalf ? half : half - h), picture);
  return square;
}

QImage TurnSonarSquare(const QImage &square, double degrees) {
  QImage turned(square.size(), QImage::Format_RGB32);
  turned.fill(Sample(square, 5, 5));
  QPainter p(&turned);
  const QPointF centre(square.width() / 2.0, square.height() / 2.0);
  p.translate(centre);
  p.rotate(degrees); // y runs down: positive turns clockwise on the screen
  p.translate(-centre);
  p.drawImage(QPoint(0, 0), square);
  return turned;
}

TWorldFileRecord SonarWorldFile(const TSonarGeoref &r) {
  if (!r.HavePosition) return TWorldFileRecord();
  TENRec grid;
  LatLongToUTM(grid, r.Position, r.Ellipsoid);
  // The upper-left corner: west and north of the sonar by the range. North
  // is up on the grid in both hemispheres (southern northings count from
  // the false northing upwards).
  grid.East -= r.Range;
  grid.North += r.Range;
  if (r.ShipPosition) {
    grid.East += r.Offset.X / 100.0;
    grid.North += r.Offset.Y / 100.0;
  }
  if (r.GridOutput) return TWorldFileRecord::Make(r.PixelSize, grid.East, grid.North);
  TLLRec corner;
  UTMToLatLong(corner, grid, r.Ellipsoid);
  return TWorldFileRecord::Make(r.PixelSize, corner.Lon, corner.Lat);
}
