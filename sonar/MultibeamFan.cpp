#include "sonar/MultibeamFan.h"

#include "core/base/Arith.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>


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

// Coverage of the four pixels around a point at (fx, fy) / 256 past its
// top-left pixel, in 1/256 (the four add up to 256 at most).
struct TWeights {
  uint16_t w00, w10, w01, w11;
};
TWeights WeightsOf(uint32_t fx, uint32_t fy) {
  return {uint16_t(((256 - fx) * (256 - fy)) >> 8), uint16_t((fx * (256 - fy)) >> 8),
          uint16_t(((256 - fx) * fy) >> 8), uint16_t((fx * fy) >> 8)};
}

// One pixel blended towards the colour by w / 256 (alpha stays opaque).
inline uint32_t Blend(uint32_t d, uint32_t c, uint32_t w) {
  const uint32_t iw = 256 - w;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t dc = (d >> shift) & 0xFF, cc = (c >> shift) & 0xFF;
    out |= (((dc * iw + cc * w) >> 8) & 0xFF) << shift;
  }
  return out;
}

} // namespace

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
    if (zoom && frame_.size() != buildFrame_.size()) frame_.clear();
    frame_.resize(buildFrame_.size());
    for (size_t i = 0; i < buildFrame_.size(); ++i) {
      const std::vector<QRgb> &from = buildFrame_[i];
      frame_[i].assign(from.begin(), from.begin() + std::min<ptrdiff_t>(count, ptrdiff_t(from.size())));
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

void TMultibeamFan::SplatEdge(int32_t x, int32_t y, QRgb colour) {
  const int32_t ix = x >> 8, iy = y >> 8;
  if (ix < 0 || iy < 0 || ix >= width_ || iy >= height_) return;
  // At the right or bottom edge only the pixels inside take their share.
  const TWeights w = WeightsOf(uint32_t(x & 255), uint32_t(y & 255));
  uint32_t *row0 = bits_ + qsizetype(iy) * stride_ + ix;
  row0[0] = Blend(row0[0], colour, w.w00);
  if (ix + 1 < width_) row0[1] = Blend(row0[1], colour, w.w10);
  if (iy + 1 < height_) row0[stride_] = Blend(row0[stride_], colour, w.w01);
}

inline void TMultibeamFan::Splat(int32_t x, int32_t y, const TSplatColour &colour) {
  const int32_t ix = x >> 8, iy = y >> 8;
  // Unsigned compares take the negative side as well.
  if (uint32_t(ix) >= uint32_t(width_ - 1) || uint32_t(iy) >= uint32_t(height_ - 1)) {
    SplatEdge(x, y, colour.Rgb);
    return;
  }
  const TWeights w = WeightsOf(uint32_t(x & 255), uint32_t(y & 255));
  uint32_t *row0 = bits_ + qsizetype(iy) * stride_ + ix;
  uint32_t *row1 = row0 + stride_;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // w00 w00 w10 w10 w01 w01 w11 w11, then each weight over the four
  // channels of its pixel.
  __m128i wv = _mm_cvtsi64_si128(int64_t(uint64_t(w.w00) | uint64_t(w.w10) << 16 | uint64_t(w.w01) << 32 |
                                         uint64_t(w.w11) << 48));
  wv = _mm_unpacklo_epi16(wv, wv);
  const __m128i w0 = _mm_unpacklo_epi32(wv, wv);
  const __m128i w1 = _mm_unpackhi_epi32(wv, wv);
  const __m128i k256 = _mm_set1_epi16(256);
  const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row0)), zero);
  const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row1)), zero);
  // (pixel x (256 - w) + colour x w) / 256 stays below 2^16.
  const __m128i b0 =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p0, _mm_sub_epi16(k256, w0)), _mm_mullo_epi16(colour.Wide, w0)), 8);
  const __m128i b1 =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p1, _mm_sub_epi16(k256, w1)), _mm_mullo_epi16(colour.Wide, w1)), 8);
  const __m128i out = _mm_packus_epi16(b0, b1);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(row0), out);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(row1), _mm_unpackhi_epi64(out, out));
#else
  row0[0] = Blend(row0[0], colour.Rgb, w.w00);
  row0[1] = Blend(row0[1], colour.Rgb, w.w10);
  row1[0] = Blend(row1[0], colour.Rgb, w.w01);
  row1[1] = Blend(row1[1], colour.Rgb, w.w11);
#endif
}

void TMultibeamFan::PlotSample(int r, int index, QRgb rgb, const TFanPoint &p, const TFanPoint &q, bool hasNext) {
  TSplatColour colour;
  colour.Rgb = rgb;
#if defined(__SSE2__)
  colour.Wide = _mm_unpacklo_epi8(_mm_set1_epi32(int(rgb)), _mm_setzero_si128());
#endif
  const TFanPoint next = hasNext ? q : p;
  const int64_t dx = next.X - p.X, dy = next.Y - p.Y;
  if (zoomMode_) {
    const int n = FillCount(r, index);
    if (n <= 0) return;
    Splat(p.X, p.Y, colour);
    for (int j = 1; j <= n; ++j) Splat(int32_t(p.X + dx * j / n), int32_t(p.Y + dy * j / n), colour);
    return;
  }
  Splat(p.X, p.Y, colour);
  // Points at 1/n of the way to the next beam, by multiplication in 1/65536
  // rather than a division per point.
  const int n = r >= 300 ? 4 : r >= 200 ? 3 : r >= 101 ? 2 : 1;
  if (n == 1) return;
  const int64_t step = n == 4 ? 16384 : n == 3 ? 21845 : 32768;
  for (int j = 1; j < n; ++j)
    Splat(int32_t(p.X + ((dx * j * step) >> 16)), int32_t(p.Y + ((dy * j * step) >> 16)), colour);
}

bool TMultibeamFan::DrawPing(int lines, const std::vector<std::vector<QRgb>> *history) {
  const int n = beamsPerLine_;
  const int shift = (zoomMode_ && zoomFirstBeam_ < 0) ? -zoomFirstBeam_ : 0;
  const int previous = historyIndex_ == 0 ? movementFrames_ - 1 : historyIndex_ - 1;
  for (int r = 0; r < lines; ++r) {
    const std::vector<QRgb> &line = frame_[size_t(r)];
    // A line never received ends the ping here.
    if (int(line.size()) < n - 1 - shift) return false;
    const TFanPoint *row = points_.data() + size_t(r) * size_t(pointColumns_);
    for (int k = 1; k < n; ++k) {
      const int index = k + shift;
      const bool end = index >= n - 1;
      if (index >= pointColumns_) break;
      const TFanPoint &p = row[index];
      const TFanPoint &q = end ? p : row[index + 1];
      const int fill = shift ? (end ? n - 1 : index - 1) : k - 1;
      const size_t sample = size_t(k - 1);
      if (sample >= line.size()) break;
      if (history && !IsStaticSample(r, k - 1, previous) && sample < (*history)[size_t(r)].size())
        PlotSample(r, fill, (*history)[size_t(r)][sample], p, q, !end);
      const QRgb colour = (history && IsStaticSample(r, k - 1, historyIndex_)) ? background_ : line[sample];
      PlotSample(r, fill, colour, p, q, !end);
      if (shift && end) break;
    }
  }
  return true;
}

void TMultibeamFan::DrawFanLayer(QImage &layer, const QRect &fanRect) {
  try {
    if (!framePending_) {
      if (!zoomMode_) layer.fill(background_);
      return;
    }
    const int lines = int(frame_.size());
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
      fanBitmap_ = QImage(width, rows, QImage::Format_RGB32);
      if (fanBitmap_.isNull()) {
        fanRows_ = 0;
        framePending_ = false;
        return;
      }
      const QPointF apex = zoomMode_ ? ZoomApex(fanBitmap_.width(), rows) : QPointF(fanBitmap_.width() / 2, rows);
      if (OnCalcFanRect) OnCalcFanRect();
      BuildFanGeometry(apex.x(), apex.y(), lines, beamsPerLine_);
      if (OnLayerDirty) OnLayerDirty(1);
      if (!(RangeLayerDeferred && RangeLayerDeferred())) geometryDirty_ = false;
    }
    fanBitmap_.fill(background_);

    std::vector<std::vector<QRgb>> history;
    const bool filter = movementOn_ && !history_.empty();
    if (filter) {
      const int p = historyIndex_ == 0 ? movementFrames_ - 1 : historyIndex_ - 1;
      const int hl = std::min(lines, kHistoryLines);
      for (int l = 0; l < hl; ++l)
        for (int b = 0; b < kHistoryBeams; ++b) {
          const uint8_t v = HistorySample(p, l, b);
          ChangeHistory(p, l, b, v > kFade ? uint8_t(v - kFade) : 0);
        }
      history.resize(size_t(lines));
      const int n = std::min(beamsPerLine_, kHistoryBeams);
      for (int l = 0; l < hl; ++l) {
        history[size_t(l)].resize(size_t(std::max(n, 0)));
        LineToColours(&history_[size_t(p)][size_t(l) * kHistoryBeams], n, history[size_t(l)].data());
      }
    }

    if (pointLines_ < size_t(lines) || pointColumns_ < beamsPerLine_) {
      geometryDirty_ = true;
      framePending_ = false;
      return;
    }
    bits_ = reinterpret_cast<uint32_t *>(fanBitmap_.bits());
    width_ = fanBitmap_.width();
    height_ = fanBitmap_.height();
    stride_ = fanBitmap_.bytesPerLine() / 4;
    if (!DrawPing(lines, filter ? &history : nullptr)) {
      framePending_ = false;
      return;
    }

    layer.fill(background_);
    {
      QPainter painter(&layer);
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
