// The instrument applications on a new operator's program: each is in the
// Applications menu of a fresh install and opens its window, laid out whole.

#include "ShellFixtures.h"

#include "LayoutCheck.h"
#include "MenuInput.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/LED.h"
#include "core/widgets/Popup.h"
#include "heads/controls/HeadControls.h"
#include "heads/node/ConHead.h"
#include "ins/ConAttitude.h"
#include "ins/TrevanixForm.h"
#include "instruments/altimeter/AltimeterForm.h"
#include "instruments/altimeter/ConAltimeter.h"
#include "instruments/bathy/BathyForm.h"
#include "instruments/bathy/ConBathy.h"
#include "instruments/doppler/ConDoppler.h"
#include "instruments/doppler/DopplerForm.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PrfPlot.h"
#include "instruments/profiler/ProfilerForm.h"
#include "instruments/sidescan/SidescanForm.h"
#include "instruments/spectrum/SpectrumForm.h"
#include "instruments/subbottom/SBProfilerForm.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/node/ConSonar.h"
#include "sonar/window/SonarForm.h"
#include "video/ConVideoControl.h"
#include "video/Video3DSimForm.h"
#include "video/VideoForm.h"

#include <QAction>
#include <QDockWidget>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {

// The window paints what its controls leave free: beside the tool bar
// stands the window's own colour, not what was on the screen before. The
// colour bars are ready and show the picture's colour ramp over their band,
// not a blank strip (a channel without a head has no band).
void ExpectPaintedBesideTheBarAndColourRamps(QWidget *window) {
  const QWidget *bar = window->findChild<QWidget *>(QStringLiteral("tbMain"));
  ASSERT_NE(bar, nullptr);
  ASSERT_LT(bar->geometry().right() + 10, window->width());
  const QImage whole = window->grab().toImage();
  EXPECT_EQ(QColor(whole.pixel(bar->geometry().right() + 10, bar->geometry().center().y())),
            window->palette().color(QPalette::Window));
  const QList<THeadColBar *> bars = window->findChildren<THeadColBar *>();
  EXPECT_EQ(bars.size(), 2);
  int ramps = 0;
  for (THeadColBar *colourBar : bars) {
    EXPECT_TRUE(colourBar->Ready());
    if (!colourBar->isVisible() || colourBar->Span() == 0) continue;
    const QImage picture = colourBar->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) colours.insert(picture.pixel(picture.width() / 2, y));
    EXPECT_GT(colours.size(), 8) << colourBar->objectName().toStdString();
    ++ramps;
  }
  EXPECT_GE(ramps, 1);
}

struct InstrumentAppCase {
  const char *app; // its name in the Applications menu
  std::function<QWidget *(const NewOperator &)> window;
  const char *shot;                    // its picture in INSTRUMENT_SHOTS; null: none
  std::function<void(QWidget *)> more; // the application's own checks
};

template <class Form> std::function<QWidget *(const NewOperator &)> WindowOf() {
  return [](const NewOperator &p) -> QWidget * { return p.Window<Form>(); };
}

// A head window's node, by the window's accessor for it.
template <class Form, class Node> std::function<TConHead *(QWidget *)> NodeOf(Node *(Form::*node)() const) {
  return [node](QWidget *w) -> TConHead * { return (static_cast<Form *>(w)->*node)(); };
}

} // namespace

// Each instrument application on a new operator's program started on it:
// its window opens, laid out whole, with nothing to tell the operator.
TEST(InstrumentApps, EachOpensFromAFreshInstall) {
  const InstrumentAppCase cases[] = {
      {"Sidescan", WindowOf<TbaSidescanForm>(), "Sidescan", ExpectPaintedBesideTheBarAndColourRamps},
      {"Sub-Bottom Profiler", WindowOf<TbaSBProfilerForm>(), "Sub-Bottom Profiler",
       ExpectPaintedBesideTheBarAndColourRamps},
      {"Bathy", WindowOf<TbaBathyForm>(), "Bathy",
       [](QWidget *w) {
         auto *bathy = static_cast<TbaBathyForm *>(w);
         EXPECT_EQ(bathy->BatClient()->Node(), 40);
         EXPECT_TRUE(bathy->BatClient()->Active());
       }},
      // On the node the video-control peers address.
      {"3-D Simulation", WindowOf<TbaVideo3DSimForm>(), nullptr,
       [](QWidget *w) {
         auto *video = static_cast<TbaVideo3DSimForm *>(w);
         EXPECT_EQ(video->ConVideoControl1->Node(), 45);
         EXPECT_TRUE(video->ConVideoControl1->Active());
       }},
      {"Altimeter", WindowOf<TbaAltimeterForm>(), "AppAltimeter", {}},
      {"Doppler Log", WindowOf<TbaDopplerForm>(), "AppDoppler Log", {}},
      {"Spectrum Analyser", WindowOf<TbaSpectrumForm>(), "AppSpectrum Analyser", {}},
      {"Vehicle Telemetry", WindowOf<TbaTrevanixForm>(), "AppVehicle Telemetry", {}},
  };
  for (const InstrumentAppCase &c : cases) {
    SCOPED_TRACE(c.app);
    testing_support::MessageRecorder boxes;
    NewOperator program;
    TDrosnaMainForm &main = program.Start({QString::fromLatin1(c.app)});
    main.show();
    EXPECT_EQ(main.OpenAppName(), c.app);
    QWidget *window = c.window(program);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{});
    // Active, the window's own menu joins the main window's without taking
    // any of them away (a window menu once hid the Windows menu).
    auto *form = qobject_cast<TBasicAppForm *>(window);
    ASSERT_NE(form, nullptr);
    form->Activate();
    const QStringList shown = VisibleMenuTitles(main.menuBar());
    // (Applications is hidden by the command line that opens the application.)
    for (const char *title : {"&File", "&Settings", "&Utilities", "&View", "&Log", "&Windows", "&Sound", "&Help"})
      EXPECT_TRUE(shown.contains(QString::fromLatin1(title))) << title << " hidden: " << shown.join(' ').toStdString();
    if (c.more) c.more(window);
    const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
    if (!folder.isEmpty() && c.shot) window->grab().save(folder + "/" + QString::fromLatin1(c.shot) + ".png");
    EXPECT_TRUE(boxes.messages.empty());
  }
}

// The profiler from the Applications menu of a fresh install: the window
// is laid out whole at the size the program gives it and at a small one,
// with the install's pair on the plot.
TEST(InstrumentApps, ProfilerOpensFromTheApplicationsMenu) {
  testing_support::MessageRecorder boxes;
  NewOperator program;
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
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
  TbaProfilerForm *window = program.Window<TbaProfilerForm>();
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
  NewOperator program({}, NewDataModAttitude);
  program.Start({QStringLiteral("Doppler Log")}).show();
  TbaDopplerForm *window = program.Window<TbaDopplerForm>();
  ASSERT_NE(window, nullptr);
  auto *attitude = qobject_cast<TConAttitude *>(program.data.dm->ConAttitude1());
  ASSERT_NE(attitude, nullptr);
  EXPECT_TRUE(attitude->Active());
  EXPECT_EQ(attitude->Node(), 60);
  EXPECT_EQ(window->DopplerClient()->Node(), 70);
  EXPECT_TRUE(window->DopplerClient()->IsMaster());
  EXPECT_TRUE(boxes.messages.empty());
}

// The Doppler log's grids and plots lie whole in the window on a 1600 x
// 1000 screen without widening the main window, and scroll on an 800 x 600
// one; the tool bar stays in view. At the size the program first gives
// the main window they need no sideways scrolling.
TEST(InstrumentApps, TheDopplerLogFitsTheScreen) {
  testing_support::MessageRecorder boxes;
  NewOperator program;
  TDrosnaMainForm &main = program.Start({QStringLiteral("Doppler Log")});
  main.show();
  TbaDopplerForm *window = program.Window<TbaDopplerForm>();
  ASSERT_NE(window, nullptr);
  auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("sc_Panels"));
  ASSERT_NE(scroll, nullptr);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width())
      << "at " << main.width() << "x" << main.height() << " the panels need " << scroll->widget()->width();
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(scroll->widget()), std::vector<std::string>{});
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

// The pop-ups a window opens over itself (the bathy Setup and Diagnostics,
// the altimeter Setup and application set-up, the profiler Overlay, the
// sonar head's Setup and Frequency) open below its tool bar, so that the
// bar's Setup button and lamp stay in view and take their clicks.
TEST(InstrumentApps, PopupsOpenClearOfTheWindowsToolBar) {
  struct Case {
    const char *app;
    std::function<QWidget *(const NewOperator &)> window;
    const char *bar, *setup;
    std::function<void(QWidget *)> open;
  };
  const Case cases[] = {
      {"Bathy", WindowOf<TbaBathyForm>(), "ToolBar1", "SetupBitBtn",
       [](QWidget *w) {
         TConBathy &n = *static_cast<TbaBathyForm *>(w)->BatClient();
         n.ShowPopup(TConBathy::TPopup::Setup, true);
         n.ShowPopup(TConBathy::TPopup::Diag, true);
       }},
      {"Altimeter", WindowOf<TbaAltimeterForm>(), "tbMain", "sbSetup",
       [](QWidget *w) {
         auto *f = static_cast<TbaAltimeterForm *>(w);
         f->ConAltimeter()->ToggleSetupForm();
         f->ToggleAppSetupForm();
       }},
      {"Profiler", WindowOf<TbaProfilerForm>(), "tbMain", "sbSetup",
       [](QWidget *w) {
         static_cast<TbaProfilerForm *>(w)->PrfPlotter()->SetPopupVisible(TPrfPlotPopup::Overlay, true);
       }},
      // The sonar window's tool bar lies over its picture, where the head's
      // pop-ups open.
      {"Sonar", WindowOf<TbaSonarForm>(), "tbMain", "sbSetup",
       [](QWidget *w) {
         TConSonar &n = *static_cast<TbaSonarForm *>(w)->SonClient();
         n.ShowSetupForm(true);
         n.ShowFrequencyForm(true);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.app);
    testing_support::MessageRecorder boxes;
    NewOperator program;
    TDrosnaMainForm &main = program.Start({QString::fromLatin1(c.app)});
    main.show();
    QWidget *window = c.window(program);
    ASSERT_NE(window, nullptr);
    // Painted once: the window has read its settings, as before any click.
    QCoreApplication::processEvents();
    c.open(window);
    QCoreApplication::processEvents();
    auto *bar = window->findChild<QWidget *>(QString::fromLatin1(c.bar));
    ASSERT_NE(bar, nullptr);
    const QRect barRect(bar->mapTo(window, QPoint(0, 0)), bar->size());
    int popups = 0;
    for (TfrmPopup *p : window->findChildren<TfrmPopup *>()) {
      if (!p->isVisible()) continue;
      ++popups;
      EXPECT_FALSE(QRect(p->mapTo(window, QPoint(0, 0)), p->size()).intersects(barRect))
          << p->Caption().toStdString() << " over the tool bar";
    }
    EXPECT_EQ(popups, c.app == std::string("Profiler") ? 1 : 2);
    for (const char *name : {c.setup, "MasterLED"}) {
      auto *control = bar->findChild<QWidget *>(QString::fromLatin1(name));
      ASSERT_NE(control, nullptr) << name;
      EXPECT_EQ(window->childAt(control->mapTo(window, control->rect().center())), control) << name;
    }
  }
}

// The video windows' Setup > Log Options, chosen with clicks as the
// operator chooses it, opens below the window's tool bar: its Setup, Zoom,
// Cycle and AutoFit stay in view and take their clicks.
TEST(InstrumentApps, TheVideoWindowsLogOptionsOpenClearOfTheirToolBar) {
  const struct {
    const char *app;
    std::function<QWidget *(const NewOperator &)> window;
  } cases[] = {{"3-D Simulation", WindowOf<TbaVideo3DSimForm>()}, {"Sonar Video Nav", WindowOf<TbaVideoForm>()}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.app);
    testing_support::MessageRecorder boxes;
    NewOperator program;
    program.PastFirstStart();
    TDrosnaMainForm &main = program.Start({QString::fromLatin1(c.app)});
    main.show();
    QWidget *window = c.window(program);
    ASSERT_NE(window, nullptr);
    QCoreApplication::processEvents();
    auto *bar = window->findChild<QWidget *>(QStringLiteral("tbMain"));
    auto *setup = window->findChild<QWidget *>(QStringLiteral("sbSetup"));
    ASSERT_TRUE(bar && setup && setup->isVisible());
    QTest::mouseClick(setup, Qt::LeftButton, {}, setup->rect().center());
    testing_support::ClickMenuItem(QStringLiteral("Log Options"));
    QCoreApplication::processEvents();
    QList<TfrmPopup *> shown;
    for (TfrmPopup *p : window->findChildren<TfrmPopup *>())
      if (p->isVisible()) shown << p;
    ASSERT_EQ(shown.size(), 1) << "Log Options opened";
    TfrmPopup *options = shown.front();
    const QRect barRect(bar->mapTo(window, QPoint(0, 0)), bar->size());
    EXPECT_FALSE(QRect(options->mapTo(window, QPoint(0, 0)), options->size()).intersects(barRect))
        << "over the tool bar";
    for (QWidget *control : bar->findChildren<QWidget *>())
      if (control->isVisible() && control->parentWidget()->isVisible())
        EXPECT_FALSE(options->isAncestorOf(window->childAt(control->mapTo(window, control->rect().center()))))
            << control->objectName().toStdString() << " under the pop-up";
  }
}

// Each head window's master lamp shows the data-request pause in force,
// whatever set it: a lamp saved blinking (the window was closed paused)
// opens in its true colour when nothing is paused; a pause set on the node
// by anything but the lamp blinks it orange, the node's master report while
// paused leaves it so, and the pause cleared gives the true colour back.
TEST(InstrumentApps, EveryHeadWindowsLampShowsThePauseInForce) {
  struct Case {
    const char *app, *window; // the application and its window's key
    std::function<QWidget *(const NewOperator &)> form;
    std::function<TConHead *(QWidget *)> node;
    bool savesLamp; // the window keeps its lamp's state in its settings
  };
  const Case cases[] = {
      {"Sonar", "Sonar", WindowOf<TbaSonarForm>(), NodeOf(&TbaSonarForm::SonClient), true},
      {"Sidescan", "SideScan", WindowOf<TbaSidescanForm>(), NodeOf(&TbaSidescanForm::SidescanClient), true},
      {"Sub-Bottom Profiler", "SBProfiler", WindowOf<TbaSBProfilerForm>(), NodeOf(&TbaSBProfilerForm::SidescanClient),
       true},
      {"Profiler", "Profiler", WindowOf<TbaProfilerForm>(), NodeOf(&TbaProfilerForm::PrfClient), true},
      {"Bathy", "Bathy", WindowOf<TbaBathyForm>(), NodeOf(&TbaBathyForm::BatClient), true},
      {"Doppler Log", "Doppler", WindowOf<TbaDopplerForm>(), NodeOf(&TbaDopplerForm::DopplerClient), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.app);
    testing_support::MessageRecorder boxes;
    NewOperator program;
    TRegistryCtrlV4 &reg = *program.data.dm->AppReg();
    const std::string key = std::string("Apps\\") + c.app + "\\" + c.window;
    ASSERT_GT(reg.ReadByte(key, "AppClass", 0), 0) << key;
    // Saved while paused: blinking orange.
    reg.WriteByte(key, "LEDState", LED_Blink);
    reg.WriteByte(key, "LEDColour", LED_Orange);
    TDrosnaMainForm &main = program.Start({QString::fromLatin1(c.app)});
    main.show();
    QCoreApplication::processEvents();
    QWidget *form = c.form(program);
    ASSERT_NE(form, nullptr);
    auto *lamp = form->findChild<TLED *>(QStringLiteral("MasterLED"));
    ASSERT_NE(lamp, nullptr);
    TConHead &node = *c.node(form);
    ASSERT_FALSE(node.Paused());
    auto expectRunning = [&](const char *when) {
      EXPECT_EQ(lamp->LEDColour(), lamp->LEDTrueColour()) << when;
      EXPECT_EQ(lamp->LEDState(), LED_Data) << when;
    };
    if (c.savesLamp) expectRunning("saved blinking, opened running");

    node.SetPaused(true);
    EXPECT_EQ(lamp->LEDColour(), LED_Orange);
    EXPECT_EQ(lamp->LEDState(), LED_Blink);
    ASSERT_TRUE(node.OnMaster);
    node.OnMaster(&node, node.Node());
    EXPECT_EQ(lamp->LEDColour(), LED_Orange) << "master report while paused";
    EXPECT_EQ(lamp->LEDState(), LED_Blink);
    node.SetPaused(false);
    expectRunning("pause cleared");
  }
}
