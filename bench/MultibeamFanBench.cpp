// The multibeam fan: one ping a run, its lines handed over and the fan
// drawn into the 1874 x 1080 fan rectangle of a 1920 x 1080 layer, for 256
// and 512 beams at 256, 600, 1500 and 2000 lines, movement filter off and
// on (both composed straight into the layer). The drawing plan is made
// once, at the first draw, as in a live view. Goals on one core (a 60 Hz
// display has 16 ms, heads ping up to 15 Hz): at 512 beams x 1500 lines at
// most 6 ms a ping with the filter off and 10 ms with it on, and no size
// slower than that. CPU times are the whole process's, threads included;
// "load" is the machine's load average over the last minute as each run
// ends (the figures are only comparable on an idle machine).
//
// Also: the first ping after a change of range, head or aperture on the
// drawing thread, the plan's making on the worker, and the full
// composition as the sonar window paints it: a multibeam plot of 1920 x 1080 with its overlay, each ping's lines
// handed to the overlay as the plot hands them, the overlay's dirty layers
// redrawn (the fan; with "layers" 1 every layer, as a replay window or new
// sensor values have it) and the layers composed.

#include "sonar/fan/MultibeamFan.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"

#include <QImage>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using TPing = std::vector<std::vector<uint8_t>>;

TPing RandomPing(int beams, int lines) {
  std::mt19937 rng(7);
  TPing ping(static_cast<size_t>(lines), std::vector<uint8_t>(static_cast<size_t>(beams)));
  for (auto &line : ping)
    for (auto &s : line) s = uint8_t(rng() % 256);
  return ping;
}

// The machine's load average over the last minute (-1 where unknown).
double LoadAverage() {
  double load[1] = {-1};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct FanRig {
  TPing ping;
  TMultibeamFan fan;
  QImage layer{1920, 1080, QImage::Format_ARGB32_Premultiplied};
  QRect fanRect;

  FanRig(int beams, int lines, bool filter) : ping(RandomPing(beams, lines)) {
    TMultibeamFan::SetPlanning(TMultibeamFan::TPlanning::OnCaller);
    std::array<QRgb, 256> colours{};
    for (int v = 0; v < 256; ++v) colours[size_t(v)] = qRgb(v, 255 - v, v / 2);
    fan.SetColours(colours, qRgb(0, 0, 0));
    fan.SetMovementFilterOn(filter);
    // The fan rectangle of a 1920 x 1080 overlay: full height, aspect kept.
    const int w = int(1080 * fan.FanAspect());
    fanRect = QRect((1920 - w) / 2, 0, w, 1080);
  }
  void Ping() {
    const int lines = int(ping.size());
    for (int r = 0; r < lines; ++r)
      fan.AddBeamLine(ping[size_t(r)].data(), r, r == lines - 1, int(ping[size_t(r)].size()), lines - 1);
    fan.DrawFanLayer(layer, fanRect);
  }
};

// The fan of the last case measured: the benchmark library calls a case
// several times while it settles its number of runs, and the geometry and
// plan are made once a case, as a live view makes them once a range.
FanRig &CaseRig(int beams, int lines, bool filter) {
  static std::unique_ptr<FanRig> rig;
  static std::array<int, 3> made{};
  if (!rig || made != std::array<int, 3>{beams, lines, filter}) {
    rig.reset();
    rig = std::make_unique<FanRig>(beams, lines, filter);
    made = {beams, lines, filter};
    rig->Ping(); // geometry and plan
  }
  return *rig;
}

void BM_MultibeamFanPing(benchmark::State &state) {
  FanRig &rig = CaseRig(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
  for (auto _ : state) {
    rig.Ping();
    benchmark::DoNotOptimize(rig.layer.constBits());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_MultibeamFanPing)
    ->ArgNames({"beams", "lines", "filter"})
    ->ArgsProduct({{256, 512}, {256, 600, 1500, 2000}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The first ping after a change, as the program draws it: the geometry
// made and the ping plotted point by point on the drawing thread, while the
// plan is worked out on a worker (waited for outside the timing).
void BM_MultibeamFanFirstPing(benchmark::State &state) {
  FanRig rig(512, int(state.range(0)), state.range(1) != 0);
  TMultibeamFan::SetPlanning(TMultibeamFan::TPlanning::Background);
  for (auto _ : state) {
    rig.fan.SetGeometryDirty();
    rig.Ping();
    benchmark::DoNotOptimize(rig.layer.constBits());
    state.PauseTiming();
    rig.fan.WaitForPlan();
    state.ResumeTiming();
  }
  TMultibeamFan::SetPlanning(TMultibeamFan::TPlanning::OnCaller);
}
BENCHMARK(BM_MultibeamFanFirstPing)
    ->ArgNames({"lines", "filter"})
    ->ArgsProduct({{1500}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Working the plan out (on the worker): geometry, plan and the first ping.
void BM_MultibeamFanPlan(benchmark::State &state) {
  FanRig rig(512, int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    rig.fan.SetGeometryDirty();
    rig.Ping();
    benchmark::DoNotOptimize(rig.layer.constBits());
  }
}
BENCHMARK(BM_MultibeamFanPlan)
    ->ArgNames({"lines", "filter"})
    ->ArgsProduct({{1500}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// What making a plan costs in memory: the peak above the memory in use
// before, while the plan is made, and what the plan keeps ("peak_MB",
// "kept_MB"), for 512 x 1500 into a full-HD overlay's fan rectangle and for
// the largest fan into a 4K one, movement filter off and on. Linux only (the kernel's high-water mark,
// reset before the plan; the allocator's free memory handed back before
// each reading).
long StatusKb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}
void BM_MultibeamFanPlanMemory(benchmark::State &state) {
  const int beams = int(state.range(0)), lines = int(state.range(1)), height = int(state.range(2));
  const bool filter = state.range(3) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    FanRig rig(beams, lines, filter);
    rig.layer = QImage(height * 16 / 9, height, QImage::Format_ARGB32_Premultiplied);
    const int w = int(height * rig.fan.FanAspect());
    rig.fanRect = QRect((rig.layer.width() - w) / 2, 0, w, height);
    TMultibeamFan::SetPlanning(TMultibeamFan::TPlanning::Never);
    // The geometry and the bitmap, without a plan, drawn through the
    // bitmap alone (no fan rectangle): the point-by-point plotter keeps its
    // buffers for the live view until a plan draws, which would be counted
    // here and then handed back inside the measurement.
    const QRect fanRect = rig.fanRect;
    rig.fanRect = QRect();
    rig.Ping();
    rig.fanRect = fanRect;
    TMultibeamFan::SetPlanning(TMultibeamFan::TPlanning::OnCaller);
    // Memory freed before (the point-by-point ping's scratch) is handed
    // back first: left with the allocator, the plan would reuse it unseen.
    malloc_trim(0);
    const long before = StatusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    state.ResumeTiming();
    rig.Ping();
    state.PauseTiming();
    state.counters["peak_MB"] = double(StatusKb("VmHWM:") - before) / 1024.0;
    malloc_trim(0);
    state.counters["kept_MB"] = double(StatusKb("VmRSS:") - before) / 1024.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MultibeamFanPlanMemory)
    ->ArgNames({"beams", "lines", "height", "filter"})
    ->ArgsProduct({{512}, {1500}, {1080}, {0, 1}})
    ->ArgsProduct({{1024}, {2501}, {1080, 2160}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The geometry table alone.
void BM_MultibeamFanGeometry(benchmark::State &state) {
  TMultibeamFan fan;
  const int lines = int(state.range(0));
  for (auto _ : state) fan.BuildFanGeometry(lines * fan.FanAspect() / 2, lines, lines, 512);
}
BENCHMARK(BM_MultibeamFanGeometry)->Arg(1500)->Unit(benchmark::kMillisecond);

void BM_MultibeamComposition(benchmark::State &state) {
  const int beams = int(state.range(0)), lines = int(state.range(1));
  const bool allLayers = state.range(2) != 0;
  const TPing ping = RandomPing(beams, lines);
  TMultibeamFan::SetPlanning(TMultibeamFan::TPlanning::OnCaller);
  TSonPlot plot;
  plot.resize(1920, 1080);
  plot.Loaded();
  plot.SetMultibeam(true);
  auto *overlay = new TSonarPlotterOverlay(&plot);
  overlay->resize(1920, 1080);
  plot.SetPlotterOverlay(overlay);
  TPlotOverlayLink &link = *overlay;
  auto one = [&] {
    for (int r = 0; r < lines; ++r) link.AddBeamLine(ping[size_t(r)].data(), r, r == lines - 1, beams, lines - 1);
    if (allLayers) overlay->InvalidateAllLayers();
    overlay->RedrawDirtyLayers();
    return overlay->Composed();
  };
  one(); // geometry and plan
  for (auto _ : state) benchmark::DoNotOptimize(one().constBits());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultibeamComposition)
    ->ArgNames({"beams", "lines", "layers"})
    ->ArgsProduct({{512}, {1500}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
