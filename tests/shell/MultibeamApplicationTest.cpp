// A multibeam application as a new operator makes it: the setup wizard at
// the first start, its "Talmira" window pointed at the multibeam head of
// node 100, a multibeam sonar (the simulator) answering on loopback UDP
// through the multibeam library, and the window turning into the multibeam
// view with the sonar's fan drawn, again when the application is opened
// the next time; the controls that reach the sonar, a sonar cut off and
// back, and two sonars in the wizard's two windows side by side.
#include "ShellFixtures.h"
#include "WhenModal.h"

#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "MenuInput.h"
#include "core/globals/ConGlobals.h"
#include "heads/controls/HeadControls.h"
#include "links/ConQelGroup.h"
#include "links/ConQelTalmira.h"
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
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace shell_test;
using testing_support::ClickMenuItem;
using testing_support::ClickMenuTitle;
using testing_support::LayoutFaults;
using testing_support::PickIn;
using testing_support::TypeOver;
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
  uint16_t StartRange = 0, EndRange = 0, TXAngle = 0, SpeedOfSound = 0, ExtMode = 0, AutoGain = 0, SpreadGain = 0,
           Id = 0;
};
PingConfig ConfigOf(const std::vector<uint8_t> &d) {
  auto word = [&](size_t at) { return d.size() >= at + 2 ? uint16_t(d[at] | d[at + 1] << 8) : uint16_t(0); };
  return {word(20), word(22), word(30), word(48), word(18), word(42), word(40), word(2)};
}
// The ping configuration's bits of the focus mode (the Talmira Setup's
// "1-way" 1 << 3, "Disable" 2 << 3) and of the beam-former time delay off.
constexpr uint16_t kFocusBits = 0x18, kTimeDelayOffBit = 1 << 13;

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
  std::vector<PingConfig> Configs() const { return ConfigsOf(*sim); }
  static std::vector<PingConfig> ConfigsOf(const multibeamsim::Emulator &sonar) {
    std::vector<PingConfig> all;
    for (const std::vector<uint8_t> &d : sonar.Received(talmira::kPingConfig)) all.push_back(ConfigOf(d));
    return all;
  }
  TConQelTalmira *Link() const {
    return qobject_cast<TConQelTalmira *>(op.data.dm->QelGroup()->FixedLink(TQelFixedLink::Multibeam));
  }
  // Opens the window's "Talmira Setup" from its menu, as the operator does:
  // a click in the window merges its menus into the main window's.
  TfrmPopupTalmiraSetup *OpenSetup(TbaSonarForm &w) {
    QWidget *toolBar = w.findChild<QWidget *>("tbMain");
    QTest::mouseClick(toolBar, Qt::LeftButton, {}, QPoint(toolBar->width() - 3, toolBar->height() / 2));
    ClickMenuTitle(op.main->menuBar(), "Talmira");
    ClickMenuItem("Setup");
    auto *setup = qobject_cast<TfrmPopupTalmiraSetup *>(w.SonClient()->Popup(TSonarPopupKind::TalmiraSetup));
    EXPECT_TRUE(setup && setup->isVisible());
    return setup;
  }
  // Runs the program until a ping configuration of the sonar after the
  // first `after` ones satisfies `wanted`; that configuration (the default
  // one, with a failure, when none comes).
  PingConfig NextConfigOf(const multibeamsim::Emulator &sonar, size_t after,
                          const std::function<bool(const PingConfig &)> &wanted) {
    PingConfig found;
    const bool seen = RunUntil(
        op,
        [&] {
          const std::vector<PingConfig> all = ConfigsOf(sonar);
          for (size_t i = after; i < all.size(); ++i)
            if (wanted(all[i])) {
              found = all[i];
              return true;
            }
          return false;
        },
        20000);
    const std::vector<PingConfig> all = ConfigsOf(sonar);
    EXPECT_TRUE(seen) << "configurations " << all.size() << " (" << after << " before), the last with end range "
                      << (all.empty() ? 0 : all.back().EndRange) << ", start range "
                      << (all.empty() ? 0 : all.back().StartRange) << ", extended mode "
                      << (all.empty() ? 0 : all.back().ExtMode);
    return found;
  }
  PingConfig NextConfig(size_t after, const std::function<bool(const PingConfig &)> &wanted) {
    return NextConfigOf(*sim, after, wanted);
  }

  // The simulated sonar started and the wizard's application made for it,
  // its window showing the sonar's fan; null when either fails.
  TbaSonarForm *PingingSonarWindow(const QStringList &arguments = {}) {
    sim = std::make_unique<multibeamsim::Emulator>(options);
    if (!sim->Start()) {
      ADD_FAILURE() << "the simulator did not start";
      return nullptr;
    }
    TbaSonarForm *w = WizardApplication(arguments);
    if (w) ExpectFan(*w);
    return w;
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
  TbaSonarForm *w = PingingSonarWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->SonClient()->Node(), 100);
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
  TbaSonarForm *w = PingingSonarWindow();
  ASSERT_NE(w, nullptr);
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
  TbaSonarForm *w = PingingSonarWindow({"-S"});
  ASSERT_NE(w, nullptr);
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
  constexpr uint16_t kFocusOneWay = 1 << 3, kTimeDelayOff = kTimeDelayOffBit;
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

// A sonar cut off long enough for the link to reboot it and start its
// network again (the library's sonar is then made anew) takes everything
// the operator set for it as soon as it answers again, and the pop-up
// still shows what the sonar has.
TEST_F(MultibeamOperator, ASonarBackFromSilenceTakesWhatTheOperatorSet) {
  testing_support::MessageRecorder boxes;
  TbaSonarForm *w = PingingSonarWindow({"-S"});
  ASSERT_NE(w, nullptr);
  TfrmPopupTalmiraSetup *setup = OpenSetup(*w);
  ASSERT_NE(setup, nullptr);
  const size_t before = Configs().size();
  QTest::mouseClick(setup->cbAutoGainEn, Qt::LeftButton, {}, QPoint(6, 6));
  PickIn(setup->cbTargetGain, "96%");
  TypeOver(setup->seStartRange, "5");
  QTest::keyClick(setup->seStartRange, Qt::Key_Return);
  PickIn(setup->cbFocusMode, "Disable");
  // Automatic gain on (8) at the eighth target level (7).
  auto operatorSet = [](const PingConfig &c) {
    return c.AutoGain == 8 + 7 && c.StartRange == 625 && (c.ExtMode & kFocusBits) == 2 << 3;
  };
  NextConfig(before, operatorSet);

  // Silent past the link's time-outs (counted in its one-second ticks,
  // given here every 150 ms): the sonar's status times out, pings go
  // unanswered, and the link reboots the sonar and restarts its network
  // one second later.
  sim->Pause(true);
  for (int tick = 0; tick < 30; ++tick) {
    op.data.dm->TimerList()->Tick();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_FALSE(Link()->StatusSeen());
  const size_t resumed = Configs().size();
  sim->Pause(false);

  // It pings again, with what the operator set.
  ASSERT_TRUE(RunUntil(op, [&] { return Configs().size() >= resumed + 3; }, 30000))
      << "configurations after the sonar came back: " << Configs().size() - resumed;
  const std::vector<PingConfig> all = Configs();
  for (size_t i = resumed; i < all.size(); ++i)
    EXPECT_TRUE(operatorSet(all[i])) << "configuration " << i - resumed << " after the sonar came back: automatic gain "
                                     << all[i].AutoGain << ", start range " << all[i].StartRange
                                     << ", extended mode " << all[i].ExtMode;
  EXPECT_TRUE(setup->cbAutoGainEn->isChecked());
  EXPECT_EQ(setup->cbTargetGain->currentText(), "96%");
  EXPECT_EQ(setup->seStartRange->text(), "5");
  EXPECT_EQ(setup->cbFocusMode->currentText(), "Disable");
  EXPECT_TRUE(boxes.messages.empty());
}

} // namespace

namespace {

// Two multibeam sonars (the simulator as sonar 7 on 127.0.0.2 and as sonar
// 8 on 127.0.0.3), each in one of the wizard's two multibeam windows side
// by side, the link finding sonar 7 first or sonar 8 first.
struct MultibeamTwoSonars : MultibeamOperator {
  bool sonar8First = false;
  // The operator's speed of sound (0.1 m/s), other than the program's
  // default and the sonars' own (1500.0 m/s in their pings).
  static constexpr uint16_t kOperatorSpeed = 14900, kSonarsOwnSpeed = 15000;
  std::array<std::unique_ptr<multibeamsim::Emulator>, 2> sims;

  MultibeamTwoSonars() {
    op.data.dm->AppReg()->WriteFloat("System", "VOS", kOperatorSpeed / 10.0);
    for (size_t i = 0; i < sims.size(); ++i) {
      multibeamsim::Options o = options;
      o.Id = uint16_t(kSonarId + i);
      o.BindAddress = i == 0 ? "127.0.0.2" : "127.0.0.3";
      sims[i] = std::make_unique<multibeamsim::Emulator>(o);
    }
  }
  ~MultibeamTwoSonars() override {
    op.main.reset();
    for (auto &s : sims) s->Stop();
  }

  // The wizard's application of two multibeam windows, "Vertical Split".
  void TwoSonarApplication() {
    op.Start({"-S"});
    op.main->show();
    bool driven = false;
    WhenModal<TAppWizardFrm>([&](TAppWizardFrm *w) {
      ClickWizard(w->btnNext);
      ClickWizard(w->cbTalmira);
      ClickWizard(w->btnNext);
      EXPECT_EQ(w->Page(), TAppWizardFrm::pgTalmira);
      QTest::keyClick(w->seTalmiras, Qt::Key_Up);
      EXPECT_EQ(w->seTalmiras->value(), 2);
      ClickWizard(w->btnNext);
      EXPECT_EQ(w->Page(), TAppWizardFrm::pgLayout);
      QListWidgetItem *split = w->lbLayout->findItems("Vertical Split", Qt::MatchExactly).value(0);
      EXPECT_NE(split, nullptr);
      if (split)
        QTest::mouseClick(w->lbLayout->viewport(), Qt::LeftButton, {}, w->lbLayout->visualItemRect(split).center());
      ClickWizard(w->btnNext);
      ClickWizard(w->btnFinish);
      driven = true;
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(driven);
  }

  // The window that shows a sonar; null while none does.
  TbaSonarForm *WindowOf(uint16_t id) const {
    for (QDockWidget *d : op.main->AppDocks())
      if (auto *form = qobject_cast<TbaSonarForm *>(TBasicAppForm::FormOf(d)))
        if (form->SonClient()->TalmiraSonarId() == id) return form;
    return nullptr;
  }
  multibeamsim::Emulator &Sim(uint16_t id) { return *sims[id - kSonarId]; }

  // Starts the sonars in their order, the second once the link has found
  // the first; both windows then show their sonars and both sonars ping.
  void StartBothInOrder() {
    const uint16_t first = sonar8First ? kSonarId + 1 : kSonarId, second = sonar8First ? kSonarId : kSonarId + 1;
    ASSERT_TRUE(Sim(first).Start());
    TwoSonarApplication();
    ASSERT_NE(Link(), nullptr);
    ASSERT_TRUE(RunUntil(op, [&] { return Link()->IndexOfSonar(first) >= 0; }, 20000));
    ASSERT_TRUE(Sim(second).Start());
    ASSERT_TRUE(RunUntil(op, [&] {
      return WindowOf(first) && WindowOf(second) && !ConfigsOf(Sim(first)).empty() &&
             !ConfigsOf(Sim(second)).empty();
    })) << "configurations " << ConfigsOf(Sim(first)).size() << " and " << ConfigsOf(Sim(second)).size();
    EXPECT_LT(Link()->IndexOfSonar(first), Link()->IndexOfSonar(second));
    // Each sonar starts with the operator's speed of sound and takes its own
    // as soon as its pings name one, with nothing changed in its window.
    for (uint16_t id : {first, second}) {
      EXPECT_TRUE(RunUntil(
          op,
          [&] {
            const std::vector<PingConfig> all = ConfigsOf(Sim(id));
            return std::any_of(all.begin(), all.end(),
                               [](const PingConfig &c) { return c.SpeedOfSound == kSonarsOwnSpeed; });
          },
          20000))
          << "sonar " << id << " is still given " << ConfigsOf(Sim(id)).back().SpeedOfSound;
      const std::vector<PingConfig> all = ConfigsOf(Sim(id));
      EXPECT_EQ(all.front().SpeedOfSound, kOperatorSpeed) << "sonar " << id << "'s first configuration";
      bool own = false;
      for (size_t i = 0; i < all.size(); ++i) {
        own = own || all[i].SpeedOfSound == kSonarsOwnSpeed;
        EXPECT_EQ(all[i].SpeedOfSound, own ? kSonarsOwnSpeed : kOperatorSpeed)
            << "sonar " << id << "'s configuration " << i;
      }
    }
  }

  PingConfig NextConfigOf(uint16_t id, size_t after, const std::function<bool(const PingConfig &)> &wanted) {
    SCOPED_TRACE("sonar " + std::to_string(id));
    return MultibeamOperator::NextConfigOf(Sim(id), after, wanted);
  }
  // The next two configurations of the sonar after the first `after`.
  std::vector<PingConfig> NextTwoOf(uint16_t id, size_t after) {
    EXPECT_TRUE(RunUntil(op, [&] { return ConfigsOf(Sim(id)).size() >= after + 2; }, 20000)) << "sonar " << id;
    std::vector<PingConfig> all = ConfigsOf(Sim(id));
    return std::vector<PingConfig>(all.begin() + std::ptrdiff_t(std::min(after, all.size())), all.end());
  }
};

// What the operator sets in one sonar's Talmira Setup (start range, focus
// mode, the beam-former time delay) reaches that sonar's configurations and
// never the other's, whichever sonar the link found first; a gain click in
// the other window keeps each sonar's own; each pop-up shows its sonar's.
// In both orders of discovery (false: sonar 7 first, true: sonar 8 first).
struct MultibeamOperatorTwoSonars : MultibeamTwoSonars, ::testing::WithParamInterface<bool> {
  MultibeamOperatorTwoSonars() { sonar8First = GetParam(); }
};

TEST_P(MultibeamOperatorTwoSonars, EachWindowsSetupReachesOnlyItsSonar) {
  testing_support::MessageRecorder boxes;
  StartBothInOrder();
  if (HasFatalFailure()) return;
  // The sonar found second first: the library's first sonar is the other.
  const uint16_t a = sonar8First ? kSonarId + 1 : kSonarId, b = sonar8First ? kSonarId : kSonarId + 1;
  struct Setting {
    int startLines;
    const char *focus;
    bool timeDelayOff;
    uint16_t startWord, focusBits;
  };
  const Setting forB{5, "Disable", true, 625, 2 << 3}, forA{3, "1-way", false, 375, 1 << 3};
  auto matches = [](const PingConfig &c, const Setting &s) {
    return c.StartRange == s.startWord && (c.ExtMode & kFocusBits) == s.focusBits &&
           ((c.ExtMode & kTimeDelayOffBit) != 0) == s.timeDelayOff;
  };
  const Setting untouched{0, "2-way", false, 0, 0};
  auto set = [&](uint16_t id, const Setting &s) {
    SCOPED_TRACE("Talmira Setup of sonar " + std::to_string(id));
    TbaSonarForm *w = WindowOf(id);
    ASSERT_NE(w, nullptr);
    TfrmPopupTalmiraSetup *setup = OpenSetup(*w);
    ASSERT_NE(setup, nullptr);
    const QString caption = QString("Talmira Setup [ID = %1]").arg(id);
    EXPECT_TRUE(RunUntil(op, [&] { return setup->Caption() == caption; }, 10000)) << setup->Caption().toStdString();
    const size_t before = ConfigsOf(Sim(id)).size();
    TypeOver(setup->seStartRange, QString::number(s.startLines));
    QTest::keyClick(setup->seStartRange, Qt::Key_Return);
    PickIn(setup->cbFocusMode, s.focus);
    if (s.timeDelayOff) QTest::mouseClick(setup->cbBFTimeDelay, Qt::LeftButton, {}, QPoint(6, 6));
    NextConfigOf(id, before, [&](const PingConfig &c) { return matches(c, s); });
  };

  set(b, forB);
  if (HasFatalFailure()) return;
  for (const PingConfig &c : NextTwoOf(a, ConfigsOf(Sim(a)).size()))
    EXPECT_TRUE(matches(c, untouched)) << "sonar " << a << " took sonar " << b << "'s: start range " << c.StartRange
                                       << ", extended mode " << c.ExtMode;

  // A gain click in the other window runs that sonar's automatic
  // configuration: each keeps its own.
  TbaSonarForm *wa = WindowOf(a);
  ASSERT_NE(wa, nullptr);
  const size_t gainFrom = ConfigsOf(Sim(a)).size();
  const uint16_t spread = ConfigsOf(Sim(a)).back().SpreadGain;
  ClickUp(wa->SpGain());
  const PingConfig gained = NextConfigOf(a, gainFrom, [&](const PingConfig &c) { return c.SpreadGain != spread; });
  EXPECT_TRUE(matches(gained, untouched)) << "start range " << gained.StartRange << ", extended mode "
                                          << gained.ExtMode;
  for (const PingConfig &c : NextTwoOf(b, ConfigsOf(Sim(b)).size()))
    EXPECT_TRUE(matches(c, forB)) << "start range " << c.StartRange << ", extended mode " << c.ExtMode;

  set(a, forA);
  if (HasFatalFailure()) return;
  for (const PingConfig &c : NextTwoOf(b, ConfigsOf(Sim(b)).size()))
    EXPECT_TRUE(matches(c, forB)) << "sonar " << b << " took sonar " << a << "'s: start range " << c.StartRange
                                  << ", extended mode " << c.ExtMode;

  // Each pop-up shows what its sonar has.
  for (const auto &[id, s] : {std::pair{a, forA}, std::pair{b, forB}}) {
    auto *setup =
        qobject_cast<TfrmPopupTalmiraSetup *>(WindowOf(id)->SonClient()->Popup(TSonarPopupKind::TalmiraSetup));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->seStartRange->text(), QString::number(s.startLines)) << "sonar " << id;
    EXPECT_EQ(setup->cbFocusMode->currentText(), s.focus) << "sonar " << id;
    EXPECT_EQ(setup->cbBFTimeDelay->isChecked(), !s.timeDelayOff) << "sonar " << id;
  }
  EXPECT_TRUE(boxes.messages.empty());
}

// The expand and cycle keys stand in every window of an application of
// more than one window: also in the first window an application opens with
// at a start, which is made before the second.
TEST_F(MultibeamTwoSonars, EveryWindowHasTheExpandAndCycleKeysAfterARestart) {
  testing_support::MessageRecorder boxes;
  StartBothInOrder();
  if (HasFatalFailure()) return;
  auto keysEverywhere = [&] {
    int windows = 0, withKeys = 0;
    for (QDockWidget *d : op.main->AppDocks())
      if (auto *form = qobject_cast<TbaSonarForm *>(TBasicAppForm::FormOf(d))) {
        ++windows;
        withKeys += form->MultibeamView() && form->TalmiraYerkPanel()->isVisible();
      }
    return windows == 2 && withKeys == 2;
  };
  EXPECT_TRUE(RunUntil(op, keysEverywhere));
  op.Restart({"-S"});
  EXPECT_TRUE(RunUntil(op, keysEverywhere)) << "after a restart";
}

INSTANTIATE_TEST_SUITE_P(DiscoveryOrder, MultibeamOperatorTwoSonars, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Sonar8First" : "Sonar7First");
                         });

} // namespace
