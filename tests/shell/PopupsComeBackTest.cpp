// Pop-ups an operator leaves open, each moved where the operator wants it,
// come back open at those places: after File > Exit and a start with the
// main window maximised over a small normal size, after an application
// switch made while another window is zoomed, and after a start with a
// window's dock closed; on a large screen and on a small one.
#include "MenuInput.h"
#include "OnScreen.h"
#include "ShellFixtures.h"
#include "TestSupport.h"
#include "core/widgets/Popup.h"
#include "navigation/window/KorNavForm.h"
#include "shell/DrosnaMainForm.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarFilter.h"
#include "sonar/window/SonarForm.h"
#include "sonar/window/SonarMenus.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using shell_test::NewOperator;

void Turn(int times = 5) {
  for (int i = 0; i < times; ++i) QCoreApplication::processEvents();
}

template <class Form> Form *WindowOf(TDrosnaMainForm &main) {
  for (QDockWidget *d : main.AppDocks())
    if (auto *f = qobject_cast<Form *>(TBasicAppForm::FormOf(d))) return f;
  return nullptr;
}

QDockWidget *DockOf(TDrosnaMainForm &main, const QWidget *form) {
  for (QDockWidget *d : main.AppDocks())
    if (TBasicAppForm::FormOf(d) == form) return d;
  return nullptr;
}

// One pop-up of the arrangement: how the operator opens it, where it is
// found, and where the operator put it.
struct TLeftOpen {
  std::string name;
  std::function<void(TDrosnaMainForm &)> open;
  std::function<TfrmPopup *(TDrosnaMainForm &)> find;
  QPoint at;
};

TSonPlot *SonarPlot(TDrosnaMainForm &main) {
  auto *w = WindowOf<TbaSonarForm>(main);
  return w ? w->SonPlotter() : nullptr;
}

TSonPlot *PPI(TDrosnaMainForm &main) {
  auto *w = WindowOf<TbaKorNavForm>(main);
  return w ? w->USBLPPIPlot() : nullptr;
}

TfrmPopup *PlotPopup(TSonPlot *plot, TPlotPopupKind kind) { return plot ? plot->Popups().Form(kind) : nullptr; }

void SonarItem(TDrosnaMainForm &main, int item) { WindowOf<TbaSonarForm>(main)->PopupItem(item)->trigger(); }

void PPIMenu(TDrosnaMainForm &main, const char *menu, const char *item) {
  TSonPlot &ppi = *PPI(main);
  testing_support::RightClick(ppi, ppi.rect().center());
  testing_support::ClickMenuItem(QString::fromLatin1(menu));
  testing_support::ClickMenuItem(QString::fromLatin1(item));
}

// The sonar window's pop-ups of its plot, its head and its filter, and the
// navigation window's PPI pop-ups.
std::vector<TLeftOpen> Arrangement() {
  return {
      {"sonar Cursor", [](TDrosnaMainForm &m) { SonarItem(m, smCursor); },
       [](TDrosnaMainForm &m) { return PlotPopup(SonarPlot(m), TPlotPopupKind::Cursor); }, {}},
      {"sonar Display", [](TDrosnaMainForm &m) { SonarItem(m, smDisplay); },
       [](TDrosnaMainForm &m) { return PlotPopup(SonarPlot(m), TPlotPopupKind::Display); }, {}},
      {"sonar head Setup", [](TDrosnaMainForm &m) { SonarItem(m, smSetup); },
       [](TDrosnaMainForm &m) -> TfrmPopup * {
         auto *w = WindowOf<TbaSonarForm>(m);
         return w ? w->SonClient()->Popup(TSonarPopupKind::Setup) : nullptr;
       },
       {}},
      {"sonar Filter", [](TDrosnaMainForm &m) { SonarItem(m, smFilter); },
       [](TDrosnaMainForm &m) -> TfrmPopup * {
         auto *w = WindowOf<TbaSonarForm>(m);
         return w ? w->SonFilter()->Popup() : nullptr;
       },
       {}},
      {"PPI Cursor", [](TDrosnaMainForm &m) { PPIMenu(m, "PPI", "PPI Cursor"); },
       [](TDrosnaMainForm &m) { return PlotPopup(PPI(m), TPlotPopupKind::Cursor); }, {}},
      {"PPI Markers A-B", [](TDrosnaMainForm &m) { PPIMenu(m, "PPI Markers", "A - B"); },
       [](TDrosnaMainForm &m) { return PlotPopup(PPI(m), TPlotPopupKind::MarkersAB); }, {}},
  };
}

// Opens every pop-up and moves each where the operator wants it: the last
// of each window's beyond the far corner of its plot at the window's
// normal size, the others overlapping it and each other, each clear of
// the plot's edges by more than the snapping distance.
void OpenAndPlace(TDrosnaMainForm &main, std::vector<TLeftOpen> &left) {
  for (TLeftOpen &p : left) {
    SCOPED_TRACE(p.name);
    p.open(main);
    Turn();
    TfrmPopup *popup = p.find(main);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
  }
  // Each window's pop-ups from the far corner of its plot inwards, in the
  // order they were opened, each over a corner of the one before.
  QPoint corner;
  const QWidget *parent = nullptr;
  for (auto it = left.rbegin(); it != left.rend(); ++it) {
    TfrmPopup *popup = it->find(main);
    const QRect area = popup->Area();
    if (popup->parentWidget() != parent) {
      parent = popup->parentWidget();
      corner = area.bottomRight() - QPoint(30, 30);
    }
    // One larger than its plot at the plot's top left.
    it->at = corner - QPoint(popup->width(), popup->height()) + QPoint(1, 1);
    it->at = QPoint(std::max(it->at.x(), area.left()), std::max(it->at.y(), area.top()));
    popup->move(it->at);
    ASSERT_EQ(popup->pos(), it->at) << it->name;
    corner = it->at + QPoint(60, 40);
  }
}

void ExpectBack(TDrosnaMainForm &main, const std::vector<TLeftOpen> &left, const char *when) {
  SCOPED_TRACE(when);
  Turn();
  for (const TLeftOpen &p : left) {
    TfrmPopup *popup = p.find(main);
    ASSERT_NE(popup, nullptr) << p.name << " not open";
    EXPECT_FALSE(popup->isHidden()) << p.name;
    EXPECT_EQ(popup->pos(), p.at) << p.name;
  }
}

// The program started again as a window manager that is slow to maximise
// makes it: the main window shows at its normal size first, the windows in
// it read their settings, and then it fills the screen.
TDrosnaMainForm &RestartMaximisedLate(NewOperator &program, QSize normal) {
  program.main->close();
  program.main.reset();
  program.data.Restart();
  program.classes = TAppClassTable();
  RegisterWindowClasses(program.classes, *program.data.dm);
  TDrosnaMainForm &main = program.Start();
  struct THoldPaint : QObject {
    bool eventFilter(QObject *, QEvent *e) override { return e->type() == QEvent::Paint; }
  } holdPaint;
  main.installEventFilter(&holdPaint);
  main.setWindowState(Qt::WindowNoState);
  main.resize(normal);
  main.show();
  Turn();
  main.removeEventFilter(&holdPaint);
  main.showMaximized();
  Turn();
  return main;
}

} // namespace

DROSNA_TEST_WORKER(PopupsComeBack) {
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  const QSize normal = screen * 3 / 4;
  testing_support::MessageRecorder boxes;
  NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &first = program.Start();
  first.resize(normal);
  first.show();
  Turn();
  first.showMaximized();
  Turn();
  ASSERT_EQ(first.OpenAppName(), "Sonar");
  auto *nav = WindowOf<TbaKorNavForm>(first);
  ASSERT_NE(nav, nullptr);
  nav->SetChartMode(false);
  Turn();
  std::vector<TLeftOpen> left = Arrangement();
  OpenAndPlace(first, left);
  if (testing::Test::HasFatalFailure()) return;

  TDrosnaMainForm &second = RestartMaximisedLate(program, normal);
  ASSERT_TRUE(second.isMaximized());
  ExpectBack(second, left, "after File > Exit and a start, maximised late");

  // Windows > Zoom on the sonar window, then another application and back:
  // the navigation window's pop-ups, hidden with it, stay open, and the
  // split between the windows is the operator's.
  QDockWidget *sonarDock = DockOf(second, WindowOf<TbaSonarForm>(second));
  QDockWidget *navDock = DockOf(second, WindowOf<TbaKorNavForm>(second));
  ASSERT_TRUE(sonarDock && navDock);
  const QSize sonarSize = sonarDock->size(), navSize = navDock->size();
  second.Items().zoom->trigger();
  Turn();
  ASSERT_TRUE(navDock->isHidden());
  QAction *sidescan = AppsMenuItem(second, "Sidescan"), *sonarApp = AppsMenuItem(second, "Sonar");
  ASSERT_TRUE(sidescan && sonarApp);
  sidescan->trigger();
  Turn();
  ASSERT_EQ(second.OpenAppName(), "Sidescan");
  sonarApp->trigger();
  Turn();
  ASSERT_EQ(second.OpenAppName(), "Sonar");
  ExpectBack(second, left, "after a switch made while the sonar window was zoomed");
  sonarDock = DockOf(second, WindowOf<TbaSonarForm>(second));
  navDock = DockOf(second, WindowOf<TbaKorNavForm>(second));
  EXPECT_EQ(sonarDock->size(), sonarSize);
  EXPECT_EQ(navDock->size(), navSize);

  // The navigation window's dock closed at File > Exit: its pop-ups come
  // back with it.
  navDock->close();
  Turn();
  TDrosnaMainForm &third = RestartMaximisedLate(program, normal);
  navDock = DockOf(third, WindowOf<TbaKorNavForm>(third));
  ASSERT_NE(navDock, nullptr);
  navDock->show();
  Turn();
  ExpectBack(third, left, "after a start with the navigation window's dock closed at the exit");
}

TEST(PopupsComeBack, WhereTheOperatorLeftThemMaximisedSwitchedZoomedAndDockClosed) {
  for (const QSize screen : {QSize(1280, 1024), QSize(1024, 600)}) {
    SCOPED_TRACE(std::to_string(screen.width()) + " x " + std::to_string(screen.height()));
    const testing_support::TWorkerRun run = testing_support::RunWorkerOnScreen("PopupsComeBack", screen);
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }
}
