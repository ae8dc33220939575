// The profile plot: lines a second for four heads of 800 points each on a
// 1920 x 1080 plot, interpolation on (every received step split into
// single bearing steps, up to the 6401 points a head keeps), each line
// erasing the head's previous one. Goal: 5,000 lines a second on one core.
// And the pair's lines as the window takes them with and without the mean
// altitude of both heads, which must cost no repaint of the picture.

#include "core/globals/ConGlobals.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PrfPlot.h"
#include "tools/headsim/ProfilerHead.h"

#include <benchmark/benchmark.h>
#include <array>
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

// A fan of 100 points across the floor under a head, depth metres down,
// with a few millimetres of noise.
TConMsg FloorLine(TNodes src, double depth, int k) {
  headsim::ProfilerLineSpec s;
  s.src = src;
  s.startUp = 2400;
  s.step = 16;
  for (int i = 0; i < 100; ++i) {
    const double angle = (2400 + 16 * i) * 2 * M_PI / 6400;
    const double metres = (depth + 0.005 * std::sin((i + 7 * k) * 0.7)) / std::fabs(std::cos(angle));
    s.times.push_back(uint16_t(std::lround(metres * 2 / 1500 * 1e6)));
  }
  s.startMs = 500 * k;
  s.endMs = s.startMs + 200;
  return headsim::BuildProfilerLine(s);
}

// The pair's lines (master floor 8 m, slave 10 m) as the profiler window
// takes them: the node's decoder keeps the line, the plot draws it and,
// with a mean-altitude choice, the mean seabed of its head moves the
// altitude line. Arg: the choice, 0 None, 3 Both.
void BM_ProfilerPairMeanAltitude(benchmark::State &state) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  globals.SetVOS(1500);
  TPrfPlot plot(nullptr, &globals);
  plot.resize(1280, 800);
  plot.SetHeadNode(0, 20);
  plot.SetHeadNode(1, 21);
  plot.Loaded();
  plot.SetRangeScale(20000);
  plot.SetMeanAltGating(0.2);
  plot.SetMeanAltHeadSelect(int(state.range(0)));
  TConProfiler node;
  node.ApplyParams(TConProfiler::DefaultBlock());
  std::vector<TConMsg> lines;
  for (int k = 0; k < 16; ++k) {
    lines.push_back(FloorLine(20, 8, k));
    lines.push_back(FloorLine(21, 10, k));
  }
  std::array<TConMsg, 2> kept;
  TPrfHeadRec rec;
  size_t next = 0;
  for (auto _ : state) {
    const int side = int(next & 1);
    kept[size_t(side)] = lines[next];
    TProfileProcessor &dec = node.LineDecoder(side);
    dec.ParseReply(kept[size_t(side)]);
    dec.IndexSections();
    plot.AddLine(lines[next]);
    if (state.range(0) != 0) plot.UpdateMeanAltitude(side == 0, node, rec, lines[next].Stamp());
    if (++next == lines.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["mean"] = plot.MeanAltitude();
}
BENCHMARK(BM_ProfilerPairMeanAltitude)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
