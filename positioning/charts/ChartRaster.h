#pragma once
// The two operations a track layer repeats for every point: pasting a small
// premultiplied picture with alpha blending, and a one-pixel line. Written
// out here because a full redraw of long tracks does them hundreds of
// thousands of times; everything else on the chart draws with QPainter.

#include "core/base/Geometry.h"
#include "positioning/charts/ChartTypes.h"

#include <QImage>
#include <cstdint>
#include <vector>

// A layer's pixels, taken once for many operations (QImage::bits() checks
// whether the picture is shared at every call).
struct TRasterTarget {
  explicit TRasterTarget(QImage &image);
  uchar *Bits = nullptr;
  qsizetype Stride = 0;
  int Width = 0, Height = 0;
};

// Blends src over dst with its top-left corner at (x, y); both premultiplied
// ARGB. Parts outside dst are left out.
void BlendImage(QImage &dst, const QImage &src, int x, int y);
// The same with the picture centred on (x, y): top-left at x - w div 2,
// y - h div 2.
inline void BlendCentred(QImage &dst, const QImage &src, int x, int y) {
  BlendImage(dst, src, x - src.width() / 2, y - src.height() / 2);
}
// A one-pixel line from a to b, both ends included, the colour blended over
// the layer. The line is first cut to the picture (one pixel around it), so
// far-away ends cost nothing.
void BlendLine(QImage &dst, TPoint a, TPoint b, TColor32 colour);
void BlendLine(const TRasterTarget &dst, TPoint a, TPoint b, TColor32 colour);
// Every pixel of the colour (alpha ignored) becomes fully transparent.
QImage WithTransparentKey(const QImage &src, QRgb key);

// A small picture prepared for pasting many times over one layer (a track's
// trail symbol). Each row keeps only the span of pixels that show; where the
// whole picture lands inside the layer, four pixels are blended at a time,
// and a picture whose pixels are all either clear or opaque is copied
// through a mask instead of blended. The result is BlendImage's, pixel for
// pixel.
class TBlendSprite {
public:
  TBlendSprite() = default;
  explicit TBlendSprite(const QImage &src);

  // Pasting it twice at one place gives what pasting it once gave: every
  // pixel is clear or opaque.
  bool Idempotent() const { return opaque_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  void Paste(const TRasterTarget &dst, int x, int y) const;
  void PasteCentred(const TRasterTarget &dst, int x, int y) const { Paste(dst, x - width_ / 2, y - height_ / 2); }

private:
  struct RowSpan {
    int First = 0, End = 0; // groups of four pixels holding every pixel that shows
  };
  void PasteClipped(const TRasterTarget &dst, int x, int y) const;

  int width_ = 0, height_ = 0, padded_ = 0; // padded_: width rounded up to whole groups of four
  bool opaque_ = false;
  // Four at a time only when each channel is at most its pixel's alpha, as
  // rendering gives; anything else goes pixel by pixel, as BlendImage does.
  bool grouped_ = false;
  std::vector<uint32_t> pixels_;  // premultiplied, padded_ a row, the padding clear
  std::vector<uint16_t> inverse_; // 255 - alpha of each pixel, once for each of its channels
  std::vector<uint32_t> keep_;    // opaque pictures: ~0 where clear, 0 where the picture shows
  std::vector<RowSpan> rows_;
};
