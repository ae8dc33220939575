#pragma once
// The program of this build run as a process of its own by the tests:
// where it lies, the settings a past first start leaves, its environment,
// and one run to its end.

#include "TestSupport.h"
#include "core/settings/RegistryCtrlV4.h"
#include "platform/Registry.h"
#include "shell/DataMod.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <string>
#include <unistd.h>

namespace shell_test {

using testing_support::ScopedEnv;

// The program of the same build: this test program lives in tests/shell.
inline QString ProgramPath() {
  return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../app/drosna")).absolutePath();
}

// The program run once, offscreen, on its own settings and data folder.
struct ProgramRun {
  int exitCode = -1;
  QString out, err;
  std::string home, registry;
};

// A copy of the program in a folder of its own (its own single-instance
// lock): a hard link where the file system allows one.
inline QString ProgramCopy() {
  const std::string copy = testing_support::TempDir() + "/drosna";
  if (::link(ProgramPath().toLocal8Bit().constData(), copy.c_str()) != 0)
    QFile::copy(ProgramPath(), QString::fromStdString(copy));
  return QString::fromStdString(copy);
}

// Settings a test adds to those of a past first start.
using ExtraSettings = std::function<void(TRegistryCtrlV4 &reg, const std::string &dir)>;

// The settings a first start leaves, but for the first-run wizard (a
// dialog the operator answers).
inline void PrepareSettings(const std::string &registryFile, const std::string &home,
                            const ExtraSettings &extra = {}) {
  ScopedEnv homeEnv("DROSNA_HOME", home);
  auto old = platform::SetDefaultRegistry(platform::Registry::Open(registryFile));
  {
    TRegistryCtrlV4 reg;
    reg.SetRegPath(TDataMod::kRegPath);
    reg.Loaded();
    reg.WriteBool("\\", "firstRun", false);
    // Servers on ports the system picks: a program already running on this
    // computer (an operator's, another test's) holds the default ones, and
    // the run would note that in its event log.
    reg.WriteInteger("System", "ExchangePort", 0);
    reg.WriteInteger("System", "AppCommandPort", 0);
    if (extra) extra(reg, home);
  }
  platform::SetDefaultRegistry(old);
}

// The environment of a run of the program: offscreen, on a settings file
// and a data folder of its own; dir holds the leak checker's list.
inline QProcessEnvironment ProgramEnvironment(const std::string &dir, const std::string &registry,
                                              const std::string &home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DROSNA_REGISTRY", QString::fromStdString(registry));
  env.insert("DROSNA_HOME", QString::fromStdString(home));
  // Leaks of the program are errors; the toolkit's own and the system
  // libraries' allocations at exit are not the program's.
  env.insert("ASAN_OPTIONS", "detect_leaks=1");
  const std::string supp = dir + "/lsan.supp";
  testing_support::WriteFile(supp, "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:libdbus\nleak:ld-linux\n");
  env.insert("LSAN_OPTIONS", QString::fromStdString("suppressions=" + supp + ":print_suppressions=0"));
  return env;
}

// fresh: an empty settings store and data folder, as a new operator's
// first start has them (the wizard is due unless the arguments name a log
// or an application).
inline ProgramRun RunProgram(bool probe, const QString &program = ProgramPath(), const QStringList &arguments = {},
                             bool fresh = false, const ExtraSettings &extra = {}) {
  ProgramRun run;
  const std::string dir = testing_support::TempDir();
  run.home = dir + "/home";
  run.registry = dir + "/registry.db";
  if (!fresh) PrepareSettings(dir + "/registry.db", run.home, extra);
  QProcess p;
  QProcessEnvironment env = ProgramEnvironment(dir, run.registry, run.home);
  if (probe) env.insert("DROSNA_STARTUP_PROBE", "1");
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(p.readAllStandardError());
  return run;
}

} // namespace shell_test
