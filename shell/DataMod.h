#pragma once
// TDataMod: the one non-visual container that owns the program's shared
// objects: the settings store, the shared tick and clock, the logger, the
// node exchange with its socket side, the link group, the application
// command server, the global-state node, the sonification and attitude
// nodes, the navigation centre, twenty generic serial-device nodes, ten
// data processors and the about box. It is the composition root: every
// object is built here, handed what it uses, and wired to the others.
//
// Its code is wiring: device lines from the generic nodes go into the
// processors and their results into the global-state node; changes of
// global values and of the logger go to the command server's clients; the
// link group's state goes to the main window's status bar. Nodes are
// switched on and off by the main window when an application opens and
// closes; the data module switches them off once more at the end.
//
// Order: the components are created in a fixed order, then each that has a
// start step runs it (the "loaded" pass) in the same order, then the
// creation handler runs (processors, subscriptions, version, event log).
// Steps() records both passes; the destructor's five numbered steps are
// written as traces "DataMod Destroy #1" .. "#5".

#include "core/base/Component.h"
#include "core/globals/GlobalRecords.h"
#include "links/ComPortMap.h"
#include "shell/DataModSeams.h"

#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TAboutBox;
class TAppList;
class TAuxCTDProcessor;
class TAuxProcessor;
class TBarometerProcessor;
class TCompassProcessor;
class TConExchange;
class TConGeneric;
class TConGlobals;
class TConNavCentre;
class TConQelGroup;
class TConNode;
class TGPSProcessor;
class TLogger;
class TMarkerProcessor;
class TNavBeaconProcessor;
class TPipetrackerProcessor;
class TRegistryCtrlV4;
class TSBGProcessor;
class TSocketExchangePeers;
class TTimeNow;
class TTimerList;

// The main window as the data module's handlers use it.
class TDataModWindow {
public:
  virtual ~TDataModWindow() = default;
  // Status bar: panel 5 (the status text), panels 1 to 4, and a message
  // in panel 5 that clears itself after two ticks.
  virtual void SetStatusText(const QString &text) = 0;
  virtual void SetStatusPanel(int index, const QString &text) = 0;
  virtual void SetStatusMessage(const QString &text) = 0;
  virtual void ShowBeaconMessage(const QString &text) = 0;
  // "DisableLanCounter" of the main window's settings.
  virtual bool DisableLanCounter() const = 0;
  // Every application window saves its settings.
  virtual void SaveAllWindowSettings() = 0;
  // Record, Play and Stop (items and buttons) after a log started or ended.
  virtual void ShowLogState() = 0;
  virtual void UpdateLoggingDisplay() = 0;
  // A replay has opened (Record off, Play on and pressed, Applications
  // off) or finished (the reverse).
  virtual void ShowReplayOpen() = 0;
  virtual void ShowReplayFinished() = 0;
  virtual void OpenApp(const std::string &name) = 0;
  virtual void CloseApp() = 0;
  // The close query found a replay running: the replay's end must not
  // reopen the application.
  virtual bool ClosingWhileReplaying() const = 0;

  // --- What the application command server's handlers use ---
  // The window itself: caption, icon, position, border, closing.
  virtual QWidget *Form() { return nullptr; }
  // The open application's windows.
  virtual TAppList *Apps() { return nullptr; }
  // The user message of the status bar.
  virtual QString UserMessage() const { return QString(); }
  virtual void SetUserMessage(const QString &) {}
  // The logging and printing tool-bar groups and the status bar.
  virtual bool LoggingToolsShown() const { return false; }
  virtual bool PrintingToolsShown() const { return false; }
  virtual bool StatusBarShown() const { return false; }
  virtual void ShowBars(bool /*printing*/, bool /*logging*/, bool /*statusBar*/) {}
};

class TDataMod : public TComponent, private TSerialLineReporter {
  Q_OBJECT

public:
  // The settings root of the program.
  static constexpr const char *kRegPath = "\\SOFTWARE\\Brekkanso\\Drosna";
  static constexpr const char *kInvalidBeaconText = "Invalid Beacon Data - Check String Formatting!!";

  // Builds and wires everything; seams that are empty are done without.
  explicit TDataMod(TDataModSeams seams = {}, QObject *owner = nullptr);
  ~TDataMod() override;

  // --- The shared objects ---
  TRegistryCtrlV4 *AppReg() const { return appReg_; }
  ::TTimerList *TimerList() const { return timerList_; }
  TLogger *Logger() const { return logger_; }
  ::TTimeNow *TimeNow() const { return timeNow_; }
  TConExchange *MainConnection() const { return mainConnection_; }
  TConQelGroup *QelGroup() const { return qelGroup_; }
  TAppCommandServerPort *AppCommsServer() const { return appCommsServer_.get(); }
  TConGlobals *ConGlobals1() const { return conGlobals_; }
  TConNode *SonarSound() const { return sonarSound_; }
  TConNode *ConAttitude1() const { return conAttitude_; }
  TConNavCentre *ConNavCentre() const { return conNavCentre_; }
  TAboutBox *AboutDlg() const { return aboutDlg_; }
  // The generic node at a device address; nullptr for other addresses.
  TConGeneric *GenericNode(TNodes node) const;
  // Every generic node, in creation order.
  const std::vector<TConGeneric *> &GenericNodes() const { return generics_; }

  // The main window, once it exists (its handlers write there).
  void SetMainWindow(TDataModWindow *window) { window_ = window; }
  TDataModWindow *MainWindow() const { return window_; }

  // Switches the nodes of an open application on, in the order the
  // application's opening asks: exchange, global state, link group (off
  // while replaying), attitude node, the generic nodes and the sonification
  // node. SwitchOffNodes is the closing's order, without the exchange,
  // which SwitchOffExchange ends (with every node still registered).
  void SwitchOnNodes(bool allowRemoteConnects);
  void SwitchOffNodes();
  void SwitchOffExchange();

  // The creation and start steps as they ran ("create AppReg", "loaded
  // AppReg", "processors", ...).
  const std::vector<std::string> &Steps() const { return steps_; }

  // Writes the logging status into the main window's status text.
  void LogStatus();
  // Reads the program's version ("Version 2.25", "(Build 591)") from
  // QCoreApplication::applicationVersion(); "No version information found"
  // when it has none.
  void ReadVersionInfo();
  bool VideoSizeWarningGiven() const { return videoSizeWarning_; }

private:
  template <class T> T *Create(T *object, const char *name);
  void Loaded(const char *name);
  void CreateGenerics(std::initializer_list<std::pair<const char *, TNodes>> nodes);
  void WireLogger();
  void WireLinkGroup();
  void WireGenerics();
  void CreateProcessors();
  void Subscribe();
  void Unsubscribe();
  void ReportUnusableSettings();
  // Serial lines that cannot be opened, and their recovery: one event-log
  // line each, and the serial panel of the status bar.
  void LineFailed(uint32_t port, const std::string &text) override;
  void LineRecovered(uint32_t port, const std::string &text) override;
  void ShowLineStates();
  // The generic-data handler: routes a device line by its node's address.
  void GenericWrite(TConNode *sender, TDateTime time, const uint8_t *msg, uint16_t len, uint16_t genType);
  void Aux(TConNode *sender, const std::string &aux);
  void RouteLine(TNodes node, const std::string &text, TDateTime time, bool fromAux);
  // Size text of a video file as the logging status shows it ("" up to
  // 1000 bytes), giving the once-only warning near the 2 GB limit.
  std::string VideoSizeText(int64_t size, bool second);

  TDataModSeams seams_;
  std::vector<std::string> steps_;
  TDataModWindow *window_ = nullptr;

  TRegistryCtrlV4 *appReg_ = nullptr;
  ::TTimerList *timerList_ = nullptr;
  TLogger *logger_ = nullptr;
  ::TTimeNow *timeNow_ = nullptr;
  TConExchange *mainConnection_ = nullptr;
  std::unique_ptr<TSocketExchangePeers> peers_;
  // The program's link kinds, unless the seams bring their own.
  std::unique_ptr<TQelLinkFactory> links_;
  TConQelGroup *qelGroup_ = nullptr;
  std::unique_ptr<TAppCommandServerPort> appCommsServer_;
  TConGlobals *conGlobals_ = nullptr;
  TConNode *sonarSound_ = nullptr;
  TAboutBox *aboutDlg_ = nullptr;
  TConNode *conAttitude_ = nullptr;
  TConNavCentre *conNavCentre_ = nullptr;
  std::vector<TConGeneric *> generics_;
  std::array<TConGeneric *, 256> byNode_{};

  // The ten processors of the device lines, in creation order.
  std::unique_ptr<TPipetrackerProcessor> pipetracker_;
  std::unique_ptr<TCompassProcessor> shipCompass_;
  std::unique_ptr<TCompassProcessor> vehicleCompass_;
  std::unique_ptr<TAuxProcessor> auxDevice_;
  std::unique_ptr<TBarometerProcessor> barometer_;
  std::unique_ptr<TAuxCTDProcessor> depth_;
  std::unique_ptr<TNavBeaconProcessor> beacons_;
  std::unique_ptr<TSBGProcessor> shipAHRS_;
  std::unique_ptr<TSBGProcessor> vehicleAHRS_;
  std::unique_ptr<TMarkerProcessor> marker_;
  // The global-state node's own processors (head aux texts, compass and
  // GPS strings it parses itself).
  std::unique_ptr<TAuxProcessor> globalsAux_;
  std::unique_ptr<TCompassProcessor> globalsCompass_;
  std::unique_ptr<TGPSProcessor> globalsGPS_;

  bool videoSizeWarning_ = false;
};
