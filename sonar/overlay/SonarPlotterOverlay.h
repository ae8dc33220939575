#pragma once
// TSonarPlotterOverlay: a layered 32-bit picture placed over a sonar plot
// and aligned to its client area. It shows what the 8-bit palette plot
// cannot: the multibeam fan with its range graphics, the compass and
// attitude insets, the frame-rate text, the overlay markers with the
// measuring line, and the cursor readouts in multibeam mode. Over a plot
// that is not multibeam it shows the plot's own picture beneath the insets
// and markers (the sonar window copies it in at its redraw ticks).
//
// Seven layers, numbered by role:
//   0 multibeam fan image (whole overlay, drawn with its key colour clear)
//   1 fan range graphics  (whole overlay)
//   2 compass dial        (S x S at the compass corner)
//   3 attitude dial       ((S + S/3) x S at the attitude corner)
//   4 compass needle      (as 2)
//   5 attitude indicator  (as 3)
//   6 markers and measuring line (whole overlay)
// An overlay over a plot that is not multibeam has no layers 0 and 1 until
// the plot turns multibeam. Setters only mark layers dirty; the 75 ms
// redraw timer draws the dirty ones, so every request within a tick makes
// one pass (the sensor, offset, colour and position setters draw at once).

#include "core/base/Component.h"
#include "core/base/Geometry.h"
#include "sonar/fan/MultibeamFan.h"
#include "sonar/overlay/OverlayFont.h"
#include "sonar/overlay/OverlayPopupLinks.h"
#include "sonar/plot/MarkerManager.h"
#include "sonar/plot/SonPlot.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QLabel;
class TRegistryCtrl;
class TfrmPopup;

enum TSonarDisplayMode : uint8_t {
  DisplayModeLeft,
  DisplayModeDown,
  DisplayModeRight,
  DisplayModeUp,
  DisplayModeCentre,
  DisplayModeTalmira
};

// Corners of the attitude and compass insets: AttComp values put the
// attitude inset at the first corner named, CompAtt values the compass;
// v and v + 6 name the same corners with the insets swapped.
enum TZephAttSenPosition : uint8_t {
  AttCompTopRightBottomRight,
  AttCompBottomRightBottomLeft,
  AttCompBottomLeftTopLeft,
  AttCompTopLeftTopRight,
  AttCompTopRightBottomLeft,
  AttCompBottomRightTopLeft,
  CompAttTopRightBottomRight,
  CompAttBottomRightBottomLeft,
  CompAttBottomLeftTopLeft,
  CompAttTopLeftTopRight,
  CompAttTopRightBottomLeft,
  CompAttBottomRightTopLeft
};

// 32-bit colour: alpha in bits 24..31, then red, green, blue.
using TColor32 = uint32_t;

struct TInsetCorners {
  QPoint Attitude; // top-left corners
  QPoint Compass;
};
TInsetCorners InsetPositions(TZephAttSenPosition position, int insetSize, int width, int height);

class TSonarPlotterOverlay : public QWidget,
                             public TPlotOverlayLink,
                             public TOverlayCursorTexts,
                             public TOverlayFanOutline {
  Q_OBJECT

public:
  static constexpr int kLayers = 7;
  static constexpr int kRedrawMs = 75;
  static constexpr int kRateMs = 999;
  static constexpr double kFanAspect = 1.7354;
  static constexpr double kWideFanAspect = 1.8035;

  // On a TSonPlot the overlay follows it; made without one (or with another
  // parent) it has all seven layers and no plot data.
  explicit TSonarPlotterOverlay(QWidget *parent = nullptr);
  ~TSonarPlotterOverlay() override;

  TSonPlot *Plot() const { return plot_; }

  // ---- TPlotOverlayLink ----
  bool OverlayVisible() const override { return !isHidden(); }
  void SyncWithPlot() override;
  void AddBeamLine(const uint8_t *row, int rowIndex, bool last, int dataBytes, int rowDivisor) override;
  void AddZoomBeamLine(const uint8_t *row, bool last, int lastBeam, int firstBeam, int dataBytes, int lastRow,
                       int adInterval, int word11) override;
  void SetHeadFlipped(bool on) override;
  void SetHeadInverted(bool on) override;
  void ResetSensorValues() override;
  bool MarkerPairPoints(int pair, TDoublePoint &first, TDoublePoint &second) const override;

  // ---- Layers ----
  int LayerShift() const { return layerShift_; }
  int LayerCount() const { return int(layers_.size()); }
  // Layer k (0..6); null when it does not exist.
  const QImage *Layer(int k) const;
  QRect LayerLocation(int k) const;
  bool LayerDirty(int k) const { return dirty_[size_t(k)]; }
  // How many times layer k was drawn (tests follow the redraw passes).
  int LayerDraws(int k) const { return draws_[size_t(k)]; }
  void RedrawOverlay() { InvalidateAllLayers(); }
  void InvalidateAllLayers();
  void InvalidateMarkers() override { dirty_[6] = true; }
  void RedrawDirtyLayers();
  // The plot's picture beneath the layers (a copy; the window's redraw).
  void SetPlotPicture(const QImage &picture);
  const QImage &PlotPicture() const { return picture_; }
  // The whole overlay as shown: the picture, then the layers in order.
  QImage Composed() const;
  // The picture under the overlay and the layers over it, as composed.
  void PaintLayers(QPainter &painter) const;

  // ---- Layout ----
  int InsetSize() const { return insetSize_; }
  int InsetExtra() const { return insetExtra_; }
  QPoint Origin() const { return origin_; }
  TRect FanRect() const { return fanRect_; }
  int PlotRadius() const { return plotRadius_; }
  double RangePerPixel() const { return rangePerPixel_; }
  void LayoutForDisplayMode(TSonarDisplayMode mode);
  void CalcFanRect();
  void UpdateMarkerScale();

  // ---- Published properties ----
  TZephAttSenPosition CompassAttitudePosition() const { return position_; }
  void SetCompassAttitudePosition(TZephAttSenPosition value);
  TColor32 CompassForegroundColour() const { return foreground_; }
  void SetCompassForegroundColour(TColor32 value);
  TColor32 CompassBackgroundColour() const { return background_; }
  void SetCompassBackgroundColour(TColor32 value);
  uint8_t ComponentOpacity() const { return opacity_; }
  void SetComponentOpacity(uint8_t value);
  TSonarDisplayMode DisplayMode() const { return displayMode_; }
  void SetDisplayMode(TSonarDisplayMode mode);
  bool HaveZephAttSen() const { return haveZephAttSen_; }
  void SetHaveZephAttSen(bool on);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  TNotifyEvent OnCompassOffsetChange;
  // Mouse events over the overlay (the window passes them to the plot).
  TSonPlot::TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;

  // ---- Values from the plot and the window ----
  bool Multibeam() const { return multibeam_; }
  double PlotRange() const { return range_; }
  void SetPlotRange(double range);
  uint8_t RangeUnit() const { return rangeUnit_; }
  void SetRangeUnit(uint8_t unit);
  void SetSensorHeading(double v);
  void SetSensorPitch(double v);
  void SetSensorRoll(double v);
  double SensorHeading() const { return heading_; }
  double SensorPitch() const { return pitch_; }
  double SensorRoll() const { return roll_; }
  void SetHeadingOffset(double v);
  void SetPitchOffset(double v);
  void SetRollOffset(double v);
  void SetTrueNorthOffset(double v);
  double HeadingOffset() const { return headingOffset_; }
  double PitchOffset() const { return pitchOffset_; }
  double RollOffset() const { return rollOffset_; }
  double TrueNorthOffset() const { return trueNorthOffset_; }
  bool AutoPositioning() const { return autoPositioning_; }
  void SetAutoPositioning(bool on);
  bool CompassAttitudeSwitch() const { return compassAttitudeSwitch_; }
  void SetCompassAttitudeSwitch(bool on);
  bool HeadFlipped() const { return headFlipped_; }
  bool HeadInverted() const { return headInverted_; }
  bool WideFan() const { return wideFan_; }
  void SetWideFan(bool on);
  double FanAspect() const { return fanAspect_; }
  bool GeometryDirty() const { return geometryDirty_; }
  void SetGeometryDirty(bool on) {
    geometryDirty_ = on;
    if (on) fan_.SetGeometryDirty();
  }
  void SetControlDragging(bool on);
  bool SuspendFan() const { return suspendFan_; }
  bool MovementFilterOn() const { return movementFilterOn_; }
  void SetMovementFilterOn(bool on) {
    movementFilterOn_ = on;
    fan_.SetMovementFilterOn(on);
  }
  // The multibeam fan image drawn on layer 0.
  TMultibeamFan &Fan() { return fan_; }
  bool ZoomMode() const { return zoomMode_; }
  void SetZoomMode(bool on);
  bool ZoomGraphics() const { return zoomGraphics_; }
  void SetZoomGraphics(bool on) { zoomGraphics_ = on; }
  bool TTLTrigger() const { return ttlTrigger_; }
  void SetTTLTrigger(bool on) { ttlTrigger_ = on; }
  bool RateLabelAtLeft() const { return rateLabelAtLeft_; }
  void SetRateLabelAtLeft(bool on);
  QLabel *RateLabel() const { return rateLabel_; }
  int Smoothing() const { return smoothing_; }
  // Range-graphics copies of the plot's settings.
  int RingCount() const { return ringCount_; }
  bool RangeRingsOn() const { return rangeRingsOn_; }
  TMarkerManagerV2 &OverlayMarkers() { return *overlayMarkers_; }
  TMarkerManagerV2 &FanMarkers() override { return *fanMarkers_; }
  static double NormalizeDegrees(double degrees);
  void NotifyCompassOffsetChange();

  // ---- Pop-ups (OverlayPopups.cpp) ----
  // "Compass Setup": created when not shown, released when shown.
  void ToggleSetupPopup();
  TfrmPopup *SetupPopup() const { return setupPopup_; }
  // The pop-up's offset edits: tag 0 pitch, 1 roll, 2 heading, 3 true north.
  void OffsetEditChanged(double value, int tag);
  // The marker-pair pop-ups of pairs 0..3 (A-B .. G-H), on the overlay's
  // parent.
  void SetMarkerPopupVisible(int pair, bool on);
  bool IsMarkerPopupVisible(int pair) const;
  void ToggleMarkerPopup(int pair) { SetMarkerPopupVisible(pair, !IsMarkerPopupVisible(pair)); }
  TfrmPopup *MarkerPopup(int pair) const;
  // The shown pair pop-ups (the overlay's and the plot's) read the markers
  // again; called while a marker is dragged.
  void RefreshMarkerPopups();
  QPoint SetupPopupPos;
  std::array<QPoint, 4> MarkerPopupPos{};

  // ---- Settings under the owning window's key ----
  void LoadOverlaySettings(TRegistryCtrl *store, const std::string &key);
  void SaveOverlaySettings(TRegistryCtrl *store, const std::string &key);
  // The markers and their pair pop-ups. With showPopups false (the overlay
  // display is off) the pop-ups stored as shown are held, not opened: they
  // open with ShowHeldMarkerPopups and are saved as shown meanwhile.
  void LoadOverlayMarkers(TRegistryCtrl *store, const std::string &key, bool showPopups = true);
  void ShowHeldMarkerPopups();

  QTimer &RedrawTimer() { return redrawTimer_; }
  QTimer &RateTimer() { return rateTimer_; }

  // ---- Rate text (updated by the rate timer) ----
  void RateTimerTick();
  double FrameRate() const { return frameRate_; }
  double DataRate() const { return dataRate_; }

  // ---- Text ----
  // The family drawn where "Tahoma" is not installed.
  QString FontFallback() const { return fontFallback_; }
  void SetFontFallback(const QString &family);

  // ---- Cursor readouts and measuring (multibeam) ----
  // Sources of CursorGeoPosition besides the sonar-plot entries 0..19.
  static constexpr int kSourceGiven = 100;
  static constexpr int kSourceGPS = 200;
  void CursorRangeBearingText(std::string &range, std::string &bearing) const override;
  void CursorXYText(std::string &east, std::string &north) const override;
  void CursorGeoPosition(int source, std::string &text1, std::string &text2, TLLRec &position) override;
  // The cursor in overlay pixels and what it reads (tenths of the display
  // unit east and north of the sonar, range, bearing clockwise from north).
  QPoint CursorPixel() const { return cursorPixel_; }
  void SetCursorPixel(QPoint pixel) { cursorPixel_ = pixel; }
  void UpdateCursorPosition();
  TDoublePoint CursorXY() const { return cursorXY_; }
  double CursorRange() const { return cursorRange_; }
  double CursorBearing() const { return cursorBearing_; }
  bool Measuring() const { return measuring_; }
  bool LeftButtonDown() const { return leftButtonDown_; }
  QPointF MeasureStart() const { return measureStart_; }
  QPointF MeasureEnd() const { return measureEnd_; }
  // The measuring readout shown below the cursor; empty while hidden.
  const std::string &MeasureHintText() const { return measureHint_; }
  TMarkerInfo *DragMarker() const { return dragMarker_; }
  // Fan marker 2 on the plot's acoustic zoom box.
  void PlaceZoomBox(const TPlotMarker &zoomMark, QPoint plotCentre, bool flip, double plotScale) override;
  void HideZoomBox() override {
    if (TMarkerInfo *box = fanMarkers_ ? fanMarkers_->Pair(1) : nullptr) {
      box->Shown = false;
      RedrawOverlay();
    }
  }
  // The acoustic zoom window's box is dragged on the plot below.
  void SetLeftButtonDown(bool on) override { leftButtonDown_ = on; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  struct TLayer {
    QRect Location;
    QImage Bitmap;
  };
  TLayer *LayerAt(int k);
  void CreateLayers();
  void PlaceLayers();
  void Relayout(); // on every resize
  void EnsureLayout();
  void MarkInsets();
  void DrawLayer(int k);
  void SyncFan();
  TColor32 WithOpacity(TColor32 c) const { return (c & 0x00FFFFFFu) | (uint32_t(opacity_) << 24); }
  void DrawRangeGraphics(QImage &layer);
  void DrawInset(int k, QImage &layer);
  void DrawMarkers(QImage &layer);
  uint32_t KeyColour() const;
  void ShowMeasureHint();
  void HideMeasureHint();
  // The position texts of a marker at the cursor.
  void MarkerPositionTexts(TMarkerInfo &m);

  QPointer<TSonPlot> plot_;
  std::vector<TLayer> layers_; // list index = layer number - layerShift_
  int layerShift_ = 0;
  std::array<bool, kLayers> dirty_{};
  std::array<int, kLayers> draws_{};
  QImage picture_;
  QSize laidOut_;

  bool multibeam_ = false;
  int insetSize_ = 0, insetExtra_ = 0;
  bool autoPositioning_ = true;
  bool compassAttitudeSwitch_ = false;
  double heading_ = 0, pitch_ = 0, roll_ = 0;
  double headingOffset_ = 0, pitchOffset_ = 0, rollOffset_ = 0, trueNorthOffset_ = 0;
  QPoint origin_;
  double range_ = 0;
  int plotRadius_ = 0;
  double rangePerPixel_ = 0;
  int ringCount_ = 0;
  bool rangeRingsOn_ = false, rangeCrossOn_ = false, sectorOn_ = false, rangeLabelsOn_ = false, rangeGridOn_ = false;
  uint8_t rangeUnit_ = 0;
  bool headFlipped_ = false, headInverted_ = false;
  bool wideFan_ = false;
  double fanAspect_ = kFanAspect;
  TRect fanRect_;
  bool ttlTrigger_ = false;
  QLabel *rateLabel_ = nullptr;
  bool rateLabelAtLeft_ = false;
  std::unique_ptr<TMarkerManagerV2> overlayMarkers_, fanMarkers_;
  QTimer redrawTimer_, rateTimer_, geometryTimer_;
  bool suspendFan_ = false;
  bool rangeLayerDeferred_ = false;
  bool zoomMode_ = false;
  bool zoomGraphics_ = false;
  bool geometryDirty_ = false;
  int fanBitmapHeight_ = 100;
  bool movementFilterOn_ = false;
  int movementThreshold_ = 5, movementMaxFrame_ = 10;
  int smoothing_ = 2;
  // The fan's running counts at the last rate tick, and the smoothed rates.
  int lastFramesDrawn_ = 0, lastFramesReceived_ = 0;
  double frameRate_ = 0, dataRate_ = 0;
  QString fontFallback_ = kOverlayFallbackFamily;
  // Measuring and cursor.
  TMarkerInfo *dragMarker_ = nullptr;
  bool leftButtonDown_ = false;
  bool measuring_ = false;
  QPointF measureStart_, measureEnd_;
  QPoint cursorPixel_;
  TDoublePoint cursorXY_, measureStartXY_, measureEndXY_;
  double cursorRange_ = 0, cursorBearing_ = 0;
  std::string measureHint_;
  TMultibeamFan fan_;
  int zoomLine_ = 0; // the zoom row the plot passes next
  // The plot's colour map and palette the fan's colours were made from.
  TColourMap fanMap_{};
  TLogPalette fanPalette_{};
  bool fanColoured_ = false;

  QPointer<TfrmPopup> setupPopup_;
  std::array<QPointer<TfrmPopup>, 4> markerPopups_;
  std::array<bool, TMarkerManagerV2::kMaxPairs> heldMarkerPopups_{}; // stored as shown, not opened yet
  TZephAttSenPosition position_ = CompAttTopRightBottomRight;
  TColor32 foreground_ = 0xFF00FF00u, background_ = 0xFF000040u;
  uint8_t opacity_ = 255;
  TSonarDisplayMode displayMode_ = DisplayModeCentre;
  bool haveZephAttSen_ = false;
  bool transparent_ = false;
};
