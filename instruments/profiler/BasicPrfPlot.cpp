/*
 * Draws the lines of several profiler heads as dots on a palette bitmap, with grid, head markers
 * and overlays, and derives a mean altitude from them. A message passes through AddLine, which
 * decodes it and finds its head; AcceptHeadLine then erases the head's old dots, stores the new
 * line in its HeadState and draws it. Changes of scale, position or settings instead repaint the
 * whole picture through Redraw, which does nothing until Loaded has run. Pipe, roll sensor and
 * altitude line are set and cleared as a bit over the picture. UpdateMeanAltitude works on a
 * separate scratch line and leaves the drawn ones untouched.
 */
#include "instruments/profiler/BasicPrfPlot.h"

#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "instruments/profiler/ConProfiler.h"
#include "sonar/plot/ScanUtils.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cstring>

namespace {

constexpr int kPrfMinClient = 10;
// Default head positions (millimetres along x).
constexpr int32_t kPrfDefaultX[kPrfPlotHeads] = {-200, 200, -500, 500};

// Milliseconds of the day now, for lines without their own times.
int32_t PrfMsOfDayNow() { return int32_t(Trunc(Frac(Now()) * 86400000.0)); }

} // namespace

// ---------------------------------------------------------------------------
// Stored blocks

std::array<uint8_t, 32> TPrfPipeBlock::Bytes() const {
  // The stored form has a fixed layout: doubles at 0, 8 and 16, the thickness at 24, the flag at
  // 28 and zeros after it. Load reads the same offsets, so the two must change together.
  std::array<uint8_t, 32> b{};
  const MutableByteSpan s(b);
  StoreLE(s, 0, XOffset);
  StoreLE(s, 8, YOffset);
  StoreLE(s, 16, Diameter);
  StoreLE(s, 24, Thickness);
  b[28] = Enabled ? 1 : 0;
  return b;
}

void TPrfPipeBlock::Load(ByteSpan data) {
  XOffset = GetLE<double>(data, 0);
  YOffset = GetLE<double>(data, 8);
  Diameter = GetLE<double>(data, 16);
  Thickness = GetLE<uint32_t>(data, 24);
  Enabled = GetLE<uint8_t>(data, 28) != 0;
}

// Same size as the pipe's block, but with the flag at 24, right after the three doubles; the
// remaining bytes stay zero.
std::array<uint8_t, 32> TPrfRollBlock::Bytes() const {
  std::array<uint8_t, 32> b{};
  const MutableByteSpan s(b);
  StoreLE(s, 0, XOffset);
  StoreLE(s, 8, YOffset);
  StoreLE(s, 16, Rotation);
  b[24] = Enabled ? 1 : 0;
  return b;
}

void TPrfRollBlock::Load(ByteSpan data) {
  XOffset = GetLE<double>(data, 0);
  YOffset = GetLE<double>(data, 8);
  Rotation = GetLE<double>(data, 16);
  Enabled = GetLE<uint8_t>(data, 24) != 0;
}

// ---------------------------------------------------------------------------
// Creation

TBasicPrfPlot::TBasicPrfPlot(QWidget *parent, TConGlobals *globals) : TV4BitmapControl(parent) {
  // The globals may still be null after this fallback, which is why their uses are guarded by a
  // test.
  globals_ = globals ? globals : CurrentGlobals.Get();
  for (int hd = 0; hd < kPrfPlotHeads; ++hd) {
    HeadState &h = head_[size_t(hd)];
    h.Visible = hd < 2;
    h.Pos.X = kPrfDefaultX[hd];
    // The arrays get their full length once, so storing a line needs no allocation and an
    // interpolated line, longer than the one received, still fits.
    h.Ranges.assign(kMaxHeadPoints, 0.0f);
    h.Steps.assign(kMaxHeadPoints, 0);
    h.Rolls.assign(kMaxHeadPoints, 0.0f);
    h.Pixels.assign(kMaxHeadPoints, kNoPixel);
  }
  // Scratch line for MeanSeabedDepths. It is never interpolated, so the length of a received line
  // is enough, and it gets no pixel array because it is not drawn.
  msbLine_.Ranges.assign(prfline::MaxPoints, 0.0f);
  msbLine_.Steps.assign(prfline::MaxPoints, 0);
  msbLine_.Rolls.assign(prfline::MaxPoints, 0.0f);
  msb_.Gating = meanAltGating_;
  resize(100, 100);
  // The callback holds this object's address, so the destructor has to take it off the list.
  if (globals_) globals_->ProfilerRangeNotifyList.Add(this, [this](QObject *) { MeanAltitudeChanged(); });
}

TBasicPrfPlot::~TBasicPrfPlot() {
  if (globals_) globals_->ProfilerRangeNotifyList.RemoveComponent(this);
}

TConGlobals *TBasicPrfPlot::Globals() const { return globals_; }

void TBasicPrfPlot::InitPalette() {
  TV4BitmapControl::InitPalette();
  for (size_t i = 24; i < LogPal.size(); ++i) LogPal[i] = TPaletteEntry{255, 0, 0, PaletteEntryFlags};
  LogPal[0] = TPaletteEntry{0, 0, 32, PaletteEntryFlags};
  LogPal[1] = TPaletteEntry{255, 255, 0, PaletteEntryFlags};
  LogPal[2] = TPaletteEntry{0, 0, 64, PaletteEntryFlags};
  // DrawHeads fills the marker of head hd with index hd + 3, so indices 3 to 6 are the colours of
  // heads 0 to 3: red, green, blue and magenta.
  LogPal[3] = TPaletteEntry{255, 0, 0, PaletteEntryFlags};
  LogPal[4] = TPaletteEntry{0, 255, 0, PaletteEntryFlags};
  LogPal[5] = TPaletteEntry{0, 0, 255, PaletteEntryFlags};
  LogPal[6] = TPaletteEntry{255, 0, 255, PaletteEntryFlags};
  FixPrfPaletteBlacks(LogPal);
}

void TBasicPrfPlot::Loaded() {
  TV4BitmapControl::Loaded();
  // Set before the scale and centre are written, because Redraw returns at once while it is false.
  loaded_ = true;
  const uint32_t keep = rangeScale_;
  rangeScale_ = 0; // the writer ignores an unchanged value
  // A scale chosen before loading is kept; otherwise the plot starts at 1000 units, which the grid
  // labels show as 1 m.
  SetRangeScale(keep ? keep : 1000);
  SetPlotCentre(QPoint(0, 40));
}

void TBasicPrfPlot::resizeEvent(QResizeEvent *event) {
  // The corrective resize brings its own resize event with the final size, so this one is left
  // unhandled.
  if (width() < kPrfMinClient || height() < kPrfMinClient) {
    resize(std::max(width(), kPrfMinClient), std::max(height(), kPrfMinClient));
    return;
  }
  TV4BitmapControl::resizeEvent(event);
  if (!loaded_) return;
  CalcScale();
  // The centre is kept in percent, so the origin moves in proportion to the new size; this call
  // also repaints.
  ApplyPlotCentre();
}

void TBasicPrfPlot::mousePressEvent(QMouseEvent *event) {
  // Set before the base class handles the press, and cleared after it handles the release, so the
  // flag reads true during both.
  if (event->button() == Qt::LeftButton) leftDown_ = true;
  TV4BitmapControl::mousePressEvent(event);
}

void TBasicPrfPlot::mouseReleaseEvent(QMouseEvent *event) {
  TV4BitmapControl::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) leftDown_ = false;
}

// ---------------------------------------------------------------------------
// Scale and placement

TDoublePoint TBasicPrfPlot::PixelToPlot(QPoint p) const {
  // The vertical axis is not flipped: y grows downwards in plot units as it does in pixels.
  return TDoublePoint{(p.x() - origin_.x()) * dpToLp_, (p.y() - origin_.y()) * dpToLp_};
}

void TBasicPrfPlot::CalcScale() {
  // The longer side above or below the origin, less 20 pixels of margin, shows the full range.
  // With a height of 241 and the origin at row 40, e is 200 and a range of 1000 gives 1000 / 180 =
  // 5.56 units per pixel. When e is 20 or less the scale stays at 1.0, which avoids a zero or
  // negative one.
  const int e = std::max(height() - 1 - origin_.y(), origin_.y());
  dpToLp_ = 1.0;
  if (e != 20) {
    const double v = double(rangeScale_) / double(e - 20);
    if (!(v < 0.0001)) dpToLp_ = v;
  }
  UpdateVisibleArea();
}

void TBasicPrfPlot::UpdateVisibleArea() {
  visTopLeft_ = PixelToPlot(QPoint(0, 0));
  visBottomRight_ = PixelToPlot(QPoint(width(), height()));
}

void TBasicPrfPlot::SetPlotCentre(QPoint pct) {
  plotCentre_ = pct;
  // The percentage is turned into pixels before CalcScale, which needs the new origin for its
  // scale and visible area.
  origin_ = PercentToPixel(pct);
  CalcScale();
  Redraw();
}

void TBasicPrfPlot::ApplyPlotCentre() { SetPlotCentre(plotCentre_); }

void TBasicPrfPlot::SetOrigin(QPoint pixel) {
  origin_ = pixel;
  // The percentage is derived back from the pixel, so that the next resize keeps the origin chosen
  // here.
  plotCentre_ = PixelToPercent(pixel);
  CalcScale();
  Redraw();
}

// ---------------------------------------------------------------------------
// Settings

void TBasicPrfPlot::SetRangeScale(uint32_t value) {
  if (value == rangeScale_) return;
  rangeScale_ = std::max<uint32_t>(value, 100);
  CalcScale();
  Redraw();
}

void TBasicPrfPlot::SetRangeLabelsOn(bool on) {
  rangeLabelsOn_ = on;
  Redraw();
}
void TBasicPrfPlot::SetRangeGridOn(bool on) {
  rangeGridOn_ = on;
  Redraw();
}
void TBasicPrfPlot::SetHeadSize(int v) {
  headSize_ = v;
  Redraw();
}
void TBasicPrfPlot::SetTickSize(int v) {
  tickSize_ = v;
  Redraw();
}
void TBasicPrfPlot::SetDotSize(int v) {
  dotSize_ = std::clamp(v, 1, 10);
  Redraw();
}
void TBasicPrfPlot::SetNGrid(int v) {
  nGrid_ = std::clamp(v, 1, 20);
  Redraw();
}
void TBasicPrfPlot::SetPipe(const TPrfPipeBlock &pipe) {
  pipe_ = pipe;
  Redraw();
}
void TBasicPrfPlot::SetRollSensor(const TPrfRollBlock &roll) {
  roll_ = roll;
  Redraw();
}

void TBasicPrfPlot::SetUnits(int index) {
  // Just the low two bits count, so an index of 5 selects unit 1.
  index &= 3;
  if (index == units_) return;
  units_ = index;
  Redraw();
}

void TBasicPrfPlot::SetHeadPosition(TPlotHeads hd, const TPrfHeadPos &pos) {
  // A changed TimeCoor acts from the head's next line on: stored ranges were already converted
  // when their line was taken.
  head_[Hd(hd)].Pos = pos;
  // The handler runs with the new position stored but the picture not yet repainted.
  if (OnHeadPos) OnHeadPos(this, hd);
  Redraw();
}

void TBasicPrfPlot::SetHeadVisible(TPlotHeads hd, bool on) {
  HeadState &h = head_[Hd(hd)];
  if (h.Visible == on) return;
  h.Visible = on;
  if (!on) h.Drawn = false;
  // A head shown again starts "Both" afresh, without what it read before.
  if (!on && Hd(hd) < meanAltSlot_.size()) meanAltSlot_[Hd(hd)] = MeanAltSlot{};
  Redraw();
}

int TBasicPrfPlot::FindHead(TNodes node) const {
  // The first head with this node wins when two share it; -1 means that no head has it.
  for (int hd = 0; hd < kPrfPlotHeads; ++hd)
    if (head_[size_t(hd)].Node == node) return hd;
  return -1;
}

// ---------------------------------------------------------------------------
// Lines

TBasicPrfPlot::TRangeOfTime TBasicPrfPlot::RangeOfTime(TPlotHeads hd, bool tenths) const {
  TRangeOfTime f;
  // The correction and the sound speed are fetched once, so that a loop over a whole line reuses
  // them. With tenths the correction is divided by ten, 50 becoming 5.0.
  const float coor = float(head_[Hd(hd)].Pos.TimeCoor);
  f.Coor = tenths ? coor / 10.0f : coor;
  if (globals_) f.Vos = float(globals_->VOS());
  f.Tenths = tenths;
  return f;
}

float TBasicPrfPlot::TimeToRange(uint16_t raw, TPlotHeads hd, bool tenths) const {
  return RangeOfTime(hd, tenths)(raw);
}

void TBasicPrfPlot::AddLine(const TConMsg &msg) {
  // The decoder may write roll angles into the line: it decodes a copy.
  if (lineCopy_.Size() != msg.Size()) lineCopy_ = TConMsg(msg.Size());
  std::memcpy(lineCopy_.Data(), msg.Data(), msg.Size());
  // A message that fails any of the checks from here on is dropped before the plot is touched, so
  // the head keeps its last line.
  if (!decoder_.ParseReply(lineCopy_)) return;
  decoder_.IndexSections();
  if (!decoder_.Valid) return;
  const int hd = FindHead(decoder_.SourceNode);
  // Source 0 is refused even if some head's Node is 0, so such a message is not drawn.
  if (hd < 0 || decoder_.SourceNode == 0) return;
  AcceptHeadLine(hd);
}

void TBasicPrfPlot::AcceptHeadLine(TPlotHeads hd) {
  HeadState &h = head_[Hd(hd)];
  // This has to come before TakeLine: erasing walks the old line's point count in the header,
  // which TakeLine overwrites.
  EraseHeadLine(hd);
  TakeLine(decoder_, hd, h, InterpolateOn);
  DrawHeadLine(hd);
  update();
}

void TBasicPrfPlot::TakeLine(const TProfileProcessor &dec, TPlotHeads hd, HeadState &h, bool interpolate) const {
  std::memcpy(h.Header.data(), dec.Header, prfline::HeaderLen);
  const bool tenths = (h.Header[prfline::HdrFlags] & prfline::FlagTenths) != 0;
  // The count comes from the message, so it is limited to what the arrays hold.
  const int count = std::min<int>(dec.PointCount, prfline::MaxPoints);
  const ByteSpan points(dec.ProfileData, 2 * size_t(count));
  if (interpolate && count > 1) {
    InterpolateLine(h, dec, count, hd, tenths);
  } else {
    const uint8_t step = h.Header[prfline::HdrStep];
    const TRangeOfTime range = RangeOfTime(hd, tenths);
    for (int i = 0; i < count; ++i) {
      h.Ranges[size_t(i)] = range(GetLE<uint16_t>(points, 2 * size_t(i)));
      h.Steps[size_t(i)] = step;
    }
  }
  const uint8_t *rollSection = dec.Section(13);
  // The section holds one byte and then a signed 16-bit roll per point, in hundredths: -250
  // becomes -2.5. A section too short for all points is ignored as a whole.
  h.HasRoll = rollSection && dec.SectionAvail(13) >= 1 + 2 * size_t(count);
  if (h.HasRoll) {
    const ByteSpan rolls(rollSection + 1, 2 * size_t(count));
    for (int i = 0; i < count; ++i) h.Rolls[size_t(i)] = float(GetLE<int16_t>(rolls, 2 * size_t(i)) / 100.0);
  }
  // The attitude history serves only when the line has no rolls of its own, asks for roll
  // correction, and the history holds something.
  h.GlobalRoll = !h.HasRoll && dec.RollCorrect && globals_ && globals_->AttHistCount() > 0;
  if (h.GlobalRoll) {
    // Start and end time of the sweep follow the section's first byte, at 1 and 5, as milliseconds
    // of the day. Without them the whole line is taken as measured now.
    const uint8_t *timing = dec.Section(1);
    if (timing && dec.SectionAvail(1) >= 10) {
      h.T0 = GetLE<int32_t>(ByteSpan(timing, 10), 1);
      h.T1 = GetLE<int32_t>(ByteSpan(timing, 10), 5);
    } else {
      h.T0 = h.T1 = PrfMsOfDayNow();
    }
  }
}

// Fills the gaps between neighbouring points that lie close together in range. With a step of 4
// and ranges 1000 and 1008, the pair yields 1000, 1002, 1004 and 1006, each with step 1. A pair
// further apart than the limit is taken as an edge and yields just its first point with the full
// step. The second point of a pair opens the next pair, so the very last point is not stored.
void TBasicPrfPlot::InterpolateLine(HeadState &h, const TProfileProcessor &dec, int count, TPlotHeads hd,
                                    bool tenths) const {
  const uint8_t s = h.Header[prfline::HdrStep];
  if (s == 0) return;
  const ByteSpan points(dec.ProfileData, 2 * size_t(count));
  const TRangeOfTime range = RangeOfTime(hd, tenths);
  const float delta = float(InterpolateDeltaMM);
  float *ranges = h.Ranges.data();
  uint16_t *steps = h.Steps.data();
  float prev = range(GetLE<uint16_t>(points, 0));
  int out = 0;
  // A line that would pass the head's arrays is cut where they end.
  for (int j = 1; j < count && out < kMaxHeadPoints; ++j) {
    const float cur = range(GetLE<uint16_t>(points, 2 * size_t(j)));
    if (delta > std::fabs(cur - prev)) {
      const float d = (cur - prev) / float(s);
      const int n = std::min<int>(s, kMaxHeadPoints - out);
      for (int k = 0; k < n; ++k) {
        ranges[out + k] = prev + float(k) * d;
        steps[out + k] = 1;
      }
      out += n;
    } else {
      ranges[out] = prev;
      steps[out] = s;
      ++out;
    }
    prev = cur;
  }
  // The header now describes the stored line: drawing and erasing go by this count, three close
  // points at step 4 giving 8. The common step is zeroed, as Steps holds each point's own.
  StoreLE(MutableByteSpan(h.Header), prfline::HdrCount, uint16_t(out));
  h.Header[prfline::HdrStep] = 0;
}

const TBasicPrfPlot::TrigTable &TBasicPrfPlot::TrigFor(double rotation) const {
  for (const TrigTable &t : trig_)
    if (t.Rotation == rotation) return t;
  TrigTable &t = trig_[trigNext_];
  // Tables are replaced in turn, so a returned reference is good until its slot is taken for
  // another rotation.
  trigNext_ = (trigNext_ + 1) % trig_.size();
  t.Rotation = rotation;
  t.Sin.resize(6400);
  t.Cos.resize(6400);
  for (int b = 0; b < 6400; ++b) {
    // A full turn has 6400 bearings of 0.05625 degrees each; bearing 1600 is 90 degrees before the
    // rotation is added.
    const double theta = (b * 360.0 / 6400.0 + rotation) * std::numbers::pi / 180.0;
    t.Sin[size_t(b)] = float(std::sin(theta));
    t.Cos[size_t(b)] = float(std::cos(theta));
  }
  return t;
}

TBasicPrfPlot::LineGeometry TBasicPrfPlot::GeometryOf(TPlotHeads hd) const {
  const HeadState &h = head_[Hd(hd)];
  return GeometryOf(h, h.Pos);
}

// The position is passed separately so that MeanSeabedDepths can place a line elsewhere than the
// head's current position.
TBasicPrfPlot::LineGeometry TBasicPrfPlot::GeometryOf(const HeadState &h, const TPrfHeadPos &pos) const {
  LineGeometry g;
  g.header = h.Header;
  // These point into the HeadState's arrays, so the geometry must not outlive it or a reallocation
  // of them.
  g.ranges = h.Ranges.data();
  g.steps = h.Steps.data();
  g.rolls = h.Rolls.data();
  g.hasRoll = h.HasRoll;
  g.pos = pos;
  g.unitFactor = UnitFactor();
  g.rollRotation = roll_.Rotation;
  g.rollX = roll_.XOffset;
  g.rollY = roll_.YOffset;
  g.globalRoll = h.GlobalRoll;
  g.t0 = h.T0;
  g.t1 = h.T1;
  return g;
}

// Removes the dots at the pixels recorded by DrawStoredLine, not at recomputed ones, so it still
// finds them after position or scale have changed. Pixels and the header's count must therefore
// still be those of the drawn line.
void TBasicPrfPlot::EraseDots(HeadState &h, TPlotHeads hd) {
  if (!h.Drawn) return;
  h.Drawn = false;
  const TDotRaster dots(Canvas(), dotSize_, hd);
  if (!dots.Bits) return;
  const int count = std::min<int>(GetLE<uint16_t>(h.Header, prfline::HdrCount), kMaxHeadPoints);
  const QPoint *pixels = h.Pixels.data();
  // Neighbouring points often share a pixel: erasing one twice changes
  // nothing.
  QPoint last = kNoPixel;
  for (int i = 0; i < count; ++i) {
    const QPoint p = pixels[i];
    if (p == last || p == kNoPixel) continue;
    last = p;
    dots.Dot<false>(p);
  }
}

void TBasicPrfPlot::EraseHeadLine(TPlotHeads hd) { EraseDots(head_[Hd(hd)], hd); }

void TBasicPrfPlot::DrawStoredLine(TPlotHeads hd, HeadState &target, const LineGeometry &g, bool meanRange,
                                   const std::function<void(int, QPoint, double, double)> &perPoint) {
  int k = 0;
  float mean = 0;
  const TDotRaster dots(Canvas(), dotSize_, hd);
  // Without a bitmap the loop still records pixels, computes the mean and calls perPoint; just the
  // dots are left out.
  const bool inBitmap = dots.Bits != nullptr;
  QPoint *pixels = target.Pixels.data();
  DrawLineGeometry(g, [&](int i, QPoint pixel, double x, double y, double r) {
    // The running mean as the head's readout has always rounded it.
    if (meanRange && r > 0) {
      ++k;
      mean = float((double(k - 1) * mean + r) / k);
    }
    // Recorded even for points without a pixel, so that no entry from an earlier line is left for
    // EraseDots within the count.
    pixels[i] = pixel;
    if (pixel != kNoPixel && inBitmap) dots.Dot<true>(pixel);
    if (perPoint) perPoint(i, pixel, x, y);
  });
  // Just points with a positive range count; a line without any sets the mean to 0.
  if (meanRange) meanRange_ = mean;
  target.Drawn = true;
}

// ---------------------------------------------------------------------------
// Full repaint

void TBasicPrfPlot::Redraw() {
  if (!loaded_ || !Canvas().Bits()) return;
  TRaster8 &c = Canvas();
  c.Mode = TRasterMode::Copy;
  c.Clear(kBackIndex);
  // The clear has wiped overlays and dots, so the flags are dropped before the drawing routines
  // run; otherwise they would first try to erase shapes that are gone.
  pipeDrawn_ = rollDrawn_ = meanAltDrawn_ = false;
  for (HeadState &h : head_) h.Drawn = false;
  DrawGrid();
  c.Mode = TRasterMode::Copy;
  c.PenColor = kGridIndex;
  c.Line(0, origin_.y(), width() - 1, origin_.y());
  c.Line(origin_.x(), 0, origin_.x(), height() - 1);
  DrawHeads();
  // Overlays come last, since the copying drawing above would overwrite their bit.
  if (pipe_.Enabled) DrawPipe(true);
  if (roll_.Enabled) DrawRollSensor(true);
  if (meanAltDrawLine_ && meanAltitude_ > 0) DrawMeanAltitudeLine(true);
  update();
}

void TBasicPrfPlot::DrawGrid() {
  if (nGrid_ == 0 || !rangeGridOn_ || dpToLp_ == 0) return;
  TRaster8 &c = Canvas();
  // The spacing is rounded to whole hundreds: a range of 1000 in 3 parts gives 300. A result of 0,
  // or cells narrower than 5 pixels, means no grid.
  const double spacing = double(Round(double(rangeScale_) / nGrid_ / 100.0)) * 100.0;
  if (spacing <= 0 || spacing / dpToLp_ < 5) return;
  // Start and end are moved to multiples of the spacing, so the grid stays tied to the plot's zero
  // when the origin moves.
  auto snap = [spacing](double v) { return double(Round(v / spacing)) * spacing; };
  const double left = snap(visTopLeft_.X), right = snap(visBottomRight_.X);
  const double top = snap(visTopLeft_.Y), bottom = snap(visBottomRight_.Y);
  c.Mode = TRasterMode::Copy;
  c.PenColor = kGridIndex;
  c.BrushSolid = false;
  // The extra half spacing keeps the last column when the repeated additions end slightly above
  // its exact value.
  for (double x = left; x <= right + spacing / 2; x += spacing) {
    for (double y = top; y <= bottom + spacing / 2; y += spacing) {
      const QPoint p = PlotToPixel(x, y);
      c.Line(p.x() - tickSize_, p.y(), p.x() + tickSize_, p.y());
      c.Line(p.x(), p.y() - tickSize_, p.x(), p.y() + tickSize_);
    }
    if (rangeLabelsOn_) {
      // Right-aligned a small gap left of the column: against it, the "0"
      // sat on the vertical axis line and every other label touched the
      // cross on its column.
      constexpr int kLabelGap = 2;
      const QString label = QString::fromStdString(FloatToStr(x / 1000.0));
      const QPoint p = PlotToPixel(x, 0);
      c.TextOut(p.x() - kLabelGap - c.TextExtent(label).width(), origin_.y(), label);
    }
  }
}

void TBasicPrfPlot::DrawHeads() {
  TRaster8 &c = Canvas();
  for (int hd = 0; hd < kPrfPlotHeads; ++hd) {
    if (GetHeadVisible(hd)) {
      const TPrfHeadPos pos = GetHeadPosition(hd);
      const QPoint p = PlotToPixel(double(Round(pos.X * UnitFactor())), double(Round(pos.Y * UnitFactor())));
      const int r = std::max(1, headSize_ / 2);
      c.Mode = TRasterMode::Copy;
      c.PenColor = kGridIndex;
      c.BrushColor = uint8_t(hd + 3);
      c.BrushSolid = true;
      c.Ellipse(p.x() - r, p.y() - r, p.x() + r + 1, p.y() + r + 1);
      c.BrushSolid = false;
    }
    // Called for hidden heads as well; the test above concerns just the marker.
    DrawHeadLine(hd);
  }
}

// ---------------------------------------------------------------------------
// Overlays (the overlay plane, bit 4)

void TBasicPrfPlot::DrawPipe(bool on) {
  TRaster8 &c = Canvas();
  if (!c.Bits()) return;
  c.PenColor = kOverlayBit;
  c.BrushSolid = false;
  auto outline = [&c](const QRect &r, int width) {
    for (int w = 0; w < width; ++w) {
      // The outline is a set of nested ellipses about the nominal one: a width of 3 uses offsets
      // -1, 0 and 1, where a negative offset lies outside. Rings that shrink to nothing are
      // skipped.
      const int d = w - width / 2;
      if (r.width() - 2 * d <= 0 || r.height() - 2 * d <= 0) continue;
      c.Ellipse(r.left() + d, r.top() + d, r.left() + r.width() - d, r.top() + r.height() - d);
    }
  };
  // Erasing uses the stored rectangle and width, because the pipe's settings, the tracker or the
  // scale may have changed since it was drawn. AndNot clears just the overlay bit and leaves the
  // echoes beneath. With on false the work ends here.
  if (pipeDrawn_) {
    c.Mode = TRasterMode::AndNot;
    outline(pipeRect_, pipeWidth_);
    pipeDrawn_ = false;
  }
  if (on) {
    TPipetrackerRec tracker;
    if (globals_) tracker = globals_->PipetrackerData();
    const double cx = (tracker.Lateral + pipe_.XOffset) * 1000.0;
    // Half the diameter is added because Vertical refers to the pipe's top and y grows downwards:
    // 1.0 m with a diameter of 0.5 m puts the centre at 1250 mm.
    const double cy = (tracker.Vertical + pipe_.YOffset + pipe_.Diameter / 2) * 1000.0;
    const QPoint centre = PlotToPixel(cx, cy);
    const int rad = dpToLp_ != 0 ? int(Round(pipe_.Diameter * 1000.0 / 2.0 / dpToLp_)) : 0;
    pipeRect_ = QRect(centre.x() - rad, centre.y() - rad, 2 * rad, 2 * rad);
    pipeWidth_ = int(std::clamp<uint32_t>(pipe_.Thickness, 1, 100));
    c.Mode = TRasterMode::Or;
    outline(pipeRect_, pipeWidth_);
    pipeDrawn_ = true;
  }
  c.Mode = TRasterMode::Copy;
}

void TBasicPrfPlot::DrawRollSensor(bool on) {
  TRaster8 &c = Canvas();
  if (!c.Bits()) return;
  c.PenColor = kOverlayBit;
  c.BrushSolid = false;
  if (rollDrawn_) {
    c.Mode = TRasterMode::AndNot;
    c.Ellipse(rollRect_.left(), rollRect_.top(), rollRect_.right() + 1, rollRect_.bottom() + 1);
    rollDrawn_ = false;
  }
  if (on) {
    const QPoint p =
        PlotToPixel(double(Round(UnitFactor() * roll_.XOffset)), double(Round(UnitFactor() * roll_.YOffset)));
    const int r = std::max(1, headSize_ / 2);
    // An odd width centres the circle on p. QRect::right() is left + width - 1, hence the + 1 when
    // drawing: p.x() 100 and r 5 give 95 to 106, the same bounds as a head marker.
    rollRect_ = QRect(p.x() - r, p.y() - r, 2 * r + 1, 2 * r + 1);
    c.Mode = TRasterMode::Or;
    c.Ellipse(rollRect_.left(), rollRect_.top(), rollRect_.right() + 1, rollRect_.bottom() + 1);
    rollDrawn_ = true;
  }
  c.Mode = TRasterMode::Copy;
}

void TBasicPrfPlot::DrawMeanAltitudeLine(bool on) {
  TRaster8 &c = Canvas();
  if (!c.Bits()) return;
  c.PenColor = kOverlayBit;
  if (meanAltDrawn_) {
    c.Mode = TRasterMode::AndNot;
    c.Line(0, meanAltRow_, width() - 1, meanAltRow_);
    meanAltDrawn_ = false;
  }
  if (on && dpToLp_ != 0) {
    // The altitude in metres becomes a row below the origin: 2.5 m at 5 units per pixel and a unit
    // factor of 1 is 500 rows down. The row is kept so that the next call can erase the line after
    // the altitude has changed.
    meanAltRow_ = origin_.y() + int(Round(double(Round(UnitFactor() * meanAltitude_ * 1000.0)) / dpToLp_));
    c.Mode = TRasterMode::Or;
    c.Line(0, meanAltRow_, width() - 1, meanAltRow_);
    meanAltDrawn_ = true;
  }
  c.Mode = TRasterMode::Copy;
  update();
}

// ---------------------------------------------------------------------------
// Mean altitude

void TBasicPrfPlot::SetMeanAltitude(double m) {
  // Written this way, the test also refuses NaN. Zero means no result and leaves the last altitude
  // standing.
  if (!(m > 0) || m == meanAltitude_) return;
  DrawMeanAltitudeLine(false);
  meanAltitude_ = m;
  if (meanAltDrawLine_) DrawMeanAltitudeLine(true);
  // Selection 4 reads its value from the globals in MeanAltitudeChanged, so it does not write it
  // back there.
  if (MeanAltIsGlobal && meanAltHeadSelect_ != 4) {
    if (globals_) globals_->SetProfilerRange(m);
  } else {
    // The line lives in the overlay plane, moved above without touching
    // the echoes: a new mean (one a line with "Both") repaints nothing.
    update();
  }
}

void TBasicPrfPlot::SetMeanAltGating(double m) {
  if (m == meanAltGating_) return;
  meanAltGating_ = m;
  msb_.Gating = m;
}

void TBasicPrfPlot::SetMeanAltHeadSelect(int index) {
  if (index == meanAltHeadSelect_) return;
  meanAltHeadSelect_ = index;
  // Results taken under another selection are not combined with new ones.
  meanAltSlot_ = {};
  if (meanAltDrawLine_) {
    DrawMeanAltitudeLine(false);
    // With 0 stored, Redraw leaves the line out until the new selection gives a result.
    meanAltitude_ = 0;
    Redraw();
  }
}

void TBasicPrfPlot::SetMeanAltDrawLine(bool on) {
  meanAltDrawLine_ = on;
  DrawMeanAltitudeLine(on && meanAltitude_ > 0);
  Redraw();
}

// Uses the drawing geometry as a calculator: the callback draws nothing and just keeps each
// point's y in metres. The depths array needs room for prfline::MaxPoints values; points without a
// range, or not visited, read 0. The return value is the number of points, 0 for an unusable line.
int TBasicPrfPlot::MeanSeabedDepths(const TProfileProcessor &line, TPlotHeads hd, const TPrfHeadRec &rec,
                                    double *depths) {
  if (!line.Valid || !line.Header || !line.ProfileData) return 0;
  // Not interpolated, so that each depth belongs to one measured point and the scratch arrays
  // suffice.
  TakeLine(line, hd, msbLine_, false);
  const int count = std::min<int>(GetLE<uint16_t>(msbLine_.Header, prfline::HdrCount), prfline::MaxPoints);
  TPrfHeadPos pos = GetHeadPosition(hd);
  pos.X = rec.X;
  pos.Y = rec.Y;
  // The record holds the rotation in single precision: the head's own
  // value when it is the same, so that the drawing's sine tables serve.
  if (float(pos.Rotation) != rec.Rotation) pos.Rotation = rec.Rotation;
  LineGeometry g = GeometryOf(msbLine_, pos);
  // Metres, whatever unit the picture shows.
  g.unitFactor = 1.0;
  std::fill_n(depths, count, 0.0);
  DrawLineGeometry(g, [depths](int i, QPoint, double, double y, double r) { depths[i] = r > 0 ? y / 1000.0 : 0; });
  return count;
}

bool TBasicPrfPlot::MeanAltStale(const MeanAltSlot &slot, TDateTime now) {
  // A line's duration beyond any sweep (a damaged time) must not keep a
  // silent head's result for minutes.
  const double lineS = std::clamp(slot.DurationMs, 0, 10000) / 1000.0;
  // A slow sweep is allowed more time between lines, in proportion to its duration, while a fast
  // one still gets the minimum. A stored duration of 90000 ms counts as 10 s.
  const double limitS = std::max(kMeanAltMinAgeLimitS, kMeanAltLinesLimit * lineS);
  return (now - slot.Arrived) * 86400.0 > limitS;
}

// Takes one head's new line, stores its mean in that head's slot and decides whether it stands
// alone or is averaged with the other head's. The master is side 0 and the other head side 1,
// which also serve as plot head numbers.
void TBasicPrfPlot::UpdateMeanAltitude(bool master, TConProfiler &profiler, const TPrfHeadRec &rec,
                                       TDateTime lineTime) {
  const int side = master ? 0 : 1;
  const int hd = side;
  const TProfileProcessor &line = profiler.LineDecoder(side);
  // The points where the picture draws them.
  msb_.Calculate(msbDepths_.data(), MeanSeabedDepths(line, hd, rec, msbDepths_.data()));
  // Just a line with its times renews the slot; the times are needed for the comparison of
  // synchronised heads and for the age limit.
  if (const uint8_t *timing = line.Section(1); timing && line.SectionAvail(1) >= 10) {
    MeanAltSlot &slot = meanAltSlot_[size_t(side)];
    const int32_t t0 = GetLE<int32_t>(ByteSpan(timing, 10), 1), t1 = GetLE<int32_t>(ByteSpan(timing, 10), 5);
    slot.Time = t0;
    slot.Result = msb_.Mean;
    slot.Arrived = lineTime;
    // A line across midnight ends on the next day.
    int64_t duration = int64_t(t1) - int64_t(t0);
    // From 86399900 to 100 the difference is -86399800, which becomes 200 ms.
    if (duration < 0) duration += 86400000;
    slot.DurationMs = int32_t(std::clamp<int64_t>(duration, 0, 86400000));
  }
  const MeanAltSlot &own = meanAltSlot_[size_t(side)], &other = meanAltSlot_[size_t(1 - side)];
  // "Both" takes each new result with the other head's latest, in whatever
  // order the heads' lines arrive; until the other head has one, while it
  // is switched off (a line may still be on its way) and once it has gone
  // silent (its last result is a floor it no longer sees), a head's result
  // stands alone.
  if (meanAltHeadSelect_ != 3 || !(other.Result > 0) || !head_[size_t(1 - side)].Visible ||
      MeanAltStale(other, lineTime)) {
    SetMeanAltitude(own.Result);
    return;
  }
  // Means of 10.0 and 10.4 give 10.2. If this head found no seabed, the other's result is used
  // alone.
  const double combined = own.Result > 0 ? (own.Result + other.Result) / 2 : other.Result;
  // Synchronised heads ping together: results of lines apart in time are
  // not of one ping pair.
  if (profiler.GetSyncMode() != 0 && std::abs(int64_t(own.Time) - int64_t(other.Time)) >= 100) return;
  SetMeanAltitude(combined);
}

void TBasicPrfPlot::MeanAltitudeChanged() {
  if (!globals_) return;
  if (globals_->ProfilerRangeValid()) {
    // With selection 4 the plot follows the shared range; under the others the notification is
    // ignored here, including the one caused by its own SetProfilerRange.
    if (meanAltHeadSelect_ == 4) SetMeanAltitude(globals_->ProfilerRange());
  } else if (meanAltHeadSelect_ == 4 && meanAltDrawLine_) {
    // The shared range has become invalid, so the line is taken away at once and not left at an
    // old depth.
    DrawMeanAltitudeLine(false);
    meanAltitude_ = 0;
    Redraw();
  }
}
