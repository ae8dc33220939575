/*
 * Blends 32-bit pixels straight into a QImage's memory: small pictures and one-pixel lines, with a
 * colour key to make parts of a picture transparent. Both blending routines cut their work to the
 * destination, then combine pixels through Over, which needs a premultiplied source. They write
 * through raw row pointers, so the destination must hold 32-bit premultiplied pixels.
 * WithTransparentKey turns keyed pixels into zeros, which BlendImage skips.
 */
#include "positioning/ChartRaster.h"

#include "core/base/Arith.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Premultiplied source over destination, per channel with rounding.
inline uint32_t Over(uint32_t s, uint32_t d) {
  const uint32_t sa = s >> 24;
  if (sa == 255) return s;
  const uint32_t inv = 255 - sa;
  // Two channels at a time (red and blue, then alpha and green).
  uint32_t rb = (d & 0x00FF00FFu) * inv + 0x00800080u;
  // Divides by 255 with rounding, without a division: 200 * 127 + 128 = 25528, plus its own high
  // byte 99 is 25627, whose high byte is 100 (200 * 127 / 255 = 99.6).
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((d >> 8) & 0x00FF00FFu) * inv + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  // No channel carries into the next: a premultiplied source channel is at most sa and the scaled
  // destination at most 255 - sa.
  return s + (rb | ag);
}

uint32_t Premultiplied(TColor32 c) { return qPremultiply(QRgb(c)); }

} // namespace

void BlendImage(QImage &dst, const QImage &src, int x, int y) {
  if (src.isNull() || dst.isNull()) return;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(dst.width(), x + src.width()), y1 = std::min(dst.height(), y + src.height());
  if (x0 >= x1 || y0 >= y1) return;
  const bool premultiplied = src.format() == QImage::Format_ARGB32_Premultiplied;
  // Rows reached through the pictures' strides: a track's full redraw
  // pastes hundreds of thousands of small symbols.
  uchar *const dbits = dst.bits();
  const qsizetype dstride = dst.bytesPerLine();
  const uchar *const sbits = src.constBits();
  const qsizetype sstride = src.bytesPerLine();
  for (int row = y0; row < y1; ++row) {
    auto *d = reinterpret_cast<uint32_t *>(dbits + qsizetype(row) * dstride) + x0;
    // Skips what the left and top edges cut off: with x = -3, x0 is 0 and the source starts at its
    // column 3.
    const auto *s = reinterpret_cast<const uint32_t *>(sbits + qsizetype(row - y) * sstride) + (x0 - x);
    for (int n = x1 - x0; n > 0; --n, ++d, ++s) {
      if (*s == 0) continue; // transparent: nothing to blend
      *d = Over(premultiplied ? *s : qPremultiply(*s), *d);
    }
  }
}

void BlendLine(QImage &dst, TPoint a, TPoint b, TColor32 colour) {
  if (dst.isNull()) return;
  const int w = dst.width(), h = dst.height();
  int x = a.X, y = a.Y, xe = b.X, ye = b.Y;
  const auto inside = [w, h](int px, int py) { return px >= 0 && px < w && py >= 0 && py < h; };
  if (!inside(x, y) || !inside(xe, ye)) {
    // Cut to the picture widened by a pixel (Liang-Barsky), then step.
    const double xa = a.X, ya = a.Y, xb = b.X, yb = b.Y;
    const double lo[2] = {-1, -1}, hi[2] = {double(w), double(h)};
    double t0 = 0, t1 = 1;
    const double d[2] = {xb - xa, yb - ya}, p0[2] = {xa, ya};
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0) {
        if (p0[k] < lo[k] || p0[k] > hi[k]) return;
        continue;
      }
      // With w = 50, a line from X -11 to 89 gives ta = 10 / 100 and tb = 61 / 100, so it runs
      // from -1 to 50.
      double ta = (lo[k] - p0[k]) / d[k], tb = (hi[k] - p0[k]) / d[k];
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      if (t0 > t1) return;
    }
    x = int(Round(xa + t0 * d[0]));
    y = int(Round(ya + t0 * d[1]));
    xe = int(Round(xa + t1 * d[0]));
    ye = int(Round(ya + t1 * d[1]));
  }
  const uint32_t c = Premultiplied(colour);
  const int dx = std::abs(xe - x), dy = -std::abs(ye - y);
  const int sx = x < xe ? 1 : -1, sy = y < ye ? 1 : -1;
  int err = dx + dy;
  uchar *const bits = dst.bits();
  const qsizetype stride = dst.bytesPerLine();
  while (true) {
    if (x >= 0 && x < w && y >= 0 && y < h) {
      auto *px = reinterpret_cast<uint32_t *>(bits + qsizetype(y) * stride) + x;
      *px = Over(c, *px);
    }
    // Tested after drawing, so the last pixel is included and a line of equal ends draws one
    // pixel.
    if (x == xe && y == ye) break;
    const int e2 = 2 * err;
    // Both steps may be taken in one turn, which moves diagonally: (0,0) to (3,1) visits (1,0),
    // (2,1) and (3,1).
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

QImage WithTransparentKey(const QImage &src, QRgb key) {
  // Unpremultiplied first, so the key is compared with full colours and not with colours scaled by
  // alpha.
  QImage out = src.convertToFormat(QImage::Format_ARGB32);
  const QRgb rgb = key & 0x00FFFFFFu;
  for (int y = 0; y < out.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if (qAlpha(row[x]) != 0 && (row[x] & 0x00FFFFFFu) == rgb) row[x] = 0;
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
