// The navigation window in the default applications of a fresh install:
// the lower window of "Sonar" and the one of "Sonar Video Nav" are
// navigation windows on the positioning head's key; the positioning sample
// log replays into the navigation window.
#include "ShellFixtures.h"

#include "LayoutCheck.h"
#include "MenuInput.h"
#include "TestSupport.h"
#include "WhenModal.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/ScrollingRow.h"
#include "links/ALed.h"
#include "logging/Logger.h"
#include "navbase/NavJobs.h"
#include "navigation/jobs/KorNavSetupForm.h"
#include "navigation/jobs/KorNavWizardForm.h"
#include "navigation/mapeditor/MapEditorForm.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "navigation/popups/PopupKorNavAppSetupForm.h"
#include "navigation/popups/PopupKorNavConfigForm.h"
#include "navigation/popups/PopupKorNavTestGraph.h"
#include "navigation/popups/PopupPPIDisplayForm.h"
#include "navigation/window/KorNavForm.h"
#include "navigation/window/PPIHistory.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "shell/AppClassTable.h"
#include "shell/DrosnaMainForm.h"
#include "shell/WindowClasses.h"
#include "sonar/plot/SonPlot.h"
#include "video/VideoForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDockWidget>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <tuple>

using namespace shell_test;

namespace {

TbaKorNavForm *NavWindow(TDrosnaMainForm &main) {
  for (QDockWidget *d : main.AppDocks())
    if (auto *form = qobject_cast<TbaKorNavForm *>(TBasicAppForm::FormOf(d))) return form;
  return nullptr;
}

// The main window of a program past its first start.
std::unique_ptr<TDrosnaMainForm> MainWindow(DataModRig &data, TAppClassTable &classes, const QStringList &args = {}) {
  RegisterWindowClasses(classes, *data.dm);
  data.dm->AppReg()->WriteBool("\\", "firstRun", false);
  auto main = std::make_unique<TDrosnaMainForm>(*data.dm, classes, args);
  main->resize(1000, 700);
  return main;
}

// A fresh install's "Sonar" application open in the main window, shown at a
// size of the screens it must fit.
struct SonarApplication {
  explicit SonarApplication(const QStringList &args = {}) : main(MainWindow(data, classes, args)) {}
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;
  TbaKorNavForm *nav = (main->OpenApp("Sonar"), NavWindow(*main));
  void ShowAt(QSize size) {
    main->resize(size);
    main->show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
};

// The part of a widget's rectangle (in global coordinates) that its
// ancestors leave in view: a scroll area's viewport clips what it holds.
QRect InView(const QWidget *w, QRect r) {
  r = QRect(w->mapToGlobal(r.topLeft()), r.size());
  for (const QWidget *p = w; p; p = p->parentWidget())
    r &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
  return r;
}

// A loaded job adds the ship's position and, once the vehicle reports it,
// its altitude to the column beside the PPI; the fixes of every unit stay in
// view beside them at the sizes of the screens the program must fit.
TEST(NavApplication, EveryUnitsFixStaysInViewWithAndWithoutAJob) {
  for (const QSize size : {QSize(1024, 720), QSize(800, 600)}) {
    for (const bool withJob : {false, true}) {
      const std::string where = std::to_string(size.width()) + (withJob ? " with a job" : " without a job");
      SonarApplication app;
      TbaKorNavForm *nav = app.nav;
      ASSERT_NE(nav, nullptr);
      if (withJob) {
        TNavJobRec job;
        job.GPSRead = job.PlatformRead = true;
        job.Platform.PlatformType = 1;
        TRegistryCtrl *reg = nav->WindowSettings();
        WriteNavJob(job, reg, NavJobKey("Survey"));
        reg->WriteString("NavV4", "CurrentPath", app.data.home + "/Survey");
        reg->WriteString("NavV4", "CurrentJob", "Survey");
        nav->ApplyCurrentJob();
        ASSERT_TRUE(nav->CurrentJob.Valid);
        nav->FormGlobals().SetAltitude(12.25);
      }
      QTableWidget *grid = nav->grNavigation();
      for (int unit : {1, 2, 3}) {
        const int row = nav->NavRowTaken(unit);
        TbaKorNavForm::SetGridCell(grid, row, 1, "T" + std::to_string(unit));
        TbaKorNavForm::SetGridCell(grid, row, 2, "148.8ft");
        TbaKorNavForm::SetGridCell(grid, row, 3, "126\xB0");
        TbaKorNavForm::SetGridCell(grid, row, 4, "130.6ft");
      }
      app.ShowAt(size);
      ASSERT_EQ(nav->Panel("gb_DatumPos")->isVisible(), withJob) << where;
      ASSERT_EQ(nav->Panel("gb_Altitude")->isVisible(), withJob) << where;
      for (int unit : {1, 2, 3}) {
        const int row = nav->NavRowOfUnit(unit);
        const QRect whole = grid->visualRect(grid->model()->index(row, 0)) | grid->visualRect(grid->model()->index(row, 4));
        const QRect seen = InView(grid->viewport(), whole);
        EXPECT_EQ(seen.size(), whole.size()) << where << ": T" << unit << " shows " << seen.height() << " of "
                                             << whole.height() << " px";
      }
      EXPECT_EQ(testing_support::LayoutFaults(nav), std::vector<std::string>{}) << where;
    }
  }
}

TEST(NavApplication, TheDefaultApplicationsShowTheNavigationWindow) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  auto main = MainWindow(data, classes);
  for (const char *app : {"Sonar", "Sonar Video Nav"}) {
    main->OpenApp(app);
    ASSERT_EQ(main->OpenAppName(), app);
    TbaKorNavForm *nav = NavWindow(*main);
    ASSERT_NE(nav, nullptr) << app;
    EXPECT_EQ(nav->ConKorNav1()->Key(), "Heads\\KorNav 90");
    EXPECT_TRUE(nav->ConKorNav1()->Active());
    EXPECT_EQ(nav->ConKorNav1()->Node(), 90);
    // Both applications have a sonar window: the chart can show its cover.
    EXPECT_TRUE(nav->ChartTrackerDisplay()->HaveSonar());
  }
}

// The active navigation window brings its "PellixNav" menu between Sound
// and Help; every menu of the main window stays (it replaced File before).
TEST(NavApplication, TheNavigationMenuKeepsTheMainWindowsMenus) {
  SonarApplication app;
  ASSERT_NE(app.nav, nullptr);
  app.ShowAt(QSize(1000, 700));
  app.nav->Activate();
  ASSERT_TRUE(app.nav->MenuMerged());
  EXPECT_EQ(VisibleMenuTitles(app.main->menuBar()).join(' ').toStdString(),
            "&File &Settings &Applications &Utilities &View &Log &Windows &Sound PellixNav &Help");
  app.main.reset();
  EXPECT_TRUE(app.boxes.messages.empty());
}

// F2 in the job wizard, opened through the navigation window's menu, edits
// the wizard's grid cell: the main window's Windows > Zoom behind the modal
// wizard is not the operator's (the sonar window vanished and the
// navigation window filled the main window). Nor does F1 cycle the windows.
TEST(NavApplication, F2InTheJobWizardEditsItsCellAndZoomsNothing) {
  SonarApplication app;
  ASSERT_NE(app.nav, nullptr);
  app.ShowAt(QSize(1024, 720));
  app.nav->Activate();
  TAppList &apps = app.main->AppList();
  const int current = apps.CurrentIndex();
  bool edited = false;
  testing_support::WatchForModal<TKorNavWizardForm> wizard([&](TKorNavWizardForm *d) {
    QTest::mouseClick(d->btNext, Qt::LeftButton);
    QTest::mouseClick(d->btNext, Qt::LeftButton);
    ASSERT_EQ(d->windowTitle(), "Positioning Setup");
    QTableWidget *grid = d->grDatumLL;
    ASSERT_TRUE(grid->isVisible());
    const QRect cell = grid->visualItemRect(grid->item(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClick(d->windowHandle(), Qt::Key_F2);
    QTest::keyClick(d->windowHandle(), Qt::Key_F1);
    QWidget *editor = QApplication::focusWidget();
    edited = editor && grid->isAncestorOf(editor) && qobject_cast<QLineEdit *>(editor);
    EXPECT_FALSE(apps.Zoomed());
    EXPECT_EQ(apps.CurrentIndex(), current);
    // Discarding the new job is asked for past the first page.
    app.boxes.answers.push_back(platform::mbYes);
    d->reject();
  });
  testing_support::ClickMenuTitle(app.main->menuBar(), "PellixNav");
  testing_support::ClickMenuItem("Job");
  testing_support::ClickMenuItem("Create New Job");
  ASSERT_TRUE(wizard.Seen());
  EXPECT_TRUE(edited) << "F2 edits the cell";
  EXPECT_FALSE(apps.Zoomed());
  EXPECT_TRUE(app.main->AppDocks().front()->isVisible()) << "the sonar window";
  app.main.reset();
}

// The PPI of a fresh install's "Sonar" application labels its rings so
// that they can be read at every range of the head, in metres and in feet,
// at the program's size and on an 800 x 600 screen: no label runs into
// another or off the plot, and the outermost ring always says the range.
TEST(NavApplication, ThePPIsRangeLabelsReadAtEveryRangeAndUnit) {
  SonarApplication app;
  TbaKorNavForm *nav = app.nav;
  ASSERT_NE(nav, nullptr);
  nav->SetChartMode(false);
  TSonPlot *ppi = nav->USBLPPIPlot();
  TConKorNav &head = *nav->ConKorNav1();
  for (const QSize size : {QSize(1000, 700), QSize(800, 600)}) {
    app.ShowAt(size);
    ASSERT_TRUE(ppi->isVisible());
    for (const bool imperial : {false, true}) {
      head.SetImperialUnits(imperial);
      for (int index = 0; index < int(head.RangeTable().size()); ++index) {
        head.SetRangeIndex(index);
        const std::string where = std::to_string(size.width()) + (imperial ? " ft " : " m ") + std::to_string(index);
        EXPECT_EQ(testing_support::LayoutFaults(nav), std::vector<std::string>{}) << where;
        const QString outer = TSonPlot::RingLabelText(ppi->Range(), int(ppi->NRangeRings()), int(ppi->NRangeRings()));
        const auto labels = ppi->RangeLabels();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const auto &l) { return l.Text == outer; }))
            << where << " " << outer.toStdString();
      }
    }
  }
  app.main.reset();
  EXPECT_TRUE(app.boxes.messages.empty());
}

// In chart mode the strip under the chart holds the sound-velocity edit; a
// fresh install's "Sonar" application squeezed it to "75.0" of "1475.0".
TEST(NavApplication, TheChartStripShowsTheWholeSoundVelocity) {
  SonarApplication app;
  TbaKorNavForm *nav = app.nav;
  ASSERT_NE(nav, nullptr);
  nav->SetChartMode(true);
  QLineEdit *vos = nav->sbChartVOS();
  vos->setText(QStringLiteral("1475.0"));
  for (const QSize size : {QSize(1000, 700), QSize(800, 600)}) {
    app.ShowAt(size);
    ASSERT_TRUE(vos->isVisible()) << size.width();
    EXPECT_GE(vos->width(), vos->fontMetrics().horizontalAdvance(vos->text()) + 10) << size.width();
    EXPECT_EQ(testing_support::LayoutFaults(nav), std::vector<std::string>{}) << size.width();
  }
  app.main.reset();
  EXPECT_TRUE(app.boxes.messages.empty());
}

// A log without positioning data replayed in an application with a
// navigation window: nothing says the link is good ("USBL Ok" with its lamp
// lit is kept for a replay that brings positioning records).
TEST(NavApplication, ALogWithoutPositioningNeverReadsUSBLOk) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  auto main = MainWindow(data, classes);
  TLogger &logger = *data.dm->Logger();
  logger.SetExternalSteps(true);
  logger.ReplayFile(testing_support::SourceFile("resources/samples/ScanningSonar.V4LOG"));
  ASSERT_TRUE(logger.IsReplaying());
  TbaKorNavForm *nav = NavWindow(*main);
  ASSERT_NE(nav, nullptr);
  int steps = 0;
  do {
    EXPECT_NE(nav->lbl_NavHub()->text(), "USBL Ok") << "step " << steps;
    EXPECT_FALSE(nav->LedPing()->Value()) << "step " << steps;
    if (logger.NextStepInterval() < 0) break;
    logger.ReplayStep();
  } while (++steps < 100000 && !HasFailure());
  EXPECT_GT(steps, 10);
}

// The positioning sample log: a replay opens "Sonar" with its navigation
// window, whose head node takes the replayed records; each fix lands in
// the grid where the sample's transponders stand, and the link reads
// "USBL Ok" throughout.
TEST(NavApplication, ThePositioningSampleReplaysIntoTheNavigationWindow) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  auto main = MainWindow(data, classes);
  // The live relative chart, as the replay finds it.
  TRegistryCtrl &reg = *data.dm->AppReg();
  const std::string liveChart = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\RelativeChart";
  const auto liveRelativeChart = [&] {
    const QFileInfo picture(QString::fromStdString(data.home) + "/Charts/RelativeChart.bmp");
    return std::tuple{reg.ReadString(liveChart, "BmpPath", "none"), reg.ReadFloat(liveChart, "SizeX", -1),
                      picture.exists() ? picture.lastModified() : QDateTime(), picture.size()};
  };
  const auto liveBefore = liveRelativeChart();
  TLogger &logger = *data.dm->Logger();
  logger.SetExternalSteps(true);
  logger.ReplayFile(testing_support::SourceFile("resources/samples/Positioning.V4LOG"));
  ASSERT_TRUE(logger.IsReplaying());
  TbaKorNavForm *nav = NavWindow(*main);
  ASSERT_NE(nav, nullptr);
  EXPECT_TRUE(nav->Replaying());
  nav->ConKorNav1()->SetImperialUnits(false);
  int fixes = 0;
  while (logger.NextStepInterval() >= 0) {
    logger.ReplayStep();
    fixes = 0;
    for (int u : {1, 2, 3}) fixes += nav->NavRowOfUnit(u) >= 0;
  }
  EXPECT_EQ(fixes, 3);
  EXPECT_TRUE(nav->LedPing()->Value());
  // The chart is the replay's own relative chart, made in the replayed
  // settings; the live one and its picture stay as they were.
  EXPECT_EQ(nav->cbCharts()->currentText(), "RelativeChart");
  EXPECT_TRUE(nav->ChartTrackerDisplay()->ChartLoaded());
  EXPECT_TRUE(liveRelativeChart() == liveBefore);
  // Where the sample's maker puts its transponders (x starboard, y forward,
  // z up, metres from the transducer).
  const std::map<int, std::array<double, 3>> units = {{1, {20, 8, -25}}, {2, {6, -15, -30}}, {3, {-18, 4, -22}}};
  for (const auto &[unit, place] : units) {
    const int row = nav->NavRowOfUnit(unit);
    ASSERT_GE(row, 0) << unit;
    const double range = nav->grNavigation()->item(row, 2)->text().chopped(1).toDouble();
    const double depth = nav->grNavigation()->item(row, 4)->text().chopped(1).toDouble();
    EXPECT_NEAR(range, std::hypot(place[0], place[1]), 0.6) << unit;
    EXPECT_NEAR(depth, -place[2], 0.6) << unit;
  }
  // At the main window's default size every unit's row shows whole in the
  // grid; the column it stands in scrolls instead.
  main->show();
  QCoreApplication::processEvents();
  QTableWidget *grid = nav->grNavigation();
  for (int unit : {1, 2, 3}) {
    const QRect cell = grid->visualItemRect(grid->item(nav->NavRowOfUnit(unit), 2));
    EXPECT_TRUE(grid->viewport()->rect().contains(cell)) << unit << " at " << cell.y() << " of "
                                                         << grid->viewport()->height();
  }
  // Every value the grid shows fits its column.
  main->resize(1600, 1000);
  main->show();
  EXPECT_EQ(testing_support::GridTextFaults(nav->grNavigation()), std::vector<std::string>{});
  EXPECT_EQ(nav->lbl_NavHub()->text(), "USBL Ok");
  // The PPI shows the three units, in metres as in feet: the newest history
  // mark of each is shown where the unit stands and is drawn in the plot's
  // picture.
  TSonPlot *ppi = nav->USBLPPIPlot();
  TMarkerManager &marks = ppi->MarkerManager();
  const TPPIHistory &history = nav->PPIHistory();
  ASSERT_GT(history.Length(), 0);
  for (const bool imperial : {false, true}) {
    nav->ConKorNav1()->SetImperialUnits(imperial);
    const double perMetre = imperial ? 32.808399 : 10;
    EXPECT_NEAR(ppi->Range(), 20 * perMetre, 1) << imperial;
    for (const auto &[unit, place] : units) {
      const int mark = history.Entry(0).Units[size_t(unit)].Mark;
      EXPECT_TRUE(marks.GetMarkerVisible(mark)) << unit;
      const TDoublePoint c = marks.GetMarkerCentre(mark);
      EXPECT_NEAR(std::hypot(c.X, c.Y) / perMetre, std::hypot(place[0], place[1]), 1.0) << unit << " " << imperial;
      const QRect r = marks.GetMarkerScreenRect(mark);
      ASSERT_FALSE(r.isEmpty()) << unit;
      int drawn = 0;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) drawn += ppi->Canvas().Pixel(x, y) == marks.Marker(mark)->Colour;
      EXPECT_GT(drawn, 0) << unit << " " << imperial;
    }
  }
  logger.CloseReplayForm();
  main.reset();
  EXPECT_TRUE(boxes.messages.empty());
}

} // namespace

// "Sonar Video Nav" puts the navigation and video windows side by side
// under the sonar's: the main window keeps the size the operator gave it
// (it widened itself from 1024 to 1228 pixels, its docks unable to shrink
// below the navigation window's tool bar) once the windows are made and
// their tool bars fill, in service mode and in chart mode too; their tool
// bars wrap instead, every control whole and in view.
TEST(NavApplication, SideBySideWindowsKeepTheMainWindowsSize) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  auto main = MainWindow(data, classes);
  for (const QSize size : {QSize(1024, 720), QSize(800, 600)}) {
    const std::string where = std::to_string(size.width());
    main->OpenApp("Sonar Video Nav");
    main->show();
    QCoreApplication::processEvents();
    // The operator's size, given once the application's stored placement
    // (kept with its frame on the test's screen) is in.
    main->resize(size);
    QCoreApplication::processEvents();
    TbaKorNavForm *nav = NavWindow(*main);
    ASSERT_NE(nav, nullptr);
    const auto check = [&](const std::string &step) {
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(main->size(), size) << where << " " << step;
      // Each window inside the main window, and the navigation and video
      // windows' controls whole and in view (the sonar window floats its
      // panels over its plot).
      for (QDockWidget *d : main->AppDocks()) {
        EXPECT_TRUE(main->rect().contains(d->geometry())) << where << " " << step;
        TBasicAppForm *form = TBasicAppForm::FormOf(d);
        if (qobject_cast<TbaKorNavForm *>(form) || qobject_cast<TbaVideoForm *>(form)) {
          EXPECT_EQ(testing_support::LayoutFaults(form), std::vector<std::string>{})
              << where << " " << step << " " << form->objectName().toStdString();
        }
      }
    };
    check("opened");
    // The tool bar fills: the service mode's "Test" box, long link states.
    data.dm->ConGlobals1()->SetServiceMode(true);
    ASSERT_TRUE(nav->findChild<QCheckBox *>(QStringLiteral("ck_ShowRawData"))->isVisible());
    nav->lbl_NavHub()->setText(QStringLiteral("USBL Resp/Xpdr Ok"));
    nav->lbl_HS4()->setText(QStringLiteral("Ping T15 Lost"));
    check("service mode");
    nav->SetChartMode(true);
    check("chart");
    // The chart strip's speed of sound keeps its caption beside it where
    // the strip wraps (the caption ended one line, the edit began the next).
    QWidget *vos = nav->sbChartVOS(), *caption = nav->findChild<QWidget *>(QStringLiteral("lblChartVOSUsed"));
    ASSERT_TRUE(vos->isVisible() && caption->isVisible()) << where;
    const QRect edit(vos->mapTo(nav, QPoint(0, 0)), vos->size());
    const QRect beside(caption->mapTo(nav, QPoint(0, 0)), caption->size());
    EXPECT_NEAR(beside.center().y(), edit.center().y(), 2) << where;
    EXPECT_LT(beside.right(), edit.left()) << where;
    nav->SetChartMode(false);
    data.dm->ConGlobals1()->SetServiceMode(false);
    check("back");
  }
  main.reset();
  EXPECT_TRUE(boxes.messages.empty());
}

// The link and ping states on the navigation tool bar keep their width as
// their texts change, so that the controls after them stay put (they moved
// with every "USBL Ok", "USBL Xpdr Ok", "Ping T3 Lost"), and without
// raising the window's least width; a text longer than that ends in an
// ellipsis, the whole text in the tip.
TEST(NavApplication, TheLinkStatesKeepTheirWidthAndEndLongTextsInAnEllipsis) {
  SonarApplication app;
  TbaKorNavForm *nav = app.nav;
  ASSERT_NE(nav, nullptr);
  app.data.dm->ConGlobals1()->SetServiceMode(true);
  auto *test = nav->findChild<QCheckBox *>(QStringLiteral("ck_ShowRawData"));
  TStatusPanel *link = nav->lbl_NavHub(), *ping = nav->lbl_HS4();
  for (const QSize size : {QSize(1024, 720), QSize(800, 600)}) {
    const std::string where = std::to_string(size.width());
    app.ShowAt(size);
    ASSERT_TRUE(test->isVisible());
    const auto place = [nav](QWidget *w) { return QRect(w->mapTo(nav, QPoint(0, 0)), w->size()); };
    const QRect linkAt = place(link), pingAt = place(ping), testAt = place(test);
    const int least = nav->minimumSizeHint().width();
    const std::pair<const char *, const char *> states[] = {
        {"No NavHub", "No USBL"},           {"USBL Ok", ""},
        {"USBL Xpdr Ok", "Ping T3 Ok"},     {"USBL Resp/Xpdr Ok", "Ping T3 Lost"},
        {"No USBL Reply", "Ping R18 Lost"}, {"SonarResp ComErr", "Ping T15 Lost"},
        {"USBL No Resp/Xpdr", ""},          {"NavHub Ok", ""}};
    for (const auto &[linkText, pingText] : states) {
      const std::string step = where + " " + linkText + " / " + pingText;
      link->setText(QString::fromLatin1(linkText));
      ping->setText(QString::fromLatin1(pingText));
      QCoreApplication::processEvents();
      EXPECT_EQ(place(link), linkAt) << step;
      EXPECT_EQ(place(ping), pingAt) << step;
      EXPECT_EQ(place(test), testAt) << step;
      EXPECT_FALSE(link->Elided()) << step;
      EXPECT_FALSE(ping->Elided()) << step;
      EXPECT_EQ(nav->minimumSizeHint().width(), least) << step;
      EXPECT_EQ(testing_support::LayoutFaults(nav), std::vector<std::string>{}) << step;
    }
    // A unit's long name: cut short with an ellipsis, whole in the tip.
    const QString longPing = QStringLiteral("Ping Transponder North Lost");
    ping->setText(longPing);
    QCoreApplication::processEvents();
    EXPECT_EQ(place(test), testAt) << where;
    EXPECT_TRUE(ping->Elided()) << where;
    EXPECT_TRUE(ping->ShownText().endsWith(QChar(0x2026))) << ping->ShownText().toStdString();
    QHelpEvent tip(QEvent::ToolTip, ping->rect().center(), ping->mapToGlobal(ping->rect().center()));
    QApplication::sendEvent(ping, &tip);
    EXPECT_EQ(QToolTip::text(), longPing) << where;
    QToolTip::hideText();
  }
  app.main.reset();
  EXPECT_TRUE(app.boxes.messages.empty());
}

// In service mode with its "Test" box ticked, the navigation window's test
// panel scrolls within at most two fifths of the window's height, so that
// the PPI keeps the larger share of a low window (the panel took its whole
// 200 pixels and left the PPI a strip of its 60-pixel least height); a
// window too low for its title and a line stands it on one line.
TEST(NavApplication, InServiceModeThePPIKeepsTheLargerShareBesideTheTestPanel) {
  SonarApplication app;
  TbaKorNavForm *nav = app.nav;
  ASSERT_NE(nav, nullptr);
  nav->SetChartMode(false);
  app.data.dm->ConGlobals1()->SetServiceMode(true);
  auto *test = nav->findChild<QCheckBox *>(QStringLiteral("ck_ShowRawData"));
  test->setChecked(true);
  auto *whole = nav->findChild<QWidget *>(QStringLiteral("scr_RawData"));
  auto *line = nav->findChild<QWidget *>(QStringLiteral("scr_TestLine"));
  TSonPlot *ppi = nav->USBLPPIPlot();
  for (const QSize size : {QSize(1024, 720), QSize(800, 600), QSize(1600, 1000)}) {
    app.ShowAt(size);
    const std::string where = std::to_string(app.main->width()) + "x" + std::to_string(app.main->height());
    const QWidget *panel = whole->isVisible() ? whole : line;
    ASSERT_TRUE(panel->isVisible()) << where;
    ASSERT_TRUE(ppi->isVisible()) << where;
    EXPECT_LE(panel->height(), nav->height() * 2 / 5) << where;
    EXPECT_GE(ppi->height(), panel->height()) << where;
    EXPECT_EQ(testing_support::LayoutFaults(nav), std::vector<std::string>{}) << where;
  }
  app.main.reset();
  EXPECT_TRUE(app.boxes.messages.empty());
}

// Keys typed into a text or number field of the navigation window are the
// field's: "hello" into the test panel's modem message and "-", "=" and
// "+" into its post-trigger length leave the chart as it was (at the "l"
// the Add Marker dialog opened over the text, and "-" zoomed the chart),
// while L and "-" with the chart clicked still mark and zoom.
TEST(NavApplication, KeysTypedIntoTheWindowsFieldsAreTheFields) {
  SonarApplication app({QStringLiteral("-S")});
  TbaKorNavForm *nav = app.nav;
  ASSERT_NE(nav, nullptr);
  nav->SetChartMode(true);
  nav->ck_ShowRawData()->setChecked(true);
  app.ShowAt(QSize(1600, 1000));
  app.main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.main.get()));
  // A vehicle the L key can mark.
  nav->ConKorNav1()->VehiclePosition = {500010, 6330020, 0};
  TChartDisplay &chart = *nav->ChartTrackerDisplay();
  QWindow *keys = app.main->windowHandle();
  const auto type = [&](const char *text) {
    for (const char *c = text; *c; ++c) QTest::keyClick(keys, *c);
    QCoreApplication::processEvents();
  };

  // With the chart clicked, L opens Add Marker and "-" zooms out.
  QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.rect().center());
  type("l");
  ASSERT_NE(nav->MarkerEditor(), nullptr) << "L marks the vehicle";
  nav->MarkerEditor()->reject();
  QCoreApplication::processEvents();
  ASSERT_EQ(nav->MarkerEditor(), nullptr);
  // The dialog gone, the main window has the keys again.
  app.main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.main.get()));
  const double before = chart.ImageScale();
  type("-");
  ASSERT_NE(chart.ImageScale(), before) << "minus zooms the chart";
  const double scale = chart.ImageScale();

  auto *message = nav->findChild<QLineEdit *>(QStringLiteral("ed_Modem"));
  auto *length = nav->findChild<QSpinBox *>(QStringLiteral("se_DataPostTrigLen"));
  ASSERT_TRUE(message && length);
  ASSERT_TRUE(message->isVisible() && length->isVisible());
  QTest::mouseClick(length, Qt::LeftButton, {}, length->rect().center());
  ASSERT_EQ(QApplication::focusWidget(), length);
  type("-=+");
  EXPECT_EQ(chart.ImageScale(), scale) << "the chart keeps its zoom";
  QTest::mouseClick(message, Qt::LeftButton, {}, message->rect().center());
  ASSERT_EQ(QApplication::focusWidget(), message);
  type("hello");
  EXPECT_EQ(message->text(), "hello");
  EXPECT_EQ(nav->MarkerEditor(), nullptr) << "no Add Marker over the text";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  app.main.reset();
}

// On a 1024 x 600 screen, with the ship's heading live (the compass strip
// shows with the display) and the service mode's "Test" ticked, the chart
// or PPI keeps half of the navigation window's dock in every layout (the
// compass strip under the chart left it 62 of 226 pixels), and the test
// panel goes on its line: on the vehicle layouts' PPI it stood whole in a
// box that showed its title and a clipped row.
TEST(NavApplication, ASmallScreensDockKeepsHalfForTheDisplayWithAHeadingAndTheTestPanel) {
  for (const char *layout : {"", "/ZKW", "/VZKW"}) {
    QStringList args{QStringLiteral("-S")};
    if (*layout) args << QString::fromLatin1(layout);
    SonarApplication app(args);
    TbaKorNavForm *nav = app.nav;
    ASSERT_NE(nav, nullptr) << layout;
    nav->ck_ShowRawData()->setChecked(true);
    for (const bool chart : {true, false}) {
      const std::string where = std::string(*layout ? layout : "normal") + (chart ? " chart" : " PPI");
      nav->SetChartMode(chart);
      app.ShowAt(QSize(1024, 600));
      app.main->setGeometry(QRect(app.main->screen()->availableGeometry().topLeft(), QSize(1024, 600)));
      // The ship's heading, roll and pitch, as its compass gives them.
      TCompassRec compass;
      compass.Heading = 45;
      compass.Roll = 2;
      compass.Pitch = -1;
      compass.Flags = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
      nav->FormGlobals().SetShipCompass(compass);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      const QWidget *strip = nav->findChild<QWidget *>(QStringLiteral("pan_SBL1"));
      ASSERT_TRUE(strip && strip->isVisible()) << where << ": the compass strip shows";
      const QWidget *display = chart ? static_cast<QWidget *>(nav->ChartTrackerDisplay()) : nav->USBLPPIPlot();
      ASSERT_TRUE(display->isVisible()) << where;
      EXPECT_GE(display->height() * 2, nav->height()) << where << ": " << display->height() << " of " << nav->height();
      const QWidget *whole = nav->findChild<QWidget *>(QStringLiteral("scr_RawData"));
      const auto *line = nav->findChild<const TScrollingRow *>(QStringLiteral("scr_TestLine"));
      EXPECT_FALSE(whole->isVisible()) << where << ": " << whole->height() << " px for the whole panel";
      ASSERT_TRUE(line->isVisible()) << where;
      EXPECT_LE(line->widget()->height(), line->viewport()->height()) << where;
      EXPECT_EQ(testing_support::LayoutFaults(nav), std::vector<std::string>{}) << where;
      // A picture of each state for a look by eye, where NAV_GRAB names a folder.
      if (qEnvironmentVariableIsSet("NAV_GRAB"))
        nav->grab().save(qEnvironmentVariable("NAV_GRAB") + "/SmallDock " +
                         QString::fromStdString(where).remove('/') + ".png");
    }
    app.main.reset();
  }
}

// The navigation window as the lower dock of the "Sonar" application, in
// the normal and both vehicle layouts, with and without the service switch,
// at the main-window sizes the program must fit, chart and PPI, before any
// data and after the positioning sample: every control shows whole (the
// PPI's read-out panel ran off a low plot's bottom), and every value
// read-out keeps room for a value before one comes (the vehicle strip's
// were squeezed to 10-pixel slivers).
TEST(NavApplication, TheDockedWindowShowsWholeInEveryLayout) {
  using Faults = std::vector<std::string>;
  for (const char *layout : {"", "/ZKW", "/VZKW"})
    for (const bool service : {false, true}) {
      QStringList args;
      if (*layout) args << QString::fromLatin1(layout);
      if (service) args << QStringLiteral("-S");
      SonarApplication app(args);
      TbaKorNavForm *nav = app.nav;
      ASSERT_NE(nav, nullptr) << layout;
      TLogger &logger = *app.data.dm->Logger();
      for (const bool replayed : {false, true}) {
        if (replayed) {
          logger.SetExternalSteps(true);
          logger.ReplayFile(testing_support::SourceFile("resources/samples/Positioning.V4LOG"));
          ASSERT_TRUE(logger.IsReplaying());
          while (logger.NextStepInterval() >= 0) logger.ReplayStep();
          // The replay opens the recorded application's windows afresh.
          nav = NavWindow(*app.main);
          ASSERT_NE(nav, nullptr) << layout;
        }
        // The service mode's test panel open (a replay starts with it shut).
        if (service) nav->ck_ShowRawData()->setChecked(true);
        for (const QSize size : {QSize(1024, 720), QSize(1024, 768), QSize(1024, 600), QSize(800, 600)})
          for (const bool chart : {true, false}) {
            nav->SetChartMode(chart);
            app.ShowAt(size);
            app.main->setGeometry(QRect(app.main->screen()->availableGeometry().topLeft(), size));
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            const std::string where = std::string(*layout ? layout : "normal") + (service ? " -S " : " ") +
                                      (chart ? "chart " : "PPI ") + std::to_string(size.width()) + "x" +
                                      std::to_string(size.height()) + (replayed ? " replayed" : "");
            ASSERT_EQ(app.main->size(), size) << where;
            EXPECT_EQ(testing_support::LayoutFaults(nav), Faults{}) << where;
            const QWidget *display = chart ? static_cast<QWidget *>(nav->ChartTrackerDisplay()) : nav->USBLPPIPlot();
            ASSERT_TRUE(display->isVisible()) << where;
            // The chart or PPI keeps at least half of the window, down to
            // a 1024x600 screen's dock, with the service mode's test panel
            // open too: the strips round the chart wrapped into lines (and
            // scroll bars) that left it a third, and the test panel's two
            // lines under the chart left it 82 of 215 pixels. An 800x600
            // screen leaves less than half with every control whole.
            if (size.width() >= 1024) {
              EXPECT_GE(display->height() * 2, nav->height())
                  << where << ": " << display->height() << " of " << nav->height();
            }
            // The test panel shows while its box is ticked, under the
            // display or on one line beside the chart's strip, each of its
            // controls whole (the line scrolls sideways to the rest).
            const QWidget *testPanel = nav->findChild<QWidget *>(QStringLiteral("scr_RawData"));
            const auto *testLine = nav->findChild<const TScrollingRow *>(QStringLiteral("scr_TestLine"));
            const bool onLine = testLine && testLine->isVisible();
            EXPECT_EQ(testPanel->isVisible() || onLine, service) << where;
            EXPECT_FALSE(testPanel->isVisible() && onLine) << where;
            if (onLine) {
              const QWidget *line = testLine->widget();
              EXPECT_LE(line->height(), testLine->viewport()->height()) << where;
              EXPECT_EQ(testing_support::LayoutFaults(line), Faults{}) << where;
              for (const char *name : {"ed_Modem", "bt_TestTxRx", "bt_ModemSTM", "se_DataPostTrigLen",
                                       "se_Dulmar_ThresholdCalc", "cb_ZephAttSenMode", "cg_Plot4", "bt_FinaliseCal"}) {
                const QWidget *control = line->findChild<QWidget *>(QString::fromLatin1(name));
                ASSERT_NE(control, nullptr) << where << " " << name;
                EXPECT_TRUE(control->isVisible()) << where << " " << name;
              }
            }
            if (!*layout) continue;
            // Over the chart the chart list, auto-centre and the zoom
            // buttons show at once, clear of the strip's arrows (they took
            // 30 to 40 clicks on its scroll arrow).
            if (chart && size.width() >= 1024)
              for (const QWidget *control :
                   {static_cast<const QWidget *>(nav->cbCharts()), static_cast<const QWidget *>(nav->cb_AutoCentre()),
                    static_cast<const QWidget *>(nav->findChild<QToolButton *>(QStringLiteral("ZoomOutBitBtn"))),
                    static_cast<const QWidget *>(nav->findChild<QToolButton *>(QStringLiteral("ZoomInBitBtn")))}) {
                const QWidget *row = control->parentWidget();
                while (row && !qobject_cast<const TScrollingRow *>(row)) row = row->parentWidget();
                ASSERT_NE(row, nullptr) << where;
                const auto *strip = static_cast<const TScrollingRow *>(row);
                QRect clear = strip->viewport()->rect();
                if (strip->EndArrow()->isVisible()) clear.setRight(strip->EndArrow()->geometry().left() - 1);
                EXPECT_TRUE(clear.contains(QRect(control->mapTo(strip->viewport(), QPoint(0, 0)), control->size())))
                    << where << " " << control->objectName().toStdString();
                EXPECT_TRUE(control->isVisible()) << where;
              }
            // Values as the sample and a ship at sea bring them.
            for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QString>>{
                     {"pan_RngVal", "148.8ft"},
                     {"pan_BrgVal", "283\u00B0"},
                     {"panROVX", "-59.240X"},
                     {"panROVY", "113.162Y"},
                     {"panShipX", " 57\u00B012.3456'N"},
                     {"panShipY", "  11\u00B058.5000'E"},
                     {"panRelXVal", "-59.2ft"},
                     {"panRelYVal", "113.2ft"},
                     {"panRelZVal", "82.0ft"}}) {
              const QLabel *l = nav->findChild<QLabel *>(QString::fromLatin1(name));
              ASSERT_NE(l, nullptr) << name;
              if (l->isVisible() && l->text().isEmpty()) {
                EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(value)) << where << " " << name;
              }
            }
          }
      }
      logger.CloseReplayForm();
      app.main.reset();
    }
}

// Every dialog and pop-up of the navigation window, opened through the
// window's menus and controls in the "Sonar" application at the sizes of
// the screens the program must fit, shows whole: a dialog on the screen's
// free part and over the main window where it fits there (the marker editor
// opened at a fixed offset from the navigation window's centre, and its Ok
// and Cancel ran off the bottom of the main window and of the screen), a
// pop-up inside the navigation window; every control whole in each.
TEST(NavApplication, EveryDialogOfTheNavigationWindowOpensWhole) {
  using testing_support::ClickMenuItem;
  using testing_support::ClickMenuTitle;
  using testing_support::LayoutFaults;
  using testing_support::RightClick;
  using Faults = std::vector<std::string>;
  for (const QSize size : {QSize(1024, 720), QSize(800, 600)}) {
    SonarApplication app;
    TbaKorNavForm *nav = app.nav;
    ASSERT_NE(nav, nullptr);
    const QRect screen = app.main->screen()->availableGeometry();
    app.ShowAt(size);
    // The size of the screens the program must fit (the application's
    // stored placement is cut to the test's screen at the first paint).
    app.main->setGeometry(QRect(screen.topLeft(), size));
    QCoreApplication::processEvents();
    ASSERT_EQ(app.main->size(), size);
    nav->Activate();
    const QRect mainWindow = app.main->frameGeometry() & screen;
    const auto dialogShowsWhole = [&](QWidget *dialog, const std::string &what) {
      const std::string where = std::to_string(size.width()) + " " + what;
      ASSERT_NE(dialog, nullptr) << where;
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      ASSERT_TRUE(dialog->isVisible()) << where;
      const QRect r = dialog->frameGeometry();
      const auto text = [](QRect q) {
        return std::to_string(q.x()) + "," + std::to_string(q.y()) + " " + std::to_string(q.width()) + "x" +
               std::to_string(q.height());
      };
      EXPECT_TRUE(screen.contains(r)) << where << ": " << text(r) << " on a screen of " << text(screen);
      if (r.width() <= mainWindow.width() && r.height() <= mainWindow.height()) {
        EXPECT_TRUE(mainWindow.contains(r)) << where << ": " << text(r) << " over " << text(mainWindow);
      }
      EXPECT_EQ(LayoutFaults(dialog), Faults{}) << where;
    };
    const auto popupShowsWhole = [&](QWidget *popup, const std::string &what) {
      const std::string where = std::to_string(size.width()) + " " + what;
      ASSERT_NE(popup, nullptr) << where;
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      ASSERT_TRUE(popup->isVisible()) << where;
      EXPECT_TRUE(nav->rect().contains(QRect(popup->mapTo(nav, QPoint(0, 0)), popup->size()))) << where;
      EXPECT_EQ(LayoutFaults(popup), Faults{}) << where;
      popup->close();
    };
    const auto click = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); };

    // The chart: a marker added and edited, the chart's configuration.
    click(nav->findChild<QToolButton *>(QStringLiteral("sbDisplayChart")));
    ASSERT_TRUE(nav->ChartMode());
    TChartDisplay *chart = nav->ChartTrackerDisplay();
    const QPoint at = chart->rect().center();
    RightClick(*chart, at);
    ClickMenuItem("Markers");
    ClickMenuItem("Add Marker");
    dialogShowsWhole(nav->MarkerEditor(), "Add Marker");
    click(nav->MarkerEditor()->btnOk);
    ASSERT_EQ(chart->Manager().Markers().size(), 1u);
    RightClick(*chart, at);
    ClickMenuItem("Markers");
    ClickMenuItem("Edit Marker");
    dialogShowsWhole(nav->MarkerEditor(), "Edit Marker");
    click(nav->MarkerEditor()->btnCancel);
    RightClick(*chart, at);
    ClickMenuItem("Configuration");
    popupShowsWhole(nav->findChild<TfrmPopupKorNavConfig *>(), "Configuration");

    // The window's menu: the chart editor, the set-ups, the job wizard.
    QMenuBar *bar = app.main->menuBar();
    ClickMenuTitle(bar, "PellixNav");
    ClickMenuItem("Charts");
    ClickMenuItem("Add Chart");
    auto *mapEditor = nav->findChild<TMapEditorForm *>();
    dialogShowsWhole(mapEditor, "Add Chart");
    if (mapEditor) mapEditor->reject();
    ClickMenuTitle(bar, "PellixNav");
    ClickMenuItem("Setup Application");
    popupShowsWhole(nav->findChild<TfrmPopupKorNavAppSetup *>(), "Setup Application");
    ClickMenuTitle(bar, "PellixNav");
    ClickMenuItem("Job");
    ClickMenuItem("Edit Job");
    popupShowsWhole(nav->findChild<TfrmPopupKorNavSetup *>(), "Edit Job");
    {
      testing_support::WatchForModal<TKorNavWizardForm> wizard([&](TKorNavWizardForm *d) {
        dialogShowsWhole(d, "Create New Job");
        d->reject();
      });
      ClickMenuTitle(bar, "PellixNav");
      ClickMenuItem("Job");
      ClickMenuItem("Create New Job");
      EXPECT_TRUE(wizard.Seen());
    }

    // The PPI's display pop-up, and the test graph from the scope of the
    // service mode's test panel.
    click(nav->findChild<QToolButton *>(QStringLiteral("sbDisplayChart")));
    ASSERT_FALSE(nav->ChartMode());
    TSonPlot *ppi = nav->USBLPPIPlot();
    RightClick(*ppi, ppi->rect().center());
    ClickMenuItem("PPI");
    ClickMenuItem("PPI Display");
    popupShowsWhole(nav->findChild<TfrmPopupPPIDisplay *>(), "PPI Display");
    app.data.dm->ConGlobals1()->SetServiceMode(true);
    auto *test = nav->findChild<QCheckBox *>(QStringLiteral("ck_ShowRawData"));
    ASSERT_TRUE(test->isVisible());
    click(test);
    QCoreApplication::processEvents();
    auto *scope = nav->findChild<QAbstractScrollArea *>(QStringLiteral("chtScope"));
    ASSERT_NE(scope, nullptr);
    QTest::mouseDClick(scope->viewport(), Qt::LeftButton, {}, scope->viewport()->rect().center());
    popupShowsWhole(nav->findChild<TfrmPopupKorNavTestGraph *>(), "test graph");
    app.main.reset();
  }
}

