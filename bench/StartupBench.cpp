// Start-up: the data module built and ready, the main window built and
// shown, in this process; and the whole program from process start to its
// main window shown, less the splash's fixed 2000 ms hold. Goal: under 1 s.

#include "core/globals/ConGlobals.h"
#include "platform/Registry.h"
#include "shell/DataMod.h"
#include "shell/DrosnaMainForm.h"
#include "core/settings/RegistryCtrlV4.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// A settings file and data folder of the benchmark's own.
struct Scratch {
  QTemporaryDir dir;
  std::shared_ptr<platform::Registry> old;
  Scratch() {
    qputenv("DROSNA_HOME", (dir.path() + "/home").toUtf8());
    old = platform::SetDefaultRegistry(platform::Registry::Open((dir.path() + "/registry.db").toStdString()));
  }
  ~Scratch() { platform::SetDefaultRegistry(old); }
};

void BM_DataModuleReady(benchmark::State &state) {
  Scratch scratch;
  { TDataMod first; } // the settings file is filled from the defaults once
  for (auto _ : state) {
    auto dm = std::make_unique<TDataMod>();
    benchmark::DoNotOptimize(dm.get());
    state.PauseTiming();
    dm.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DataModuleReady)->Unit(benchmark::kMillisecond);

void BM_MainWindowShown(benchmark::State &state) {
  Scratch scratch;
  TDataMod dm;
  dm.AppReg()->WriteBool("\\", "firstRun", false);
  TAppClassTable classes;
  for (auto _ : state) {
    auto form = std::make_unique<TDrosnaMainForm>(dm, classes);
    form->show();
    QCoreApplication::processEvents();
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond);

// The program as an operator starts it, offscreen: from process start to
// the main window shown, less the splash's hold.
void BM_ProgramStartToMainWindow(benchmark::State &state) {
  QTemporaryDir dir;
  {
    // Settings filled from the defaults with the first-run wizard off (it
    // is a dialog the operator answers).
    qputenv("DROSNA_HOME", (dir.path() + "/home").toUtf8());
    auto old = platform::SetDefaultRegistry(platform::Registry::Open((dir.path() + "/registry.db").toStdString()));
    {
      TRegistryCtrlV4 reg;
      reg.SetRegPath(TDataMod::kRegPath);
      reg.Loaded();
      reg.WriteBool("\\", "firstRun", false);
    }
    platform::SetDefaultRegistry(old);
  }
  double splash = 0;
  for (auto _ : state) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DROSNA_REGISTRY", dir.path() + "/registry.db");
    env.insert("DROSNA_HOME", dir.path() + "/home");
    env.insert("DROSNA_STARTUP_PROBE", "1");
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../app/drosna")).absolutePath(), {});
    double shown = -1;
    splash = 0;
    while (shown < 0 && p.waitForReadyRead(30000)) {
      while (p.canReadLine()) {
        const QByteArray line = p.readLine().trimmed();
        if (line.startsWith("splash ")) splash = line.mid(7).toDouble();
        if (line.startsWith("mainwindow ")) shown = double(t.nsecsElapsed()) / 1e6;
      }
    }
    if (shown < 0) {
      state.SkipWithError("the program did not show its main window");
      break;
    }
    state.SetIterationTime((shown - splash) / 1000.0);
    state.PauseTiming();
    p.waitForFinished(30000);
    state.ResumeTiming();
  }
  state.counters["splash_ms"] = splash;
}
BENCHMARK(BM_ProgramStartToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
