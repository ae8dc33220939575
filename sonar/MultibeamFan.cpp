#include "sonar/MultibeamFan.h"

#include "core/base/Arith.h"

#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <type_traits>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DROSNA_FAN_AVX2 1
#endif

namespace {

constexpr double kAspect = 1.7354;
constexpr double kWideAspect = 1.8035;
constexpr double kWideSigma = 0.9063078;
constexpr int kDefaultLeft = 2134, kDefaultRight = 4266;
constexpr int kWideLeft = 2048, kWideRight = 4352;
constexpr uint8_t kFade = 10;

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
int32_t Fixed(double v) { return int32_t(std::floor(v * 256.0 + 0.5)); }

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

// Lines of colours lie this many colours further apart than they are long:
// the points drawn one after another are on different lines, and lines a
// power of two apart would all fall into the same few sets of the cache.
constexpr int kColourPad = 16;
constexpr size_t kFadedStride = size_t(TMultibeamFan::kHistoryBeams) + kColourPad;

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

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

bool useWideLanes = true;

} // namespace

void *AllocateLargeBuffer(size_t bytes) {
  constexpr size_t kHugePage = size_t(2) << 20;
  if (bytes < kHugePage) return std::malloc(std::max<size_t>(bytes, 1));
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void *p = std::aligned_alloc(kHugePage, rounded);
#if defined(MADV_HUGEPAGE)
  if (p) madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it, ordinary pages
#endif
  return p;
}

TMultibeamFan::TMultibeamFan() {
  colours_.fill(0xFF000000);
  RebuildSumColours();
}

void TMultibeamFan::SetSmoothing(int s) {
  // The window is at most a whole line of the widest head.
  s = std::clamp(s, 0, kMaxBeams);
  if (s == smoothing_) return;
  smoothing_ = s;
  RebuildSumColours();
}

std::array<QRgb, 256> TMultibeamFan::ValueColours(const TColourMap &map, const TLogPalette &palette) {
  std::array<QRgb, 256> out{};
  for (size_t v = 0; v < 256; ++v) out[v] = PaletteColour(palette, map[v]);
  return out;
}

QRgb TMultibeamFan::PaletteColour(const TLogPalette &palette, int index) {
  const TPaletteEntry &e = palette[size_t(index & 0xFF)];
  return qRgb(e.Red, e.Green, e.Blue);
}

void TMultibeamFan::SetColours(const std::array<QRgb, 256> &valueColours, QRgb background) {
  for (size_t v = 0; v < 256; ++v) colours_[v] = valueColours[v] | 0xFF000000;
  background_ = background | 0xFF000000;
  RebuildSumColours();
}

void TMultibeamFan::SetFanLimits(int left, int right) {
  if (left == leftLimit_ && right == rightLimit_) return;
  leftLimit_ = left;
  rightLimit_ = right;
  geometryDirty_ = true;
}

void TMultibeamFan::SetHeadFlipped(bool on) {
  if (on == flipped_) return;
  flipped_ = on;
  fanRows_ = 0;
}

void TMultibeamFan::SetHeadInverted(bool on) {
  if (on == inverted_) return;
  inverted_ = on;
  fanRows_ = 0;
}

bool TMultibeamFan::SetWideFan(bool on) {
  const bool changed = on != wideFan_;
  if (changed) {
    wideFan_ = on;
    geometryDirty_ = true;
    if (OnLayerDirty) OnLayerDirty(1);
  }
  fanAspect_ = wideFan_ ? kWideAspect : kAspect;
  if (OnCalcFanRect) OnCalcFanRect();
  return changed;
}

void TMultibeamFan::SetOverlaySize(int width, int height) {
  overlayWidth_ = width;
  overlayHeight_ = height;
}

// --- Movement filter ---

void TMultibeamFan::SetMovementFilterOn(bool on) {
  if (on && !movementOn_) ClearMovementHistory();
  movementOn_ = on;
}

void TMultibeamFan::SetMovementFrames(uint8_t n) {
  movementFrames_ = std::max<uint8_t>(n, 1);
  history_.clear();
  historyIndex_ = 0;
  ClearMovementHistory();
}

void TMultibeamFan::ClearMovementHistory() {
  history_.assign(movementFrames_, std::vector<uint8_t>(size_t(kHistoryLines) * kHistoryBeams, 0));
  historySums_.assign(size_t(kHistoryLines) * kHistoryBeams, 0);
  if (historyIndex_ >= movementFrames_) historyIndex_ = 0;
  historyFull_ = false;
}

uint8_t TMultibeamFan::HistorySample(int frame, int line, int beam) const {
  if (history_.empty() || frame < 0 || frame >= int(history_.size()) || line < 0 || line >= kHistoryLines ||
      beam < 0 || beam >= kHistoryBeams)
    return 0;
  return history_[size_t(frame)][size_t(line) * kHistoryBeams + size_t(beam)];
}

void TMultibeamFan::ChangeHistory(int frame, int line, int beam, uint8_t value) {
  const size_t at = size_t(line) * kHistoryBeams + size_t(beam);
  uint8_t &v = history_[size_t(frame)][at];
  historySums_[at] = uint16_t(historySums_[at] - v + value);
  v = value;
}

void TMultibeamFan::StoreHistoryLine(const uint8_t *samples, int line, int count) {
  if (history_.empty() || line < 0 || line >= kHistoryLines) return;
  const int n = std::min(count, kHistoryBeams);
  for (int b = 0; b < n; ++b) ChangeHistory(historyIndex_, line, b, samples[b]);
}

bool TMultibeamFan::IsStaticSample(int line, int beam, int frame) const {
  if (!historyFull_ || history_.empty() || line < 0 || line >= kHistoryLines || beam < 0 || beam >= kHistoryBeams)
    return false;
  // |value - sum / n| < threshold, in whole numbers.
  const size_t at = size_t(line) * kHistoryBeams + size_t(beam);
  const int n = int(history_.size());
  const int value = history_[size_t(frame)][at];
  return std::abs(value * n - int(historySums_[at])) < int(movementThreshold_) * n;
}

// --- Lines ---

void TMultibeamFan::RebuildSumColours() {
  // The colour of every window sum, so that a sample costs one add, one
  // subtract and one look-up.
  const int width = 2 * smoothing_ + 1;
  sumColours_.resize(size_t(255 * width + 1));
  for (size_t sum = 0; sum < sumColours_.size(); ++sum) sumColours_[sum] = colours_[sum / size_t(width)];
}

void TMultibeamFan::LineToColours(const uint8_t *samples, int n, QRgb *out) const {
  if (n <= 0) return;
  const int s = smoothing_;
  const QRgb *table = sumColours_.data();
  // A neighbour outside the line counts as the sample itself.
  auto edgeSum = [&](int i) {
    int sum = 0;
    for (int j = i - s; j <= i + s; ++j) sum += (j < 0 || j >= n) ? samples[i] : samples[j];
    return sum;
  };
  if (2 * s + 1 > n) {
    for (int i = 0; i < n; ++i) out[i] = table[edgeSum(i)];
    return;
  }
  for (int i = 0; i < s; ++i) out[i] = table[edgeSum(i)];
  int sum = 0;
  for (int j = 0; j <= 2 * s; ++j) sum += samples[j];
  out[s] = table[sum];
  for (int i = s + 1; i < n - s; ++i) {
    sum += samples[i + s] - samples[i - s - 1];
    out[i] = table[sum];
  }
  for (int i = std::max(n - s, s + 1); i < n; ++i) out[i] = table[edgeSum(i)];
}

void TMultibeamFan::AddBeamLine(const uint8_t *samples, int line, bool last, int count, int lastLine) {
  AddLine(samples, line, last, count, lastLine, false, 0, 0, 0, 0);
}

void TMultibeamFan::AddZoomBeamLine(const uint8_t *samples, int line, bool last, int rightBeam, int leftBeam,
                                    int count, int lastLine, int lineSpan, int firstLine) {
  AddLine(samples, line, last, count, lastLine, true, rightBeam, leftBeam, lineSpan, firstLine);
}

void TMultibeamFan::AddLine(const uint8_t *samples, int line, bool last, int count, int lastLine, bool zoom,
                            int rightBeam, int leftBeam, int lineSpan, int firstLine) {
  if (!samples || count < 0 || line < 0 || lastLine < 0) return;
  // The line index, line count and sample count come from the sonar's
  // header: a ping has at most as many lines as a frame holds and no head
  // has more beams than kMaxBeams, so a corrupt header cannot make the
  // frames or the geometry table grow without bound.
  lastLine = std::min(lastLine, kMaxLines - 1);
  count = std::min(count, kMaxBeams);
  if (zoom) {
    rightBeam = std::clamp(rightBeam, -kMaxZoomShift, kMaxZoomShift);
    leftBeam = std::clamp(leftBeam, -kMaxZoomShift, kMaxZoomShift);
  }
  if (zoom && zoom_.ZoomStart != 0 && zoom_.ZoomEnd != 0)
    beamsPerLine_ = zoomFirstBeam_ < 0 ? count - zoomFirstBeam_ : count;
  else
    beamsPerLine_ = count;
  const size_t lines = size_t(lastLine) + 1;
  auto convert = [&] {
    if (size_t(line) >= buildFrame_.size()) return;
    std::vector<QRgb> &row = buildFrame_[size_t(line)];
    row.resize(size_t(count));
    LineToColours(samples, count, row.data());
  };

  if (last && !framePending_) {
    if (zoom) {
      zoomFirstLine_ = firstLine;
      zoomLineSpan_ = lineSpan;
      zoomLineCount_ = lastLine;
      const int first = inverted_ ? 510 - rightBeam : leftBeam;
      const int lastBeam = inverted_ ? 510 - leftBeam : rightBeam;
      if (first != zoomFirstBeam_ || lastBeam != zoomLastBeam_) geometryDirty_ = true;
      zoomFirstBeam_ = first;
      zoomLastBeam_ = lastBeam;
    }
    if (buildFrame_.size() < lines) buildFrame_.resize(lines);
    convert();
    // The ping's lines one after another, each its first `count` colours.
    frameStride_ = count + kColourPad;
    frameSizes_.resize(buildFrame_.size());
    frame_.resize(buildFrame_.size() * size_t(frameStride_));
    for (size_t i = 0; i < buildFrame_.size(); ++i) {
      const std::vector<QRgb> &from = buildFrame_[i];
      frameSizes_[i] = int(std::min<size_t>(size_t(count), from.size()));
      std::copy_n(from.begin(), frameSizes_[i], frame_.begin() + ptrdiff_t(i * size_t(frameStride_)));
    }
    if (rateTextVisible_) ++framesReceived_;
    if (historyIndex_ >= movementFrames_ - 1) {
      historyIndex_ = 0;
      historyFull_ = true;
    } else {
      ++historyIndex_;
    }
    framePending_ = true;
    if (OnLayerDirty) OnLayerDirty(0);
    if (replayPlot_) {
      if (OnLayerDirty) OnLayerDirty(1);
      if (OnRedrawNow) OnRedrawNow();
    }
    return;
  }
  if (buildFrame_.size() != lines) buildFrame_.resize(lines);
  if (lastLine >= line) {
    convert();
    if (movementOn_) StoreHistoryLine(samples, line, count);
  }
}

// --- Geometry ---

float TMultibeamFan::BeamAngle(int k, int m, double sigma) {
  const double f = double(2 * k + 1 - m) / double(m);
  if (f > 1) return -1.0f;
  if (k < 0) return float(f * Degrees(std::asin(sigma)));
  return float(Degrees(std::asin(f * sigma)));
}

TMultibeamFan::TFanPoint TMultibeamFan::FanPoint(int r, int k) const {
  if (r < 0 || size_t(r) >= pointLines_ || k < 0 || k >= pointColumns_) return {};
  return points_[size_t(r) * size_t(pointColumns_) + size_t(k)];
}

int TMultibeamFan::ZoomRho0(double ay, int width, int height) const {
  const QPoint c = zoom_.ZoomRect.center();
  const double dx = zoom_.MainOrigin.x() - c.x();
  double t = 0;
  if (dx != 0) t = 90.0 - std::fabs(Degrees(std::atan((zoom_.MainOrigin.y() - c.y()) / dx)));
  const double v = flipped_ ? -ay : ay - height;
  double u = 0;
  if (t > -90 && t < 90) u = (flipped_ ? (-ay + height / 2.0) : (ay - height / 2.0)) * std::tan(Radians(t));
  const double h = u >= 0 ? u - width / 2.0 : u + width / 2.0;
  const int64_t rho = Round(v * std::cos(Radians(t)) + h * std::sin(Radians(t)));
  return int(std::max<int64_t>(rho, 0));
}

QPointF TMultibeamFan::ZoomApex(int width, int height) const {
  if (zoom_.ZoomHeight == 0) return {0, 0};
  const QPoint c = zoom_.ZoomRect.center();
  const double dx = zoom_.MainOrigin.x() - c.x();
  const double a = dx == 0 ? 90.0 : Degrees(std::atan((zoom_.MainOrigin.y() - c.y()) / dx));
  const double d = a > 0 ? a - 90 : a + 90;
  const double scale = (zoom_.ZoomNearOffset + zoom_.ZoomHeight) / zoom_.ZoomHeight;
  if (flipped_) {
    const double y = -double(Round(scale * height - height));
    const double g = (d > -90 && d < 90) ? (std::fabs(y) + height / 2.0) * std::tan(Radians(d)) : 0;
    return {double(width - Round(width / 2.0 - g)), y};
  }
  const double y = double(Round(scale * height));
  const double g = (d > -90 && d < 90) ? (y - height / 2.0) * std::tan(Radians(d)) : 0;
  return {double(Round(width / 2.0 - g)), y};
}

void TMultibeamFan::BuildFanGeometry(double ax, double ay, int lines, int beams) {
  ++geometryVersion_;
  const int columns = (zoomMode_ && zoomFirstBeam_ < 0) ? beams - zoomFirstBeam_ : beams;
  pointLines_ = size_t(std::max(lines, 0));
  pointColumns_ = std::max(columns, 0);
  points_.assign(pointLines_ * size_t(pointColumns_), TFanPoint{});
  fillCounts_.clear();
  if (zoomMode_) fillCounts_.assign(pointLines_, std::vector<int>(size_t(pointColumns_), 0));
  const int m = zoomMode_ ? 512 : beams;
  if (m <= 0) return;

  int left = leftLimit_, right = rightLimit_;
  if (wideFan_) {
    left = kWideLeft;
    right = kWideRight;
  } else if (left == 0 && right == 0) {
    left = kDefaultLeft;
    right = kDefaultRight;
  }
  const double sigma =
      (wideFan_ && !zoomMode_) ? kWideSigma : std::sin(Radians((right - left) * 0.9 / 32.0));
  double centre;
  if (m == 256)
    centre = flipped_ ? -0.25 : 180.5;
  else if (m == 128)
    centre = flipped_ ? -0.5 : 179.5;
  else
    centre = (left + right) / 2.0 * 0.9 / 16.0 - (flipped_ ? 180.0 : 0.0);
  const double widen = m == 256 ? 1.01 : 1.005;

  int filled = lines;
  int b0 = 0, rho0 = 0;
  if (zoomMode_) {
    filled = int(std::clamp<int64_t>(Round(lines * std::min(zoom_.ZoomRowScale, 1.0)), 0, lines));
    b0 = zoomFirstBeam_;
    rho0 = ZoomRho0(ay, fanBitmap_.width(), fanBitmap_.height());
  }
  // The angles are the same for every row.
  const size_t columnCount = static_cast<size_t>(pointColumns_);
  std::vector<float> theta(columnCount);
  for (int k = 0; k < pointColumns_; ++k) theta[size_t(k)] = BeamAngle(b0 + k, m, sigma);
  std::vector<double> sinB(columnCount), cosB(columnCount);
  for (int k = 0; k < pointColumns_; ++k) {
    const double t = theta[size_t(k)];
    const double beta = flipped_ ? centre + widen * t : (m == 256 ? centre - widen * t : 360.0 - centre - widen * t);
    sinB[size_t(k)] = std::sin(Radians(beta));
    cosB[size_t(k)] = std::cos(Radians(beta));
  }
  for (int j = 0; j < filled; ++j) {
    const double rho = j + rho0;
    TFanPoint *row = points_.data() + size_t(j) * size_t(pointColumns_);
    for (int k = 0; k < pointColumns_; ++k) {
      const int h = b0 + k;
      const float t = theta[size_t(k)];
      if (!flipped_) {
        if (h < 0 || t == -1.0f) continue; // stays (0, 0)
        row[k] = {Fixed(rho * sinB[size_t(k)] + ax), Fixed(rho * cosB[size_t(k)] + ay)};
      } else {
        row[k] = {Fixed(rho * sinB[size_t(k)] + ax), Fixed(rho * cosB[size_t(k)] + (zoomMode_ ? ay : 0.0))};
      }
    }
  }
  if (!flipped_ && filled > 1 && pointColumns_ > 0 &&
      points_[0].X == points_[size_t(filled - 1) * size_t(pointColumns_)].X)
    QApplication::beep(); // the fan has collapsed onto a vertical line

  if (!zoomMode_) return;
  for (int j = 0; j < filled; ++j) {
    double weight = 1;
    if (zoomLineSpan_ != 0) {
      const double q = double(j + zoomFirstLine_) / zoomLineSpan_;
      weight = q <= 1.0 / 3.0 ? 1 : q <= 2.0 / 3.0 ? 1.5 : 2.5;
    }
    for (int k = 0; k < pointColumns_; ++k) {
      const int f = k + zoomFirstBeam_;
      if (f < 0) continue;
      if (f > m) break;
      const double a = std::asin(double(2 * f - m) / m);
      fillCounts_[size_t(j)][size_t(k)] = int(Round(weight * double(std::abs(Round(5 * a)) + 4)));
    }
  }
}

int TMultibeamFan::FillCount(int r, int k) const {
  if (size_t(r) >= fillCounts_.size() || k < 0) return 0;
  const std::vector<int> &row = fillCounts_[size_t(r)];
  return size_t(k) < row.size() ? row[size_t(k)] : 0;
}

// --- Drawing ---

void TMultibeamFan::SetWideLanes(bool on) { useWideLanes = on; }

bool TMultibeamFan::AllocateFanBitmap(int width, int height) {
  fanBitmap_ = QImage();
  bits_ = nullptr;
  const qsizetype stride = qsizetype(width) + 1;
  const size_t pixels = size_t(stride) * size_t(height + 1);
  auto *data = static_cast<uint32_t *>(AllocateLargeBuffer(pixels * sizeof(uint32_t)));
  if (!data) return false;
  fanBitmap_ = QImage(reinterpret_cast<uchar *>(data), width, height, stride * qsizetype(sizeof(uint32_t)),
                      QImage::Format_RGB32, [](void *p) { std::free(p); }, data);
  if (fanBitmap_.isNull()) {
    std::free(data);
    return false;
  }
  bits_ = data;
  width_ = width;
  height_ = height;
  stride_ = stride;
  return true;
}

template <typename Plot> void TMultibeamFan::ForEachPoint(int lines, bool filter, Plot &&plot) const {
  // Sample k - 1 of line r sits at table point (r, k) and reaches towards
  // (r, k + 1); the line's last sample is never plotted. With the filter,
  // a kept sample is first plotted in its faded colour of the previous ping.
  const int n = beamsPerLine_;
  const int shift = (zoomMode_ && zoomFirstBeam_ < 0) ? -zoomFirstBeam_ : 0;
  const size_t mainColours = size_t(lines) * size_t(frameStride_);
  const int fadedBeams = std::min(n, kHistoryBeams);
  for (int r = 0; r < lines; ++r) {
    const TFanPoint *row = points_.data() + size_t(r) * size_t(pointColumns_);
    for (int k = 1; k < n; ++k) {
      const int index = k + shift;
      const bool end = index >= n - 1;
      if (index >= pointColumns_) break;
      const TFanPoint p = row[index];
      const TFanPoint q = end ? p : row[index + 1];
      const int sample = k - 1;
      const int64_t dx = q.X - p.X, dy = q.Y - p.Y;
      auto points = [&](size_t colour) {
        if (zoomMode_) {
          const int count = FillCount(r, shift ? (end ? n - 1 : index - 1) : k - 1);
          if (count <= 0) return;
          plot(r, colour, p.X, p.Y);
          for (int j = 1; j <= count; ++j)
            plot(r, colour, int32_t(p.X + dx * j / count), int32_t(p.Y + dy * j / count));
          return;
        }
        plot(r, colour, p.X, p.Y);
        // Points at 1/n of the way to the next beam, by multiplication in
        // 1/65536 rather than a division per point.
        const int parts = r >= 300 ? 4 : r >= 200 ? 3 : r >= 101 ? 2 : 1;
        const int64_t step = parts == 4 ? 16384 : parts == 3 ? 21845 : 32768;
        for (int j = 1; j < parts; ++j)
          plot(r, colour, int32_t(p.X + ((dx * j * step) >> 16)), int32_t(p.Y + ((dy * j * step) >> 16)));
      };
      if (filter && r < kHistoryLines && sample < fadedBeams)
        points(mainColours + size_t(r) * kFadedStride + size_t(sample));
      points(size_t(r) * size_t(frameStride_) + size_t(sample));
      if (shift && end) break;
    }
  }
}

void TMultibeamFan::BuildPlan(int lines, bool filter) {
  // The points in the picture's order, each given a level one above the
  // highest level already in any of its four pixels: points sharing a pixel
  // have rising levels in the picture's order, and points of one level
  // share no pixel. The plan takes the lines a band at a time and the points
  // of a band by level: every pixel still sees its blends in order (a band
  // only follows the bands of earlier lines), while consecutive points lie
  // on different lines of the band and do not depend on each other, and the
  // band's pixels and colours stay in the cache.
  plan_.clear();
  // Room for the usual count (a division of a beam into four at most, the
  // zoom fill counts may need more).
  const size_t columns = size_t(std::max(beamsPerLine_ - 1, 0));
  plan_.reserve(size_t(lines) * columns * (filter ? 6 : 4));
  std::vector<uint32_t> levels; // of the band's points
  levels.reserve(size_t(kPlanBand) * columns * 8);
  TLargeVector<uint32_t> last(size_t(stride_) * size_t(height_ + 1), 0);
  std::vector<uint64_t> sorted;
  std::vector<size_t> start;
  size_t bandStart = 0;
  int band = 0;
  uint32_t low = UINT32_MAX, high = 0;
  auto sortBand = [&] {
    const size_t count = plan_.size() - bandStart;
    if (count > 1) {
      start.assign(size_t(high - low) + 2, 0);
      for (const uint32_t level : levels) ++start[level - low + 1];
      for (size_t l = 1; l < start.size(); ++l) start[l] += start[l - 1];
      sorted.resize(count);
      for (size_t i = 0; i < count; ++i) sorted[start[levels[i] - low]++] = plan_[bandStart + i];
      std::copy(sorted.begin(), sorted.end(), plan_.begin() + ptrdiff_t(bandStart));
    }
    levels.clear();
    bandStart = plan_.size();
    low = UINT32_MAX;
    high = 0;
  };
  ForEachPoint(lines, filter, [&](int r, size_t colour, int32_t x, int32_t y) {
    if (r / kPlanBand != band) {
      sortBand();
      band = r / kPlanBand;
    }
    const int32_t ix = x >> 8, iy = y >> 8;
    // A point whose top-left pixel is off the bitmap is dropped; on the
    // right or bottom edge its outer pixels fall into the spare ones.
    if (ix < 0 || iy < 0 || ix >= width_ || iy >= height_) return;
    const size_t at = size_t(iy) * size_t(stride_) + size_t(ix);
    uint32_t *p0 = &last[at], *p1 = p0 + stride_;
    const uint32_t level = std::max({p0[0], p0[1], p1[0], p1[1]}) + 1;
    p0[0] = p0[1] = p1[0] = p1[1] = level;
    low = std::min(low, level);
    high = std::max(high, level);
    levels.push_back(level);
    plan_.push_back(uint64_t(at) | uint64_t(colour) << kOffsetBits | uint64_t(x & 255) << 48 | uint64_t(y & 255) << 56);
  });
  sortBand();
}

void TMultibeamFan::RunPlan(const QRgb *colours, size_t colourCount, bool filter) {
  uint32_t *const bits = bits_;
  const qsizetype stride = stride_;
#if defined(DROSNA_FAN_AVX2)
  if (useWideLanes && HaveAvx2()) {
    wideColours_.resize(colourCount);
    WidenColours(colours, colourCount, wideColours_.data());
    if (filter)
      RunPlanAvx2<true>(plan_.data(), plan_.size(), bits, stride, wideColours_.data());
    else
      RunPlanAvx2<false>(plan_.data(), plan_.size(), bits, stride, wideColours_.data());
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

void TMultibeamFan::FilterColours(int lines, int previous) {
  // The previous ping's history fades first; the static tests below see the
  // faded values.
  const int hl = std::min(lines, kHistoryLines);
  const size_t kept = size_t(hl) * kHistoryBeams;
  uint8_t *prev = history_[size_t(previous)].data();
  for (size_t at = 0; at < kept; ++at) {
    const uint8_t v = prev[at];
    const uint8_t faded = v > kFade ? uint8_t(v - kFade) : 0;
    historySums_[at] = uint16_t(historySums_[at] - v + faded);
    prev[at] = faded;
  }
  const size_t stride = size_t(frameStride_);
  // The ping's colours, then the faded colours of the kept lines and beams.
  filterColours_.resize(frame_.size() + size_t(hl) * kFadedStride);
  std::copy(frame_.begin(), frame_.end(), filterColours_.begin());
  std::fill(filterColours_.begin() + ptrdiff_t(frame_.size()), filterColours_.end(), 0);
  QRgb *const fadedColours = filterColours_.data() + frame_.size();
  // Only the kept beams have a history; the sample past the line's end is
  // never plotted.
  const int n = std::min(beamsPerLine_, kHistoryBeams);
  const int beams = std::min(n, frameStride_ - kColourPad);
  if (n <= 0) return;
  const int frames = int(history_.size());
  const int threshold = int(movementThreshold_) * frames;
  const uint8_t *now = history_[size_t(historyIndex_)].data();
  std::vector<QRgb> line(static_cast<size_t>(n));
  for (int l = 0; l < hl; ++l) {
    const size_t base = size_t(l) * kHistoryBeams;
    LineToColours(prev + base, n, line.data());
    QRgb *main = &filterColours_[size_t(l) * stride];
    QRgb *fade = fadedColours + size_t(l) * kFadedStride;
    for (int b = 0; b < beams; ++b) {
      // Static: |value - sum / frames| < threshold, in whole numbers; nothing
      // is static before the history has filled.
      const int sum = historySums_[base + size_t(b)];
      if (historyFull_ && std::abs(now[base + size_t(b)] * frames - sum) < threshold) main[b] = background_;
      if (!historyFull_ || std::abs(prev[base + size_t(b)] * frames - sum) >= threshold) fade[b] = line[size_t(b)];
    }
  }
}

void TMultibeamFan::DrawFanLayer(QImage &layer, const QRect &fanRect) {
  try {
    if (!framePending_) {
      if (!zoomMode_) layer.fill(background_);
      return;
    }
    const int lines = int(frameSizes_.size());
    if (lines == 0) return;
    int rows = lines;
    if (zoomMode_) {
      const double span = zoom_.ZoomEnd - zoom_.ZoomStart;
      const double scale = span != 0 ? zoom_.ZoomHeight / span : 1.0;
      rows = int(std::clamp<int64_t>(Round(scale * lines), 0, kMaxFanRows));
    }
    if (rows <= 0) {
      framePending_ = false;
      return;
    }
    if (rows != fanRows_ || geometryDirty_) {
      fanRows_ = rows;
      const double aspect = (zoomMode_ && overlayHeight_ > 0) ? double(overlayWidth_) / overlayHeight_ : fanAspect_;
      const int width = int(std::clamp<int64_t>(Round(rows * aspect), 1, 2 * kMaxFanRows));
      if (!AllocateFanBitmap(width, rows)) {
        fanRows_ = 0;
        framePending_ = false;
        return;
      }
      const QPointF apex = zoomMode_ ? ZoomApex(width_, rows) : QPointF(width_ / 2, rows);
      if (OnCalcFanRect) OnCalcFanRect();
      BuildFanGeometry(apex.x(), apex.y(), lines, beamsPerLine_);
      if (OnLayerDirty) OnLayerDirty(1);
      if (!(RangeLayerDeferred && RangeLayerDeferred())) geometryDirty_ = false;
    }
    std::fill_n(bits_, size_t(stride_) * size_t(height_ + 1), background_);

    const bool filter = movementOn_ && !history_.empty();
    if (filter) FilterColours(lines, historyIndex_ == 0 ? movementFrames_ - 1 : historyIndex_ - 1);

    if (pointLines_ < size_t(lines) || pointColumns_ < beamsPerLine_) {
      geometryDirty_ = true;
      framePending_ = false;
      return;
    }
    // A line never received drops the ping.
    const int shift = (zoomMode_ && zoomFirstBeam_ < 0) ? -zoomFirstBeam_ : 0;
    for (const int size : frameSizes_)
      if (size < beamsPerLine_ - 1 - shift) {
        framePending_ = false;
        return;
      }
    const TPlanKey key{geometryVersion_, lines, beamsPerLine_, frameStride_, shift, filter, zoomMode_};
    if (!(key == planKey_)) {
      BuildPlan(lines, filter);
      planKey_ = key;
    }
    if (filter)
      RunPlan(filterColours_.data(), filterColours_.size(), true);
    else
      RunPlan(frame_.data(), frame_.size(), false);

    {
      // The fan bitmap is opaque: only the layer around it needs clearing.
      QPainter painter(&layer);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      for (const QRect &margin : QRegion(layer.rect()).subtracted(QRegion(fanRect)))
        painter.fillRect(margin, QColor::fromRgba(background_));
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(fanRect, fanBitmap_);
    }
    if (rateTextVisible_) ++framesDrawn_;
    framePending_ = false;
  } catch (...) {
    // A ping that cannot be drawn is dropped; the layer keeps its picture.
    framePending_ = false;
  }
}
