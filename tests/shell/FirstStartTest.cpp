// The start a new operator makes: an empty settings store and data folder,
// the setup wizard over the main window (finished, or cancelled), and the
// sample log replayed into a sonar picture. A log or an application named
// on the command line opens without the wizard, which waits for the next
// plain start.
#include "ShellFixtures.h"
#include "WhenModal.h"

#include "LayoutCheck.h"
#include "core/base/TimerList.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "logging/ReplayForm.h"
#include "shell/AppWizard.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace shell_test;
using testing_support::LayoutFaults;
using testing_support::WhenModal;

extern const char *const DrosnaSourceDir;

namespace {

using Faults = std::vector<std::string>;

std::string SampleLog() { return std::string(DrosnaSourceDir) + "/resources/samples/ScanningSonar.V4LOG"; }

TbaSonarForm *SonarWindow(TDrosnaMainForm &main) {
  for (QDockWidget *d : main.AppDocks())
    if (auto *form = qobject_cast<TbaSonarForm *>(TBasicAppForm::FormOf(d))) return form;
  return nullptr;
}

void Click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// Log > Play with the sample log chosen in the file dialog, replayed to its
// end; the number of lines the sonar window plotted.
int PlaySampleLog(NewOperator &op) {
  TLogger &logger = *op.data.dm->Logger();
  logger.FileDialog = [](const TLogFileDialogRequest &, std::string &name) {
    name = SampleLog();
    return true;
  };
  logger.SetExternalSteps(true);
  op.main->Items().play->trigger();
  EXPECT_TRUE(logger.IsReplaying());
  TbaSonarForm *sonar = SonarWindow(*op.main);
  if (!sonar) return -1;
  int plotted = 0;
  sonar->SonPlotter()->OnPeak = [&](TSonPlot *, int, int) { ++plotted; };
  while (logger.NextStepInterval() >= 0) logger.ReplayStep();
  return plotted;
}

// The sonar picture of the sample: lines in 200 bearing slots, painted
// over the plot's background.
void ExpectSamplePicture(TbaSonarForm &sonar) {
  TSonPlot &plot = *sonar.SonPlotter();
  int stored = 0;
  for (int slot = 0; slot < 6400; slot += 32) stored += plot.Line(slot) != nullptr;
  EXPECT_EQ(stored, 200);
  const QImage picture = plot.grab().toImage();
  const QRgb background = picture.pixel(1, 1);
  int painted = 0;
  for (int y = 0; y < picture.height(); y += 2)
    for (int x = 0; x < picture.width(); x += 2) painted += picture.pixel(x, y) != background;
  EXPECT_GT(painted, picture.width() * picture.height() / 4 / 10) << "the plot shows the sample's echoes";
}

} // namespace

// Finished: the wizard comes over the main window (the default application
// already open behind it), proposes a name no application has, and its
// application opens; the sample log then paints its picture there.
TEST(FirstStart, TheWizardMakesTheApplicationAndTheSampleLogPaintsInIt) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  TRegistryCtrlV4 &reg = *op.data.dm->AppReg();
  ASSERT_TRUE(reg.ReadBool("\\", "firstRun", false)) << "a new store starts with the wizard";
  op.Start();
  EXPECT_FALSE(reg.ReadBool("\\", "firstRun", true));
  EXPECT_TRUE(op.main->WizardDue());
  EXPECT_EQ(op.main->OpenAppName(), "Sonar");

  bool driven = false;
  op.main->show();
  WhenModal<TAppWizardFrm>([&](TAppWizardFrm *w) {
    EXPECT_TRUE(op.main->isVisible()) << "the main window stands behind the wizard";
    EXPECT_EQ(w->parentWidget(), op.main.get());
    EXPECT_EQ(LayoutFaults(w), Faults{}) << "add or remove";
    Click(w->btnNext);
    EXPECT_EQ(LayoutFaults(w), Faults{}) << "devices";
    Click(w->cbSonar);
    Click(w->btnNext);
    EXPECT_EQ(w->Page(), TAppWizardFrm::pgSonar);
    EXPECT_EQ(LayoutFaults(w), Faults{}) << "sonars";
    Click(w->btnNext); // one window: no layout page
    EXPECT_EQ(w->Page(), TAppWizardFrm::pgSave);
    EXPECT_EQ(LayoutFaults(w), Faults{}) << "name";
    EXPECT_EQ(w->edName->text(), "Sonar 2") << "\"Sonar\" exists already";
    Click(w->btnFinish);
    driven = true;
  });
  QCoreApplication::processEvents();
  ASSERT_TRUE(driven);
  EXPECT_FALSE(op.main->WizardRunning());
  EXPECT_EQ(op.main->OpenAppName(), "Sonar 2");
  EXPECT_EQ(reg.CurrentApp(), "Sonar 2");
  TbaSonarForm *live = SonarWindow(*op.main);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->SonClient()->Node(), 2);

  EXPECT_GE(PlaySampleLog(op), 399);
  TbaSonarForm *replay = SonarWindow(*op.main);
  ASSERT_NE(replay, nullptr);
  EXPECT_TRUE(replay->Replaying());
  ExpectSamplePicture(*replay);
  EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.front().text.toStdString();
}

// Cancelled: the default application stays, the wizard does not come back
// at the next start, and the sample log paints.
TEST(FirstStart, ACancelledWizardLeavesTheDefaultApplication) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.Start();
  bool driven = false;
  op.main->show();
  WhenModal<TAppWizardFrm>([&](TAppWizardFrm *w) {
    Click(w->btnNext);
    Click(w->btnCancel);
    driven = true;
  });
  QCoreApplication::processEvents();
  ASSERT_TRUE(driven);
  EXPECT_EQ(op.main->OpenAppName(), "Sonar");
  EXPECT_FALSE(op.data.dm->AppReg()->ReadBool("\\", "firstRun", true));
  EXPECT_GE(PlaySampleLog(op), 399);
  TbaSonarForm *replay = SonarWindow(*op.main);
  ASSERT_NE(replay, nullptr);
  ExpectSamplePicture(*replay);

  // The next start has no wizard.
  op.data.dm->Logger()->CloseReplayForm();
  op.main.reset();
  op.Start();
  EXPECT_FALSE(op.main->WizardDue());
  EXPECT_TRUE(boxes.messages.empty());
  // Its nodes tick: the closing main window stopped the tick, the new one
  // runs it again.
  int ticks = 0;
  std::unique_ptr<TTimerClient> client(TTimerClient::CreateWithEvent(nullptr, [&](QObject *) { ++ticks; }));
  AddTimerClient(op.data.dm->TimerList(), client.get());
  op.data.dm->TimerList()->Tick();
  EXPECT_EQ(ticks, 1);
}

// A log named on the command line replays at once, as Log > Play replays
// one (Stop on, Record and Log Setup off), and the wizard waits for the
// next plain start; an application named there opens without it too.
TEST(FirstStart, ALogOrApplicationOnTheCommandLineOpensWithoutTheWizard) {
  testing_support::MessageRecorder boxes;
  {
    NewOperator op;
    op.data.dm->Logger()->SetExternalSteps(true);
    op.Start({QString::fromStdString(SampleLog())});
    EXPECT_FALSE(op.main->WizardDue());
    EXPECT_TRUE(op.data.dm->AppReg()->ReadBool("\\", "firstRun", false)) << "kept for the next plain start";
    ASSERT_TRUE(op.data.dm->Logger()->IsReplaying());
    const auto &items = op.main->Items();
    const auto &buttons = op.main->Buttons();
    EXPECT_TRUE(items.play->isChecked());
    for (QAction *a : {items.stop, buttons.stop}) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    for (QAction *a : {items.record, items.logSetup, buttons.record, buttons.fileSetup})
      EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    ASSERT_NE(SonarWindow(*op.main), nullptr);
    // Closing the replay window ends the replay; the program goes on live
    // (nothing takes it for the program's last window).
    op.main->show();
    QCoreApplication::processEvents();
    int lastClosed = 0;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, op.main.get(), [&] { ++lastClosed; });
    ASSERT_NE(op.data.dm->Logger()->ReplayForm(), nullptr);
    op.data.dm->Logger()->ReplayForm()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(op.data.dm->Logger()->IsReplaying());
    EXPECT_EQ(lastClosed, 0);
    EXPECT_TRUE(op.main->isVisible());
    EXPECT_EQ(op.main->OpenAppName(), "Sonar");
    ASSERT_NE(SonarWindow(*op.main), nullptr);
    EXPECT_FALSE(SonarWindow(*op.main)->Replaying());
    EXPECT_FALSE(items.stop->isEnabled());
    EXPECT_TRUE(items.record->isEnabled());
  }
  {
    NewOperator op;
    op.Start({QStringLiteral("Setup")});
    EXPECT_FALSE(op.main->WizardDue());
    EXPECT_EQ(op.main->OpenAppName(), "Setup");
  }
  EXPECT_TRUE(boxes.messages.empty());
}

// A log that cannot be replayed, named on the command line: said without
// waiting for anyone (the command server is open by then), and the
// requested application opens live.
TEST(FirstStart, ABadLogOnTheCommandLineIsSaidWithoutHoldingTheStart) {
  std::vector<bool> serverOpenAtMessage;
  NewOperator op;
  const std::string bad = op.data.home + "/bad.V4LOG";
  testing_support::WriteFile(bad, "not a log");
  auto old = platform::SetMessageHandler([&](const platform::MessageRequest &r) {
    EXPECT_TRUE(r.modeless) << r.text.toStdString();
    serverOpenAtMessage.push_back(op.data.server && op.data.server->open);
    return platform::mbOK;
  });
  op.Start({QString::fromStdString(bad)});
  platform::SetMessageHandler(old);
  EXPECT_EQ(serverOpenAtMessage, std::vector<bool>{true});
  EXPECT_FALSE(op.data.dm->Logger()->IsReplaying());
  EXPECT_EQ(op.main->OpenAppName(), "Sonar");
}
