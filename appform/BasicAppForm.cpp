#include "appform/BasicAppForm.h"

#include "core/base/Bytes.h"
#include "core/settings/RegistryCtrl.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/LED.h"
#include "core/widgets/Popup.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <algorithm>

namespace {
// The active application window; none at start.
QPointer<TBasicAppForm> &ActiveForm() {
  static QPointer<TBasicAppForm> active;
  return active;
}

int GroupIndexOf(const QAction *a) { return a ? a->property("GroupIndex").toInt() : 0; }

// A click or the focus anywhere in an application window activates it: one
// filter on the application sees them all.
class TActivationFilter : public QObject {
public:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) {
      for (QObject *o = watched; o; o = o->parent())
        if (auto *form = qobject_cast<TBasicAppForm *>(o)) {
          form->Activate();
          break;
        }
    }
    return false;
  }
};

void InstallActivationFilter() {
  static TActivationFilter *filter = nullptr;
  if (filter || !QCoreApplication::instance()) return;
  filter = new TActivationFilter;
  filter->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}
} // namespace

// ---------------------------------------------------------------------------
// Creation

TBasicAppForm::TBasicAppForm(const TAppFormArgs &args)
    : QWidget(args.dock), name_(args.name), regPath_(args.regPath), replaying_(args.replaying) {
  setObjectName(TRegistryCtrlV4::NameText(args.name));
  if (TRegistryCtrl *store = args.settings) {
    if (!regPath_.empty()) {
      const std::string head = store->ReadString(regPath_, "Head", "");
      if (!head.empty()) headKey_ = "Heads\\" + head;
      guid_ = QUuid::fromString(QString::fromStdString(store->ReadString(regPath_, "AppGUID", "")));
    } else if (name_ == "Sidebar") {
      guid_ = QUuid::fromString(QString::fromStdString(store->ReadString("#ROOT", "SideBarGUID", "")));
    }
  }
  if (guid_.isNull()) guid_ = QUuid::createUuid();
  setFocusPolicy(Qt::ClickFocus);
  InstallActivationFilter();
}

TBasicAppForm::~TBasicAppForm() {
  if (ActiveForm() == this) ActiveForm() = nullptr;
  if (menuMerged_) UnmergeMenus();
}

TBasicAppForm *TBasicAppForm::CreateAppWindow(const TCreation &c) {
  if (!c.formClass) return nullptr;
  TAppFormArgs args;
  args.dock = c.dock;
  args.replaying = c.replaying;
  args.name = c.name;
  args.regPath = c.regPath;
  args.settings = c.settings;
  TBasicAppForm *form = c.formClass(args);
  if (!form) return nullptr;
  form->SetHost(c.host);
  if (c.dock) {
    c.dock->setWidget(form);
    c.dock->setObjectName(form->AppGUIDText());
    c.dock->setWindowTitle(TRegistryCtrlV4::NameText(c.name));
  }
  form->SetAppClass(c.appClass);
  form->SetMainMenu(c.mainMenu);
  const QString caption = TRegistryCtrlV4::NameText(c.name);
  if (c.windowsMenu) {
    QAction *item = c.windowsMenu->addAction(caption);
    item->setData(QVariant::fromValue<QObject *>(form));
    item->setProperty("ImageIndex", c.name == "Setup" ? 40 : c.name == "Sidebar" ? 32 : 43);
    if (c.windowsMenuClick)
      QObject::connect(item, &QAction::triggered, item, [item, click = c.windowsMenuClick] { click(item); });
  }
  if (c.appClass == atSonar && c.name != "Talmira" && c.soundMenu) {
    QAction *item = c.soundMenu->addAction(caption);
    item->setData(QVariant::fromValue<QObject *>(form));
    if (c.soundMenuClick)
      QObject::connect(item, &QAction::triggered, item, [item, click = c.soundMenuClick] { click(item); });
  }
  form->Activate();
  return form;
}

bool TBasicAppForm::HasRegPath() const { return settings_ && !settings_->RegPath().empty(); }

QDockWidget *TBasicAppForm::DockingControl() const {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    if (auto *dock = qobject_cast<QDockWidget *>(w)) return dock;
    if (w->isWindow()) break;
  }
  return nullptr;
}

TBasicAppForm *TBasicAppForm::FormOf(const QDockWidget *dock) {
  QWidget *w = dock ? dock->widget() : nullptr;
  if (auto *scroll = qobject_cast<QScrollArea *>(w)) w = scroll->widget();
  return qobject_cast<TBasicAppForm *>(w);
}

namespace {
// What stands in the dock for the window: its scroll area, or the window
// itself when it has no dock.
const QWidget *DockedPart(const TBasicAppForm *form) {
  const QDockWidget *dock = form->DockingControl();
  const QWidget *w = form;
  while (dock && w->parentWidget() && w->parentWidget() != dock) w = w->parentWidget();
  return w;
}
} // namespace

void TBasicAppForm::HandleControlKey(char code, int value) {
  (void)value;
  if (host_) host_->HandleControlCode(code);
}

// ---------------------------------------------------------------------------
// Activation and menus

TBasicAppForm *TBasicAppForm::ActiveAppForm() { return ActiveForm(); }

void TBasicAppForm::Activate() {
  if (ActiveForm() != this) {
    if (TBasicAppForm *before = ActiveForm()) before->Deactivate();
    ActiveForm() = this;
    if (QWidget *dock = DockingControl() ? DockingControl() : parentWidget()) dock->setFocus(Qt::OtherFocusReason);
    Activated();
  }
  if (!ownMenus_.isEmpty() && mainMenu_ && !menuMerged_) MergeMenus();
}

void TBasicAppForm::Deactivate() {
  // A window that is not at the top left of its dock (floating, or moved
  // within it) gives its menus back; one in place keeps them until another
  // window's menus replace them.
  Deactivated();
  TBasicAppForm *active = ActiveForm();
  if (active && DockedPart(active)->pos() != QPoint(0, 0)) deactivationFlag_ = true;
  if (menuMerged_ && mainMenu_ && !ownMenus_.isEmpty() && deactivationFlag_) UnmergeMenus();
}

void TBasicAppForm::SetOwnMenus(const QList<QMenu *> &menus) {
  ownMenus_.clear();
  for (QMenu *m : menus) ownMenus_.append(m);
}

namespace {
const char *const kMergedForm = "MergedForm";
}

void TBasicAppForm::MergeMenus() {
  QMenuBar *bar = mainMenu_;
  // The main menu holds one window's menus at a time.
  if (auto *before = qobject_cast<TBasicAppForm *>(bar->property(kMergedForm).value<QObject *>()))
    if (before != this) before->UnmergeMenus();
  bar->setProperty(kMergedForm, QVariant::fromValue<QObject *>(this));
  for (const QPointer<QMenu> &menu : ownMenus_) {
    if (!menu) continue;
    QAction *own = menu->menuAction();
    own->setProperty("GroupIndex", menu->property("GroupIndex"));
    const int group = GroupIndexOf(own);
    QAction *before = nullptr;
    for (QAction *a : bar->actions()) {
      if (!a->isVisible() || a == own) continue;
      const int g = GroupIndexOf(a);
      if (g == group) {
        a->setVisible(false);
        hidden_.append(a);
        if (!before) before = a;
      } else if (g > group && !before) {
        before = a;
      }
    }
    bar->insertAction(before, own);
  }
  menuMerged_ = true;
}

void TBasicAppForm::UnmergeMenus() {
  if (QMenuBar *bar = mainMenu_) {
    for (const QPointer<QMenu> &menu : ownMenus_)
      if (menu) bar->removeAction(menu->menuAction());
    if (bar->property(kMergedForm).value<QObject *>() == this) bar->setProperty(kMergedForm, QVariant());
  }
  for (const QPointer<QAction> &a : hidden_)
    if (a) a->setVisible(true);
  hidden_.clear();
  menuMerged_ = false;
}

void TBasicAppForm::LoadSettingsOnce() {
  if (settingsLoaded_) return;
  settingsLoaded_ = true;
  // The popups the window opens as it reads its settings were left open:
  // they go back where the operator left them.
  setProperty(TfrmPopup::kRestoringProperty, true);
  LoadSettings();
  setProperty(TfrmPopup::kRestoringProperty, QVariant());
}

bool TBasicAppForm::event(QEvent *e) {
  if (e->type() == QEvent::Show && !settingsLoaded_ && !loadDue_) {
    // A window covered by its own controls (a picture filling it) is never
    // painted itself: it reads its settings once it shows, when control is
    // back at the event loop and the layout that showed it has given it its
    // size, so that the popups it reopens find their places in it.
    loadDue_ = true;
    QMetaObject::invokeMethod(
        this, [this] { LoadSettingsOnce(); }, Qt::QueuedConnection);
  } else if (e->type() == QEvent::Paint && !settingsLoaded_) {
    // Painted before that: laid out already.
    const bool done = QWidget::event(e);
    LoadSettingsOnce();
    return done;
  }
  return QWidget::event(e);
}

// ---------------------------------------------------------------------------
// Messages and relays

void TBasicAppForm::DoAppMessage(const QString &text) {
  if (OnAppMessage) OnAppMessage(this, text);
}

void TBasicAppForm::RelayHeadPosition(const TAppCmdNodePos &rec) {
  if (OnHeadPosition) OnHeadPosition(this, rec);
}

void TBasicAppForm::RelayAuxData(TNodes node, const std::string &text) {
  if (OnAuxData) OnAuxData(this, node, text);
}

void TBasicAppForm::RelayCursorReport(const std::string &rec) {
  if (OnCursorReport) OnCursorReport(this, rec);
}

void TBasicAppForm::RelayAlarm(const std::string &rec) {
  if (OnAlarm) OnAlarm(this, rec);
}

void TBasicAppForm::SetLedState(TLED *indicator, bool on) {
  if (!indicator) return;
  indicator->SetLEDColour(on ? indicator->LEDTrueColour() : LED_Yellow);
}

QRect TBasicAppForm::PopupArea() const {
  QRect area = rect();
  if (popupToolBar_ && popupToolBar_->isVisibleTo(this))
    area.setTop(std::max(area.top(), popupToolBar_->mapTo(this, QPoint(0, popupToolBar_->height())).y()));
  return area;
}

void TBasicAppForm::ShowPauseLamp(TLED *lamp, bool paused) {
  if (!lamp) return;
  lamp->SetLEDColour(paused ? LED_Orange : lamp->LEDTrueColour());
  lamp->SetLEDState(paused ? LED_Blink : LED_Data);
}

void TBasicAppForm::ShowPauseInForce(TLED *lamp, bool paused) {
  // Only the pause blinks a master lamp.
  if (lamp && (paused || lamp->LEDState() == LED_Blink)) ShowPauseLamp(lamp, paused);
}

void TBasicAppForm::ShowMasterLamp(TLED *lamp, bool master, bool paused) {
  if (paused)
    ShowPauseLamp(lamp, true);
  else
    SetLedState(lamp, master);
}
