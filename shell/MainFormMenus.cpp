// The main window's commands: its menus, the tool bar with its four button
// groups, the state icons, the logging and replay states, the saved
// configurations, the "Utilities" settings and help.

#include "shell/DrosnaMainForm.h"

#include "core/base/Geometry.h"
#include "core/base/Text.h"
#include "core/base/WindowPlacement.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/Popup.h"
#include "links/ChannelSetupForm.h"
#include "links/ConQelGroup.h"
#include "logging/Logger.h"
#include "platform/Prompt.h"
#include "shell/AboutBox.h"
#include "shell/AppWizard.h"
#include "shell/SaveConfigsForm.h"
#include "shell/SysInfoForm.h"
#include "shell/ToolbarIcons.h"

#include "sonar/node/ConSonarSound.h"
#include "sonar/plot/SonPlot.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

namespace {

// Keeps a dialog centred over its opener's window while it is open: every
// move or resize of that window places the dialog over it again.
class TFollowOpener : public QObject {
public:
  TFollowOpener(QWidget *dialog, QWidget *opener) : dialog_(dialog), opener_(opener) {
    opener_->installEventFilter(this);
  }
  ~TFollowOpener() override { opener_->removeEventFilter(this); }
  TFollowOpener(const TFollowOpener &) = delete;
  TFollowOpener &operator=(const TFollowOpener &) = delete;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == opener_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
      PlaceDialogOver(dialog_, opener_);
    return false;
  }

private:
  QWidget *dialog_;
  QWidget *opener_;
};

QAction *Item(QMenu *menu, const QString &caption, int image = -1) {
  QAction *a = menu->addAction(caption);
  if (image >= 0) a->setProperty("ImageIndex", image);
  return a;
}

QMenu *TopMenu(QMenuBar *bar, const QString &caption, int group) {
  QMenu *m = bar->addMenu(caption);
  m->setProperty("GroupIndex", group);
  m->menuAction()->setProperty("GroupIndex", group);
  return m;
}

const char *const kGroupTexts[4] = {"Printing buttons", "Logging buttons", "Screen Capture buttons",
                                    "Side Bar buttons"};
const char *const kGroupSettings[4] = {"ToolbarPrinting", "ToolbarLogger", "ToolbarScreen", "ToolbarSidebar"};
const char *const kUtilityVisibleSettings[4] = {"GPSFormVisible", "SubCompassFormVisible", "CompassFormVisible",
                                                "AuxDeviceFormVisible"};

} // namespace

// ---------------------------------------------------------------------------
// Menus and the tool bar

void TDrosnaMainForm::BuildMenus() {
  QMenuBar *bar = menuBar();
  TMenus &m = menus_;
  TItems &it = items_;
  m.file = TopMenu(bar, QStringLiteral("&File"), 0);
  m.print = m.file->addMenu(QStringLiteral("&Print"));
  it.quickPrint = Item(m.print, QStringLiteral("&Quick Print (Off)"), 12);
  it.quickPrint->setCheckable(true);
  it.setupPrinter = Item(m.print, QStringLiteral("&Setup Printer"));
  it.print = Item(m.print, QStringLiteral("To &Printer"));
  it.print->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
  m.screen = m.file->addMenu(QStringLiteral("Screen"));
  it.startCapture = Item(m.screen, QStringLiteral("Start &Capture"), 5);
  it.stopCapture = Item(m.screen, QStringLiteral("&Stop Capture"));
  BuildCaptureSettingsMenu();
  it.snapshot = Item(m.file, QStringLiteral("S&napshot"));
  it.snapshot->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
  m.file->addSeparator();
  it.exit = Item(m.file, QStringLiteral("E&xit"));
  connect(it.quickPrint, &QAction::triggered, this, [this] { ToggleQuickPrint(); });
  connect(it.exit, &QAction::triggered, this, &QWidget::close);
  connect(it.setupPrinter, &QAction::triggered, this, [this] { PrinterSetup(); });
  connect(it.print, &QAction::triggered, this, [this] { Print(); });
  connect(it.snapshot, &QAction::triggered, this, [this] { SnapshotCommand(); });
  connect(it.startCapture, &QAction::triggered, this, [this] { StartCapture(); });
  connect(it.stopCapture, &QAction::triggered, this, [this] { StopCapture(); });
  it.stopCapture->setEnabled(false);

  m.settings = TopMenu(bar, QStringLiteral("&Settings"), 1);
  m.loadSettings = m.settings->addMenu(QStringLiteral("Load Settings"));
  it.saveSettings = Item(m.settings, QStringLiteral("Save Settings"));
  it.environment = Item(m.settings, QStringLiteral("Environment"));
  it.environment->setCheckable(true);
  it.alwaysOnTop = Item(m.settings, QStringLiteral("Always On Top"), 31);
  it.alwaysOnTop->setCheckable(true);
  connect(m.settings, &QMenu::aboutToShow, this, [this] {
    items_.environment->setChecked(dataMod_.ConGlobals1()->IsSettingsPopupVisible());
    RebuildLoadSettingsMenu();
  });
  connect(it.saveSettings, &QAction::triggered, this, [this] { SaveSettingsCommand(); });
  connect(it.environment, &QAction::triggered, this, [this] {
    dataMod_.ConGlobals1()->ToggleSettingsPopup(this);
    // Over the windows, as the other panels are, not over the menus.
    if (TfrmPopup *popup = dataMod_.ConGlobals1()->SettingsPopup(); popup && !popup->isHidden()) PlacePanel(popup);
  });
  connect(it.alwaysOnTop, &QAction::triggered, this, [this] { ToggleAlwaysOnTop(); });

  m.apps = TopMenu(bar, QStringLiteral("&Applications"), 2);

  m.utilities = TopMenu(bar, QStringLiteral("&Utilities"), 3);
  it.gps = Item(m.utilities, QStringLiteral("GPS"));
  it.subCompass = Item(m.utilities, QStringLiteral("Sub Compass"));
  it.shipCompass = Item(m.utilities, QStringLiteral("Ship Compass"));
  it.auxDevice = Item(m.utilities, QStringLiteral("Auxilliary Device"));
  m.utilities->addSeparator();
  it.comSetup = Item(m.utilities, QStringLiteral("Com Setup"));
  m.utilities->addSeparator();
  it.gpsDiag = Item(m.utilities, QStringLiteral("GPS Diagnostic"));
  it.compassDiag = Item(m.utilities, QStringLiteral("Compass Diagnostic"));
  it.auxDiag = Item(m.utilities, QStringLiteral("Auxilliary Device Diagnostic"));
  it.baroDiag = Item(m.utilities, QStringLiteral("Barometer Diagnostic"));
  it.navCentre = Item(m.utilities, QStringLiteral("NavCentre Configuration"));
  it.navCentre->setVisible(false);
  // The channel setup edits the keys the links are built from: the links are
  // off while it shows and rebuilt from the keys when it closes.
  connect(it.comSetup, &QAction::triggered, this, [this] { ComSetupCommand(); });
  // The utility popups: a second choice closes them.
  const std::pair<QAction *, TUtilityWindow> utilityItems[5] = {{it.gps, uwGPS},
                                                                {it.subCompass, uwSubCompass},
                                                                {it.shipCompass, uwCompass},
                                                                {it.auxDevice, uwAuxDevice},
                                                                {it.navCentre, uwNavCentre}};
  for (auto [item, w] : utilityItems) {
    item->setCheckable(w != uwNavCentre);
    connect(item, &QAction::triggered, this, [this, w = w] { ToggleUtilityWindow(w); });
  }
  connect(m.utilities, &QMenu::aboutToShow, this, [this] {
    TConQelGroup *group = dataMod_.QelGroup();
    items_.gpsDiag->setEnabled(group->HasGps());
    items_.compassDiag->setEnabled(group->HasCompass());
    items_.auxDiag->setEnabled(group->HasAuxDevice());
    items_.baroDiag->setEnabled(group->HasBarometer());
    items_.comSetup->setEnabled(!dataMod_.Logger()->IsReplaying());
    items_.gps->setChecked(UtilityWindowShowing(uwGPS));
    items_.subCompass->setChecked(UtilityWindowShowing(uwSubCompass));
    items_.shipCompass->setChecked(UtilityWindowShowing(uwCompass));
    items_.auxDevice->setChecked(UtilityWindowShowing(uwAuxDevice));
  });
  connect(it.gpsDiag, &QAction::triggered, this, [this] { dataMod_.QelGroup()->ShowGpsDiagnostic(); });
  connect(it.compassDiag, &QAction::triggered, this, [this] { dataMod_.QelGroup()->ShowCompassDiagnostic(); });
  connect(it.auxDiag, &QAction::triggered, this, [this] { dataMod_.QelGroup()->ShowAuxDiagnostic(); });
  connect(it.baroDiag, &QAction::triggered, this, [this] { dataMod_.QelGroup()->ShowBarometerDiagnostic(); });

  m.view = TopMenu(bar, QStringLiteral("&View"), 4);
  it.sidebar = Item(m.view, QStringLiteral("Sidebar"), 32);
  it.sidebar->setCheckable(true);
  m.toolbar = m.view->addMenu(QStringLiteral("Toolbar"));
  for (int g = 0; g < 4; ++g) {
    it.toolbarGroups[size_t(g)] = Item(m.toolbar, QString::fromLatin1(kGroupTexts[g]));
    it.toolbarGroups[size_t(g)]->setCheckable(true);
    it.toolbarGroups[size_t(g)]->setChecked(true);
    connect(it.toolbarGroups[size_t(g)], &QAction::triggered, this, [this, g] { ToggleToolbarGroup(g); });
  }
  it.largeIcons = Item(m.toolbar, QStringLiteral("Large Icons"));
  it.largeIcons->setCheckable(true);
  connect(m.view, &QMenu::aboutToShow, this, [this] { items_.largeIcons->setChecked(largeIcons_); });
  connect(it.sidebar, &QAction::triggered, this, [this] { ToggleSidebar(); });
  connect(it.largeIcons, &QAction::triggered, this, [this] { ToggleLargeIcons(); });

  m.log = TopMenu(bar, QStringLiteral("&Log"), 5);
  it.play = Item(m.log, QStringLiteral("Play"), 0);
  it.play->setCheckable(true);
  it.record = Item(m.log, QStringLiteral("Record"), 1);
  it.record->setCheckable(true);
  it.stop = Item(m.log, QStringLiteral("Stop"));
  it.stop->setEnabled(false);
  it.logSetup = Item(m.log, QStringLiteral("Setup"));
  connect(it.play, &QAction::triggered, this, [this] { PlayCommand(); });
  connect(it.record, &QAction::triggered, this, [this] { RecordCommand(); });
  connect(it.stop, &QAction::triggered, this, [this] { StopCommand(); });
  connect(it.logSetup, &QAction::triggered, this, [this] { dataMod_.Logger()->ShowSetup(); });
  m.log->setEnabled(false);

  m.windows = TopMenu(bar, QStringLiteral("&Windows"), 6);
  it.cycle = Item(m.windows, QStringLiteral("Cycle"));
  it.cycle->setShortcut(QKeySequence(Qt::Key_F1));
  it.zoom = Item(m.windows, QStringLiteral("Zoom"));
  it.zoom->setShortcut(QKeySequence(Qt::Key_F2));
  it.zoom->setCheckable(true);
  m.windows->addSeparator();
  connect(it.cycle, &QAction::triggered, this, [this] { CycleCommand(); });
  connect(it.zoom, &QAction::triggered, this, [this] { ZoomCommand(); });
  m.windows->setEnabled(false);

  m.sound = TopMenu(bar, QStringLiteral("&Sound"), 7);
  it.soundSetup = Item(m.sound, QStringLiteral("Setup"));
  it.soundSetup->setEnabled(false);
  connect(it.soundSetup, &QAction::triggered, this, [this] { SoundSetupCommand(); });
  m.sound->addSeparator();

  m.help = TopMenu(bar, QStringLiteral("&Help"), 9);
  it.guide = Item(m.help, QStringLiteral("Drosna Guide"), 45);
  it.sysInfo = Item(m.help, QStringLiteral("System Information"));
  it.about = Item(m.help, QStringLiteral("About Drosna"));
  connect(it.guide, &QAction::triggered, this, [this] { ShowGuide(); });
  connect(it.about, &QAction::triggered, this, [this] { dataMod_.AboutDlg()->Execute(this); });
  connect(it.sysInfo, &QAction::triggered, this, [this] {
    TfrmTLMDSysInfo info(this);
    info.exec();
  });
}

void TDrosnaMainForm::BuildToolBar() {
  toolBar_ = new QToolBar(QStringLiteral("Tool bar"), this);
  toolBar_->setObjectName(QStringLiteral("ToolBar"));
  // Pictures only, the hints say what each does; View > Toolbar > "Large
  // Icons" switches between the two sizes of the pictures.
  toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::LeftToolBarArea, toolBar_);
  TButtons &b = buttons_;
  auto button = [this](const QString &text, const QString &hint, TToolPicture picture, bool checkable = false) {
    QAction *a = toolBar_->addAction(ToolbarIcon(picture), text);
    a->setToolTip(hint);
    a->setCheckable(checkable);
    return a;
  };
  using P = TToolPicture;
  b.play = button(QStringLiteral("Play"), QStringLiteral("Play log file"), P::Play, true);
  b.record = button(QStringLiteral("Record"), QStringLiteral("Record log file"), P::Record, true);
  b.stop = button(QStringLiteral("Stop"), QStringLiteral("Stop Logging/Playback"), P::Stop);
  b.stop->setEnabled(false);
  b.fileSetup = button(QStringLiteral("Setup"), QStringLiteral("Log file setup"), P::FileSetup);
  b.sep1 = toolBar_->addSeparator();
  b.print = button(QStringLiteral("Print"), QStringLiteral("Print"), P::Print);
  b.printerSetup = button(QStringLiteral("Printer"), QStringLiteral("Printer Setup"), P::PrinterSetup);
  b.quickPrint = button(QStringLiteral("Quick"), QStringLiteral("Quick Print"), P::QuickPrintOff, true);
  b.sep3 = toolBar_->addSeparator();
  b.sidebar = button(QStringLiteral("Side Bar"), QStringLiteral("Side Bar"), P::SideBarHidden, true);
  b.sep2 = toolBar_->addSeparator();
  b.startCapture = button(QStringLiteral("Capture"), QStringLiteral("Start Screen Capture to AVI"), P::StartCapture);
  b.stopCapture = button(QStringLiteral("End"), QStringLiteral("Stop Screen Capture"), P::StopCapture);
  b.captureSetup = button(QStringLiteral("Capture Setup"), QStringLiteral("Screen Capture Settings"), P::CaptureSetup);
  b.snapshot = button(QStringLiteral("Snapshot"), QStringLiteral("Snapshot"), P::Snapshot);
  connect(b.print, &QAction::triggered, this, [this] { Print(); });
  connect(b.printerSetup, &QAction::triggered, this, [this] { PrinterSetup(); });
  connect(b.snapshot, &QAction::triggered, this, [this] { SnapshotCommand(); });
  connect(b.startCapture, &QAction::triggered, this, [this] { StartCapture(); });
  connect(b.stopCapture, &QAction::triggered, this, [this] { StopCapture(); });
  connect(b.captureSetup, &QAction::triggered, this, [this] { ShowCaptureSetup(); });
  b.stopCapture->setEnabled(false);
  connect(b.play, &QAction::triggered, this, [this] { PlayCommand(); });
  connect(b.record, &QAction::triggered, this, [this] { RecordCommand(); });
  connect(b.stop, &QAction::triggered, this, [this] { StopCommand(); });
  connect(b.fileSetup, &QAction::triggered, this, [this] { dataMod_.Logger()->ShowSetup(); });
  connect(b.quickPrint, &QAction::triggered, this, [this] { ToggleQuickPrint(); });
  connect(b.sidebar, &QAction::triggered, this, [this] { ToggleSidebar(); });

  // The tool bar's pop-up menu: the four groups and the icon size.
  toolbarPopup_ = new QMenu(this);
  for (int g = 0; g < 4; ++g) {
    QAction *a = toolbarPopup_->addAction(QString::fromLatin1(kGroupTexts[g]));
    a->setCheckable(true);
    a->setChecked(true);
    items_.popupGroups[size_t(g)] = a;
    connect(a, &QAction::triggered, this, [this, g] { ToggleToolbarGroup(g); });
  }
  items_.popupLargeIcons = toolbarPopup_->addAction(QStringLiteral("Large Icons"));
  items_.popupLargeIcons->setCheckable(true);
  connect(items_.popupLargeIcons, &QAction::triggered, this, [this] { ToggleLargeIcons(); });
  connect(toolbarPopup_, &QMenu::aboutToShow, this, [this] { items_.popupLargeIcons->setChecked(largeIcons_); });
  toolBar_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(toolBar_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { toolbarPopup_->popup(toolBar_->mapToGlobal(at)); });
}

bool TDrosnaMainForm::ToolbarGroupShown(int group) const {
  return group >= 0 && group < 4 && groupShown_[size_t(group)];
}

void TDrosnaMainForm::SetGroupShown(int group, bool shown) {
  groupShown_[size_t(group)] = shown;
  items_.toolbarGroups[size_t(group)]->setChecked(shown);
  items_.popupGroups[size_t(group)]->setChecked(shown);
  const TButtons &b = buttons_;
  std::vector<QAction *> members;
  switch (group) {
  case tgPrinting:
    members = {b.print, b.snapshot, b.printerSetup, b.quickPrint};
    break;
  case tgLogging:
    members = {b.play, b.record, b.stop, b.fileSetup};
    break;
  case tgCapture:
    members = {b.startCapture, b.stopCapture, b.captureSetup, b.sep3};
    break;
  default:
    members = {b.sidebar, b.sep2};
    break;
  }
  for (QAction *a : members) a->setVisible(shown);
}

bool TDrosnaMainForm::StatusBarShown() const { return !statusBar()->isHidden(); }

void TDrosnaMainForm::ShowBars(bool printing, bool logging, bool statusBarShown) {
  SetGroupShown(tgPrinting, printing);
  SetGroupShown(tgLogging, logging);
  buttons_.sep1->setVisible(printing && logging);
  statusBar()->setVisible(statusBarShown);
}

void TDrosnaMainForm::ToggleToolbarGroup(int group) {
  if (group < 0 || group > 3) return;
  SetGroupShown(group, !groupShown_[size_t(group)]);
  // Separator 1 stands between the logging and the printing groups.
  if (group == tgPrinting || group == tgLogging)
    buttons_.sep1->setVisible(groupShown_[tgPrinting] && groupShown_[tgLogging]);
}

void TDrosnaMainForm::ApplyLargeIcons() {
  const int side = largeIcons_ ? 32 : 24;
  const QSize button(largeIcons_ ? 39 : 31, largeIcons_ ? 38 : 30);
  toolBar_->setIconSize(QSize(side, side));
  toolBar_->setProperty("ButtonWidth", button.width());
  toolBar_->setProperty("ButtonHeight", button.height());
  for (QAction *a : toolBar_->actions())
    if (!a->isSeparator())
      if (QWidget *w = toolBar_->widgetForAction(a)) w->setFixedSize(button);
}

void TDrosnaMainForm::ToggleLargeIcons() {
  largeIcons_ = !largeIcons_;
  ApplyLargeIcons();
}

void TDrosnaMainForm::ToggleAlwaysOnTop() {
  const bool top = items_.alwaysOnTop->isChecked();
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, top);
  if (visible) show();
  RefreshCommandImages();
}

void TDrosnaMainForm::ToggleQuickPrint() {
  quickPrint_ = !quickPrint_;
  items_.quickPrint->setText(quickPrint_ ? QStringLiteral("Quick print (On)") : QStringLiteral("Quick print (Off)"));
  items_.quickPrint->setChecked(quickPrint_);
  buttons_.quickPrint->setChecked(quickPrint_);
  RefreshCommandImages();
}

void TDrosnaMainForm::SetMenusVisible(bool visible) {
  toolBar_->setVisible(visible);
  for (QMenu *m :
       {menus_.file, menus_.settings, menus_.apps, menus_.view, menus_.log, menus_.windows, menus_.sound, menus_.help})
    m->menuAction()->setVisible(visible);
}

void TDrosnaMainForm::RefreshCommandImages() {
  TLogger &logger = *dataMod_.Logger();
  auto image = [this](QAction *a, bool on, int whenOn, int whenOff) {
    if (!a) return;
    const int index = on ? whenOn : whenOff;
    a->setProperty("ImageIndex", index);
    // The tool bar's buttons show the state's picture.
    if (toolBar_ && toolBar_->actions().contains(a)) a->setIcon(ToolbarIconOfImage(index));
  };
  for (QAction *a : {items_.record, buttons_.record}) image(a, logger.IsLogging(), 35, 1);
  for (QAction *a : {items_.play, buttons_.play}) image(a, logger.IsReplaying(), 34, 0);
  for (QAction *a : {items_.quickPrint, buttons_.quickPrint}) image(a, quickPrint_, 37, 12);
  const bool sidebarShown = sidebarDock_ && sidebarDock_->isVisible();
  for (QAction *a : {items_.sidebar, buttons_.sidebar}) image(a, sidebarShown, 38, 32);
  for (QAction *a : {items_.startCapture, buttons_.startCapture}) image(a, false, 39, 5);
  image(items_.alwaysOnTop, items_.alwaysOnTop->isChecked(), 44, 31);
}

// ---------------------------------------------------------------------------
// Applications menu and saved configurations

void TDrosnaMainForm::SoundSetupCommand() {
  auto *sound = qobject_cast<TConSonarSound *>(dataMod_.SonarSound());
  if (!sound) return;
  // Its window opens inside the main window, over the application's windows.
  sound->OwnerControl = this;
  const QRect site = DockingSite();
  if (!site.contains(QRect(sound->PopupPos, QSize(40, 40)))) sound->PopupPos = site.topLeft() + QPoint(20, 20);
  sound->ToggleSetupForm();
  KeepPopupsOverApps();
}

void TDrosnaMainForm::ComSetupCommand() {
  TConQelGroup *group = dataMod_.QelGroup();
  // The links are rebuilt from the keys afterwards, if they were on.
  const bool wasActive = group->Active();
  group->SetActive(false);
  SetStatusPanel(3, QStringLiteral("No Com"));
  {
    TChannelSetupForm form(this, dataMod_.AppReg());
    form.OfferFromSettings();
    // Modal to the main window only: the message that lists the lines that
    // could not be opened stays readable and answerable beside it while the
    // operator mends them here.
    form.setWindowModality(Qt::WindowModal);
    // Wider than a small screen: made to fit it, over the main window.
    PlaceDialogOver(&form, this);
    form.exec();
  }
  if (wasActive) group->SetActive(true);
}

void TDrosnaMainForm::RebuildAppMenu() {
  menus_.apps->clear();
  dataMod_.AppReg()->BuildAppMenu(menus_.apps, 1, [this](QAction *item) { SelectApplication(item); });
  UpdateAppsMenuChecks(openApp_);
}

void TDrosnaMainForm::SelectApplication(QAction *item) {
  if (!item) return;
  // The layout kept is the operator's, not one window zoomed over it.
  if (appList_.Zoomed()) ZoomCommand();
  appList_.SaveAll();
  SaveDockingState();
  if (item->property("Tag").toInt() == 20) {
    OpenAppWizard();
    return;
  }
  const std::string name = TRegistryCtrlV4::StoredName(item->toolTip());
  TLogger &logger = *dataMod_.Logger();
  if (name != openApp_) {
    placementToApply_ = true;
    if (!logger.IsLogging()) {
      OpenApp(name);
    } else {
      const auto answer = platform::ShowMessage(
          QStringLiteral("Currently Logging! The Log will close when changing Application... Continue?"), QString(),
          platform::MsgKind::Warning, platform::mbYes | platform::mbNo);
      if (answer == platform::mbYes) {
        const bool autoLog = logger.AutoLogOn();
        logger.LogOff();
        if (autoLog) logger.SetAutoLogOn(false);
        platform::ShowMessage(
            QStringLiteral("Log Closed. You will need to start a new Log when the new Application loads."), QString(),
            platform::MsgKind::Information, platform::mbOK);
        OpenApp(name);
        if (autoLog) logger.SetAutoLogOn(true);
      } else {
        placementToApply_ = false;
        UpdateAppsMenuChecks(openApp_);
      }
    }
  } else {
    // The same application: hidden windows of its layout show again.
    for (QDockWidget *dock : appDocks_)
      if (dock->isHidden()) dock->show();
    item->setChecked(true);
  }
  RefreshCommandImages();
}

void TDrosnaMainForm::RebuildLoadSettingsMenu() {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  QMenu *menu = menus_.loadSettings;
  menu->clear();
  auto add = [&](const QString &caption, int tag) {
    QAction *a = menu->addAction(caption);
    a->setProperty("Tag", tag);
    a->setProperty("GroupIndex", 1);
    connect(a, &QAction::triggered, this, [this, a] { LoadSavedConfiguration(a); });
  };
  add(QStringLiteral("Default"), 0);
  for (int n = 1; n <= 8; ++n) {
    const std::string name = reg.GetSavedConfigName(n);
    if (!name.empty()) {
      if (reg.RegFileExists(n))
        add(FromCp1252(name), n);
      else
        reg.SetSavedConfigName(n, "");
    } else if (reg.RegFileExists(n)) {
      reg.SetSavedConfigName(n, "User " + std::to_string(n));
      add(QStringLiteral("User %1").arg(n), n);
    }
  }
}

void TDrosnaMainForm::LoadSavedConfiguration(QAction *item) {
  if (!item) return;
  const int n = item->property("Tag").toInt();
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  if (reg.RegFileExists(n)) {
    const std::string open = openApp_;
    const std::vector<std::string> notTaken = reg.RestoreConfiguration(n);
    QStringList untaken;
    bool appKept = false;
    for (const std::string &name : notTaken) {
      untaken << QStringLiteral("the value \"%1\" is not text").arg(QString::fromStdString(name));
      appKept = appKept || name == "CurrentApp";
    }
    // A configuration naming no application would leave the window empty:
    // the open one stays.
    std::string app = reg.CurrentApp();
    if (!open.empty() && (app.empty() || !reg.AppExists(app))) {
      if (!app.empty())
        untaken << QStringLiteral("\"%1\" is not an application").arg(TRegistryCtrlV4::NameText(app));
      reg.SetCurrentApp(open);
      app = open;
      appKept = true;
    }
    // The application closing must not save over what was just loaded.
    loadingSettings_ = true;
    placementToApply_ = true;
    OpenApp(app);
    loadingSettings_ = false;
    if (!untaken.isEmpty()) {
      QString text = QStringLiteral("Part of the configuration \"%1\" was not taken: %2.")
                         .arg(item->text(), untaken.join(QStringLiteral("; ")));
      if (appKept && !app.empty())
        text += QStringLiteral(" The application \"%1\" stays open.").arg(TRegistryCtrlV4::NameText(app));
      platform::ShowMessage(text, QString(), platform::MsgKind::Warning, platform::mbOK);
    }
  } else if (n != 0) {
    reg.SetSavedConfigName(n, "");
  }
}

void TDrosnaMainForm::SaveSettingsCommand() {
  appList_.SaveAll();
  SaveDockingState();
  dataMod_.ConGlobals1()->SaveSettings();
  SaveUtilitySettings("Utilities");
  TfrmSaveConfigs configs(this, dataMod_.AppReg());
  configs.exec();
}

// ---------------------------------------------------------------------------
// "Utilities" settings

void TDrosnaMainForm::LoadUtilitySettings(const std::string &key) {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  static const char *const positions[5] = {"GPSFormPosn", "SubCompassFormPosn", "CompassFormPosn", "AuxDeviceFormPosn",
                                           "NavCenFormPosn"};
  for (int i = 0; i < 5; ++i) {
    const TPoint p = reg.ReadPoint(key, positions[i], TPoint{0, 20});
    utilityPositions_[size_t(i)] = QPoint(p.X, p.Y);
    // A place other than the default, read before the panel was placed or
    // dragged in this run, is taken for the operator's; an operator's place
    // is the one read (a saved configuration loaded brings its own).
    const QPoint *place = &utilityPositions_[size_t(i)];
    if (operatorPlaces_.contains(place) || (!programPlaces_.contains(place) && *place != kUtilityDefaultPosition))
      operatorPlaces_.insert(place, *place);
  }
  for (int i = 0; i < 4; ++i)
    ShowUtilityWindow(TUtilityWindow(i), reg.ReadBool(key, kUtilityVisibleSettings[i], false));
  ShowUtilityWindow(uwNavCentre, false);
  navCenOn_ = reg.ReadBool(key, "NavCenOn", false);
  items_.navCentre->setVisible(navCenOn_);
  for (int g = 0; g < 4; ++g) SetGroupShown(g, reg.ReadBool(key, kGroupSettings[g], true));
  // Loaded settings: separator 1 follows the logging group alone.
  buttons_.sep1->setVisible(groupShown_[tgLogging]);
  useShortCutKeys_ = reg.ReadBool(key, "UseShortCutKeys", false);
  disableLanCounter_ = reg.ReadBool(key, "DisableLanCounter", false);
  RefreshCommandImages();
}

void TDrosnaMainForm::SaveUtilitySettings(const std::string &key) {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  static const char *const positions[5] = {"GPSFormPosn", "SubCompassFormPosn", "CompassFormPosn", "AuxDeviceFormPosn",
                                           "NavCenFormPosn"};
  for (int i = 0; i < 5; ++i)
    reg.WritePoint(key, positions[i], TPoint{utilityPositions_[size_t(i)].x(), utilityPositions_[size_t(i)].y()});
  for (int i = 0; i < 4; ++i) reg.WriteBool(key, kUtilityVisibleSettings[i], UtilityWindowShowing(TUtilityWindow(i)));
  for (int g = 0; g < 4; ++g) reg.WriteBool(key, kGroupSettings[g], groupShown_[size_t(g)]);
  reg.WriteBool(key, "UseShortCutKeys", useShortCutKeys_);
  reg.WriteBool(key, "DisableLanCounter", disableLanCounter_);
}

void TDrosnaMainForm::StoreUtilityWindowShown(TUtilityWindow w, bool shown) {
  if (w < uwGPS || w > uwAuxDevice) return;
  dataMod_.AppReg()->WriteBool("Utilities", kUtilityVisibleSettings[w], shown);
}

// ---------------------------------------------------------------------------
// Logging and replay

void TDrosnaMainForm::ShowLogState() {
  const bool logging = dataMod_.Logger()->IsLogging();
  items_.record->setChecked(logging);
  items_.play->setEnabled(!logging);
  items_.stop->setEnabled(logging);
  buttons_.play->setEnabled(items_.play->isEnabled());
  buttons_.stop->setEnabled(items_.stop->isEnabled());
  buttons_.record->setChecked(logging);
}

void TDrosnaMainForm::UpdateLoggingDisplay() {
  const bool logging = dataMod_.Logger()->IsLogging();
  SetStatusText(logging ? QStringLiteral("Logging") : QString());
  // A cancelled file dialog leaves the button up as well as the item.
  for (QAction *a : {items_.record, buttons_.record}) a->setChecked(logging);
  items_.stop->setEnabled(logging);
  buttons_.stop->setEnabled(logging);
  RefreshCommandImages();
}

void TDrosnaMainForm::ShowReplayOpen() {
  // The vehicle modes as they were: stopping the replay brings them back.
  savedZkwMode_ = zkwMode_;
  savedVzkwMode_ = vzkwMode_;
  items_.record->setEnabled(false);
  items_.play->setEnabled(true);
  items_.play->setChecked(true);
  menus_.apps->setEnabled(false);
  buttons_.record->setEnabled(false);
  buttons_.play->setEnabled(false);
  buttons_.play->setChecked(true);
}

void TDrosnaMainForm::ShowReplayFinished() {
  for (QAction *a : {items_.record, items_.play, items_.logSetup, buttons_.record, buttons_.play, buttons_.fileSetup})
    a->setEnabled(true);
  menus_.apps->setEnabled(true);
  for (QAction *a : {items_.play, buttons_.play}) a->setChecked(false);
}

void TDrosnaMainForm::PlayCommand() { ReplayLog(std::string()); }

void TDrosnaMainForm::ReplayLog(const std::string &file) {
  appList_.SaveAll();
  SaveDockingState();
  TLogger &logger = *dataMod_.Logger();
  if (file.empty())
    logger.SelectAndReplay();
  else
    logger.ReplayFile(file);
  const bool replaying = logger.IsReplaying();
  for (QAction *a : {items_.play, buttons_.play}) a->setChecked(replaying);
  items_.stop->setEnabled(replaying);
  buttons_.stop->setEnabled(replaying);
  for (QAction *a : {items_.record, items_.logSetup, buttons_.record, buttons_.fileSetup}) a->setEnabled(!replaying);
  buttons_.play->setEnabled(true);
  RefreshCommandImages();
}

void TDrosnaMainForm::RecordCommand() {
  TLogger &logger = *dataMod_.Logger();
  if (logger.IsLogging()) {
    StopCommand();
  } else {
    appList_.SaveAll();
    SaveDockingState();
    logger.LogOnDialog();
  }
  UpdateLoggingDisplay();
}

void TDrosnaMainForm::StopCommand() {
  TLogger &logger = *dataMod_.Logger();
  if (logger.IsReplaying()) {
    logger.CloseReplayForm();
    items_.stop->setEnabled(false);
    buttons_.stop->setEnabled(false);
    zkwMode_ = savedZkwMode_;
    vzkwMode_ = savedVzkwMode_;
  } else if (logger.IsLogging()) {
    logger.LogOff();
    items_.stop->setEnabled(false);
    buttons_.stop->setEnabled(false);
  }
  if (logger.AutoLogOn()) logger.SetAutoLogOn(false);
  for (QAction *a : {buttons_.play, buttons_.fileSetup, buttons_.record}) a->setEnabled(true);
  RefreshCommandImages();
}

void TDrosnaMainForm::HandleControlCode(char code) {
  switch (code) {
  case 10:
    items_.cycle->trigger();
    break;
  case 9:
    items_.zoom->trigger();
    break;
  case 11:
    // The hand controller's logging key.
    if (dataMod_.Logger()->YerkF7On()) ToggleLogging();
    break;
  default:
    break;
  }
}

void TDrosnaMainForm::ToggleLogging() {
  TLogger &logger = *dataMod_.Logger();
  if (logger.IsLogging()) {
    logger.SetAutoLogOn(false);
    StopCommand();
  } else if (!logger.IsReplaying()) {
    logger.SetAutoLogOn(true);
  }
  UpdateLoggingDisplay();
}

void TDrosnaMainForm::ToggleRecording() {
  if (!VehicleMode()) return;
  TLogger &logger = *dataMod_.Logger();
  if (logger.IsLogging())
    StopCommand();
  else if (!logger.IsReplaying())
    RecordCommand();
  UpdateLoggingDisplay();
}

void TDrosnaMainForm::MarkSonarPosition(bool multibeam) {
  if (!VehicleMode()) return;
  (multibeam ? markMultibeamPosition_ : markSonarPosition_) = true;
  const bool quickPrint = quickPrint_, targetSnapshot = targetSnapshot_;
  quickPrint_ = targetSnapshot_ = true;
  for (int i = 0; i < appList_.Count(); ++i) {
    TBasicAppForm *form = appList_.GetForm(i);
    if (!form || form->AppClass() != atSonar) continue;
    const auto *plot = form->findChild<TSonPlot *>(QStringLiteral("SonPlotter"));
    if (!plot || plot->Multibeam() != multibeam) continue;
    ShowPositionOnNavChart(plot->SonarPosition().Lat, plot->SonarPosition().Lon, false);
    break;
  }
  quickPrint_ = quickPrint;
  targetSnapshot_ = targetSnapshot;
  markSonarPosition_ = markMultibeamPosition_ = false;
}

void TDrosnaMainForm::ShowPositionOnNavChart(double lat, double lon, bool modal) {
  for (QWidget *w : QApplication::allWidgets())
    if (w->objectName().compare(QStringLiteral("baKorNavForm"), Qt::CaseInsensitive) == 0)
      if (auto *nav = dynamic_cast<TNavKeyTarget *>(w)) return nav->ShowPositionOnChart(lat, lon, modal);
}

// ---------------------------------------------------------------------------
// Windows

void TDrosnaMainForm::CycleCommand() { appList_.Cycle(); }

void TDrosnaMainForm::ZoomCommand() {
  zooming_ = true;
  if (appList_.Zoomed()) {
    const std::string key = DockingKey();
    const size_t size = dataMod_.AppReg()->GetBinarySize(key, "Docking");
    if (size > 0) {
      QByteArray state(qsizetype(size), '\0');
      dataMod_.AppReg()->ReadBinary(key, "Docking", state.data(), size);
      restoreState(state);
    }
  } else {
    SaveDockingState();
  }
  appList_.Zoom(sidebarDock_->isVisible());
  items_.zoom->setChecked(appList_.Zoomed());
  zooming_ = false;
}

// ---------------------------------------------------------------------------
// Help

void TDrosnaMainForm::ShowGuide() {
  const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/Drosna.chm");
  helpFile_ = file;
  if (!QFileInfo::exists(file) || !QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
    platform::ShowMessage(QStringLiteral("The guide \"%1\" cannot be shown: it is missing or no help viewer is "
                                         "installed on this computer.")
                              .arg(file),
                          QString(), platform::MsgKind::Information);
}

void TDrosnaMainForm::ShowHelpFile(QAction *item) {
  if (!item) return;
  QString name = item->text();
  name.remove(QLatin1Char('&'));
  const QString file =
      QCoreApplication::applicationDirPath() + QStringLiteral("/Help/") + name + QStringLiteral(".chm");
  if (!QFileInfo::exists(file)) return;
  helpFile_ = file;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
    platform::ShowMessage(QStringLiteral("No help viewer is installed on this computer to show \"%1\".").arg(file),
                          QString(), platform::MsgKind::Information);
}

// ---------------------------------------------------------------------------
// The setup wizard

void TDrosnaMainForm::OpenAppWizard() {
  if (Closing()) return;
  wizardRunning_ = true;
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  TAppWizardFrm wizard(this);
  wizard.SetVehicleMode(VehicleMode());
  std::vector<std::string> apps;
  reg.ListApps(apps, 1);
  wizard.SetApplications(apps);
  wizard.SetNameUse([&reg](const std::string &name) {
    if (!reg.AppExists(name)) return TAppWizardFrm::nuFree;
    return (reg.ReadAppAccess(name) & 1) ? TAppWizardFrm::nuListed : TAppWizardFrm::nuUnlisted;
  });
  // Over the main window as it stands, and as it comes to stand: at the
  // first start the window manager places the main window (and a first
  // size too large for the screen is cut) only after the wizard is due,
  // which left the wizard centred where the main window had been.
  PlaceDialogOver(&wizard, this);
  TFollowOpener follow(&wizard, this);
  const bool finished = wizard.exec() == QDialog::Accepted;
  wizardRunning_ = false;
  if (!finished) return;
  const TAppWizardResult result = wizard.Result();
  if (result.adding && !result.name.empty()) {
    const std::string &name = result.name;
    if (reg.AppExists(name)) {
      if (reg.ReadAppAccess(name) & 1) {
        platform::ShowMessage(QStringLiteral("This configuration already exists!"), QString(), platform::MsgKind::Error,
                              platform::mbAbort);
        return;
      }
      reg.WriteAppAccess(name, 1);
      RebuildAppMenu();
      OpenApp(name);
      ShowSidebar(false);
      return;
    }
    reg.CreateApp(name);
    reg.WriteString("Apps\\" + name, "AppConfig", result.configText);
    reg.WriteBool("Apps\\" + name, "SidebarVisible", false);
    reg.WriteInteger("Apps\\" + name, "SidebarPosition", 3);
    for (const TWizardWindow &w : result.windows) {
      reg.CopyApp("Default\\" + w.templateName, name + "\\" + w.key);
      const std::string view = w.key;
      if (!w.heads[0].empty()) reg.WriteViewHead(name, view, w.heads[0]);
      if (!w.heads[1].empty()) reg.WriteViewHead1(name, view, w.heads[1]);
      if (!w.heads[2].empty()) reg.WriteViewHead2(name, view, w.heads[2]);
      if (!w.heads[3].empty()) reg.WriteViewHead3(name, view, w.heads[3]);
      for (int i = 0; i < 4; ++i)
        if (w.headVisible[size_t(i)] >= 0)
          reg.WriteBool("Apps\\" + name + "\\" + view, "HeadVisible" + std::to_string(i),
                        w.headVisible[size_t(i)] == 1);
    }
    reg.WriteAppAccess(name, 1);
    RebuildAppMenu();
    OpenApp(name);
    ShowSidebar(false);
    showMaximized();
    reg.SaveFormPlacement(this, name);
  } else {
    // Removing: from the last selected to the first, never the open one or
    // Setup.
    for (auto it = result.remove.rbegin(); it != result.remove.rend(); ++it)
      if (*it != openApp_ && *it != "Setup") reg.DeleteApp(*it);
    RebuildAppMenu();
  }
}
