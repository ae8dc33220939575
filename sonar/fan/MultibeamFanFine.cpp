#include "sonar/fan/MultibeamFanFine.h"

#include "sonar/fan/MultibeamFanComposite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#if defined(DROSNA_FAN_AVX2)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr TFineFanPixel kOpaque = TFineFanPixel(255 << 7) << 48;
constexpr int kFineMax = 255 << 7;

// Blue, green and red of a fine pixel.
inline int Channel(TFineFanPixel p, int ch) { return int((p >> (16 * ch)) & 0xFFFF); }

#if defined(__SSE2__)
// The pixel moved towards the colour by w / 256, each channel rounded to
// the nearest 1/128 of a level (it never passes the colour). The four
// channels side by side (alpha moves by nothing: both are opaque): the
// differences times the share, in 32 bits.
inline TFineFanPixel BlendLanes(TFineFanPixel p, __m128i c, __m128i w) {
  const __m128i v = _mm_cvtsi64_si128(int64_t(p));
  const __m128i d = _mm_sub_epi16(c, v);
  const __m128i product = _mm_unpacklo_epi16(_mm_mullo_epi16(d, w), _mm_mulhi_epi16(d, w));
  const __m128i moved = _mm_srai_epi32(_mm_add_epi32(product, _mm_set1_epi32(128)), 8);
  return TFineFanPixel(_mm_cvtsi128_si64(_mm_add_epi16(v, _mm_packs_epi32(moved, moved))));
}
#else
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
#endif

// The shares of a point's four pixels (top left, top right, bottom left,
// bottom right) in 1/256, from its fraction of a pixel.
inline void PointShares(int32_t x, int32_t y, int (&w)[4]) {
  const int fx = x & 255, fy = y & 255;
  w[0] = ((256 - fx) * (256 - fy)) >> 8;
  w[1] = (fx * (256 - fy)) >> 8;
  w[2] = ((256 - fx) * fy) >> 8;
  w[3] = (fx * fy) >> 8;
}

// The faded colours' layer over the background already in bits: each
// pixel moves towards each faded colour by its share over the larger of a
// whole point and all the faded shares that reach the pixel. The shares and
// the products colour x share are summed per pixel and the layer rounded
// once: rounding every faded point would put a pixel where hundreds meet
// (the apex) levels away from the composition. A faded colour that is not
// plotted holds the background's channels, so it moves nothing.
void PlotFineFadedLayer(const TFanPlanInputs &in, TFineFanPixel *bits, const QRgb *colours, QRgb background,
                        TLargeVector<TFineFadedSums> &sums) {
  const size_t pixels = size_t(in.Stride) * size_t(in.Height + 1);
  if (sums.size() != pixels) sums.assign(pixels, TFineFadedSums{});
  ForEachFanPoint(in, [&](int line, size_t colour, int32_t x, int32_t y) {
    if (!in.IsFadedOnLine(colour, line)) return;
    const int32_t ix = x >> 8, iy = y >> 8;
    if (ix < 0 || iy < 0 || ix >= in.Width || iy >= in.Height) return;
    int w[4];
    PointShares(x, y, w);
    const QRgb c = colours[colour];
    const size_t at = size_t(iy) * size_t(in.Stride) + size_t(ix);
    const size_t corner[4] = {at, at + 1, at + size_t(in.Stride), at + size_t(in.Stride) + 1};
#if defined(__SSE2__)
    // The share and the channels times it, added at once: (1, blue, green,
    // red) in the even 16-bit lanes times the share.
    static_assert(sizeof(TFineFadedSums) == 16);
    const __m128i one = _mm_set_epi32(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), 1);
    for (int k = 0; k < 4; ++k) {
      if (!w[k]) continue;
      auto *s = reinterpret_cast<__m128i *>(&sums[corner[k]]);
      _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_madd_epi16(one, _mm_set1_epi32(w[k]))));
    }
#else
    for (int k = 0; k < 4; ++k) {
      if (!w[k]) continue;
      TFineFadedSums &s = sums[corner[k]];
      s.Shares += uint32_t(w[k]);
      for (int ch = 0; ch < 3; ++ch) s.Products[size_t(ch)] += ((c >> (8 * ch)) & 0xFF) * uint32_t(w[k]);
    }
#endif
  });
  for (size_t p = 0; p < pixels; ++p) {
    if (sums[p].Shares == 0) continue;
    const TFineFadedSums s = sums[p];
    sums[p] = {}; // zero for the next ping
    TFineFanPixel out = kOpaque;
    if (s.Shares <= 256) {
      // At most a whole point's worth (most pixels): over 256, a shift.
      for (int ch = 0; ch < 3; ++ch) {
        const uint64_t back = (background >> (8 * ch)) & 0xFF;
        const uint64_t sum = (back * (256 - s.Shares) + s.Products[size_t(ch)]) * 128;
        out |= TFineFanPixel(std::min<uint64_t>((sum + 128) >> 8, kFineMax)) << (16 * ch);
      }
    } else {
      const uint64_t whole = s.Shares;
      for (int ch = 0; ch < 3; ++ch) {
        const uint64_t sum = uint64_t(s.Products[size_t(ch)]) * 128;
        out |= TFineFanPixel(std::min<uint64_t>((sum + whole / 2) / whole, kFineMax)) << (16 * ch);
      }
    }
    bits[p] = out;
  }
}

} // namespace

TFineFanPixel FineFanColour(QRgb colour) {
  TFineFanPixel out = kOpaque;
  for (int ch = 0; ch < 3; ++ch) out |= TFineFanPixel((colour >> (8 * ch)) & 0xFF) << (16 * ch + 7);
  return out;
}

void PlotFineFanPoints(const TFanPlanInputs &in, TFineFanPixel *bits, const QRgb *colours, QRgb background,
                       TFineFanScratch &scratch) {
  if (in.Filter) PlotFineFadedLayer(in, bits, colours, background, scratch.Sums);
  // The colours widened once: a ping has far fewer samples than points.
  TLargeVector<TFineFanPixel> &wide = scratch.Colours;
  wide.resize(in.ColourCount());
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = FineFanColour(colours[i]);
  ForEachFanPoint(in, [&](int line, size_t colour, int32_t x, int32_t y) {
    if (in.IsFadedOnLine(colour, line)) return; // in the layer underneath
    const int32_t ix = x >> 8, iy = y >> 8;
    if (ix < 0 || iy < 0 || ix >= in.Width || iy >= in.Height) return;
    const TFineFanPixel c = wide[colour];
    TFineFanPixel *row0 = bits + std::ptrdiff_t(iy) * in.Stride + ix;
    TFineFanPixel *row1 = row0 + in.Stride;
    // The same shares as the 8-bit plotter's.
    int w[4];
    PointShares(x, y, w);
#if defined(__SSE2__)
    const __m128i lanes = _mm_cvtsi64_si128(int64_t(c));
    if (w[0]) row0[0] = BlendLanes(row0[0], lanes, _mm_set1_epi16(int16_t(w[0])));
    if (w[1]) row0[1] = BlendLanes(row0[1], lanes, _mm_set1_epi16(int16_t(w[1])));
    if (w[2]) row1[0] = BlendLanes(row1[0], lanes, _mm_set1_epi16(int16_t(w[2])));
    if (w[3]) row1[1] = BlendLanes(row1[1], lanes, _mm_set1_epi16(int16_t(w[3])));
#else
    if (w[0]) row0[0] = Blend(row0[0], c, w[0]);
    if (w[1]) row0[1] = Blend(row0[1], c, w[1]);
    if (w[2]) row1[0] = Blend(row1[0], c, w[2]);
    if (w[3]) row1[1] = Blend(row1[1], c, w[3]);
#endif
  });
}

void NarrowFineFan(const TFineFanPixel *bits, int width, int height, std::ptrdiff_t stride, uint32_t *out,
                   std::ptrdiff_t outStride) {
  for (int y = 0; y < height; ++y) {
    const TFineFanPixel *from = bits + std::ptrdiff_t(y) * stride;
    uint32_t *to = out + std::ptrdiff_t(y) * outStride;
    int x = 0;
#if defined(__SSE2__)
    // Two pixels a turn, their channels rounded and held to 255 at once.
    for (; x + 2 <= width; x += 2) {
      const __m128i fine = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
      const __m128i levels = _mm_srli_epi16(_mm_add_epi16(fine, _mm_set1_epi16(64)), 7);
      const __m128i pixels = _mm_or_si128(_mm_packus_epi16(levels, levels), _mm_set1_epi32(int(0xFF000000u)));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(to + x), pixels);
    }
#endif
    for (; x < width; ++x) {
      uint32_t p = 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) p |= uint32_t(std::min((Channel(from[x], ch) + 64) >> 7, 255)) << (8 * ch);
      to[x] = p;
    }
  }
}

// --- The stretch ---

namespace {

constexpr int kFineStretchOne = 32768;

// v + (w - v) x f / 32768, rounded (f below 32768, each value at most
// 255 x 128: the difference and the result fit 16-bit lanes).
inline int FineLerp(int v, int w, int f) { return v + (((w - v) * f + 16384) >> 15); }

// A stretched value rounded to 8 bits.
inline uint32_t Narrow(int v) { return uint32_t(std::clamp((v + 64) >> 7, 0, 255)); }

#if defined(DROSNA_FAN_AVX2)
// Sixteen values of two stretched rows blended and rounded to 8 bits (in
// 16-bit lanes).
__attribute__((target("avx2"))) inline __m256i MixFine16(const uint16_t *upper, const uint16_t *lower, __m256i w) {
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(upper));
  const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lower));
  const __m256i m = _mm256_add_epi16(u, _mm256_mulhrs_epi16(_mm256_sub_epi16(l, u), w));
  return _mm256_srai_epi16(_mm256_add_epi16(m, _mm256_set1_epi16(64)), 7);
}

__attribute__((target("avx2"))) void MixFineRowsAvx2(const uint16_t *upper, const uint16_t *lower, size_t count,
                                                     int16_t f, uint32_t *out) {
  const __m256i w = _mm256_set1_epi16(f);
  const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
  size_t i = 0;
  // Eight pixels a turn: packed, the first four's bytes and the last
  // four's interleave by 64 bits, put back in order.
  for (; i + 32 <= count; i += 32) {
    const __m256i packed =
        _mm256_packus_epi16(MixFine16(upper + i, lower + i, w), MixFine16(upper + i + 16, lower + i + 16, w));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i / 4),
                        _mm256_or_si256(_mm256_permute4x64_epi64(packed, 0xD8), opaque));
  }
  for (; i + 4 <= count; i += 4) {
    uint32_t pixel = 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch)
      pixel |= Narrow(FineLerp(upper[i + size_t(ch)], lower[i + size_t(ch)], f)) << (8 * ch);
    out[i / 4] = pixel;
  }
}

__attribute__((target("avx2"))) void StretchFineRowAvx2(const uint16_t *row, const int *a, const int16_t *weights,
                                                        int width, uint16_t *out) {
  int x = 0;
  for (; x + 2 <= width; x += 2) {
    // Pixels A and A + 1 of two rectangle pixels, one in each half.
    const __m256i src = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(row + 4 * size_t(a[x + 1])),
                                            reinterpret_cast<const __m128i *>(row + 4 * size_t(a[x])));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 8 * size_t(x)));
    const __m256i step = _mm256_mulhrs_epi16(_mm256_sub_epi16(_mm256_bsrli_epi128(src, 8), src), w);
    // The two pixels are the low halves of the halves.
    const __m256i m = _mm256_permute4x64_epi64(_mm256_add_epi16(src, step), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * size_t(x)), _mm256_castsi256_si128(m));
  }
  for (; x < width; ++x) {
    const uint16_t *p = row + 4 * size_t(a[x]);
    for (int ch = 0; ch < 4; ++ch)
      out[4 * size_t(x) + size_t(ch)] = uint16_t(FineLerp(p[ch], p[4 + ch], weights[8 * size_t(x)]));
  }
}
#endif

} // namespace

TFineFanStretch::TFineFanStretch(QSize bitmap, QSize target) : bitmap_(bitmap), target_(target) {
  if (bitmap.isEmpty() || target.isEmpty()) return;
  auto taps = [](int n, int size) {
    std::vector<TTap> out;
    out.reserve(size_t(n));
    for (const TFanTap &t : FanTaps(n, size)) {
      const long f = t.B == t.A ? 0 : std::lround(std::clamp(t.F, 0.0, 1.0) * kFineStretchOne);
      // All the way to the next pixel is that pixel alone.
      out.push_back(f >= kFineStretchOne ? TTap{t.B, 0} : TTap{t.A, int16_t(f)});
    }
    return out;
  };
  rows_ = taps(target.height(), bitmap.height());
  const std::vector<TTap> columns = taps(target.width(), bitmap.width());
  columnA_.resize(columns.size());
  columnWeights_.assign(columns.size() * 8, 0);
  for (size_t x = 0; x < columns.size(); ++x) {
    columnA_[x] = columns[x].A;
    for (size_t ch = 0; ch < 4; ++ch) columnWeights_[8 * x + ch] = columns[x].F;
  }
}

void TFineFanStretch::MixRows(const uint16_t *upper, const uint16_t *lower, size_t count, int16_t f, uint32_t *out) {
#if defined(DROSNA_FAN_AVX2)
  if (FanUsesAvx2()) {
    MixFineRowsAvx2(upper, lower, count, f, out);
    return;
  }
#endif
  for (size_t i = 0; i + 4 <= count; i += 4) {
    uint32_t pixel = 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch)
      pixel |= Narrow(FineLerp(upper[i + size_t(ch)], lower[i + size_t(ch)], f)) << (8 * ch);
    out[i / 4] = pixel;
  }
}

void TFineFanStretch::StretchRow(const uint16_t *row, uint16_t *out) const {
  const int width = target_.width();
#if defined(DROSNA_FAN_AVX2)
  if (FanUsesAvx2()) {
    StretchFineRowAvx2(row, columnA_.data(), columnWeights_.data(), width, out);
    return;
  }
#endif
  for (int x = 0; x < width; ++x) {
    const uint16_t *p = row + 4 * size_t(columnA_[size_t(x)]);
    const int f = columnWeights_[8 * size_t(x)];
    for (int ch = 0; ch < 4; ++ch) out[4 * size_t(x) + size_t(ch)] = uint16_t(FineLerp(p[ch], p[4 + ch], f));
  }
}
