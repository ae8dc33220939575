/*
 * Blends small pictures and one-pixel lines into 32-bit premultiplied layers by direct arithmetic
 * on their pixel words. The blending rests on one routine, Over, which BlendImage, BlendLine and
 * the sprite's pixel-by-pixel path call. A TRasterTarget holds a layer's pointer, stride and size,
 * so repeated calls skip the cost of asking the image again. TBlendSprite does the format work and
 * builds its per-pixel tables once, in the constructor; Paste then blends whole groups of four
 * where it can and falls back to PasteClipped elsewhere, with the same result.
 */
#include "positioning/charts/ChartRaster.h"

#include "core/base/Arith.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Premultiplied source over destination, per channel with rounding.
inline uint32_t Over(uint32_t s, uint32_t d) {
  const uint32_t sa = s >> 24;
  if (sa == 255) return s;
  const uint32_t inv = 255 - sa;
  // Two channels at a time (red and blue, then alpha and green).
  uint32_t rb = (d & 0x00FF00FFu) * inv + 0x00800080u;
  // Divides by 255 with rounding, without a division: for d = 200 and inv = 127, t = 25400 + 128 =
  // 25528, and (25528 + 99) >> 8 = 100, where the exact quotient is 99.6. The sum never exceeds
  // 65407, so no field carries into its neighbour.
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((d >> 8) & 0x00FF00FFu) * inv + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  // A plain addition is enough while each source channel is at most its alpha; a larger one can
  // carry into the next channel.
  return s + (rb | ag);
}

uint32_t Premultiplied(TColor32 c) { return qPremultiply(QRgb(c)); }

} // namespace

void BlendImage(QImage &dst, const QImage &src, int x, int y) {
  if (src.isNull() || dst.isNull()) return;
  // With x = -3 and a source 10 wide, columns 0 to 6 are written, read from source column 3
  // onwards.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(dst.width(), x + src.width()), y1 = std::min(dst.height(), y + src.height());
  if (x0 >= x1 || y0 >= y1) return;
  // Any other format is taken as unpremultiplied ARGB, so src must hold 32 bits a pixel.
  const bool premultiplied = src.format() == QImage::Format_ARGB32_Premultiplied;
  // Rows reached through the pictures' strides: a track's full redraw
  // pastes hundreds of thousands of small symbols.
  uchar *const dbits = dst.bits();
  const qsizetype dstride = dst.bytesPerLine();
  const uchar *const sbits = src.constBits();
  const qsizetype sstride = src.bytesPerLine();
  for (int row = y0; row < y1; ++row) {
    auto *d = reinterpret_cast<uint32_t *>(dbits + qsizetype(row) * dstride) + x0;
    const auto *s = reinterpret_cast<const uint32_t *>(sbits + qsizetype(row - y) * sstride) + (x0 - x);
    for (int n = x1 - x0; n > 0; --n, ++d, ++s) {
      if (*s == 0) continue; // transparent: nothing to blend
      *d = Over(premultiplied ? *s : qPremultiply(*s), *d);
    }
  }
}

// A null image leaves Bits null, which the drawing routines test. The pointer bypasses QImage's
// sharing: a copy of the image made while the target is in use would be drawn on as well, and the
// image must outlive the target.
TRasterTarget::TRasterTarget(QImage &image) {
  if (image.isNull()) return;
  Bits = image.bits();
  Stride = image.bytesPerLine();
  Width = image.width();
  Height = image.height();
}

void BlendLine(QImage &dst, TPoint a, TPoint b, TColor32 colour) {
  if (dst.isNull()) return;
  BlendLine(TRasterTarget(dst), a, b, colour);
}

void BlendLine(const TRasterTarget &dst, TPoint a, TPoint b, TColor32 colour) {
  if (!dst.Bits) return;
  const int w = dst.Width, h = dst.Height;
  int x = a.X, y = a.Y, xe = b.X, ye = b.Y;
  const auto inside = [w, h](int px, int py) { return px >= 0 && px < w && py >= 0 && py < h; };
  if (!inside(x, y) || !inside(xe, ye)) {
    // Cut to the picture widened by a pixel (Liang-Barsky), then step.
    const double xa = a.X, ya = a.Y, xb = b.X, yb = b.Y;
    // In a 50 x 50 picture, a line from (-100, 0) to (100, 40) gets t0 = 0.495 and t1 = 0.75, so
    // it is stepped from (-1, 20) to (50, 30).
    const double lo[2] = {-1, -1}, hi[2] = {double(w), double(h)};
    double t0 = 0, t1 = 1;
    const double d[2] = {xb - xa, yb - ya}, p0[2] = {xa, ya};
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0) {
        // A line parallel to this pair of edges never crosses them: it lies wholly between them or
        // misses the picture.
        if (p0[k] < lo[k] || p0[k] > hi[k]) return;
        continue;
      }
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
  // Bresenham's error term, with dy kept negative so one loop serves all slopes. From (0, 0) to
  // (4, 2) it visits (1, 1), (2, 1), (3, 2) and (4, 2) after the start.
  int err = dx + dy;
  uchar *const bits = dst.Bits;
  const qsizetype stride = dst.Stride;
  while (true) {
    // Still needed after the cut, whose ends may lie one pixel outside.
    if (x >= 0 && x < w && y >= 0 && y < h) {
      auto *px = reinterpret_cast<uint32_t *>(bits + qsizetype(y) * stride) + x;
      *px = Over(c, *px);
    }
    // Tested after drawing, so a line whose ends coincide still gives one pixel.
    if (x == xe && y == ye) break;
    // Taken before either step, so both decisions use the same error.
    const int e2 = 2 * err;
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
  // Compared unpremultiplied, because premultiplying scales a translucent pixel's colour by its
  // alpha and it would no longer match the key.
  QImage out = src.convertToFormat(QImage::Format_ARGB32);
  const QRgb rgb = key & 0x00FFFFFFu;
  for (int y = 0; y < out.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if (qAlpha(row[x]) != 0 && (row[x] & 0x00FFFFFFu) == rgb) row[x] = 0;
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---------------------------------------------------------------------------

TBlendSprite::TBlendSprite(const QImage &src) {
  if (src.isNull()) return;
  const QImage image = src.format() == QImage::Format_ARGB32_Premultiplied || src.format() == QImage::Format_ARGB32
                           ? src
                           : src.convertToFormat(QImage::Format_ARGB32);
  const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
  width_ = image.width();
  height_ = image.height();
  padded_ = (width_ + 3) / 4 * 4;
  // The initial values describe a clear pixel: nothing added, the destination multiplied by
  // 255/255 or kept whole by the mask. The padding keeps them, so writing it changes nothing.
  pixels_.assign(size_t(padded_) * size_t(height_), 0);
  inverse_.assign(pixels_.size() * 4, 255);
  keep_.assign(pixels_.size(), ~0u);
  rows_.assign(size_t(height_), RowSpan{});
  opaque_ = grouped_ = true;
  for (int y = 0; y < height_; ++y) {
    const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
    RowSpan &span = rows_[size_t(y)];
    // First starts past the last group and End at 0, so a row with nothing to show is skipped by
    // Paste's loop.
    span.First = padded_ / 4;
    for (int x = 0; x < width_; ++x) {
      // The same premultiplying BlendImage does, so both give one result.
      const uint32_t p = premultiplied ? line[x] : qPremultiply(line[x]);
      if (p == 0) continue;
      const size_t i = size_t(y) * size_t(padded_) + size_t(x);
      const uint32_t a = p >> 24;
      pixels_[i] = p;
      std::fill_n(inverse_.begin() + std::ptrdiff_t(i * 4), 4, uint16_t(255 - a));
      keep_[i] = 0;
      if (a != 255) opaque_ = false;
      // Such a channel would wrap within its byte in the vector addition but carry in Over, so the
      // two paths would differ.
      if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) grouped_ = false;
      span.First = std::min(span.First, x / 4);
      // Pixels showing at columns 5 to 9 give First = 1 and End = 3.
      span.End = std::max(span.End, x / 4 + 1);
    }
  }
}

void TBlendSprite::PasteClipped(const TRasterTarget &dst, int x, int y) const {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(dst.Width, x + width_), y1 = std::min(dst.Height, y + height_);
  for (int row = y0; row < y1; ++row) {
    auto *d = reinterpret_cast<uint32_t *>(dst.Bits + qsizetype(row) * dst.Stride);
    const uint32_t *s = pixels_.data() + size_t(row - y) * size_t(padded_) - x;
    for (int col = x0; col < x1; ++col)
      if (s[col] != 0) d[col] = Over(s[col], d[col]);
  }
}

void TBlendSprite::Paste(const TRasterTarget &dst, int x, int y) const {
  if (!dst.Bits || width_ == 0 || height_ == 0) return;
  if (x >= dst.Width || y >= dst.Height || x + width_ <= 0 || y + height_ <= 0) return;
  // Groups of four are written whole, padding included: the padded picture
  // must lie inside the layer.
  if (!grouped_ || x < 0 || y < 0 || x + padded_ > dst.Width || y + height_ > dst.Height) {
    // A sprite 10 wide is padded to 12: at x = 90 in a layer 100 wide it fits, but its last group
    // would not.
    PasteClipped(dst, x, y);
    return;
  }
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
  for (int row = 0; row < height_; ++row) {
    const RowSpan span = rows_[size_t(row)];
    auto *d = reinterpret_cast<uint32_t *>(dst.Bits + qsizetype(y + row) * dst.Stride) + x;
    const size_t base = size_t(row) * size_t(padded_);
    for (int g = span.First; g < span.End; ++g) {
      const size_t i = base + size_t(g) * 4;
      auto *at = reinterpret_cast<__m128i *>(d + g * 4);
      const __m128i dv = _mm_loadu_si128(at);
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels_.data() + i));
      if (opaque_) {
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(keep_.data() + i));
        // The mask clears the destination where the sprite shows, and the OR puts the sprite's
        // pixel there.
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(dv, keep), sv));
        continue;
      }
      // Each channel d * (255 - a) / 255 rounded, as Over() does it two
      // channels at a time: t = d * inv + 128, then (t + t / 256) / 256.
      const auto *inv = reinterpret_cast<const __m128i *>(inverse_.data() + i * 4);
      // The largest sum, 255 * 255 + 128 = 65153, fits 16 unsigned bits. lo takes the group's
      // first two pixels, hi the other two.
      __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_loadu_si128(inv)), half);
      __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_loadu_si128(inv + 1)), half);
      lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
      hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
      _mm_storeu_si128(at, _mm_add_epi8(_mm_packus_epi16(lo, hi), sv));
    }
  }
#else
  PasteClipped(dst, x, y);
#endif
}
