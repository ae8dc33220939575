#pragma once
// TBasicAppForm: the base of every application window (sonar, profiler,
// sidescan, navigation, video, the sidebar ...). It gives the window its
// identity (its name in the application, its settings path
// "Apps\<application>\<window>", its head key and its GUID), loads its
// settings once when it is first shown and saves them on request, merges its
// own menus into the main menu while it is the active application window,
// passes control codes to the main window and relays four kinds of record
// (head position, auxiliary data, cursor report, alarm) to the clients of
// the application command server.
//
// A window lives in a dock widget of the main window, which owns it.

#include "core/base/Component.h"
#include "core/exchange/AppClasses.h"
#include "core/exchange/ConMsg.h"
#include "core/remote/AppCommandRecords.h"

#include <QList>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QUuid>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QDockWidget;
class QMenu;

class TBasicAppForm;
class TLED;
class TRegistryCtrl;

// The main window as an application window uses it.
class TAppFormHost {
public:
  virtual ~TAppFormHost() = default;
  // Control codes of the hand controller: 10 cycle, 9 zoom, 11 logging.
  virtual void HandleControlCode(char code) = 0;
};

// What the main window's short-cut keys and services ask of a navigation
// window (the navigation window implements it).
class TNavKeyTarget {
public:
  virtual ~TNavKeyTarget() = default;
  // Its add-marker command is running, or a text field of its
  // configuration popup takes the keys: the keys then do nothing.
  virtual bool AddingMarker() const = 0;
  virtual bool TypingInConfig() const = 0;
  virtual bool ChartShown() const = 0;
  // The chart's zoom-in and zoom-out buttons' actions.
  virtual void ChartZoomIn() = 0;
  virtual void ChartZoomOut() = 0;
  // Clears the chart's unit tracks.
  virtual void ClearUnitTracks() = 0;
  // A marker at the vehicle (the L key): the last fix, else the vehicle
  // position stored last, when either is known.
  virtual void MarkVehicle() = 0;
  // A marker at a geographic position (latitude and longitude in degrees),
  // its editor modal or not.
  virtual void ShowPositionOnChart(double lat, double lon, bool modal) = 0;
};

using TAppMsgEvent = std::function<void(QObject *Sender, const QString &Text)>;
using THeadPositionRelay = std::function<void(TBasicAppForm *Sender, const TAppCmdNodePos &Rec)>;
// Auxiliary data: the node and its text (at most 255 characters travel).
using TAuxDataRelay = std::function<void(TBasicAppForm *Sender, TNodes Node, const std::string &Text)>;
// Cursor report (545 bytes) and alarm (16 bytes), laid out by the window.
using TRecordRelay = std::function<void(TBasicAppForm *Sender, const std::string &Rec)>;

// What a window is created with.
struct TAppFormArgs {
  QWidget *dock = nullptr; // the dock widget that will hold it
  bool replaying = false;  // a log was being replayed at creation
  std::string name;        // the window's name in the application
  std::string regPath;     // "Apps\<application>\<window>"; empty: none
  TRegistryCtrl *settings = nullptr;
};
// A window class: creates a window of that class (nullptr: none).
using TAppFormClass = std::function<TBasicAppForm *(const TAppFormArgs &args)>;

class TBasicAppForm : public QWidget {
  Q_OBJECT
  // Where the window's popups open and stay: below its tool bar (the popup
  // base reads it by this name), so that none hides the bar's controls.
  Q_PROPERTY(QRect PopupArea READ PopupArea)

public:
  // Stores name, path and replaying; with a settings store, reads the head
  // ("Head" of the path) and the GUID ("AppGUID"; a new one when empty).
  explicit TBasicAppForm(const TAppFormArgs &args);
  ~TBasicAppForm() override;

  // The whole creation of one application window for the main window: the
  // window of the class in the dock widget (its key the window's GUID, its
  // title the window's name), an item in the Windows menu (and, for a sonar
  // window not named "Talmira", in the Sound menu), then activated.
  // nullptr when there is no class.
  struct TCreation {
    TAppFormHost *host = nullptr;
    QDockWidget *dock = nullptr;
    TRegistryCtrl *settings = nullptr;
    bool replaying = false;
    std::function<void(QAction *)> soundMenuClick;
    QMenu *soundMenu = nullptr;
    std::function<void(QAction *)> windowsMenuClick;
    QMenu *windowsMenu = nullptr;
    QMenuBar *mainMenu = nullptr;
    TAppFormClass formClass;
    TAppClasses appClass = atNull;
    std::string name;
    std::string regPath;
  };
  static TBasicAppForm *CreateAppWindow(const TCreation &c);

  // --- Virtual operations, base behaviour ---
  virtual void LoadSettings() {}
  virtual void SaveSettings() {}
  // Passes the code to the main window.
  virtual void HandleControlKey(char code, int value);
  virtual int GetNodePos(TNodes node) {
    (void)node;
    return 0;
  }
  virtual bool SetNodePos(const TAppCmdNodePos &rec) {
    (void)rec;
    return false;
  }
  // A window that keeps whole records of its nodes (the profiler's head
  // installations) fills the record of rec.Node and answers true.
  virtual bool GetNodeRecord(TAppCmdNodePos &rec) {
    (void)rec;
    return false;
  }
  virtual void DesignColours() {}
  virtual void SelectColourScheme(int index) { (void)index; }
  virtual void GetColourSchemeNames(std::string &text) { text.clear(); }
  virtual int GetColourSchemeIndex() { return 0; }

  // --- Identity ---
  const std::string &WindowName() const { return name_; }
  const std::string &RegPath() const { return regPath_; }
  const std::string &HeadKey() const { return headKey_; }
  const QUuid &AppGUID() const { return guid_; }
  QString AppGUIDText() const { return guid_.toString(QUuid::WithBraces).toUpper(); }
  bool Replaying() const { return replaying_; }
  // The application class the window was created as (atNull when it was
  // built on its own).
  TAppClasses AppClass() const { return appClass_; }
  void SetAppClass(TAppClasses cls) { appClass_ = cls; }
  // The window's own settings store (set by a descendant that has one).
  TRegistryCtrl *WindowSettings() const { return settings_; }
  void SetWindowSettings(TRegistryCtrl *settings) { settings_ = settings; }
  bool HasRegPath() const;
  // LoadSettings has run. It runs once, when the window is first shown (at
  // the next turn of the event loop, or at its first paint if that comes
  // sooner), whether or not the window itself is ever painted.
  bool SettingsLoaded() const { return settingsLoaded_; }
  // Runs LoadSettings unless it has run: what showing the window does.
  void LoadSettingsOnce();
  // The dock widget that holds the window.
  QDockWidget *DockingControl() const;
  // The window a dock widget holds (nullptr for none).
  static TBasicAppForm *FormOf(const QDockWidget *dock);

  // --- Menus ---
  // The window's own top-level menus; each carries an int property
  // "GroupIndex" (a main-menu menu of the same group is replaced while they
  // are merged). One window's menus are merged into a main menu at a time:
  // merging takes out those of the window merged before.
  // The group of a window's own menu: between the main window's Sound and
  // Help menus, a group no main-window menu has, so that File, Windows and
  // the rest stay while the window is active.
  static constexpr int kOwnMenuGroup = 8;
  void SetOwnMenus(const QList<QMenu *> &menus);
  void SetMainMenu(QMenuBar *menu) { mainMenu_ = menu; }
  bool MenuMerged() const { return menuMerged_; }

  // --- Activation ---
  // The active application window (none at start).
  static TBasicAppForm *ActiveAppForm();
  // Makes this the active window (deactivating the one before) and merges
  // its menus; called when the window or one of its controls gets the focus
  // or a click.
  void Activate();
  void Deactivate();

  // --- Messages and relays ---
  void DoAppMessage(const QString &text);
  void RelayHeadPosition(const TAppCmdNodePos &rec);
  void RelayAuxData(TNodes node, const std::string &text);
  void RelayCursorReport(const std::string &rec);
  void RelayAlarm(const std::string &rec);
  // A lamp lit in its true colour, or colour 6 when off.
  static void SetLedState(TLED *indicator, bool on);
  // The master lamp of a window whose head's data requests are paused:
  // blinking orange; running again: data-flash in its true colour.
  static void ShowPauseLamp(TLED *lamp, bool paused);
  // The master lamp as its window loads it, showing the pause in force:
  // blinking orange while paused; running, a lamp saved while paused shows
  // its true colour in data mode again, and one the operator switched off
  // stays off.
  static void ShowPauseInForce(TLED *lamp, bool paused);
  // The master lamp as its node's master state changes: the pause look
  // while paused, else SetLedState.
  static void ShowMasterLamp(TLED *lamp, bool master, bool paused);
  // The tool bar along the window's top that its popups keep clear of.
  void SetPopupToolBar(QWidget *bar) { popupToolBar_ = bar; }
  // The window below the tool bar while the bar shows; the whole window
  // without one.
  QRect PopupArea() const;

  TAppMsgEvent OnAppMessage;
  THeadPositionRelay OnHeadPosition;
  TAuxDataRelay OnAuxData;
  TRecordRelay OnCursorReport;
  TRecordRelay OnAlarm;

  TAppFormHost *Host() const { return host_; }
  void SetHost(TAppFormHost *host) { host_ = host; }

protected:
  bool event(QEvent *e) override;
  // The window became the active application window, or stopped being it.
  virtual void Activated() {}
  virtual void Deactivated() {}

private:
  void MergeMenus();
  void UnmergeMenus();

  std::string name_;
  std::string regPath_;
  std::string headKey_;
  QUuid guid_;
  bool replaying_ = false;
  TAppClasses appClass_ = atNull;
  TRegistryCtrl *settings_ = nullptr;
  bool settingsLoaded_ = false;
  bool loadDue_ = false; // shown: the load waits for the event loop
  bool menuMerged_ = false;
  bool deactivationFlag_ = false;
  QPointer<QMenuBar> mainMenu_;
  QList<QPointer<QMenu>> ownMenus_;
  QList<QPointer<QAction>> hidden_; // main-menu menus hidden while merged
  TAppFormHost *host_ = nullptr;
  QPointer<QWidget> popupToolBar_;
};
