#include "sonar/fan/MultibeamFanFine.h"

#include "sonar/fan/MultibeamFanComposite.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr TFineFanPixel kOpaque = TFineFanPixel(255 << 7) << 48;

// Blue, green and red of a fine pixel.
inline int Channel(TFineFanPixel p, int ch) { return int((p >> (16 * ch)) & 0xFFFF); }

// The pixel moved towards the colour by w / 256, each channel rounded to
// the nearest 1/128 of a level (it never passes the colour).
inline TFineFanPixel Blend(TFineFanPixel p, TFineFanPixel c, int w) {
  TFineFanPixel out = kOpaque;
  for (int ch = 0; ch < 3; ++ch) {
    const int v = Channel(p, ch);
    const int moved = v + (((Channel(c, ch) - v) * w + 128) >> 8);
    out |= TFineFanPixel(moved) << (16 * ch);
  }
  return out;
}

} // namespace

TFineFanPixel FineFanColour(QRgb colour) {
  TFineFanPixel out = kOpaque;
  for (int ch = 0; ch < 3; ++ch) out |= TFineFanPixel((colour >> (8 * ch)) & 0xFF) << (16 * ch + 7);
  return out;
}

void PlotFineFanPoints(const TFanPlanInputs &in, TFineFanPixel *bits, const QRgb *colours) {
  // The colours widened once: a ping has far fewer samples than points.
  std::vector<TFineFanPixel> wide(size_t(in.Lines) * size_t(in.FrameStride));
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = FineFanColour(colours[i]);
  ForEachFanPoint(in, [&](int, size_t colour, int32_t x, int32_t y) {
    const int32_t ix = x >> 8, iy = y >> 8;
    if (ix < 0 || iy < 0 || ix >= in.Width || iy >= in.Height) return;
    const TFineFanPixel c = wide[colour];
    TFineFanPixel *row0 = bits + std::ptrdiff_t(iy) * in.Stride + ix;
    TFineFanPixel *row1 = row0 + in.Stride;
    const int fx = x & 255, fy = y & 255;
    // The same shares as the 8-bit plotter's.
    const int w00 = ((256 - fx) * (256 - fy)) >> 8, w10 = (fx * (256 - fy)) >> 8;
    const int w01 = ((256 - fx) * fy) >> 8, w11 = (fx * fy) >> 8;
    if (w00) row0[0] = Blend(row0[0], c, w00);
    if (w10) row0[1] = Blend(row0[1], c, w10);
    if (w01) row1[0] = Blend(row1[0], c, w01);
    if (w11) row1[1] = Blend(row1[1], c, w11);
  });
}

void NarrowFineFan(const TFineFanPixel *bits, int width, int height, std::ptrdiff_t stride, uint32_t *out,
                   std::ptrdiff_t outStride) {
  for (int y = 0; y < height; ++y) {
    const TFineFanPixel *from = bits + std::ptrdiff_t(y) * stride;
    uint32_t *to = out + std::ptrdiff_t(y) * outStride;
    for (int x = 0; x < width; ++x) {
      uint32_t p = 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) p |= uint32_t(std::min((Channel(from[x], ch) + 64) >> 7, 255)) << (8 * ch);
      to[x] = p;
    }
  }
}

void StretchFineFan(const TFineFanPixel *bits, int width, int height, std::ptrdiff_t stride, QSize target,
                    uint32_t *out, std::ptrdiff_t outStride) {
  const int tw = target.width(), th = target.height();
  if (tw <= 0 || th <= 0 || width <= 0 || height <= 0) return;
  // The taps' fractions in 1/4096; a channel's sum of products takes 39
  // bits (32640 x 4096 x 4096).
  constexpr int kBits = 12;
  constexpr uint64_t kOne = uint64_t(1) << kBits;
  struct TFixedTap {
    int A, B;
    uint64_t F;
  };
  auto fixed = [](const std::vector<TFanTap> &taps) {
    std::vector<TFixedTap> out(taps.size());
    for (size_t i = 0; i < taps.size(); ++i)
      out[i] = {taps[i].A, taps[i].B, uint64_t(std::llround(std::clamp(taps[i].F, 0.0, 1.0) * double(kOne)))};
    return out;
  };
  const std::vector<TFixedTap> across = fixed(FanTaps(tw, width)), down = fixed(FanTaps(th, height));
  for (int y = 0; y < th; ++y) {
    const TFixedTap &ty = down[size_t(y)];
    const TFineFanPixel *upper = bits + std::ptrdiff_t(ty.A) * stride;
    const TFineFanPixel *lower = bits + std::ptrdiff_t(ty.B) * stride;
    uint32_t *row = out + std::ptrdiff_t(y) * outStride;
    for (int x = 0; x < tw; ++x) {
      const TFixedTap &tx = across[size_t(x)];
      const TFineFanPixel p00 = upper[tx.A], p01 = upper[tx.B], p10 = lower[tx.A], p11 = lower[tx.B];
      uint32_t p = 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) {
        const uint64_t top = uint64_t(Channel(p00, ch)) * (kOne - tx.F) + uint64_t(Channel(p01, ch)) * tx.F;
        const uint64_t bottom = uint64_t(Channel(p10, ch)) * (kOne - tx.F) + uint64_t(Channel(p11, ch)) * tx.F;
        const uint64_t sum = top * (kOne - ty.F) + bottom * ty.F;
        constexpr int shift = 2 * kBits + 7;
        p |= uint32_t(std::min<uint64_t>((sum + (uint64_t(1) << (shift - 1))) >> shift, 255)) << (8 * ch);
      }
      row[x] = p;
    }
  }
}
