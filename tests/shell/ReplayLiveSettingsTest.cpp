// A replay reads the settings recorded in its log and leaves the live
// settings as they were: the program started with a log on its command
// line, the log replayed, the layout zoomed and back, the replay window
// closed (or the program closed in the middle of the replay), and the
// settings file holds what it held after a start and close without a
// replay, key for key and byte for byte. The replay's scratch files in the
// system's temporary folder go with it.
#include "ProgramRun.h"
#include "ShellFixtures.h"

#include "TestSupport.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/settings/ReplaySettings.h"
#include "logging/Logger.h"
#include "logging/ReplayForm.h"
#include "platform/Registry.h"
#include "shell/DrosnaMainForm.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace shell_test;

namespace {

// Every key and value of a settings file, one line each: the key's path
// from its root, then the value's name, type and bytes.
std::set<std::string> StoreContents(platform::Registry &r) {
  std::set<std::string> out;
  std::function<void(platform::RegKey, const std::string &)> walk = [&](platform::RegKey key, const std::string &path) {
    out.insert(path);
    for (const platform::RegValue &v : r.Values(key)) {
      const std::vector<uint8_t> bytes(v.data.begin(), v.data.end());
      out.insert(path + " | " + v.name + " | " + std::to_string(v.type) + " | " + testing_support::ToHex(bytes));
    }
    for (const std::string &sub : r.SubKeyNames(key)) walk(r.OpenKey(key, sub), path + "\\" + sub);
  };
  for (int root = 0; root < platform::kRegRootCount; ++root)
    walk(r.RootKey(platform::RegRoot(root)), platform::RegRootName(platform::RegRoot(root)));
  return out;
}

// What one store holds and the other does not, marked "-" and "+".
std::vector<std::string> Changes(const std::set<std::string> &before, const std::set<std::string> &after) {
  std::vector<std::string> out;
  for (const std::string &line : before)
    if (!after.count(line)) out.push_back("- " + line.substr(0, 160));
  for (const std::string &line : after)
    if (!before.count(line)) out.push_back("+ " + line.substr(0, 160));
  return out;
}

TEST(ReplayLiveSettings, AReplayLeavesTheLiveSettingsAndNoScratchFilesBehind) {
  const QString sample = QString::fromStdString(testing_support::SourceFile("resources/samples/Positioning.V4LOG"));
  for (const bool replayClosedFirst : {false, true}) {
    SCOPED_TRACE(replayClosedFirst ? "the replay closed" : "the program closed while replaying");
    testing_support::MessageRecorder boxes;
    NewOperator r;
    r.PastFirstStart();
    // A start and a close: what the program writes whenever it closes (the
    // logger's settings too, which the program's end writes).
    r.Start().show();
    r.main->close();
    r.main.reset();
    TLogger &logger = *r.data.dm->Logger();
    logger.SaveSettings();
    const std::set<std::string> before = StoreContents(*r.data.settings.registry);
    // The system's temporary folder, for the program alone from here on.
    testing_support::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", testing_support::TempDir()};
    const QDir temp(QString::fromStdString(testing_support::TempDir()));
    testing_support::ScopedEnv tempEnv{"TMPDIR", temp.path().toStdString()};
    const auto scratch = [&temp] { return temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };

    logger.SetExternalSteps(true);
    TDrosnaMainForm &m = r.Start({"-P", "-R", sample});
    m.show();
    ASSERT_TRUE(logger.IsReplaying());
    for (int i = 0; i < 30 && logger.NextStepInterval() >= 0; ++i) logger.ReplayStep();
    // Windows > Zoom, and back: the layout is kept and taken again.
    ASSERT_TRUE(m.Items().zoom->isEnabled());
    m.Items().zoom->trigger();
    m.Items().zoom->trigger();
    // The replay's relative chart lies in a scratch folder of its own.
    EXPECT_FALSE(scratch().isEmpty());
    if (replayClosedFirst) {
      // The replay window closed: the live application is back, as the
      // operator left it.
      ASSERT_NE(logger.ReplayForm(), nullptr);
      logger.ReplayForm()->close();
      ASSERT_FALSE(logger.IsReplaying());
      EXPECT_EQ(m.OpenAppName(), "Sonar");
    } else {
      r.main->close();
      r.main.reset();
      EXPECT_FALSE(logger.IsReplaying());
    }
    EXPECT_EQ(Changes(before, StoreContents(*r.data.settings.registry)), std::vector<std::string>{});
    EXPECT_EQ(scratch(), QStringList{});
    EXPECT_TRUE(boxes.messages.empty());
  }
}

// The program itself, replaying the log named on its command line, asked
// from outside to end (a logout, kill): it closes as the operator closes
// it, leaving the live settings as a start and close without a replay
// leaves them and none of the replay's scratch files.
TEST(ReplayLiveSettings, TheProgramEndedFromOutsideWhileReplayingClosesAsTheOperatorCloses) {
  const std::string dir = testing_support::TempDir();
  const std::string registry = dir + "/registry.db", home = dir + "/home";
  PrepareSettings(registry, home);
  QProcessEnvironment env = ProgramEnvironment(dir, registry, home);
  const QString program = ProgramCopy();
  {
    // A start and a close.
    QProcessEnvironment probe = env;
    probe.insert("DROSNA_STARTUP_PROBE", "1");
    QProcess p;
    p.setProcessEnvironment(probe);
    p.start(program, {"-P"});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  }
  const std::set<std::string> before = StoreContents(*platform::Registry::Open(registry));

  const QDir temp(QString::fromStdString(testing_support::TempDir()));
  env.insert("TMPDIR", temp.path());
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(testing_support::TempDir()));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program,
          {"-P", "-R", QString::fromStdString(testing_support::SourceFile("resources/samples/Positioning.V4LOG"))});
  // Replaying: its navigation window has made the relative chart in a
  // scratch folder.
  ASSERT_TRUE(testing_support::WaitFor([&] { return !temp.entryList({"Drosna-*"}, QDir::Dirs).isEmpty(); }, 120000))
      << p.readAllStandardError().toStdString();
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
  EXPECT_EQ(Changes(before, StoreContents(*platform::Registry::Open(registry))), std::vector<std::string>{});
}

// A replay that never ended (the program killed with SIGKILL, a power cut)
// leaves the recorded settings below "\V4Log": the next start removes them
// before anything reads the settings, and the live settings are what a
// start and close left. While another running program replays into the
// same store, a start leaves its tree alone.
TEST(ReplayLiveSettings, TheNextStartRemovesWhatAKilledReplayLeft) {
  const std::string dir = testing_support::TempDir();
  const std::string registry = dir + "/registry.db", home = dir + "/home";
  PrepareSettings(registry, home);
  QProcessEnvironment env = ProgramEnvironment(dir, registry, home);
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(testing_support::TempDir()));
  QProcessEnvironment probe = env;
  probe.insert("DROSNA_STARTUP_PROBE", "1");
  const QString program = ProgramCopy();
  const auto startAndClose = [&] {
    QProcess p;
    p.setProcessEnvironment(probe);
    p.start(program, {"-P"});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  };
  const auto replayTree = [&registry] {
    return platform::Registry::Open(registry)->OpenKey(platform::RegRoot::CurrentUser, "\\V4Log") != 0;
  };
  startAndClose();
  const std::set<std::string> before = StoreContents(*platform::Registry::Open(registry));

  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program,
          {"-P", "-R", QString::fromStdString(testing_support::SourceFile("resources/samples/Positioning.V4LOG"))});
  ASSERT_TRUE(testing_support::WaitFor(replayTree, 120000)) << p.readAllStandardError().toStdString();
  ::kill(pid_t(p.processId()), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_TRUE(replayTree()) << "the killed replay's settings";

  startAndClose();
  EXPECT_FALSE(replayTree());
  EXPECT_EQ(Changes(before, StoreContents(*platform::Registry::Open(registry))), std::vector<std::string>{});

  // A replay running in another program (this one) keeps its settings.
  auto store = platform::Registry::Open(registry);
  TReplaySettingsLock held(*store);
  ASSERT_TRUE(held.TryLock());
  {
    TRegistryCtrl reg;
    reg.SetRegistry(store);
    reg.WriteString("\\V4Log\\SOFTWARE\\Brekkanso\\Drosna", "Caption", "Replayed");
  }
  startAndClose();
  EXPECT_TRUE(replayTree());
  held.Unlock();
  startAndClose();
  EXPECT_FALSE(replayTree());
}

// A log named at the start opens its application where the log recorded
// the main window; once the replay ends, the live application opens where
// the operator keeps it, and that is the place it keeps.
TEST(ReplayLiveSettings, AfterALogNamedAtTheStartTheLiveApplicationTakesItsOwnPlace) {
  testing_support::MessageRecorder boxes;
  NewOperator r;
  r.PastFirstStart();
  TRegistryCtrlV4 &reg = *r.data.dm->AppReg();
  TLogger &logger = *r.data.dm->Logger();
  // A log recorded with the window at the top left.
  reg.WriteRect("Apps\\Sonar", "Position", TRect{0, 0, 600, 450});
  const std::string log = r.data.home + "/Survey.V4LOG";
  ASSERT_TRUE(RecordLog(r.data, log));
  // Since then the operator keeps it elsewhere.
  r.Start().setGeometry(100, 50, 600, 450);
  r.main->show();
  r.main->close();
  r.main.reset();
  const TRect live = reg.ReadRect("Apps\\Sonar", "Position", {});
  ASSERT_EQ(live.Left, 100);

  logger.SetExternalSteps(true);
  TDrosnaMainForm &m = r.Start({"-P", QString::fromStdString(log)});
  m.show();
  ASSERT_TRUE(logger.IsReplaying());
  const QPoint livePlace(live.Left, live.Top);
  EXPECT_NE(m.geometry().topLeft(), livePlace) << "the recorded place";
  logger.ReplayForm()->close();
  ASSERT_EQ(m.OpenAppName(), "Sonar");
  EXPECT_EQ(m.geometry().topLeft(), livePlace);
  r.main->close();
  r.main.reset();
  const TRect after = reg.ReadRect("Apps\\Sonar", "Position", {});
  EXPECT_EQ(std::vector<int>({after.Left, after.Top, after.Right, after.Bottom}),
            std::vector<int>({live.Left, live.Top, live.Right, live.Bottom}));
}

} // namespace
