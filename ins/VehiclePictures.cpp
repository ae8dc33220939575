/*
 * Paints the plain upright pictures and turns them, and draws sloping lines with soft edges.
 * RotateImage works backwards, from each destination pixel to the source pixel it shows, so a turn
 * leaves no holes. DrawAntialiasedLine shares its colour between two neighbouring pixels through
 * BlendPixel, whose two weights add up to 256. No state is kept between calls.
 */
#include "ins/VehiclePictures.h"

#include "core/base/Arith.h"

#include <QPainter>
#include <cmath>
#include <cstdlib>

void RotateImage(const QImage &source, QImage &destination, double angle, int top, int left, int cx, int cy) {
  const double phi = -angle * M_PI / 180.0;
  const double c = std::cos(phi), s = std::sin(phi);
  const int sw = source.width(), sh = source.height();
  for (int y = destination.height() - 1; y >= 0; --y) {
    uchar *dst = destination.scanLine(y);
    for (int x = destination.width() - 1; x >= 0; --x) {
      // Doubled coordinates about the pixel centres, so that the turn is
      // symmetric about the centre point.
      const double h = 2.0 * (x - cx - left) + 1, m = 2.0 * (y - cy - top) + 1;
      // An odd number 2k + 1 stands for pixel offset k, so at angle 0 an h of 7 gives u = 3 again.
      // At 90 degrees u follows the y offset and w becomes -k - 1, which brings what was above the
      // centre to its right.
      const int64_t u = (Round(c * h - s * m) - 1) / 2;
      const int64_t w = (Round(s * h + c * m) - 1) / 2;
      const int64_t sx = cx + u, sy = cy + w;
      if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
      const uchar *src = source.constScanLine(int(sy)) + 3 * sx;
      dst[3 * x] = src[0];
      dst[3 * x + 1] = src[1];
      dst[3 * x + 2] = src[2];
    }
  }
}

namespace {

void BlendPixel(QImage &bitmap, int x, int y, const QColor &colour, int weight) {
  if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height()) return;
  const QColor old = bitmap.pixelColor(x, y);
  auto mix = [weight](int c, int p) { return (weight * c + (256 - weight) * p) / 256; };
  bitmap.setPixelColor(
      x, y, QColor(mix(colour.red(), old.red()), mix(colour.green(), old.green()), mix(colour.blue(), old.blue())));
}

} // namespace

void DrawAntialiasedLine(QImage &bitmap, int x1, int y1, const QColor &colour, int x2, int y2) {
  // Takes the single point too, where both lengths are 0 and the division for grad below would
  // fail.
  if (x1 == x2 || y1 == y2) {
    QPainter p(&bitmap);
    p.setPen(colour);
    p.drawLine(x1, y1, x2, y2);
    return;
  }
  const int dx = x2 - x1, dy = y2 - y1;
  if (std::abs(dx) >= std::abs(dy)) {
    const int step = dx > 0 ? 1 : -1;
    // From (0, 0) to (4, 2) grad is 128, so at x = 1 the colour is split evenly between y = 0 and
    // y = 1.
    const int64_t grad = int64_t(dy) * 256 / std::abs(dx); // 1/256 pixel a step
    int64_t yy = int64_t(y1) * 256;
    for (int x = x1; x != x2 + step; x += step, yy += grad) {
      const int f = int(yy & 255);
      // The shift rounds down to match f, which stays in 0..255: yy = -128 gives y = -1 and f =
      // 128.
      const int y = int(yy >> 8);
      BlendPixel(bitmap, x, y, colour, 256 - f);
      BlendPixel(bitmap, x, y + 1, colour, f);
    }
  } else {
    const int step = dy > 0 ? 1 : -1;
    const int64_t grad = int64_t(dx) * 256 / std::abs(dy);
    int64_t xx = int64_t(x1) * 256;
    for (int y = y1; y != y2 + step; y += step, xx += grad) {
      const int f = int(xx & 255);
      const int x = int(xx >> 8);
      BlendPixel(bitmap, x, y, colour, 256 - f);
      BlendPixel(bitmap, x + 1, y, colour, f);
    }
  }
}

QImage VehiclePicture(TVehiclePicture which) {
  const bool side = which == TVehiclePicture::VehicleSide || which == TVehiclePicture::TMSSide;
  const bool tms = which == TVehiclePicture::TMSSide || which == TVehiclePicture::TMSRear;
  // RGB888 is needed because RotateImage steps three bytes a pixel.
  QImage img(side ? 160 : 100, 80, QImage::Format_RGB888);
  img.fill(Qt::black);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor body = tms ? QColor(200, 200, 60) : QColor(230, 120, 20);
  p.setPen(Qt::white);
  p.setBrush(body);
  if (side) {
    p.drawRect(10, 20, 140, 36); // frame
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(20, 56, 120, 10);           // skid
    p.drawRect(tms ? 70 : 130, 8, 20, 12); // tether or camera
  } else {
    p.drawRect(10, 20, 80, 36);
    p.setBrush(QColor(90, 90, 90));
    p.drawEllipse(14, 30, 14, 14); // thrusters
    p.drawEllipse(72, 30, 14, 14);
  }
  return img;
}
