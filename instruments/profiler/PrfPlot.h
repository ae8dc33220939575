#pragma once
// TPrfPlot: the profiler plotter the profiler window shows. On top of the
// picture of TBasicPrfPlot it draws the head lines and adds the operator's
// tools: a cursor reported in plot units, a ruler drawn with the left button
// (a hint shows its range and bearing), a marker table with two cursor
// markers joined by a line and four shaped overlays, point detection that
// counts the primary pair's echo points inside and outside the overlays and
// raises a gate alarm when a threshold is crossed, the zoom window
// (TPrfZoom), the eleven profiler popups (made by the owner's maker; the
// plot keeps where they were and whether they were open) and its settings.

#include "instruments/profiler/BasicPrfPlot.h"

#include <QPointer>
#include <memory>
#include <string>

class QLabel;
class TMarkerManager;
class TPrfZoom;
class TRegistryCtrl;

enum class TPrfPlotPopup : uint8_t {
  Cursor,
  Display,
  GateAlarm,
  Position,
  Marker,
  Zoom,
  Pipetracker,
  PipeSetup,
  RollSetup,
  MeanAltitude,
  Overlay
};
constexpr int kPrfPlotPopups = 11;

// What the plot tells its open popups (a popup that follows the plot
// implements it).
class TPrfPlotView {
public:
  virtual ~TPrfPlotView() = default;
  // The cursor moved; leftDown while the left button is held on the plot.
  virtual void CursorChanged(bool leftDown) { (void)leftDown; }
  // The plot redrew, or changed a value the popup shows.
  virtual void PlotChanged() {}
};

class TPrfPlot : public TBasicPrfPlot {
  Q_OBJECT

public:
  using TCursorEvent = std::function<void(TPrfPlot *Sender, double X, double Y)>;
  using TPrfPlotEvent = std::function<void(TBasicPrfPlot *Sender, TPlotHeads hd, QPoint PlotPoint)>;
  using TPrfAlarmEvent = std::function<void(TBasicPrfPlot *Sender, TPlotHeads hd, const TGateAlarmRec &Rec)>;
  using TPopupMaker = std::function<QWidget *(TPrfPlot *plot, TPrfPlotPopup kind, QWidget *owner)>;

  static constexpr int kOverlayMarker = 4; // markers 4..7
  static constexpr int kRulerMarker = 3;

  explicit TPrfPlot(QWidget *parent = nullptr, TConGlobals *globals = nullptr);
  ~TPrfPlot() override;

  // The globals the plot follows (its own, or the current ones).
  using TBasicPrfPlot::Globals;

  // --- Overrides ---
  void Loaded() override;
  void SetRangeScale(uint32_t value) override;
  void Redraw() override;
  void AddLine(const TConMsg &msg) override;
  void DrawHeadLine(TPlotHeads hd) override;

  // --- Detection and the gate alarm ---
  bool PointDetection() const { return pointDetection_; }
  void SetPointDetection(bool on);
  int NumberOfPointOutsideZone = 0;
  int NumberOfPointInsideZone = 0;
  int DetectionThreshold = 10;
  bool DetectionInside = false;
  void CheckGateAlarm(TPlotHeads hd);
  TGateAlarmRec CurrentAlarmRecord() const;
  // Whether a pixel lies inside the shown overlay marker (type 2, 4 or 6).
  bool PixelInOverlay(QPoint p, int marker) const;

  // --- Overlays (markers 4..7) ---
  int OverlayIndex = 255;
  bool AllowOverlayMouseMove = false;
  void SelectOverlay(int n);
  void SetOverlayStyle(uint8_t type);
  void SetOverlayCentre(double x, double y);
  void SetOverlaySize(double halfWidth, double halfHeight);
  void SetOverlayFiducial(bool on);
  void SetOverlayVisible(bool on);
  bool AnyOverlayVisible() const;
  TMarkerManager &Markers() { return *markers_; }

  // --- Cursor and ruler ---
  void SetCursorPixel(int x, int y);
  TDoublePoint CursorPosition() const { return cursorPos_; }
  QPoint CursorPixel() const { return cursorPixel_; }
  void GetCursorTexts(std::string &x, std::string &y) const;
  std::string FormatPlotNumber(double units) const;
  std::string RulerHintText() const;
  bool RulerHintShown() const;

  // --- Zoom ---
  TPrfZoom *Zoom() const { return zoom_; }
  void SetZoomVisible(bool on);
  bool IsZoomVisible() const;
  int ZoomSizePct() const { return zoomSizePct_; }
  int ZoomFactor() const { return zoomFactor_; }
  void SetZoomSizePct(int n);
  void SetZoomFactor(int n);
  double ZoomScale() const { return zoomScale_; }
  TDoublePoint ZoomCentre() const { return zoomCentre_; }
  void UpdateZoomLayout();
  void PlaceZoom();
  bool ZoomDrag = false;

  // --- Popups ---
  TPopupMaker OnMakePopup;
  bool IsPopupVisible(TPrfPlotPopup kind) const;
  void SetPopupVisible(TPrfPlotPopup kind, bool show);
  void TogglePopup(TPrfPlotPopup kind) { SetPopupVisible(kind, !IsPopupVisible(kind)); }
  QWidget *Popup(TPrfPlotPopup kind) const { return popups_[size_t(kind)].Form; }
  // Where the popup opens; a popup made there keeps it up to date.
  QPoint *PopupPosRef(TPrfPlotPopup kind) { return &popups_[size_t(kind)].Pos; }
  bool PopupEnabled(TPrfPlotPopup kind) const { return popups_[size_t(kind)].Enable; }
  void SetPopupEnabled(TPrfPlotPopup kind, bool on) { popups_[size_t(kind)].Enable = on; }
  static const char *PopupCaption(TPrfPlotPopup kind);
  bool ZoomEnable = true;

  // --- Settings ---
  void LoadSettings(TRegistryCtrl *reg, const std::string &section);
  void SaveSettings(TRegistryCtrl *reg, const std::string &section);
  void RestoreForms(TRegistryCtrl *reg, const std::string &section);

  TCursorEvent OnCursor;
  TPrfPlotEvent OnPlotEvent;
  TPrfAlarmEvent OnAlarmEvent;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  friend class TPrfZoom;
  void DetectPoint(QPoint pixel, double x, double y);
  void ShowRulerHint();
  void HideRulerHint();
  void PipetrackerChanged();
  void RollOffsetChanged();
  void NotifyPopup(TPrfPlotPopup kind, bool cursor);

  std::unique_ptr<TMarkerManager> markers_;
  TPrfZoom *zoom_ = nullptr;
  QLabel *hint_ = nullptr;
  bool pointDetection_ = false;
  QPoint cursorPixel_;
  TDoublePoint cursorPos_;
  bool ruler_ = false;
  int dragMarker_ = -1;
  int zoomSizePct_ = 10;
  int zoomFactor_ = 1;
  double zoomScale_ = 10;
  TDoublePoint zoomCentre_;
  struct PopupState {
    QPointer<QWidget> Form;
    QPoint Pos;
    bool Enable = true;
  };
  std::array<PopupState, kPrfPlotPopups> popups_;
};

// TPrfZoom: the magnified copy of the main plot around the zoom centre. It
// keeps no lines: it draws the main plot's stored lines at ZoomFactor times
// its scale, with the main plot's display unit and roll values (so that it
// matches the main picture), and repaints whole whenever the main plot
// redraws or takes a line while it is shown. Mouse actions in it reach the
// main plot at the matching main-plot pixel.
class TPrfZoom : public TBasicPrfPlot {
  Q_OBJECT

public:
  explicit TPrfZoom(TPrfPlot *owner, TConGlobals *globals = nullptr);
  ~TPrfZoom() override;

  void Loaded() override;
  void ColoursChanged(TPaletteColours *colours) override;
  void Redraw() override;
  void CalcScale() override;
  TPrfHeadPos GetHeadPosition(TPlotHeads hd) const override { return main_->GetHeadPosition(hd); }
  bool GetHeadVisible(TPlotHeads hd) const override { return main_->GetHeadVisible(hd); }
  const float *HeadRanges(TPlotHeads hd) const override { return main_->HeadRanges(hd); }
  const TPrfLineHdr &HeadLineHeader(TPlotHeads hd) const override { return main_->HeadLineHeader(hd); }
  const uint16_t *HeadSteps(TPlotHeads hd) const override { return main_->HeadSteps(hd); }
  const float *HeadRolls(TPlotHeads hd) const override { return main_->HeadRolls(hd); }
  void DrawHeadLine(TPlotHeads hd) override;
  void EraseHeadLine(TPlotHeads hd) override { (void)hd; }

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  void Forward(QMouseEvent *event);
  TPrfPlot *main_;
};
