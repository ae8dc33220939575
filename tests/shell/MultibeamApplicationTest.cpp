// A multibeam application as a new operator makes it: the setup wizard at
// the first start, its "Talmira" window pointed at the multibeam head of
// node 100, a multibeam sonar (the simulator) answering on loopback UDP
// through the multibeam library, and the window turning into the multibeam
// view with the sonar's fan drawn, again when the application is opened
// the next time.
#include "ShellFixtures.h"
#include "WhenModal.h"

#include "LayoutCheck.h"
#include "links/MultibeamLibrary.h"
#include "links/QelLinks.h"
#include "shell/AppWizard.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"
#include "sonar/window/SonarMultibeamView.h"
#include "tools/multibeamsim/MultibeamSim.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace shell_test;
using testing_support::LayoutFaults;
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
  op.Start();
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
  ASSERT_TRUE(driven);
  ASSERT_EQ(op.main->OpenAppName(), "Talmira");
  TbaSonarForm *w = MultibeamWindow(*op.main);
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

} // namespace
