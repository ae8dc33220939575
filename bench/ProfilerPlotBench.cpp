// The profile plot: lines a second for four heads of 800 points each on a
// 1920 x 1080 plot, interpolation on (every received step split into
// single bearing steps, up to the 6401 points a head keeps), each line
// erasing the head's previous one. Goal: 5,000 lines a second on one core.

#include "core/globals/ConGlobals.h"
#include "instruments/PrfPlot.h"
#include "tools/headsim/ProfilerHead.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

// A full sweep of 800 points in steps of 8: a floor 10 m below the head
// seen from bearing 0 round to 6392, ranges changing little between
// neighbours so that interpolation splits every step.
TConMsg SweepLine(TNodes src, int k) {
  headsim::ProfilerLineSpec s;
  s.src = src;
  s.startUp = 0;
  s.step = 8;
  for (int i = 0; i < 800; ++i) {
    const double metres = 10.0 + 0.02 * std::sin((i + k) * 0.05);
    s.times.push_back(uint16_t(std::lround(metres * 2 / 1500 * 1e6)));
  }
  s.startMs = 1000 * k;
  s.endMs = s.startMs + 200;
  return headsim::BuildProfilerLine(s);
}

// Arg: interpolation on (1) or off (0).
void BM_ProfilerLines(benchmark::State &state) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  globals.SetVOS(1500);
  TPrfPlot plot(nullptr, &globals);
  plot.resize(1920, 1080);
  for (int hd = 0; hd < 4; ++hd) {
    plot.SetHeadNode(hd, TNodes(20 + hd));
    plot.SetHeadVisible(hd, true);
  }
  plot.Loaded();
  plot.SetRangeScale(20000);
  plot.InterpolateOn = state.range(0) != 0;
  plot.InterpolateDeltaMM = 100;
  std::vector<TConMsg> lines;
  for (int k = 0; k < 16; ++k)
    for (int hd = 0; hd < 4; ++hd) lines.push_back(SweepLine(TNodes(20 + hd), k));
  size_t next = 0;
  for (auto _ : state) {
    plot.AddLine(lines[next]);
    if (++next == lines.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["points"] = plot.HeadCount(0);
}
BENCHMARK(BM_ProfilerLines)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
