#pragma once
// TBasicPrfPlot: the picture of a profiling sonar. Up to four heads, each
// sweeping a fan of ranges in a vertical plane, are drawn as dots in one
// Cartesian picture, each head at its own mounting position and rotation,
// with an optional roll correction, a grid with labels, a crosshair through
// the origin, the head symbols, a pipe outline from the pipe tracker, a
// roll-sensor symbol and a mean-altitude line.
//
// Every head keeps exactly one line on screen: a new line of a head erases
// that head's previous dots (pixels holding the head's index go back to the
// background) and draws the new ones only where the background is, so heads
// never overwrite each other, the grid, markers or overlays. Markers (bit 3,
// index 8) and overlays (bit 4, index 16) are palette bit planes, drawn by
// OR-ing and removed by clearing their bit: nothing under them is repainted.
//
// Plot units are thousandths of the display unit; x grows to the right and
// y downwards. The base draws no head line itself: TPrfPlot (the main plot)
// and TPrfZoom (its magnified copy) draw through DrawLineGeometry.

#include "core/base/Arith.h"
#include "core/exchange/ConMsg.h"
#include "core/widgets/V4BitmapControl.h"
#include "instruments/profiler/MSBCalculator.h"
#include "instruments/profiler/PrfTypes.h"
#include "logging/SonarProcessor.h"
#include "sonar/plot/ScanUtils.h"

#include <QPoint>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

class TConGlobals;
class TConProfiler;
class TBasicPrfPlot;

using TPrfHeadEvent = std::function<void(TBasicPrfPlot *Sender, TPlotHeads hd)>;

// The pipe and roll-sensor blocks as stored (32 bytes each).
struct TPrfPipeBlock {
  double XOffset = 0, YOffset = 0, Diameter = 1.0;
  uint32_t Thickness = 10;
  bool Enabled = false;
  std::array<uint8_t, 32> Bytes() const;
  void Load(ByteSpan data);
};
struct TPrfRollBlock {
  double XOffset = 0, YOffset = 0, Rotation = 0;
  bool Enabled = false;
  std::array<uint8_t, 32> Bytes() const;
  void Load(ByteSpan data);
};

class TBasicPrfPlot : public TV4BitmapControl {
  Q_OBJECT

public:
  static constexpr int kMaxHeadPoints = 6401;
  static constexpr uint8_t kGridIndex = 1, kBackIndex = 2, kMarkerBit = 8, kOverlayBit = 16;
  static constexpr double kUnitFactor[4] = {1.0, 3.2808399, 0.5468066, 1.0936133};

  explicit TBasicPrfPlot(QWidget *parent = nullptr, TConGlobals *globals = nullptr);
  ~TBasicPrfPlot() override;

  // --- TV4BitmapControl ---
  void Loaded() override;
  void InitPalette() override;

  // --- Lines ---
  // Decodes a copy of the reply and, when it is a valid line of a head's
  // node, takes it for that head.
  virtual void AddLine(const TConMsg &msg);
  virtual void DrawHeadLine(TPlotHeads hd) { (void)hd; }
  virtual void EraseHeadLine(TPlotHeads hd);
  virtual void Redraw();
  virtual void CalcScale();
  int FindHead(TNodes node) const;
  void SetHeadNode(TPlotHeads hd, TNodes node) { head_[Hd(hd)].Node = node; }
  TNodes GetHeadNode(TPlotHeads hd) const { return head_[Hd(hd)].Node; }
  virtual TPrfHeadPos GetHeadPosition(TPlotHeads hd) const { return head_[Hd(hd)].Pos; }
  void SetHeadPosition(TPlotHeads hd, const TPrfHeadPos &pos);
  virtual bool GetHeadVisible(TPlotHeads hd) const { return head_[Hd(hd)].Visible; }
  void SetHeadVisible(TPlotHeads hd, bool on);
  virtual const float *HeadRanges(TPlotHeads hd) const { return head_[Hd(hd)].Ranges.data(); }
  virtual const TPrfLineHdr &HeadLineHeader(TPlotHeads hd) const { return head_[Hd(hd)].Header; }
  virtual const uint16_t *HeadSteps(TPlotHeads hd) const { return head_[Hd(hd)].Steps.data(); }
  virtual const float *HeadRolls(TPlotHeads hd) const { return head_[Hd(hd)].Rolls.data(); }
  bool HeadHasRoll(TPlotHeads hd) const { return head_[Hd(hd)].HasRoll; }
  bool HeadDrawn(TPlotHeads hd) const { return head_[Hd(hd)].Drawn; }
  // The pixel point i of the head's line on screen (kNoPixel: not drawn).
  QPoint HeadPixel(TPlotHeads hd, int i) const { return head_[Hd(hd)].Pixels[size_t(i)]; }
  int HeadCount(TPlotHeads hd) const { return GetLE<uint16_t>(HeadLineHeader(hd), prfline::HdrCount); }
  static constexpr QPoint kNoPixel{INT32_MIN, INT32_MIN};
  // Range in millimetres of a raw time of the head (single precision).
  float TimeToRange(uint16_t raw, TPlotHeads hd, bool tenths) const;

  // --- Display settings (the writers redraw) ---
  uint32_t RangeScale() const { return rangeScale_; }
  virtual void SetRangeScale(uint32_t value);
  bool RangeLabelsOn() const { return rangeLabelsOn_; }
  void SetRangeLabelsOn(bool on);
  bool RangeGridOn() const { return rangeGridOn_; }
  void SetRangeGridOn(bool on);
  int HeadSize() const { return headSize_; }
  void SetHeadSize(int v);
  int TickSize() const { return tickSize_; }
  void SetTickSize(int v);
  int DotSize() const { return dotSize_; }
  void SetDotSize(int v);
  int NGrid() const { return nGrid_; }
  void SetNGrid(int v);
  const TPrfPipeBlock &Pipe() const { return pipe_; }
  void SetPipe(const TPrfPipeBlock &pipe);
  const TPrfRollBlock &RollSensor() const { return roll_; }
  void SetRollSensor(const TPrfRollBlock &roll);
  int Units() const { return units_; }
  void SetUnits(int index);
  double DpToLp() const { return dpToLp_; }
  QPoint Origin() const { return origin_; }
  QPoint PlotCentre() const { return plotCentre_; }
  void SetPlotCentre(QPoint pct);
  void ApplyPlotCentre();
  void SetOrigin(QPoint pixel);
  bool IsLoaded() const { return loaded_; }
  double UnitFactor() const { return kUnitFactor[size_t(units_ & 3)]; }

  // Plot units <-> pixels.
  QPoint PlotToPixel(double x, double y) const { return PixelMap()(x, y); }
  // The mapping as a value: a line's loop keeps it in registers where the
  // plot's own members would be read again after every pixel it writes.
  struct TPixelMap {
    QPoint Origin;
    double DpToLp = 1.0;
    double PerUnit = 1.0; // 1 / DpToLp
    QPoint operator()(double x, double y) const {
      if (DpToLp == 0) return QPoint(int(x), int(y));
      return QPoint(Origin.x() + Offset(x), Origin.y() + Offset(y));
    }
    // The rounded quotient v / DpToLp. A product by the reciprocal lies
    // within 1e-8 of the quotient for any offset below 2^24 pixels: away
    // from a half it rounds as the quotient does; within 1e-6 of a half
    // (or far out) the quotient itself decides.
    int Offset(double v) const {
      const double q = v * PerUnit;
      if (std::fabs(q) < 16777216.0) {
        int32_t f = int32_t(q);
        f -= int32_t(double(f) > q);
        const double frac = q - double(f);
        if (std::fabs(frac - 0.5) > 1e-6) return f + int32_t(frac > 0.5);
      }
      return int(PixelRound(v / DpToLp));
    }
  };
  TPixelMap PixelMap() const { return TPixelMap{origin_, dpToLp_, dpToLp_ != 0 ? 1.0 / dpToLp_ : 0.0}; }
  // Round's answer (halves to the even neighbour) for a pixel offset,
  // reached without its checks for values beyond any picture, which go to
  // Round itself: every dot of a line takes two.
  static int64_t PixelRound(double v) {
    if (!(std::fabs(v) < 1073741824.0)) return Round(v);
    int32_t f = int32_t(v);
    f -= int32_t(double(f) > v);
    const double diff = v - double(f);
    return f + int32_t(diff > 0.5 || (diff == 0.5 && (f & 1) != 0));
  }
  TDoublePoint PixelToPlot(QPoint p) const;

  bool InterpolateOn = false;
  int32_t InterpolateDeltaMM = 100;
  bool SecondaryPair = true;
  float MeanRange() const { return meanRange_; }

  // --- Mean altitude ---
  double MeanAltitude() const { return meanAltitude_; }
  bool MeanAltIsGlobal = false;
  double MeanAltGating() const { return meanAltGating_; }
  int MeanAltHeadSelectIdx() const { return meanAltHeadSelect_; }
  bool MeanAltDrawLine() const { return meanAltDrawLine_; }
  void SetMeanAltitude(double m);
  void SetMeanAltGating(double m);
  void SetMeanAltHeadSelect(int index);
  void SetMeanAltDrawLine(bool on);
  // After a line of the primary pair's master (true) or slave; lineTime is
  // when the line arrived (its message's time stamp).
  void UpdateMeanAltitude(bool master, TConProfiler &profiler, const TPrfHeadRec &rec, TDateTime lineTime);
  // How long a head's mean-seabed result still counts for "Both": three of
  // the head's lines, and never less than two seconds.
  static constexpr double kMeanAltMinAgeLimitS = 2.0;
  static constexpr int kMeanAltLinesLimit = 3;
  void MeanAltitudeChanged();
  TMSBCalculator &MSBCalculator() { return msb_; }
  TProfileProcessor &Decoder() { return decoder_; }
  // The last side whose line was taken (0 master, 1 slave).
  int LastSide() const { return lastSide_; }

  TPrfHeadEvent OnHeadPos;

protected:
  struct HeadState {
    bool Visible = false;
    TNodes Node = 0;
    TPrfHeadPos Pos;
    TPrfLineHdr Header{};
    std::vector<float> Ranges;
    std::vector<uint16_t> Steps;
    std::vector<float> Rolls;
    bool HasRoll = false;
    std::vector<QPoint> Pixels;
    bool Drawn = false;
    // Roll from the global attitude history at the line's times.
    bool GlobalRoll = false;
    int32_t T0 = 0, T1 = 0;
  };
  static size_t Hd(TPlotHeads hd) { return size_t(hd & 3); }

  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

  TConGlobals *Globals() const;
  void AcceptHeadLine(TPlotHeads hd);
  // A decoded line as the head's drawing takes it: its header, each point's
  // range and bearing step (interpolated when asked), and where its roll
  // comes from (the line's own rolls, or the attitude history at the
  // line's times).
  void TakeLine(const TProfileProcessor &dec, TPlotHeads hd, HeadState &h, bool interpolate) const;
  // The depth of each point of a decoded line of the head in metres below
  // the origin, placed as the picture places it with the head at the
  // record's position; the number of points.
  int MeanSeabedDepths(const TProfileProcessor &line, TPlotHeads hd, const TPrfHeadRec &rec, double *depths);
  // The time-to-range of one head for one line, its constants taken once.
  struct TRangeOfTime {
    float Coor = 0; // the head's time correction in the line's units
    float Vos = 1475.0f;
    bool Tenths = false;
    float operator()(uint16_t raw) const {
      float c = float(raw) + Coor;
      if (c < 0) c = 0;
      if (Tenths) c *= 10.0f;
      return c * Vos / 2000.0f;
    }
  };
  TRangeOfTime RangeOfTime(TPlotHeads hd, bool tenths) const;
  void InterpolateLine(HeadState &h, const TProfileProcessor &dec, int count, TPlotHeads hd, bool tenths) const;

  // What the geometry passes per point: the pixel (kNoPixel when the point
  // lies at or behind the head and is not drawn) and its plot position.
  using TPointSink = std::function<void(int i, QPoint pixel, double x, double y, double r)>;
  struct LineGeometry {
    TPrfLineHdr header{};
    const float *ranges = nullptr;
    const uint16_t *steps = nullptr;
    const float *rolls = nullptr;
    bool hasRoll = false;
    TPrfHeadPos pos;
    double unitFactor = 1.0;
    double rollRotation = 0;
    double rollX = 0, rollY = 0; // the roll sensor's position, millimetres
    bool globalRoll = false;
    int32_t t0 = 0, t1 = 0; // the line's start and end, ms of the day
  };
  // Steps 2 and 3 of drawing a line: each point's position and pixel.
  template <class Sink> void DrawLineGeometry(const LineGeometry &g, Sink &&sink) const;
  // The dots of a head on the picture: a square of the dot size about each
  // point, whose background pixels become the head's index (hd + 3) when
  // put and whose pixels of that index go back to the background when
  // erased. Rows are reached through the picture's memory directly: a line
  // puts or erases thousands of dots.
  struct TDotRaster {
    uint8_t *Bits = nullptr;
    int Width = 0, Height = 0, Stride = 0, Size = 1;
    uint8_t Index = 0;
    TDotRaster(const TRaster8 &c, int dotSize, TPlotHeads hd)
        : Bits(c.Bits()), Width(c.Width()), Height(c.Height()), Stride(c.ScanlineBytes()), Size(dotSize),
          Index(uint8_t(hd + 3)) {}
    template <bool Put> void Dot(QPoint pixel) const {
      const uint8_t from = Put ? kBackIndex : Index, to = Put ? Index : kBackIndex;
      const int x0 = pixel.x() - Size / 2, y0 = pixel.y() - Size / 2;
      if (Size == 1) {
        if (unsigned(x0) < unsigned(Width) && unsigned(y0) < unsigned(Height)) {
          uint8_t &p = Bits[RowOffsetOf(y0, Height, Stride) + x0];
          if (p == from) p = to;
        }
        return;
      }
      const int xa = std::max(x0, 0), xb = std::min(x0 + Size, Width);
      for (int y = std::max(y0, 0); y < std::min(y0 + Size, Height); ++y) {
        uint8_t *row = Bits + RowOffsetOf(y, Height, Stride);
        for (int x = xa; x < xb; ++x)
          if (row[x] == from) row[x] = to;
      }
    }
  };
  void EraseDots(HeadState &h, TPlotHeads hd);
  // The drawing of a head's line as the main plot does it, with the hooks
  // of its tools (nothing in the zoom).
  void DrawStoredLine(TPlotHeads hd, HeadState &target, const LineGeometry &g, bool meanRange,
                      const std::function<void(int i, QPoint pixel, double x, double y)> &perPoint);
  LineGeometry GeometryOf(TPlotHeads hd) const;
  LineGeometry GeometryOf(const HeadState &h, const TPrfHeadPos &pos) const;

  void DrawGrid();
  void DrawHeads();
  void DrawPipe(bool on);
  void DrawRollSensor(bool on);
  void DrawMeanAltitudeLine(bool on);
  void UpdateVisibleArea();

  std::array<HeadState, kPrfPlotHeads> head_;
  TProfileProcessor decoder_;
  TConMsg lineCopy_;
  TMSBCalculator msb_;
  QPointer<TConGlobals> globals_;
  bool loaded_ = false;
  QPoint plotCentre_{0, 0};
  QPoint origin_{0, 0};
  double dpToLp_ = 1.0;
  TDoublePoint visTopLeft_, visBottomRight_;
  int units_ = 0;
  bool leftDown_ = false;
  uint32_t rangeScale_ = 1000;
  bool rangeLabelsOn_ = true;
  bool rangeGridOn_ = true;
  int headSize_ = 10;
  int tickSize_ = 2;
  int dotSize_ = 1;
  int nGrid_ = 10;
  TPrfPipeBlock pipe_;
  TPrfRollBlock roll_;
  float meanRange_ = 0;
  double meanAltitude_ = 0;
  double meanAltGating_ = 0.01;
  int meanAltHeadSelect_ = 0;
  bool meanAltDrawLine_ = true;
  // The side of the last line the gate counts took (0 master, 1 slave).
  int lastSide_ = 0;
  // The latest mean-seabed result of the master (0) and of the slave (1),
  // with the start of its line (the head's milliseconds of the day), when
  // the line arrived and how long the head took over it; "Both" combines
  // them while both heads answer.
  struct MeanAltSlot {
    int32_t Time = 0;
    double Result = 0;
    TDateTime Arrived = 0;
    int32_t DurationMs = 0;
  };
  std::array<MeanAltSlot, 2> meanAltSlot_{};
  static bool MeanAltStale(const MeanAltSlot &slot, TDateTime now);
  // The line the mean seabed places (never interpolated) and its depths.
  HeadState msbLine_;
  std::array<double, prfline::MaxPoints> msbDepths_{};
  // Where each overlay was drawn (so it can be cleared exactly).
  bool pipeDrawn_ = false, rollDrawn_ = false, meanAltDrawn_ = false;
  QRect pipeRect_, rollRect_;
  int pipeWidth_ = 1;
  int meanAltRow_ = 0;
  // Sine and cosine of every bearing with the head's rotation, kept while
  // the rotation stays.
  struct TrigTable {
    double Rotation = std::numeric_limits<double>::quiet_NaN();
    std::vector<float> Sin, Cos;
  };
  mutable std::array<TrigTable, kPrfPlotHeads> trig_;
  mutable size_t trigNext_ = 0;
  const TrigTable &TrigFor(double rotation) const;
};

// ---- Drawing a line (shared by the main plot and the zoom) ----

#include "core/globals/ConGlobals.h"

#include <cmath>
#include <numbers>

template <class Sink> void TBasicPrfPlot::DrawLineGeometry(const LineGeometry &g, Sink &&sink) const {
  const int count = GetLE<uint16_t>(g.header, prfline::HdrCount);
  if (count == 0) return;
  const bool up = (g.header[prfline::HdrFlags] & prfline::FlagIncreasing) != 0;
  int32_t b = PrfStartBearing(g.header) % 6400;
  // Without roll every angle is a bearing plus the head's rotation: the
  // table answers it.
  const bool plain = !g.hasRoll && !g.globalRoll;
  const float *sinOf = nullptr, *cosOf = nullptr;
  if (plain) {
    const TrigTable &trig = TrigFor(g.pos.Rotation);
    sinOf = trig.Sin.data();
    cosOf = trig.Cos.data();
  }
  const TConGlobals *glob = Globals();
  // Everything the loop reads is held locally: the sink writes pixel bytes,
  // which the compiler must otherwise assume change the plot's members.
  const double f = g.unitFactor;
  const double posX = g.pos.X, posY = g.pos.Y;
  const float *ranges = g.ranges;
  const uint16_t *steps = g.steps;
  const TPixelMap toPixel = PixelMap();
  for (int i = 0; i < count; ++i) {
    const double r = ranges[i];
    double s, c, dx = 0, dy = 0;
    if (plain) {
      s = sinOf[b];
      c = cosOf[b];
    } else {
      double roll = 0;
      if (g.hasRoll) {
        roll = double(g.rolls[i]) + g.rollRotation;
        // The head turns about the roll sensor.
        const double px = g.pos.X - double(Round(g.rollX));
        const double py = g.pos.Y + double(Round(g.rollY));
        const double rad = roll * std::numbers::pi / 180.0;
        const double nx = double(Round(px * std::cos(rad) + py * std::sin(rad)));
        const double ny = double(Round(py * std::cos(rad) - px * std::sin(rad)));
        dx = nx - px;
        dy = py - ny;
      } else if (glob) {
        const int64_t at = g.t0 + Round(double(i + 1) / count * double(g.t1 - g.t0));
        roll = double(glob->LookupAttitudeHistory(uint32_t(at)).Roll);
      }
      const double theta = (b * 360.0 / 6400.0 + g.pos.Rotation - roll) * std::numbers::pi / 180.0;
      s = std::sin(theta);
      c = std::cos(theta);
    }
    if (r > 0) {
      const double x = (-s * r + posX + dx) * f;
      const double y = (-c * r + posY + dy) * f;
      sink(i, toPixel(x, y), x, y, r);
    } else {
      sink(i, kNoPixel, 0.0, 0.0, r);
    }
    const int32_t st = steps[i];
    if (up) {
      b = (b + st) % 6400;
    } else {
      if (st > b) b += 6400;
      b -= st;
      b %= 6400;
    }
  }
}
