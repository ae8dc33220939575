// The main window: the default application with its menus, tool bar and
// status bar; applications opened from the settings with their docking
// layout saved and restored; the command line; a log replayed from the
// command line; the setup wizard; the close-down order.

#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "MenuInput.h"
#include "ShellFixtures.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/StatusPanel.h"
#include "links/ChannelSetupForm.h"
#include "links/ComPortMap.h"
#include "links/ConQelGroup.h"
#include "logging/Logger.h"
#include "shell/AboutBox.h"
#include "shell/AppLayout.h"
#include "shell/AppWizard.h"
#include "shell/DrosnaMainForm.h"
#include "sonar/node/ConSonarSound.h"
#include "sonar/node/SoundOutput.h"

#include "WhenModal.h"
#include "core/widgets/Popup.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>

using namespace shell_test;
using testing_support::MessageRecorder;
using testing_support::TraceRecorder;

namespace {

// A window of any class: it shows its name.
class NamedForm : public TBasicAppForm {
public:
  explicit NamedForm(const TAppFormArgs &args) : TBasicAppForm(args) {}
};

// The data module with the defaults, and a main window over it whose class
// table has a window for the sonar, video and navigation classes.
struct MainRig {
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;

  explicit MainRig(bool firstRun = false) {
    for (TAppClasses c : {atSonar, atVideo, atKorNav})
      classes.Register(c, [](const TAppFormArgs &args) { return new NamedForm(args); });
    Reg().WriteBool("\\", "firstRun", firstRun);
  }
  TRegistryCtrlV4 &Reg() const { return *data.dm->AppReg(); }
  // whenShown runs once the window shows, before the events that follow
  // (the first start's wizard comes then).
  TDrosnaMainForm &Start(const QStringList &arguments = {}, const std::function<void()> &whenShown = {}) {
    main = std::make_unique<TDrosnaMainForm>(*data.dm, classes, arguments);
    main->resize(1000, 700);
    main->show();
    if (whenShown) whenShown();
    QCoreApplication::processEvents();
    return *main;
  }
  QStringList MenuTitles() const {
    QStringList out;
    for (QAction *a : main->menuBar()->actions())
      if (a->isVisible()) out << a->text();
    return out;
  }
  QDockWidget *Dock(const char *name) const {
    for (QDockWidget *d : main->AppDocks())
      if (d->windowTitle() == name) return d;
    return nullptr;
  }
};

} // namespace

// What an operator meets: the default application in its docks, the menus,
// the tool bar and the status bar.
TEST(MainWindow, OpensTheDefaultApplicationWithItsMenusAndStatusBar) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  EXPECT_EQ(m.OpenAppName(), "Sonar");
  EXPECT_EQ(m.windowTitle(), "Drosna [Sonar]");
  EXPECT_EQ(r.MenuTitles(), (QStringList{"&File", "&Settings", "&Applications", "&Utilities", "&View", "&Log",
                                         "&Windows", "&Sound", "&Help"}));
  // The Applications menu: wizard, Setup, separator, the applications.
  QStringList apps;
  for (QAction *a : m.Menus().apps->actions()) apps << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(apps, (QStringList{"Application Wizard", "Setup", "-", "3-D Simulation", "Altimeter", "Bathy",
                               "Doppler Log", "Profiler", "Sidescan", "Sonar", "Sonar Video Nav", "Spectrum Analyser",
                               "Sub-Bottom Profiler", "Vehicle Telemetry"}));
  const qsizetype sonarApp = apps.indexOf("Sonar");
  EXPECT_TRUE(m.Menus().apps->actions()[sonarApp]->isChecked());
  EXPECT_EQ(m.Menus().apps->actions()[sonarApp]->property("ImageIndex").toInt(), 42);
  // Status bar: clock, card, LAN, serial, hand controller, status text, user message.
  const char *const first[] = {nullptr, "Qel N/A", "Lan", "Com N/A", "Yerk N/A", "", ""};
  for (int i = 1; i < TDrosnaMainForm::kStatusPanels; ++i) EXPECT_EQ(m.StatusPanel(i)->text(), first[i]) << i;
  EXPECT_TRUE(m.StatusPanel(0)->text().contains(QLatin1Char(':')));
  EXPECT_TRUE(m.ToolBar()->isVisible());
  EXPECT_TRUE(m.Items().cycle->isEnabled()); // two windows
  // "2,0,60,Sonar,Nav": Nav below Sonar, once the window is painted at
  // its size (the application stores no placement).
  m.grab();
  EXPECT_EQ(m.size(), QSize(1000, 700));
  QDockWidget *sonar = r.Dock("Sonar"), *nav = r.Dock("Nav");
  ASSERT_NE(sonar, nullptr);
  ASSERT_NE(nav, nullptr);
  EXPECT_TRUE(sonar->isVisible());
  EXPECT_TRUE(nav->isVisible());
  EXPECT_LT(sonar->geometry().bottom(), nav->geometry().top());
  EXPECT_EQ(r.data.dm->ConGlobals1()->Active(), true); // the nodes came on
  // The picture: the window, its docks and bars drawn.
  const QImage shot = m.grab().toImage();
  EXPECT_EQ(shot.size(), m.size());
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}

// The default arrangement's split holds when the lower window does not
// stretch (as the program's empty Nav dock): the Sonar dock once took 622
// of 658 pixels.
TEST(MainWindow, TheDefaultArrangementKeepsItsSplit) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  m.grab();
  QDockWidget *sonar = r.Dock("Sonar"), *nav = r.Dock("Nav");
  ASSERT_NE(sonar, nullptr);
  ASSERT_NE(nav, nullptr);
  // Sonar 60 % of (window height - 85), Nav the rest.
  EXPECT_NEAR(sonar->height(), 0.6 * (m.height() - 85), 12);
  EXPECT_GT(nav->height(), 200);
}

TEST(MainWindow, AThreeWindowApplicationKeepsItsDockingLayout) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  m.OpenApp("Sonar Video Nav");
  QCoreApplication::processEvents();
  ASSERT_EQ(m.AppDocks().size(), 3u);
  EXPECT_EQ(m.AppList().Count(), 3);
  QDockWidget *sonar = r.Dock("Sonar"), *video = r.Dock("Video"), *nav = r.Dock("Nav");
  // Layout code 0: Nav below Sonar, Video right of Nav.
  EXPECT_LT(sonar->geometry().bottom(), nav->geometry().top());
  EXPECT_LT(nav->geometry().right(), video->geometry().left());
  EXPECT_LT(sonar->geometry().bottom(), video->geometry().top());
  // The docks carry their windows' identities.
  auto *form = qobject_cast<TBasicAppForm *>(TBasicAppForm::FormOf(sonar));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(sonar->objectName(), form->AppGUIDText());

  // A changed layout is saved and comes back with the application.
  m.resizeDocks({sonar}, {150}, Qt::Vertical);
  QCoreApplication::processEvents();
  const int height = sonar->height();
  const QString guid = form->AppGUIDText();
  m.OpenApp("Sonar"); // saves nothing by itself
  m.OpenApp("Sonar Video Nav");
  m.SaveDockingState(); // the fresh default layout
  m.resizeDocks({r.Dock("Sonar")}, {150}, Qt::Vertical);
  QCoreApplication::processEvents();
  m.SaveDockingState();
  EXPECT_EQ(r.Reg().ReadString("Apps\\Sonar Video Nav\\Sonar", "AppGUID", ""),
            qobject_cast<TBasicAppForm *>(TBasicAppForm::FormOf(r.Dock("Sonar")))->AppGUIDText().toStdString());
  EXPECT_GT(r.Reg().GetBinarySize("\\SOFTWARE\\Brekkanso\\Drosna\\Apps\\Sonar Video Nav", "Docking"), 0u);
  m.OpenApp("Sonar");
  m.OpenApp("Sonar Video Nav");
  QCoreApplication::processEvents();
  EXPECT_NEAR(r.Dock("Sonar")->height(), height, 2);
  // The saved GUID is the window's identity again.
  EXPECT_EQ(qobject_cast<TBasicAppForm *>(TBasicAppForm::FormOf(r.Dock("Sonar")))->AppGUIDText().toStdString(),
            r.Reg().ReadString("Apps\\Sonar Video Nav\\Sonar", "AppGUID", ""));
  (void)guid;
}

TEST(AppLayout, AppConfigAndTheDefaultArrangements) {
  const TAppConfig c = TAppConfig::Parse("3,,0,50,,50,Sonar,BLANK,Video");
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.layoutCode, 0);
  EXPECT_EQ(c.percentages, (std::vector<int>{50, 50}));
  EXPECT_EQ(c.names, (std::vector<std::string>{"Sonar", "BLANK", "Video"}));
  EXPECT_TRUE(TAppConfig::IsBlank("blank"));
  EXPECT_FALSE(TAppConfig::Parse("2,0,50,Sonar").valid); // a name short
  // A count that the fields cannot hold (an imported settings file can set
  // it) is answered at once, with no more entries than fields.
  for (const char *text : {"400000000,0", "2147483647,0,Sonar", "99999999999,1,50,Sonar,Video"}) {
    const TAppConfig big = TAppConfig::Parse(text);
    EXPECT_FALSE(big.valid) << text;
    EXPECT_GT(big.count, 0) << text;
    EXPECT_LE(big.percentages.size() + big.names.size(), 3u) << text;
  }
  EXPECT_EQ(TAppConfig::Build({"Sonar", "Video", "Nav"}, 2), "3,2,50,50,Sonar,Video,Nav");

  using S = TDockStep;
  struct Case {
    int n, created, code;
    std::vector<TDockStep> steps;
  } cases[] = {
      {2, 2, 1, {{S::Fill, 0, -1}, {S::Below, 1, 0}}},
      {2, 2, 2, {{S::Fill, 0, -1}, {S::RightOf, 1, 0}}},
      {2, 2, 7, {{S::Fill, 0, -1}}},
      {3, 3, 0, {{S::Fill, 0, -1}, {S::Below, 2, 0}, {S::RightOf, 1, 2}}},
      // A blank slot: the sidebar takes the last window's place.
      {3, 2, 0, {{S::Fill, 0, -1}, {S::Below, kSidebarWindow, 0}, {S::RightOf, 1, kSidebarWindow}}},
      {4, 4, 0, {{S::Fill, 0, -1}, {S::Below, 1, 0}, {S::RightOf, 2, 1}, {S::RightOf, 3, 0}}},
      {7,
       7,
       0,
       {{S::Fill, 0, -1},
        {S::RightOf, 1, 0},
        {S::Below, 2, 1},
        {S::Below, 3, 1},
        {S::Below, 4, 0},
        {S::Below, 5, 0},
        {S::Below, 6, 0}}},
  };
  for (const Case &k : cases)
    EXPECT_EQ(DefaultDockPlan(k.n, k.created, k.code, 50, 50, 800, 600, 1000, 700).steps, k.steps) << k.n << k.code;
  // Sizes: halves round to even.
  const TDockPlan two = DefaultDockPlan(2, 2, 0, 25, 0, 800, 600, 1000, 701);
  // 25 % of 616; window 2 the rest of the site.
  EXPECT_EQ(two.sizes, (std::vector<TDockSize>{{0, -1, 154}, {1, -1, 446}}));
  const TDockPlan side = DefaultDockPlan(2, 2, 3, 40, 0, 800, 600, 1042, 700);
  EXPECT_EQ(side.sizes, (std::vector<TDockSize>{{0, 400, -1}, {1, 400, -1}}));
}

TEST(CommandLine, ItemsAreReadInOrder) {
  const std::set<std::string> apps = {"Survey", "Setup"};
  const std::set<std::string> files = {"/logs/a.v4log", "/logs/b.V4LOG", "/logs/c.txt"};
  struct Case {
    const char *what;
    std::vector<TCmdLineItem> items;
    std::function<void(const TCmdLineResult &)> check;
  };
  const Case cases[] = {
      {"all four switches in one item",
       {{"-SPRH"}},
       [](const TCmdLineResult &r) {
         EXPECT_TRUE(r.serviceMode && !r.commandServer && !r.remotePeers && r.sonarOnlySnapshots);
       }},
      {"letters in any case, others ignored, a lone dash",
       {{"-pxq"}, {"-"}},
       [](const TCmdLineResult &r) {
         EXPECT_FALSE(r.commandServer);
         EXPECT_TRUE(r.remotePeers);
       }},
      {"vehicle modes; other words after a slash are ignored",
       {{"/zkw"}, {"/VZKW"}, {"/other"}},
       [](const TCmdLineResult &r) { EXPECT_TRUE(r.zkwMode && r.vzkwMode); }},
      {"an application from CmdLine with P",
       {{"Survey", true}, {"-P"}},
       [](const TCmdLineResult &r) {
         EXPECT_EQ(r.requestedApp, "Survey");
         EXPECT_TRUE(r.hideAppsMenu);
         EXPECT_FALSE(r.commandServer);
       }},
      {"a log in lower case",
       {{"/logs/a.v4log"}},
       [](const TCmdLineResult &r) { EXPECT_EQ(r.replayFile, "/logs/a.v4log"); }},
      {"missing files, other files, unknown names",
       {{"/logs/x.V4LOG"}, {"/logs/c.txt"}, {"Nothing"}},
       [](const TCmdLineResult &r) {
         EXPECT_EQ(r.replayFile, "");
         EXPECT_EQ(r.requestedApp, "");
       }},
      {"a program, then a switch",
       {{"+viewer"}, {"-S"}},
       [](const TCmdLineResult &r) {
         ASSERT_EQ(r.started.size(), 1u);
         EXPECT_EQ(r.started[0], (std::pair<std::string, std::string>{"viewer", ""}));
         EXPECT_TRUE(r.serviceMode);
       }},
      {"a program and its parameters",
       {{"+viewer"}, {"/logs/c.txt"}, {"Survey"}},
       [](const TCmdLineResult &r) {
         ASSERT_EQ(r.started.size(), 1u);
         EXPECT_EQ(r.started[0].second, "/logs/c.txt");
         EXPECT_EQ(r.requestedApp, "Survey");
       }},
      {"a program before a log or an application takes no parameters",
       {{"+viewer"}, {"/logs/b.V4LOG"}},
       [](const TCmdLineResult &r) {
         EXPECT_EQ(r.started[0].second, "");
         EXPECT_EQ(r.replayFile, "/logs/b.V4LOG");
       }},
      {"a program from CmdLine not on the operator's list",
       {{"+evil", true}, {"--rm", true}},
       [](const TCmdLineResult &r) {
         EXPECT_TRUE(r.started.empty());
         EXPECT_EQ(r.refused, std::vector<std::string>{"evil"});
       }},
      {"a program from CmdLine on the list",
       {{"+trusted", true}},
       [](const TCmdLineResult &r) { EXPECT_EQ(r.started.size(), 1u); }},
      // The origin of the "+" item decides, and a program from CmdLine never
      // takes the operator's arguments as its parameters.
      {"a program from CmdLine before the operator's file and switches",
       {{"+/usr/bin/touch", true}, {"somefile"}, {"-H"}, {"/ZKW"}},
       [](const TCmdLineResult &r) {
         EXPECT_TRUE(r.started.empty());
         EXPECT_EQ(r.refused, std::vector<std::string>{"/usr/bin/touch"});
         EXPECT_TRUE(r.sonarOnlySnapshots);
         EXPECT_TRUE(r.zkwMode);
       }},
      {"an allowed program from CmdLine takes its parameters from CmdLine only",
       {{"+trusted", true}, {"--quiet", true}, {"/ZKW"}},
       [](const TCmdLineResult &r) {
         ASSERT_EQ(r.started.size(), 1u);
         EXPECT_EQ(r.started[0], (std::pair<std::string, std::string>{"trusted", "--quiet"}));
         EXPECT_TRUE(r.zkwMode);
       }},
      {"an allowed program from CmdLine, then the operator's switch",
       {{"+trusted", true}, {"/ZKW"}},
       [](const TCmdLineResult &r) {
         ASSERT_EQ(r.started.size(), 1u);
         EXPECT_EQ(r.started[0].second, "");
         EXPECT_TRUE(r.zkwMode);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, QStringList>> launched;
    TCmdLineContext ctx;
    ctx.appExists = [&](const std::string &n) { return apps.count(n) > 0; };
    ctx.fileExists = [&](const std::string &f) { return files.count(f) > 0; };
    ctx.programAllowed = [](const std::string &p) { return p == "trusted"; };
    ctx.startProgram = [&](const std::string &p, const QStringList &a) { launched.emplace_back(p, a); };
    const TCmdLineResult r = ProcessCommandLine(c.items, ctx);
    c.check(r);
    EXPECT_EQ(launched.size(), r.started.size());
  }
  EXPECT_EQ(SplitParameters("a \"b c\"  d"), (QStringList{"a", "b c", "d"}));
  EXPECT_EQ(CommandLineItems("Survey,-P", {"x"}).size(), 3u);
}

// "CmdLine" names an application and the switch P is given: it opens, the
// Applications menu hides, the command server does not start, and the
// application before it is the current one again after the close.
TEST(MainWindow, TheCommandLineChoosesTheApplicationAndTheSwitches) {
  MainRig r;
  r.Reg().WriteString("\\", "CmdLine", "\"Sonar Video Nav\"");
  TDrosnaMainForm &m = r.Start({"-P", "/ZKW"});
  EXPECT_EQ(m.OpenAppName(), "Sonar Video Nav");
  EXPECT_FALSE(m.Menus().apps->menuAction()->isVisible());
  EXPECT_FALSE(r.data.server->open);
  EXPECT_TRUE(m.ZKWMode());
  EXPECT_FALSE(m.Menus().sound->menuAction()->isVisible()); // no Sound menu in a vehicle mode
  EXPECT_EQ(m.PreviousApp(), "Sonar");
  r.main->close();
  r.main.reset();
  EXPECT_EQ(r.Reg().CurrentApp(), "Sonar");
  // Without P the server listens.
  MainRig plain;
  plain.Start();
  EXPECT_TRUE(plain.data.server->open);
}

// An application and its window named with an accented letter, kept in the
// settings' code page: named on the command line (as the system hands the
// arguments over) or in "CmdLine", it opens, and the caption, the
// Applications menu and the window's dock show the name as it is written.
TEST(MainWindow, AnAccentedApplicationNameReadsTheSameEverywhere) {
  const std::string stored = "Son\xe1r"; // Windows-1252
  const QString name = QString::fromUtf8("Son\u00e1r");
  for (const bool inSettings : {false, true}) {
    MainRig r;
    r.Reg().WriteString("Apps\\" + stored, "AppConfig", "1,0," + stored);
    r.Reg().WriteByte("Apps\\" + stored + "\\" + stored, "AppClass", atSonar);
    r.Reg().WriteAppAccess(stored, 1);
    if (inSettings) r.Reg().WriteString("\\", "CmdLine", stored);
    TDrosnaMainForm &m = r.Start(inSettings ? QStringList{} : QStringList{name});
    EXPECT_EQ(m.OpenAppName(), stored) << inSettings;
    EXPECT_TRUE(m.windowTitle().endsWith("[" + name + "]")) << m.windowTitle().toStdString();
    QAction *item = nullptr;
    for (QAction *a : m.Menus().apps->actions())
      if (a->text() == name) item = a;
    ASSERT_NE(item, nullptr) << inSettings;
    EXPECT_TRUE(item->isChecked());
    ASSERT_EQ(m.AppDocks().size(), 1u);
    EXPECT_EQ(m.AppDocks()[0]->windowTitle(), name);
  }
}

TEST(MainWindow, ALogNamedOnTheCommandLineIsReplayed) {
  MainRig r;
  TLogger &logger = *r.data.dm->Logger();
  logger.SetExternalSteps(true);
  // A log of this program's own making.
  const std::string log = r.data.home + "/Survey.V4LOG";
  ASSERT_TRUE(RecordLog(r.data, log));
  MessageRecorder boxes;
  TDrosnaMainForm &m = r.Start({QString::fromStdString(log)});
  EXPECT_EQ(m.ReplayFile(), log);
  EXPECT_TRUE(logger.IsReplaying());
  EXPECT_EQ(r.data.dm->ConGlobals1()->CmdLineReplayFile(), log);
  // The replay opened the recorded application, with the links off.
  EXPECT_EQ(m.OpenAppName(), "Sonar");
  EXPECT_FALSE(r.data.dm->QelGroup()->Active());
  EXPECT_FALSE(m.Items().record->isEnabled());
  EXPECT_TRUE(m.Items().play->isChecked());
  // Closing during the replay does not reopen the application.
  r.main->close();
  EXPECT_TRUE(m.ClosingWhileReplaying());
  EXPECT_FALSE(logger.IsReplaying());
  EXPECT_EQ(m.OpenAppName(), "");
}

// A folder or a pipe named as the log is refused with its reason, and the
// application opens as if no log had been named.
TEST(MainWindow, AFolderOrPipeNamedAsTheLogIsRefusedWithItsReason) {
  const std::string dir = testing_support::TempDir();
  std::filesystem::create_directory(dir + "/Folder.V4LOG");
  ASSERT_EQ(mkfifo((dir + "/Pipe.V4LOG").c_str(), 0600), 0);
  for (const auto &[file, why] : {std::pair<std::string, std::string>{"Folder.V4LOG", "is a folder, not a log file"},
                                  {"Pipe.V4LOG", "is a pipe or a device, not a log file"}}) {
    MainRig r;
    MessageRecorder boxes;
    TDrosnaMainForm &m = r.Start({QString::fromStdString(dir + "/" + file)});
    EXPECT_FALSE(r.data.dm->Logger()->IsReplaying()) << file;
    ASSERT_EQ(boxes.messages.size(), 1u) << file;
    EXPECT_EQ(boxes.messages[0].text.toStdString(),
              "The log " + dir + "/" + file + " was not replayed: it " + why + ".");
    EXPECT_EQ(m.OpenAppName(), "Sonar") << file;
  }
}

// Stopping a replay brings back the vehicle modes that were on before it.
TEST(MainWindow, StoppingAReplayKeepsTheVehicleModes) {
  MainRig r;
  TDrosnaMainForm &m = r.Start({"/VZKW"});
  m.ShowReplayOpen(); // a replay starts
  m.StopCommand();
  EXPECT_TRUE(m.VZKWMode());
  EXPECT_FALSE(m.ZKWMode());
}

TEST(MainWindow, TheSidebarComesBackOnTheSideTheApplicationKept) {
  MainRig r;
  r.Reg().WriteBool("Apps\\Sonar", "SidebarVisible", true);
  r.Reg().WriteInteger("Apps\\Sonar", "SidebarPosition", 1);
  TDrosnaMainForm &m = r.Start();
  EXPECT_TRUE(m.SidebarDock()->isVisible());
  EXPECT_EQ(m.dockWidgetArea(m.SidebarDock()), Qt::LeftDockWidgetArea);
  m.OpenApp("Sonar Video Nav"); // closing Sonar writes its side back
  EXPECT_EQ(r.Reg().ReadInteger("Apps\\Sonar", "SidebarPosition", 0), 1);
  EXPECT_TRUE(r.Reg().ReadBool("Apps\\Sonar", "SidebarVisible", false));
  // A side outside 1..4 leaves it floating.
  r.Reg().WriteInteger("Apps\\Sonar Video Nav", "SidebarPosition", 5);
  m.ShowSidebar(true);
  EXPECT_TRUE(m.SidebarDock()->isFloating());
}

// Docked on a side, the sidebar takes its 215 pixels, shown from the menu
// or with the application.
TEST(MainWindow, TheDockedSidebarTakesItsWidth) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  m.ToggleSidebar();
  QCoreApplication::processEvents();
  m.grab();
  EXPECT_EQ(m.dockWidgetArea(m.SidebarDock()), Qt::RightDockWidgetArea);
  EXPECT_NEAR(m.SidebarDock()->width(), 215, 6);
  r.Reg().WriteBool("Apps\\Sonar Video Nav", "SidebarVisible", true);
  m.OpenApp("Sonar Video Nav");
  m.grab();
  EXPECT_NEAR(m.SidebarDock()->width(), 215, 6);
}

// A layout saved while the sidebar was hidden does not hide the sidebar that
// the application keeps shown (the tool-bar button said shown, the dock was
// not).
TEST(MainWindow, ASavedLayoutLeavesTheSidebarAsTheApplicationKeepsIt) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  m.SaveDockingState(); // sidebar hidden
  m.ToggleSidebar();
  m.OpenApp("Sonar Video Nav"); // closing Sonar keeps its sidebar shown
  m.OpenApp("Sonar");
  QCoreApplication::processEvents();
  EXPECT_TRUE(m.Buttons().sidebar->isChecked());
  EXPECT_TRUE(m.SidebarDock()->isVisible());
}

// The first start runs the wizard once; the wizard builds an application
// from the templates and opens it.
TEST(MainWindow, TheFirstStartRunsTheWizardWhichBuildsAnApplication) {
  MainRig r(true);
  r.Reg().CreateKey("Heads", "Sonar 3");
  bool shown = false;
  auto answer = [&] {
    auto *w = qobject_cast<TAppWizardFrm *>(QApplication::activeModalWidget());
    if (!w) return;
    shown = true;
    w->NextClick(); // add
    w->cbSonar->setChecked(true);
    w->NextClick(); // devices
    w->cbSonarNode[0]->setCurrentIndex(w->cbSonarNode[0]->findData(3));
    w->NextClick(); // sonar: one window, so the name page follows
    EXPECT_EQ(w->Page(), TAppWizardFrm::pgSave);
    EXPECT_EQ(w->edName->text(), "Sonar 2"); // "Sonar" is the default application's
    // A listed application's name keeps the wizard on its page, with why.
    w->edName->setText("Sonar");
    w->FinishClick();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Page(), TAppWizardFrm::pgSave);
    EXPECT_TRUE(w->lblNameRefused->text().contains("\"Sonar\" exists already"))
        << w->lblNameRefused->text().toStdString();
    EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});
    w->edName->setText("Survey");
    w->FinishClick();
  };
  TDrosnaMainForm &m = r.Start({}, [&] { QTimer::singleShot(0, answer); });
  EXPECT_TRUE(shown);
  EXPECT_FALSE(r.Reg().ReadBool("\\", "firstRun", true));
  EXPECT_EQ(m.OpenAppName(), "Survey");
  EXPECT_EQ(r.Reg().ReadString("Apps\\Survey", "AppConfig", ""), "1,0,Sonar");
  EXPECT_EQ(r.Reg().ReadAppClass("Survey", "Sonar"), atSonar);
  EXPECT_EQ(r.Reg().ReadString("Apps\\Survey\\Sonar", "Head", ""), "Sonar 3");
  EXPECT_EQ(r.Reg().ReadAppAccess("Survey"), 1);
  EXPECT_EQ(m.AppList().Count(), 1);
}

TEST(MainWindow, TheWizardRunsOnceEvenWhenCancelled) {
  MainRig r(true);
  TDrosnaMainForm &m = r.Start({}, [] {
    QTimer::singleShot(0, [] {
      if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
  });
  EXPECT_FALSE(r.Reg().ReadBool("\\", "firstRun", true));
  EXPECT_EQ(m.OpenAppName(), "Sonar");
}

// The first start's wizard stands centred over the main window as the
// window comes to stand: the window manager places (and a small screen
// cuts) the main window after the wizard is due, which left the wizard
// centred where the window had been.
TEST(MainWindow, TheFirstStartsWizardStandsOverTheMainWindowWhereItEndsUp) {
  MainRig r(true);
  bool seen = false;
  const auto centred = [&r](const QWidget *w, const char *when) {
    const QPoint off = w->frameGeometry().center() - r.main->frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << when << ": " << off.x() << "," << off.y();
  };
  r.Start({}, [&] {
    QTimer::singleShot(0, [&] {
      QWidget *w = QApplication::activeModalWidget();
      if (!qobject_cast<TAppWizardFrm *>(w)) return;
      seen = true;
      centred(w, "shown");
      // The window manager moves and sizes the main window.
      r.main->setGeometry(r.main->geometry().translated(40, 30).adjusted(0, 0, -200, -150));
      QCoreApplication::processEvents();
      centred(w, "after the main window moved");
      w->close();
    });
  });
  EXPECT_TRUE(seen);
}

// A name the settings cannot keep as one application's is refused on the
// name page with the reason, as a job's name is: a backslash would put the
// application inside another's key ("Sonar\Evil" inside "Sonar", never
// listed and never removable), a control character would break the saved
// configuration files, and a character beyond the settings' Western
// European set would not read back as typed. Any other name is kept as the
// settings spell it.
TEST(AppWizard, ANameTheSettingsCannotKeepIsRefused) {
  TAppWizardFrm w;
  w.SetNameUse([](const std::string &) { return TAppWizardFrm::nuFree; });
  w.show();
  QTest::mouseClick(w.btnNext, Qt::LeftButton); // add
  QTest::mouseClick(w.cbSonar, Qt::LeftButton, {}, QPoint(8, w.cbSonar->height() / 2));
  QTest::mouseClick(w.btnNext, Qt::LeftButton);
  QTest::mouseClick(w.btnNext, Qt::LeftButton); // one sonar: the name page follows
  ASSERT_EQ(w.Page(), TAppWizardFrm::pgSave);
  struct Case {
    QString name;
    const char *why;
  } refused[] = {
      {QStringLiteral("Sonar\\Evil"), "\\"},
      {QStringLiteral("Sonar\u03A9"), "\u03A9"},
      {QStringLiteral("Sonar\x01"), "control"},
  };
  // Typed key by key as a keyboard gives the characters (one beyond ASCII
  // comes as a key with its text); a control character can only come
  // pasted.
  auto type = [&w](const QString &name) {
    w.edName->setFocus();
    w.edName->selectAll();
    QTest::keyClick(w.edName, Qt::Key_Delete);
    for (const QChar c : name) {
      if (c.unicode() < 32)
        w.edName->insert(QString(c));
      else if (c.unicode() < 127)
        QTest::keyClick(w.edName, c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, w.edName, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ASSERT_EQ(w.edName->text(), name);
  };
  for (const Case &c : refused) {
    type(c.name);
    QTest::mouseClick(w.btnFinish, Qt::LeftButton);
    EXPECT_TRUE(w.isVisible()) << c.name.toStdString();
    EXPECT_EQ(w.result(), 0) << c.name.toStdString();
    EXPECT_TRUE(w.lblNameRefused->text().contains(QString::fromUtf8(c.why))) << w.lblNameRefused->text().toStdString();
  }
  type(QStringLiteral("Sond\u00E9 / Nord"));
  QTest::mouseClick(w.btnFinish, Qt::LeftButton);
  EXPECT_EQ(w.result(), int(QDialog::Accepted));
  EXPECT_TRUE(w.lblNameRefused->text().isEmpty());
  EXPECT_EQ(w.Result().name, "Sond\xE9 / Nord") << "in the settings' own spelling";
}

TEST(AppWizard, PagesAndWindowsFollowTheDevicesChosen) {
  TAppWizardFrm w;
  // The title bar holds the whole caption (in a bold face, beside the
  // window's icon and buttons), and every page lays out whole.
  w.show();
  EXPECT_EQ(w.windowTitle(), "Application Setup Wizard");
  QFont bold = w.font();
  bold.setBold(true);
  EXPECT_GE(w.width(), QFontMetrics(bold).horizontalAdvance(w.windowTitle()) + 100);
  EXPECT_EQ(testing_support::LayoutFaults(&w), std::vector<std::string>{});
  w.NextClick();
  w.cbProfiler->setChecked(true);
  w.cbVideo->setChecked(true);
  w.cbNav->setChecked(true);
  w.NextClick();
  EXPECT_EQ(w.Page(), TAppWizardFrm::pgProfiler);
  w.rbDual->setChecked(true);
  w.seDualProfilers->setValue(2);
  w.cbProfilerNode[0]->setCurrentIndex(w.cbProfilerNode[0]->findData(20));
  w.cbProfilerNode[1]->setCurrentIndex(w.cbProfilerNode[1]->findData(24));
  w.NextClick(); // no vehicle mode: the video page is skipped
  EXPECT_EQ(w.Page(), TAppWizardFrm::pgLayout);
  w.lbLayout->setCurrentRow(0); // "Vertical Split"
  w.NextClick();
  EXPECT_EQ(w.Page(), TAppWizardFrm::pgSave);
  EXPECT_EQ(w.ConfigText(), "4,2,50,50,50,Profiler1,Profiler2,Video,Nav");
  w.PreviousClick();
  EXPECT_EQ(w.Page(), TAppWizardFrm::pgLayout);
  w.PreviousClick(); // the video page outside vehicle mode, and the unticked devices
  EXPECT_EQ(w.Page(), TAppWizardFrm::pgProfiler);
  w.edName->setText("Dual");
  const TAppWizardResult res = w.Result();
  ASSERT_EQ(res.windows.size(), 4u);
  EXPECT_EQ(res.windows[0].key, "Profiler1");
  EXPECT_EQ(res.windows[0].heads, (std::array<std::string, 4>{"Profiler 20", "Profiler 21", "", ""}));
  EXPECT_EQ(res.windows[1].heads[0], "Profiler 24");
  EXPECT_EQ(res.windows[1].heads[1], "Profiler 25");
  EXPECT_EQ(res.windows[1].headVisible, (std::array<int, 4>{1, 1, 0, 0}));
  EXPECT_EQ(res.windows[3].templateName, "Nav");

  // In vehicle mode the vehicle and camera pages ask for a tick.
  MessageRecorder boxes;
  TAppWizardFrm v;
  v.SetVehicleMode(true);
  v.NextClick();
  v.cbVehicle->setChecked(true);
  v.NextClick();
  EXPECT_EQ(v.Page(), TAppWizardFrm::pgVehicle);
  v.NextClick();
  EXPECT_EQ(v.Page(), TAppWizardFrm::pgVehicle);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "At least ONE Check Box needs to be ticked to proceed!");
  v.cbTMSData->setChecked(true);
  v.NextClick();
  EXPECT_EQ(v.Page(), TAppWizardFrm::pgSave); // one window: no layout
  EXPECT_EQ(v.ConfigText(), "1,0,TMS");
}

// Keys typed into the wizard's counts, Next pressed with the mouse: a minus
// is never dropped to leave a count, and a count beyond its limits is
// refused whole.
TEST(AppWizard, CountsTakeOnlyANumberWithinTheirLimits) {
  const auto count = [](QSpinBox *TAppWizardFrm::*box, QCheckBox *TAppWizardFrm::*device, bool dual) {
    return [box, device, dual](const std::function<void(QWidget *)> &type) {
      TAppWizardFrm w;
      w.show();
      w.NextClick();
      (w.*device)->setChecked(true);
      w.NextClick();
      if (dual) w.rbDual->setChecked(true);
      type(w.*box);
      QTest::mouseClick(w.btnNext, Qt::LeftButton);
      return w.WindowCount();
    };
  };
  testing_support::CheckIntegerBox(
      {"Sonars", 3, 9, 1, count(&TAppWizardFrm::seSonars, &TAppWizardFrm::cbSonar, false)});
  testing_support::CheckIntegerBox(
      {"Dual profilers", 2, 3, 1, count(&TAppWizardFrm::seDualProfilers, &TAppWizardFrm::cbProfiler, true)});
}

TEST(MainWindow, RemovingApplicationsSparesTheOpenOneAndSetup) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  QTimer::singleShot(0, [] {
    auto *w = qobject_cast<TAppWizardFrm *>(QApplication::activeModalWidget());
    if (!w) return;
    w->rbRemove->setChecked(true);
    w->NextClick();
    w->lbRemove->selectAll();
    w->NextClick();
    w->FinishClick();
  });
  m.OpenAppWizard();
  EXPECT_TRUE(r.Reg().AppExists("Sonar"));
  EXPECT_TRUE(r.Reg().AppExists("Setup"));
  EXPECT_FALSE(r.Reg().AppExists("Sonar Video Nav"));
}

namespace {

// Every window that shows besides the main window, by its title; a dialog
// is sent away at once so that its run ends.
class ShownWindows : public QObject {
public:
  explicit ShownWindows(const QWidget *main) : main_(main) { qApp->installEventFilter(this); }
  ~ShownWindows() override { qApp->removeEventFilter(this); }
  std::vector<std::string> titles;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *w = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::Show && w && w->isWindow() && w != main_ && !qobject_cast<QMenu *>(w)) {
      titles.push_back(w->windowTitle().toStdString());
      if (auto *d = qobject_cast<QDialog *>(w)) QTimer::singleShot(0, d, &QDialog::reject);
    }
    return false;
  }

private:
  const QWidget *main_;
};

} // namespace

// Closing the main window ends the program and opens nothing on the way: no
// other application, not the first start's wizard, whether the window
// closes as it first shows (the wizard then comes at the next plain start)
// or after the vehicle's application ran, named at the start or chosen.
TEST(MainWindow, ClosingTheMainWindowOpensNothing) {
  struct Case {
    const char *name;
    bool firstRun;
    QStringList arguments;
    const char *choose; // chosen in the Applications menu; none: nullptr
    bool closeAsItShows;
    const char *open; // the application open when the window closes
    bool wizardLater; // the first start's wizard is still due
  } cases[] = {
      {"a first start in a vehicle mode, closed as it shows", true, {"/VZKW"}, nullptr, true, "Sonar", true},
      {"a first plain start, closed as it shows", true, {}, nullptr, true, "Sonar", true},
      {"the vehicle's application named",
       true,
       {"/VZKW", "Vehicle Telemetry"},
       nullptr,
       false,
       "Vehicle Telemetry",
       true},
      {"the vehicle's application chosen", false, {"/VZKW"}, "Vehicle Telemetry", false, "Vehicle Telemetry", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MainRig r(c.firstRun);
    std::optional<ShownWindows> shown;
    TraceRecorder traces;
    std::function<void()> whenShown;
    if (c.closeAsItShows)
      whenShown = [&] {
        shown.emplace(r.main.get());
        traces.lines.clear();
        r.main->close();
      };
    TDrosnaMainForm &m = r.Start(c.arguments, whenShown);
    if (c.choose) {
      QAction *item = nullptr;
      for (QAction *a : m.Menus().apps->actions())
        if (a->toolTip() == c.choose) item = a;
      ASSERT_NE(item, nullptr);
      m.SelectApplication(item);
    }
    if (!c.closeAsItShows) {
      EXPECT_EQ(m.OpenAppName(), c.open);
      shown.emplace(r.main.get());
      traces.lines.clear();
      m.close();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(m.OpenAppName(), c.open) << "closed by the main window's end, not before";
    r.main.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->titles, std::vector<std::string>{}) << "no window shows";
    for (const std::string &l : traces.lines) EXPECT_NE(l.rfind("DrosnaMainForm OpenApp", 0), 0u) << l;
    EXPECT_EQ(r.Reg().ReadBool("\\", "firstRun", false), c.wizardLater);
  }
}

TEST(MainWindow, ClosesDownInOrder) {
  TraceRecorder traces;
  {
    MainRig r;
    r.Start();
    traces.lines.clear();
    r.main->close();
    r.main.reset();
    r.data.dm.reset();
  }
  std::vector<std::string> steps;
  for (const std::string &l : traces.lines)
    if (l.rfind("DrosnaMainForm close", 0) == 0 || l.rfind("DrosnaMainForm destroy", 0) == 0 ||
        l.rfind("DrosnaMainForm CloseApp", 0) == 0 || l.rfind("DataMod Destroy #1", 0) == 0)
      steps.push_back(l);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "DrosnaMainForm close query", "DrosnaMainForm destroy: tick stopped",
                       "DrosnaMainForm destroy: settings written", "DrosnaMainForm destroy: application closed",
                       "DrosnaMainForm CloseApp Sonar", "DrosnaMainForm destroy: done", "DataMod Destroy #1"}));
}

TEST(MainWindow, ToolBarGroupsStatusMessagesAndSettings) {
  MainRig r;
  r.Reg().WriteString("\\", "DefaultCodec4CC", "ABC");
  TDrosnaMainForm &m = r.Start();
  // Printing off hides separator 1 even while logging shows.
  m.ToggleToolbarGroup(TDrosnaMainForm::tgPrinting);
  EXPECT_FALSE(m.Buttons().print->isVisible());
  EXPECT_FALSE(m.Buttons().sep1->isVisible());
  EXPECT_TRUE(m.Buttons().play->isVisible());
  EXPECT_FALSE(m.Items().toolbarGroups[0]->isChecked());
  EXPECT_FALSE(m.Items().popupGroups[0]->isChecked());
  // Loaded settings: separator 1 follows the logging group alone.
  m.SaveUtilitySettings("Utilities");
  m.LoadUtilitySettings("Utilities");
  EXPECT_TRUE(m.Buttons().sep1->isVisible());

  // A status message goes on the second tick.
  m.SetStatusMessage("Hello");
  m.TimerTick();
  EXPECT_EQ(m.StatusPanel(5)->text(), "Hello");
  m.TimerTick();
  EXPECT_EQ(m.StatusPanel(5)->text(), "");
  // The window's placement goes to the clients once per change.
  r.data.server->pushes.clear();
  m.TimerTick();
  m.TimerTick();
  EXPECT_TRUE(r.data.server->pushes.empty());
  m.move(m.pos() + QPoint(10, 0));
  m.TimerTick();
  m.TimerTick();
  EXPECT_EQ(r.data.server->Codes(), std::vector<int>{22});

  // A codec code not four characters long reads as FFDS; written at close.
  r.main.reset();
  EXPECT_EQ(r.Reg().ReadString("\\", "DefaultCodec4CC", ""), "FFDS");
}

// Play and Record clicked on the tool bar with their file dialog cancelled
// come up again, as their menu items do. Every button shows a picture of
// its own; "Large Icons" switches them to the larger size and back.
TEST(MainWindow, ToolBarButtonsComeUpOnACancelledDialogAndShowTheirPicturesLargeOrSmall) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  TLogger &logger = *r.data.dm->Logger();
  int dialogs = 0;
  logger.FileDialog = [&](const TLogFileDialogRequest &, std::string &) {
    ++dialogs;
    return false;
  };
  const TDrosnaMainForm::TButtons &b = m.Buttons();
  QToolBar *bar = m.ToolBar();
  auto click = [&](QAction *a) {
    QWidget *button = bar->widgetForAction(a);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  };
  click(b.play);
  click(b.record);
  EXPECT_EQ(dialogs, 2);
  EXPECT_FALSE(logger.IsReplaying() || logger.IsLogging());
  for (QAction *a : {b.play, b.record, m.Items().play, m.Items().record}) EXPECT_FALSE(a->isChecked());

  const std::vector<QAction *> buttons = {b.play,         b.record,       b.stop,         b.fileSetup,
                                          b.print,        b.printerSetup, b.quickPrint,   b.sidebar,
                                          b.startCapture, b.stopCapture,  b.captureSetup, b.snapshot};
  auto pictures = [&](int side) {
    std::vector<QImage> out;
    for (QAction *a : buttons) {
      EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
      out.push_back(a->icon().pixmap(side, side).toImage());
    }
    return out;
  };
  auto expectSize = [&](int side, QSize button) {
    EXPECT_EQ(bar->iconSize(), QSize(side, side));
    for (QAction *a : buttons) {
      if (!a->isVisible()) continue;
      EXPECT_EQ(bar->widgetForAction(a)->size(), button) << a->text().toStdString();
    }
  };
  const std::vector<QImage> small = pictures(24);
  for (size_t i = 0; i < small.size(); ++i)
    for (size_t j = i + 1; j < small.size(); ++j)
      EXPECT_NE(small[i], small[j]) << buttons[i]->text().toStdString() << " and " << buttons[j]->text().toStdString();
  QCoreApplication::processEvents();
  expectSize(24, QSize(31, 30));
  // The button shows its picture, not an empty face.
  const QImage face = bar->widgetForAction(b.play)->grab().toImage();
  QSet<QRgb> colours;
  for (int y = 0; y < face.height(); ++y)
    for (int x = 0; x < face.width(); ++x) colours.insert(face.pixel(x, y));
  EXPECT_GT(colours.size(), 4);

  m.Items().largeIcons->trigger();
  QCoreApplication::processEvents();
  expectSize(32, QSize(39, 38));
  EXPECT_EQ(b.play->icon().actualSize(QSize(32, 32)), QSize(32, 32));
  emit m.Menus().view->aboutToShow();
  EXPECT_TRUE(m.Items().largeIcons->isChecked());
  m.Items().largeIcons->trigger();
  QCoreApplication::processEvents();
  expectSize(24, QSize(31, 30));
  // The state pictures: Quick Print shows it is on.
  const QImage quickOff = b.quickPrint->icon().pixmap(24, 24).toImage();
  m.Items().quickPrint->trigger();
  EXPECT_NE(b.quickPrint->icon().pixmap(24, 24).toImage(), quickOff);
}

TEST(MainWindow, ChoosingAnApplicationWhileLoggingAsksFirst) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  TLogger &logger = *r.data.dm->Logger();
  logger.LogOn(r.data.home + "/Now.V4LOG");
  ASSERT_TRUE(logger.IsLogging());
  auto item = [&m](const QString &text) -> QAction * {
    for (QAction *a : m.Menus().apps->actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  QAction *other = item("Sonar Video Nav");
  ASSERT_NE(other, nullptr);
  MessageRecorder boxes;
  boxes.answers = {platform::mbNo};
  m.SelectApplication(other);
  EXPECT_TRUE(logger.IsLogging());
  EXPECT_EQ(m.OpenAppName(), "Sonar");
  EXPECT_TRUE(item("Sonar")->isChecked());
  boxes.answers = {platform::mbYes, platform::mbOK};
  m.SelectApplication(other);
  EXPECT_FALSE(logger.IsLogging());
  EXPECT_EQ(m.OpenAppName(), "Sonar Video Nav");
  ASSERT_EQ(boxes.messages.size(), 3u);
  EXPECT_EQ(boxes.messages[2].text, "Log Closed. You will need to start a new Log when the new Application loads.");
  // The same application again opens nothing and shows its hidden windows.
  r.Dock("Video")->hide();
  m.SelectApplication(other);
  EXPECT_TRUE(r.Dock("Video")->isVisible());
}

// A saved configuration written by hand whose "CurrentApp" and "Caption"
// are not text: Settings > Load Settings takes the rest, keeps the open
// application and the title, and says what it left; the next start opens
// the same application under the same title.
TEST(MainWindow, ALoadedConfigurationsValuesOfAnotherTypeAreNotTaken) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  ASSERT_EQ(m.OpenAppName(), "Sonar");
  const QString title = m.windowTitle();
  ASSERT_EQ(title, "Drosna [Sonar]");
  TRegistryCtrlV4 &reg = r.Reg();
  reg.BackupToNumberedRegFile(1);
  std::string text = testing_support::ReadFile(reg.RegFileName(1));
  for (const auto &[from, to] : {std::pair<std::string, std::string>{"\"CurrentApp\"=\"Sonar\"", "\"CurrentApp\"=hex:ff,fe"},
                                 {"\"Caption\"=\"Drosna\"", "\"Caption\"=dword:00000007"}}) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
  }
  // A value the configuration holds as it should is taken.
  text += "\r\n[HKEY_CURRENT_USER" + reg.RegPath() + "\\Apps\\Sonar]\r\n\"HandMade\"=\"yes\"\r\n";
  testing_support::WriteFile(reg.RegFileName(1), text);
  reg.SetSavedConfigName(1, "By hand");
  m.RebuildLoadSettingsMenu();
  QAction *item = nullptr;
  for (QAction *a : m.Menus().loadSettings->actions())
    if (a->text() == "By hand") item = a;
  ASSERT_NE(item, nullptr);
  MessageRecorder boxes;
  item->trigger();
  EXPECT_EQ(m.OpenAppName(), "Sonar");
  EXPECT_FALSE(m.AppDocks().empty());
  EXPECT_EQ(m.windowTitle(), title);
  EXPECT_EQ(reg.CurrentApp(), "Sonar");
  EXPECT_EQ(reg.ReadString("Apps\\Sonar", "HandMade", ""), "yes");
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "Part of the configuration \"By hand\" was not taken: the value \"Caption\" is not "
                                    "text; the value \"CurrentApp\" is not text. The application \"Sonar\" stays open.");

  r.main->close();
  r.main.reset();
  r.data.Restart();
  TDrosnaMainForm &again = r.Start();
  EXPECT_EQ(again.OpenAppName(), "Sonar");
  EXPECT_FALSE(again.AppDocks().empty());
  EXPECT_EQ(again.windowTitle(), title);
}

// Com Setup edits the keys the links are built from: the links are down while
// the channel setup shows, the status bar says so, and they come back after.
TEST(MainWindow, ComSetupTakesTheLinksDownWhileTheChannelSetupShows) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  TConQelGroup *group = r.data.dm->QelGroup();
  ASSERT_TRUE(group->Active());
  bool shown = false, activeWhileShown = true;
  QString panel;
  testing_support::WhenModal<TChannelSetupForm>([&](TChannelSetupForm *d) {
    shown = true;
    activeWhileShown = group->Active();
    panel = m.StatusPanel(3)->text();
    d->reject();
  });
  m.Items().comSetup->trigger();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(activeWhileShown);
  EXPECT_EQ(panel, "No Com");
  EXPECT_TRUE(group->Active());
  // Links that were off stay off.
  group->SetActive(false);
  testing_support::WhenModal<TChannelSetupForm>([](TChannelSetupForm *d) { d->reject(); });
  m.Items().comSetup->trigger();
  EXPECT_FALSE(group->Active());
}

// Utilities > Com Setup on a small screen: the channel setup, designed
// wider than an 800-pixel screen (its close box and last columns were off
// it), opens whole on the screen over the main window.
TEST(MainWindow, TheChannelSetupOpensWholeOnASmallScreen) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  const QRect screen = m.screen()->availableGeometry();
  m.setGeometry(QRect(screen.topLeft(), QSize(800, 600)));
  QCoreApplication::processEvents();
  const QRect mainWindow = m.frameGeometry() & screen;
  testing_support::WatchForModal<TChannelSetupForm> watch([&](TChannelSetupForm *d) {
    const QRect r = d->frameGeometry();
    EXPECT_TRUE(screen.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_TRUE(mainWindow.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_EQ(testing_support::LayoutFaults(d), std::vector<std::string>{});
    d->reject();
  });
  testing_support::ClickMenuTitle(m.menuBar(), "&Utilities");
  testing_support::ClickMenuItem("Com Setup");
  EXPECT_TRUE(watch.Seen());
}

// A first start on a screen smaller than the program's first size (the
// tests' screen is 800 pixels wide): once painted, the main window with its frame
// lies on the screen's free part instead of running past its edges. A size
// someone gave the window is left to them.
TEST(MainWindow, TheFirstSizeIsCutToASmallScreen) {
  MainRig r;
  r.main = std::make_unique<TDrosnaMainForm>(*r.data.dm, r.classes, QStringList{});
  TDrosnaMainForm &m = *r.main;
  const QRect screen = m.screen()->availableGeometry();
  ASSERT_FALSE(screen.contains(QRect(screen.topLeft(), m.size()))) << "the screen is smaller than the first size";
  m.show();
  QCoreApplication::processEvents();
  m.grab();
  QCoreApplication::processEvents();
  const QRect frame = m.frameGeometry();
  ASSERT_NE(frame, m.geometry()) << "the test's screen frames its windows";
  EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // Cut only where it is larger: the tests' screen is narrower than the
  // first size, not lower.
  EXPECT_EQ(frame.width(), screen.width());
  EXPECT_EQ(m.height(), 720);
  MainRig sized;
  EXPECT_EQ(sized.Start().size(), QSize(1000, 700));
}

// Serial lines whose devices are missing at a start: one message lists them
// all and waits for no one, the event log keeps each, and the message stays
// answerable while Com Setup's channel setup, where they are mended, shows.
TEST(MainWindow, TheSerialLinesThatFailAtAStartAreToldTogetherAndLogged) {
  testing_support::ScopedRestore<TComPortMap> ports{TComPortMap::Instance()};
  testing_support::MessageRecorder boxes;
  MainRig r;
  const std::string dir = testing_support::TempDir();
  const struct {
    const char *key;
    uint8_t kind;
    int port;
  } lines[] = {{"Comms\\Sonar", 1, 41}, {"Comms\\GPS", 2, 42}, {"Comms\\Depth", 12, 44}};
  for (const auto &l : lines) {
    r.Reg().WriteByte(l.key, "ComDevice", l.kind);
    r.Reg().WriteBool(l.key, "Enabled", true);
    r.Reg().WriteInteger(l.key, "Port", l.port);
    r.Reg().WriteString("System\\SerialPorts", "COM" + std::to_string(l.port), dir + "/gone" + std::to_string(l.port));
  }
  TDrosnaMainForm &m = r.Start();
  ASSERT_TRUE(testing_support::WaitFor([&] { return !boxes.messages.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.messages.size(), 1u);
  const platform::MessageRequest told = boxes.messages[0];
  EXPECT_TRUE(told.modeless);
  const QStringList text = told.text.split('\n');
  ASSERT_EQ(text.size(), 4) << told.text.toStdString();
  EXPECT_EQ(text[0], "Unable to open 3 serial lines:");
  const std::string log = testing_support::ReadFile(r.data.home + "/EventLog.txt");
  for (const auto &l : lines) {
    const std::string line = "COM" + std::to_string(l.port) + " (" + dir + "/gone" + std::to_string(l.port) + "): ";
    EXPECT_EQ(text.filter(QString::fromStdString(line)).size(), 1) << line;
    EXPECT_NE(log.find(", Serial line " + line), std::string::npos) << line << " not in the event log:\n" << log;
  }

  // The message as the program shows it, and the channel setup over the
  // main window: the message's OK still closes it.
  QPointer<QMessageBox> box;
  {
    testing_support::AtScopeEnd restore(
        [old = platform::SetMessageHandler({})]() mutable { platform::SetMessageHandler(std::move(old)); });
    platform::ShowMessage(told);
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == told.text) box = b;
  }
  ASSERT_TRUE(box);
  bool shown = false;
  testing_support::WhenModal<TChannelSetupForm>([&](TChannelSetupForm *d) {
    shown = true;
    // Through the window system, where a modal window stops what it blocks.
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, ok->mapTo(box.data(), ok->rect().center()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!box || !box->isVisible()) << "the message could not be answered";
    d->reject();
  });
  m.Items().comSetup->trigger();
  EXPECT_TRUE(shown);
  delete box;
}

// Opening an application ends by telling the application-loaded list
// (the navigation window's subscription).
TEST(MainWindow, OpeningAnApplicationTellsItsSubscribersItHasLoaded) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  EXPECT_TRUE(m.AppLoaded());
  QObject subscriber;
  int told = 0;
  m.AppLoadedNotifyList().Add(&subscriber, [&told](QObject *) { ++told; });
  m.OpenApp("Sonar Video Nav");
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(m.AppLoaded());
  m.AppLoadedNotifyList().RemoveComponent(&subscriber);
}

// Every panel of the status bar says what it tells; the Setup application's
// caption; numbers are written one way whatever the user's locale; the
// About box is wide enough for its caption.
TEST(MainWindow, StatusPanelsCaptionsNumbersAndTheAboutBox) {
  // A user whose locale writes "1.234,5".
  const QLocale user = QLocale();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  EXPECT_EQ(QLocale().decimalPoint(), ".");
  EXPECT_EQ(QLocale().groupSeparator(), ",");
  EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), "1234.5");
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 2.5);
  EXPECT_STREQ(text, "2.5");
  QLocale::setDefault(user);

  for (int i = 0; i < TDrosnaMainForm::kStatusPanels; ++i) EXPECT_FALSE(m.StatusPanel(i)->toolTip().isEmpty()) << i;
  EXPECT_TRUE(m.StatusPanel(3)->toolTip().contains("No COM n")) << m.StatusPanel(3)->toolTip().toStdString();
  EXPECT_TRUE(m.StatusPanel(5)->toolTip().contains("Timeout n"));

  r.data.dm->AboutDlg()->SetFileVersion("2.25.0.591");
  m.setWindowTitle(QString::fromLatin1(TDrosnaMainForm::kTitle));
  EXPECT_EQ(m.MakeCaption("Setup"), "Drosna Pro [Setup]  - (V2.25, b591)");
  EXPECT_EQ(m.MakeCaption("Sonar"), "Drosna Pro [Sonar]");

  TfrmAbout about(&m, *r.data.dm->AboutDlg());
  about.show();
  EXPECT_EQ(about.windowTitle(), "About Drosna");
  EXPECT_EQ(about.lblVersion->text(), "Version 2.25 (Build 591)");
  EXPECT_GE(about.width(), about.fontMetrics().horizontalAdvance(about.windowTitle()) + 100);
  EXPECT_EQ(testing_support::LayoutFaults(&about), std::vector<std::string>{});
}

// A command port another program holds: said in the event log and the
// status bar, so that no one takes that program's answers for this one's.
TEST(MainWindow, ACommandPortThatCannotBeHadIsSaid) {
  MainRig r;
  r.data.server->refuse = true;
  TDrosnaMainForm &m = r.Start();
  EXPECT_EQ(m.StatusPanel(5)->text(), "Command server not running: port 4001: The bound address is already in use");
  const std::string log = testing_support::ReadFile(r.data.dm->Logger()->EventLogName());
  EXPECT_NE(log.find("The application command server is not running (port 4001: The bound address is already in "
                     "use)"),
            std::string::npos)
      << log;
}

// The main window at its own size and at 800 x 600: menus, tool bar,
// docks and every status panel show whole, none over another.
TEST(MainWindow, EverythingShowsWholeAtItsSizeAndAt800x600) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  for (const QSize size : {QSize(1024, 720), QSize(800, 600)}) {
    m.resize(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(testing_support::LayoutFaults(&m), std::vector<std::string>{}) << size.width();
    for (int i = 0; i + 1 < TDrosnaMainForm::kStatusPanels; ++i)
      EXPECT_LE(m.StatusPanel(i)->geometry().right(), m.StatusPanel(i + 1)->geometry().left()) << i;
  }
}

// The status texts that do not fit the status bar are cut short with an
// ellipsis, the whole text in the panel's tip, at the window's own size and
// on an 800 x 600 screen; no panel runs over the next or out of the window.
TEST(MainWindow, LongStatusTextsEndInAnEllipsisWithTheWholeTextAsTheTip) {
  MainRig r;
  TDrosnaMainForm &m = r.Start();
  for (const QSize size : {QSize(1024, 720), QSize(800, 600)}) {
    const std::string where = std::to_string(size.width());
    m.resize(size);
    auto check = [&](const std::string &step) {
      QCoreApplication::processEvents();
      EXPECT_EQ(m.size(), size) << where << " " << step;
      EXPECT_EQ(testing_support::LayoutFaults(&m), std::vector<std::string>{}) << where << " " << step;
    };
    // Long status texts: cut short in the panel, whole in its tip.
    const QString text = QStringLiteral("Command server not running: port 4001: The bound address is already in use");
    m.SetStatusText(text);
    m.SetUserMessage(QStringLiteral("A message from another program, longer than its panel is wide"));
    check("long texts");
    for (int i = 0; i + 1 < TDrosnaMainForm::kStatusPanels; ++i)
      EXPECT_LE(m.StatusPanel(i)->geometry().right(), m.StatusPanel(i + 1)->geometry().left()) << where << " " << i;
    TStatusPanel *status = m.StatusPanel(5);
    EXPECT_EQ(status->text(), text);
    EXPECT_LE(status->geometry().right(), m.statusBar()->width());
    EXPECT_TRUE(status->Elided()) << where;
    EXPECT_TRUE(status->ShownText().endsWith(QChar(0x2026))) << status->ShownText().toStdString();
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->ShownText()), status->contentsRect().width());
    QHelpEvent tip(QEvent::ToolTip, status->rect().center(), status->mapToGlobal(status->rect().center()));
    QApplication::sendEvent(status, &tip);
    EXPECT_EQ(QToolTip::text(), text);
    QToolTip::hideText();
    // A text that fits shows whole, with the panel's own hint as its tip.
    m.SetStatusText(QStringLiteral("Logging"));
    EXPECT_FALSE(status->Elided());
    EXPECT_EQ(status->ShownText(), "Logging");
    EXPECT_TRUE(status->toolTip().contains("Timeout n"));
    m.SetUserMessage(QString());
  }
}

// Sound > Setup opens the sonification node's setup window inside the main
// window, over the application's windows, and closes it again.
TEST(MainWindow, SoundSetupTogglesTheSonificationWindow) {
  MessageRecorder boxes; // no sound output here: said once
  DataModRig data(SilentSonarSound);
  TAppClassTable classes;
  for (TAppClasses c : {atSonar, atKorNav})
    classes.Register(c, [](const TAppFormArgs &args) { return new NamedForm(args); });
  data.dm->AppReg()->WriteBool("\\", "firstRun", false);
  TDrosnaMainForm m(*data.dm, classes);
  m.resize(1000, 700);
  m.show();
  QCoreApplication::processEvents();
  auto *sound = qobject_cast<TConSonarSound *>(data.dm->SonarSound());
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(m.Items().soundSetup->isEnabled());
  m.Items().soundSetup->trigger();
  ASSERT_TRUE(sound->IsSetupFormVisible());
  auto *popup = m.findChild<TfrmPopup *>();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(m.DockingSite().contains(popup->geometry()));
  m.Items().soundSetup->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(sound->IsSetupFormVisible());
}
