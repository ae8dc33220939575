#pragma once
// TbaKorNavForm: the application window of USBL navigation. It owns the
// positioning head's node, the responder components, the INS node and two
// attitude-sensor nodes, the chart view, the PPI plot with its position
// history, the navigation and tracked-position grids, the test panel with
// its scope charts, its menus and timers. Every fix the head node accepts
// goes through the fix pipeline (navigation/window/FixPipeline.h), a pure step
// whose effects the window applies: on the chart, in the grids, in the PPI,
// to the INS and to the global sonar-plot table.
//
// What the window needs of the data module and the main window comes in
// TKorNavFormContext, filled by the shell where the class is registered.

#include "appform/BasicAppForm.h"
#include "appform/NavSnapshotTarget.h"
#include "core/base/Geometry.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/GlobalRecords.h"
#include "core/widgets/StatusPanel.h"
#include "logging/Geodesy.h"
#include "navbase/NavJobs.h"
#include "navigation/mapeditor/MapEditorForm.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "navigation/window/FixPipeline.h"
#include "navigation/window/KorNavSettings.h"
#include "navigation/window/NavControlRules.h"
#include "navigation/window/PPIHistory.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QChartView;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTableWidget;
class QToolButton;
class QCheckBox;
class QDoubleSpinBox;
class QMenu;
class QLineEdit;
class TFloatEdit;
class QAction;
class QSlider;
class QImage;
class TTrackPoint;
class TAttitudeDisplay;
class TCompassDisplay;
class TBasicConExchange;
class TChartDisplay;
class TConExchange;
class TConGlobals;
class TConKorNav;
class TConResponder;
class TConResponderHead;
class TConSolvane;
class TConZephAttSen;
class THeadSpinPanel;
class TKorNavIns;
class TKorNavAttitude;
class TKorNavTest;
class TLED;
struct TKorNavRawDataRec;
class TNotifyList;
class TALed;
class TLogger;
class TSonCols;
class TSonPlot;
class TConBasicSonar;
class TConQelGroup;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TRegistryCtrl;

// An open sonar window as the INS on its head's aux port sees it.
struct TNavSonarWindow {
  TConBasicSonar *Node = nullptr;
  TSonPlot *Plot = nullptr;
};

struct TKorNavFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  // The global-state node; null: the current one.
  TConGlobals *Globals = nullptr;
  // The data module's settings store (the nodes' and the window's).
  TRegistryCtrl *AppReg = nullptr;
  // The folder "Charts" and "Markers" live in (the data folder).
  std::string ProgramFolder;
  // "/ZKW" or "/VZKW": the vehicle layout; VZKWMode: the second of them.
  bool VehicleMode = false;
  bool VZKWMode = false;
  bool ServiceMode = false;
  // The settings key of the link that serves a node ("Comms\..."), empty
  // when none: the responder's sonar port check reads it.
  std::function<std::string(TNodes node)> NodeLinkKey;
  // The open sonar windows' user configurations (payload bytes), for the
  // responder checks; unset: no sonar window.
  std::function<std::vector<std::vector<uint8_t>>()> SonarWindowConfigs;
  // The plots of the open sonar windows, for the chart popup's commands
  // that place a sonar or its markers; unset: none.
  std::function<std::vector<TSonPlot *>()> SonarPlots;
  // The open sonar windows' nodes and plots, for the INS on a sonar head's
  // aux port; unset: none.
  std::function<std::vector<TNavSonarWindow>()> SonarWindows;
  // The link group, whose INS links follow the INS's comms mode; null: none.
  TConQelGroup *QelGroup = nullptr;
  // The main window's list of subscribers told when the application has
  // loaded; none: not told.
  TNotifyList *AppLoadedList = nullptr;
  // Holds (true) or releases (false) the main window's ship-compass window,
  // which does nothing while that window is closed; unset: no main window.
  std::function<void(bool hold)> CompassWindowHold;
};

// The global values and lists the window follows whose handling belongs to
// its operator controls (read-outs, speed of sound, markers, unit lists).
enum class TGlobalChange {
  ShipCompass,
  SubCompass,
  AuxData,
  BathyDepth,
  ExtDepth,
  INSDepth,
  VOS,
  Altitude,
  MarkerInput,
  AppLoaded,
  NavUnits,
  KorNavOption,
  DiverDistress
};

// The responder-link baud code the head takes for a sonar port's "Baud"
// setting (6 -> 3, 8 -> 4, 9 -> 5, 11 -> 6, 12 -> 7); -1 for any other.
int ResponderBaudCode(int baud);
// The horizontal range of a beacon: from its slant range and depth, or from
// its offset from the ship when it has no range. None when the depth is
// beyond the slant range (the grid shows "n/a").
std::optional<double> BeaconHorizontalRange(double slant, double depth, double east, double north);

// The window's job as the global state's compass routing sees it.
class TKorNavJobInfo : public TNavJobInfo {
public:
  explicit TKorNavJobInfo(const TNavJobRec &job) : job_(job) {}
  bool JobValid() const override { return job_.Valid; }
  uint8_t ShipHeadingSource() const override { return job_.Platform.CompassSource; }
  uint8_t VehicleHeadingSource() const override { return job_.Vehicle.CompassSource; }

private:
  const TNavJobRec &job_;
};

class TbaKorNavForm : public TBasicAppForm, public TMapEditorHost, public TNavKeyTarget, public TNavSnapshotTarget {
  Q_OBJECT
  // The window's INS, attitude-sensor and test groups, each in its own
  // files, work on its controls.
  friend class TKorNavIns;
  friend class TKorNavAttitude;
  friend class TKorNavTest;

public:
  static constexpr int kNavRows = 305;
  // The positioning head's key when the window names no head.
  static constexpr const char *kDefaultHeadKey = "Heads\\KorNav 90";
  static constexpr uint32_t kColourGood = 0x008000; // Windows colours
  static constexpr uint32_t kColourAlarm = 0x0000FF;
  static constexpr uint32_t kColourLost = 0x00A5FF;

  TbaKorNavForm(const TAppFormArgs &args, const TKorNavFormContext &context);
  ~TbaKorNavForm() override;

  // --- TBasicAppForm ---
  void LoadSettings() override;
  void SaveSettings() override;

  // --- Components ---
  TConKorNav *ConKorNav1() const { return conKorNav1_; }
  TConResponder *ConResponder1() const { return conResponder1_; }
  TConResponderHead *ConResponderHead1() const { return conResponderHead1_; }
  TConSolvane *ConSolvane1() const { return conSolvane1_; }
  TConZephAttSen *ConZephAttSen1() const { return conZephAttSen1_; }
  TConZephAttSen *AHRSSens() const { return ahrsSens_; }
  TChartDisplay *ChartTrackerDisplay() const { return chart_; }
  TSonPlot *USBLPPIPlot() const { return ppi_; }
  QTableWidget *grNavigation() const { return grNavigation_; }
  QTableWidget *gr_PosKorNav() const { return grPosKorNav_; }
  QTimer &TimerLostUSBL() { return timerLostUSBL_; }
  QTimer &NoPingReplyTimer() { return noPingReplyTimer_; }
  TALed *LedPing() const { return ledPing_; }
  TStatusPanel *lbl_NavHub() const { return lblNavHub_; }
  TStatusPanel *lbl_HS4() const { return lblHS4_; }
  QLabel *lbl_Range() const { return lblRange_; }
  QLabel *lbl_Brg() const { return lblBrg_; }
  QLabel *lbl_USBLDist() const { return lblUSBLDist_; }
  QLabel *lbl_Signal() const { return lblSignal_; }
  QLabel *lbl_RawHsData() const { return lblRawHsData_; }
  QLabel *lbl_KORNAVRec_SDv() const { return lblSDv_; }
  QProgressBar *SignalStrengthProgressBar() const { return signalBar_; }
  QGroupBox *gb_PosKorNav() const { return gbPosKorNav_; }
  QComboBox *cb_TrackedPosType() const { return cbTrackedPosType_; }
  QComboBox *cb_AutoCentre() const { return cbAutoCentre_; }
  // The index of "AutoCentre Target", which only the vehicle modes list.
  static constexpr int kAutoCentreTarget = 3;
  QComboBox *cbCharts() const { return cbCharts_; }
  QSlider *sb_Range() const { return sbRange_; }
  QSlider *sb_Rate() const { return sbRate_; }
  QLabel *pan_RangeVal() const { return panRangeVal_; }
  QLabel *pan_RateVal() const { return panRateVal_; }
  THeadSpinPanel *spRange() const { return spRange_; }
  THeadSpinPanel *spRate() const { return spRate_; }
  QDoubleSpinBox *se_Dulmar_ThresholdCalc() const { return seThresholdCalc_; }
  QDoubleSpinBox *se_Dulmar_ThresholdHub() const { return seThresholdHub_; }
  QCheckBox *ck_ShowRawData() const { return ckShowRawData_; }
  QChartView *chtScope() const { return chtScope_; }
  QChartView *chtScopeData() const { return chtScopeData_; }
  QCheckBox *cg_Plot(int i) const { return cgPlot_[size_t(i)]; }
  QTableWidget *gr_ShipPos() const { return grShipPos_; }
  QMenu *ContainerMenu() const { return containerMenu_; }
  QMenu *pmKorNavComment() const { return pmKorNavComment_; }
  QMenu *pmKorNav() const { return pmKorNav_; }
  QMenu *pmTargets() const { return pmTargets_; }
  // The vehicle-layout read-outs, by their names.
  QLabel *VehicleLabel(const char *name) const;
  TPPIHistory &PPIHistory() { return *history_; }

  // --- State ---
  const TKorNavSettings &Settings() const { return settings_; }
  TKorNavSettings &MutableSettings() { return settings_; }
  // The INS track, status and controls (navigation/ins/KorNavIns.h).
  TKorNavIns &Ins() const { return *ins_; }
  // The attitude sensors and responder head (navigation/window/KorNavAttitude.h).
  TKorNavAttitude &Attitude() const { return *attitude_; }
  // The test group's modem controls, test graph and debug files
  // (navigation/window/KorNavTest.h).
  TKorNavTest &Test() const { return *test_; }
  const std::string &ChartsFolder() const { return chartsFolder_; }
  const std::string &DefaultChartsFolder() const { return defaultChartsFolder_; }
  const std::string &MarkersFolder() const { return markersFolder_; }
  bool ChartMode() const { return chartMode_; }
  int PingedUnit() const { return pingedUnit_; }
  bool HeadAliveSeen() const { return headAliveSeen_; }
  bool HeadTimedOut() const { return headTimedOut_; }
  bool UsblFitted() const { return usblFitted_; }
  int NavRowUnit(int row) const { return navRowUnits_[size_t(row)]; }
  uint8_t UnitAlarmState(int unit) const { return alarmStates_[size_t(std::clamp(unit, 0, 304))]; }
  void SetUnitAlarmState(int unit, uint8_t state) { alarmStates_[size_t(std::clamp(unit, 0, 304))] = state; }
  bool SubTrailPaused = false;
  bool ShipTrailPaused = false;
  // The loaded navigation job (read by the job handling of the window).
  TNavJobRec CurrentJob;
  // Last fix results: ranges in metres, bearings in radians.
  double HorizontalRange() const { return horizontalRange_; }
  double SlantRange() const { return slantRange_; }
  double TrueBearing() const { return trueBearing_; }
  double RelativeBearing() const { return relativeBearing_; }

  // --- Layout and display modes ---
  bool VehicleLayout() const { return vehicleLayout_; }
  // Re-places what floats over the displays and re-centres the chart.
  void FormResize();
  // The vehicle layout's arrangement for the current display.
  void ArrangeVehicleLayout();
  // Shows and sizes the vehicle group.
  void UpdateVehiclePanel();
  // The attitude strip's north caption from the job.
  void UpdateShipNorthLabel();
  // Folds or unfolds a group (its full height is its tag).
  void gb_MinMaxSize_DblClick(QWidget *box);
  static void FoldGroup(QWidget *box, bool fold);
  static bool GroupFolded(const QWidget *box);
  QGroupBox *gb_DatumPos() const { return gbDatumPos_; }
  // Shows the chart or the PPI as the display mode says.
  void ApplyChartMode();
  void SetChartMode(bool chart);
  QWidget *Panel(const char *name) const;

  // --- Tracked position, vessel outline, auto-centre ---
  void cb_TrackedPosTypeChange();
  void ApplyVesselOutline();
  bool ShipsHeadUp() const;
  void UpdateShipOutlineOn();
  void UpdatePPIShipAngle();
  void UpdatePPICentre();
  void ck_PPIClick(bool on);
  void cb_AutoCentreChange();
  void pmShipsHeadupClick();
  void pmNorthUpClick();
  // The vessel's grid position, (0, 0) on the ship-relative chart.
  void UpdatePlatformNavPoint(bool clear);
  const TENRec &VesselGrid() const { return vesselGrid_; }
  bool MobileVessel() const { return mobileVessel_; }
  const TENRec &ViewCentre() const { return viewCentre_; }
  std::string CurrentChartName() const;

  // --- Ship and vehicle read-outs ---
  // The ship position grid; the column's heading names the datum of a GPS
  // position (a datum position keeps its "Fixed Datum" heading).
  void ShowShipPosition(bool fromGps);
  void ShipAttitudeChanged();
  void UpdateShipAttitudeDisplays();
  void VehicleAttitudeChanged();
  void AuxDataChanged();
  void DepthChanged(TGlobalChange source);
  void ShowVehicleDepth(double depth);
  void AltitudeChanged();
  void HdgAttTimerClientTimer();
  double CorrectHeading(double heading) const;
  // "%1.1fm", or "%1.1fft" in the head's imperial units.
  std::string DistanceText(double metres) const;
  bool LogReplaying() const;
  TAttitudeDisplay *AttComp() const { return attComp_; }
  TAttitudeDisplay *AttDisp() const { return attDisp_; }

  // --- Job and speed of sound ---
  static constexpr double kVOSEditMin = 1450, kVOSEditMax = 1550;
  void ApplyCurrentJob();
  const std::string &JobKey() const { return jobKey_; }
  QString DockCaption() const { return dockCaption_; }
  // The dock's caption names the loaded job; the application names the
  // dock after the window once the window is made, so the first paint
  // shows the job's caption again.
  void ShowDockCaption();
  void SetUSBLSoundVelocity(double vos);
  double USBLSoundVelocity() const { return usblSoundVelocity_; }
  void ApplyVOS();
  void SelectVOSSource();
  void SystemVOSChanged();
  // Either sound-velocity edit changed by the operator.
  void VOSEditChange(TFloatEdit *edit);
  bool UseSystemVOS() const { return useSystemVOS_; }
  void SetUseSystemVOS(bool system);
  void SetVOSControlsVisible(bool show, bool chartShown);
  bool IsVOSShown() const;
  QLineEdit *sbChartVOS() const { return sbChartVOS_; }
  QLineEdit *edtPPIVOS() const { return edtPPIVOS_; }

  // --- Chart list and selection ---
  void BuildChartList();
  void CreateRelativeChart(int width, int height) override;
  void SetNewChartName(const std::string &name) override { newChartName_ = name; }
  void cbChartsChange();
  void CentreChart(bool resetAutoCentre);
  // The view centre from the chart's centre pixel.
  void RefreshViewCentre();
  void sbDisplayChartClick();
  void ChartTrackerDisplayChartCursorEvent(const TENRec &pos);
  const TLLRec &CursorGeo() const { return cursorGeo_; }
  void pmSetFixedPosClick();
  void pmSetMarkerPosClick(int marker);
  void PlaceSonar(bool multibeam);

  // --- Menus, toolbar, pop-ups, trails ---
  enum class TNavPopup { AppSetup, JobSetup, INSSetup, PPIDisplay, ChartConfig };
  // Whether a set-up pop-up built elsewhere shows, and the request to show
  // or hide it (the INS set-up is the window's own).
  std::function<bool(TNavPopup popup)> PopupVisible;
  std::function<void(TNavPopup popup)> OnTogglePopup;
  bool PopupShown(TNavPopup popup) const;
  void TogglePopup(TNavPopup popup);
  // --- Navigation jobs (KorNavFormJobFiles.cpp) ---
  // "Create New Job": the wizard, then the new job applied.
  void CreateNewJobMenuClick();
  // "Load Job": a job folder chosen, its job.reg read (only the job's own
  // values), the job made current and applied.
  void mnuOpenJobClick();
  // "Edit Job" shown or hidden.
  void ShowJobSetup(bool show);
  class TfrmPopupKorNavSetup *JobSetupPopup() const;
  // Where job folders are made and looked for first.
  std::string DefaultJobFolder() const;
  void ShowINSSetup(bool show);
  navrules::TNavMenuState MenuState() const;
  QAction *MenuAction(QMenu *menu, const char *name) const;
  void mnuPellixNavClick();
  void pmuMainPopup();
  void pmKorNavCommentPopup();
  void UpdateSonarPositionItems();
  void bbSetupClick();
  void mnuSetupDisplayClick();
  void ledMasterClick();
  void TimerSetupTimer();
  void mnuUseVOSClick(bool system);
  void ShowSubLabelClick(bool unitId);
  void ClearShipTrail1Click();
  void ClearAllMarker1Click();
  // Writes a trail file (".trl" added); false when nothing was written.
  bool SaveTrail(bool ship, const std::string &name, std::string &error);
  int64_t SelectedMarker() const { return selectedMarker_; }
  // The saved markers are still being read (a few a turn of the event loop,
  // from the window's first paint on).
  bool SavedMarkersLoading() const { return savedMarkers_ != nullptr; }
  // A press on the chart at a point (the mouse handler's, and the tests'
  // stand-in for a click).
  void SetLastMouseDown(TPoint at) { NoteChartPress(at); }
  QTimer &ZoomTimer() { return zoomTimer_; }
  QTimer &TimerSetup() { return timerSetup_; }

  // --- Chart zoom, pan, centring and the chart editor ---
  // "Add Chart" 0, "Edit Chart" 1, "Delete Chart" 2.
  void mnuCreateMapOverlayClick(int tag);
  void ZoomInBitBtnClick();
  void ZoomOutBitBtnClick();
  // One pan step by its button's code (2 left, 3 right, 4 up, 5 down).
  void PanClick(int code);
  // A zoom or pan button (code 0 zoom out .. 5 pan down) pressed and let go.
  void ZoomButtonDown(int code, Qt::KeyboardModifiers modifiers);
  void ZoomButtonUp(Qt::KeyboardModifiers modifiers);
  void ZoomTimerTimer();
  void EnableDragClick(bool down);
  // The chart's pan/measure toggle and both its buttons.
  void SetPanToggle(bool down);
  // The editor opened by the last "Add/Edit/Delete Chart", while it is open.
  TMapEditorForm *MapEditor() const { return mapEditor_; }

  // --- Unit selector, track bars, INS, colours ---
  void cmbUnitIDChange();
  QComboBox *cmbUnitID() const;
  void sb_RangeChange(int position);
  void sb_RateChange(int position);
  void sbINSClick();
  QToolButton *sbINS() const { return sbINS_; }
  QToolButton *sbINS2() const { return sbINS2_; }
  // A PPI palette key's colour, 0xRRGGBB.
  uint32_t PPIColour(int key) const;
  void KorPlotColoursChanged();
  void AttitudeColours();

  // --- PPI plot events, control keys, test panel ---
  // The PPI cursor's grid position on pan_PPIPos while that shows.
  void USBLPPIPlotCursor();
  QLabel *pan_PPIPos() const { return panPPIPos_; }
  QWidget *panControl() const { return panControl_; }
  QWidget *panPing() const { return panPing_; }
  void gb_ChartEndDock();
  void seSampleRateChange(double hz);
  QDoubleSpinBox *seSampleRate() const { return seSampleRate_; }
  // Whether the mouse was last seen over the chart view: the wheel zooms
  // the chart only then.
  bool ChartMouseInside() const;

  // --- Operations other parts of the window and the shell call ---
  void LoadWindowSettings();
  // Whether the window's controls show their tips.
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool on);
  void EnableRangeRateControls(bool enabled);
  void HighlightSpinPanels(bool on);
  std::vector<std::string> ActiveUnitList() const;
  static std::string UnitSlotName(int slot);
  // "%1.1fm", or "%1.1fft" in imperial units.
  static std::string FormatDistance(double metres, bool imperial);
  // Three digits and a degree sign.
  static std::string FormatBearing(double radians);
  // A grid cell's text; nothing outside the grid.
  static void SetGridCell(QTableWidget *grid, int row, int col, const std::string &text);
  static int UnitSlotFromName(const std::string &text);
  // The chart cursor's position text (style 0 decimal degrees, 1 degrees,
  // minutes and seconds, 2 degrees and decimal minutes).
  static void FormatLatLongText(const TLLRec &position, int style, std::string &text);
  // "R0" or "T" and the number of a unit in the ping schedule, else empty.
  std::string UnitLabel(int unit) const;
  std::string PingedUnitLabel() const;

  // Navigation grid rows (ascending slot order, at most 305).
  int NavRowOfUnit(int unit) const;
  int InsertNavRow(int unit);
  // The grid as high as its rows, so that every unit's row shows (the
  // column it stands in scrolls).
  void FitNavigationGridHeight();
  // Every column of the navigation grid as wide as the widest text it can
  // show, in the grid's font.
  void SizeNavigationColumns();
  // The unit's row, given one when it has none.
  int NavRowTaken(int unit);

  // --- Fixes (chart, grid, PPI history) ---
  void ApplyEffects(const std::vector<TFixEffect> &effects);
  void PlotUnitFix(const std::array<double, 3> &rel, const TNAVCoord &fix);
  void UpdateNavigationFix(bool keepCells, bool newData, int slot);
  void BuildPPIMarks(int length);
  // The USBL status indicator. A declaring refresh (a positioning record
  // just in, the lost-reply timer run out) also writes the pings it finds
  // lost to the event log; the others only show the state again.
  void UpdateUsblStatus(bool declare = false);
  void PlotShipPosition(bool fromGps, const TLLRec &position);
  // When the ship's position or attitude being taken in reached the
  // program: the stamp of the message that brought it (the clock that
  // stamps the positioning records, live or replayed), else now.
  TDateTime ShipSampleTime() const;
  void GPSStateChanged();
  void ShipHeadingFromGPS();
  // The head's attitude sensor has reported (before its report passes
  // through the global state).
  void NoteAttitudeSensorReport(const TCompassRec &rec);
  void UseFixedDatum();
  void BeaconsChanged();
  // The beacon's coordinate and its offset from the ship; plotted on a world
  // chart when asked. False when nothing was made of it.
  bool PlotBeaconFix(const TNavBeaconRec &beacon, int unit, bool plot, std::array<double, 3> &rel, TNAVCoord &coord);
  void ClearUnselectedUnitTracks();
  // The vehicle-layout range, bearing and relative position panels.
  void UpdateVehicleReadouts(int unit);
  // Whether sub tracks are kept as world positions; then the tracked
  // grid's headings.
  void UpdateWorldTrackAvailable();
  // Whether the job and what has come in give a world position to track.
  bool WorldPositionPossible() const;
  // The world type chosen and fallen back from comes back when it can.
  void RestoreTrackedTypeChoice();
  void UpdateTrackedPosHeadings();
  bool WorldTrack() const { return worldTrack_; }
  // Imperial or metric read-outs.
  void SetUnitsImperial(bool imperial);
  // The PPI counts in tenths of the units shown: its rings and the
  // history's marks agree in feet as in metres.
  void SetPPIRange();
  bool ShipPositionKnown() const { return shipPositionKnown_; }
  void PlotHistory(bool newEntry, int slot);
  // The lowest unit the head pings (0 when none).
  int FirstSelectedUnit() const;

  // --- Markers, targets, datum and alarms (KorNavMarkers.cpp, KorNavTargets.cpp) ---
  // The commands that add, edit, delete, load, save, clear, show and hide
  // markers; the editor is window-modal and its close finishes the command.
  void Addmarker1Click(bool withSender = true);
  void ChartTrackerDisplayDblClick() { Addmarker1Click(true); }
  void AddMarkerAt(bool showSaveSonarBitmap, bool modal);
  void Editmarker1Click();
  void Deletemarker1Click();
  void LoadMarkerFile1Click();
  // Loads a chosen marker file; the reading's error text, or empty.
  std::string LoadMarkerFile(const std::string &file);
  void SaveMarker1Click();
  // The name the file is written under (an extension by MarkerFileType
  // when it has neither ".MRK" nor ".CSV"); error: why nothing was written.
  std::string SaveMarkerFile(const std::string &name, std::string &error);
  void sbClearMarkersClick();
  void sbToggleMarkersClick();
  void sbShowTargetInfoClick();
  void ChartTrackerDisplayClick();
  void NewMarkerInput();
  void SetSelectedMarker(int64_t id) { selectedMarker_ = id; }
  TfrmPopupKorNavMarker *MarkerEditor() const;
  TMarkerLook MarkerLook() const;
  int MarkerFileType = 1;
  // The sonar window in the middle of a double-click on its plot: its
  // clicked position and its client origin on the screen; none: no such
  // window.
  std::function<std::optional<std::pair<TLLRec, QPoint>>()> SonarDoubleClick;
  // The main window's snapshot save for a marker (the position text).
  std::function<void(const std::string &positionText)> SaveSnapshot;
  // Answers the clear-all question; unset: a message box.
  std::function<bool(const QString &question)> ConfirmQuestion;
  // The chosen file of the marker dialogs; unset: file dialogs.
  std::function<std::string(bool save)> ChooseMarkerFile;
  // The targets grid, its panel and thumbnail, the datum grid.
  void RefreshTargetsGrid();
  void ClearTargetsGrid();
  void FillTargetRow(int64_t markerId, int row, bool select);
  void AddTargetRow();
  void UpdateTargetRangeBearing(const TENRec &position, bool targetMode);
  void CentreOnSelection();
  void SetTargetSelectionLook(bool datumSelected);
  void ShowTargetThumbnail(int row);
  int TargetRowAtPoint(int x, int y) const;
  void grTargetsClick();
  void grDatumClick();
  void grTargetsCellEdit(int column, int row);
  // The comment column read-only again and whole rows selected.
  void EndTargetCommentEdit();
  void grNavigationClickCell(int column, int row);
  void UpdateUnitAlarmStates();
  void DiverAlarmTimerTimer();
  void SelectTrackedUnitItem();
  void AddSonarTarget(const TLLRec &pos, int32_t rangeMetres, int slot, double edgeA, double edgeB, double heading,
                      const QImage &bitmap, bool gate, bool flagB, bool flagA, bool useHeading);
  void SetLastTargetPicture(const std::string &fileName);
  // Docks the targets panel at the chart's right (true) or floats it at
  // the chart's top right, 38 pixels high.
  void DockTargetsPanel(bool docked);
  // Docks the targets panel with the "Targets" button down.
  void ShowTargetsDocked();
  bool TargetsDocked() const { return targetsDocked_; }
  QTableWidget *grTargets() const { return grTargets_; }
  QTableWidget *grDatum() const { return grDatum_; }
  QTimer &DiverAlarmTimer() { return diverAlarmTimer_; }
  bool TargetMode() const { return targetMode_; }
  int TargetRowCount() const { return int(targetRows_.size()); }
  int64_t TargetRowMarker(int row) const;
  // The tracked vehicle's grid position of the last usable fix.
  TENRec VehicleGridPosition() const;
  const std::string &TargetRangeText() const { return targetRangeText_; }
  // The colour the range and bearing panels are framed in.
  QColor TargetFrameColour() const { return targetFrameColour_; }
  const std::string &TargetBearingText() const { return targetBearingText_; }
  // "n/a", or the depth in the units shown.
  static std::string TargetDepthText(double depth, bool imperial);
  static std::string TargetPositionText(const TTrackPoint &marker);
  // --- What the main window asks of the window (KorNavMainHooks.cpp) ---
  bool AddingMarker() const override { return addingMarker_; }
  bool TypingInConfig() const override { return typingInConfig_; }
  void SetTypingInConfig(bool on) { typingInConfig_ = on; }
  bool ChartShown() const override;
  void ChartZoomIn() override { ZoomInBitBtnClick(); }
  void ChartZoomOut() override { ZoomOutBitBtnClick(); }
  void ClearUnitTracks() override;
  void MarkVehicle() override;
  void ShowPositionOnChart(double lat, double lon, bool modal) override;
  void AddSonarTarget(const TSonarTargetRec &rec, int unit, bool rotate, bool outline, bool data, bool toChart,
                      const QImage &picture, double angle, double value1, double value2) override;
  void SetLastTargetNote(const std::string &text) override { SetLastTargetPicture(text); }
  void DeleteLastTarget() override;
  // --- Services for the popups (KorNavServices.cpp) ---
  TConGlobals &FormGlobals() const { return WindowGlobals(); }
  const TKorNavFormContext &Context() const { return context_; }
  bool ServiceModeOn() const;
  // The head's board type (of its version word), which says whether it
  // takes a sixteenth transponder box.
  uint8_t HeadModel() const;
  // The three set-up popups the window builds itself (application set-up,
  // display configuration, PPI display); the others go to OnTogglePopup.
  bool ToggleOwnPopup(TNavPopup popup);
  std::optional<bool> OwnPopupShown(TNavPopup popup) const;
  QWidget *OwnPopup(TNavPopup popup) const;
  void RefreshConfigUnitList();
  // Tells popups still to be freed (they go after the window) to leave it be.
  void DetachOwnPopups();
  void SetShipName(const std::string &name);
  // Writes the job with the new vessel name.
  void SetJobVesselName(const std::string &name);
  void SetShowVehicleDisplay(bool on) { SetVehicleDisplayOption(settings_.ShowVehicleDisplay, on); }
  void SetVehicleDisplayEnabled(bool on) { SetVehicleDisplayOption(settings_.VehicleDisplayEnabled, on); }
  void SetVehicleDisplayShowHeading(bool on) { SetVehicleDisplayOption(settings_.VehicleDisplayShowHeading, on); }
  void SetVehicleDisplayShowPitchRoll(bool on) { SetVehicleDisplayOption(settings_.VehicleDisplayShowPitchRoll, on); }
  void SetVehicleDisplayShowDepth(bool on) { SetVehicleDisplayOption(settings_.VehicleDisplayShowDepth, on); }
  // The marker texts of a units change (safety-zone items, target depths).
  void UnitsChangedForMarkers(bool imperial);
  // The range panel's text, the tracked unit's grid cells and the vehicle
  // range read-out of a units change.
  void UnitsChangedForReadouts(bool imperial);

  // --- Node events (public so that tests drive them as the node does) ---
  void ConKorNav1Data(TConKorNav *sender, const TConMsg &msg);
  void ConKorNav1NavPingID(TConKorNav *sender, uint16_t id);
  void ConKorNav1Alive(TConKorNav *sender, TNodes nd, ByteSpan alive);
  void ConKorNav1Timeout(TConKorNav *sender, TNodes nd);
  void ConKorNav1Params(TConKorNav *sender, TNodes nd);
  void ConKorNav1Master(TConKorNav *sender, TNodes nd);
  void ConKorNav1BBUser(TConKorNav *sender, TNodes nd, ByteSpan cfg);
  void ConKorNav1RawHsData(TConKorNav *sender, const TKorNavRawDataRec &hdr, ByteSpan data);
  void ConKorNav1ImperialMetricChange();
  void ConKorNav1BeaconStringChange();
  void ConKorNav1NavTrackPointEdit(int idx);
  void spRangeChanged();
  void spRangeSpin();
  void spRateChanged();
  void ck_ShowRawDataClick(bool on);
  bool HubModeWarning() const { return hubModeWarning_; }
  // Transponder pings hold the attitude sensor's gyro channels for the
  // next few data messages (the sensor's handler counts them down).
  int GyroHoldCount = 0;
  // The unit the vehicle read-outs follow; -1: the current one.
  int SelectedUnitID = -1;
  // The USBL debug recording of a replay; given the action, true while a
  // recording is open. Unset: nothing is recorded.
  std::function<bool(fx::DebugAction action)> UsblDebugRecorder;
  bool UsblDebugOpen() const { return debugFileOpen_; }
  // Told of each followed global change, after the window's own handling.
  std::function<void(TGlobalChange change)> OnGlobalChange;
  // The "Test" box shows only under the service switch.
  void UpdateTestControls();
  void TimerLostUSBLTimer();
  void NoPingReplyTimerTimer();

  // The fix pipeline's view of this window and its nodes now.
  TFixInput MakeFixInput() const;

protected:
  void Activated() override;
  void Deactivated() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildControls();
  void WireNodeEvents();
  void ApplySettings();
  // Every value the window keeps, refreshed from what it shows now.
  void CollectSettings();
  // The set-up popups the settings say were open, opened again.
  void ShowStoredPopups();
  // The rate and range track bars as long as the head's tables (vehicle
  // layout).
  void SizeTrackBarsFromTables();
  // Where each set-up popup opens, in the order of the settings' names
  // (none for the chart popup, which the window does not build).
  std::array<QPoint *, TKorNavSettings::kPopupCount> PopupPositions();
  // The markers the settings hold, read from the event loop a few a turn
  // (their pictures may take seconds together); how many there are.
  int LoadMarkers();
  void LoadSavedMarkersStep();
  // Saved markers not read yet are dropped (Clear All Markers).
  void DropSavedMarkers();
  // The markers shown, then the saved ones not read yet, as they stood.
  void SaveMarkers();
  void StatusMessage(const QString &text);
  // Pictures that markers read from text were refused: said once, in the
  // status line and the event log.
  void SayPicturesRefused(const std::string &text);
  // The range and bearing captions over their columns' headings.
  void PlaceFixCaptions();
  void Beep(int frequency, int durationMs);
  void SetStatusCellColour(int row, uint32_t winColour);
  void ShowTrackedCells(const std::vector<TGridCell> &cells);
  void RespondToPing();
  bool FindSonarWindow();
  bool SonarResponderSharesLine() const;
  void CheckSonarLink(char port, int linkType);
  void SetShipPosHeading(const char *text);
  void BuildTestControls(QWidget *panel, class QVBoxLayout *layout);
  void BuildVehicleReadouts(class QVBoxLayout *layout);
  void BuildMenus();
  void SubscribeGlobals();
  void ApplyTrackedCells(const fx::TrackedCells &cells);
  void ApplyDebugRecord(fx::DebugAction action);
  uint32_t TrackBarFrameColour() const;

  TKorNavFormContext context_;
  TKorNavSettings settings_;
  bool createdReplaying_ = false;
  bool firstPaint_ = true;
  bool showHint_ = true;
  class TKorNavHintFilter *hintFilter_ = nullptr;

  // Nodes.
  TConKorNav *conKorNav1_ = nullptr;
  TConResponder *conResponder1_ = nullptr;
  TConResponderHead *conResponderHead1_ = nullptr;
  TConSolvane *conSolvane1_ = nullptr;
  TConZephAttSen *conZephAttSen1_ = nullptr;
  TConZephAttSen *ahrsSens_ = nullptr;
  TKorNavIns *ins_ = nullptr;
  TKorNavAttitude *attitude_ = nullptr;
  TKorNavTest *test_ = nullptr;

  // Displays.
  TSonCols *korPlotColours_ = nullptr;
  TChartDisplay *chart_ = nullptr;
  TSonPlot *ppi_ = nullptr;
  std::unique_ptr<TPPIHistory> history_;
  QTableWidget *grNavigation_ = nullptr;
  QTableWidget *grPosKorNav_ = nullptr;
  QTableWidget *grTargets_ = nullptr;
  QTableWidget *grDatum_ = nullptr;
  QTableWidget *grShipPos_ = nullptr;
  QTableWidget *gridXYZ_ = nullptr;
  QGroupBox *gbPosKorNav_ = nullptr;
  QGroupBox *gbRawData_ = nullptr;
  QWidget *rawScroll_ = nullptr;
  // The test panel on one line: its rows side by side in a row that
  // scrolls sideways, beside the chart's control strip, for a dock too low
  // to give the panel lines of its own under the display (the scopes wait
  // for the panel's whole form).
  class TScrollingRow *testLine_ = nullptr;
  QWidget *testLineContent_ = nullptr;
  // The panel's rows above its scopes, in their order.
  QList<QWidget *> testRows_;
  bool testOnLine_ = false;
  bool testLineWanted_ = false;
  bool testPanelBusy_ = false;
  // The line under the displays: the chart's control strip, and on a low
  // dock the test panel's line and the compass strip.
  QHBoxLayout *bottomLine_ = nullptr;
  bool stripOnLine_ = false;
  QChartView *chtScope_ = nullptr;
  QChartView *chtScopeData_ = nullptr;
  QComboBox *cbTrackedPosType_ = nullptr;
  QComboBox *cbAutoCentre_ = nullptr;
  // The stored auto-centre choice where this layout cannot show it
  // ("AutoCentre Target" outside the vehicle modes): written back as it
  // was unless the operator chooses another in this layout.
  int autoCentreKept_ = -1;
  QComboBox *cbCharts_ = nullptr;
  QCheckBox *ckShowRawData_ = nullptr;
  QCheckBox *ckUSBLDbgLog_ = nullptr;
  QCheckBox *ckMagCal_ = nullptr;
  QCheckBox *ck4kHz_ = nullptr;
  QCheckBox *ckLSQFlt_ = nullptr;
  std::array<QCheckBox *, 4> cgPlot_{};
  QDoubleSpinBox *seThresholdCalc_ = nullptr;
  QDoubleSpinBox *seThresholdHub_ = nullptr;
  QMenu *containerMenu_ = nullptr;
  QMenu *pmKorNavComment_ = nullptr;
  QMenu *pmKorNav_ = nullptr;
  QMenu *pmTargets_ = nullptr;
  TAttitudeDisplay *attComp_ = nullptr;
  TAttitudeDisplay *attDisp_ = nullptr;
  QWidget *panVehicle_ = nullptr;
  QWidget *panVehicleReadouts_ = nullptr;
  QGroupBox *gbChart_ = nullptr;
  QWidget *panChart_ = nullptr;
  // The sideways-scrolling row that holds pan_Chart, under the displays.
  class TScrollingRow *panChartRow_ = nullptr;
  QWidget *panSBL1_ = nullptr;
  QLabel *panSBL2_ = nullptr;
  QWidget *panNavSelect_ = nullptr;
  QWidget *panMain_ = nullptr;
  QGroupBox *gbDatumPos_ = nullptr;
  QGroupBox *gbAltitude_ = nullptr;
  QCheckBox *ckPPI_ = nullptr;
  // The vehicle layout: its strip above the chart, its panel on the PPI,
  // and the unit selector with the range and bearing panels they share.
  QWidget *panTrevanixChart_ = nullptr;
  QWidget *panTrevanixPPI_ = nullptr;
  QWidget *panPos1_ = nullptr;
  QWidget *panPos4_ = nullptr;
  QComboBox *cmbUnitID_ = nullptr;

  // Tool bar and indicators.
  QToolButton *sbSetup_ = nullptr;
  QToolButton *sbDisplayChart_ = nullptr;
  QToolButton *sbChartControl_ = nullptr;
  THeadSpinPanel *spRange_ = nullptr;
  THeadSpinPanel *spRate_ = nullptr;
  QSlider *sbRange_ = nullptr;
  QSlider *sbRate_ = nullptr;
  QLabel *panRangeVal_ = nullptr;
  QLabel *panRateVal_ = nullptr;
  // Set while a track bar moves the head's controls, so that their echo
  // does not move the bar back.
  bool rangeRateGuard_ = false;
  TLED *masterLED_ = nullptr;
  TLED *led1_ = nullptr;
  TALed *ledPing_ = nullptr;
  TStatusPanel *lblNavHub_ = nullptr;
  TStatusPanel *lblHS4_ = nullptr;
  QLabel *lblRange_ = nullptr;
  QLabel *lblBrg_ = nullptr;
  QLabel *lblUSBLDist_ = nullptr;
  QLabel *lblSignal_ = nullptr;
  QLabel *lblRawHsData_ = nullptr;
  QLabel *lblSDv_ = nullptr;
  QProgressBar *signalBar_ = nullptr;

  // Timers.
  QTimer timerSetup_, timerLostUSBL_, noPingReplyTimer_, resizeTimer_, zoomTimer_, diverAlarmTimer_;
  QTimer responderDelayTimer_;
  TTimerClient *hdgAttTimerClient_ = nullptr;

  // Job, speed of sound, charts.
  TKorNavJobInfo jobInfo_{CurrentJob};
  std::string jobKey_;
  QString dockCaption_;
  bool useSystemVOS_ = true;
  bool settingVOS_ = false;
  double usblSoundVelocity_ = 1500;
  QLineEdit *sbChartVOS_ = nullptr;
  QLineEdit *edtPPIVOS_ = nullptr;
  QAction *pmSetFixedPos_ = nullptr;
  std::string newChartName_;
  bool creatingRelativeChart_ = false;
  // Where the relative chart's picture and definition go: the charts folder
  // and the store's own "Charts" key, or, while a log is replayed, a folder
  // of the replay's own and the replayed settings, so that a replay leaves
  // the live settings as they were.
  std::string RelativeChartFolder();
  std::string RelativeChartRoot() const;
  std::unique_ptr<QTemporaryDir> replayChartsFolder_;
  TLLRec cursorGeo_;
  void ShowVOSInEdits(double vos);
  void ShowVOSSourceLabels();
  void BuildVOSControls(class QVBoxLayout *column);
  void FillChartCombo(const std::vector<std::string> &roots);
  bool ChartViewEvent(QEvent *event);
  TPoint lastMouseDown_;
  // Notes a press on the chart; on the ship-relative chart also where it
  // lies in the world.
  void NoteChartPress(TPoint at);
  // Where the last press lies in the world (the markers' grid): on a world
  // chart its position on the chart's grid, on the ship-relative chart
  // pickedWorld_.
  TENRec PressedInWorld() const;
  // The first marker within 10 pixels each way of a world position (hidden
  // picture targets are never found).
  const TTrackPoint *MarkerNear(const TENRec &world) const;
  // The ship's world grid position (in its own zone, on the chart's
  // ellipsoid) and its latitude and longitude; none while it is unknown.
  std::optional<TENRec> RelativeOrigin(TLLRec &geo) const;
  // Tells the chart where the ship is in the world (the ship-relative
  // chart's origin).
  void NoteRelativeOrigin();
  // The vessel's world grid position (the processor's on the ship-relative
  // chart, whose grid holds the vessel at 0, 0), none while unknown.
  std::optional<TENRec> VesselWorldGrid() const;
  // On the ship-relative chart, the world grid position (in its own zone)
  // that the next marker goes to: the ship's position at the press plus
  // the offset pressed, or the vehicle or position the main window marks.
  // Empty on a world chart, whose grid is the world's.
  std::optional<TENRec> pickedWorld_;
  int64_t selectedMarker_ = -1;
  // The saved markers' lines still to be read, and the budget their
  // pictures share across the turns.
  struct TSavedMarkersRead;
  std::unique_ptr<TSavedMarkersRead> savedMarkers_;
  QPoint insSetupPos_;
  QPointer<class TfrmPopupSolvaneSetup> insSetup_;
  QPoint jobSetupPos_{20, 20};
  QPointer<class TfrmPopupKorNavSetup> jobSetup_;
  void BuildOperatorMenus();
  void ApplyMenuStates(navrules::TNavMenu which, QMenu *menu);
  void PopupAtMouse(QMenu *menu);
  void ChooseTrailFile(bool ship);
  void BuildChartButtonHandlers();
  void BuildPanPad();
  void ShowPanPad(bool vehicle);
  QWidget *panScroll_ = nullptr;
  void RefreshINSSetup();
  void BuildOperatorControls();
  QToolButton *sbINS_ = nullptr;
  QToolButton *sbINS2_ = nullptr;
  void PanStep(int code);
  bool ChartButtonEvent(QWidget *button, QEvent *event);
  void MapEditorClosed(TMapEditorForm &editor, int result);
  QPointer<TMapEditorForm> mapEditor_;
  Qt::KeyboardModifiers zoomShift_;
  bool zoomHeld_ = false;
  int zoomCode_ = 0;
  float zoomAmount_ = 0.075f;
  void BuildPPIControls();
  void BuildYerkKeys(class TFlowRow *bar);
  QLabel *panPPIPos_ = nullptr;
  QDoubleSpinBox *seSampleRate_ = nullptr;
  QWidget *yerkPanel_ = nullptr;
  // The vehicle layout's ping panel on the PPI, the range and rate panel
  // that docks in the chart strip or floats on the PPI, the ship panel.
  QWidget *panPing_ = nullptr;
  QWidget *panControl_ = nullptr;
  QWidget *panPos3_ = nullptr;
  QLabel *panShipPos_ = nullptr;
  // Range and bearing to the selected target or the datum, their frames in
  // its colour; the vehicle layout's "Test" box.
  QWidget *panTargetRB_ = nullptr;
  QColor targetFrameColour_{Qt::black};
  void StyleTargetPanels();
  // Captions beside their values (on the PPI) or over them (in the strip).
  void ArrangeTargetPanels(bool sideBySide);
  // The read-outs' cells for the strip over the chart (true) or the panel
  // on the PPI.
  void PlaceReadoutCells(bool strip);
  QWidget *panTest_ = nullptr;
  QCheckBox *ckShowRawData2_ = nullptr;
  void BuildVehicleSidePanels();
  // The PPI's least height without panels over it.
  static constexpr int kPPILeastHeight = 60;
  // The compass strip's instruments with the displays.
  static constexpr int kCompassStripHeight = 35;
  // Stacks the read-outs' panels under or beside each other as the plot's
  // height allows; the panel's height beside each other, its lowest.
  int StackPPIReadouts(int top);
  // The range and rate panel and the ping panel where the vehicle layout's
  // display puts them.
  void PlaceVehicleSidePanels();
  // The panels floating on the PPI sized to what they show and placed
  // again: at each layout and whenever a text in them needs more room.
  void FitPPIPanels();

  // Read-outs: the working ship attitude and the validity counters.
  TCompassRec workingAttitude_;
  int headingCount_ = 0, tiltCount_ = 0, altitudeCount_ = 0;
  // Ticks left of the head's attitude sensor's last roll and pitch: only
  // its own reports keep them alive; other attitude updates that take the
  // tilt from it take it for no longer.
  int sensorTiltCount_ = 0;
  bool storingExpiredAttitude_ = false;
  // Set while the current job is applied.
  bool applyingJob_ = false;

  // Layout, tracked position and vessel.
  bool vehicleLayout_ = false;
  bool trackedTypeGuard_ = false;
  // The tracked-position type as the operator (or the stored settings)
  // chose it, kept while the combo falls back to a relative frame for want
  // of a world position, and shown again once there is one.
  int trackedTypeChoice_ = 0;
  bool mobileVessel_ = false;
  double xdcrX_ = 0, xdcrY_ = 0;
  TENRec vesselGrid_;
  // The vessel's reference position as the calculation keeps it.
  TNAVPoint vesselNavPoint_;
  QSize laidOutChartSize_;
  void BuildChartGroup(class QVBoxLayout *layout);
  // Makes each row of the test panel a panel of its own, and the line they
  // stand in on a low dock.
  void BuildTestLine();
  // The test panel in its whole form or on one line (the window's column
  // chooses by the room the display keeps).
  void SetTestPanelOnLine(bool line);
  // Plans the column for a height (before each layout of it): where the
  // compass strip and the test panel go so that the display keeps half of
  // the window, and how high the test panel may grow.
  void PlanColumn(const QRect &rect);
  // The compass strip with the displays (false) or on the bottom line
  // (true); the normal layout's only.
  void PlaceCompassStrip(bool onLine);
  // Shows the test panel in its current form while its box is ticked.
  void ShowTestPanel();
  void ArrangeTestPanel();
  void MoveTestRows(bool line);
  // The vehicle layout's chart lists and zoom buttons, at the start of the
  // strip over the chart.
  void DockChartSelectors();
  void BuildVehicleLayoutPanels();
  void BuildPPIVesselItems();
  QAction *pmShipsHeadup_ = nullptr, *pmNorthUp_ = nullptr, *pmShowShipOutline_ = nullptr;
  void BuildVehicleGroup(class QVBoxLayout *layout);
  void ResizeTimerTimer();
  TConGlobals &WindowGlobals() const;

  // Window state.
  std::string chartsFolder_, defaultChartsFolder_, markersFolder_;
  bool chartMode_ = false;
  TENRec viewCentre_;
  std::array<int, kNavRows> navRowUnits_{};
  std::array<uint8_t, 305> alarmStates_{};
  int pingedUnit_ = 0;
  // The unit the status indicator speaks of: the unit of the last
  // positioning record, or the unit pinged last while its answer is
  // awaited. With a slow head the record that comes in is another unit's
  // than the one pinged last.
  int statusUnit_ = 0;
  bool statusAwaited_ = false;
  // Units pinged and not answered by a record since (unit numbers 0..255).
  std::bitset<256> unanswered_;
  bool headAliveSeen_ = false;
  bool headTimedOut_ = false;
  bool usblFitted_ = false;
  bool sonarWindowFound_ = false;
  bool hubModeWarning_ = false;
  bool showUnitMarks_ = true;
  int lastPlottedSlot_ = 0;
  bool shipGpsArrived_ = false;
  bool shipPositionKnown_ = false;
  bool toneSilenceSaid_ = false;
  bool usblReply_ = false;
  // A replay says the link is good only once it has brought positioning
  // records; a log without any must not read "USBL Ok".
  bool replayedNavRecord_ = false;
  bool worldTrack_ = false;
  bool debugFileOpen_ = false;
  // What the raw block put into the detection label; each fix's values
  // follow it.
  QString rawLabelBase_;
  std::array<double, 3> previousRel_{};
  // Per-fix results other parts read.
  double horizontalRange_ = 0, slantRange_ = 0, trueBearing_ = 0, relativeBearing_ = 0;
  TNAVPoint lastUnitFix_;
  // Markers and targets: the editor, the look new markers take, the target
  // rows (marker ids), the selection mode and the targets panel.
  void BuildMarkerControls();
  void BuildTargetsPanel();
  void SetVehicleDisplayOption(bool &option, bool value);
  void MarkerEditorClosed(bool editing, bool withSender, bool savedSonarBitmap);
  void MarkersChangedInVehicleMode();
  void RenumberMarkers();
  void SizeTargetColumns();
  void LoadTargetPicture(int64_t markerId, int row);
  QPointer<TfrmPopupKorNavMarker> markerEditor_;
  bool saveSonarBitmapVisible_ = false;
  bool modalMarkerEditor_ = true;
  bool addingMarker_ = false;
  // A text field of the display configuration popup is being edited.
  bool typingInConfig_ = false;
  bool targetsDocked_ = false;
  bool targetMode_ = true;
  std::vector<int64_t> targetRows_;
  std::vector<int> targetZoneIdx_;
  QWidget *panTargets_ = nullptr;
  QWidget *panThumbnail_ = nullptr;
  QPointer<class TfrmPopupKorNavAppSetup> appSetup_;
  QPointer<class TfrmPopupKorNavConfig> chartConfig_;
  QPointer<class TfrmPopupPPIDisplay> ppiDisplay_;
  QPoint appSetupPos_, chartConfigPos_, ppiDisplayPos_;
  std::string targetRangeText_ = "0m", targetBearingText_ = "0\u00b0";
};
