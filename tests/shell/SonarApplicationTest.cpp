// The program's main road through the shell: the default "Sonar"
// application opens with its sonar window on the default head, and the
// sample log that comes with the sources replays into the sonar window of
// the application its settings name.
#include "ShellFixtures.h"

#include "core/settings/RegistryCtrlV4.h"
#include "heads/setup/SetupForm.h"
#include "ins/ConZephAttSen.h"
#include "links/ConQelGroup.h"
#include "logging/Logger.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"
#include "sonar/window/SonarMenus.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>

using namespace shell_test;

extern const char *const DrosnaSourceDir;

namespace {

TbaSonarForm *SonarWindow(TDrosnaMainForm &main) {
  for (QDockWidget *d : main.AppDocks())
    if (auto *form = qobject_cast<TbaSonarForm *>(TBasicAppForm::FormOf(d))) return form;
  return nullptr;
}

} // namespace

TEST(SonarApplication, DefaultApplicationAndTheSampleLog) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.PastFirstStart();
  TDrosnaMainForm &main = op.Start();
  main.show();
  QCoreApplication::processEvents();
  // The first paint restores the application's placement; the defaults
  // store none, and the window keeps its size, the picture its room.
  main.grab();
  const QSize shown = main.size();
  EXPECT_EQ(shown, QSize(1000, 700));

  // Live: the default application's sonar window drives the head at node 2.
  TbaSonarForm *live = SonarWindow(main);
  ASSERT_NE(live, nullptr);
  EXPECT_GT(live->SonPlotter()->Radius(), 150);
  EXPECT_EQ(live->SonClient()->Node(), 2);
  EXPECT_EQ(live->SonClient()->Key(), "Heads\\Sonar 2");
  EXPECT_TRUE(live->SonClient()->Active());
  EXPECT_FALSE(live->Replaying());

  // The operator's layout is saved (as switching applications does); its
  // docks are named after this session's windows.
  main.SaveDockingState();

  // The sample log: the application closes, the log's own opens in
  // replay, and its sonar window paints every line.
  TLogger &logger = *op.data.dm->Logger();
  logger.SetExternalSteps(true);
  logger.ReplayFile(std::string(DrosnaSourceDir) + "/resources/samples/ScanningSonar.V4LOG");
  ASSERT_TRUE(logger.IsReplaying());
  TbaSonarForm *replay = SonarWindow(main);
  ASSERT_NE(replay, nullptr);
  EXPECT_TRUE(replay->Replaying());
  int plotted = 0;
  replay->SonPlotter()->OnPeak = [&](TSonPlot *, int, int) { ++plotted; };
  while (logger.NextStepInterval() >= 0) logger.ReplayStep();
  EXPECT_GE(plotted, 399); // the first line may come before the count starts
  EXPECT_EQ(replay->SonPlotter()->Range(), 50);
  int stored = 0;
  for (int slot = 0; slot < 6400; slot += 32) stored += replay->SonPlotter()->Line(slot) != nullptr;
  EXPECT_EQ(stored, 200);
  // Nor does the application of the log's settings shrink the window, nor
  // the saved layout, which names none of the replay's windows, squash
  // them: Sonar above Nav in its share.
  main.grab();
  EXPECT_EQ(main.size(), shown);
  EXPECT_GT(replay->SonPlotter()->Radius(), 150);
  const QDockWidget *sonarDock = replay->DockingControl();
  ASSERT_NE(sonarDock, nullptr);
  for (QDockWidget *d : main.AppDocks())
    if (d != sonarDock) {
      EXPECT_LT(sonarDock->geometry().bottom(), d->geometry().top());
    }
  logger.CloseReplayForm();
  op.main.reset();
  EXPECT_TRUE(boxes.messages.empty());
}

// The Setup application of the Applications menu opens the program's setup
// window on its exchange, with the attitude-sensor unit's node, and the
// multibeam link's FPGA reports reach its status line.
TEST(SonarApplication, SetupOpensTheSetupWindow) {
  NewOperator op;
  EXPECT_TRUE(op.classes.FormClass(atSetup));
  EXPECT_TRUE(op.classes.FormClass(atUpdate));
  op.PastFirstStart();
  TDrosnaMainForm &main = op.Start();
  main.show();
  QCoreApplication::processEvents();
  QAction *setup = main.Menus().apps->actions()[1];
  ASSERT_EQ(setup->text(), "Setup");
  setup->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(main.OpenAppName(), "Setup");
  TbaSetupForm *form = op.Window<TbaSetupForm>();
  ASSERT_NE(form, nullptr);
  auto *unit = qobject_cast<TConZephAttSen *>(form->AHRSSens);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->Key(), "Heads\\AHRSSens 76");
  EXPECT_TRUE(unit->Active());
  std::vector<uint8_t> record(28, 0);
  record[0] = 100;
  record[4] = 20; // starting
  op.data.dm->QelGroup()->FpgaProgress(ByteSpan(record));
  EXPECT_EQ(form->StatusText(), "Node=100, Program Fpga(2): Starting...");
}

// The sonar window's pop-ups that the operator left open, the plot's and
// the head's, come back open where they were: at the next start of the
// program (File > Exit, started again) and after another application was
// opened and left. They stayed closed: the window read its settings at its
// first paint, which a window covered by its own picture never gets; and
// at File > Exit the head's were stored as closed, the window being off
// the screen by the time its settings were saved.
TEST(SonarApplication, PopupsLeftOpenComeBackAfterARestartAndAnApplicationSwitch) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.PastFirstStart();
  TDrosnaMainForm &first = op.Start();
  // On the screen whole, so that the placement stored at the exit comes
  // back as it was.
  first.resize(first.screen()->availableGeometry().size().boundedTo(QSize(1000, 700)) - QSize(8, 8));
  first.show();
  QCoreApplication::processEvents();
  TbaSonarForm *sonar = SonarWindow(first);
  ASSERT_NE(sonar, nullptr);
  sonar->PopupItem(smDisplay)->trigger();
  sonar->PopupItem(smCursor)->trigger();
  sonar->PopupItem(smSetup)->trigger(); // the head's own
  ASSERT_TRUE(sonar->SonClient()->IsSetupFormVisible());
  const TPlotPopups &popups = sonar->SonPlotter()->Popups();
  ASSERT_TRUE(popups.Visible(TPlotPopupKind::Display));
  ASSERT_TRUE(popups.Visible(TPlotPopupKind::Cursor));
  // Each put where the operator wants it below the tool bar: the head's
  // beside the display's, the cursor's below that.
  QWidget *display = popups.Form(TPlotPopupKind::Display), *cursor = popups.Form(TPlotPopupKind::Cursor);
  QWidget *setup = sonar->SonClient()->Popup(TSonarPopupKind::Setup);
  const QPoint displayAt(22, 50), setupAt(displayAt.x() + display->width() + 4, 50),
      cursorAt(22, displayAt.y() + display->height() + 4);
  ASSERT_LT(setupAt.x() + setup->width() + 20, sonar->SonPlotter()->width()) << "room beside";
  ASSERT_LT(cursorAt.y() + cursor->height() + 20, sonar->SonPlotter()->height()) << "room below";
  display->move(displayAt);
  cursor->move(cursorAt);
  setup->move(setupAt);
  ASSERT_EQ(display->pos(), displayAt);
  ASSERT_EQ(cursor->pos(), cursorAt);
  ASSERT_EQ(setup->pos(), setupAt);
  auto expectOpen = [&](TDrosnaMainForm &main, const char *when) {
    SCOPED_TRACE(when);
    QCoreApplication::processEvents();
    TbaSonarForm *w = SonarWindow(main);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->SettingsLoaded());
    const TPlotPopups &p = w->SonPlotter()->Popups();
    ASSERT_TRUE(p.Visible(TPlotPopupKind::Display));
    ASSERT_TRUE(p.Visible(TPlotPopupKind::Cursor));
    EXPECT_EQ(p.Form(TPlotPopupKind::Display)->pos(), displayAt);
    EXPECT_EQ(p.Form(TPlotPopupKind::Cursor)->pos(), cursorAt);
    ASSERT_TRUE(w->SonClient()->IsSetupFormVisible());
    EXPECT_EQ(w->SonClient()->Popup(TSonarPopupKind::Setup)->pos(), setupAt);
  };

  TDrosnaMainForm &second = op.Restart();
  expectOpen(second, "after a restart");

  QAction *sidescan = AppsMenuItem(second, "Sidescan"), *sonarApp = AppsMenuItem(second, "Sonar");
  ASSERT_TRUE(sidescan && sonarApp);
  sidescan->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(second.OpenAppName(), "Sidescan");
  sonarApp->trigger();
  ASSERT_EQ(second.OpenAppName(), "Sonar");
  expectOpen(second, "after Applications > Sidescan and back");
  EXPECT_TRUE(boxes.messages.empty());
}
