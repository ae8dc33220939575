// The main window's applications: opening one (nodes on, windows built in
// their docks, the layout restored or built), saving its docking state, the
// sidebar, and closing it (settings saved, nodes off, windows freed).

#include "shell/DrosnaMainForm.h"

#include "core/base/Text.h"
#include "core/base/WindowPlacement.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "platform/Trace.h"
#include "shell/AppLayout.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <map>
#include <utility>
#include <vector>

namespace {
const char *const kLiveApps = "\\SOFTWARE\\Brekkanso\\Drosna\\Apps\\";
const char *const kLiveRoot = "\\SOFTWARE\\Brekkanso\\Drosna";

Qt::DockWidgetArea AreaOfSide(int side) {
  switch (side) {
  case 1:
    return Qt::LeftDockWidgetArea;
  case 2:
    return Qt::TopDockWidgetArea;
  case 3:
    return Qt::RightDockWidgetArea;
  case 4:
    return Qt::BottomDockWidgetArea;
  default:
    return Qt::NoDockWidgetArea;
  }
}

int SideOfArea(Qt::DockWidgetArea area) {
  switch (area) {
  case Qt::LeftDockWidgetArea:
    return 1;
  case Qt::TopDockWidgetArea:
    return 2;
  case Qt::RightDockWidgetArea:
    return 3;
  case Qt::BottomDockWidgetArea:
    return 4;
  default:
    return 0;
  }
}

// Whether a saved docking layout holds the object name of every dock; the
// layout stores each as a QString in a data stream.
bool NamesEveryDock(const QByteArray &state, const std::vector<QDockWidget *> &docks) {
  for (const QDockWidget *dock : docks) {
    QByteArray name;
    QDataStream out(&name, QIODevice::WriteOnly);
    out << dock->objectName();
    if (!state.contains(name)) return false;
  }
  return true;
}

} // namespace

std::string TDrosnaMainForm::DockingKey() const {
  return dataMod_.Logger()->IsReplaying() ? AppKey() : kLiveApps + openApp_;
}

std::string TDrosnaMainForm::SidebarGuidKey() const { return dataMod_.Logger()->IsReplaying() ? "#ROOT" : kLiveRoot; }

// ---------------------------------------------------------------------------
// Opening and closing

void TDrosnaMainForm::OpenApp(const std::string &name) {
  // A program that ends opens nothing: the application it closes stays
  // closed, and no other takes its place.
  if (Closing()) return;
  appList_.Clear();
  CloseApp();
  if (name.empty()) return;
  platform::Trace("DrosnaMainForm OpenApp " + name);
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  openApp_ = name;
  reg.SetCurrentApp(name);
  // The exchange follows the remote-peers switch; the nodes come on (the
  // link group stays off while a log replays).
  dataMod_.SwitchOnNodes(remotePeersAllowed_);
  // The first application opened places the window. When that was a
  // replay's (a log named at the start: the recorded place), the first live
  // one places it again, where the operator keeps it, so that its close
  // keeps that place and not the recorded one.
  const bool replaying = dataMod_.Logger()->IsReplaying();
  if (firstOpen_ || placementToApply_ || (livePlacementDue_ && !replaying)) {
    reg.LoadFormPlacement(this, name);
    if (!replaying) livePlacementDue_ = false;
  }
  placementToApply_ = false;
  BuildAppWindows();
  firstOpen_ = false;
  LoadUtilitySettings("Utilities");
  UpdateAppsMenuChecks(name);
  menus_.log->setEnabled(true);
  for (QAction *a : {items_.stop, buttons_.stop, items_.stopCapture, buttons_.stopCapture}) a->setEnabled(false);
  menus_.windows->setEnabled(true);
  const bool several = appList_.Count() > 1;
  items_.cycle->setEnabled(several);
  items_.zoom->setEnabled(several);
  items_.soundSetup->setEnabled(int(menus_.sound->actions().size()) > soundFixedItems_ && dataMod_.SonarSound());
  toolBar_->setVisible(name != "Setup");
  appList_.ActivateFirst();
  moveSizeList_.NotifyAll();
  // The Setup application's docks have no caption buttons.
  for (QDockWidget *dock : appDocks_)
    dock->setFeatures(name == "Setup" ? QDockWidget::NoDockWidgetFeatures
                                      : QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                            QDockWidget::DockWidgetFloatable);
  setWindowTitle(MakeCaption(name));
  SetAppLoaded(true);
  KeepPopupsOverApps();
}

void TDrosnaMainForm::CloseApp() {
  if (openApp_.empty()) return;
  platform::Trace("DrosnaMainForm CloseApp " + openApp_);
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  const bool replaying = dataMod_.Logger()->IsReplaying();
  reg.WriteBool(AppKey(), "SidebarVisible", sidebarVisible_);
  reg.WriteInteger(AppKey(), "SidebarPosition", sidebarSide_);
  if (!replaying && !loadingSettings_) {
    if (!windowsSavedAtClose_) appList_.SaveAll();
    dataMod_.ConGlobals1()->SaveSettings();
    SaveUtilitySettings("Utilities");
  }
  dataMod_.SwitchOffNodes();
  if (!replaying) reg.SaveFormPlacement(this, openApp_);
  dataMod_.SwitchOffExchange();
  openApp_.clear();
  ClearAppWindowItems();
  if (appsMenuChecked_ >= 0 && appsMenuChecked_ < int(menus_.apps->actions().size()))
    menus_.apps->actions()[appsMenuChecked_]->setChecked(false);
  menus_.log->setEnabled(false);
  menus_.windows->setEnabled(false);
  appList_.Clear();
  // Freeing a dock frees the window in it; the sidebar's dock stays.
  for (QDockWidget *dock : appDocks_) delete dock;
  appDocks_.clear();
  stackedDocks_.clear();
}

void TDrosnaMainForm::ClearAppWindowItems() {
  auto trim = [](QMenu *menu, int keep) {
    const QList<QAction *> items = menu->actions();
    for (int i = keep; i < items.size(); ++i) {
      menu->removeAction(items[i]);
      items[i]->deleteLater();
    }
  };
  trim(menus_.windows, windowsFixedItems_);
  trim(menus_.sound, soundFixedItems_);
}

void TDrosnaMainForm::UpdateAppsMenuChecks(const std::string &name) {
  appsMenuChecked_ = -1;
  const QList<QAction *> items = menus_.apps->actions();
  for (int i = 0; i < items.size(); ++i) {
    QAction *a = items[i];
    if (a->isSeparator() || a->property("Tag").toInt() == 20) continue;
    if (TRegistryCtrlV4::StoredName(a->toolTip()) == name) {
      a->setChecked(true);
      a->setProperty("ImageIndex", 42);
      appsMenuChecked_ = i;
    } else {
      a->setProperty("ImageIndex", a->text() == "Setup" ? 40 : 31);
    }
  }
}

// ---------------------------------------------------------------------------
// Windows and their docks

void TDrosnaMainForm::BuildAppWindows() {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  const std::vector<std::string> fields = SplitFields(reg.ReadString(AppKey(), "AppConfig", ""), ',');
  const TAppConfig config = TAppConfig::Parse(JoinCommaText(fields));
  int created = 0;
  for (const std::string &raw : config.names) {
    if (TAppConfig::IsBlank(raw)) continue;
    std::string name = raw;
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    auto *dock = new QDockWidget(TRegistryCtrlV4::NameText(name), this);
    dock->setObjectName(QStringLiteral("Dock") + TRegistryCtrlV4::NameText(name));
    dock->setProperty("Tag", created++);
    if (SameText(name, "BATHY")) dock->setProperty("PreferredWidth", 600);
    connect(dock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
      // An undocked window pauses plotting for two ticks.
      if (!floating) return;
      plottingEnabled_ = false;
      undockPause_ = 2;
    });
    appDocks_.push_back(dock);
    dcFormCreate(dock, name);
  }
  // The sidebar, anew in its own dock.
  if (QWidget *old = sidebarDock_->widget()) {
    sidebarDock_->setWidget(nullptr);
    delete old;
  }
  TBasicAppForm::TCreation c;
  c.host = this;
  c.dock = sidebarDock_;
  c.settings = &reg;
  c.replaying = dataMod_.Logger()->IsReplaying();
  c.windowsMenu = menus_.windows;
  c.windowsMenuClick = [this](QAction *item) { WindowMenuClick(item); };
  c.mainMenu = menuBar();
  c.formClass = classes_.FormClass(atSideBar);
  c.appClass = atSideBar;
  c.name = "Sidebar";
  if (TBasicAppForm *sidebar = TBasicAppForm::CreateAppWindow(c)) {
    sidebar->OnAppMessage = [this](QObject *, const QString &text) { SetStatusMessage(text); };
    sidebar->setProperty("ShowIcons", reg.ReadBool(kLiveRoot, "ShowIcons", true));
    appList_.Add(sidebar);
  }
  layoutDone_ = false;
  LoadDockingLayout(fields);
}

void TDrosnaMainForm::dcFormCreate(QDockWidget *dock, const std::string &rawName) {
  std::string name = rawName;
  name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  const std::string app = reg.CurrentApp();
  const auto cls = TAppClasses(reg.ReadAppClass(app, name));
  TAppFormClass formClass = classes_.FormClass(cls);
  if (!formClass) return; // the dock stays empty
  TBasicAppForm::TCreation c;
  c.host = this;
  c.dock = dock;
  c.settings = &reg;
  c.replaying = dataMod_.Logger()->IsReplaying();
  c.soundMenu = menus_.sound;
  c.soundMenuClick = [](QAction *) { QApplication::beep(); };
  c.windowsMenu = menus_.windows;
  c.windowsMenuClick = [this](QAction *item) { WindowMenuClick(item); };
  c.mainMenu = menuBar();
  c.formClass = formClass;
  c.appClass = cls;
  c.name = name;
  c.regPath = "Apps\\" + app + "\\" + name;
  TBasicAppForm *form = TBasicAppForm::CreateAppWindow(c);
  if (!form) return;
  form->OnAppMessage = [this](QObject *, const QString &text) { SetStatusMessage(text); };
  form->show();
  appList_.Add(form);
}

void TDrosnaMainForm::LoadDockingLayout(const std::vector<std::string> &fields) {
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  for (QDockWidget *dock : appDocks_) addDockWidget(Qt::LeftDockWidgetArea, dock);
  ShowSidebar(reg.ReadBool(AppKey(), "SidebarVisible", false));
  const std::string key = DockingKey();
  const size_t size = reg.GetBinarySize(key, "Docking");
  bool restored = false;
  if (size > 0) {
    QByteArray state(qsizetype(size), '\0');
    reg.ReadBinary(key, "Docking", state.data(), size);
    // A layout the docks cannot take is ignored: the windows keep the
    // arrangement in which they were created. One that does not name every
    // dock (saved for windows of other identities, as a replayed log's
    // windows are) would place none of them and squash them all.
    if (NamesEveryDock(state, appDocks_)) restored = restoreState(state);
    for (QDockWidget *dock : appDocks_) dock->show();
    // The layout also holds whether the sidebar was shown when it was saved;
    // the application's own setting decides.
    if (restored && sidebarDock_->isVisibleTo(this) != sidebarVisible_) ShowSidebar(sidebarVisible_);
  }
  if (!restored && reg.ValueExists(AppKey(), "AppConfig")) ApplyDockPlan(fields);
}

void TDrosnaMainForm::ApplyDockPlan(const std::vector<std::string> &fields) {
  const TAppConfig config = TAppConfig::Parse(JoinCommaText(fields));
  if (!config.valid || appDocks_.empty()) return;
  for (QDockWidget *dock : appDocks_) dock->show();
  // The docking site: the client area less the tool bar, the menu and the
  // status bar.
  const int toolW = toolBar_->isVisible() ? toolBar_->width() : 0;
  const int siteW = width() - toolW;
  const int siteH = height() - menuBar()->height() - statusBar()->height();
  const int p1 = config.percentages.size() > 0 ? config.percentages[0] : 0;
  const int p2 = config.percentages.size() > 1 ? config.percentages[1] : 0;
  const TDockPlan plan = DefaultDockPlan(config.count, int(appDocks_.size()), config.layoutCode, p1, p2, siteW,
                                         siteH, width(), height());
  auto dockOf = [this](int w) -> QDockWidget * {
    if (w == kSidebarWindow) return sidebarDock_;
    return w >= 0 && w < int(appDocks_.size()) ? appDocks_[size_t(w)] : nullptr;
  };
  std::vector<bool> placed(appDocks_.size(), false);
  for (const TDockStep &s : plan.steps) {
    QDockWidget *dock = dockOf(s.window);
    if (!dock) continue;
    if (s.window >= 0) placed[size_t(s.window)] = true;
    if (s.kind == TDockStep::Fill) {
      addDockWidget(Qt::LeftDockWidgetArea, dock);
    } else if (QDockWidget *target = dockOf(s.target)) {
      splitDockWidget(target, dock, s.kind == TDockStep::Below ? Qt::Vertical : Qt::Horizontal);
    }
    dock->show();
  }
  // A window the arrangement leaves out floats.
  for (size_t i = 0; i < appDocks_.size(); ++i)
    if (!placed[i]) appDocks_[i]->setFloating(true);
  for (const TDockSize &s : plan.sizes) {
    QDockWidget *dock = dockOf(s.window);
    if (!dock) continue;
    if (s.width >= 0) resizeDocks({dock}, {s.width}, Qt::Horizontal);
    if (s.height >= 0) resizeDocks({dock}, {s.height}, Qt::Vertical);
  }
  for (QDockWidget *dock : appDocks_)
    if (const int w = dock->property("PreferredWidth").toInt(); w > 0) resizeDocks({dock}, {w}, Qt::Horizontal);
  // Windows stacked one below another (the wizard's application of every
  // device stacks eight in one column) may together need more height than
  // the screen has: the main window could not be made to fit it, its
  // status bar and lower windows off the screen. From the last, each such
  // window may go into a tab beside the first window stacked below the
  // same one.
  stackedDocks_.clear();
  std::map<int, int> firstBelow; // a window -> the first one placed below it
  for (const TDockStep &st : plan.steps) {
    if (st.kind != TDockStep::Below || st.window < 0 || st.window >= int(appDocks_.size())) continue;
    if (const auto first = firstBelow.find(st.target); first != firstBelow.end())
      stackedDocks_.insert(stackedDocks_.begin(), {appDocks_[size_t(st.window)], appDocks_[size_t(first->second)]});
    else
      firstBelow[st.target] = st.window;
  }
  TabDocksTallerThanTheScreen();
}

void TDrosnaMainForm::TabDocksTallerThanTheScreen() {
  tabbingDue_ = false;
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen || stackedDocks_.empty()) return;
  // The frame's height as the window manager gave it, or a title bar's.
  const int frame = isVisible() ? frameGeometry().height() - geometry().height() : 30;
  const int room = screen->availableGeometry().height() - frame;
  const auto tooTall = [&] {
    if (QLayout *l = layout()) l->activate();
    return minimumSizeHint().height() > room;
  };
  bool tabbed = false;
  while (!stackedDocks_.empty() && tooTall()) {
    const auto [dock, with] = stackedDocks_.front();
    stackedDocks_.erase(stackedDocks_.begin());
    if (!dock || !with || dock->isFloating() || with->isFloating()) continue;
    tabifyDockWidget(with, dock);
    with->raise();
    tabbed = true;
  }
  if (!tabbed || !isVisible() || screen->availableGeometry().contains(frameGeometry())) return;
  // Made taller than the screen by the windows' least sizes: the window
  // fits the screen again, maximised anew (from the next turn: taken out of
  // the state and back within one, it races with the window manager) or
  // placed on it.
  if (isMaximized()) {
    setWindowState(windowState() & ~Qt::WindowMaximized);
    QTimer::singleShot(0, this, [this] {
      if (!Closing()) setWindowState(windowState() | Qt::WindowMaximized);
    });
  } else {
    setGeometry(FitFormOnScreen(this, geometry()));
  }
}

void TDrosnaMainForm::SaveDockingState() {
  if (openApp_.empty()) return;
  TRegistryCtrlV4 &reg = *dataMod_.AppReg();
  if (TBasicAppForm *sidebar = TBasicAppForm::FormOf(sidebarDock_))
    reg.WriteString(SidebarGuidKey(), "SideBarGUID", sidebar->AppGUIDText().toStdString());
  for (QDockWidget *dock : appDocks_) {
    TBasicAppForm *form = TBasicAppForm::FormOf(dock);
    if (!form) continue;
    const std::string caption = TRegistryCtrlV4::StoredName(dock->windowTitle());
    const std::string key = AppKey() + "\\" + (caption.find("Nav") != std::string::npos ? "Nav" : caption);
    reg.WriteString(key, "AppGUID", form->AppGUIDText().toStdString());
  }
  const QByteArray state = saveState();
  reg.WriteBinary(DockingKey(), "Docking", state.constData(), size_t(state.size()));
}

// ---------------------------------------------------------------------------
// The sidebar

void TDrosnaMainForm::ShowSidebar(bool visible) {
  sidebarVisible_ = visible;
  if (visible && sidebarDock_) {
    // The side stored under the application's key, where closing the
    // application writes it.
    sidebarSide_ = dataMod_.AppReg()->ReadInteger(AppKey(), "SidebarPosition", 3);
    const Qt::DockWidgetArea area = AreaOfSide(sidebarSide_);
    if (area == Qt::NoDockWidgetArea) {
      sidebarDock_->setFloating(true);
      sidebarDock_->setGeometry(QRect(geometry().right() - 215, geometry().top() + 50, 215, 450));
    } else {
      sidebarDock_->setFloating(false);
      addDockWidget(area, sidebarDock_);
      // Shown first: a hidden dock takes no size. Its width is given with
      // the rest of the site to a window beside it, as a lone size is a
      // share of nothing and the room would go to the windows that stretch.
      sidebarDock_->show();
      if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
        QList<QDockWidget *> docks{sidebarDock_};
        QList<int> sizes{215};
        const int toolW = toolBar_->isVisible() ? toolBar_->width() : 0;
        for (QDockWidget *dock : appDocks_)
          if (!dock->isFloating() && dockWidgetArea(dock) != area) {
            docks << dock;
            sizes << std::max(width() - toolW - 215, 1);
            break;
          }
        resizeDocks(docks, sizes, Qt::Horizontal);
      }
    }
    sidebarDock_->show();
  } else if (!visible && sidebarDock_ && sidebarDock_->isVisible()) {
    sidebarDock_->hide();
  }
  RefreshCommandImages();
  buttons_.sidebar->setChecked(sidebarVisible_);
  items_.sidebar->setChecked(sidebarVisible_);
}

void TDrosnaMainForm::ToggleSidebar() {
  ShowSidebar(!sidebarDock_->isVisible());
  const bool shown = sidebarDock_->isVisible();
  items_.sidebar->setChecked(shown);
  buttons_.sidebar->setChecked(shown);
  RefreshCommandImages();
}

// Where the sidebar is docked is remembered for the application's closing.
void TDrosnaMainForm::WireSidebarDock() {
  connect(sidebarDock_, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea area) {
    if (const int side = SideOfArea(area)) sidebarSide_ = side;
  });
}

void TDrosnaMainForm::WindowMenuClick(QAction *item) {
  if (!item) return;
  if (item->text() == "Si&debar" || item->text() == "Sidebar") {
    ToggleSidebar();
    return;
  }
  if (auto *form = qobject_cast<TBasicAppForm *>(item->data().value<QObject *>())) form->Activate();
}
