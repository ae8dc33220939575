#pragma once
// The live fan plotted point by point while its composition is worked out,
// rounded as the composition rounds: the points are blended one after
// another into a bitmap of 16 bits a channel (the level x 128), each blend
// rounded to the nearest 1/128 of a level, and the bitmap is stretched into
// the fan rectangle with the composition's taps and rounded to 8 bits once.
// Blends rounded down in 8 bits lose up to a level each, which where many
// faint blends meet (near the apex) darkens the picture by tens of levels;
// the picture would brighten visibly when the composition takes over.
//
// With the movement filter the previous ping's faded colours lie under the
// ping as a layer of their own: each pixel of it is the background moved
// towards each faded colour that reaches it by that colour's share, the
// shares taken together (so no order between them) and, where more than a
// whole point's worth of shares meet, in proportion to them. A faded colour
// that is not plotted (alpha 0) contributes nothing to it. The ping's
// points are then blended over the layer in turn, as over the background
// without the filter.

#include "sonar/fan/MultibeamFanPoints.h"

#include <QRgb>
#include <QSize>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A pixel of the fine bitmap: blue, green, red and alpha, 16 bits each, the
// level x 128.
using TFineFanPixel = uint64_t;
TFineFanPixel FineFanColour(QRgb colour);

// A pixel of the faded layer being summed: the faded points' shares and
// each channel's colour x share.
struct TFineFadedSums {
  uint32_t Shares = 0;
  std::array<uint32_t, 3> Products{};
};

// What the plotter's caller keeps from one ping to the next while pings
// are plotted: sized for the bitmap, fresh memory each ping costs the
// kernel's zeroing of every page, more than the plotting itself. The
// faded sums are left at zero after each ping; Colours holds the ping's
// colours widened.
struct TFineFanScratch {
  TLargeVector<TFineFanPixel> Bits;
  TLargeVector<TFineFadedSums> Sums;
  TLargeVector<TFineFanPixel> Colours;
};

// Every point of the ping (not in zoom mode) blended into bits: in.Height
// + 1 rows of in.Stride pixels (the spare column and row take the outer
// pixels of points on the right and bottom edge, as in the 8-bit bitmap),
// which hold the background. Colours as the inputs index them; the
// scratch's sums all zero, or empty (its lists are sized here).
void PlotFineFanPoints(const TFanPlanInputs &in, TFineFanPixel *bits, const QRgb *colours, QRgb background,
                       TFineFanScratch &scratch);

// The fine bitmap (width x height, rows stride apart) rounded to 8 bits a
// channel, opaque, into out (rows outStride pixels apart).
void NarrowFineFan(const TFineFanPixel *bits, int width, int height, std::ptrdiff_t stride, uint32_t *out,
                   std::ptrdiff_t outStride);

// A fine bitmap stretched into the fan rectangle by bilinear resampling
// with the composition's taps (FanTaps: pixel centres onto pixel centres,
// clamped at the bitmap's edges), each channel rounded to 8 bits once. The
// taps are worked out once for a bitmap size and a rectangle size. Each
// bitmap row the rectangle reads is stretched across once, at 16 bits a
// channel; a rectangle row then costs a blend of the two stretched rows it
// lies between, a straight pass that also rounds to 8 bits. (Blending the
// bitmap rows first would stretch across once per rectangle row, four
// times as often for a small ping in a large window.)
class TFineFanStretch {
public:
  TFineFanStretch() = default;
  TFineFanStretch(QSize bitmap, QSize target);
  QSize Bitmap() const { return bitmap_; }
  QSize Target() const { return target_; }

  // rows(r): the fine pixels of bitmap row r (as uint16_t, four a pixel),
  // the bitmap's width and one more readable (read with weight 0). Rows are
  // asked for in order, each once while it is read (it is read at once),
  // never before the row before the last one asked for. out: the
  // rectangle's rows, outStride pixels apart, opaque.
  template <typename Rows> void Run(Rows &&rows, uint32_t *out, std::ptrdiff_t outStride) const {
    if (rows_.empty() || columnA_.empty()) return;
    const size_t n = 4 * size_t(target_.width());
    for (std::vector<uint16_t> &w : wide_) w.resize(n);
    wideRow_[0] = wideRow_[1] = -1;
    // Bitmap row r stretched across, in a slot that does not hold `keep`.
    auto wide = [&](int r, int keep) -> const uint16_t * {
      for (int s = 0; s < 2; ++s)
        if (wideRow_[s] == r) return wide_[s].data();
      const int s = wideRow_[0] == keep ? 1 : 0;
      StretchRow(rows(r), wide_[s].data());
      wideRow_[s] = r;
      return wide_[s].data();
    };
    for (size_t y = 0; y < rows_.size(); ++y) {
      const TTap &t = rows_[y];
      const uint16_t *upper = wide(t.A, t.A + 1);
      const uint16_t *lower = t.F != 0 ? wide(t.A + 1, t.A) : upper;
      MixRows(upper, lower, n, t.F, out + std::ptrdiff_t(y) * outStride);
    }
  }

private:
  // Where a row or column of the rectangle samples the bitmap: between
  // pixels A and A + 1, F / 32768 of the way (0 where the tap is clamped
  // to one pixel).
  struct TTap {
    int A;
    int16_t F;
  };
  // Two stretched rows blended and rounded to 8 bits a channel, opaque.
  static void MixRows(const uint16_t *upper, const uint16_t *lower, size_t count, int16_t f, uint32_t *out);
  // A bitmap row stretched across the rectangle's width, 16 bits a channel.
  void StretchRow(const uint16_t *row, uint16_t *out) const;

  QSize bitmap_, target_;
  std::vector<TTap> rows_;
  // Per column: its pixel A, and its fraction F in the four lanes of a
  // pixel (then four lanes of 0), as the blends take it.
  std::vector<int> columnA_;
  std::vector<int16_t> columnWeights_;
  // The last two bitmap rows stretched across, and which rows they are.
  mutable std::vector<uint16_t> wide_[2];
  mutable int wideRow_[2] = {-1, -1};
};
