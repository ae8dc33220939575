// The program's start: one instance per program file across real
// processes, the splash, the window position helpers, and the program
// itself started and closed once.

#include "shell/Startup.h"
#include "ProgramRun.h"
#include "ShellFixtures.h"
#include "TestSupport.h"
#include "core/settings/RegistryCtrlV4.h"
#include "platform/Prompt.h"
#include "shell/DataMod.h"
#include "shell/SplashScreen.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include <QFile>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace shell_test;

namespace {

const char *const kLockVar = "DROSNA_SHELL_TEST_LOCK";

// Starts this test program as the worker below, holding the lock of a
// program path until its input closes.
std::unique_ptr<QProcess> StartLockHolder(const QString &programPath) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kLockVar, programPath);
  p->setProcessEnvironment(env);
  p->start(QCoreApplication::applicationFilePath(), testing_support::WorkerArguments("LockHolder"));
  return p;
}

// Waits for the worker's line (tests only: blocking is fine here).
bool WaitForLine(QProcess &p, const QByteArray &line) {
  for (;;) {
    while (!p.canReadLine())
      if (!p.waitForReadyRead(60000)) return false;
    if (p.readLine().trimmed() == line) return true;
  }
}

} // namespace

// The worker: holds the lock of the program path it is given until its
// input closes.
DROSNA_TEST_WORKER(LockHolder) {
  const QString path = qEnvironmentVariable(kLockVar);
  TSingleInstance instance;
  ASSERT_TRUE(instance.CheckPrevious(path));
  std::printf("locked\n");
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
}

TEST(SingleInstance, OneStartPerProgramFileAcrossProcesses) {
  const QString path = QString::fromStdString(testing_support::TempDir()) + "/bin/drosna";
  const QString other = QString::fromStdString(testing_support::TempDir()) + "/bin/drosna";
  auto holder = StartLockHolder(path);
  ASSERT_TRUE(WaitForLine(*holder, "locked"));

  // A second start of the same file ends; a copy in another folder runs.
  {
    TSingleInstance second;
    EXPECT_FALSE(second.CheckPrevious(path));
    TSingleInstance copy;
    EXPECT_TRUE(copy.CheckPrevious(other));
    // Whether this process is the running start (the UDP link asks).
    EXPECT_FALSE(TSingleInstance::HeldByThisProcess(path));
    EXPECT_TRUE(TSingleInstance::HeldByThisProcess(other));
  }
  // The first process dies without a word: the next start runs.
  ::kill(pid_t(holder->processId()), SIGKILL);
  ASSERT_TRUE(holder->waitForFinished(60000));
  TSingleInstance next;
  EXPECT_TRUE(next.CheckPrevious(path));
  EXPECT_TRUE(TSingleInstance::HeldByThisProcess(path));
  EXPECT_NE(TSingleInstance::LockFileName(path), TSingleInstance::LockFileName(other));
}

TEST(SingleInstance, ASecondStartOfTheProgramEndsAtOnceAndShowsTheRunningOne) {
  const QString program = ProgramCopy();
  TSingleInstance first;
  ASSERT_TRUE(first.CheckPrevious(program));
  int shown = 0;
  first.ListenForLaterStarts(program, [&] { ++shown; });
  const ProgramRun run = RunProgram(true, program);
  // It says why it ended, and not with the code of a start that ran.
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("Drosna Pro is already running; its window is brought to the front."))
      << run.err.toStdString();
  EXPECT_EQ(run.out.indexOf("datamod"), -1) << run.out.toStdString();
  EXPECT_TRUE(testing_support::WaitFor([&] { return shown == 1; }));
  // Whatever else reaches the socket shows nothing.
  {
    QLocalSocket stranger;
    stranger.connectToServer(TSingleInstance::ShowRequestSocketName(program));
    ASSERT_TRUE(stranger.waitForConnected(testing_support::kWaitMs));
    stranger.write("open /etc/passwd\n");
    stranger.waitForBytesWritten(testing_support::kWaitMs);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(TSingleInstance::AskRunningStartToShow(program));
  EXPECT_TRUE(testing_support::WaitFor([&] { return shown == 2; }));
}

TEST(SingleInstance, ASecondStartWithNoRunningWindowToShowStillSaysWhy) {
  // The lock held by a start that does not listen (a start of an older
  // program, or one still coming up): the second start still says why.
  const QString program = ProgramCopy();
  TSingleInstance first;
  ASSERT_TRUE(first.CheckPrevious(program));
  const ProgramRun run = RunProgram(true, program);
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("Drosna Pro is already running.")) << run.err.toStdString();
}

// Start to close, once, in the sanitizer build: the whole core comes up,
// the main window shows, closing it shuts everything down with no leak,
// and nothing goes wrong enough to reach the event log.
TEST(Program, StartsAndClosesCleanly) {
  // A copy, so that another run of this test at the same time (the test
  // program run whole, a second build) does not find it already running.
  const ProgramRun run = RunProgram(true, ProgramCopy());
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_NE(run.out.indexOf("datamod "), -1) << run.out.toStdString();
  EXPECT_NE(run.out.indexOf("mainwindow "), -1) << run.out.toStdString();
  EXPECT_EQ(run.err.indexOf("Sanitizer"), -1) << run.err.toStdString();
  EXPECT_EQ(run.err.indexOf("runtime error"), -1) << run.err.toStdString();
  EXPECT_EQ(testing_support::ReadFile(run.home + "/EventLog.txt"), "");
}

// A serial line that does not open is told in a message box that waits for
// no answer; closing the main window while it stands still ends the
// program (the box does not keep it running until its OK is pressed).
TEST(Program, ClosingTheMainWindowEndsItWhileAMessageStands) {
  const ProgramRun run = RunProgram(true, ProgramCopy(), {}, false, [](TRegistryCtrlV4 &reg, const std::string &dir) {
    reg.WriteByte("Comms\\Sonar", "ComDevice", 1);
    reg.WriteBool("Comms\\Sonar", "Enabled", true);
    reg.WriteInteger("Comms\\Sonar", "Port", 21);
    reg.WriteString("System\\SerialPorts", "COM21", dir + "/gone21");
  });
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_NE(run.out.indexOf("mainwindow "), -1) << run.out.toStdString();
  EXPECT_NE(testing_support::ReadFile(run.home + "/EventLog.txt").find("COM21"), std::string::npos)
      << "the line's failure was told";
  EXPECT_EQ(run.err.indexOf("Sanitizer"), -1) << run.err.toStdString();
}

// A new operator starts the program on the sample log: it opens and
// replays at once (no wizard waits for an answer), closes cleanly, and the
// wizard stays due for the next plain start.
TEST(Program, ANewOperatorsStartOnTheSampleLogNeedsNoAnswer) {
  const ProgramRun run =
      RunProgram(true, ProgramCopy(),
                 {QString::fromStdString(testing_support::SourceFile("resources/samples/ScanningSonar.V4LOG"))}, true);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_NE(run.out.indexOf("mainwindow "), -1) << run.out.toStdString();
  EXPECT_EQ(run.err.indexOf("Sanitizer"), -1) << run.err.toStdString();
  auto old = platform::SetDefaultRegistry(platform::Registry::Open(run.registry));
  {
    TRegistryCtrlV4 reg;
    reg.SetRegPath(TDataMod::kRegPath);
    reg.Loaded();
    EXPECT_TRUE(reg.ReadBool("\\", "firstRun", false));
  }
  platform::SetDefaultRegistry(old);
}

// Messages without a caption of their own say the program's title; no
// window's title gets it added ("Application Setup Wizard" was cut to
// "Application Set...d" in its title bar by " - Drosna Pro").
TEST(Program, ItsTitleNamesMessagesAndLeavesWindowTitlesAlone) {
  const QString before = platform::DefaultCaption();
  UseProgramTitle();
  EXPECT_EQ(platform::DefaultCaption(), "Drosna Pro");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
  platform::SetDefaultCaption(before);
}

// The splash holds its full two seconds in sight, also when its timer
// fires early (as a coarse timer may, by up to a twentieth of it), counted
// from when it is on the screen: a window manager maps it some time after
// the show call, and the window system paints it once it is there (it held
// 1,955 ms in sight, its seconds counted from the show call).
TEST(Splash, ShowsTheVersionAndClosesOnlyAfterTwoSecondsInSight) {
  TSplashScreen splash(QStringLiteral("Version 2.25 (Build 591)"));
  EXPECT_EQ(splash.size(), QSize(320, 190));
  EXPECT_EQ(splash.labVersion->text(), "Version 2.25 (Build 591)");
  EXPECT_EQ(splash.Timer1.interval(), 2000);
  QElapsedTimer clock;
  qint64 paintedAt = -1, doneAt = -1;
  struct TPaintSeen : QObject {
    std::function<void()> seen;
    bool eventFilter(QObject *, QEvent *e) override {
      if (e->type() == QEvent::Paint) seen();
      return false;
    }
  } watch;
  watch.seen = [&] {
    if (paintedAt < 0) paintedAt = clock.elapsed();
  };
  splash.installEventFilter(&watch);
  splash.OnTimerDone = [&] { doneAt = clock.elapsed(); };
  // The window system takes its time to put the window up: nothing is
  // painted until it is there.
  splash.setUpdatesEnabled(false);
  clock.start();
  splash.show();
  EXPECT_FALSE(splash.close());
  EXPECT_TRUE(splash.isVisible());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QCoreApplication::processEvents();
  EXPECT_EQ(paintedAt, -1);
  splash.setUpdatesEnabled(true);
  QMetaObject::invokeMethod(&splash.Timer1, "timeout"); // the timer, early
  EXPECT_EQ(doneAt, -1);
  EXPECT_FALSE(splash.close());
  ASSERT_TRUE(testing_support::WaitFor([&] { return doneAt >= 0; }));
  ASSERT_GE(paintedAt, 300);
  EXPECT_GE(doneAt - paintedAt, TSplashScreen::kHoldMs);
  EXPECT_TRUE(splash.MayClose());
  EXPECT_TRUE(splash.close());
}

TEST(FormPos, KeptOnTheScreenAndReadBack) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  QWidget form;
  form.show();
  struct Case {
    TAppCmdFormPos set;
    QRect expected;
  } cases[] = {
      {{0, 0, 0, screen.width() + 500, screen.height() + 300}, QRect(0, 0, screen.width(), screen.height())},
      {{0, screen.width() - 100, 10, 300, 200}, QRect(screen.width() - 300, 10, 300, 200)},
      // No width or height would take the window off the screen.
      {{0, 10, 10, 0, 0}, QRect(10, 10, 20, 20)},
  };
  for (const Case &c : cases) {
    SetFormPos(&form, c.set);
    TAppCmdFormPos got;
    GetFormPos(&form, got);
    EXPECT_EQ(QRect(got.Left, got.Top, got.Width, got.Height), c.expected);
    EXPECT_EQ(got.WindowState, 0);
  }
  struct Border {
    uint8_t style, icons, iconsBack;
  } borders[] = {{1, 0x03, 0x03}, {2, 0x07, 0x07}, {0, 0x07, 0x00}, {5, 0x01, 0x01}};
  for (const Border &b : borders) {
    TAppCmdFormBorder border;
    border.BorderStyle = b.style;
    border.BorderIcons = b.icons;
    border.BorderWidth = 4;
    SetFormBorder(&form, border);
    TAppCmdFormBorder back;
    GetFormBorder(&form, back);
    EXPECT_EQ(back.BorderStyle, b.style);
    EXPECT_EQ(back.BorderIcons, b.iconsBack) << int(b.style);
    EXPECT_EQ(back.BorderWidth, 4);
  }
}

TEST(Startup, AProgramThatCannotStartIsSaidAndNothingWaits) {
  QObject owner;
  EXPECT_FALSE(RunAndWait(QStringLiteral("/nonexistent/regsvr32"), {"/s"}, &owner));
  int exit = -2;
  ASSERT_TRUE(RunAndWait(QStringLiteral("/bin/sh"), {"-c", "exit 3"}, &owner, [&](int code) { exit = code; }));
  EXPECT_EQ(exit, -2); // the ending comes from the event loop
  ASSERT_TRUE(testing_support::WaitFor([&] { return exit != -2; }));
  EXPECT_EQ(exit, 3);
}
