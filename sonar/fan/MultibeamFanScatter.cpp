#include "sonar/fan/MultibeamFanScatter.h"

#include <algorithm>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(DROSNA_FAN_AVX2)
#include <immintrin.h>
#endif

namespace {

// The blend of a point: each of the four pixels around it moves towards the
// colour by its share of the point, w / 256, with w = (256 - fx)(256 - fy)
// / 256 for the top-left pixel and likewise for the others (fx, fy the
// point's fraction of a pixel in 1/256), each channel rounded down:
//   pixel := (pixel x (256 - w) + colour x w) / 256.
// The shares come from two tables as products (a x 128)(b x 2) / 65536,
// which fit the 16-bit lanes even at a = b = 256.
struct TShareTables {
  // Per fx: (256 - fx) x 128 over the left pixel's four channels, fx x 128
  // over the right pixel's.
  alignas(16) uint16_t Across[256][8];
  // Per fy: (256 - fy) x 2 for the upper row, fy x 2 for the lower.
  alignas(16) uint16_t Upper[256][8];
  alignas(16) uint16_t Lower[256][8];
  TShareTables() {
    for (int f = 0; f < 256; ++f)
      for (int c = 0; c < 4; ++c) {
        Across[f][c] = uint16_t((256 - f) * 128);
        Across[f][4 + c] = uint16_t(f * 128);
        Upper[f][c] = Upper[f][4 + c] = uint16_t((256 - f) * 2);
        Lower[f][c] = Lower[f][4 + c] = uint16_t(f * 2);
      }
  }
};
const TShareTables kShares;

#if !defined(__SSE2__)
// One channel blend, as above (alpha stays opaque: both are 255).
inline uint32_t Blend(uint32_t d, uint32_t c, uint32_t w) {
  const uint32_t iw = 256 - w;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t dc = (d >> shift) & 0xFF, cc = (c >> shift) & 0xFF;
    out |= (((dc * iw + cc * w) >> 8) & 0xFF) << shift;
  }
  return out;
}
#endif

// Lines taken together by the plan: their points come level by level, some
// 30 to a level, enough independent points for the processor to overlap,
// few enough that the band's pixels and colours stay in the first-level
// cache.
constexpr int kPlanBand = 64;

constexpr int kOffsetBits = 26, kSampleBits = 22;
constexpr uint64_t kOffsetMask = (uint64_t(1) << kOffsetBits) - 1;
constexpr uint64_t kSampleMask = (uint64_t(1) << kSampleBits) - 1;

#if defined(DROSNA_FAN_AVX2)
// The plan with 256-bit lanes, where the processor has them: a point's two
// rows of two pixels in one register. The colours are widened once a ping
// and taken x 128, so that each blend is pixel + (colour x 128 - pixel x 128)
// x 2w / 65536, rounded down: the same as the blend above.
struct TWideShares {
  // Per fx: (256 - fx) x 128 over the left pixel's channels, fx x 128 over
  // the right's, for both rows; per fy: (256 - fy) x 2 over the upper row,
  // fy x 2 over the lower.
  alignas(32) uint16_t Across[256][16];
  alignas(32) uint16_t Down[256][16];
  TWideShares() {
    for (int f = 0; f < 256; ++f)
      for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 2; ++row) {
          Across[f][8 * row + c] = uint16_t((256 - f) * 128);
          Across[f][8 * row + 4 + c] = uint16_t(f * 128);
          Down[f][8 * row + c] = Down[f][8 * row + 4 + c] = uint16_t((row == 0 ? 256 - f : f) * 2);
        }
  }
};
const TWideShares kWideShares;

__attribute__((target("avx2"))) void WidenColours(const QRgb *colours, size_t count, uint64_t *wide) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colours + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(wide + i), _mm256_slli_epi16(_mm256_cvtepu8_epi16(c), 7));
  }
  for (; i < count; ++i) {
    uint64_t w = 0;
    for (int ch = 0; ch < 4; ++ch) w |= uint64_t((colours[i] >> (8 * ch)) & 0xFF) << (16 * ch + 7);
    wide[i] = w;
  }
}

template <bool Filter>
__attribute__((target("avx2"))) void RunPlanAvx2(const uint64_t *plan, size_t count, uint32_t *bits, qsizetype stride,
                                                 const uint64_t *wide) {
  const __m256i zero = _mm256_setzero_si256();
  const auto *across = reinterpret_cast<const __m256i *>(kWideShares.Across);
  const auto *down = reinterpret_cast<const __m256i *>(kWideShares.Down);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t e = plan[i];
    uint32_t *row0 = bits + (e & kOffsetMask);
    uint32_t *row1 = row0 + stride;
    const __m256i c = _mm256_set1_epi64x(int64_t(wide[(e >> kOffsetBits) & kSampleMask]));
    __m256i w = _mm256_mulhi_epu16(_mm256_load_si256(across + ((e >> 48) & 255)), _mm256_load_si256(down + (e >> 56)));
    w = _mm256_add_epi16(w, w);
    if constexpr (Filter) {
      // A faded colour that is not plotted has alpha 0: its shares become 0.
      w = _mm256_and_si256(w, _mm256_cmpgt_epi16(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xFF), 0xFF), zero));
    }
    __m128i rows = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row0));
    rows = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(rows), reinterpret_cast<const double *>(row1)));
    __m256i px = _mm256_cvtepu8_epi16(rows);
    px = _mm256_add_epi16(px, _mm256_mulhi_epi16(_mm256_sub_epi16(c, _mm256_slli_epi16(px, 7)), w));
    const __m256i out = _mm256_packus_epi16(px, px);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(row0), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(row1), _mm256_extracti128_si256(out, 1));
  }
}

#endif

bool useWideLanes = true;

} // namespace

void SetFanWideLanes(bool on) { useWideLanes = on; }

bool FanUsesAvx2() {
#if defined(DROSNA_FAN_AVX2)
  static const bool have = __builtin_cpu_supports("avx2");
  return useWideLanes && have;
#else
  return false;
#endif
}

void PlotFanPoints(const TFanPlanInputs &in, uint32_t *bits, const QRgb *colours) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k256 = _mm_set1_epi16(256);
#endif
  ForEachFanPoint(in, [&](int, size_t colour, int32_t x, int32_t y) {
    const int32_t ix = x >> 8, iy = y >> 8;
    if (ix < 0 || iy < 0 || ix >= in.Width || iy >= in.Height) return;
    const QRgb c = colours[colour];
    if (in.Filter && qAlpha(c) == 0) return;
    uint32_t *row0 = bits + std::ptrdiff_t(iy) * in.Stride + ix;
    uint32_t *row1 = row0 + in.Stride;
    const uint32_t fx = uint32_t(x) & 255, fy = uint32_t(y) & 255;
#if defined(__SSE2__)
    // Both pixels of each row at once, as the plan's narrow lanes blend them.
    const __m128i wc = _mm_unpacklo_epi8(_mm_set1_epi32(int(c)), zero);
    const __m128i across = _mm_load_si128(reinterpret_cast<const __m128i *>(kShares.Across[fx]));
    const __m128i w0 = _mm_mulhi_epu16(across, _mm_load_si128(reinterpret_cast<const __m128i *>(kShares.Upper[fy])));
    const __m128i w1 = _mm_mulhi_epu16(across, _mm_load_si128(reinterpret_cast<const __m128i *>(kShares.Lower[fy])));
    auto blend = [&](uint32_t *at, __m128i share) {
      const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at)), zero);
      const __m128i mixed =
          _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, _mm_sub_epi16(k256, share)), _mm_mullo_epi16(wc, share)), 8);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(at), _mm_packus_epi16(mixed, mixed));
    };
    blend(row0, w0);
    blend(row1, w1);
#else
    row0[0] = Blend(row0[0], c, ((256 - fx) * (256 - fy)) >> 8);
    row0[1] = Blend(row0[1], c, (fx * (256 - fy)) >> 8);
    row1[0] = Blend(row1[0], c, ((256 - fx) * fy) >> 8);
    row1[1] = Blend(row1[1], c, (fx * fy) >> 8);
#endif
  });
}

std::shared_ptr<const TFanScatterPlan> TFanScatterPlan::Build(const TFanPlanInputs &in,
                                                              const std::atomic<bool> *cancel) {
  // The points in the picture's order, each given a level one above the
  // highest level already in any of its four pixels: points sharing a pixel
  // have rising levels in the picture's order, and points of one level
  // share no pixel. The plan takes the lines a band at a time and the points
  // of a band by level: every pixel still sees its blends in order (a band
  // only follows the bands of earlier lines), while consecutive points lie
  // on different lines of the band and do not depend on each other, and the
  // band's pixels and colours stay in the cache.
  auto out = std::make_shared<TFanScatterPlan>();
  TLargeVector<uint64_t> &plan = out->plan_;
  const int lines = in.Lines;
  const bool filter = in.Filter;
  // Room for the usual count (a division of a beam into four at most, the
  // zoom fill counts may need more).
  const size_t columns = size_t(std::max(in.Beams - 1, 0));
  plan.reserve(size_t(lines) * columns * (filter ? 6 : 4));
  std::vector<uint32_t> levels; // of the band's points
  levels.reserve(size_t(kPlanBand) * columns * 8);
  TLargeVector<uint32_t> last(size_t(in.Stride) * size_t(in.Height + 1), 0);
  std::vector<uint64_t> sorted;
  std::vector<size_t> start;
  size_t bandStart = 0;
  int band = 0;
  uint32_t low = UINT32_MAX, high = 0;
  auto sortBand = [&] {
    const size_t count = plan.size() - bandStart;
    if (count > 1) {
      start.assign(size_t(high - low) + 2, 0);
      for (const uint32_t level : levels) ++start[level - low + 1];
      for (size_t l = 1; l < start.size(); ++l) start[l] += start[l - 1];
      sorted.resize(count);
      for (size_t i = 0; i < count; ++i) sorted[start[levels[i] - low]++] = plan[bandStart + i];
      std::copy(sorted.begin(), sorted.end(), plan.begin() + ptrdiff_t(bandStart));
    }
    levels.clear();
    bandStart = plan.size();
    low = UINT32_MAX;
    high = 0;
  };
  ForEachFanPoint(
      in,
      [&](int r, size_t colour, int32_t x, int32_t y) {
        if (r / kPlanBand != band) {
          sortBand();
          band = r / kPlanBand;
        }
        const int32_t ix = x >> 8, iy = y >> 8;
        // A point whose top-left pixel is off the bitmap is dropped; on the
        // right or bottom edge its outer pixels fall into the spare ones.
        if (ix < 0 || iy < 0 || ix >= in.Width || iy >= in.Height) return;
        const size_t at = size_t(iy) * size_t(in.Stride) + size_t(ix);
        uint32_t *p0 = &last[at], *p1 = p0 + in.Stride;
        const uint32_t level = std::max({p0[0], p0[1], p1[0], p1[1]}) + 1;
        p0[0] = p0[1] = p1[0] = p1[1] = level;
        low = std::min(low, level);
        high = std::max(high, level);
        levels.push_back(level);
        plan.push_back(uint64_t(at) | uint64_t(colour) << kOffsetBits | uint64_t(x & 255) << 48 |
                       uint64_t(y & 255) << 56);
      },
      cancel);
  if (cancel && cancel->load()) return nullptr;
  sortBand();
  return out;
}

void TFanScatterPlan::Run(uint32_t *bits, std::ptrdiff_t stride, const QRgb *colours, size_t colourCount, bool filter,
                          TLargeVector<uint64_t> &scratch) const {
#if defined(DROSNA_FAN_AVX2)
  if (FanUsesAvx2()) {
    scratch.resize(colourCount);
    WidenColours(colours, colourCount, scratch.data());
    if (filter)
      RunPlanAvx2<true>(plan_.data(), plan_.size(), bits, stride, scratch.data());
    else
      RunPlanAvx2<false>(plan_.data(), plan_.size(), bits, stride, scratch.data());
    return;
  }
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k256 = _mm_set1_epi16(256);
  // Both pixels of a row moved towards the colour by their shares.
  auto blend = [&](__m128i pixels, __m128i colour, __m128i share) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(pixels, _mm_sub_epi16(k256, share)), _mm_mullo_epi16(colour, share)), 8);
  };
  auto widen = [&](QRgb c) { return _mm_unpacklo_epi8(_mm_set1_epi32(int(c)), zero); };
  auto run = [&](auto filtered) {
    for (const uint64_t e : plan_) {
      uint32_t *row0 = bits + (e & kOffsetMask);
      uint32_t *row1 = row0 + stride;
      const __m128i c = widen(colours[(e >> kOffsetBits) & kSampleMask]);
      const auto *across = reinterpret_cast<const __m128i *>(kShares.Across[(e >> 48) & 255]);
      const size_t fy = size_t(e >> 56);
      __m128i w0 = _mm_mulhi_epu16(*across, *reinterpret_cast<const __m128i *>(kShares.Upper[fy]));
      __m128i w1 = _mm_mulhi_epu16(*across, *reinterpret_cast<const __m128i *>(kShares.Lower[fy]));
      __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row0)), zero);
      __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row1)), zero);
      if constexpr (decltype(filtered)::value) {
        // A faded colour that is not plotted has alpha 0: its shares become
        // 0, which leaves the pixels as they are.
        const __m128i on = _mm_cmpgt_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF), zero);
        w0 = _mm_and_si128(w0, on);
        w1 = _mm_and_si128(w1, on);
      }
      p0 = blend(p0, c, w0);
      p1 = blend(p1, c, w1);
      const __m128i out = _mm_packus_epi16(p0, p1);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(row0), out);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(row1), _mm_unpackhi_epi64(out, out));
    }
  };
#else
  auto run = [&](auto filtered) {
    for (const uint64_t e : plan_) {
      uint32_t *row0 = bits + (e & kOffsetMask);
      uint32_t *row1 = row0 + stride;
      const QRgb c = colours[(e >> kOffsetBits) & kSampleMask];
      if constexpr (decltype(filtered)::value)
        if (qAlpha(c) == 0) continue;
      const uint32_t fx = uint32_t(e >> 48) & 255, fy = uint32_t(e >> 56);
      const uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8, w10 = (fx * (256 - fy)) >> 8;
      const uint32_t w01 = ((256 - fx) * fy) >> 8, w11 = (fx * fy) >> 8;
      row0[0] = Blend(row0[0], c, w00);
      row0[1] = Blend(row0[1], c, w10);
      row1[0] = Blend(row1[0], c, w01);
      row1[1] = Blend(row1[1], c, w11);
    }
  };
#endif
  if (filter)
    run(std::true_type{});
  else
    run(std::false_type{});
}
