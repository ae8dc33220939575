// The instrument applications on a new operator's program: each is in the
// Applications menu of a fresh install and opens its window, laid out whole.

#include "ShellFixtures.h"

#include "LayoutCheck.h"
#include "core/settings/RegistryCtrlV4.h"
#include "heads/controls/HeadControls.h"
#include "ins/ConAttitude.h"
#include "ins/TrevanixForm.h"
#include "instruments/AltimeterForm.h"
#include "instruments/BathyForm.h"
#include "instruments/ConBathy.h"
#include "instruments/ConDoppler.h"
#include "instruments/DopplerForm.h"
#include "instruments/ProfilerForm.h"
#include "instruments/SBProfilerForm.h"
#include "instruments/SidescanForm.h"
#include "instruments/SpectrumForm.h"
#include "shell/AppClassTable.h"
#include "shell/DrosnaMainForm.h"
#include "shell/WindowClasses.h"
#include "video/ConVideoControl.h"
#include "video/Video3DSimForm.h"

#include <QAction>
#include <QDockWidget>
#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <gtest/gtest.h>

using namespace shell_test;

TEST(InstrumentApps, SidescanAndSubBottomOpenFromAFreshInstall) {
  for (const char *app : {"Sidescan", "Sub-Bottom Profiler"}) {
    testing_support::MessageRecorder boxes;
    DataModRig data;
    TAppClassTable classes;
    RegisterWindowClasses(classes, *data.dm);
    TDrosnaMainForm main(*data.dm, classes, {QString::fromLatin1(app)});
    main.resize(1000, 700);
    main.show();
    EXPECT_EQ(main.OpenAppName(), app);
    QWidget *window = nullptr;
    for (QDockWidget *d : main.AppDocks())
      if (qobject_cast<TbaSidescanForm *>(d->widget()) || qobject_cast<TbaSBProfilerForm *>(d->widget()))
        window = d->widget();
    ASSERT_NE(window, nullptr) << app;
    EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{}) << app;
    // The window paints what its controls leave free: beside the tool bar
    // stands the window's own colour, not what was on the screen before.
    const QWidget *bar = window->findChild<QWidget *>(QStringLiteral("tbMain"));
    ASSERT_NE(bar, nullptr) << app;
    ASSERT_LT(bar->geometry().right() + 10, window->width()) << app;
    const QImage whole = window->grab().toImage();
    EXPECT_EQ(QColor(whole.pixel(bar->geometry().right() + 10, bar->geometry().center().y())),
              window->palette().color(QPalette::Window))
        << app;
    // The colour bars are ready and show the picture's colour ramp over
    // their band, not a blank strip (a channel without a head has no band).
    const QList<THeadColBar *> bars = window->findChildren<THeadColBar *>();
    EXPECT_EQ(bars.size(), 2) << app;
    int ramps = 0;
    for (THeadColBar *bar : bars) {
      EXPECT_TRUE(bar->Ready()) << app;
      if (!bar->isVisible() || bar->Span() == 0) continue;
      const QImage picture = bar->grab().toImage();
      QSet<QRgb> colours;
      for (int y = 0; y < picture.height(); ++y) colours.insert(picture.pixel(picture.width() / 2, y));
      EXPECT_GT(colours.size(), 8) << app << " " << bar->objectName().toStdString();
      ++ramps;
    }
    EXPECT_GE(ramps, 1) << app;
    const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
    if (!folder.isEmpty()) window->grab().save(folder + "/" + QString::fromLatin1(app) + ".png");
    EXPECT_TRUE(boxes.messages.empty()) << app;
  }
}

TEST(InstrumentApps, BathyOpensFromAFreshInstall) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  TDrosnaMainForm main(*data.dm, classes, {QStringLiteral("Bathy")});
  main.resize(1000, 700);
  main.show();
  EXPECT_EQ(main.OpenAppName(), "Bathy");
  TbaBathyForm *window = nullptr;
  for (QDockWidget *d : main.AppDocks())
    if (auto *f = qobject_cast<TbaBathyForm *>(d->widget())) window = f;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->BatClient()->Node(), 40);
  EXPECT_TRUE(window->BatClient()->Active());
  EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{});
  const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!folder.isEmpty()) window->grab().save(folder + "/Bathy.png");
  EXPECT_TRUE(boxes.messages.empty());
}

// The video and 3-D simulation window opens from the Applications menu of a
// fresh install, on the node the video-control peers address (45).
TEST(InstrumentApps, Video3DSimOpensFromAFreshInstall) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  TDrosnaMainForm main(*data.dm, classes, {QStringLiteral("3-D Simulation")});
  main.resize(1000, 700);
  main.show();
  EXPECT_EQ(main.OpenAppName(), "3-D Simulation");
  TbaVideo3DSimForm *window = nullptr;
  for (QDockWidget *d : main.AppDocks())
    if (auto *f = qobject_cast<TbaVideo3DSimForm *>(d->widget())) window = f;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->ConVideoControl1->Node(), 45);
  EXPECT_TRUE(window->ConVideoControl1->Active());
  EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{});
  EXPECT_TRUE(boxes.messages.empty());
}

// The small instrument applications open from the Applications menu of a
// fresh install, each window laid out whole.
TEST(InstrumentApps, SmallInstrumentsOpenFromAFreshInstall) {
  for (const char *app : {"Altimeter", "Doppler Log", "Spectrum Analyser", "Vehicle Telemetry"}) {
    testing_support::MessageRecorder boxes;
    DataModRig data;
    TAppClassTable classes;
    RegisterWindowClasses(classes, *data.dm);
    TDrosnaMainForm main(*data.dm, classes, {QString::fromLatin1(app)});
    main.resize(1000, 700);
    main.show();
    EXPECT_EQ(main.OpenAppName(), app);
    QWidget *window = nullptr;
    for (QDockWidget *d : main.AppDocks())
      if (qobject_cast<TbaAltimeterForm *>(d->widget()) || qobject_cast<TbaDopplerForm *>(d->widget()) ||
          qobject_cast<TbaSpectrumForm *>(d->widget()) || qobject_cast<TbaTrevanixForm *>(d->widget()))
        window = d->widget();
    ASSERT_NE(window, nullptr) << app;
    EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{}) << app;
    const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
    if (!folder.isEmpty()) window->grab().save(folder + "/App" + QString::fromLatin1(app) + ".png");
    EXPECT_TRUE(boxes.messages.empty()) << app;
  }
}

// The profiler from the Applications menu of a fresh install: the window
// is laid out whole at the size the program gives it and at a small one,
// with the install's pair on the plot.
TEST(InstrumentApps, ProfilerOpensFromTheApplicationsMenu) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  data.dm->AppReg()->WriteBool("\\", "firstRun", false);
  TDrosnaMainForm main(*data.dm, classes, QStringList{});
  main.resize(1000, 700);
  main.show();
  QCoreApplication::processEvents();
  QAction *item = nullptr;
  for (QAction *a : main.Menus().apps->actions())
    if (a->text() == "Profiler") item = a;
  ASSERT_NE(item, nullptr);
  item->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(main.OpenAppName(), "Profiler");
  EXPECT_TRUE(item->isChecked());
  TbaProfilerForm *window = nullptr;
  for (QDockWidget *d : main.AppDocks())
    if (auto *f = qobject_cast<TbaProfilerForm *>(d->widget())) window = f;
  ASSERT_NE(window, nullptr);
  main.grab();
  EXPECT_GT(window->width(), 800);
  EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{});
  // The install's pair: master at node 20, slave at 21, on the plot's heads
  // 0 and 1, the secondary pair's heads not shown.
  TPrfPlot &plot = *window->PrfPlotter();
  EXPECT_EQ(plot.GetHeadNode(0), 20);
  EXPECT_EQ(plot.GetHeadNode(1), 21);
  EXPECT_TRUE(window->PrfClient()->Active());
  for (int hd = 0; hd < 4; ++hd) EXPECT_EQ(plot.GetHeadVisible(hd), hd < 2) << hd;
  // Beside the tool bar stands the window's own colour.
  const QWidget *bar = window->Toolbar();
  ASSERT_LT(bar->geometry().right() + 10, window->width());
  EXPECT_EQ(QColor(window->grab().toImage().pixel(bar->geometry().right() + 10, bar->geometry().center().y())),
            window->palette().color(QPalette::Window));
  const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!folder.isEmpty()) window->grab().save(folder + "/Profiler.png");
  // On an 800 x 600 screen the window still lays out whole.
  main.resize(800, 600);
  main.grab();
  EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{}) << window->width();
  EXPECT_TRUE(boxes.messages.empty());
}

// The data module's attitude node, on in every application, keeps off the
// Doppler log's address on a fresh install: the Doppler window's node is the
// master of its head (only the master asks the head for data).
TEST(InstrumentApps, TheDopplerLogMastersItsHeadBesideTheAttitudeNode) {
  testing_support::MessageRecorder boxes;
  DataModRig data({}, NewDataModAttitude);
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  TDrosnaMainForm main(*data.dm, classes, {QStringLiteral("Doppler Log")});
  main.show();
  TbaDopplerForm *window = nullptr;
  for (QDockWidget *d : main.AppDocks())
    if (auto *f = qobject_cast<TbaDopplerForm *>(d->widget())) window = f;
  ASSERT_NE(window, nullptr);
  auto *attitude = qobject_cast<TConAttitude *>(data.dm->ConAttitude1());
  ASSERT_NE(attitude, nullptr);
  EXPECT_TRUE(attitude->Active());
  EXPECT_EQ(attitude->Node(), 60);
  EXPECT_EQ(window->DopplerClient()->Node(), 70);
  EXPECT_TRUE(window->DopplerClient()->IsMaster());
  EXPECT_TRUE(boxes.messages.empty());
}

// The Doppler log's grids and plots lie whole in the window on a 1600 x
// 1000 screen without widening the main window, and scroll on an 800 x 600
// one; the tool bar stays in view.
TEST(InstrumentApps, TheDopplerLogFitsTheScreen) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  TDrosnaMainForm main(*data.dm, classes, {QStringLiteral("Doppler Log")});
  main.show();
  TbaDopplerForm *window = nullptr;
  for (QDockWidget *d : main.AppDocks())
    if (auto *f = qobject_cast<TbaDopplerForm *>(d->widget())) window = f;
  ASSERT_NE(window, nullptr);
  auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("sc_Panels"));
  ASSERT_NE(scroll, nullptr);
  for (const QSize screen : {QSize(1600, 1000), QSize(800, 600)}) {
    main.resize(screen);
    main.grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(main.size(), screen);
    EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{}) << screen.width();
    EXPECT_EQ(testing_support::LayoutFaults(scroll->widget()), std::vector<std::string>{}) << screen.width();
    const bool whole = scroll->widget()->width() <= scroll->viewport()->width() &&
                       scroll->widget()->height() <= scroll->viewport()->height();
    EXPECT_EQ(whole, screen.width() == 1600) << screen.width();
    const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
    if (!folder.isEmpty()) window->grab().save(folder + QStringLiteral("/DopplerLog%1.png").arg(screen.width()));
  }
  EXPECT_TRUE(boxes.messages.empty());
}
