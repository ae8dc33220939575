#pragma once
// The multibeam fan image of the plotter overlay. A multibeam ping arrives
// as range lines (line i: one sample per beam at the range of row i); each
// complete ping is coloured through the plot's colour map and palette,
// smoothed across neighbouring beams and plotted as anti-aliased points at
// the place its range and beam angle give, with extra points between
// adjacent beams at far ranges so the fan has no gaps. The picture is built
// on a bitmap of one row per range line and then stretched into the fan
// rectangle of the overlay's layer 0. An optional movement filter paints
// samples that do not change from ping to ping in the background colour.
//
// The geometry (angles, arcsines, sines and cosines) is computed only when
// its inputs change and kept as points in 1/256 pixel. With it the fan
// works out a drawing plan on a worker thread: for the live view the sums
// that give its pixels straight from the ping's colours, those of the fan
// bitmap stretched into the fan rectangle as they are made where the
// rectangle is the larger (sonar/fan/MultibeamFanComposite.h), else those of the rectangle's own
// pixels (sonar/fan/MultibeamFanRectComposite.h); in zoom
// mode the points in an order that blends them fast into the bitmap
// (sonar/fan/MultibeamFanScatter.h). Until the plan for the present geometry
// is ready, pings are plotted point by point into the bitmap, so a change
// of range or head never holds the main thread up.
//
// The overlay owns one fan: it hands it the plot's colours, fan limits,
// flags and zoom window, passes the plot's multibeam lines on, and calls
// DrawFanLayer from its redraw pass for layer 0.

#include "core/widgets/V4Bitmap.h"
#include "sonar/fan/MultibeamFanComposite.h"
#include "sonar/fan/MultibeamFanFine.h"
#include "sonar/fan/MultibeamFanPlanner.h"
#include "sonar/fan/MultibeamFanPoints.h"
#include "sonar/fan/MultibeamFanScatter.h"
#include "sonar/fan/MultibeamFanStretch.h"
#include "sonar/plot/ScanUtils.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// The acoustic zoom window, as the zoom window writes it when it moves or
// resizes.
struct TFanZoom {
  QRect ZoomRect;       // the zoom window in main-plot pixels
  QPoint MainOrigin;    // the sonar's origin on the main overlay
  float ZoomHeight = 0; // the window's height in range units
  float ZoomStart = 0, ZoomEnd = 0;
  float ZoomNearOffset = 0;
  double ZoomRowScale = 1; // fraction of the lines covered, never above 1
};

class TMultibeamFan {
public:
  // A point of the geometry table, in 1/256 pixel of the fan bitmap.
  using TFanPoint = TFanPlanInputs::TPoint;
  static constexpr int kHistoryLines = TFanPlanInputs::kHistoryLines;
  static constexpr int kHistoryBeams = TFanPlanInputs::kHistoryBeams;
  static constexpr int kMaxLines = 2501;
  static constexpr int kMaxBeams = 1024;
  // Zoom beam limits lie within a turn of the plot's sector: 6400 steps at
  // 0.24 fan beams a step.
  static constexpr int kMaxZoomShift = 1536;
  // The zoom fan's rows follow the window's share of the ping's range.
  static constexpr int kMaxFanRows = 2 * kMaxLines;

  TMultibeamFan();

  // --- Inputs from the overlay and the plot ---
  // The colour of each sample value (the plot's colour map through its
  // palette) and the background (palette entry 5; black without a plot).
  void SetColours(const std::array<QRgb, 256> &valueColours, QRgb background);
  static std::array<QRgb, 256> ValueColours(const TColourMap &map, const TLogPalette &palette);
  static QRgb PaletteColour(const TLogPalette &palette, int index);
  // The plot's multibeam fan limits (bearing steps; both 0: the defaults).
  void SetFanLimits(int left, int right);
  // A flip or inversion change rebuilds the geometry at the next draw.
  void SetHeadFlipped(bool on);
  void SetHeadInverted(bool on);
  bool HeadFlipped() const { return flipped_; }
  // The wide-aperture flag: true when it changed (the overlay then marks
  // layer 1 dirty); the aspect follows it in every case.
  bool SetWideFan(bool on);
  bool WideFan() const { return wideFan_; }
  double FanAspect() const { return fanAspect_; }
  // Half-width of the smoothing window ("Smoothing", default 2).
  void SetSmoothing(int s);
  int Smoothing() const { return smoothing_; }
  // Movement filter: switching it on clears the history.
  void SetMovementFilterOn(bool on);
  bool MovementFilterOn() const { return movementOn_; }
  void SetMovementThreshold(uint8_t t) { movementThreshold_ = t; }
  // Pings kept in the history ("MovementFilterMaxFrame"); re-allocates and
  // clears it.
  void SetMovementFrames(uint8_t n);
  void ClearMovementHistory();
  // Zoom mode: the fan of the acoustic zoom window.
  void SetZoomMode(bool on) { zoomMode_ = on; }
  void SetZoom(const TFanZoom &zoom) { zoom_ = zoom; }
  const TFanZoom &Zoom() const { return zoom_; }
  // The overlay's size (zoom mode sizes the bitmap by its aspect).
  void SetOverlaySize(int width, int height);
  // A replay plot draws each ping as it completes.
  void SetReplayPlot(bool on) { replayPlot_ = on; }
  // The rate text is visible: pings received and drawn are counted.
  void SetRateTextVisible(bool on) { rateTextVisible_ = on; }
  void SetGeometryDirty() { geometryDirty_ = true; }
  bool GeometryDirty() const { return geometryDirty_; }

  // --- Lines of a ping (from the plot) ---
  void AddBeamLine(const uint8_t *samples, int line, bool last, int count, int lastLine);
  void AddZoomBeamLine(const uint8_t *samples, int line, bool last, int rightBeam, int leftBeam, int count,
                       int lastLine, int lineSpan, int firstLine);

  // Pings are drawn with 256-bit lanes where the processor has them; off,
  // with narrower ones or none (the same pixels; for tests).
  static void SetWideLanes(bool on) { SetFanWideLanes(on); }

  // Where drawing plans are worked out: on a thread of their own once the
  // geometry holds still (the program, see TFanPlanner), at once on the
  // drawing thread, or never (every ping plotted point by point; the
  // picture's reference). For every fan of the process.
  using TPlanning = TFanPlanner::TMode;
  static void SetPlanning(TPlanning planning);
  static TPlanning Planning();
  // Blocks until the plan being worked out, if any, is ready, starting one
  // whose geometry is still settling (the next ping drawn takes it).
  void WaitForPlan();
  // The plans this fan has started, finished and cancelled.
  TFanPlanner::TStats PlanStats() const { return planner_.Stats(); }
  // How the last ping was drawn: point by point into the fan bitmap, through
  // a scatter plan into the fan bitmap, or composed straight into the layer
  // (the fan bitmap then keeps the last ping drawn through it).
  enum class TDrawnBy { Nothing, Points, Scatter, Composite };
  TDrawnBy LastDrawnBy() const { return drawnBy_; }

  // --- Drawing (the overlay's redraw pass, layer 0) ---
  // Draws the pending ping stretched into fanRect of the layer, or clears the
  // layer when nothing is pending (outside zoom mode).
  void DrawFanLayer(QImage &layer, const QRect &fanRect);

  // --- Events ---
  // Layer n of the overlay must be redrawn.
  std::function<void(int layer)> OnLayerDirty;
  // The overlay's fan rectangle must be computed again (new aspect or rows).
  std::function<void()> OnCalcFanRect;
  // A replay plot's ping is complete: the overlay redraws its dirty layers now.
  std::function<void()> OnRedrawNow;
  // The range layer is deferred: the geometry stays dirty for it.
  std::function<bool()> RangeLayerDeferred;

  // --- State ---
  bool FramePending() const { return framePending_; }
  int BeamsPerLine() const { return beamsPerLine_; }
  int FanRows() const { return fanRows_; }
  const QImage &FanBitmap() const { return fanBitmap_; }
  // The geometry table: point (line r, beam k).
  TFanPoint FanPoint(int r, int k) const;
  int GeometryLines() const { return int(pointLines_); }
  int GeometryColumns() const { return pointColumns_; }
  int FramesDrawn() const { return framesDrawn_; }
  int FramesReceived() const { return framesReceived_; }
  int HistoryIndex() const { return historyIndex_; }
  bool HistoryFull() const { return historyFull_; }
  int ZoomFirstBeam() const { return zoomFirstBeam_; }
  int ZoomLastBeam() const { return zoomLastBeam_; }
  // A history sample (line, beam) of frame f.
  uint8_t HistorySample(int frame, int line, int beam) const;
  // The colour a line's samples take (smoothing, colour table).
  void LineToColours(const uint8_t *samples, int n, QRgb *out) const;
  // Angle of beam k of M at the sine of the half aperture (degrees).
  static float BeamAngle(int k, int m, double sigma);
  void BuildFanGeometry(double ax, double ay, int lines, int beams);
  bool IsStaticSample(int line, int beam, int frame) const;
  // Zoom mode: points plotted between beam k and the next on line r.
  int FillCount(int r, int k) const;
  // Zoom mode: the apex of a fan bitmap of this size.
  QPointF ZoomApex(int width, int height) const;

private:
  void AddLine(const uint8_t *samples, int line, bool last, int count, int lastLine, bool zoom, int rightBeam,
               int leftBeam, int lineSpan, int firstLine);
  void StoreHistoryLine(const uint8_t *samples, int line, int count);
  int ZoomRho0(double ay, int width, int height) const;
  // The fan bitmap: rows of one spare pixel more than its width and one
  // spare row, so that a point on the right or bottom edge blends its whole
  // 2 x 2 block without a test (the spare pixels are never shown).
  bool AllocateFanBitmap(int width, int height);
  // Draws the ping into the fan bitmap (through the scatter plan when there
  // is one) and stretches the bitmap into the layer.
  void DrawThroughBitmap(QImage &layer, const QRect &fanRect, const TFanPlanInputs &in, const TFanPlan *plan);
  // The colours the filter gives a ping (filterColours_): each line's, with
  // the background for samples that hold still, then each kept sample's
  // faded colour of the previous ping, alpha 0 where that is not plotted.
  void FilterColours(int lines, int previous);
  void RebuildSumColours();
  void ChangeHistory(int frame, int line, int beam, uint8_t value);

  std::array<QRgb, 256> colours_{};
  std::vector<QRgb> sumColours_; // colour of each smoothing-window sum
  QRgb background_ = 0xFF000000;
  int leftLimit_ = 0, rightLimit_ = 0;
  bool flipped_ = false, inverted_ = false;
  bool wideFan_ = false;
  double fanAspect_ = 1.7354;
  int smoothing_ = 2;
  bool movementOn_ = false;
  uint8_t movementThreshold_ = 5;
  uint8_t movementFrames_ = 10;
  bool zoomMode_ = false;
  TFanZoom zoom_;
  int overlayWidth_ = 0, overlayHeight_ = 0;
  bool replayPlot_ = false;
  bool rateTextVisible_ = false;

  int beamsPerLine_ = 256;
  std::vector<std::vector<QRgb>> buildFrame_;
  // The ping handed over: its lines one after another, frameStride_ colours
  // apart (a few more than the line's count), each holding
  // frameSizes_[line] of them.
  std::vector<QRgb> frame_;
  std::vector<int> frameSizes_;
  int frameStride_ = 0;
  bool framePending_ = false;
  QImage fanBitmap_;
  int fanRows_ = 100;
  // The geometry table and the zoom fill counts; made anew with each
  // geometry, since plans being worked out share them.
  std::shared_ptr<std::vector<TFanPoint>> points_ = std::make_shared<std::vector<TFanPoint>>();
  size_t pointLines_ = 0;
  int pointColumns_ = 0;
  // The centre of the lines' arcs in the bitmap (outside zoom mode).
  double apexX_ = 0, apexY_ = 0;
  std::shared_ptr<std::vector<std::vector<int>>> fillCounts_ = std::make_shared<std::vector<std::vector<int>>>();
  bool geometryDirty_ = true;
  int framesDrawn_ = 0, framesReceived_ = 0;
  int zoomFirstBeam_ = 0, zoomLastBeam_ = 0;
  int zoomFirstLine_ = 0, zoomLineSpan_ = 0, zoomLineCount_ = 0;

  // History of raw samples: frames x 2000 lines x 256 beams, and for each
  // (line, beam) the sum over the frames (so a static test is one compare).
  std::vector<std::vector<uint8_t>> history_;
  std::vector<uint16_t> historySums_;
  int historyIndex_ = 0;
  bool historyFull_ = false;

  // The fan bitmap's pixels (rows stride_ apart, see AllocateFanBitmap).
  uint32_t *bits_ = nullptr;
  int width_ = 0, height_ = 0;
  qsizetype stride_ = 0;

  // The plan in use. The planner goes first when the fan goes: it cancels
  // the plan being worked out.
  std::shared_ptr<const TFanPlan> plan_;
  TDrawnBy drawnBy_ = TDrawnBy::Nothing;
  uint64_t geometryVersion_ = 0;
  // The filter's colours of the ping being drawn (see FilterColours).
  std::vector<QRgb> filterColours_;
  // The colours of the ping being drawn widened to 16 bits a channel.
  TLargeVector<uint64_t> wideColours_;
  // The fan bitmap into the fan rectangle, for its present sizes (the
  // 8-bit bitmap and the live view's fine one).
  TFanStretch stretch_;
  TFineFanStretch fineStretch_;
  // The point-by-point plotter's bitmap and faded sums, kept from one ping
  // to the next until a plan draws.
  TFineFanScratch fineScratch_;
  TFanPlanner planner_;
};
