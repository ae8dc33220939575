/*
 * Turns multibeam pings into a fan-shaped picture. AddLine converts each incoming line to colours
 * and, on a ping's last line, copies the whole ping into frame_ and sets framePending_.
 * DrawFanLayer then rebuilds bitmap and geometry if they are out of date, optionally filters out
 * unmoving samples, and paints through a finished drawing plan or, until there is one, point by
 * point. framePending_ joins the two halves: a waiting ping is not overwritten, and drawing or
 * dropping it makes room for the next. Setters that affect the shape only mark the geometry, which
 * is rebuilt with the next drawn ping.
 */
#include "sonar/fan/MultibeamFan.h"

#include "core/base/Arith.h"

#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr double kAspect = 1.7354;
constexpr double kWideAspect = 1.8035;
constexpr double kWideSigma = 0.9063078;
constexpr int kDefaultLeft = 2134, kDefaultRight = 4266;
constexpr int kWideLeft = 2048, kWideRight = 4352;
constexpr uint8_t kFade = 10;

// The fan is opaque: only the layer around its rectangle needs clearing.
void ClearAroundFan(QPainter &painter, const QImage &layer, const QRect &fanRect, QRgb background) {
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect &margin : QRegion(layer.rect()).subtracted(QRegion(fanRect)))
    painter.fillRect(margin, QColor::fromRgba(background));
}

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
// Coordinates are kept in 1/256 pixel, rounded to the nearest: 1.5 becomes 384.
int32_t Fixed(double v) { return int32_t(std::floor(v * 256.0 + 0.5)); }

// Lines of colours lie this many colours further apart than they are long:
// the points drawn one after another are on different lines, and lines a
// power of two apart would all fall into the same few sets of the cache.
constexpr int kColourPad = TFanPlanInputs::kColourPad;
constexpr size_t kFadedStride = TFanPlanInputs::kFadedStride;

} // namespace

// The result is released with std::free whichever branch made it, and is null when memory runs
// out. aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 3 MiB
// becomes 4 MiB. A request for 0 bytes is raised to 1.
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
  // The table is indexed by window sums, so it must always fit the current window width.
  RebuildSumColours();
}

std::array<QRgb, 256> TMultibeamFan::ValueColours(const TColourMap &map, const TLogPalette &palette) {
  std::array<QRgb, 256> out{};
  // Two look-ups in a row: the map turns the sample value into a palette index, the palette turns
  // that into a colour.
  for (size_t v = 0; v < 256; ++v) out[v] = PaletteColour(palette, map[v]);
  return out;
}

QRgb TMultibeamFan::PaletteColour(const TLogPalette &palette, int index) {
  const TPaletteEntry &e = palette[size_t(index & 0xFF)];
  return qRgb(e.Red, e.Green, e.Blue);
}

void TMultibeamFan::SetColours(const std::array<QRgb, 256> &valueColours, QRgb background) {
  // Alpha is forced to opaque here because FilterColours uses alpha 0 to mark a colour that must
  // not be plotted. Lines already converted keep their old colours.
  for (size_t v = 0; v < 256; ++v) colours_[v] = valueColours[v] | 0xFF000000;
  background_ = background | 0xFF000000;
  RebuildSumColours();
}

// Setting both limits to 0 selects the default limits in BuildFanGeometry.
void TMultibeamFan::SetFanLimits(int left, int right) {
  if (left == leftLimit_ && right == rightLimit_) return;
  leftLimit_ = left;
  rightLimit_ = right;
  geometryDirty_ = true;
}

void TMultibeamFan::SetHeadFlipped(bool on) {
  if (on == flipped_) return;
  flipped_ = on;
  // No drawable ping has 0 rows, so this makes the next DrawFanLayer allocate the bitmap and build
  // the geometry again.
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
  // The aspect is set and the rectangle recalculated even when the mode stays the same; only the
  // layer notice and the geometry rebuild depend on a change.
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
  // Frames kept from an earlier filtering period would be compared with the new picture, so
  // switching on starts from an empty history.
  if (on && !movementOn_) ClearMovementHistory();
  movementOn_ = on;
}

void TMultibeamFan::SetMovementFrames(uint8_t n) {
  // At least one frame is needed, as the ring index is compared with movementFrames_ - 1 and the
  // newest frame is looked up by stepping back from it.
  movementFrames_ = std::max<uint8_t>(n, 1);
  history_.clear();
  historyIndex_ = 0;
  ClearMovementHistory();
}

// Frames and sums are zeroed together, since each sum must equal the total of its sample over all
// frames. With at most 255 frames of values up to 255 a sum reaches 65025, which still fits its 16
// bits. Nothing counts as static again until the ring has gone round.
void TMultibeamFan::ClearMovementHistory() {
  history_.assign(movementFrames_, std::vector<uint8_t>(size_t(kHistoryLines) * kHistoryBeams, 0));
  historySums_.assign(size_t(kHistoryLines) * kHistoryBeams, 0);
  if (historyIndex_ >= movementFrames_) historyIndex_ = 0;
  historyFull_ = false;
}

uint8_t TMultibeamFan::HistorySample(int frame, int line, int beam) const {
  if (history_.empty() || frame < 0 || frame >= int(history_.size()) || line < 0 || line >= kHistoryLines || beam < 0 ||
      beam >= kHistoryBeams)
    return 0;
  return history_[size_t(frame)][size_t(line) * kHistoryBeams + size_t(beam)];
}

// Replaces one stored sample and corrects its sum by the difference, so no sum has to be added up
// again. The indices are not checked here; StoreHistoryLine limits them first.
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
  // Both sides are multiplied by n to avoid a division: with 4 frames, value 50, sum 188 and
  // threshold 5, |200 - 188| = 12 is below 20, so the sample is static.
  return std::abs(value * n - int(historySums_[at])) < int(movementThreshold_) * n;
}

// --- Lines ---

void TMultibeamFan::RebuildSumColours() {
  // The colour of every window sum, so that a sample costs one add, one
  // subtract and one look-up.
  const int width = 2 * smoothing_ + 1;
  // A window of width w sums to at most 255 * w. With smoothing 2 the width is 5 and the table has
  // 1276 entries; sum 1000 gets the colour of value 200. The division rounds down.
  sumColours_.resize(size_t(255 * width + 1));
  for (size_t sum = 0; sum < sumColours_.size(); ++sum) sumColours_[sum] = colours_[sum / size_t(width)];
}

// Smooths a line with a moving average and looks up the colours in one pass. With smoothing 1 the
// samples 10, 20, 60 give the sums 40, 90 and 140, that is the values 13, 30 and 46. out must have
// room for n colours.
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
  // The line is shorter than the window, so no position has a full one and the running sum below
  // could not be started.
  if (2 * s + 1 > n) {
    for (int i = 0; i < n; ++i) out[i] = table[edgeSum(i)];
    return;
  }
  for (int i = 0; i < s; ++i) out[i] = table[edgeSum(i)];
  int sum = 0;
  for (int j = 0; j <= 2 * s; ++j) sum += samples[j];
  out[s] = table[sum];
  // The window moves by one: the sample entering on the right is added and the one leaving on the
  // left is taken off.
  for (int i = s + 1; i < n - s; ++i) {
    sum += samples[i + s] - samples[i - s - 1];
    out[i] = table[sum];
  }
  for (int i = std::max(n - s, s + 1); i < n; ++i) out[i] = table[edgeSum(i)];
}

void TMultibeamFan::AddBeamLine(const uint8_t *samples, int line, bool last, int count, int lastLine) {
  AddLine(samples, line, last, count, lastLine, false, 0, 0, 0, 0);
}

void TMultibeamFan::AddZoomBeamLine(const uint8_t *samples, int line, bool last, int rightBeam, int leftBeam, int count,
                                    int lastLine, int lineSpan, int firstLine) {
  AddLine(samples, line, last, count, lastLine, true, rightBeam, leftBeam, lineSpan, firstLine);
}

// Takes one line of a ping. Ordinary lines are only converted and, with the filter on, stored in
// the history; the last line also publishes the ping for drawing. If the previous ping is still
// waiting, the last line is treated like an ordinary one and this ping is never shown.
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
      // An inverted head mirrors the beam numbers, which also swaps the two ends: left 200 and
      // right 300 become first 210 and last 310.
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
      // The real length of each line is recorded, so that DrawFanLayer can recognise a line that
      // never arrived by its size 0.
      frameSizes_[i] = int(std::min<size_t>(size_t(count), from.size()));
      std::copy_n(from.begin(), frameSizes_[i], frame_.begin() + ptrdiff_t(i * size_t(frameStride_)));
    }
    if (rateTextVisible_) ++framesReceived_;
    // The ring moves on once per published ping. Afterwards historyIndex_ names the frame that the
    // next ping will fill, and the ping just finished lies one place before it. The first return
    // to 0 means that every frame has been used.
    if (historyIndex_ >= movementFrames_ - 1) {
      historyIndex_ = 0;
      historyFull_ = true;
    } else {
      ++historyIndex_;
    }
    // Set before the callbacks run, because a redraw started from them finds the ping in
    // DrawFanLayer only through this flag.
    framePending_ = true;
    if (OnLayerDirty) OnLayerDirty(0);
    if (replayPlot_) {
      if (OnLayerDirty) OnLayerDirty(1);
      if (OnRedrawNow) OnRedrawNow();
    }
    return;
  }
  // Each ordinary line fits the frame to the line count its own header gives, so a change of that
  // count takes effect with the first line of the new ping.
  if (buildFrame_.size() != lines) buildFrame_.resize(lines);
  if (lastLine >= line) {
    convert();
    if (movementOn_) StoreHistoryLine(samples, line, count);
  }
}

// --- Geometry ---

float TMultibeamFan::BeamAngle(int k, int m, double sigma) {
  // Beam centres are spread evenly over -1 to 1: with 256 beams, beam 0 lies at -255/256 and beam
  // 255 at 255/256. Past the right end -1 is returned as a mark for "no beam". Left of beam 0 the
  // arcsine could leave its domain, so the angle is continued in a straight line instead.
  const double f = double(2 * k + 1 - m) / double(m);
  if (f > 1) return -1.0f;
  if (k < 0) return float(f * Degrees(std::asin(sigma)));
  return float(Degrees(std::asin(f * sigma)));
}

TMultibeamFan::TFanPoint TMultibeamFan::FanPoint(int r, int k) const {
  if (r < 0 || size_t(r) >= pointLines_ || k < 0 || k >= pointColumns_) return {};
  return (*points_)[size_t(r) * size_t(pointColumns_) + size_t(k)];
}

// Finds how far from the apex the first row of the zoom picture lies. t is the tilt of the line
// from the main origin to the zoom centre, measured from the vertical, and the nearer edges of the
// bitmap are projected onto it. For a zoom straight ahead, t is 0, and an apex at y 300 with a
// bitmap 100 high gives 200. A negative distance becomes 0.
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

// Places the apex of the zoomed fan, usually outside the bitmap. With near offset 100 and zoom
// height 50 the scale is 3, so a bitmap 200 high has its apex at y 600, or at -400 when flipped.
// The sideways shift follows the tilt of the zoom centre; at 90 degrees, where the tangent has no
// value, it is 0.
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

// Works out the position of every sample, one row per line and one column per beam. Points that
// get no position stay (0, 0). It reads the bitmap's size in zoom mode, so the bitmap must have
// been allocated first.
void TMultibeamFan::BuildFanGeometry(double ax, double ay, int lines, int beams) {
  // The version is part of the plan key, so plans made for the old tables are no longer matched.
  ++geometryVersion_;
  // A flipped fan outside zoom mode hangs from the top edge.
  apexX_ = ax;
  apexY_ = (flipped_ && !zoomMode_) ? 0.0 : ay;
  const int columns = (zoomMode_ && zoomFirstBeam_ < 0) ? beams - zoomFirstBeam_ : beams;
  pointLines_ = size_t(std::max(lines, 0));
  pointColumns_ = std::max(columns, 0);
  // Plans still being worked out keep the tables they were given.
  points_ = std::make_shared<std::vector<TFanPoint>>(pointLines_ * size_t(pointColumns_));
  fillCounts_ = std::make_shared<std::vector<std::vector<int>>>();
  if (zoomMode_) fillCounts_->assign(pointLines_, std::vector<int>(size_t(pointColumns_), 0));
  std::vector<TFanPoint> &points = *points_;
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
  // The limits count in 1/16 of 0.9 degrees. The defaults 2134 and 4266 give a half angle of 2132
  // * 0.9 / 32 = 59.96 degrees and a centre of 180 degrees.
  const double sigma = (wideFan_ && !zoomMode_) ? kWideSigma : std::sin(Radians((right - left) * 0.9 / 32.0));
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
    // In zoom mode column k stands for beam zoomFirstBeam_ + k, which may be negative.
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
    // The angle is measured from straight down the screen, so 180 degrees points up from the apex
    // and 0 points down from it. The signs are chosen so that lower beams come out on the left in
    // both positions.
    const double beta = flipped_ ? centre + widen * t : (m == 256 ? centre - widen * t : 360.0 - centre - widen * t);
    sinB[size_t(k)] = std::sin(Radians(beta));
    cosB[size_t(k)] = std::cos(Radians(beta));
  }
  for (int j = 0; j < filled; ++j) {
    const double rho = j + rho0;
    TFanPoint *row = points.data() + size_t(j) * size_t(pointColumns_);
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
      points[0].X == points[size_t(filled - 1) * size_t(pointColumns_)].X)
    QApplication::beep(); // the fan has collapsed onto a vertical line

  if (!zoomMode_) return;
  for (int j = 0; j < filled; ++j) {
    double weight = 1;
    if (zoomLineSpan_ != 0) {
      const double q = double(j + zoomFirstLine_) / zoomLineSpan_;
      // The further out a line is, the more points fill its gaps: with a span of 300, lines up to
      // 100 weigh 1, up to 200 weigh 1.5 and later ones 2.5.
      weight = q <= 1.0 / 3.0 ? 1 : q <= 2.0 / 3.0 ? 1.5 : 2.5;
    }
    for (int k = 0; k < pointColumns_; ++k) {
      const int f = k + zoomFirstBeam_;
      if (f < 0) continue;
      // Beyond m the arcsine below has no value.
      if (f > m) break;
      // The count also grows from the centre beam to the edges: beam 256 of 512 gives 4, beam 0
      // gives 8 + 4 = 12, and with weight 2.5 that becomes 30.
      const double a = std::asin(double(2 * f - m) / m);
      (*fillCounts_)[size_t(j)][size_t(k)] = int(Round(weight * double(std::abs(Round(5 * a)) + 4)));
    }
  }
}

// Returns 0 for anything outside the table, which includes every sample when the geometry was
// built outside zoom mode.
int TMultibeamFan::FillCount(int r, int k) const {
  if (size_t(r) >= fillCounts_->size() || k < 0) return 0;
  const std::vector<int> &row = (*fillCounts_)[size_t(r)];
  return size_t(k) < row.size() ? row[size_t(k)] : 0;
}

// --- Drawing ---

bool TMultibeamFan::AllocateFanBitmap(int width, int height) {
  fanBitmap_ = QImage();
  bits_ = nullptr;
  const qsizetype stride = qsizetype(width) + 1;
  const size_t pixels = size_t(stride) * size_t(height + 1);
  auto *data = static_cast<uint32_t *>(AllocateLargeBuffer(pixels * sizeof(uint32_t)));
  if (!data) return false;
  fanBitmap_ = QImage(
      reinterpret_cast<uchar *>(data), width, height, stride * qsizetype(sizeof(uint32_t)), QImage::Format_RGB32,
      [](void *p) { std::free(p); }, data);
  if (fanBitmap_.isNull()) {
    // Without an image to own it, the buffer has to be freed by hand.
    std::free(data);
    return false;
  }
  bits_ = data;
  width_ = width;
  height_ = height;
  stride_ = stride;
  return true;
}

// Builds filterColours_ from frame_ and the history: static samples turn into background, and the
// previous ping is added as a fainter trail. The fading changes the history itself, so this must
// run only once for each ping.
void TMultibeamFan::FilterColours(int lines, int previous) {
  // The previous ping's history fades first; the static tests below see the
  // faded values.
  const int hl = std::min(lines, kHistoryLines);
  const size_t kept = size_t(hl) * kHistoryBeams;
  uint8_t *prev = history_[size_t(previous)].data();
  for (size_t at = 0; at < kept; ++at) {
    const uint8_t v = prev[at];
    // Values fade by 10 and stop at 0: 25 becomes 15 and 7 becomes 0. The sum is corrected in the
    // same step to stay equal to the total of the frames.
    const uint8_t faded = v > kFade ? uint8_t(v - kFade) : 0;
    historySums_[at] = uint16_t(historySums_[at] - v + faded);
    prev[at] = faded;
  }
  const size_t stride = size_t(frameStride_);
  const size_t lineStride = stride + kFadedStride;
  // Each line's colours, then its faded colours: the background's with
  // alpha 0 where a faded colour is not plotted (and past the kept lines
  // and beams, which have none), so that it contributes nothing.
  const QRgb none = background_ & 0x00FFFFFFu;
  filterColours_.resize(size_t(lines) * lineStride);
  for (int l = 0; l < lines; ++l) {
    QRgb *to = filterColours_.data() + size_t(l) * lineStride;
    std::copy_n(frame_.data() + size_t(l) * stride, stride, to);
    std::fill_n(to + stride, kFadedStride, none);
  }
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
    QRgb *main = filterColours_.data() + size_t(l) * lineStride;
    QRgb *fade = main + stride;
    for (int b = 0; b < beams; ++b) {
      // Static: |value - sum / frames| < threshold, in whole numbers; nothing
      // is static before the history has filled.
      const int sum = historySums_[base + size_t(b)];
      if (historyFull_ && std::abs(now[base + size_t(b)] * frames - sum) < threshold) main[b] = background_;
      // The trail shows only samples that moved; a static one keeps the transparent colour set
      // above.
      if (!historyFull_ || std::abs(prev[base + size_t(b)] * frames - sum) >= threshold) fade[b] = line[size_t(b)];
    }
  }
}

// Draws the waiting ping into the layer. Each early return drops the ping by clearing
// framePending_, as AddLine would otherwise accept no further one.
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
      // Zooming stretches the line count: a zoom height of 5 over a span of 10 turns 200 lines
      // into 100 rows.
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
        // With 0 rows remembered, the next ping tries the allocation again.
        fanRows_ = 0;
        framePending_ = false;
        return;
      }
      const QPointF apex = zoomMode_ ? ZoomApex(width_, rows) : QPointF(width_ / 2, rows);
      if (OnCalcFanRect) OnCalcFanRect();
      BuildFanGeometry(apex.x(), apex.y(), lines, beamsPerLine_);
      if (OnLayerDirty) OnLayerDirty(1);
      // While the range layer is deferred the mark stays set, so the next ping builds the geometry
      // and reports that layer again.
      if (!(RangeLayerDeferred && RangeLayerDeferred())) geometryDirty_ = false;
    }
    const bool filter = movementOn_ && !history_.empty();
    // The newest complete frame lies just before the write position; from 0 it wraps round to the
    // last frame.
    if (filter) FilterColours(lines, historyIndex_ == 0 ? movementFrames_ - 1 : historyIndex_ - 1);

    // The row count can stay the same while the beam count grows, and the tables are then too
    // narrow. This ping is given up, and the mark makes the next one rebuild them.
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
    // The live view composes straight into the layer when the fan
    // rectangle lies inside it.
    const bool compose = !zoomMode_ && layer.depth() == 32 && !fanRect.isEmpty() && layer.rect().contains(fanRect);
    TFanPlanInputs in;
    in.Points = points_;
    in.Columns = pointColumns_;
    in.FillCounts = fillCounts_;
    in.Zoom = zoomMode_;
    in.Lines = lines;
    in.Beams = beamsPerLine_;
    in.Shift = shift;
    in.FrameStride = frameStride_;
    in.Filter = filter;
    in.Width = width_;
    in.Height = height_;
    in.Stride = stride_;
    in.Target = compose ? fanRect.size() : QSize();
    in.ApexX = apexX_;
    in.ApexY = apexY_;
    // A stored plan is reused as long as the key matches, so whatever changes the result of a plan
    // has to be part of it.
    const TFanPlanKey key{geometryVersion_, lines, beamsPerLine_, frameStride_, shift, filter, zoomMode_, in.Target};
    plan_ = planner_.PlanFor(key, in, Planning());
    const TFanPlan *plan = plan_.get();
    // Composition needs no fan bitmap: the colours go directly to the fan's rectangle in the
    // layer, with the stride counted in 32-bit pixels. Without such a plan the ping is drawn
    // through the bitmap, so it appears in either case.
    if (plan && (plan->Composite || plan->RectComposite)) {
      auto *out = reinterpret_cast<uint32_t *>(layer.bits()) + fanRect.y() * (layer.bytesPerLine() / 4) + fanRect.x();
      const qsizetype stride = layer.bytesPerLine() / 4;
      const QRgb *colours = filter ? filterColours_.data() : frame_.data();
      if (plan->RectComposite)
        plan->RectComposite->Run(colours, background_, out, stride);
      else
        plan->Composite->Run(colours, background_, out, stride);
      QPainter painter(&layer);
      ClearAroundFan(painter, layer, fanRect, background_);
      drawnBy_ = TDrawnBy::Composite;
      // The plotter's memory is not needed while the plan lasts.
      if (!fineScratch_.Bits.empty()) fineScratch_ = TFineFanScratch();
    } else {
      DrawThroughBitmap(layer, fanRect, in, plan);
    }
    if (rateTextVisible_) ++framesDrawn_;
    framePending_ = false;
  } catch (...) {
    // A ping that cannot be drawn is dropped; the layer keeps its picture.
    framePending_ = false;
  }
}

// --- Drawing plans ---

namespace {
// One setting shared by all fans.
TMultibeamFan::TPlanning planning = TMultibeamFan::TPlanning::Background;
}

void TMultibeamFan::SetPlanning(TPlanning p) { planning = p; }
TMultibeamFan::TPlanning TMultibeamFan::Planning() { return planning; }

void TMultibeamFan::WaitForPlan() { planner_.Wait(); }

// Draws the ping when no composition is ready. If a target size is given and there is no scatter
// plan, the points go through the finer pixel format; otherwise they go into the bitmap, by plan
// or one by one, and are scaled from there.
void TMultibeamFan::DrawThroughBitmap(QImage &layer, const QRect &fanRect, const TFanPlanInputs &in,
                                      const TFanPlan *plan) {
  const QRgb *colours = in.Filter ? filterColours_.data() : frame_.data();
  if (!(plan && plan->Scatter) && !in.Target.isEmpty()) {
    // The live view before its composition is ready: rounded as the
    // composition rounds, so that its arrival cannot be seen.
    TLargeVector<TFineFanPixel> &fine = fineScratch_.Bits;
    fine.assign(size_t(stride_) * size_t(height_ + 1), FineFanColour(background_));
    PlotFineFanPoints(in, fine.data(), colours, background_, fineScratch_);
    NarrowFineFan(fine.data(), width_, height_, stride_, bits_, stride_);
    auto *out = reinterpret_cast<uint32_t *>(layer.bits());
    const qsizetype stride = layer.bytesPerLine() / 4;
    // The stretch is prepared for one pair of sizes and kept until either changes.
    if (fineStretch_.Bitmap() != QSize(width_, height_) || fineStretch_.Target() != fanRect.size())
      fineStretch_ = TFineFanStretch(QSize(width_, height_), fanRect.size());
    fineStretch_.Run([&](int row) { return reinterpret_cast<const uint16_t *>(fine.data() + row * stride_); },
                     out + fanRect.y() * stride + fanRect.x(), stride);
    QPainter painter(&layer);
    ClearAroundFan(painter, layer, fanRect, background_);
    drawnBy_ = TDrawnBy::Points;
    return;
  }
  // The bitmap still holds the last ping, so it is filled with background first, including the
  // extra row and column.
  std::fill_n(bits_, size_t(stride_) * size_t(height_ + 1), background_);
  const size_t count = in.Filter ? filterColours_.size() : frame_.size();
  if (plan && plan->Scatter) {
    plan->Scatter->Run(bits_, stride_, colours, count, in.Filter, wideColours_);
    drawnBy_ = TDrawnBy::Scatter;
  } else {
    PlotFanPoints(in, bits_, colours);
    drawnBy_ = TDrawnBy::Points;
  }
  QPainter painter(&layer);
  ClearAroundFan(painter, layer, fanRect, background_);
  if (layer.depth() == 32 && !fanRect.isEmpty() && layer.rect().contains(fanRect)) {
    // Resampled as the composition resamples, without the painter's
    // general transform.
    if (stretch_.Bitmap() != QSize(width_, height_) || stretch_.Target() != fanRect.size())
      stretch_ = TFanStretch(QSize(width_, height_), fanRect.size());
    // The painter has to be finished with the layer before its pixels are written directly.
    painter.end();
    const qsizetype stride = layer.bytesPerLine() / 4;
    stretch_.Run(bits_, stride_, reinterpret_cast<uint32_t *>(layer.bits()) + fanRect.y() * stride + fanRect.x(),
                 stride);
    return;
  }
  // Reached when the layer is not 32 bits deep or the rectangle is empty or sticks out of it;
  // direct writing would then miss the layer's memory or format, while the painter clips and
  // converts.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(fanRect, fanBitmap_);
}
