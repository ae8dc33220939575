#pragma once
// The fan bitmap stretched into the fan rectangle of a 32-bit layer by
// bilinear resampling with the composition's taps (FanTaps: pixel centres
// onto pixel centres, clamped at the bitmap's edges), so that a fan drawn
// through its bitmap (movement filter, zoom mode, before a plan is ready)
// and one composed straight into the layer are resampled alike. The taps
// are worked out once for a bitmap size and a rectangle size; a ping then
// costs a blend of two bitmap rows into one row of 16 bits a channel and
// a blend of two of its pixels for each pixel of the rectangle, each
// channel rounded once to 8 bits.

#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

class TFanStretch {
public:
  TFanStretch() = default;
  TFanStretch(QSize bitmap, QSize target);
  QSize Bitmap() const { return bitmap_; }
  QSize Target() const { return target_; }

  // bits: the bitmap's rows, stride pixels apart, each with one readable
  // pixel past its end and one readable row past the last (the fan
  // bitmap's spare column and row; they are read with weight 0). out: the
  // rectangle's rows, outStride pixels apart, opaque.
  void Run(const uint32_t *bits, std::ptrdiff_t stride, uint32_t *out, std::ptrdiff_t outStride) const;

private:
  // Where a row or column of the rectangle samples the bitmap: between
  // pixels A and A + 1, F of the way to A + 1 (F 0 where the tap is clamped
  // to one pixel). Rows keep F in 1/256, columns in 1/32768, as their
  // blends take it.
  struct TTap {
    int A;
    uint16_t F;
  };
  QSize bitmap_, target_;
  std::vector<TTap> rows_;
  // Per column: its pixel A, and the weights of pixel A's and pixel A + 1's
  // four channels.
  std::vector<int> columnA_;
  std::vector<uint16_t> columnWeights_;
  // A rectangle row's two bitmap rows blended, 16 bits a channel.
  mutable std::vector<uint16_t> mixed_;
};
