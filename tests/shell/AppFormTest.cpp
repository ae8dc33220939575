// The application window base and the list of open windows: identity and
// settings, the first-paint load, menu merging while active, cycling and
// zooming, and the relays to the command server's clients.

#include "ShellFixtures.h"
#include "TestSettings.h"
#include "appform/BasicAppForm.h"
#include "appform/YerkKeyPanel.h"
#include "core/globals/ConGlobals.h"
#include "logging/AuxProcessor.h"
#include "logging/CompassProcessor.h"
#include "shell/AppList.h"
#include "shell/SideBarForm.h"
#include "shell/TestForm.h"

#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {

// A window with one setting of its own and one menu of group 2.
class ProbeForm : public TBasicAppForm {
public:
  explicit ProbeForm(const TAppFormArgs &args) : TBasicAppForm(args), store_(args.settings) {
    edit = new QLineEdit(this);
    menu = new QMenu(QStringLiteral("Probe") + QString::fromStdString(args.name), this);
    menu->setProperty("GroupIndex", 2);
    SetOwnMenus({menu});
  }
  void LoadSettings() override {
    ++loads;
    if (store_ && !RegPath().empty()) edit->setText(QString::fromStdString(store_->ReadString(RegPath(), "Text", "")));
  }
  void SaveSettings() override {
    ++saves;
    if (store_ && !RegPath().empty()) store_->WriteString(RegPath(), "Text", edit->text().toStdString());
  }
  int GetNodePos(TNodes node) override { return node == answerFor ? 42 : 0; }
  bool SetNodePos(const TAppCmdNodePos &rec) override { return rec.Node == answerFor; }
  int GetColourSchemeIndex() override { return 3; }

  QLineEdit *edit = nullptr;
  QMenu *menu = nullptr;
  int loads = 0, saves = 0;
  TNodes answerFor = 0;

private:
  TRegistryCtrl *store_;
};

struct Host : TAppFormHost {
  void HandleControlCode(char code) override { codes.push_back(code); }
  std::vector<int> codes;
};

// A main window with a menu bar (groups 0, 2, 3), a Windows and a Sound
// menu, and the windows of an application in dock widgets.
struct Rig {
  testing_support::TempSettings settings;
  QMainWindow main;
  QMenu *file, *view, *help, *windows, *sound;
  Host host;
  TAppList list;
  FakeCommandServer server;
  std::vector<QAction *> clicked;

  Rig() {
    main.resize(800, 600);
    file = main.menuBar()->addMenu("File");
    view = main.menuBar()->addMenu("View");
    help = main.menuBar()->addMenu("Help");
    file->menuAction()->setProperty("GroupIndex", 0);
    view->menuAction()->setProperty("GroupIndex", 2);
    help->menuAction()->setProperty("GroupIndex", 3);
    windows = new QMenu("Windows", &main);
    sound = new QMenu("Sound", &main);
    list.SetServer(&server);
    main.show();
  }
  ProbeForm *Open(const std::string &name, TAppClasses cls = atSonar, const std::string &regPath = {}) {
    auto *dock = new QDockWidget(&main);
    main.addDockWidget(Qt::LeftDockWidgetArea, dock);
    TBasicAppForm::TCreation c;
    c.host = &host;
    c.dock = dock;
    c.settings = &settings.reg;
    c.windowsMenu = windows;
    c.windowsMenuClick = [this](QAction *a) { clicked.push_back(a); };
    c.soundMenu = sound;
    c.mainMenu = main.menuBar();
    c.formClass = [](const TAppFormArgs &args) { return new ProbeForm(args); };
    c.appClass = cls;
    c.name = name;
    c.regPath = regPath.empty() ? "Apps\\Test\\" + name : regPath;
    auto *form = static_cast<ProbeForm *>(TBasicAppForm::CreateAppWindow(c));
    dock->show();
    list.Add(form);
    return form;
  }
  QStringList MenuTitles() const {
    QStringList out;
    for (QAction *a : main.menuBar()->actions())
      if (a->isVisible()) out << a->text();
    return out;
  }
};

} // namespace

TEST(AppForm, IdentityAndSettingsComeFromTheApplicationsKey) {
  Rig r;
  TRegistryCtrl &reg = r.settings.reg;
  reg.WriteString("Apps\\Test\\Sonar1", "Head", "Sonar 2");
  reg.WriteString("Apps\\Test\\Sonar1", "AppGUID", "{0A1B2C3D-0000-4000-8000-123456789ABC}");
  reg.WriteString("Apps\\Test\\Sonar1", "Text", "kept");
  ProbeForm *f = r.Open("Sonar1");
  EXPECT_EQ(f->RegPath(), "Apps\\Test\\Sonar1");
  EXPECT_EQ(f->HeadKey(), "Heads\\Sonar 2");
  EXPECT_EQ(f->AppGUIDText(), "{0A1B2C3D-0000-4000-8000-123456789ABC}");
  EXPECT_EQ(f->DockingControl()->objectName(), f->AppGUIDText());
  EXPECT_EQ(f->DockingControl()->windowTitle(), "Sonar1");
  // A window without a head or a GUID gets none and a new one.
  ProbeForm *g = r.Open("Video", atVideo);
  EXPECT_EQ(g->HeadKey(), "");
  EXPECT_FALSE(g->AppGUID().isNull());
  EXPECT_NE(g->AppGUID(), f->AppGUID());

  // The settings load once, when the window shows (once the event loop
  // turns), however often it paints.
  EXPECT_EQ(f->loads, 0);
  ASSERT_TRUE(testing_support::WaitFor([&] { return f->loads > 0; }));
  f->repaint();
  f->repaint();
  EXPECT_EQ(f->loads, 1);
  EXPECT_TRUE(f->SettingsLoaded());
  EXPECT_EQ(f->edit->text(), "kept");
  // Saved on request, and read back by a new window of the same key.
  f->edit->setText("changed");
  r.list.SaveAll();
  EXPECT_EQ(f->saves, 1);
  EXPECT_EQ(g->saves, 1);
  ProbeForm *again = r.Open("Sonar1");
  again->resize(200, 100);
  again->grab(); // painted
  EXPECT_EQ(again->loads, 1);
  EXPECT_EQ(again->edit->text(), "changed");
}

TEST(AppForm, CreationAddsMenuItemsAndAnUnknownClassCreatesNothing) {
  Rig r;
  r.Open("Sonar1", atSonar);
  r.Open("Talmira", atSonar);
  r.Open("Setup", atSetup);
  r.Open("Sidebar", atSideBar);
  std::vector<std::pair<QString, int>> items;
  for (QAction *a : r.windows->actions()) items.emplace_back(a->text(), a->property("ImageIndex").toInt());
  EXPECT_EQ(items,
            (std::vector<std::pair<QString, int>>{{"Sonar1", 43}, {"Talmira", 43}, {"Setup", 40}, {"Sidebar", 32}}));
  ASSERT_EQ(r.sound->actions().size(), 1); // a sonar not named Talmira
  EXPECT_EQ(r.sound->actions()[0]->text(), "Sonar1");
  r.windows->actions()[2]->trigger();
  ASSERT_EQ(r.clicked.size(), 1u);
  EXPECT_EQ(r.clicked[0]->data().value<QObject *>(), r.list.GetForm(2));

  TBasicAppForm::TCreation none;
  none.name = "Nothing";
  EXPECT_EQ(TBasicAppForm::CreateAppWindow(none), nullptr);
}

TEST(AppForm, TheActiveWindowsMenuReplacesItsGroupInTheMainMenu) {
  Rig r;
  ProbeForm *a = r.Open("A");
  EXPECT_EQ(TBasicAppForm::ActiveAppForm(), a);
  EXPECT_TRUE(a->MenuMerged());
  EXPECT_EQ(r.MenuTitles(), (QStringList{"File", "ProbeA", "Help"}));
  ProbeForm *b = r.Open("B");
  EXPECT_EQ(TBasicAppForm::ActiveAppForm(), b);
  EXPECT_EQ(r.MenuTitles(), (QStringList{"File", "ProbeB", "Help"}));
  // A click into a docked window makes it active and brings its menu.
  QTest::mouseClick(a->edit, Qt::LeftButton);
  EXPECT_EQ(TBasicAppForm::ActiveAppForm(), a);
  EXPECT_EQ(r.MenuTitles(), (QStringList{"File", "ProbeA", "Help"}));
  // A window that goes takes its menu and its activity with it.
  delete a->DockingControl();
  EXPECT_EQ(TBasicAppForm::ActiveAppForm(), nullptr);
  EXPECT_EQ(r.MenuTitles().count("ProbeA"), 0);
  // Control codes reach the main window.
  b->HandleControlKey(10, 0);
  EXPECT_EQ(r.host.codes, std::vector<int>{10});
}

TEST(AppForm, TheExpandAndCycleKeysPassTheirCodesWithTheFocusOnTheToolBar) {
  Rig r;
  ProbeForm *f = r.Open("A");
  auto *bar = new QWidget(f);
  auto *target = new QWidget(f);
  target->setFocusPolicy(Qt::StrongFocus);
  QWidget *keys = MakeYerkKeyPanel(f, bar, QStringLiteral("YerkPanel"), {kYerkCycleKey, kYerkExpandKey}, target);
  f->resize(300, 100);
  bar->show();
  target->show();
  keys->show();
  EXPECT_EQ(keys->objectName(), "YerkPanel");
  EXPECT_EQ(keys->parentWidget(), bar);
  struct Seen {
    QString name, caption, hint;
    bool operator==(const Seen &) const = default;
  };
  std::vector<Seen> seen;
  for (QToolButton *b : keys->findChildren<QToolButton *>()) seen.push_back({b->objectName(), b->text(), b->toolTip()});
  EXPECT_EQ(seen, (std::vector<Seen>{{"CycleBitBtn", "F1", "Cycle Application"},
                                     {"ExpandBitBtn", "F2", "Expand Application"}}));

  // The operator was typing in an edit: a key takes the focus to its
  // control and the code reaches the main window.
  f->edit->setFocus();
  ASSERT_TRUE(testing_support::WaitFor([&] { return f->edit->hasFocus(); }));
  QTest::mouseClick(keys->findChild<QToolButton *>("ExpandBitBtn"), Qt::LeftButton);
  EXPECT_TRUE(target->hasFocus());
  QTest::mouseClick(keys->findChild<QToolButton *>("CycleBitBtn"), Qt::LeftButton);
  EXPECT_EQ(r.host.codes, (std::vector<int>{9, 10}));

  // A key of other names, without a hint or a focus control.
  QWidget *plain = MakeYerkKeyPanel(f, bar, QStringLiteral("panYerk"), {TYerkKey{"panYerkF2", "Zoom", "", 9}});
  plain->show();
  auto *zoom = plain->findChild<QToolButton *>("panYerkF2");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->text(), "Zoom");
  EXPECT_EQ(zoom->toolTip(), "");
  QTest::mouseClick(zoom, Qt::LeftButton);
  EXPECT_EQ(r.host.codes, (std::vector<int>{9, 10, 9}));
}

TEST(AppList, CyclesAndZoomsTheDockedWindows) {
  {
    Rig r;
    r.Open("Sonar1");
    r.Open("Sidebar", atSideBar);
    r.list.ActivateFirst();
    r.list.Cycle(); // the second is the sidebar: stays on the first
    EXPECT_EQ(r.list.CurrentIndex(), 0);
    r.list.Zoom(false);
    EXPECT_TRUE(r.list.Zoomed());
  }
  Rig r;
  ProbeForm *one = r.Open("One");
  r.list.Zoom(false); // one window: nothing
  EXPECT_FALSE(r.list.Zoomed());
  ProbeForm *side = r.Open("Sidebar", atSideBar);
  ProbeForm *two = r.Open("Two");
  side->DockingControl()->hide();
  r.list.ActivateFirst();
  EXPECT_EQ(r.list.FocusedIndex(), 0);
  r.list.Cycle(); // over the sidebar
  EXPECT_EQ(r.list.CurrentIndex(), 2);
  EXPECT_EQ(TBasicAppForm::ActiveAppForm(), two);

  bool zoomedEvent = false;
  r.list.OnZoomChanged = [&](TAppList *, bool z) { zoomedEvent = z; };
  r.list.Zoom(false);
  EXPECT_TRUE(zoomedEvent);
  EXPECT_TRUE(one->DockingControl()->isHidden());
  EXPECT_FALSE(two->DockingControl()->isHidden());
  r.list.Cycle(); // zoomed: the next one shows instead
  EXPECT_EQ(r.list.CurrentIndex(), 0);
  EXPECT_TRUE(two->DockingControl()->isHidden());
  EXPECT_FALSE(one->DockingControl()->isHidden());
  r.list.Zoom(false); // back, without the sidebar
  EXPECT_FALSE(zoomedEvent);
  EXPECT_FALSE(two->DockingControl()->isHidden());
  EXPECT_TRUE(side->DockingControl()->isHidden());
  r.list.Zoom(false);
  r.list.Zoom(true); // with it
  EXPECT_FALSE(side->DockingControl()->isHidden());
}

TEST(AppList, FansRequestsOutAndRelaysToTheClients) {
  Rig r;
  EXPECT_EQ(r.list.GetNodePos(7), -1);
  ProbeForm *a = r.Open("A");
  ProbeForm *b = r.Open("B");
  b->answerFor = 7;
  EXPECT_EQ(r.list.GetNodePos(7), 42);
  EXPECT_EQ(r.list.GetNodePos(8), 0);
  EXPECT_TRUE(r.list.SetNodePos({7, 1, 2, 3, 4}));
  EXPECT_FALSE(r.list.SetNodePos({8, 1, 2, 3, 4}));
  EXPECT_EQ(r.list.GetColourSchemeIndex(1), 3);
  EXPECT_EQ(r.list.GetColourSchemeIndex(5), 0);
  std::string names = "x";
  r.list.GetColourSchemeNames(-1, names);
  EXPECT_EQ(names, "");
  std::vector<std::string> applets;
  r.list.AppletNames(applets);
  EXPECT_EQ(applets, (std::vector<std::string>{"A", "B"}));

  a->RelayHeadPosition({20, 1, -2, 3, 4});
  a->RelayAuxData(248, std::string(300, 'x'));
  b->RelayAlarm(std::string(16, '\1'));
  b->RelayCursorReport(std::string(545, '\2'));
  EXPECT_EQ(r.server.Codes(), (std::vector<int>{19, 70, 71, 107}));
  EXPECT_EQ(testing_support::ToHex(
                std::vector<uint8_t>(r.server.pushes[0].payload.begin(), r.server.pushes[0].payload.end())),
            "14 01 00 00 00 FE FF FF FF 03 00 00 00 04 00 00 00");
  EXPECT_EQ(r.server.pushes[1].payload.size(), 255u);
  EXPECT_EQ(r.server.pushes[3].payload.size(), 545u);
}

// Every application window class reads its settings once it is shown,
// whether or not anything paints it: a window that its own picture covers
// is never painted itself (the sonar window never read its settings). A
// window of each class the program registers, shown in a dock of the main
// window with its paint events held back, has read them once the event
// loop has turned.
TEST(AppForm, EveryWindowClassReadsItsSettingsWhenShownUnpainted) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.PastFirstStart();
  TDrosnaMainForm &main = op.Start();
  main.show();
  QCoreApplication::processEvents();
  TRegistryCtrlV4 &reg = *op.data.dm->AppReg();
  // The two classes the program's entry registers itself, as it does.
  TDataMod &dm = *op.data.dm;
  op.classes.Register(atSideBar, [&dm](const TAppFormArgs &args) {
    TConGlobals *g = dm.ConGlobals1();
    return new TSideBarFrm(args, *g, dm.TimerList(), dynamic_cast<TAuxProcessor *>(g->AuxProcessor),
                           dynamic_cast<TCompassProcessor *>(g->CompassProcessor));
  });
  op.classes.Register(atTestSonar, [&dm](const TAppFormArgs &args) {
    return new TbaTestForm(args, dm.MainConnection(), dm.TimerList());
  });
  struct TNoPaint : QObject {
    bool eventFilter(QObject *, QEvent *e) override { return e->type() == QEvent::Paint; }
  } noPaint;
  std::vector<int> tried;
  for (int n = 0; n < 256; ++n) {
    const auto cls = TAppClasses(n);
    const TAppFormClass make = op.classes.FormClass(cls);
    if (!make) continue;
    tried.push_back(n);
    const std::string name = "Probe" + std::to_string(n);
    const std::string path = "Apps\\" + main.OpenAppName() + "\\" + name;
    reg.WriteByte(path, "AppClass", uint8_t(n));
    auto *dock = new QDockWidget(QString::fromStdString(name), &main);
    TBasicAppForm::TCreation c;
    c.host = &main;
    c.dock = dock;
    c.settings = &reg;
    c.mainMenu = main.menuBar();
    c.formClass = make;
    c.appClass = cls;
    c.name = name;
    c.regPath = path;
    TBasicAppForm *form = TBasicAppForm::CreateAppWindow(c);
    ASSERT_NE(form, nullptr) << n;
    const std::string what = std::to_string(n) + " " + form->metaObject()->className();
    form->installEventFilter(&noPaint);
    form->show();
    main.addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->show();
    EXPECT_FALSE(form->SettingsLoaded()) << what << ": not before the event loop turns";
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->SettingsLoaded()) << what;
    delete dock;
    QCoreApplication::processEvents();
  }
  // The classes that have a window.
  EXPECT_EQ(tried, (std::vector<int>{atSonar, atProfiler, atBathy, atSpectrum, atSetup, atTestSonar, atSidescan,
                                     atDoppler, atVideo3DSim, atAttitude, atSBProfiler, atAcoZoomDock, atAltimeter,
                                     atKorNav, atVideo, atSideBar, atUpdate, atTrevanix}));
}
