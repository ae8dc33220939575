/*
 * Keeps sonar returns as line records in bearing slots and paints them as rays from the plot
 * centre into an 8-bit raster. Size, range and display mode determine centre_, radius_ and scale_;
 * changing them leads to Rebuild, which renews the ray end points if the radius changed, clears
 * the canvas and draws the stored lines again. DrawBearing puts a line's detection marks into
 * pixStrip_, and DrawRay then walks the ray, taking colours from that strip or from the samples.
 * Rebuild does nothing until loaded_ is set, and Relayout uses this to get one rebuild out of two
 * changes.
 */
#include "sonar/plot/BasicSonPlot.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/globals/ConGlobals.h"
#include "logging/SonarProcessor.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

int TBearingLineRec::DetectionCount() const {
  // The count is stored low byte first, so the bytes 2C and 01 mean 300. It is capped below so
  // that a bad count cannot lead DetectionTime past the end of the section.
  const int count = DetectSection[kDetectCount] | (DetectSection[kDetectCount + 1] << 8);
  // The section holds at most this many timing entries.
  constexpr int kMaxTimes = int(kDetectSectionSize - kDetectTimes) / 2;
  return std::min(count, kMaxTimes);
}

uint16_t TBearingLineRec::DetectionTime(int k) const {
  // The entry number k has to be below DetectionCount(); it is not checked here.
  const size_t at = kDetectTimes + 2 * size_t(k);
  return uint16_t(DetectSection[at] | (DetectSection[at + 1] << 8));
}

TBasicSonPlot::TBasicSonPlot(QWidget *parent)
    : TV4BitmapControl(parent), endPoints_(std::make_unique<TBearingEndPoints>()) {
  setMinimumSize(10, 10);
  SetColourLevels(0, 50);
  UpdateScale();
  ResizePixStrip();
  visible_.fill(1);
  resize(100, 100);
  if (TConGlobals *g = CurrentGlobals) {
    // The list is remembered so that the destructor unregisters from the same one, whatever
    // CurrentGlobals holds by then. The callback captures this object and must not outlive it.
    profilerList_ = &g->ProfilerRangeNotifyList;
    g->ProfilerRangeNotifyList.Add(this, [this](QObject *) { ProfilerDistanceChanged(); });
  }
}

TBasicSonPlot::~TBasicSonPlot() {
  if (profilerList_) profilerList_->RemoveComponent(this);
  FreeAllLines();
}

void TBasicSonPlot::Loaded() {
  TV4BitmapControl::Loaded();
  // The flag has to be set first, because the Rebuild that Relayout leads to returns at once
  // without it.
  loaded_ = true;
  Relayout();
}

void TBasicSonPlot::InitPalette() {
  TV4BitmapControl::InitPalette();
  // Entries 0 to 126 form a grey ramp of twice the index, so 126 is grey 252. The special colours
  // are written afterwards, as the ramp would overwrite entries 1, 4 and 5. Eight-bit, halved and
  // four-bit samples are mapped to 6 and above, clear of those low entries.
  for (int i = 0; i <= 126; ++i) LogPal[size_t(i)] = TPaletteEntry{uint8_t(2 * i), uint8_t(2 * i), uint8_t(2 * i), 5};
  LogPal[127] = LogPal[5] = TPaletteEntry{0, 0, 64, 5};
  for (int i = 128; i < 256; ++i) LogPal[size_t(i)] = TPaletteEntry{255, 0, 0, 5};
  LogPal[1] = TPaletteEntry{255, 255, 0, 5};
  LogPal[4] = TPaletteEntry{255, 0, 255, 5};
  FixPaletteBlacks(LogPal);
}

void TBasicSonPlot::ColoursChanged(TPaletteColours *colours) {
  BuildColourMap(adLow_, adSpan_, colourMap_);
  TV4BitmapControl::ColoursChanged(colours);
}

void TBasicSonPlot::resizeEvent(QResizeEvent *event) {
  TV4BitmapControl::resizeEvent(event);
  if (loaded_) Relayout();
}

// ---- Layout, range and scale ----

void TBasicSonPlot::SetPlotRadius(int radius) {
  // The radius is kept at 1 or more because UpdateScale divides by it.
  radius_ = radius < 1 ? 1 : radius;
  const int m = std::min(width(), height());
  // A radius given in pixels also updates the stored percentage, so that a later layout in free
  // mode keeps the proportion.
  if (keepPercent_ && m != 0) radiusPercent_ = int(Round(radius_ * 100.0 / m));
  UpdateScale();
  ResizePixStrip();
  Rebuild(true);
}

void TBasicSonPlot::SetRadiusPercent(int percent) {
  radiusPercent_ = percent;
  // While the flag is off SetPlotRadius leaves the percentage alone. Otherwise rounding would make
  // it drift: 99 percent of a 50 pixel side is 49 pixels, which would be stored back as 98.
  keepPercent_ = false;
  const int r = percent * std::min(width(), height()) / 100;
  SetPlotRadius(r == 0 ? 1 : r);
  keepPercent_ = true;
}

void TBasicSonPlot::SetPlotCentrePixels(QPoint centre) {
  centre_ = centre;
  if (keepCentrePercent_) centrePercent_ = PixelToPercent(centre_);
  Rebuild(true);
}

void TBasicSonPlot::SetPlotCentre(QPoint percent) {
  centrePercent_ = percent;
  // The flag protects the percentages given here from being replaced by values worked back from
  // whole pixels.
  keepCentrePercent_ = false;
  SetPlotCentrePixels(PercentToPixel(percent));
  keepCentrePercent_ = true;
}

// The scale is range per pixel: a range of 1000 over a radius of 250 gives 4. It has to be renewed
// whenever either of them changes.
void TBasicSonPlot::UpdateScale() { scale_ = double(range_) / radius_; }

void TBasicSonPlot::SetRange(int range) {
  if (range == range_) return;
  range_ = range == 0 ? 1 : range;
  UpdateScale();
  // The bearings hidden by the picture's edges depend on centre and size, not on range, so a
  // partial rebuild is enough.
  Rebuild(false);
}

void TBasicSonPlot::SetUnits(uint8_t units) {
  if (units != units_) units_ = units;
}

void TBasicSonPlot::ResizePixStrip() {
  // One entry for each pixel step from the centre to the radius inclusive, hence the extra one.
  // The background value means that no mark lies there.
  pixStrip_.assign(size_t(radius_) + 1, kBackground);
  pixStripMarked_ = false;
}

void TBasicSonPlot::ExitResize() {
  if (OnExitResize) OnExitResize(this);
  if (multibeam_) Relayout();
}

void TBasicSonPlot::Relayout() {
  if (displayMode_ == dmFree) {
    // With loaded_ off, moving the centre does not rebuild. The radius call that follows does a
    // full rebuild with both values in place.
    loaded_ = false;
    SetPlotCentre(centrePercent_);
    loaded_ = true;
    SetRadiusPercent(radiusPercent_);
    return;
  }
  const int w = width(), h = height();
  int cx = w / 2, cy = h / 2;
  const auto &ep = *endPoints_;
  const std::vector<QPoint> &down = ep[0];
  const std::vector<QPoint> &left = ep[size_t(PositiveSlot(sectorLL_))];
  // The sector's horizontal half-width at the previous radius, against its
  // depth: scales the radius until the fan fits the half-width given.
  auto sectorFit = [&](int r) {
    // For end points 200 down and 150 to the side, a half-width of 100 gives a radius of 133.
    // Before any end points exist r is returned unchanged.
    if (multibeam_ && sectorOn_ && !down.empty() && !left.empty() && left[0].x() != 0)
      return int(Round(std::abs(double(down[0].y())) / std::abs(double(left[0].x())) * r));
    return r;
  };
  int r = 0;
  // With the centre on a side edge the fan opens across the width, so the radius comes from the
  // width, or from half the height when the sector has to fit.
  if (displayMode_ == dmLeft || displayMode_ == dmRight) {
    r = w;
    if (!displayMax_) r = sectorFit(h / 2);
  } else {
    r = h;
    if (!displayMax_) {
      r = sectorFit(w / 2);
    } else if (multibeam_ && !left.empty() && w / 2 < std::abs(left[0].x())) {
      displayMax_ = false;
    }
  }
  switch (displayMode_) {
  case dmLeft:
    cx = 0;
    break;
  case dmDown:
    cy = 0;
    break;
  case dmRight:
    cx = w;
    break;
  case dmUp:
    cy = h;
    break;
  default:
    // The centred mode ignores the values worked out above and takes the largest circle that fits
    // the widget.
    r = std::min(cx, cy);
    break;
  }
  // Leaves a two pixel margin. In a tiny widget this can go below 1, which SetPlotRadius corrects.
  r -= 2;
  // The centre moves without a rebuild here too, leaving the single full rebuild to SetPlotRadius.
  loaded_ = false;
  SetPlotCentrePixels(QPoint(cx, cy));
  loaded_ = true;
  SetPlotRadius(r);
}

void TBasicSonPlot::SetColourLevels(int adLow, int adSpan) {
  if (adLow == adLow_ && adSpan == adSpan_) return;
  adLow_ = adLow;
  // A span of zero is replaced by 1 before the map is built. Pixels already painted keep their old
  // colours until the lines are drawn again.
  adSpan_ = adSpan == 0 ? 1 : adSpan;
  BuildColourMap(adLow_, adSpan_, colourMap_);
}

// ---- The line store ----

TLineStore &TBasicSonPlot::GetLines() { return lines_; }

void TBasicSonPlot::FreeLine(int slot) { Lines()[size_t(PositiveSlot(slot))].reset(); }

void TBasicSonPlot::FreeAllLines() {
  std::fill(pixStrip_.begin(), pixStrip_.end(), kBackground);
  for (auto &line : lines_) line.reset();
}

void TBasicSonPlot::ClearLines(int from, int to, bool free, bool erase) {
  // The arguments are bearings before rotation, so both ends are shifted by the total rotation to
  // reach the slots where the lines lie.
  const int rot = DegreesToBearing6400(int32_t(Round(TotalRotation())));
  int i = PositiveSlot(from + rot);
  const int end = PositiveSlot(to + rot);
  TLineStore &lines = Lines();
  // The slot at end is not cleared, and the body runs before the test, so equal ends clear the
  // whole circle. Without rotation, 6390 to 10 covers 6390 to 6399 and then 0 to 9.
  do {
    if (const TBearingLineRec *rec = lines[size_t(i)].get()) {
      // Erasing comes before freeing because it still needs the record's Steps.
      if (erase)
        for (int j = 0; j < rec->Steps; ++j) {
          const int g = PositiveSlot(i + j);
          for (size_t e = 0; e < (*endPoints_)[size_t(g)].size(); ++e) DrawRay(g, i, rmErase, e);
        }
      if (free) FreeLine(i);
    }
    i = (i + 1) % kBearingSteps;
  } while (i != end);
}

void TBasicSonPlot::RotateLines(float degrees) {
  // The angle is rounded to whole degrees first, so a turn of 0.4 degrees moves nothing. Otherwise
  // the last d slots come to the front and the line in slot i moves to slot i + d, wrapping at the
  // end.
  const int d = DegreesToBearing6400(int32_t(Round(degrees)));
  if (d == 0) return;
  // The record keeps the slot it was stored at.
  std::rotate(lines_.begin(), lines_.end() - d, lines_.end());
}

// ---- Painting ----

void TBasicSonPlot::MarkDetections(const TBearingLineRec &rec, QPoint end) {
  const int n = rec.DetectionCount();
  if (n == 0 || rec.RangeMetres <= 0) return;
  // Range covered by one step of the ray. For 200 metres and an end point of (30, -99) there are
  // 100 steps of 2 metres, so a detection at 50 metres marks step 25.
  const double m = rec.RangeMetres / (std::max(std::abs(end.x()), std::abs(end.y())) + 1);
  const double vos = DecodeVOS();
  for (int k = 0; k < n; ++k) {
    const int64_t pos = Round(TimeCountsToRange(rec.DetectionTime(k), vos) / m);
    // Detections that fall outside the radius or the strip are dropped.
    if (pos >= 0 && pos < radius_ && size_t(pos) < pixStrip_.size()) {
      pixStrip_[size_t(pos)] = kDetectColour;
      pixStripMarked_ = true;
    }
  }
}

void TBasicSonPlot::DrawBearing(int step, int slot, bool bearMark) {
  const int g = PositiveSlot(step);
  slot = PositiveSlot(slot);
  if (bearMarkShown_) {
    // The bear mark is painted over with its own line's data.
    const auto &marked = (*endPoints_)[size_t(bearMarkBearing_)];
    // The mark was drawn on the last end point of its bearing, so restoring that one ray is
    // enough.
    if (!marked.empty()) DrawRay(bearMarkBearing_, bearMarkSlot_, rmData, marked.size() - 1);
    bearMarkShown_ = false;
  }
  const TBearingLineRec *rec = Lines()[size_t(slot)].get();
  // The old mark has been removed by now, so a slot without data still leaves a clean picture
  // behind.
  if (!rec || rec->DataBytes == 0) return;
  lastSlot_ = slot;
  if (bearMark) {
    bearMarkBearing_ = g;
    bearMarkSlot_ = slot;
  }
  const auto &ends = (*endPoints_)[size_t(g)];
  for (size_t j = 0; j < ends.size(); ++j) {
    // The range per step depends on the end point, so the marks are placed anew for each ray of
    // the bearing.
    if (pixStripMarked_) {
      std::fill(pixStrip_.begin(), pixStrip_.end(), kBackground);
      pixStripMarked_ = false;
    }
    MarkDetections(*rec, ends[j]);
    if (bearMark && j + 1 == ends.size())
      DrawRay(g, 0, rmBearMark, j);
    else
      DrawRay(g, slot, rmData, j);
  }
  // The strip is left empty, otherwise the next ray drawn straight through DrawRay would show this
  // line's detections.
  if (pixStripMarked_) {
    std::fill(pixStrip_.begin(), pixStrip_.end(), kBackground);
    pixStripMarked_ = false;
  }
}

namespace {

// What a data ray reads from its line: sample c = i * k / l - offset of
// pixel i, kept as quotient and remainder while the ray advances.
enum class TSampleKind { EightBit, Halved, FourBit };

template <TSampleKind Kind> struct RaySampler {
  const uint8_t *samples;
  int64_t bufSize;
  int64_t sampleOffset;
  const TColourMap *map;
  int64_t q = 0, r = 0, qStep = 0, rStep = 0, l = 1;

  // Colour of the current step, or -1 beyond the samples.
  int Colour() const {
    const int64_t c = q - sampleOffset;
    // Four-bit lines pack two samples to a byte, so samples 6 and 7 both come from byte 3.
    const int64_t byte = Kind == TSampleKind::FourBit ? c / 2 : c;
    if (byte < 0 || byte >= bufSize) return -1;
    const uint8_t v = samples[byte];
    if constexpr (Kind == TSampleKind::EightBit) {
      return (*map)[v]; // 6..126
    } else if constexpr (Kind == TSampleKind::Halved) {
      // Halves the sample and lifts results under 6 to 6, keeping them off the reserved low
      // palette entries.
      return v / 2 < 6 ? 6 : v / 2;
    } else {
      // An even sample is the high half of the byte. Byte 5A gives 50 hex, or 80, and (80 + 12) /
      // 2 = 46; the odd sample gives A0 hex, or 160, and so 86.
      return (((c % 2) == 0 ? (v & 0xF0) : ((v & 0x0F) << 4)) + 12) / 2; // 6..126
    }
  }
  void Next() {
    // Advances i * k / l without a division per pixel. With k = 500 and l = 200 the steps are 2
    // and remainder 100, so q runs 0, 2, 5, 7, 10.
    q += qStep;
    r += rStep;
    if (r >= l) {
      r -= l;
      ++q;
    }
  }
};

template <TSampleKind Kind>
RaySampler<Kind> MakeSampler(const TBearingLineRec &rec, int64_t k, int64_t l, const TColourMap &map) {
  // A record without samples gets size 0, so its colours all come back as -1. The sampler borrows
  // the pointer, so the record must stay alive during the walk.
  RaySampler<Kind> s{rec.Samples.get(), rec.Samples ? rec.BufSize : 0, rec.SampleOffset, &map};
  s.l = l;
  s.qStep = k / l;
  s.rStep = k % l;
  return s;
}

// Walks a ray from (sx, sy) to (ex, ey) in a w x h picture: Bresenham's
// method with x the major axis on ties, the error term starting at 0 and
// the minor axis stepping when it exceeds the major extent. Steps from
// start on that lie inside the picture are given to paint(i, x, y), which
// answers whether the ray now counts as inside; once inside, the first step
// outside ends the ray. next() runs at every step.
template <class Paint, class Next>
inline void WalkRay(int sx, int sy, int ex, int ey, int w, int h, int64_t start, Paint &&paint, Next &&next) {
  const int adx = std::abs(ex - sx), ady = std::abs(ey - sy);
  const int stepX = ex >= sx ? 1 : -1, stepY = ey >= sy ? 1 : -1;
  const bool xMajor = adx >= ady;
  const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  int x = sx, y = sy;
  int64_t err = 0;
  bool wasInside = false;
  for (int64_t i = 0;; ++i) {
    // Steps before start are still walked, so position and sampler stay together; just the
    // painting is held back.
    if (i >= start) {
      // The cast turns a negative coordinate into a very large number, so one comparison checks
      // both edges.
      if (unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h))
        wasInside = paint(i, x, y);
      else if (wasInside)
        break;
    }
    // Tested after painting, so the end pixel is included and a ray has major + 1 steps. DrawRay's
    // length L counts them the same way.
    if (i == major) break;
    next();
    if (xMajor)
      x += stepX;
    else
      y += stepY;
    // For a ray to (4, 2) the error reaches 4, which does not exceed the extent, then 8, which
    // does. The pixels are (0,0), (1,0), (2,1), (3,1) and (4,2).
    err += 2 * int64_t(minor);
    if (err > major) {
      if (xMajor)
        y += stepY;
      else
        x += stepX;
      err -= 2 * int64_t(major);
    }
  }
}

} // namespace

void TBasicSonPlot::DrawRay(int step, int slot, int mode, size_t endIndex) {
  const int g = PositiveSlot(step);
  const auto &ends = (*endPoints_)[size_t(g)];
  if (endIndex >= ends.size()) return;
  const QPoint e = ends[endIndex];
  TRaster8 &canvas = Canvas();
  uint8_t *bits = canvas.Bits();
  if (!bits) return;
  const int W = canvas.Width(), H = canvas.Height();
  const ptrdiff_t stride = canvas.ScanlineBytes();
  const int64_t L = std::max(std::abs(e.x()), std::abs(e.y())) + 1;
  const TBearingLineRec *rec = nullptr;
  int64_t start = 0;
  if (mode == rmData) {
    rec = Lines()[size_t(PositiveSlot(slot))].get();
    if (!rec || rec->DataBytes == 0) return;
    // First step to paint when the samples begin at an offset. An eight-bit line with offset 100,
    // 500 data bytes and L = 200 starts at step 40; four-bit lines count two samples to a byte.
    start = rec->EightBit ? int64_t(rec->SampleOffset) * L / rec->DataBytes
                          : int64_t(rec->SampleOffset) * L / (2 * int64_t(rec->DataBytes));
  }
  const int sx = centre_.x(), sy = centre_.y();
  const int ex = e.x() + sx, ey = e.y() + sy;
  if (mode == rmData) {
    // The same boundary pixel is not painted twice in a row.
    if (QPoint(ex, ey) == lastRayEnd_) return;
    lastRayEnd_ = QPoint(ex, ey);
  }
  // If both ends lie beyond the same edge, the ray cannot cross the picture.
  if ((sx < 0 && ex < 0) || (sx >= W && ex >= W) || (sy < 0 && ey < 0) || (sy >= H && ey >= H)) return;
  lineRect_ |= QRect(ex, ey, 1, 1);
  if (mode == rmBearMark) bearMarkShown_ = true;

  // The raster stores its bottom row first, so y is counted from the other end.
  auto pixel = [bits, H, stride](int x, int y) -> uint8_t & { return bits[(H - 1 - y) * stride + x]; };
  if (mode != rmData) {
    const uint8_t colour = mode == rmBearMark ? kBearMarkColour : kBackground;
    WalkRay(
        sx, sy, ex, ey, W, H, 0,
        [&](int64_t, int x, int y) {
          PaintPixel(pixel(x, y), colour);
          return true;
        },
        [] {});
    return;
  }
  // The sampler's type fixes the sample format, so the format is chosen once for the ray and not
  // again at each pixel.
  auto walk = [&](auto sampler) {
    // Detection marks override the samples at their pixels.
    const uint8_t *strip = pixStripMarked_ ? pixStrip_.data() : nullptr;
    const int64_t stripSize = int64_t(pixStrip_.size());
    WalkRay(
        sx, sy, ex, ey, W, H, start,
        [&](int64_t i, int x, int y) {
          int colour;
          if (strip && i < stripSize && strip[i] != kBackground) {
            colour = strip[i];
          } else {
            colour = sampler.Colour();
            if (colour < 0) {
              // Beyond the samples: background, and the ray goes on.
              PaintPixel(pixel(x, y), kBackground);
              return false;
            }
          }
          PaintPixel(pixel(x, y), uint8_t(colour));
          return true;
        },
        [&] { sampler.Next(); });
  };
  // k is the number of samples spread over the full ray. A zoom line uses what its data bytes hold
  // instead: 300 bytes of four-bit data give 600.
  int64_t k = rec->SampleCount;
  if (rec->ZoomLine) k = rec->EightBit ? rec->DataBytes : 2 * int64_t(rec->DataBytes);
  if (rec->Halved)
    walk(MakeSampler<TSampleKind::Halved>(*rec, k, L, colourMap_));
  else if (rec->EightBit)
    walk(MakeSampler<TSampleKind::EightBit>(*rec, k, L, colourMap_));
  else
    walk(MakeSampler<TSampleKind::FourBit>(*rec, k, L, colourMap_));
}

void TBasicSonPlot::FillSectorLine(const uint8_t *row, int rowIndex, bool zoom, int sampleCount, int divisor) {
  TRaster8 &canvas = Canvas();
  uint8_t *bits = canvas.Bits();
  const int W = canvas.Width(), H = canvas.Height();
  const int right = zoom ? W : 2 * centre_.x();
  lineRect_ = QRect(QPoint(0, 0), QPoint(right - 1, H - 1));
  // A divisor below 1 comes from a damaged header: nothing to spread.
  if (!bits || !row || sampleCount <= 0 || divisor < 1) return;
  const ptrdiff_t stride = canvas.ScanlineBytes();
  const std::vector<uint8_t> samples(row, row + sampleCount);
  // Row rowIndex covers the radii from rk to rk + f. With radius 400, divisor 100 and row 9, rk is
  // 39 and the previous row's value 35, so f is 4.
  const int64_t rk = int64_t(radius_) * (rowIndex + 1) / divisor - 1;
  const int64_t f = (zoom || rowIndex == 0) ? 1 : rk - (int64_t(radius_) * rowIndex / divisor - 1);
  // With more rows than pixels some rows add no radius and are skipped. For radius 50 and divisor
  // 100, row 2 has the same rk as row 1.
  if (f <= 0) return;
  const int ll = sectorLL_, rl = sectorRL_;
  if (rl <= ll) return;
  const int apexY = zoom ? centre_.y() : H;
  std::vector<double> sines, cosines;
  std::vector<uint8_t> colours;
  sines.reserve(size_t(rl - ll));
  for (int q = ll; q < rl; ++q) {
    const double a = q * 360.0 / kBearingSteps * std::numbers::pi / 180;
    sines.push_back(std::sin(a));
    cosines.push_back(std::cos(a));
    // Spreads the samples evenly over the sector: from -800 to 800 with 256 samples, bearing 0
    // takes sample 128.
    const int64_t index = q == ll ? 0 : int64_t(double(q - ll) / (rl - ll) * sampleCount);
    colours.push_back(colourMap_[samples[size_t(std::clamp<int64_t>(index, 0, sampleCount - 1))]]);
  }
  // The last radius is included, so neighbouring rows overlap by one ring and leave no gap. In the
  // example above row 9 ends at 43, where row 10 begins.
  for (int64_t r = rk; r <= rk + f; ++r)
    for (size_t k = 0; k < sines.size(); ++k) {
      const int px = int(Trunc(-sines[k] * double(r))) + centre_.x();
      const int py = int(Trunc(cosines[k] * double(r))) + apexY;
      if (px > 0 && px < right && px < W && py >= 0 && py < H) PaintPixel(bits[(H - 1 - py) * stride + px], colours[k]);
    }
}

// Paints the stored lines over the present picture. Unlike Rebuild it neither clears the canvas
// nor skips hidden bearings, and it adds no detection marks.
void TBasicSonPlot::RedrawAllLines() {
  TLineStore &lines = Lines();
  for (int i = 0; i < kBearingSteps; ++i) {
    const TBearingLineRec *rec = lines[size_t(i)].get();
    if (!rec || rec->DataBytes == 0) continue;
    for (int j = 0; j < rec->Steps; ++j) {
      const int g = PositiveSlot(i + j);
      for (size_t e = 0; e < (*endPoints_)[size_t(g)].size(); ++e) DrawRay(g, i, rmData, e);
    }
  }
}

void TBasicSonPlot::Rebuild(bool full) {
  if (!loaded_ || !Ready()) return;
  // The end points depend on the radius alone, so they are computed again only when it has
  // changed.
  if (endPointRadius_ != radius_) {
    endPointRadius_ = radius_;
    BuildEllipseEndPoints(radius_, radius_, *endPoints_);
  }
  if (full) {
    // Bearings that point away from the picture when the centre lies on or
    // beyond one of its edges.
    visible_.fill(1);
    auto hide = [this](int from, int to) { std::fill(visible_.begin() + from, visible_.begin() + to + 1, 0); };
    // Slot 0 points down, 1600 left, 3200 up and 4800 right. A centre on the left edge therefore
    // hides the slots between down and up on the left side; the other edges follow the same
    // pattern.
    if (centre_.x() <= 0) hide(1, 3199);
    if (centre_.x() >= width()) hide(3201, 6399);
    if (centre_.y() <= 0) hide(1601, 4799);
    if (centre_.y() >= height()) {
      hide(4801, 6399);
      hide(0, 1599);
    }
  }
  Canvas().Clear(kBackground);
  // Clearing the canvas removed the bear mark, so the next DrawBearing must not try to restore the
  // ray under it.
  bearMarkShown_ = false;
  DrawFurniture();
  DrawShipOutline();
  if (distanceValue_ > 0) DrawDistanceLine(true, distanceValue_);
  TLineStore &lines = Lines();
  for (int i = 0; i < kBearingSteps; ++i) {
    const TBearingLineRec *rec = lines[size_t(i)].get();
    if (!visible_[size_t(i)] || !rec) continue;
    // Each line starts afresh, as when it arrived: a boundary pixel shared
    // with the line before keeps this line's data, so a rebuild gives the
    // picture the lines drew one by one.
    lastRayEnd_ = centre_;
    for (int j = 0; j < rec->Steps; ++j) DrawBearing((i + j) % kBearingSteps, i, false);
  }
  // Listeners run last, when the picture is complete, so they can draw on top of it or copy it.
  if (OnRebuild) OnRebuild(this);
  RebuildNotifyList.NotifyAll();
}

void TBasicSonPlot::InvalidateRectNow(QRect rect) {
  // The area grows by one pixel on each side. repaint() paints at once instead of waiting for the
  // event loop.
  const QRect r = rect.adjusted(-1, -1, 1, 1);
  if (isVisible()) repaint(r);
}

void TBasicSonPlot::RenderToBitmap(QImage &bitmap) {
  // Images in another format are left untouched, since the pixel writes below assume three bytes
  // per pixel.
  if (bitmap.format() != QImage::Format_RGB888 || bitmap.isNull()) return;
  // The picture is centred at (R, R): a 300 by 200 image gets R = 100 and the circle lies at its
  // left.
  const int R = std::min(bitmap.width(), bitmap.height()) / 2;
  if (R < 1) return;
  // A table of its own lets the image have another radius without disturbing the end points of the
  // plot on screen.
  auto table = std::make_unique<TBearingEndPoints>();
  BuildEllipseEndPoints(R, R, *table);
  const TLogPalette &pal = Palette ? *Palette : LogPal;
  const int W = bitmap.width(), H = bitmap.height();
  TLineStore &lines = Lines();
  for (int s = 0; s < kBearingSteps; ++s) {
    const TBearingLineRec *rec = lines[size_t(s)].get();
    if (!visible_[size_t(s)] || !rec || rec->DataBytes == 0) continue;
    for (int j = 0; j < rec->Steps; ++j) {
      for (const QPoint &e : (*table)[size_t((s + j) % kBearingSteps)]) {
        const int64_t L = std::max(std::abs(e.x()), std::abs(e.y())) + 1;
        // Every pixel is written, with the palette's colour; no start
        // offset, no reserved colours.
        auto walk = [&](auto sampler) {
          WalkRay(
              R, R, R + e.x(), R + e.y(), W, H, 0,
              [&](int64_t, int x, int y) {
                int colour = sampler.Colour();
                if (colour < 0) colour = kBackground;
                const TPaletteEntry &p = pal[size_t(colour)];
                uchar *px = bitmap.scanLine(y) + 3 * x;
                px[0] = p.Red; // RGB888 stores red first
                px[1] = p.Green;
                px[2] = p.Blue;
                return true;
              },
              [&] { sampler.Next(); });
        };
        if (rec->Halved)
          walk(MakeSampler<TSampleKind::Halved>(*rec, rec->SampleCount, L, colourMap_));
        else if (rec->EightBit)
          walk(MakeSampler<TSampleKind::EightBit>(*rec, rec->SampleCount, L, colourMap_));
        else
          walk(MakeSampler<TSampleKind::FourBit>(*rec, rec->SampleCount, L, colourMap_));
      }
    }
  }
}

// ---- Published settings ----

void TBasicSonPlot::StoreAndRebuild(bool &field, bool value) {
  // There is no test for an unchanged value, so setting the same value again also redraws the
  // plot.
  field = value;
  Rebuild(false);
}

void TBasicSonPlot::SetRangeLabelsOn(bool on) { StoreAndRebuild(rangeLabelsOn_, on); }
void TBasicSonPlot::SetLabelKeepOut(const QList<QRect> &areas) {
  if (areas == labelKeepOut_) return;
  labelKeepOut_ = areas;
  // The areas matter only to the range labels, so with the labels off they are stored and wait for
  // the next rebuild.
  if (rangeLabelsOn_) Rebuild(false);
}
void TBasicSonPlot::SetRangeRingsOn(bool on) { StoreAndRebuild(rangeRingsOn_, on); }
void TBasicSonPlot::SetRangeCrossOn(bool on) { StoreAndRebuild(rangeCrossOn_, on); }
void TBasicSonPlot::SetRangeGridOn(bool on) { StoreAndRebuild(rangeGridOn_, on); }
void TBasicSonPlot::SetNRangeRings(uint n) {
  nRangeRings_ = n;
  Rebuild(false);
}
void TBasicSonPlot::SetAcoRangeLabelsOn(bool on) { StoreAndRebuild(acoRangeLabelsOn_, on); }
void TBasicSonPlot::SetAcoRangeRingsOn(bool on) { StoreAndRebuild(acoRangeRingsOn_, on); }
void TBasicSonPlot::SetAcoRangeCrossOn(bool on) { StoreAndRebuild(acoRangeCrossOn_, on); }
void TBasicSonPlot::SetAcoRangeGridOn(bool on) { StoreAndRebuild(acoRangeGridOn_, on); }
void TBasicSonPlot::SetAcoRangeRingInterval(float value) {
  acoRangeRingInterval_ = value;
  Rebuild(false);
}
void TBasicSonPlot::SetAcoUseMainPlotSet(bool on) { StoreAndRebuild(acoUseMainPlotSet_, on); }

void TBasicSonPlot::SetDisplayMode(TDisplayModes mode) {
  if (mode == displayMode_) return;
  displayMode_ = mode;
  // The mode decides where the centre and radius lie, so a new layout is needed, and that ends in
  // a full rebuild.
  Relayout();
}

void TBasicSonPlot::SetDisplayMax(bool on) {
  if (on == displayMax_) return;
  displayMax_ = on;
  Relayout();
}

void TBasicSonPlot::SetRotation(float degrees) {
  rotation_ = degrees;
  // The handler runs once the new angle is stored but before the redraw, so what it changes still
  // shows in this rebuild.
  if (OnDirection) OnDirection(this);
  Rebuild(false);
}
