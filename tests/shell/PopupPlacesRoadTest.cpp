// Where the navigation window's PPI cursor pop-up opens on a new
// operator's program with the GPS panel dragged over the PPI's top: in
// view, its caption free to grab, on a large screen and on a small one.
#include "MenuInput.h"
#include "ShellFixtures.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/Popup.h"
#include "navigation/window/KorNavForm.h"
#include "shell/DrosnaMainForm.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

// The PPI's cursor pop-up is wider than the PPI of "Sonar Video Nav" at
// both sizes; with the GPS panel dragged over the PPI's top it opens below
// the panel, its caption (and close button) in view, not at its remembered
// place under the panel.
TEST(PopupPlaces, ThePPIsWideCursorOpensInViewWithTheGPSPanelOverThePPIsTop) {
  using testing_support::ClickMenuItem;
  using testing_support::RightClick;
  for (const QSize size : {QSize(1280, 1024), QSize(1024, 600)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    testing_support::MessageRecorder boxes; // no sound output here: said once
    shell_test::NewOperator program(shell_test::SilentSonarSound);
    program.PastFirstStart();
    TDrosnaMainForm &main = program.Start({QStringLiteral("Sonar Video Nav")});
    main.resize(size);
    main.show();
    QCoreApplication::processEvents();
    auto *nav = program.Window<TbaKorNavForm>();
    ASSERT_NE(nav, nullptr);
    nav->SetChartMode(false);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    TSonPlot &ppi = *nav->USBLPPIPlot();
    ASSERT_TRUE(ppi.isVisible());
    shell_test::ChooseMenuItem(main, main.Menus().utilities, main.Items().gps);
    TfrmPopup *gps = main.UtilityWindow(TDrosnaMainForm::uwGPS);
    ASSERT_NE(gps, nullptr);
    // Dragged by its caption over the top third of the PPI.
    const QRect plot(ppi.mapTo(&main, QPoint(0, 0)), ppi.size());
    const QPoint target(plot.center().x(), plot.top() + plot.height() / 3 - gps->height() / 2);
    const QPoint grip = gps->mapTo(&main, gps->CaptionBarRect().center());
    const QPoint to = grip + (target - gps->geometry().center());
    QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(main.windowHandle(), (grip + to) / 2);
    QTest::mouseMove(main.windowHandle(), to);
    QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
    ASSERT_LT(gps->geometry().top(), plot.top());
    ASSERT_LT(gps->geometry().bottom(), plot.center().y());
    ASSERT_TRUE(gps->geometry().contains(QPoint(plot.center().x(), plot.top())));

    RightClick(ppi, ppi.rect().center());
    ClickMenuItem(QStringLiteral("PPI"));
    ClickMenuItem(QStringLiteral("PPI Cursor"));
    QCoreApplication::processEvents();
    TfrmPopup *cursor = ppi.Popups().Form(TPlotPopupKind::Cursor);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(cursor->isVisible());
    EXPECT_TRUE(cursor->Clipped()) << "wider than the PPI";
    EXPECT_GE(shell_test::ShareInView(main, cursor, cursor->rect()), 0.9);
    EXPECT_EQ(shell_test::ShareInView(main, cursor, cursor->CaptionBarRect()), 1.0) << "its caption";
  }
}

// Settings > Environment opens over the windows, its caption free to grab,
// not over the main window's menus.
TEST(PopupPlaces, EnvironmentOpensClearOfTheMenus) {
  testing_support::MessageRecorder boxes;
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
  main.show();
  QCoreApplication::processEvents();
  shell_test::ChooseMenuItem(main, main.Menus().settings, main.Items().environment);
  TfrmPopup *environment = program.data.dm->ConGlobals1()->SettingsPopup();
  ASSERT_NE(environment, nullptr);
  ASSERT_TRUE(environment->isVisible());
  EXPECT_GT(environment->y(), main.menuBar()->geometry().bottom());
  EXPECT_EQ(shell_test::ShareInView(main, environment, environment->CaptionBarRect()), 1.0);
  for (QAction *menu : main.menuBar()->actions())
    if (menu->isVisible())
      EXPECT_FALSE(environment->geometry().intersects(main.menuBar()->actionGeometry(menu)))
          << menu->text().toStdString();
}
