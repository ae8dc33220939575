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

#include "core/base/Geometry.h"
#include "core/base/SysDefs.h"
#include "core/exchange/ConMsg.h"
#include "core/widgets/ColBar.h"
#include "logging/SonarProcessor.h"
#include "sonar/plot/AcoZoomWindowLink.h"
#include "sonar/plot/BasicSonPlot.h"
#include "sonar/plot/MarkerManager.h"
#include "sonar/plot/PlotPopups.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QMouseEvent;
class TRegistryCtrl;
class TSonZoom;
class TSonarBellProcessor;
struct TBellRect;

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
  // The multibeam head's mounting changed.
  virtual void SetHeadFlipped(bool) {}
  virtual void SetHeadInverted(bool) {}
  // The heading source changed: the attitude values start again from 0.
  virtual void ResetSensorValues() {}
  // The two points of overlay marker pair `pair` in plot units (x right, y
  // up from the plot centre); false unless both are set.
  virtual bool MarkerPairPoints(int pair, TDoublePoint &first, TDoublePoint &second) const {
    (void)pair;
    (void)first;
    (void)second;
    return false;
  }
  // The acoustic zoom box: placed on the plot's zoom marker (centre C and
  // scale of the plot, flip of plot units to pixels), or hidden.
  virtual void PlaceZoomBox(const TPlotMarker &zoomMark, QPoint plotCentre, bool flip, double plotScale) {
    (void)zoomMark;
    (void)plotCentre;
    (void)flip;
    (void)plotScale;
  }
  virtual void HideZoomBox() {}
  // The left button is held over the plot (the zoom box is being dragged).
  virtual void SetLeftButtonDown(bool) {}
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

struct TENRec;
// A cursor's position as texts: easting and northing when the global state
// asks for grid positions, else latitude and longitude in degrees and
// minutes.
void CursorGeoTexts(const TLLRec &position, const TENRec &grid, std::string &text1, std::string &text2);

// The cursor and band of a mouse release, handed to the plot's owner.
struct TCursorReport {
  double CursorRange = 0;   // plot units
  double CursorBearing = 0; // degrees clockwise from screen-up
  double BandRange = 0;
  double BandBearing = 0;
  std::string GeoText1;
  std::string GeoText2;
};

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
  // Cursor values: range in plot units, bearing in degrees clockwise from
  // the top of the screen.
  using TCursorEvent = std::function<void(TSonPlot *Sender, double Range, double Bearing)>;
  using TMouseEvent = std::function<void(TSonPlot *Sender, Qt::MouseButton Button, QPoint Pos)>;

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
  void SetTalmiraLeftLimit(int step);
  void SetTalmiraRightLimit(int step);
  // The multibeam head can narrow and steer its fan (the sonar window sets
  // it from the head's status reports).
  bool SteerableMultibeam() const { return steerable_; }
  void SetSteerableMultibeam(bool on) { steerable_ = on; }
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
  // A full-circle scan is aligned to north (the window's "Align North").
  bool NorthAlign() const { return northAlign_; }
  void SetNorthAlign(bool on) { northAlign_ = on; }
  // Processors of this machine; the automatic levels of a scanning head
  // need two (set by tests).
  int ProcessorCount() const { return processors_; }
  void SetProcessorCount(int n) { processors_ = n; }

  TMarkerManager &MarkerManager() { return *markers_; }
  int RubberBandMarker() const { return rubberBand_; }
  TSonarProcessor &Decoder() { return decoder_; }
  // Lines dropped because a count ran past the message.
  uint64_t DamagedLines() const { return damagedLines_; }

  // ---- Digital zoom (SonPlotZoom.cpp) ----
  TSonZoom *ZoomPlot() const { return zoom_; }
  // The palette the zoom view shares.
  std::shared_ptr<TLogPalette> SharedPalette() const { return Palette; }
  // The cursor becomes the zoom centre; shown, the zoom is placed and rebuilt.
  void SetZoomVisible(bool visible);
  bool IsZoomVisible() const;
  int ZoomSizePercent() const { return zoomSizePct_; }
  void SetZoomSizePercent(int percent);
  int ZoomFactor() const { return zoomFactor_; }
  void SetZoomFactor(int factor);
  double Magnification() const { return magnification_; }
  void LayoutZoom();
  void PositionZoom();
  void ComputeZoomWindow();
  // Whether a line painted at bearing step g shows in the zoom.
  bool ZoomAffected(int g) const;
  QRect ZoomArea() const { return zoomArea_; }
  bool ZoomWhole() const { return zoomWhole_; }
  bool ZoomBelow() const { return zoomBelow_; }
  int ZoomFirstStep() const { return zoomFirst_; }
  int ZoomLastStep() const { return zoomLast_; }
  QPoint ZoomPoint() const { return zoomPoint_; }
  TDoublePoint ZoomCentre() const { return zoomCentre_; }
  void SetZoomCentre(TDoublePoint centre) { zoomCentre_ = centre; }
  bool ZoomDrag() const { return zoomDrag_; }
  void SetZoomDrag(bool on) { zoomDrag_ = on; }
  // The acoustic zoom window drags its zoom box on this plot: no band
  // starts meanwhile; a release ends the drag.
  bool ZoomBoxDrag() const { return zoomBoxDrag_; }
  void SetZoomBoxDrag(bool on) { zoomBoxDrag_ = on; }
  // The cursor lies on the acoustic zoom window's box (set by that window).
  bool OverZoomBox() const { return overZoomBox_; }
  void SetOverZoomBox(bool on) { overZoomBox_ = on; }
  void Relayout() override;
  void ColoursChanged(TPaletteColours *colours) override;
  // The zoom byte and centre of the acoustic-zoom record.
  uint8_t AcoZoomFactor() const { return acoZoomFactor_; }
  TDoublePoint AcoZoomPos() const { return acoZoomPos_; }
  void SetAcoZoomPos(TDoublePoint pos) { acoZoomPos_ = pos; }

  // ---- Acoustic zoom (the window is the "Acoustic Zoom" pop-up) ----
  // The acoustic-zoom record the sonar window hands to the head: sector,
  // near and far bins, zoom factor, zoom centre, the window's size and the
  // zoom size in force (37 bytes, little-endian).
  static constexpr size_t kAcoZoomRecordSize = 37;
  std::array<uint8_t, kAcoZoomRecordSize> AcoZoomRecord() const;
  int AcoZoomNear() const { return acoNear_; }
  int AcoZoomFar() const { return acoFar_; }
  void SetAcoZoomRange(int nearBins, int farBins) {
    acoNear_ = uint16_t(nearBins);
    acoFar_ = uint16_t(farBins);
  }
  int AcoZoomWindowWidth() const { return acoWinWidth_; }
  int AcoZoomWindowHeight() const { return acoWinHeight_; }
  int AcoZoomWindowSize() const { return acoWinSize_; }
  void SetAcoZoomWindow(int width, int height, int sizePercent) {
    acoWinWidth_ = width;
    acoWinHeight_ = height;
    acoWinSize_ = sizePercent;
  }
  // The shown acoustic zoom window; null while there is none.
  TAcoZoomWindowLink *AcoZoomWindow() const;
  // What the last line's multibeam ping section said of the head's zoom
  // (its byte 23): 1 acoustic, 0 a magnified picture, -1 the line said
  // nothing (no such section).
  int LastPingAcousticZoom() const { return lastPingAcoustic_; }
  // Where the acoustic zoom window opens: the plot itself, or a window
  // that hosts it (the window then fills it).
  QWidget *ZoomOwner() const { return zoomOwner_ ? zoomOwner_.data() : const_cast<TSonPlot *>(this); }
  void SetZoomOwner(QWidget *owner) { zoomOwner_ = owner; }
  // A replay plot opens its zoom window once, at the first ping with a zoom.
  bool AcoZoomAutoOpen() const { return acoZoomAutoOpen_; }
  void SetAcoZoomAutoOpen(bool on) { acoZoomAutoOpen_ = on; }
  void ViewChanged() override;

  // ---- Georeferencing, cursor readout and coverage (PlotGeoref.cpp) ----
  // A position given by the plot's owner (the navigation window's plot).
  struct TReferencePosition {
    bool Valid = false;
    bool Second = false;
    TLLRec Position;
    double Heading = 0;
    uint8_t Ellipsoid = 0;
    uint8_t GridIndex = 0;
  };
  TReferencePosition ReferencePosition;
  bool UseFixedGPS = false;
  bool UseUSBLPosition = false;
  bool UseMarkerPosition = false;
  TLLRec FixedPosition;
  // The eight reference positions and the two chosen ones.
  std::array<TLLRec, 8> MarkerLatLon{};
  int CalMarker1Sel = 0;
  int CalMarker2Sel = 1;
  uint8_t CoordFormat = 0;

  // 0 the head's own compass, 1 the ship compass, 2 the vehicle's.
  uint8_t HeadingSource() const { return headingSource_; }
  void SetHeadingSource(uint8_t source);
  TPoint InstallationOffset() const { return installOffset_; }
  void SetInstallationOffset(TPoint centimetres);
  const TLLRec &SonarPosition() const { return sonarPosition_; }
  void SetSonarPosition(const TLLRec &position) { sonarPosition_ = position; }
  const TLLRec &CursorGeoPosition() const { return cursorGeoPosition_; }
  void SetCursorGeoPosition(const TLLRec &position);
  void SetHeading(double heading) override;
  int USBLUnit() const { return usblUnit_; }
  // The unit before the last change (during OnUSBLUnitChange).
  int PrevUSBLUnit() const { return prevUSBLUnit_; }
  void SetUSBLUnit(int unit);
  void UpdateUSBLPosition();
  // The table entry this plot publishes into.
  int PlotEntry() const;

  QPoint CursorPixel() const { return cursorPixel_; }
  void SetCursorPixel(QPoint pixel) { cursorPixel_ = pixel; }
  double CursorRange() const { return cursorRange_; }
  double CursorBearing() const { return cursorBearing_; }
  TDoublePoint CursorOffset() const { return cursorOffset_; }
  bool LeftButtonDown() const { return leftDown_; }
  void UpdateCursor();
  void FormatCursorPolar(std::string &rangeText, std::string &bearingText) const;
  void FormatCursorXY(std::string &xText, std::string &yText) const;
  // The slot of the stored line nearest the cursor's bearing; -1 when none.
  int NearestLine() const;
  bool CursorPositionValid() const;
  // False (texts empty, position zero) when no position can be given.
  // The current sonar position becomes the one the cursor is measured from.
  bool FormatCursorGeo(std::string &text1, std::string &text2, TLLRec &position);
  bool FormatGeoPosition(std::string &text1, std::string &text2, bool grid, TDoublePoint &gridPosition) const;
  TLLRec GetSonarPosition() const;
  void PublishCoverage();
  // False (position zero) unless both references are set and the triangle
  // they make with the sonar can be solved.
  bool CalcPositionFromReferences(TLLRec &position) const;
  void ApplyInstallationReferences();

  // ---- Settings and pop-ups (PlotSettings.cpp) ----
  void LoadSettings(TRegistryCtrl *store, const std::string &section);
  void SaveSettings(TRegistryCtrl *store, const std::string &section);
  void LoadFormVisibility(TRegistryCtrl *store, const std::string &section);
  TPlotPopups &Popups() { return popups_; }
  // Reads the marker overlay file (when it exists) into markers from 13 up.
  void LoadOverlayFile(const std::string &fileName);
  int LastOverlayFileMarker() const { return lastFileMarker_; }
  const std::string &OverlayFile() const { return overlayFile_; }
  void SetOverlayFile(const std::string &name) { overlayFile_ = name; }
  bool OverlayFileOn() const { return overlayFileOn_; }
  void SetOverlayFileOn(bool on);
  int OverlayMarker() const { return overlayMarker_; }
  void SetOverlayStyle(int style);
  void SetOverlayPosition(double x, double y);
  void SetOverlaySize(double x, double y);
  void SetOverlayWidth(double width);
  void SetOverlayFiducial(bool on);
  void SetOverlayVisible(bool on);
  int OverlayStyle() const { return overlayStyle_; }
  TDoublePoint OverlayPosition() const { return overlayPos_; }
  TDoublePoint OverlaySize() const { return overlaySize_; }
  double OverlayWidth() const { return overlayWidth_; }
  bool OverlayFiducial() const { return overlayFiducial_; }
  bool OverlayVisible() const { return overlayVisible_; }
  int SnailPoints() const { return snailPoints_; }
  void SetSnailPoints(int points);
  bool ShipSnailOn() const { return shipSnailOn_; }
  void SetShipSnailOn(bool on) { shipSnailOn_ = on; }
  bool SubSnailOn() const { return subSnailOn_; }
  void SetSubSnailOn(bool on) { subSnailOn_ = on; }
  bool BlankXpdrPing = false;
  int XpdrPingReverbBins = 0;
  bool AlignedToHeading = false;
  // Screen-capture options: the first three shared by every window.
  bool ScrnCapRotateSonar = true, ScrnCapSonarOnly = false, ScrnCapMultiSonar = false;
  bool ScrnCapPlotToChart = false, ScrnCapPlotOutline = true, ScrnCapPlotData = true;
  // The window's own settings are the plot's (false in the vehicle modes).
  bool UseOwnSettings = true;
  // The Installation pop-up may offer positions from the markers.
  bool MarkerGeorefAllowed = true;
  // Toggles the Installation pop-up; the flag is kept first.
  void ToggleInstallationForm(bool allowMarkerGeoref);

  // ---- Bell target detector (SonPlotBell.cpp) ----
  TSonarBellProcessor &BellProcessor() { return *bell_; }
  bool SonarBellOn() const { return sonarBellOn_; }
  void SetSonarBellOn(bool on);
  // Shows a reported rectangle through the marker ring, in which the
  // detector's newest NumTargets detections stay.
  void ShowBellTarget(const TBellRect &rect);

  TCursorEvent OnCursor;
  TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;
  // After a double click's press (which starts no band).
  TNotifyEvent OnDblClick;

  // ---- Mouse: rubber band, dragged markers, reports (PlotMouse.cpp) ----
  using TCursorReportEvent = std::function<void(TSonPlot *Sender, const TCursorReport &Rpt)>;
  TCursorReportEvent OnCursorReport;
  bool RubberBandActive() const { return bandActive_; }
  int MovingMarker() const { return movingMarker_; }
  const TCursorReport &LastReport() const { return lastReport_; }
  // The band readout beside the cursor ("Dx=…, Dy=…, Rng=…, Brg=…").
  const std::string &BandHintText() const { return bandHint_; }
  void CursorMoved();
  // Ends a band drag: the band is hidden and its readout released.
  void EndRubberBand();
  void ShowRubberBandHint();
  void HideRubberBandHint();
  void MakeCursorReport(TCursorReport &report);
  TNotifyEvent OnSnailChange;

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

public:
  TPeakEvent OnPeak;
  TNotifyEvent OnAcoZoom;

private:
  void PositionPopupMouse();
  void ShowPingVelocity();
  void PlotPolarLine(TConMsg &msg, bool extended);
  void PlotImageRows(TConMsg &msg, bool doPaint, bool extended);
  void AutoLevels(const uint8_t *m);
  bool OverlayShown(bool extended) const;
  void SyncOverlay() {
    if (overlay_) overlay_->SyncWithPlot();
  }
  // A range-graphics setting reaches the overlay and the acoustic zoom
  // window.
  void SyncRangeGraphics();
  void BellHook(int slot, bool scanLeft);
  void ApplyUserMarkers();

  std::unique_ptr<TMarkerManager> markers_;
  int rubberBand_ = -1;
  bool autoRubberBand_ = true, autoMoveMarkers_ = true;
  TSonarProcessor decoder_;
  int headLeft_ = 0, headRight_ = 0, headScanFlag_ = 0;
  int lineSteps_ = 0;
  bool autoMode_ = false;
  bool steerable_ = false;
  QPointer<TColBar> colBar_;
  int colBarWidth_ = 8;
  TPlotOverlayLink *overlay_ = nullptr;
  bool flipped_ = false, inverted_ = false;
  uint16_t talmiraLeft_ = 2134, talmiraRight_ = 4266;
  uint16_t extLeft_ = 0, extRight_ = 0;
  int sampleBins_ = 0;
  bool replayPlot_ = false;
  bool northAlign_ = false;
  int processors_ = 1;
  uint64_t damagedLines_ = 0;

  // Digital zoom.
  TSonZoom *zoom_ = nullptr;
  int zoomSizePct_ = 25;
  int zoomFactor_ = 2;
  double magnification_ = 0;
  QRect zoomArea_;
  bool zoomWhole_ = false, zoomBelow_ = false;
  int zoomFirst_ = 0, zoomLast_ = 0;
  QPoint zoomPoint_;
  TDoublePoint zoomCentre_;
  bool zoomDrag_ = false;
  bool zoomBoxDrag_ = false, overZoomBox_ = false;
  bool zoomHit_ = false; // the line being plotted shows in the zoom
  uint8_t acoZoomFactor_ = 2;
  TDoublePoint acoZoomPos_;
  uint16_t acoNear_ = 0, acoFar_ = 0;
  int acoWinWidth_ = 0, acoWinHeight_ = 0, acoWinSize_ = 0;
  QPointer<QWidget> zoomOwner_;
  bool acoZoomAutoOpen_ = false;
  bool lastHadZoom_ = false; // the last line carried a zoom section
  int8_t lastPingAcoustic_ = -1;
  void AcoZoomHooks(TConMsg &msg);

  // Georeferencing.
  uint8_t headingSource_ = 0;
  TPoint installOffset_;
  TLLRec sonarPosition_;
  TLLRec cursorGeoPosition_;
  int usblUnit_ = -1, prevUSBLUnit_ = -1;
  QPoint cursorPixel_;
  double cursorRange_ = 0, cursorBearing_ = 0;
  TDoublePoint cursorOffset_;
  bool leftDown_ = false;
  // Mouse interaction.
  void Press(QMouseEvent *event, bool doubleClick);
  TPolarRec BandPolar() const;
  bool bandActive_ = false;
  int movingMarker_ = -1;
  TCursorReport lastReport_;
  std::string bandHint_;

  // Settings.
  TPlotPopups popups_{*this};
  std::string overlayFile_;
  bool overlayFileOn_ = false;
  int lastFileMarker_ = -1;
  int overlayMarker_ = -1;
  int overlayStyle_ = 2;
  TDoublePoint overlayPos_, overlaySize_;
  double overlayWidth_ = 0;
  bool overlayFiducial_ = false, overlayVisible_ = false;
  int snailPoints_ = 24;
  bool shipSnailOn_ = false, subSnailOn_ = false;

  // Bell detection.
  std::unique_ptr<TSonarBellProcessor> bell_;
  bool sonarBellOn_ = false;
};
