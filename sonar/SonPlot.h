#pragma once
// TSonPlot: the polar sonar plotter of the sonar window (and of the
// navigation window's positioning plot). Every scan line of a head arrives
// as a node message: the plotter decodes it with its own decoder, stores it
// at the slot of its bearing, paints its bearing steps, then updates the
// peak and average readout, the colour bar and the automatic colour levels.
// A multibeam image, which has no bearing steps, is painted row by row
// across the sector, or handed to the overlay drawn over the plot.
//
// Every count read from a message (data bytes, rows, extended samples) is
// checked against the message's real size first; a line whose counts do not
// fit is dropped and counted (DamagedLines), never drawn.

#include "core/exchange/ConMsg.h"
#include "core/widgets/ColBar.h"
#include "logging/SonarProcessor.h"
#include "sonar/BasicSonPlot.h"
#include "sonar/MarkerManager.h"

#include <QPointer>
#include <functional>
#include <memory>

// What the plotter hands to the overlay drawn over it (the overlay keeps
// the multibeam fan image of its own).
class TPlotOverlayLink {
public:
  virtual ~TPlotOverlayLink() = default;
  virtual bool OverlayVisible() const = 0;
  virtual void SyncWithPlot() = 0;
  // One range row of a multibeam image (rowDivisor: header word 15).
  virtual void AddBeamLine(const uint8_t *row, int rowIndex, bool last, int dataBytes, int rowDivisor) = 0;
  // One row of an extended (acoustic zoom) image with its beam limits.
  virtual void AddZoomBeamLine(const uint8_t *row, bool last, int lastBeam, int firstBeam, int dataBytes, int lastRow,
                               int adInterval, int word11) = 0;
};

// Beam limits of an extended row in the fan's beam units (512 beams over
// 120 degrees). sectorLL/RL are the plot's sector, extLeft/Right the
// extended sector, headLeft/Right the header's limit words.
struct TZoomBeamLimits {
  int First = 0;
  int Last = 0;
};
TZoomBeamLimits ZoomBeamLimits(int sectorLL, int sectorRL, int extLeft, int extRight, bool inverted, int headLeft,
                               int headRight);

class TSonPlot : public TBasicSonPlot {
  Q_OBJECT
  Q_PROPERTY(bool AutoMode READ AutoMode WRITE SetAutoMode)
  Q_PROPERTY(bool AutoMoveMarkers READ AutoMoveMarkers WRITE SetAutoMoveMarkers)
  Q_PROPERTY(bool AutoRubberBand READ AutoRubberBand WRITE SetAutoRubberBand)

public:
  // Markers 0..7 are the operator's A..H, 8..11 the lines between the
  // pairs, then the rubber band.
  static constexpr int kPairLines = 8;
  static constexpr uint8_t kMarkerColour = 128;

  using TPeakEvent = std::function<void(TSonPlot *Sender, int Peak, int Avg)>;

  explicit TSonPlot(QWidget *parent = nullptr);
  ~TSonPlot() override;

  void Loaded() override;

  // Decodes, stores and paints one line. DoPaint (the head's end of ping)
  // repaints the touched area and runs the readouts.
  void PlotMessage(TConMsg &msg, bool doPaint, bool extended = false);
  void PlotExtendedMessage(TConMsg &msg, bool doPaint) { PlotMessage(msg, doPaint, true); }
  void SetHeadLimits(int left, int right, bool extended, bool erase, int scanFlag);
  void ComputePeakAverage();
  int Peak() const { return peak_; }
  int Average() const { return average_; }

  void Rebuild(bool full) override;
  void SetMultibeam(bool on) override;
  void SetPlotRadius(int radius) override;
  void SetRange(int range) override;
  // Furniture setters: the inherited setter, then the overlay follows.
  void SetRangeLabelsOn(bool on) override;
  void SetRangeRingsOn(bool on) override;
  void SetRangeCrossOn(bool on) override;
  void SetRangeGridOn(bool on) override;
  void SetNRangeRings(uint n) override;
  void SetSectorOn(bool on) override;

  bool AutoMode() const { return autoMode_; }
  void SetAutoMode(bool on);
  TColBar *ColBar() const { return colBar_; }
  void SetColBar(TColBar *bar) { colBar_ = bar; }
  int ColBarWidth() const { return colBarWidth_; }
  void SetColBarWidth(int width) { colBarWidth_ = width; }
  bool AutoMoveMarkers() const { return autoMoveMarkers_; }
  void SetAutoMoveMarkers(bool on) { autoMoveMarkers_ = on; }
  bool AutoRubberBand() const { return autoRubberBand_; }
  void SetAutoRubberBand(bool on) { autoRubberBand_ = on; }

  TPlotOverlayLink *PlotterOverlay() const { return overlay_; }
  void SetPlotterOverlay(TPlotOverlayLink *overlay);

  bool TalmiraFlipped() const { return flipped_; }
  void SetTalmiraFlipped(bool on);
  bool TalmiraInverted() const { return inverted_; }
  void SetTalmiraInverted(bool on);
  int TalmiraLeftLimit() const { return talmiraLeft_; }
  int TalmiraRightLimit() const { return talmiraRight_; }
  void SetTalmiraLeftLimit(int step) { talmiraLeft_ = uint16_t(step); }
  void SetTalmiraRightLimit(int step) { talmiraRight_ = uint16_t(step); }
  int ExtendedSectorLeft() const { return extLeft_; }
  int ExtendedSectorRight() const { return extRight_; }
  void SetExtendedSectorLeft(int step) { extLeft_ = uint16_t(step); }
  void SetExtendedSectorRight(int step) { extRight_ = uint16_t(step); }
  int SampleBins() const { return sampleBins_; }
  void SetSampleBins(int bins);

  // Step count of the head's lines, set by the window; the automatic levels
  // of a scanning head take it for the end of a sweep.
  int LineSteps() const { return lineSteps_; }
  void SetLineSteps(int steps) { lineSteps_ = steps; }
  bool ReplayPlot() const { return replayPlot_; }
  void SetReplayPlot(bool on) { replayPlot_ = on; }
  // Processors of this machine; the automatic levels of a scanning head
  // need two (set by tests).
  int ProcessorCount() const { return processors_; }
  void SetProcessorCount(int n) { processors_ = n; }

  TMarkerManager &MarkerManager() { return *markers_; }
  int RubberBandMarker() const { return rubberBand_; }
  TSonarProcessor &Decoder() { return decoder_; }
  // Lines dropped because a count ran past the message.
  uint64_t DamagedLines() const { return damagedLines_; }

  TPeakEvent OnPeak;
  TNotifyEvent OnAcoZoom;

private:
  void PlotPolarLine(TConMsg &msg, bool extended);
  void PlotImageRows(TConMsg &msg, bool doPaint, bool extended);
  void AutoLevels(const uint8_t *m);
  bool OverlayShown(bool extended) const;
  void SyncOverlay() {
    if (overlay_) overlay_->SyncWithPlot();
  }

  std::unique_ptr<TMarkerManager> markers_;
  int rubberBand_ = -1;
  bool autoRubberBand_ = true, autoMoveMarkers_ = true;
  TSonarProcessor decoder_;
  int headLeft_ = 0, headRight_ = 0, headScanFlag_ = 0;
  int lineSteps_ = 0;
  bool autoMode_ = false;
  QPointer<TColBar> colBar_;
  int colBarWidth_ = 8;
  TPlotOverlayLink *overlay_ = nullptr;
  bool flipped_ = false, inverted_ = false;
  uint16_t talmiraLeft_ = 2134, talmiraRight_ = 4266;
  uint16_t extLeft_ = 0, extRight_ = 0;
  int sampleBins_ = 0;
  bool replayPlot_ = false;
  int processors_ = 1;
  uint64_t damagedLines_ = 0;
};
