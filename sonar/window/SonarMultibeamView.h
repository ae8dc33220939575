#pragma once
// The multibeam view of a sonar window. When the window's node is a
// multibeam head the window makes one of these with the controls it owns:
// the view puts the plot into multibeam mode, keeps the sonar selector
// ("ID N/C", "ID <n>") and the network-wide selection record in step,
// turns the head's status reports into the status text, the steerable or
// fixed fan and the zoom menu items, clamps and steers the fan from the
// width and direction panels, holds the node's parameters while those
// panels are dragged, follows the plot's flip and inversion, and slows the
// ping rate while a vehicle-mode log runs.
//
// The view attaches itself to the node's multibeam status and parameter
// events, the plot's flip and inversion events, the selector, the
// simulate check box, the mouse on the two panels and the global state's
// selection list. The window calls WidthChanged when either panel changes
// and LogStateChanged from its logger's notify list. What belongs to the
// overlay and to the window's own menus is reached through the hooks.

#include "core/base/Bytes.h"
#include "core/globals/GlobalRecords.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;
class TConGlobals;
class TConSonar;
class TSonPlot;

// The window's controls the view works on; any of them may be missing.
struct TMultibeamViewParts {
  TConSonar *Node = nullptr;
  TSonPlot *Plot = nullptr;
  QComboBox *Select = nullptr;    // the sonar selector
  QLabel *StatusText = nullptr;   // red status text (when the window has no status hook)
  QWidget *Width = nullptr;       // fan width panel (degrees)
  QWidget *Dir = nullptr;         // fan direction panel (degrees)
  QWidget *Resolution = nullptr;  // hidden in the multibeam view
  QWidget *TalmiraYerk = nullptr; // the expand and cycle keys: shown with several windows
  QCheckBox *Simulate = nullptr;  // re-applies the parameter record
  QWidget *ColBar = nullptr;      // service mode only
  QWidget *DynRange = nullptr;    // service mode only
  QWidget *Back = nullptr;        // hidden: the plot is shown
  QWidget *Toolbar = nullptr;     // takes the focus after a selection
  // The hand-controller panel's look keys.
  QWidget *LookUp = nullptr, *LookDown = nullptr, *LookLeft = nullptr, *LookRight = nullptr;
  QWidget *CentreDisplay = nullptr;
  QAction *SonarMenu = nullptr; // captioned "Talmira"
  QAction *AcousticZoom = nullptr, *Zoom = nullptr, *ZoomSetup = nullptr;
};

// What the view needs of the overlay and the window.
struct TMultibeamViewHooks {
  std::function<bool()> ReplayWindow;       // the window replays a log
  std::function<bool()> VehicleMode;        // "/ZKW" or "/VZKW"
  std::function<int()> WindowCount;         // windows of the application
  std::function<bool()> OverlayShown;       // the overlay display is on
  std::function<bool()> OverlayWideFan;
  std::function<void(bool)> SetOverlayWideFan;
  std::function<void()> RedrawOverlay;
  std::function<void()> OverlayFanChanged;  // geometry dirty, all layers redrawn
  std::function<void(bool)> SetControlDragging;
  std::function<void(uint8_t)> SetOverlayCfg50Two; // parameter byte 34
  std::function<void()> RebuildPlotAndOverlay;     // after a selection change
  std::function<bool()> AcousticZoomPopupOpen;
  std::function<void(char code)> ControlKey;       // the window's control keys
  std::function<void(const std::string &)> ShowMessage;
  // The head moved between a fixed and a steerable fan (the plot's flag
  // changed).
  std::function<void(bool)> SteerableChanged;
  // The window's status text (shown in red).
  std::function<void(const QString &)> StatusText;
};

class TSonarMultibeamView : public QObject {
  Q_OBJECT

public:
  // Offsets of the multibeam status record.
  static constexpr size_t kStatusVersion = 8, kStatusId = 10, kStatusModel = 24, kStatusAlarms = 72,
                          kStatusFlags = 94, kStatusLinkA = 96, kStatusLinkB = 98, kStatusLinkC = 106,
                          kStatusLinkD = 108;
  static constexpr size_t kStatusMinLength = kStatusLinkD + 2;
  static constexpr uint16_t kZoomVersion = 8194; // above it the head offers the acoustic zoom
  static inline const QColor kSteerColour = QColor(0, 255, 255);
  static inline const QColor kFixedColour = QColor(213, 222, 242);

  TSonarMultibeamView(const TMultibeamViewParts &parts, const TMultibeamViewHooks &hooks, QObject *parent = nullptr);
  ~TSonarMultibeamView() override;

  // The view's set-up: at creation without reset, when the head moves
  // between a fixed and a steerable model with reset.
  void Setup(bool reset);
  // Shows the expand and cycle keys while the application has more than one
  // window: at the set-up, and again once an application being opened has
  // made all its windows.
  void ShowWindowKeys();

  // Handlers.
  void StatusReport(ByteSpan record);
  void ParamsReport();
  void SimulateClicked();
  void SelectorChanged();
  void SelectionChanged();
  // The node has taken its head's configuration: a sonar it names joins the
  // selector, and is chosen while the operator has chosen none.
  void NodeConfigured();
  void WidthChanged();
  void SteeringPressed(bool down);
  void PlotFlipped();
  void PlotInverted();
  void LogStateChanged(bool logging);

  // The identifier of a selector text: 0 for "ID N/C" or anything else.
  static uint16_t ItemId(const QString &text);
  static QString ItemText(uint16_t id);

  bool Logging() const { return logging_; }
  bool ZoomSuspended() const { return zoomSuspended_; }
  uint8_t SavedInterPing() const { return savedInterPing_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Highlight(QWidget *w, const QColor &c, bool enabled);
  void ApplySonarId(uint32_t id);
  void ApplyInterPing(uint8_t index);
  bool HasItemFor(uint16_t id) const;
  void SetStatusText(const QString &text);
  TConGlobals *Globals() const;

  TMultibeamViewParts p_;
  TMultibeamViewHooks h_;
  QPointer<TConSonar> node_;
  QPointer<TSonPlot> plot_;
  QPointer<TConGlobals> globals_;
  bool holding_ = false;
  bool operatorChose_ = false; // the operator has chosen in the selector
  bool logging_ = false;
  bool zoomSuspended_ = false;
  uint8_t savedInterPing_ = 0;
};
