// The main window: widgets, start-up (command line, first-run wizard,
// settings, the first application), the status bar and its timers, and the
// close-down.

#include "shell/DrosnaMainForm.h"
#include "core/widgets/StatusPanel.h"
#include "shell/KeyDispatcher.h"
#include "shell/ScreenCapture.h"

#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/base/WindowPlacement.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"
#include "shell/AboutBox.h"
#include "shell/Startup.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QStatusBar>
#include <QToolBar>

namespace {

// Width and first text of each status panel (6: the user message).
struct TPanelSpec {
  int width;
  const char *text;
};
constexpr TPanelSpec kPanels[TDrosnaMainForm::kStatusPanels] = {
    {160, ""}, {60, "Qel N/A"}, {50, "Lan"}, {70, "Com N/A"}, {60, "Yerk N/A"}, {200, ""}, {120, ""}};

// What each panel tells, for its tool tip.
const char *const kPanelHints[TDrosnaMainForm::kStatusPanels] = {
    "The date and time of this computer",
    "The interface card's network of heads:\n"
    "Qel OK: a card link is on and its network answers\n"
    "No Qel: no card link is on\n"
    "Qel N/A: no card link has reported yet",
    "How often the interface card's network of heads was reset since the links came on",
    "The serial lines:\n"
    "Com OK: every line that was opened is open\n"
    "No COM n: line COM n cannot be opened (the event log says why)\n"
    "COM n: Err: the card line on COM n receives damaged frames\n"
    "No Com: the lines are off while Com Setup shows\n"
    "Com N/A: no line has reported yet",
    "The hand controller (Yerk):\n"
    "Yerk OK: it answers\n"
    "No Yerk: it is configured but does not answer\n"
    "Yerk N/A: no hand controller has reported",
    ("What the program is doing: logging, replay, capture, and messages of the windows\n"
     "(\"Timeout n\": the head at node n stopped answering; \"Alive From Head n\": it answers again)"),
    "The message of a client of the command server"};

void Trace(const std::string &step) { platform::Trace("DrosnaMainForm " + step); }

// The main window's size on a start with no placement stored.
constexpr QSize kFirstSize(1024, 720);

} // namespace

TDrosnaMainForm::TDrosnaMainForm(TDataMod &dataMod, const TAppClassTable &classes, const QStringList &arguments,
                                 QWidget *parent)
    : QMainWindow(parent), dataMod_(dataMod), classes_(classes) {
  setObjectName(QStringLiteral("DrosnaMainForm"));
  setWindowTitle(QString::fromLatin1(kTitle));
  resize(kFirstSize);
  // The docking site fills the client area: no central widget.
  setDockNestingEnabled(true);
  setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  // The sidebar's docking control lives as long as the main window.
  sidebarDock_ = new QDockWidget(QStringLiteral("Sidebar"), this);
  sidebarDock_->setObjectName(QStringLiteral("SidebarDock"));
  sidebarDock_->resize(215, 450);
  addDockWidget(Qt::RightDockWidgetArea, sidebarDock_);
  sidebarDock_->hide();
  WireSidebarDock();
  FormCreate(arguments);
}

TDrosnaMainForm::~TDrosnaMainForm() { FormDestroy(); }

// ---------------------------------------------------------------------------
// Status bar

void TDrosnaMainForm::BuildStatusBar() {
  for (int i = 0; i < kStatusPanels; ++i) {
    auto *label = new TStatusPanel(QString::fromLatin1(kPanels[i].text), this);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    // Wide enough for the longest text it shows in this font (the clock's
    // widest date), so that no panel is cut or pushed over the next.
    const QString widest = i == 0   ? QStringLiteral("Wed, 30-Sep-2026 23:59:59")
                           : i == 3 ? QStringLiteral("COM99: Err")
                                    : QString::fromLatin1(kPanels[i].text);
    // The status text and the user message take what room is left (the
    // status text's 200 at the window's own size) and elide what does not
    // fit; at 800 pixels the fixed panels would otherwise be pushed over
    // each other.
    const int least = i == 5 ? 60 : kPanels[i].width;
    label->setMinimumWidth(std::max(least, label->fontMetrics().horizontalAdvance(widest) + 12));
    label->setToolTip(QString::fromLatin1(kPanelHints[i]));
    panels_[size_t(i)] = label;
    statusBar()->addWidget(label, i == 5 ? 1 : 0);
  }
  timeDateTimer_.setInterval(999);
  connect(&timeDateTimer_, &QTimer::timeout, this, &TDrosnaMainForm::TimeDateTimerTimer);
  timeDateTimer_.start();
  TimeDateTimerTimer();
}

TStatusPanel *TDrosnaMainForm::StatusPanel(int index) const {
  return index >= 0 && index < kStatusPanels ? panels_[size_t(index)] : nullptr;
}

void TDrosnaMainForm::SetStatusText(const QString &text) { SetStatusPanel(5, text); }

void TDrosnaMainForm::SetStatusPanel(int index, const QString &text) {
  if (TStatusPanel *panel = StatusPanel(index)) panel->setText(text);
}

void TDrosnaMainForm::SetStatusMessage(const QString &text) {
  SetStatusText(text);
  statusMessageCountdown_ = 2;
}

void TDrosnaMainForm::ShowBeaconMessage(const QString &text) { SetStatusMessage(text); }

void TDrosnaMainForm::SetUserMessage(const QString &text) { SetStatusPanel(kUserMessagePanel, text); }

QString TDrosnaMainForm::UserMessage() const { return panels_[kUserMessagePanel]->text(); }

void TDrosnaMainForm::TimeDateTimerTimer() {
  const TDateTime now = dataMod_.TimeNow()->Now();
  SetStatusPanel(
      0, QString::fromStdString(FormatDateTime("ddd, dd-mmm-yyyy", now) + " " + FormatDateTime("hh:nn:ss", now)));
}

void TDrosnaMainForm::TimerTick() {
  // 1. The status message lasts until the second tick.
  if (statusMessageCountdown_ > 0 && --statusMessageCountdown_ == 0) SetStatusText(QString());
  // 2. The window's state and normal placement, broadcast once per change.
  const uint8_t state = !isVisible() ? 1 : isMaximized() ? 2 : 0;
  const QRect placement = normalGeometry().isValid() ? normalGeometry() : geometry();
  if (state != lastState_ || placement != lastPlacement_) {
    lastState_ = state;
    lastPlacement_ = placement;
    if (TAppCommandServerPort *server = dataMod_.AppCommsServer()) {
      TAppCmdFormPos pos;
      pos.WindowState = state;
      pos.Left = placement.left();
      pos.Top = placement.top();
      pos.Width = placement.width();
      pos.Height = placement.height();
      server->PushRecord(appcmd::FormPos, pos.Bytes());
    }
  }
  // 3. Automatic logging shows its state.
  if (dataMod_.Logger()->IsLogging() && dataMod_.Logger()->AutoLogOn()) UpdateLoggingDisplay();
  // 4. Plotting paused by an undock resumes.
  if (undockPause_ > 0)
    --undockPause_;
  else if (!plottingEnabled_)
    plottingEnabled_ = true;
}

// ---------------------------------------------------------------------------
// Start-up

void TDrosnaMainForm::FormCreate(const QStringList &arguments) {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  TConGlobals &g = *dataMod_.ConGlobals1();
  dataMod_.SetMainWindow(this);
  dataMod_.Logger()->SetMainWindow(this);
  // The data module's tick runs while a main window is up: a main window
  // closed before this one stopped it, and the nodes of the application
  // opened below (a multibeam link asking again for a ping that went
  // unanswered, time-outs, stay-alives) live by it.
  dataMod_.TimerList()->SetEnabled(true);
  // 1.-2. Application-loaded flag off; the snapshot values mirrored.
  appLoaded_ = false;
  g.SnapshotPathNotifyList.Add(this, [this](QObject *) { printPath_ = dataMod_.ConGlobals1()->SnapshotPath(); });
  g.SnapshotBaseNameNotifyList.Add(
      this, [this](QObject *) { snapshotBaseName_ = dataMod_.ConGlobals1()->SnapshotBaseName(); });
  g.AutoSnapModeNotifyList.Add(this,
                               [this](QObject *) { snapshotUseBase_ = dataMod_.ConGlobals1()->AutoSnapMode() != 0; });
  // 3.-4. The application list answers to the command server.
  appList_.SetServer(dataMod_.AppCommsServer());
  appList_.OnZoomChanged = [this](TAppList *, bool zoomed) { items_.zoom->setChecked(zoomed); };
  // 5. The command line.
  ProcessCommandLine(CommandLineItems(reg.ReadString("\\", "CmdLine", ""), arguments));
  // 6. The first plain start runs the wizard once, over the main window
  // once that shows (the application it makes replaces the one opened
  // below; cancelled, that one stays). A start that names a log or an
  // application opens it at once and leaves the wizard to the next plain
  // start.
  if (reg.ReadBool("\\", "firstRun", false) && replayFile_.empty() && cmdLine_.requestedApp.empty()) {
    reg.WriteBool("\\", "firstRun", false);
    wizardDue_ = true;
  }
  // 7. Without settings the program cannot run.
  if (!reg.RegistryLoaded()) {
    platform::ShowMessage(QStringLiteral("Registry Not Loaded, Exiting"), QString(), platform::MsgKind::Error);
    started_ = false;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return;
  }
  // 8. (The sonification node's owner window comes with that node.)
  // 9.-10. The Applications menu; the Windows and Sound menus' own items.
  RebuildAppMenu();
  windowsFixedItems_ = int(menus_.windows->actions().size());
  soundFixedItems_ = int(menus_.sound->actions().size());
  // 11. Numbers are written and shown one way whatever the user's locale:
  // "." for decimals, "," between thousands.
  UseProgramNumberFormat();
  // 12. The main window's settings.
  ReadMainSettings();
  // 13. The vehicle modes have no Sound menu and one Help item per help file.
  if (VehicleMode()) {
    menus_.sound->menuAction()->setVisible(false);
    AddHelpFileItems();
  }
  // 14. The names of the saved configurations.
  for (int n = 1; n <= 8; ++n)
    reg.SetSavedConfigName(n, reg.ReadString("SavedConfigs", "Config" + std::to_string(n), ""));
  // 16. The application to open.
  firstOpen_ = true;
  if (requestedApp_.empty()) requestedApp_ = reg.CurrentApp();
  // 17. A vehicle mode opens the vehicle's application instead of Setup.
  if (VehicleMode() && requestedApp_ == "Setup") {
    const QList<QAction *> items = menus_.apps->actions();
    int best = -1, blanks = -1;
    for (int i = 2; i < items.size(); ++i) {
      if (items[i]->isSeparator()) continue;
      const int b = int(items[i]->text().count(QLatin1Char(' ')));
      if (b > blanks) {
        blanks = b;
        best = i;
      }
    }
    if (blanks <= 0 && items.size() > 1) best = 1;
    if (best >= 0) requestedApp_ = TRegistryCtrlV4::StoredName(items[best]->toolTip());
  }
  // 19. The command server listens unless "-P", before anything of the
  // start may speak to the operator: a computer run unattended must stay
  // reachable.
  if (commandServerOn_) OpenCommandServer();
  // 18. A log named on the command line is replayed as Log > Play replays
  // one; otherwise, or when it does not replay, the requested application
  // opens.
  if (!replayFile_.empty()) ReplayLog(replayFile_);
  if (!dataMod_.Logger()->IsReplaying()) OpenApp(requestedApp_);
  // 20. The short-cut keys of every window pass the key dispatcher.
  keyDispatcher_ = new TKeyDispatcher(*this);
  // 21. The help file.
  helpFile_ = QCoreApplication::applicationDirPath() + QStringLiteral("/Drosna.chm");
  // 22. The update application shows no menus.
  if (requestedApp_ == "Update") SetMenusVisible(false);
  // 23.-24. Channel menus; to the front.
  vehicleChanMenu_ = reg.ReadString("\\", "VehicleChanMenu", "");
  sbgAHRSChanMenu_ = reg.ReadString("\\", "SBGAHRSChanMenu", "SBG");
  raise();
  activateWindow();
  // 25. The main window is ready.
  g.SetCmdLineReplayOnce(true);
  g.MainWindowNotifyList.NotifyAll();
  dataMod_.Logger()->SetMainWindowReady(true);

  timerList_ = dataMod_.TimerList();
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerTick(); });
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
}

void TDrosnaMainForm::OpenCommandServer() {
  TAppCommandServerPort *server = dataMod_.AppCommsServer();
  if (!server || server->Open()) return;
  // Another program (a second copy of this one) has the port: its clients
  // would drive that program without knowing it.
  const std::string why = server->OpenFailure();
  dataMod_.Logger()->LogEvent("The application command server is not running (" + why +
                              "): its clients reach whatever program holds the port");
  SetStatusText(QStringLiteral("Command server not running: ") + QString::fromStdString(why));
}

void TDrosnaMainForm::ProcessCommandLine(const std::vector<TCmdLineItem> &items) {
  requestedApp_.clear();
  replayFile_.clear();
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  TCmdLineContext context;
  // The items are the program's own text; application names are kept in the
  // settings' code page.
  const auto stored = [](const std::string &item) { return TRegistryCtrlV4::StoredName(QString::fromStdString(item)); };
  context.appExists = [&reg, stored](const std::string &name) {
    const std::string key = stored(name);
    return !key.empty() && reg.AppExists(key);
  };
  // Anything of that name: a folder or a pipe is refused by the replay with
  // its reason, not passed over in silence.
  context.fileExists = [](const std::string &file) { return QFileInfo::exists(QString::fromStdString(file)); };
  context.programAllowed = [this](const std::string &program) { return StartProgramAllowed(program); };
  context.startProgram = [](const std::string &program, const QStringList &arguments) {
    QProcess::startDetached(QString::fromStdString(program), arguments);
  };
  cmdLine_ = ::ProcessCommandLine(items, context);
  if (cmdLine_.serviceMode) dataMod_.ConGlobals1()->SetServiceMode(true);
  commandServerOn_ = cmdLine_.commandServer;
  remotePeersAllowed_ = cmdLine_.remotePeers;
  sonarOnlySnapshots_ = cmdLine_.sonarOnlySnapshots;
  zkwMode_ = zkwMode_ || cmdLine_.zkwMode;
  vzkwMode_ = vzkwMode_ || cmdLine_.vzkwMode;
  if (!cmdLine_.requestedApp.empty()) {
    if (previousApp_.empty()) previousApp_ = reg.CurrentApp();
    requestedApp_ = stored(cmdLine_.requestedApp);
  }
  if (cmdLine_.hideAppsMenu) menus_.apps->menuAction()->setVisible(false);
  if (cmdLine_.showAppsMenu) menus_.apps->menuAction()->setVisible(true);
  if (!cmdLine_.replayFile.empty()) {
    replayFile_ = cmdLine_.replayFile;
    dataMod_.ConGlobals1()->SetCmdLineReplayFile(replayFile_);
  }
}

bool TDrosnaMainForm::StartProgramAllowed(const std::string &program) const {
  const std::string list = dataMod_.AppReg()->ReadString(kTrustedKey, kTrustedPrograms, "");
  for (const std::string &allowed : SplitCommaText(list))
    if (!allowed.empty() && allowed == program) return true;
  return false;
}

QString TDrosnaMainForm::MakeCaption(const std::string &app) const {
  const QString caption = windowTitle();
  const QString name = TRegistryCtrlV4::NameText(app);
  const int open = int(caption.indexOf(QLatin1Char('[')));
  if (open >= 0 && caption.contains(QLatin1Char(']'))) return caption.left(open) + "[" + name + "]";
  if (app != "Setup") return caption + " [" + name + "]";
  QString version = dataMod_.AboutDlg()->Version + dataMod_.AboutDlg()->Build;
  version.replace(QStringLiteral("Version "), QStringLiteral("V"))
      .replace(QStringLiteral("(Build "), QStringLiteral(", b"));
  return caption + " [Setup]  - (" + version;
}

void TDrosnaMainForm::SetAppLoaded(bool loaded) {
  appLoaded_ = loaded;
  appLoadedList_.NotifyAll();
}

void TDrosnaMainForm::ReadMainSettings() {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  TConGlobals &g = *dataMod_.ConGlobals1();
  items_.alwaysOnTop->setChecked(reg.ReadBool("\\", "StayOnTop", false));
  largeIcons_ = reg.ReadBool("\\", "UseLargeIcon", false);
  ApplyLargeIcons();
  setWindowFlag(Qt::WindowStaysOnTopHint, items_.alwaysOnTop->isChecked());
  RefreshCommandImages();
  // Snapshots go to the data folder until the operator chooses another.
  printPath_ = reg.ReadString("\\", "PrintPath", platform::DataFolder());
  snapshotBaseName_ = reg.ReadString("\\", "SnapshotBaseName", "ImgBase");
  snapshotUseBase_ = reg.ReadBool("\\", "SnapshotUseBase", true);
  g.SetSnapshotPath(printPath_);
  g.SetSnapshotBaseName(snapshotBaseName_);
  g.SetAutoSnapMode(snapshotUseBase_ ? 1 : 0);
  quickPrint_ = reg.ReadBool("\\", "QuickPrint", false);
  items_.quickPrint->setChecked(quickPrint_);
  items_.quickPrint->setText(quickPrint_ ? QStringLiteral("Quick print (On)") : QStringLiteral("Quick print (Off)"));
  buttons_.quickPrint->setChecked(quickPrint_);
  RefreshCommandImages();
  // 15. Screen capture.
  scrnCapRate_ = reg.ReadInteger("\\", "ScrnCapRate", 15);
  scrnCapResIdx_ = reg.ReadInteger("\\", "ScrnCapResIdx", 1);
  scrnCapCodecIdx_ = reg.ReadInteger("\\", "ScrnCapCodecIdx", 0);
  defaultCodec4CC_ = reg.ReadString("\\", "DefaultCodec4CC", "FFDS");
  if (defaultCodec4CC_.size() != 4) defaultCodec4CC_ = "FFDS";
  scrnCapFilePath_ = reg.ReadString("\\", "ScrnCapFilePath", dataMod_.Logger()->LogPath());
  scrnCapFileBaseName_ = reg.ReadString("\\", "ScrnCapFileBaseName", "DrosnaCapture");
  scrnCapUseBase_ = reg.ReadBool("\\", "ScrnCapUseBase", false);
  scrnCapImgFmtIdx_ = reg.ReadInteger("\\", "sScrnCapImgFmtIdx", 0);
}

void TDrosnaMainForm::WriteMainSettings() {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  reg.WriteBool("\\", "StayOnTop", items_.alwaysOnTop->isChecked());
  reg.WriteString("\\", "PrintPath", printPath_);
  reg.WriteBool("\\", "QuickPrint", quickPrint_);
  reg.WriteString("\\", "SnapshotBaseName", snapshotBaseName_);
  reg.WriteBool("\\", "SnapshotUseBase", snapshotUseBase_);
  reg.WriteInteger("\\", "ScrnCapRate", scrnCapRate_);
  reg.WriteInteger("\\", "ScrnCapCodecIdx", scrnCapCodecIdx_);
  reg.WriteString("\\", "DefaultCodec4CC", defaultCodec4CC_);
  reg.WriteString("\\", "ScrnCapFilePath", scrnCapFilePath_);
  reg.WriteString("\\", "ScrnCapFileBaseName", scrnCapFileBaseName_);
  reg.WriteBool("\\", "ScrnCapUseBase", scrnCapUseBase_);
  reg.WriteInteger("\\", "sScrnCapImgFmtIdx", scrnCapImgFmtIdx_);
}

void TDrosnaMainForm::AddHelpFileItems() {
  const QDir help(QCoreApplication::applicationDirPath() + QStringLiteral("/Help"));
  const QList<QAction *> existing = menus_.help->actions();
  QAction *before = existing.size() >= 2 ? existing[existing.size() - 2] : nullptr;
  for (const QFileInfo &file : help.entryInfoList({QStringLiteral("*.chm")}, QDir::Files, QDir::Name)) {
    auto *item = new QAction(file.completeBaseName(), menus_.help);
    item->setProperty("GroupIndex", 3);
    item->setProperty("ImageIndex", items_.guide->property("ImageIndex"));
    connect(item, &QAction::triggered, this, [this, item] { ShowHelpFile(item); });
    menus_.help->insertAction(before, item);
  }
}

// ---------------------------------------------------------------------------
// Painting, showing and closing

bool TDrosnaMainForm::event(QEvent *e) {
  switch (e->type()) {
  case QEvent::Paint:
    if (!layoutDone_) {
      // The first paint: the placement stored for the application, the caption.
      layoutDone_ = true;
      if (!openApp_.empty()) {
        dataMod_.AppReg()->LoadFormPlacement(this, openApp_);
        setWindowTitle(MakeCaption(openApp_));
      }
      // Still at the program's own first size (nothing stored, nobody
      // sized it): on a screen smaller than that it is cut to the screen's
      // free part, frame and all, now that the frame is known; it ran past
      // an 800 x 600 screen's right and bottom edges.
      if (size() == kFirstSize && windowState() == Qt::WindowNoState) {
        const QRect fitted = FitFormOnScreen(this, geometry());
        if (fitted != geometry()) setGeometry(fitted);
      }
    }
    break;
  case QEvent::Show: {
    const bool done = QMainWindow::event(e);
    if (wizardDue_) {
      // The first start's wizard, over the window once it shows. A window
      // closed before it could come leaves it to the next plain start.
      wizardDue_ = false;
      QTimer::singleShot(0, this, [this] {
        if (Closing()) {
          dataMod_.AppReg()->WriteBool("\\", "firstRun", true);
          return;
        }
        OpenAppWizard();
      });
    }
    appList_.ActivateFirst();
    RebuildLoadSettingsMenu();
    buttons_.sidebar->setChecked(sidebarVisible_);
    RefreshCommandImages();
    return done;
  }
  case QEvent::WindowStateChange:
    // Restored or maximised.
    moveSizeList_.NotifyAll();
    break;
  case QEvent::LayoutRequest:
    // The windows' least sizes changed: the main window may no longer fit
    // its screen.
    if (!stackedDocks_.empty() && !tabbingDue_) {
      tabbingDue_ = true;
      QMetaObject::invokeMethod(this, [this] { TabDocksTallerThanTheScreen(); }, Qt::QueuedConnection);
    }
    break;
  case QEvent::Resize: {
    // The panels keep to the docking site of the new size: an enlargement
    // gives them the new room, and a panel the operator placed goes back
    // towards that place as the room comes back.
    const bool done = QMainWindow::event(e);
    KeepPopupsOverApps();
    return done;
  }
  default:
    break;
  }
  return QMainWindow::event(e);
}

void TDrosnaMainForm::closeEvent(QCloseEvent *event) {
  // From here on the program ends: nothing opens any more (an application
  // or the wizard that a handler or a queued call would open).
  closing_ = true;
  FormCloseQuery();
  event->accept();
  if (OnClosed) OnClosed();
}

void TDrosnaMainForm::FormCloseQuery() {
  Trace("close query");
  // The capture thread reads this window's frames: it ends first.
  StopCapture();
  if (appList_.Zoomed()) ZoomCommand();
  SaveDockingState();
  // The windows' settings are saved now, while they are on the screen:
  // what a window keeps of its popups is what shows, and once the close is
  // accepted the main window and all in it are hidden before the
  // application closes.
  if (!openApp_.empty() && !dataMod_.Logger()->IsReplaying() && !loadingSettings_) {
    appList_.SaveAll();
    windowsSavedAtClose_ = true;
  }
  if (dataMod_.Logger()->IsReplaying()) {
    closingWhileReplaying_ = true;
    dataMod_.Logger()->CloseReplayForm();
  }
  dataMod_.AppReg()->WriteBool("\\", "UseLargeIcon", largeIcons_);
  if (isVisible()) setFocus();
}

void TDrosnaMainForm::FormDestroy() {
  destroying_ = true;
  Trace("destroy: tick stopped");
  dataMod_.TimerList()->SetEnabled(false);
  if (started_) {
    Trace("destroy: settings written");
    WriteMainSettings();
    for (int n = 1; n <= 8; ++n)
      dataMod_.AppReg()->WriteString("SavedConfigs", "Config" + std::to_string(n),
                                     dataMod_.AppReg()->GetSavedConfigName(n));
  }
  Trace("destroy: application closed");
  CloseApp();
  appList_.Clear();
  if (!previousApp_.empty()) {
    Trace("destroy: previous application " + previousApp_);
    dataMod_.AppReg()->SetCurrentApp(previousApp_);
  }
  TConGlobals &g = *dataMod_.ConGlobals1();
  for (TNotifyList *list : {&g.SnapshotPathNotifyList, &g.SnapshotBaseNameNotifyList, &g.AutoSnapModeNotifyList})
    list->RemoveComponent(this);
  FreeTimerClient(timerList_, timerClient_);
  if (dataMod_.MainWindow() == this) dataMod_.SetMainWindow(nullptr);
  if (dataMod_.Logger()->MainWindow() == this) dataMod_.Logger()->SetMainWindow(nullptr);
  Trace("destroy: done");
}
