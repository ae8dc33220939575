/*
 * Resamples a 32-bit picture to another size in two integer steps. The constructor turns the taps
 * of both axes into offsets and weights; for an empty size it leaves these tables empty, and Run
 * then draws nothing. For each output row, Run blends two source rows into mixed_, then blends
 * neighbouring pixels of mixed_ into the output. The AVX2 and plain routines do the same
 * arithmetic, so a change to one needs the same change in the other to keep their pixels equal.
 */
#include "sonar/fan/MultibeamFanStretch.h"

#include "sonar/fan/MultibeamFanComposite.h"

#include <algorithm>
#include <cmath>
#if defined(DROSNA_FAN_AVX2)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kStretchOpaque = 0xFF000000u;

// A column's blend of its two pixels' row-blended channels (the level x
// 256) at f / 32768 of the way, rounded once to the level.
inline uint32_t StretchColumn(const uint16_t *a, const uint16_t *w) {
  uint32_t p = kStretchOpaque;
  // Only the three colour channels are blended; alpha is the constant, whatever the source holds.
  for (int ch = 0; ch < 3; ++ch) {
    // Each product is shifted to its share of the level x 128, and adding 64 before the shift by 7
    // rounds to nearest. Two pixels of level 200 at half weight each: 51200 x 16384 >> 16 = 12800,
    // together 25600, which gives 200.
    const uint32_t sum = ((uint32_t(a[ch]) * w[ch]) >> 16) + ((uint32_t(a[4 + ch]) * w[4 + ch]) >> 16);
    p |= std::min<uint32_t>((sum + 64) >> 7, 255) << (8 * ch);
  }
  return p;
}

void MixRowsPlain(const uint32_t *upper, const uint32_t *lower, int n, uint32_t f, uint16_t *mixed) {
  for (int x = 0; x < n; ++x)
    for (int ch = 0; ch < 4; ++ch)
      mixed[4 * x + ch] = uint16_t(((upper[x] >> (8 * ch)) & 0xFF) * (256 - f) + ((lower[x] >> (8 * ch)) & 0xFF) * f);
}

#if defined(DROSNA_FAN_AVX2)
__attribute__((target("avx2"))) void MixRowsAvx2(const uint32_t *upper, const uint32_t *lower, int n, uint32_t f,
                                                 uint16_t *mixed) {
  // At most 255 x 256 a channel: the 16-bit products and their sum do not
  // overflow.
  const __m256i wu = _mm256_set1_epi16(int16_t(256 - f)), wl = _mm256_set1_epi16(int16_t(f));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + x)));
    const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mixed + 4 * x),
                        _mm256_add_epi16(_mm256_mullo_epi16(u, wu), _mm256_mullo_epi16(l, wl)));
  }
  // The up to three pixels left over take the plain routine, so no load reads past the n pixels.
  MixRowsPlain(upper + x, lower + x, n - x, f, mixed + 4 * x);
}

__attribute__((target("avx2"))) void StretchRowAvx2(const uint16_t *mixed, const int *a, const uint16_t *weights,
                                                    int width, uint32_t *out) {
  const __m256i round = _mm256_set1_epi16(64);
  const __m256i opaque = _mm256_set1_epi32(int(kStretchOpaque));
  const __m256i gather = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
  int x = 0;
  for (; x + 2 <= width; x += 2) {
    // Each 128-bit half holds pixels A and A + 1 of one column, in the same order as that column's
    // eight weights.
    const __m256i src = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(mixed + 4 * size_t(a[x + 1])),
                                            reinterpret_cast<const __m128i *>(mixed + 4 * size_t(a[x])));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 8 * size_t(x)));
    // The multiply has to be unsigned: mixed values reach 65280 and weights 32768, both beyond a
    // signed 16-bit lane.
    __m256i m = _mm256_mulhi_epu16(src, w);
    // Adds pixel A + 1's products onto pixel A's; only the low four lanes of each half matter from
    // here on.
    m = _mm256_add_epi16(m, _mm256_bsrli_epi128(m, 8));
    m = _mm256_srli_epi16(_mm256_add_epi16(m, round), 7);
    // Packing works within each half, so the two finished pixels land in 32-bit elements 0 and 4,
    // and the permute brings them side by side for the 8-byte store.
    m = _mm256_or_si256(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(m, m), gather), opaque);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(m));
  }
  for (; x < width; ++x) out[x] = StretchColumn(mixed + 4 * size_t(a[x]), weights + 8 * size_t(x));
}
#endif

} // namespace

TFanStretch::TFanStretch(QSize bitmap, QSize target) : bitmap_(bitmap), target_(target) {
  if (bitmap.isEmpty() || target.isEmpty()) return;
  auto taps = [](int n, int size, double one) {
    std::vector<TTap> out;
    out.reserve(size_t(n));
    for (const TFanTap &t : FanTaps(n, size)) {
      const long f = t.B == t.A ? 0 : std::lround(std::clamp(t.F, 0.0, 1.0) * one);
      // All the way to the next pixel is that pixel alone.
      out.push_back(f >= long(one) ? TTap{t.B, 0} : TTap{t.A, uint16_t(f)});
    }
    return out;
  };
  rows_ = taps(target.height(), bitmap.height(), 256);
  const std::vector<TTap> columns = taps(target.width(), bitmap.width(), 32768);
  columnA_.resize(columns.size());
  columnWeights_.resize(columns.size() * 8);
  for (size_t x = 0; x < columns.size(); ++x) {
    columnA_[x] = columns[x].A;
    for (size_t ch = 0; ch < 4; ++ch) {
      // The weights are repeated per channel so that they line up with two adjacent pixels of
      // mixed_. A tap 0.25 of the way has F 8192 and weights 24576 and 8192.
      columnWeights_[8 * x + ch] = uint16_t(32768 - columns[x].F);
      columnWeights_[8 * x + 4 + ch] = columns[x].F;
    }
  }
  // The bitmap's pixels and the one past each row's end.
  mixed_.resize(size_t(bitmap.width() + 1) * 4);
}

// Writes the shared buffer mixed_ although it is const, so one object must not be run from two
// threads at once.
void TFanStretch::Run(const uint32_t *bits, std::ptrdiff_t stride, uint32_t *out, std::ptrdiff_t outStride) const {
  if (rows_.empty() || columnA_.empty()) return;
  const int n = bitmap_.width() + 1, width = target_.width();
#if defined(DROSNA_FAN_AVX2)
  const bool wide = FanUsesAvx2();
#endif
  for (size_t y = 0; y < rows_.size(); ++y) {
    const uint32_t *upper = bits + std::ptrdiff_t(rows_[y].A) * stride;
    uint32_t *row = out + std::ptrdiff_t(y) * outStride;
#if defined(DROSNA_FAN_AVX2)
    if (wide) {
      MixRowsAvx2(upper, upper + stride, n, rows_[y].F, mixed_.data());
      StretchRowAvx2(mixed_.data(), columnA_.data(), columnWeights_.data(), width, row);
      continue;
    }
#endif
    MixRowsPlain(upper, upper + stride, n, rows_[y].F, mixed_.data());
    for (int x = 0; x < width; ++x)
      row[x] = StretchColumn(mixed_.data() + 4 * size_t(columnA_[size_t(x)]), columnWeights_.data() + 8 * size_t(x));
  }
}
