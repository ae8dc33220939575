#pragma once
// TDrosnaMainForm: the main window. A docking site for the windows of the
// open application, the main menu, a tool bar of four button groups, the
// status bar (clock, interface card, LAN resets, serial port, hand
// controller, status text, user message) and the list of open application
// windows. It reads the command line, runs the setup wizard on a first
// start, opens the current application (switching the data module's nodes
// on), keeps the main-window settings, and closes down in order.
//
// The menus' commands are in MainFormMenus.cpp; opening, laying out and
// closing applications in MainFormApps.cpp.

#include "core/base/NotifyList.h"
#include "shell/AppClassTable.h"
#include "shell/AppList.h"
#include "shell/CommandLine.h"
#include "shell/DataMod.h"
#include "shell/ScreenCapt.h"
#include "shell/ScrnCapSetupForm.h"

#include <QHash>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;
class TStatusPanel;
class TTimerClient;
class TTimerList;

class QPrinter;
class TfrmPopup;
class TKeyDispatcher;
class TSaveToAviThread;

class TDrosnaMainForm : public QMainWindow, public TDataModWindow, public TAppFormHost {
  Q_OBJECT

public:
  static constexpr int kStatusPanels = 7; // six of the status bar and the user message
  static constexpr int kUserMessagePanel = 6;
  static constexpr const char *kTitle = "Drosna Pro";
  // The operator's list of programs "CmdLine" may start: a comma text under
  // a key that settings imports cannot reach.
  static constexpr const char *kTrustedKey = "\\SOFTWARE\\Brekkanso\\DrosnaTrusted";
  static constexpr const char *kTrustedPrograms = "CmdLinePrograms";

  // arguments: the program's real arguments (without the program itself).
  TDrosnaMainForm(TDataMod &dataMod, const TAppClassTable &classes, const QStringList &arguments = {},
                  QWidget *parent = nullptr);
  ~TDrosnaMainForm() override;

  TDataMod &DataMod() const { return dataMod_; }
  TAppList &AppList() { return appList_; }
  // False when the settings store did not load: the window asked the
  // program to end.
  bool Started() const { return started_; }

  // --- Status bar ---
  TStatusPanel *StatusPanel(int index) const;
  void SetStatusText(const QString &text) override;
  void SetStatusPanel(int index, const QString &text) override;
  // Panel 5, emptied on the second shared tick after.
  void SetStatusMessage(const QString &text) override;
  void ShowBeaconMessage(const QString &text) override;
  bool DisableLanCounter() const override { return disableLanCounter_; }
  // The user message of the command server's clients (panel 6).
  void SetUserMessage(const QString &text) override;
  QString UserMessage() const override;
  QWidget *Form() override { return this; }
  TAppList *Apps() override { return &appList_; }
  bool LoggingToolsShown() const override { return ToolbarGroupShown(tgLogging); }
  bool PrintingToolsShown() const override { return ToolbarGroupShown(tgPrinting); }
  bool StatusBarShown() const override;
  void ShowBars(bool printing, bool logging, bool statusBar) override;

  // --- Applications (MainFormApps.cpp) ---
  void OpenApp(const std::string &name) override;
  void CloseApp() override;
  const std::string &OpenAppName() const { return openApp_; }
  void BuildAppWindows();
  // The window named in the docking control; none when its class has no
  // window.
  void dcFormCreate(QDockWidget *dock, const std::string &name);
  void LoadDockingLayout(const std::vector<std::string> &fields);
  void SaveDockingState();
  void ShowSidebar(bool visible);
  void ToggleSidebar();
  bool SidebarVisible() const { return sidebarVisible_; }
  int SidebarSide() const { return sidebarSide_; }
  QDockWidget *SidebarDock() const { return sidebarDock_; }
  // The dock widgets of the open application's windows, in "AppConfig"
  // order (a "BLANK" name has none).
  const std::vector<QDockWidget *> &AppDocks() const { return appDocks_; }

  // --- Start-up and close-down ---
  void ProcessCommandLine(const std::vector<TCmdLineItem> &items);
  QString MakeCaption(const std::string &app) const;
  void RebuildAppMenu();
  void SetAppLoaded(bool loaded);
  bool AppLoaded() const { return appLoaded_; }
  TNotifyList &MoveSizeNotifyList() { return moveSizeList_; }
  TNotifyList &AppLoadedNotifyList() { return appLoadedList_; }
  const std::string &RequestedApp() const { return requestedApp_; }
  const std::string &ReplayFile() const { return replayFile_; }
  const std::string &PreviousApp() const { return previousApp_; }
  bool CommandServerOn() const { return commandServerOn_; }
  bool RemotePeersAllowed() const { return remotePeersAllowed_; }
  bool SonarOnlySnapshots() const { return sonarOnlySnapshots_; }
  bool ZKWMode() const { return zkwMode_; }
  bool VZKWMode() const { return vzkwMode_; }
  bool VehicleMode() const { return zkwMode_ || vzkwMode_; }
  const TCmdLineResult &CommandLine() const { return cmdLine_; }
  // Cleared while a window is undocked, set again two ticks later.
  bool PlottingAllowed() const { return plottingEnabled_; }

  // --- Logging and replay display (MainFormMenus.cpp) ---
  void SaveAllWindowSettings() override { appList_.SaveAll(); }
  void ShowLogState() override;
  void UpdateLoggingDisplay() override;
  void ShowReplayOpen() override;
  void ShowReplayFinished() override;
  bool ClosingWhileReplaying() const override { return closingWhileReplaying_; }
  // The window is closing or gone: the program ends.
  bool Closing() const { return closing_ || destroying_; }

  // --- Commands (MainFormMenus.cpp) ---
  void HandleControlCode(char code) override;
  // F7 and the hand controller: automatic logging on, or the log stopped.
  void ToggleLogging();
  // F8, in a vehicle mode: Record, or the log stopped.
  void ToggleRecording();
  // F5 / F6, in a vehicle mode: the first ordinary (multibeam) sonar
  // window's position marked on the navigation chart, with the mark and
  // target-snapshot flags set meanwhile.
  void MarkSonarPosition(bool multibeam);
  bool MarkingSonarPosition() const { return markSonarPosition_; }
  bool MarkingMultibeamPosition() const { return markMultibeamPosition_; }
  bool TargetSnapshot() const { return targetSnapshot_; }
  // Printing and snapshots: the window printed on the current printer
  // (after the menu has closed; the print dialog unless quick print is on),
  // the page setup of that printer, and snapshots in the snapshot folder:
  // the whole window, or with sonar-only snapshots (and for a named target)
  // the sonar's picture with its world file; one per sonar window with
  // "ScrnCapMultiSonar". Named by the time (or the sonar's suffix, or the
  // base name and number) with quick print, else asked for; BMP or TIF by
  // the name's extension. SaveSnapshot answers the file.
  void Print();
  void PrinterSetup();
  void SnapshotCommand();
  std::string SaveSnapshot(const std::string &name = std::string());
  // A snapshot for a navigation target (the target's text as its name),
  // with the target-snapshot flag set meanwhile.
  std::string SaveTargetSnapshot(const std::string &name);
  // The sonar-only snapshot: the preferred sonar window's plot picture cut
  // to a square around the sonar (turned to north when its plot asks), and
  // its world file (empty when the sonar has no position).
  QImage ComposeSonarPicture();
  TWorldFileRecord WorldFileFor();
  // Sonar-only snapshots: the "-H" switch or "ScrnCapSonarOnly".
  bool SonarOnlySnapshotsOn() const;
  // The name the active sonar window gives its snapshots.
  const std::string &SnapshotSuffix() const { return snapshotSuffix_; }
  void SetSnapshotSuffix(const std::string &text) { snapshotSuffix_ = text; }
  QPrinter &Printer();
  int SnapshotFormat() const { return scrnCapImgFmtIdx_; }
  std::function<void()> OnPrinted; // a print has gone to the printer
  // The window has closed: the program ends, whatever other windows still
  // stand (a message box, an undocked window).
  std::function<void()> OnClosed;
  // Screen capture to AVI: Start (a second start stops), Stop, the timer's
  // tick (size limits, thread failure, the next frame).
  void StartCapture();
  void StopCapture();
  void CaptureTimerTick();
  bool Capturing() const { return captureThread_ != nullptr; }
  TSaveToAviThread *CaptureThread() const { return captureThread_.get(); }
  QTimer *CaptureTimer() const { return captureTimer_; }
  void SetCaptureSettings(const std::string &folder, const std::string &base, bool numbered, int maxRate) {
    scrnCapFilePath_ = folder, scrnCapFileBaseName_ = base, scrnCapUseBase_ = numbered, scrnCapRate_ = maxRate;
  }
  // The five values of the capture setup popup, and the popup itself (the
  // Capture Setup button): modal, its values taken back however it closes.
  TScrnCapSettings CaptureSettings() const;
  void SetCaptureSettings(const TScrnCapSettings &values);
  void ShowCaptureSetup();
  int CaptureResolution() const { return scrnCapResIdx_; }
  // File > Screen > Settings: the rate, compression and resolution items
  // checked as the settings stand when it opens.
  void CaptureSettingsMenuPopup();
  // A marker at the position on the navigation window's chart; nothing
  // without a navigation window.
  void ShowPositionOnNavChart(double lat, double lon, bool modal);
  void SelectApplication(QAction *item);
  void LoadSavedConfiguration(QAction *item);
  void RebuildLoadSettingsMenu();
  void SaveSettingsCommand();
  void LoadUtilitySettings(const std::string &key);
  void SaveUtilitySettings(const std::string &key);

  // --- Utility windows (MainFormUtilities.cpp) ---
  // The popups of the Utilities menu, in the order of their settings.
  enum TUtilityWindow { uwGPS, uwSubCompass, uwCompass, uwAuxDevice, uwNavCentre };
  // The window exists and shows.
  bool UtilityWindowShowing(TUtilityWindow w) const;
  // Opens it at its remembered position when it does not show; closes it.
  void ShowUtilityWindow(TUtilityWindow w, bool show);
  void ToggleUtilityWindow(TUtilityWindow w);
  // Keeps in the settings whether the operator left the window open, as
  // the utility settings keep it, so that an application opened again
  // (after a replay, say) shows it as it was left.
  void StoreUtilityWindowShown(TUtilityWindow w, bool shown);
  // Where the application's windows are docked: below the menus, beside
  // the tool bar, above the status bar (the utility popups keep to it).
  QRect DockingSite() const;
  // Brings the popups the main window holds (the utility windows, the
  // sound set-up) over the application's windows, which are made after
  // them when an application opens, and keeps them to the docking site of
  // the tool bar now shown; again once the main window's layout has
  // followed (a tool bar hidden by the Setup application comes back).
  void KeepPopupsOverApps();
  // Places a panel the main window holds (a utility window, the sound
  // set-up) in the docking site: where the operator last dragged it, else
  // at the nearest place clear of the application windows' tool bars.
  void PlacePanel(TfrmPopup *panel);
  bool PlacedByOperator(const TfrmPopup *panel) const;
  TfrmPopup *UtilityWindow(TUtilityWindow w) const;
  // The ship-compass window, which the navigation window holds while it
  // feeds it from an attitude sensor of its own: held, the window takes no
  // readings of the ship compass. Nothing happens while it is closed.
  bool CompassWindowShowing() const { return UtilityWindowShowing(uwCompass); }
  void SetCompassWindowHold(bool hold);
  void SetMenusVisible(bool visible);
  void RefreshCommandImages();
  void ToggleToolbarGroup(int group);
  void ToggleLargeIcons();
  void ToggleAlwaysOnTop();
  void ToggleQuickPrint();
  void PlayCommand();
  // Replays a log as Log > Play does (the one chosen in the file dialog
  // when none is named) and sets the log commands for the replay.
  void ReplayLog(const std::string &file);
  void RecordCommand();
  void StopCommand();
  void CycleCommand();
  void ZoomCommand();
  // Utilities > Com Setup: the channel setup with the links off, switched on
  // again afterwards when they were on.
  void ComSetupCommand();
  // Sound > Setup: the sonification node's setup window, opened or closed.
  void SoundSetupCommand();
  void WindowMenuClick(QAction *item);
  void ShowHelpFile(QAction *item);
  void ShowGuide();
  // Runs the application setup wizard modally and carries out its result.
  void OpenAppWizard();
  bool WizardRunning() const { return wizardRunning_; }
  // The first start's wizard waits for the window to show.
  bool WizardDue() const { return wizardDue_; }

  // The shared tick of the main window and the clock's timer.
  void TimerTick();
  void TimeDateTimerTimer();

  // --- Menus and buttons, for the commands and the tests ---
  struct TMenus {
    QMenu *file = nullptr, *print = nullptr, *screen = nullptr, *settings = nullptr, *loadSettings = nullptr,
          *apps = nullptr, *utilities = nullptr, *view = nullptr, *toolbar = nullptr, *log = nullptr,
          *windows = nullptr, *sound = nullptr, *help = nullptr, *captureSettings = nullptr, *compression = nullptr,
          *resolution = nullptr;
  };
  struct TItems {
    QAction *quickPrint = nullptr, *setupPrinter = nullptr, *print = nullptr, *startCapture = nullptr,
            *stopCapture = nullptr, *captureSettings = nullptr, *snapshot = nullptr, *exit = nullptr,
            *saveSettings = nullptr, *environment = nullptr, *alwaysOnTop = nullptr, *gps = nullptr,
            *subCompass = nullptr, *shipCompass = nullptr, *auxDevice = nullptr, *comSetup = nullptr,
            *gpsDiag = nullptr, *compassDiag = nullptr, *auxDiag = nullptr, *baroDiag = nullptr, *navCentre = nullptr,
            *sidebar = nullptr, *largeIcons = nullptr, *play = nullptr, *record = nullptr, *stop = nullptr,
            *logSetup = nullptr, *cycle = nullptr, *zoom = nullptr, *soundSetup = nullptr, *guide = nullptr,
            *sysInfo = nullptr, *about = nullptr;
    std::array<QAction *, 4> toolbarGroups{}; // printing, logging, capture, sidebar
    std::array<QAction *, 4> popupGroups{};   // the same in the tool bar's pop-up menu
    QAction *popupLargeIcons = nullptr;
    std::array<QAction *, 9> captureRates{};       // 1 .. 30 fps
    std::array<QAction *, 5> captureResolutions{}; // 160x120 .. 1024x768
  };
  struct TButtons {
    QAction *play = nullptr, *record = nullptr, *stop = nullptr, *fileSetup = nullptr, *sep1 = nullptr,
            *print = nullptr, *printerSetup = nullptr, *quickPrint = nullptr, *sep3 = nullptr, *sidebar = nullptr,
            *sep2 = nullptr, *startCapture = nullptr, *stopCapture = nullptr, *captureSetup = nullptr,
            *snapshot = nullptr;
  };
  enum TToolbarGroup { tgPrinting, tgLogging, tgCapture, tgSidebar };
  const TMenus &Menus() const { return menus_; }
  const TItems &Items() const { return items_; }
  const TButtons &Buttons() const { return buttons_; }
  QToolBar *ToolBar() const { return toolBar_; }
  bool LargeIcons() const { return largeIcons_; }
  bool QuickPrint() const { return quickPrint_; }
  bool UseShortCutKeys() const { return useShortCutKeys_; }
  bool ToolbarGroupShown(int group) const;

protected:
  void closeEvent(QCloseEvent *event) override;
  bool event(QEvent *e) override;

private:
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildCaptureSettingsMenu();
  void FormCreate(const QStringList &arguments);
  void FormCloseQuery();
  void FormDestroy();
  void ReadMainSettings();
  void WriteMainSettings();
  void SetGroupShown(int group, bool shown);
  void ApplyLargeIcons();
  void AddHelpFileItems();
  void UpdateAppsMenuChecks(const std::string &name);
  void ClearAppWindowItems();
  void ApplyDockPlan(const std::vector<std::string> &fields);
  // Puts windows the plan stacked into tabs while the main window cannot be
  // made small enough for its screen: at once, and again whenever the
  // windows' least sizes change (they grow as the windows read their
  // settings), for as long as the application is open.
  void TabDocksTallerThanTheScreen();
  void WireSidebarDock();
  void OpenCommandServer();
  std::string AppKey() const { return "Apps\\" + openApp_; }
  // The key of the open application's docking layout: in the live settings
  // ("\SOFTWARE\Brekkanso\Drosna\Apps\" and its name), or while a log
  // replays in the recorded ones, so that a replay neither takes nor
  // overwrites the operator's layout.
  std::string DockingKey() const;
  // Where the sidebar's identity is kept, by the same rule.
  std::string SidebarGuidKey() const;
  bool StartProgramAllowed(const std::string &program) const;

  TDataMod &dataMod_;
  const TAppClassTable &classes_;
  TAppList appList_;
  TCmdLineResult cmdLine_;
  bool started_ = true;

  // Start-up state.
  std::string previousApp_, openApp_, requestedApp_, replayFile_;
  bool firstOpen_ = true;
  bool commandServerOn_ = true;
  bool remotePeersAllowed_ = true;
  bool sonarOnlySnapshots_ = false;
  bool zkwMode_ = false, vzkwMode_ = false;
  // The vehicle modes as they were when a replay started; stopping the
  // replay brings them back.
  bool savedZkwMode_ = false, savedVzkwMode_ = false;
  bool layoutDone_ = false;
  bool closingWhileReplaying_ = false;
  bool loadingSettings_ = false;
  bool windowsSavedAtClose_ = false; // the close query saved the open application's windows
  bool placementToApply_ = false;
  bool livePlacementDue_ = true; // no live application has placed the window yet
  bool appLoaded_ = false;
  bool wizardRunning_ = false;
  bool wizardDue_ = false;
  bool zooming_ = false;
  bool destroying_ = false;
  bool closing_ = false;
  TNotifyList moveSizeList_, appLoadedList_;

  // Main-window settings.
  bool quickPrint_ = false;
  TKeyDispatcher *keyDispatcher_ = nullptr; // owned as a child
  TScreenCapt capt_;
  std::unique_ptr<TSaveToAviThread> captureThread_;
  QTimer *captureTimer_ = nullptr;
  bool captureSizeWarned_ = false, captureSizeStopped_ = false;
  std::unique_ptr<QPrinter> printer_;
  bool targetSnapshot_ = false, markSonarPosition_ = false, markMultibeamPosition_ = false;
  std::string printPath_, snapshotBaseName_ = "ImgBase", snapshotSuffix_;
  bool snapshotUseBase_ = true;
  int scrnCapRate_ = 15, scrnCapResIdx_ = 1, scrnCapCodecIdx_ = 0, scrnCapImgFmtIdx_ = 0;
  std::string defaultCodec4CC_ = "FFDS", scrnCapFilePath_, scrnCapFileBaseName_ = "DrosnaCapture";
  bool scrnCapUseBase_ = false;
  std::string vehicleChanMenu_, sbgAHRSChanMenu_ = "SBG";
  bool useShortCutKeys_ = false, disableLanCounter_ = false, largeIcons_ = false, navCenOn_ = false;
  // A utility window's place before the operator chose one.
  static constexpr QPoint kUtilityDefaultPosition{0, 20};
  std::array<QPoint, 5> utilityPositions_{kUtilityDefaultPosition, kUtilityDefaultPosition, kUtilityDefaultPosition,
                                          kUtilityDefaultPosition, kUtilityDefaultPosition};
  std::array<QPointer<TfrmPopup>, 5> utilityWindows_;
  // The remembered places (of a utility window, of the sound set-up) that
  // are the operator's, who dragged the panel there, with that place; the
  // program places the others clear of the tool bars again, and keeps
  // those it has placed in this run in programPlaces_. A place read from
  // the settings before the panel was placed or dragged in this run is the
  // operator's unless it is the default.
  QHash<const QPoint *, QPoint> operatorPlaces_;
  QSet<const QPoint *> programPlaces_;
  std::array<bool, 4> groupShown_{true, true, true, true};
  bool sidebarVisible_ = false;
  int sidebarSide_ = 3;
  int statusMessageCountdown_ = 0;
  uint8_t lastState_ = 255;
  QRect lastPlacement_;
  int undockPause_ = 0;
  bool plottingEnabled_ = true;
  QString helpFile_;

  // Widgets.
  TMenus menus_;
  TItems items_;
  TButtons buttons_;
  QToolBar *toolBar_ = nullptr;
  QMenu *toolbarPopup_ = nullptr;
  std::array<TStatusPanel *, kStatusPanels> panels_{};
  QDockWidget *sidebarDock_ = nullptr;
  std::vector<QDockWidget *> appDocks_;
  // Windows the application's plan stacked below another, each with the
  // first window stacked there, whose place it would share as a tab; the
  // last first.
  std::vector<std::pair<QPointer<QDockWidget>, QPointer<QDockWidget>>> stackedDocks_;
  bool tabbingDue_ = false;
  int windowsFixedItems_ = 0, soundFixedItems_ = 0;
  int appsMenuChecked_ = -1;
  QTimer timeDateTimer_;
  QPointer<::TTimerList> timerList_;
  TTimerClient *timerClient_ = nullptr;
};
