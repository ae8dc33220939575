#pragma once
// TbaSonarForm: the application window of one imaging sonar head,
// mechanically scanned or multibeam. It owns the head node, the polar plot
// with the overlay display over it, the ping filter and the bearing-gap
// interpolator, and puts each head-data line the node reports on its road:
// filter when it is on, else interpolator when it is on, else straight to
// the plot. The road is synchronous and keeps nothing; the overlay display
// is redrawn from its own 50 ms timer, never inside the data call.
//
// What the window needs of the data module and the main window comes in
// TSonarFormContext, filled by the shell where the window class is
// registered.

#include "appform/BasicAppForm.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/GlobalRecords.h"
#include "sonar/window/SonarMenus.h"

#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QColor;
class QComboBox;
class QMenu;
class QToolButton;
class TImgPanel;
class TPanel;
class TCompassProcessor;
class TLED;
class TConExchange;
class TConGlobals;
class TConHead;
class TConSonar;
class TConYerk;
class TLogger;
class THeadBitCheckbox;
class THeadBooImgPanel;
class THeadColBar;
class THeadPanelWidDir;
class THeadSpinPanel;
class TSonCols;
class TSonPlot;
class TSonarCompactPanels;
class TSonarFilter;
class TSonarHandPanel;
class TSonarInterpolator;
class TSonarMultibeamView;
class TSonarPlotterOverlay;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TfrmPopupSonarAppSetup;
class TfrmPopup;
struct TCompassRec;
struct TCursorReport;
struct TDetectInfo;

struct TSonarFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  // The global-state node; null: the current one.
  TConGlobals *Globals = nullptr;
  // The main window's plotting-allowed flag (cleared while a window is
  // undocked); unset: always allowed.
  std::function<bool()> PlottingAllowed;
  // The "-H" switch and the vehicle modes of the main window.
  bool HSwitch = false;
  bool VehicleMode = false;
  // Deferred INS sends on every open navigation window with an INS node
  // (a head's configuration asks for them).
  std::function<void(bool on)> DeferInsSends;
  // Windows of the current application; unset: one.
  std::function<int()> WindowCount;
  // Processors of the machine, for the choice of the overlay display.
  int Processors = 1;
  // The name the main window gives this window's sonar-only snapshots,
  // told when the window is activated and when the head's values change.
  std::function<void(const std::string &text)> SetCaptureName;
  // Marks and centres a position on an open navigation chart (the main
  // window's service); unset: nothing is posted.
  std::function<void(double lat, double lon)> ShowPositionOnNavChart;
};

class TbaSonarForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr int kRedrawMs = 50;

  TbaSonarForm(const TAppFormArgs &args, const TSonarFormContext &context);
  ~TbaSonarForm() override;

  // --- TBasicAppForm ---
  void LoadSettings() override;
  void SaveSettings() override;
  void SelectColourScheme(int index) override;
  void GetColourSchemeNames(std::string &text) override;
  int GetColourSchemeIndex() override;

  // --- Components ---
  TConSonar *SonClient() const { return sonClient_; }
  TSonPlot *SonPlotter() const { return sonPlotter_; }
  TSonarPlotterOverlay *SonarPlotterOverlay() const { return overlay_; }
  TSonarFilter *SonFilter() const { return sonFilter_; }
  TSonarInterpolator *SonInterpolate() const { return sonInterpolate_; }
  TConYerk *YerkClient() const { return yerkClient_; }
  TSonCols *SonarColours() const { return sonarColours_; }
  THeadColBar *ColBar() const { return colBar_; }
  QTimer &RedrawTimer() { return redrawTimer_; }

  // --- State ---
  bool OverlayDisplayOn() const { return overlayOn_; }
  bool RedrawPending() const { return redrawPending_; }
  bool FirstReplayLine() const { return firstReplayLine_; }
  bool TalmiraUpdateManualVOS() const { return talmiraUpdateManualVOS_; }
  void SetTalmiraUpdateManualVOS(bool on) { talmiraUpdateManualVOS_ = on; }
  bool Phase3D() const { return phase3D_; }
  int DetectMarker() const { return detectMarker_; }
  int DetectTicks() const { return detectTicks_; }
  bool Centring() const { return centring_; }
  QString StatusText() const { return statusText_; }
  bool MasterLit() const { return masterLit_; }
  // Lines the window dropped: while plotting was not allowed, or a live
  // multibeam line with no sonar selected while the node is master.
  uint64_t DroppedLines() const { return droppedLines_; }

  // --- Handlers (the components' events; public for the tests) ---
  void SonClientData(TConHead *sender, TNodes node, const TConMsg &msg);
  void SonFilterFilter(TSonarFilter *sender, TConMsg &msg);
  void SonInterpolateInterpolate(TSonarInterpolator *sender, TConMsg &msg, bool doPaint);
  void SonFilterDetect(TSonarFilter *sender, const TDetectInfo &info);
  void SonClientAlive(TConHead *sender, TNodes node, ByteSpan record);
  void SonClientBBUser(TConHead *sender, TNodes node, ByteSpan record);
  // The node has taken its head's configuration. One that makes it a
  // multibeam head after the window was made turns the window into the
  // multibeam view, as it would have been made; in that view the selector
  // learns the node's sonar.
  void SonClientConfigTaken();
  void SonClientVersion(TConHead *sender, TNodes node);
  void SonClientParams(TConHead *sender, TNodes node);
  void SonClientTimeout(TConHead *sender, TNodes node);
  void SonClientMotorErr(TConHead *sender, TNodes node);
  void SonClientMaster(TConHead *sender, TNodes node);
  void SonClientUnitChange(TConHead *sender, TNodes node);
  void SonPlotterRebuild();
  void SonPlotterDirection();
  // One tick of the redraw timer.
  void RedrawTick();
  // The shared one-second tick: status text and detection rectangle.
  void TimerClientTimer();
  // Range, unit and bins of the node to the plot.
  void RangeToPlot();

  // The head controls are highlighted while the window is the active one.
  bool HeadControlsHighlighted() const { return highlighted_; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  // The active window's hand controller answers the knobs and keys.
  void Activated() override;
  void Deactivated() override;

public:
  // Swallows the controls' tool tips when the window shows no hints.
  bool eventFilter(QObject *watched, QEvent *event) override;

  // --- Operator side (SonarFormOperator.cpp) ---
  QMenu *SonarPopupMenu() const { return sonarPopupMenu_; }
  QAction *PopupItem(int item) const { return popupItems_[size_t(item)]; }
  // The menu's OnPopup: visibility, the zoom caption and the check marks.
  void SonarPopupMenuPopup();
  // Hand-controller function codes (and the key shapes' tags).
  void HandleControlKey(char code, int value) override;
  // Click on the master lamp: pause or run.
  void MasterLEDClick();
  // The node's pause changed, whoever changed it: both lamps show it and a
  // multibeam sonar's parameter record carries it.
  void ShowPause();
  void CarryPauseToMultibeam();
  // The steerable multibeam fan is re-aimed 1000 ms after a look key.
  QTimer &SteerTimer() { return steerTimer_; }
  // The multibeam view of a multibeam node (null for any other head).
  TSonarMultibeamView *MultibeamView() const { return multibeamView_; }
  bool SteerableMultibeam() const { return steerable_; }
  void SetSteerableMultibeam(bool on) { steerable_ = on; }
  bool HandPanelShown() const;
  // The vehicle modes' compact sector control ("SectorIdx" 0..6 and the
  // direction "SectorMode" 0..3) and resolution control ("ResMode" 0..2).
  int SectorIdx() const { return sectIdx_; }
  int SectorMode() const { return sectorMode_; }
  int ResMode() const { return resMode_; }
  static const char *SectorCaption(int idx);
  static const char *ResCaption(int mode);
  void ApplySectorControl();
  void SectorClick();
  void DirectionClick();
  void ResolutionClick();
  void ApplyResolutionControl();
  // A target sector chosen on the plot goes to the node with the width and
  // direction read from their panels' captions.
  void SonPlotterTargetSector(const std::string &widthCaption, const std::string &dirCaption);
  static int CaptionNumber(const std::string &caption);
  // The toolbar's head-bound controls.
  THeadSpinPanel *SpGain() const { return spGain_; }
  THeadSpinPanel *SpDynRange() const { return spDynRange_; }
  THeadSpinPanel *SpRange() const { return spRange_; }
  THeadSpinPanel *SpResolution() const { return spResolution_; }
  THeadSpinPanel *SpTilt() const { return spTilt_; }
  THeadPanelWidDir *WdScan() const { return wdScan_; }
  THeadBooImgPanel *BpFrequency() const { return bpFrequency_; }
  // --- Aux data and headings (SonarFormAux.cpp) ---
  void SonClientAux(TConHead *sender, TNodes node, const std::string &text);
  QString AuxText() const { return auxTicks_ > 0 ? auxText_ : QString(); }
  void SetPlotHeading(double heading);
  void RotatePlot(double angle);
  // "Align North (360\xB0 scan only)".
  void ZeroAlignClick();
  void ShipCompassChanged();
  void SubCompassChanged();
  void AuxCompassChanged();
  void AuxDataChanged();
  void GPSChanged();
  // The heading of the plot's entry in the sonar-plot table; checkPosition:
  // only while the entry holds the fixed position (fixed or marker plots).
  void PublishHeading(bool checkPosition = true);
  void SonPlotterUSBLUnitChange();
  void SonPlotterExtCompassChange();
  void OverlayCompassOffsetChange();
  // The cursor's range and bearing on the compact panels (vehicle modes).
  void SonPlotterMouseMove();
  // Double clicks on the overlay come here.
  void WatchOverlayDblClick();
  // The overlay's mouse events go on to the plot's own mouse handling.
  enum TImageMouse { MouseButtonPress, MouseMove, MouseButtonRelease };
  void SonarImageMouse(TImageMouse kind, Qt::MouseButton button, QPoint pos);
  // The plot's entry gets the head's range (and heading) or its sector,
  // while it holds the plot's reference position.
  void PublishRange();
  void PublishSector();
  // The entry's stored position is the plot's reference position (its USBL
  // unit's, the fixed one, or the GPS position).
  bool EntryAtReference() const;
  // A double click on the plot or the overlay posts the cursor's position
  // to the navigation chart.
  void SonPlotterDblClick();
  void SonarImageDblClick();
  const TLLRec &CursorPosition() const { return cursorPosition_; }
  // In the middle of a double-click that posts its position to the
  // navigation chart.
  bool PostingCursor() const { return postingCursor_; }
  // A plot's cursor report to the command server's clients (545 bytes).
  void SonPlotterCursorReport(const TCursorReport &report);
  static std::string CursorReportRecord(uint8_t node, double range1, double range2, QPoint p1, QPoint p2,
                                        const std::string &text1, const std::string &text2);
  // The aux flags the "App Setup" popup edits.
  bool SubCompassIsGlobal() const { return subCompassIsGlobal_; }
  void SetSubCompassIsGlobal(bool on) { subCompassIsGlobal_ = on; }
  bool AttitudeIsGlobal() const { return attitudeIsGlobal_; }
  void SetAttitudeIsGlobal(bool on) { attitudeIsGlobal_ = on; }
  bool CTDIsGlobal() const { return ctdIsGlobal_; }
  void SetCTDIsGlobal(bool on) { ctdIsGlobal_ = on; }
  bool AltitudeIsGlobal() const { return altitudeIsGlobal_; }
  void SetAltitudeIsGlobal(bool on) { altitudeIsGlobal_ = on; }
  bool ZephAttSenApplyOfs() const { return zephAttSenApplyOfs_; }
  void SetZephAttSenApplyOfs(bool on) { zephAttSenApplyOfs_ = on; }
  // The attitude sensor's depth offset: on, its current scaled value; off, 0.
  void ZeroZephAttSenDepth(bool on);
  TCompassProcessor &AuxCompass() { return *auxCompass_; }
  bool ShowHints() const { return showHints_; }
  // The "App Setup" popup: offered by the menu ("AppSetupFormEnable",
  // always while the service switch is on), opened on the plot.
  bool AppSetupEnable() const;
  void SetAppSetupEnable(bool on) { appSetupEnable_ = on; }
  void ToggleAppSetupForm();
  TfrmPopup *AppSetupForm() const;

  // The window's own main menu "Sonar" (merged into the main window's).
  QMenu *SonarMenu() const { return sonarMenu_; }
  QAction *SonarMenuItem(const char *name) const;
  void SonarMenuPopup();
  // Head controls follow mastership (a replay window keeps its contrast).
  void EnableHeadControls();

  // The overlay display shown over the plot, or hidden.
  void SetOverlayDisplay(bool on);

  // --- Acoustic zoom (SonarFormAcoZoom.cpp) ---
  // "Acoustic Zoom" (wasOpen: the item was checked): the plot's zoom window
  // toggled, in the last acoustic-zoom dock window open.
  void AcousticZoomClick(bool wasOpen);
  // The plot's OnAcoZoom: while the zoom window is open the head takes the
  // plot's zoom record, else its zoom is switched off.
  void SonPlotterAcoZoom();
  void FollowAcoZoomDock();
  void PlaceOverlayZoomBox();
  // A release over the overlay display ends a zoom box drag: a zoom the
  // node holds back is sent.
  void OverlayZoomRelease();
  TLED *MasterLED() const { return masterLED_; }
  // The multibeam sonar selector (filled by the multibeam view).
  QComboBox *TalmiraSelect() const { return cbTalmiraSelect_; }

  // --- Tool bar and panels (SonarFormPanels.cpp) ---
  QWidget *Toolbar() const { return tbMain_; }
  // The on-screen hand controller (direction, width, sensitivity, keys).
  TSonarHandPanel *HandPanel() const { return handPanel_; }
  // The vehicle modes' panels (null outside them).
  TSonarCompactPanels *CompactPanels() const { return compact_; }
  TPanel *StatusPanel() const { return panStatus_; }
  TPanel *StatusPanelV2() const { return panStatusV2_; }
  THeadBitCheckbox *CkPhase3D() const { return ckPhase3D_; }
  QCheckBox *CkSimulateTalmira() const { return ckSimulateTalmira_; }
  QWidget *TalmiraYerkPanel() const { return panTalmiraYerk_; }
  TImgPanel *AuxDataPanel() const { return ipAuxData_; }
  QToolButton *ZeroAlignButton() const { return sbZeroAlign_; }
  // Both status panels: the text in its colour on the picture's
  // background; cleared two ticks later unless the node is paused.
  void ShowStatus(const QString &text, const QColor &colour);
  void ShowStatus(const QString &text);
  // The frequency toggle of the heads that change frequency by their
  // configuration (what a click on the frequency panel does before the
  // panel flips the channel).
  void BpFrequencyClick();
  // The "3D" check box changed.
  void CkPhase3DChange();
  // The palette changed: its scheme is kept and its background taken.
  void PaletteChanged();
  // The vehicle modes' track bars moved by the operator.
  void TbGainChange(int position);
  void TbRangeChange(int position);
  // A knob of the hand controller turned (its TPotCodes and change).
  void YerkClientKnob(int knob, int change);

private:
  // In a vehicle mode the overlay display stays off unless the plot is a
  // multibeam fan.
  bool OverlayAllowed() const;
  void CreateOperatorSide();
  void CreateToolbar();
  void CreateMainMenu();
  void ShowAux(const std::string &text);
  void PopupItemClick(int item);
  // "Acoustic Zoom" or "Digital Zoom": what the head's zoom is.
  QString AcousticZoomCaption() const;
  void ShowHandPanel();
  void HandPanelTick();
  void CreatePanels();
  void CreateCompactPanels();
  void ApplyPaletteColours();
  void SpGainChanged();
  void SpRangeChanged();
  void SpWidthChanged();
  void SpDirChanged();
  void CopyPlotToOverlay();
  // Lays out the picture and the colour bar beside it in the client area.
  void PlaceClient();
  void CreateMultibeamView();
  void TellCaptureName();
  bool Master() const;

  TSonarFormContext context_;
  TConGlobals *globals_ = nullptr;
  TConSonar *sonClient_ = nullptr;
  TSonPlot *sonPlotter_ = nullptr;
  TSonarPlotterOverlay *overlay_ = nullptr;
  TSonarFilter *sonFilter_ = nullptr;
  TSonarInterpolator *sonInterpolate_ = nullptr;
  TConYerk *yerkClient_ = nullptr;
  TSonCols *sonarColours_ = nullptr;
  THeadColBar *colBar_ = nullptr;
  TLED *masterLED_ = nullptr;
  QComboBox *cbTalmiraSelect_ = nullptr;
  QMenu *sonarPopupMenu_ = nullptr;
  std::array<QAction *, kSonarMenuItems> popupItems_{};
  std::vector<bool> popupVisibility_;
  QTimer steerTimer_;
  bool steerable_ = false;
  TSonarMultibeamView *multibeamView_ = nullptr;
  TSonarHandPanel *handPanel_ = nullptr;
  TSonarCompactPanels *compact_ = nullptr;
  TPanel *panStatus_ = nullptr, *panStatusV2_ = nullptr;
  QWidget *panBack_ = nullptr, *panTalmiraYerk_ = nullptr;
  TImgPanel *ipAuxData_ = nullptr;
  QToolButton *sbZeroAlign_ = nullptr;
  THeadBitCheckbox *ckPhase3D_ = nullptr;
  QCheckBox *ckSimulateTalmira_ = nullptr;
  bool showHints_ = true;
  bool showADLow_ = false;
  int sectIdx_ = 0, sectorMode_ = 3, resMode_ = 0;
  bool highlighted_ = false;
  void HighlightHeadControls(bool on);
  QWidget *tbMain_ = nullptr;
  QMenu *sonarMenu_ = nullptr, *coloursMenu_ = nullptr;
  QString auxText_;
  int auxTicks_ = 0;
  bool subCompassIsGlobal_ = false, attitudeIsGlobal_ = false, ctdIsGlobal_ = false, altitudeIsGlobal_ = false;
  THeadSpinPanel *spGain_ = nullptr, *spDynRange_ = nullptr, *spRange_ = nullptr, *spResolution_ = nullptr,
                 *spTilt_ = nullptr;
  THeadPanelWidDir *wdScan_ = nullptr;
  THeadBooImgPanel *bpFrequency_ = nullptr;
  TTimerClient *timerClient_ = nullptr;
  QPointer<TTimerList> timerList_;
  QTimer redrawTimer_;
  std::unique_ptr<TCompassProcessor> auxCompass_;

  bool overlayOn_ = false;
  bool overlayLoaded_ = false; // the overlay took its stored settings
  bool redrawPending_ = false;
  bool firstReplayLine_ = true;
  bool phase3D_ = false;
  bool talmiraUpdateManualVOS_ = false;
  int statusTicks_ = 0;
  int detectMarker_ = -1;
  int detectTicks_ = 0;
  bool firstAux_ = true;
  bool centring_ = false;
  int centringCount_ = 0;
  bool trackSync_ = false;
  bool zoomSuspended_ = false;
  bool masterLit_ = false;
  QString statusText_;
  uint64_t droppedLines_ = 0;
  // The head-data line on its way to the plot (the window's own copy).
  TConMsg line_;
  bool appSetupEnable_ = true;
  QPoint appSetupPos_;
  QPointer<TfrmPopupSonarAppSetup> appSetupForm_;
  TLLRec cursorPosition_;
  bool postingCursor_ = false;
  void PostCursorPosition(const TLLRec &position);
  double OverlayCorrected(double heading) const;
  // byFlags: only what the record's flags hold is applied (aux data).
  void ApplyCompass(const TCompassRec &rec, bool ship, bool byFlags = false);
  bool FixedEntryOk() const;
  void PublishEntryHeading(int entry);
  std::string zephAttSenCfg_;
  double zephAttSenOfs_ = 0;
  bool zephAttSenApplyOfs_ = false;
};
