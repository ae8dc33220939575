// Logging throughput through the logger (the exchange's log hook, limits and
// all), unpaced replay of a log back into an exchange, and the pace of a
// dense log replayed in Sync.

#include "core/exchange/ConExchange.h"
#include "core/base/DateTime.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Logger.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TConMsg Record1K(TDateTime stamp) {
  TConMsg m(1024);
  for (size_t i = kMsgHdrLen; i < m.Size(); ++i) m.Data()[i] = uint8_t(i * 13);
  m.SetStamp(stamp);
  m.Data()[10] = 6;
  m.Data()[11] = 255;
  m.Data()[12] = 40;
  m.Data()[13] = 0x80;
  m.Data()[14] = 6;
  return m;
}

class Sink : public TConNode {
public:
  explicit Sink(TBasicConExchange *x) {
    SetNode(6);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~Sink() override { SetActive(false); }
  void Write(const TConMsg &msg) override { bytes += msg.Size(); }
  uint64_t bytes = 0;
};

struct Setup {
  Setup() : dir(fs::temp_directory_path() / ("drosna-loggerbench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    old = platform::SetDefaultRegistry(platform::Registry::OpenMemory());
    x.SetActive(true);
    logger.SetRegCtrl(&reg);
    logger.SetConnection(&x);
    logger.Loaded();
    logger.SetExternalSteps(true);
  }
  ~Setup() {
    logger.LogOff();
    logger.CloseReplayForm();
    std::error_code ec;
    fs::remove_all(dir, ec);
    platform::SetDefaultRegistry(old);
  }
  fs::path dir;
  std::shared_ptr<platform::Registry> old;
  TRegistryCtrl reg;
  TConExchange x;
  TLogger logger;
};

constexpr int kRecords = 64 * 1024; // 64 MB of 1 KB records per log

// Records through the exchange's log hook; the logger's end-of-turn flush
// runs every 64 records, as it would on a busy event loop.
void BM_LoggerThroughput(benchmark::State &state) {
  Setup s;
  const TConMsg rec = Record1K(Now());
  int64_t bytes = 0;
  for (auto _ : state) {
    s.logger.LogOn((s.dir / "Bench").string());
    if (!s.logger.IsLogging()) {
      state.SkipWithError("log did not start");
      return;
    }
    for (int i = 0; i < kRecords; ++i) {
      s.x.LogMsg(rec);
      if ((i & 63) == 63) s.logger.FlushLog();
    }
    s.logger.LogOff();
    bytes += int64_t(kRecords) * int64_t(rec.Size());
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoggerThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unpaced replay: each step reads, checks and dispatches one record into the
// exchange, where a node receives it.
void BM_ReplayUnpaced(benchmark::State &state) {
  Setup s;
  const TConMsg rec = Record1K(Now());
  s.logger.LogOn((s.dir / "Replay").string());
  for (int i = 0; i < kRecords; ++i) s.x.LogMsg(rec);
  s.logger.LogOff();
  Sink sink(&s.x);
  s.logger.SetLoop(true);
  s.logger.ReplayFile((s.dir / "Replay.V4LOG").string());
  if (!s.logger.IsReplaying()) {
    state.SkipWithError("replay did not start");
    return;
  }
  for (auto _ : state) s.logger.ReplayStep();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(sink.bytes));
}
BENCHMARK(BM_ReplayUnpaced)->UseRealTime();

// Sync on a dense log, on the real clock and the replay's own timer: three
// seconds of a session of five instruments (3,370 records a second) must
// take three seconds, whatever the least interval between steps. Reported:
// the wall time per second of log ("wall_per_log_s", 1.0 is the log's own
// time). One replay a run: a replay window closed is gone only at the next
// turn of the event loop.
void BM_ReplaySyncDenseLog(benchmark::State &state) {
  Setup s;
  constexpr int kPerSecond = 3370;
  const double ms = 1.0 / 86400000.0;
  const TDateTime t0 = Now();
  s.logger.LogOn((s.dir / "Dense").string());
  TConMsg rec = Record1K(t0);
  rec.Vector().resize(200);
  rec.SetLen(200);
  for (int i = 0; i < 3 * kPerSecond; ++i) {
    rec.SetStamp(t0 + i * (1000.0 / kPerSecond) * ms);
    s.x.LogMsg(rec);
  }
  s.logger.LogOff();
  Sink sink(&s.x);
  s.logger.SetExternalSteps(false);
  double wall = 0, logged = 0;
  for (auto _ : state) {
    s.logger.SetSync(true);
    s.logger.ReplayFile((s.dir / "Dense.V4LOG").string());
    if (!s.logger.IsReplaying()) {
      state.SkipWithError("replay did not start");
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    const int32_t last = int32_t(s.logger.ReplayRecordCount()) - 1;
    while (s.logger.CurrentRecord() < last) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    logged += (3 * kPerSecond - 1) / double(kPerSecond); // the first record's time to the last's
    s.logger.CloseReplayForm();
    QCoreApplication::processEvents();
  }
  state.counters["wall_per_log_s"] = logged > 0 ? wall / logged : 0;
  state.SetItemsProcessed(state.iterations() * 3 * kPerSecond);
}
BENCHMARK(BM_ReplaySyncDenseLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
