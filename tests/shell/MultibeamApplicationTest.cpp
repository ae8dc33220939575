// A multibeam application as a new operator makes it: the setup wizard at
// the first start, its "Talmira" window pointed at the multibeam head of
// node 100, a multibeam sonar (the simulator) answering on loopback UDP
// through the multibeam library, and the window turning into the multibeam
// view with the sonar's fan drawn, again when the application is opened
// the next time.
#include "ShellFixtures.h"
#include "WhenModal.h"

#include "LayoutCheck.h"
#include "MenuInput.h"
#include "heads/controls/HeadControls.h"
#include "links/MultibeamLibrary.h"
#include "links/QelLinks.h"
#include "multibeam/Protocol.h"
#include "shell/AppWizard.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupTalmiraSetup.h"
#include "sonar/window/SonarForm.h"
#include "sonar/window/SonarMultibeamView.h"
#include "tools/multibeamsim/MultibeamSim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace shell_test;
using testing_support::ClickMenuItem;
using testing_support::ClickMenuTitle;
using testing_support::LayoutFaults;
using testing_support::PickIn;
using testing_support::WhenModal;

namespace {

constexpr uint16_t kSonarId = 7;

std::string MultibeamLibraryFile() {
  return QFileInfo(QCoreApplication::applicationDirPath() + "/../../app/libTalmiraComms.so")
      .absoluteFilePath()
      .toStdString();
}

void ClickWizard(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

TbaSonarForm *MultibeamWindow(TDrosnaMainForm &main) {
  for (QDockWidget *d : main.AppDocks())
    if (auto *form = qobject_cast<TbaSonarForm *>(TBasicAppForm::FormOf(d))) return form;
  return nullptr;
}

// The program's loop, with the data module's one-second tick every 200 ms,
// until done or ms have passed.
bool RunUntil(NewOperator &op, const std::function<bool()> &done, int ms = 60000) {
  QElapsedTimer t, tick;
  t.start();
  tick.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (tick.elapsed() >= 200) {
      op.data.dm->TimerList()->Tick();
      tick.restart();
    }
    QThread::msleep(5);
  }
  return done();
}

// Pixels of the data's greys (the furniture and the background have no
// red): how many, and how many lie above the plot's middle row or in its
// bottom corners, outside a fan that opens from the bottom edge.
struct FanPixels {
  int inside = 0, outside = 0;
};
FanPixels CountFan(TSonPlot &plot) {
  const QImage picture = plot.grab().toImage();
  FanPixels n;
  const int w = picture.width(), h = picture.height();
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      if (qRed(picture.pixel(x, y)) <= 40) continue;
      const bool corner = y > h * 9 / 10 && (x < w / 5 || x > w * 4 / 5);
      (y < h / 2 || corner ? n.outside : n.inside)++;
    }
  return n;
}

// The fields of a ping configuration (type 0x21) the sonar took.
struct PingConfig {
  uint16_t StartRange = 0, EndRange = 0, TXAngle = 0, SpeedOfSound = 0, ExtMode = 0, AutoGain = 0, SpreadGain = 0;
};
PingConfig ConfigOf(const std::vector<uint8_t> &d) {
  auto word = [&](size_t at) { return d.size() >= at + 2 ? uint16_t(d[at] | d[at + 1] << 8) : uint16_t(0); };
  return {word(20), word(22), word(30), word(48), word(18), word(42), word(40)};
}

// A click on the right-hand (up) part of a spin panel, as the mouse gives it.
void ClickUp(QWidget *panel) {
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() - 3, panel->height() / 2));
}

struct MultibeamOperator : ::testing::Test {
  TQelLinks links{{}, std::make_unique<TMultibeamLibrary>(MultibeamLibraryFile())};
  NewOperator op{{}, {}, &links};
  multibeamsim::Options options;
  std::unique_ptr<multibeamsim::Emulator> sim;

  MultibeamOperator() {
    // The sonar's and the hubs' ports, free ones so that tests beside this
    // one (and a program on this computer) keep theirs.
    const std::vector<uint16_t> ports = multibeamsim::FreeUdpPorts(4);
    TRegistryCtrlV4 &reg = *op.data.dm->AppReg();
    reg.WriteInteger("System", "TalmiraSonarDataPort", ports[0]);
    reg.WriteInteger("System", "TalmiraSonarCommandPort", ports[1]);
    reg.WriteInteger("System", "TalmiraHubDataPort", ports[2]);
    reg.WriteInteger("System", "TalmiraHubCommandPort", ports[3]);
    // The simulator's own defaults but for the ports; it pings when the
    // program asks it to, so the fan shows only when the commands reach it.
    options.Id = kSonarId;
    options.CommandPort = ports[1];
    options.DataPort = ports[0];
    options.PingRate = 0;
  }
  ~MultibeamOperator() override {
    op.main.reset();
    if (sim) sim->Stop();
  }

  // The wizard's multibeam application, made by clicking through it.
  TbaSonarForm *WizardApplication(const QStringList &arguments = {}) {
    op.Start(arguments);
    op.main->show();
    bool driven = false;
    WhenModal<TAppWizardFrm>([&](TAppWizardFrm *w) {
      ClickWizard(w->btnNext);
      ClickWizard(w->cbTalmira);
      ClickWizard(w->btnNext);
      EXPECT_EQ(w->Page(), TAppWizardFrm::pgTalmira);
      ClickWizard(w->btnNext); // one window: no layout page
      EXPECT_EQ(w->edName->text(), "Talmira");
      ClickWizard(w->btnFinish);
      driven = true;
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(driven);
    EXPECT_EQ(op.main->OpenAppName(), "Talmira");
    return MultibeamWindow(*op.main);
  }

  // The ping configurations the sonar took so far.
  std::vector<PingConfig> Configs() const {
    std::vector<PingConfig> all;
    for (const std::vector<uint8_t> &d : sim->Received(talmira::kPingConfig)) all.push_back(ConfigOf(d));
    return all;
  }
  // Runs the program until a ping configuration after the first `after`
  // ones satisfies `wanted`; that configuration.
  PingConfig NextConfig(size_t after, const std::function<bool(const PingConfig &)> &wanted) {
    PingConfig found;
    const bool seen = RunUntil(
        op,
        [&] {
          const std::vector<PingConfig> all = Configs();
          for (size_t i = after; i < all.size(); ++i)
            if (wanted(all[i])) {
              found = all[i];
              return true;
            }
          return false;
        },
        20000);
    EXPECT_TRUE(seen) << "configurations " << Configs().size() << " (" << after << " before), last end range "
                      << (Configs().empty() ? 0 : Configs().back().EndRange);
    return found;
  }

  // The window in the multibeam view with the sonar's fan drawn.
  void ExpectFan(TbaSonarForm &w) {
    TSonPlot &plot = *w.SonPlotter();
    const auto fanShown = [&] {
      const FanPixels n = CountFan(plot);
      return w.MultibeamView() && plot.Multibeam() && w.TalmiraSelect()->currentText() == "ID 7" && n.inside > 2000;
    };
    ASSERT_TRUE(RunUntil(op, fanShown)) << "view " << (w.MultibeamView() != nullptr) << ", node "
                                        << int(w.SonClient()->Node()) << " multibeam "
                                        << w.SonClient()->IsMultibeamHead() << ", selector "
                                        << w.TalmiraSelect()->currentText().toStdString() << ", pings asked "
                                        << sim->Stats().PingConfigs << ", fan " << CountFan(plot).inside;
    EXPECT_EQ(CountFan(plot).outside, 0) << "the fan opens from the bottom edge";
    EXPECT_TRUE(w.TalmiraSelect()->isVisible());
    EXPECT_EQ(w.SonarMenu()->title(), "Talmira");
    EXPECT_EQ(LayoutFaults(&w, {w.findChild<QWidget *>("tbMain")}), std::vector<std::string>{});
  }
};

TEST_F(MultibeamOperator, TheWizardsMultibeamWindowShowsTheSonarsFan) {
  testing_support::MessageRecorder boxes;
  sim = std::make_unique<multibeamsim::Emulator>(options);
  ASSERT_TRUE(sim->Start());
  TbaSonarForm *w = WizardApplication();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->SonClient()->Node(), 100);
  ExpectFan(*w);
  EXPECT_GT(sim->Stats().PingConfigs.load(), 0u);
  EXPECT_EQ(w->SonClient()->TalmiraSonarId(), kSonarId);

  // The next time the application opens, its window is the multibeam view
  // from the start and takes its sonar as soon as the head names it.
  op.main.reset();
  op.Start();
  op.main->show();
  ASSERT_EQ(op.main->OpenAppName(), "Talmira");
  w = MultibeamWindow(*op.main);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->MultibeamView());
  ExpectFan(*w);
  EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.front().text.toStdString();
}

// The range panel is the operator's first control: a click steps the range
// and the sonar pings to the new range at once, with the speed of sound in
// force in every ping configuration, also after the application opens again.
TEST_F(MultibeamOperator, TheRangePanelReachesTheSonarWithTheSpeedOfSound) {
  testing_support::MessageRecorder boxes;
  sim = std::make_unique<multibeamsim::Emulator>(options);
  ASSERT_TRUE(sim->Start());
  TbaSonarForm *w = WizardApplication();
  ASSERT_NE(w, nullptr);
  ExpectFan(*w);
  const std::vector<PingConfig> before = Configs();
  ASSERT_FALSE(before.empty());
  for (const PingConfig &c : before) EXPECT_NE(c.SpeedOfSound, 0) << "end range " << c.EndRange;
  // Range lines grow with the range and shrink with the speed of sound (the
  // sonar's own speed, once its pings name one, stands before ours).
  const double linesPerMetreAtUnitSpeed = double(before.back().EndRange) * before.back().SpeedOfSound / 10.0;
  auto metres = [&](const PingConfig &c) { return c.EndRange * double(c.SpeedOfSound) / linesPerMetreAtUnitSpeed; };
  const uint16_t end10 = before.back().EndRange;

  THeadSpinPanel *range = w->SpRange();
  ASSERT_EQ(range->GetCaption(), "10M");
  ClickUp(range);
  EXPECT_EQ(range->GetCaption(), "20M");
  const PingConfig at20 = NextConfig(before.size(), [&](const PingConfig &c) { return c.EndRange > end10; });
  EXPECT_NE(at20.SpeedOfSound, 0);
  EXPECT_NEAR(metres(at20), 20.0, 0.05);

  // The next opening pings at the range chosen, never without the speed.
  op.main.reset();
  const size_t closed = Configs().size();
  op.Start();
  op.main->show();
  w = MultibeamWindow(*op.main);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->SpRange()->GetCaption(), "20M");
  ExpectFan(*w);
  const std::vector<PingConfig> reopened = Configs();
  ASSERT_GT(reopened.size(), closed);
  for (size_t i = closed; i < reopened.size(); ++i) {
    EXPECT_NE(reopened[i].SpeedOfSound, 0) << "configuration " << i - closed << " after the reopening";
    EXPECT_NEAR(metres(reopened[i]), 20.0, 0.05) << "configuration " << i - closed << " after the reopening";
  }
  EXPECT_TRUE(boxes.messages.empty());
}

// Every control of the window and of its set-up pop-up that changes the
// sonar, used as the operator uses it (in service mode, where all of them
// are offered), reaches the sonar's next ping configuration, and what one
// set stays set through the automatic configuration the next one runs.
TEST_F(MultibeamOperator, EveryControlThatChangesTheSonarReachesIt) {
  testing_support::MessageRecorder boxes;
  sim = std::make_unique<multibeamsim::Emulator>(options);
  ASSERT_TRUE(sim->Start());
  TbaSonarForm *w = WizardApplication({"-S"});
  ASSERT_NE(w, nullptr);
  ExpectFan(*w);
  // The service mode's colour bar stands at the window's right edge beside
  // the picture, below the tool bar (it lay at the window's corner, 8 by
  // 30 pixels, under the picture).
  const QWidget *bar = w->ColBar();
  const QWidget *toolBar = w->findChild<QWidget *>("tbMain");
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry().right(), w->rect().right());
  EXPECT_EQ(bar->y(), toolBar->geometry().bottom() + 1);
  EXPECT_EQ(bar->geometry().bottom(), w->rect().bottom());
  EXPECT_EQ(w->SonPlotter()->geometry().right() + 1, bar->x());

  ClickMenuTitle(op.main->menuBar(), "Talmira");
  ClickMenuItem("Setup");
  auto *setup = qobject_cast<TfrmPopupTalmiraSetup *>(w->SonClient()->Popup(TSonarPopupKind::TalmiraSetup));
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(setup->isVisible());
  // A fresh record's start range and transmit angle are 0, and show so.
  EXPECT_EQ(setup->seStartRange->text(), "0");
  EXPECT_EQ(setup->seTxAngle->text(), "0");

  const std::vector<PingConfig> opened = Configs();
  ASSERT_FALSE(opened.empty());
  const double linesPerMetreAtUnitSpeed = double(opened.back().EndRange) * opened.back().SpeedOfSound / 10.0;
  auto metres = [&](const PingConfig &c) { return c.EndRange * double(c.SpeedOfSound) / linesPerMetreAtUnitSpeed; };
  constexpr uint16_t kFocusOneWay = 1 << 3, kTimeDelayOff = 1 << 13;
  const struct {
    const char *control;
    std::function<void()> use;
    std::function<bool(const PingConfig &before, const PingConfig &c)> reached;
  } steps[] = {
      {"gain panel", [&] { ClickUp(w->SpGain()); },
       [](const PingConfig &b, const PingConfig &c) { return c.SpreadGain != b.SpreadGain; }},
      {"Start Range", [&] { QTest::keyClick(setup->seStartRange, Qt::Key_Up); },
       [](const PingConfig &, const PingConfig &c) { return c.StartRange == 125; }},
      {"B/F Time Delay", [&] { QTest::mouseClick(setup->cbBFTimeDelay, Qt::LeftButton, {}, QPoint(6, 6)); },
       [](const PingConfig &, const PingConfig &c) { return (c.ExtMode & kTimeDelayOff) != 0; }},
      {"Focus Mode", [&] { PickIn(setup->cbFocusMode, "1-way"); },
       [](const PingConfig &, const PingConfig &c) { return (c.ExtMode & 0x18) == kFocusOneWay; }},
      {"Auto Gain Enabled", [&] { QTest::mouseClick(setup->cbAutoGainEn, Qt::LeftButton, {}, QPoint(6, 6)); },
       [](const PingConfig &, const PingConfig &c) { return c.AutoGain == 8; }},
      {"Target Gain", [&] { PickIn(setup->cbTargetGain, "63%"); },
       [](const PingConfig &, const PingConfig &c) { return c.AutoGain == 8 + 2; }},
      {"Range Units", [&] { PickIn(setup->cbUnits, "Feet"); },
       [&](const PingConfig &, const PingConfig &c) { return std::abs(metres(c) - 9.1) < 0.05; }},
      {"range panel", [&] { ClickUp(w->SpRange()); },
       [&](const PingConfig &, const PingConfig &c) { return std::abs(metres(c) - 18.3) < 0.05; }},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.control);
    const std::vector<PingConfig> before = Configs();
    step.use();
    const PingConfig last = before.back();
    NextConfig(before.size(), [&](const PingConfig &c) { return step.reached(last, c); });
  }
  // What each control set is still in force at the end.
  const PingConfig last = Configs().back();
  EXPECT_EQ(last.StartRange, 125);
  EXPECT_EQ(last.ExtMode & (0x18 | kTimeDelayOff), kFocusOneWay | kTimeDelayOff);
  EXPECT_EQ(last.AutoGain, 8 + 2);
  EXPECT_NE(last.SpeedOfSound, 0);
  EXPECT_TRUE(boxes.messages.empty());
}

} // namespace
