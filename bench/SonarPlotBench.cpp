// The sonar picture: scan lines a second plotted into the polar plot at
// radius 300, 600 and 1000 pixels with head steps of 2, 8 and 16 (500-bin
// 8-bit lines sweeping round, bear mark on), and a full rebuild of a plot
// whose every bearing holds a line. Goal: 10,000 lines a second at radius
// 600, step 8 (a 15 Hz, 500-bin head needs 15).

#include "logging/SonarProcessor.h"
#include "sonar/plot/SonPlot.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBins = 500;

// A head-data reply of one 500-bin 8-bit line at a bearing.
TConMsg ScanReply(int bearing, int steps, std::mt19937 &rng) {
  const size_t size = reply::Samples + kBins;
  TConMsg msg(size);
  uint8_t *m = msg.Data();
  auto put16 = [m](size_t at, int v) {
    m[at] = uint8_t(v);
    m[at + 1] = uint8_t(v >> 8);
  };
  m[kMsgOffType] = mtHeadData;
  m[kMsgOffSeq] = 0x80;
  put16(reply::BodyLen, int(size - kMsgHdrLen));
  m[reply::HeadType] = 2;
  m[reply::Controls] = 1 | 2; // 8-bit samples, continuous scan
  put16(reply::Range, 500);   // 50 m
  m[reply::AdSpan] = 120;
  m[reply::AdLow] = 20;
  put16(reply::LeftLim, 0);
  put16(reply::RightLim, 6399);
  m[reply::Steps] = uint8_t(steps);
  put16(reply::Bearing, bearing);
  put16(reply::DataBytes, kBins);
  for (int i = 0; i < kBins; ++i) m[reply::Samples + i] = uint8_t(rng() % 200 + (i % 50));
  return msg;
}

std::vector<TConMsg> Sweep(int steps) {
  std::mt19937 rng(42);
  std::vector<TConMsg> lines;
  for (int b = 0; b < kBearingSteps; b += steps) lines.push_back(ScanReply(b, steps, rng));
  return lines;
}

std::unique_ptr<TSonPlot> MakePlot(int radius) {
  auto plot = std::make_unique<TSonPlot>();
  plot->resize(2 * radius + 4, 2 * radius + 4);
  plot->Loaded();
  return plot;
}

// Args: radius, steps.
void BM_PlotLines(benchmark::State &state) {
  const int radius = int(state.range(0)), steps = int(state.range(1));
  auto plot = MakePlot(radius);
  std::vector<TConMsg> lines = Sweep(steps);
  size_t next = 0;
  for (auto _ : state) {
    plot->PlotMessage(lines[next], true);
    if (++next == lines.size()) next = 0;
  }
  benchmark::DoNotOptimize(plot->Canvas().Bits());
  state.SetItemsProcessed(state.iterations());
  state.counters["radius"] = radius;
  state.counters["steps"] = steps;
}
BENCHMARK(BM_PlotLines)
    ->ArgsProduct({{300, 600, 1000}, {2, 8, 16}})
    ->ArgNames({"radius", "steps"})
    ->Unit(benchmark::kMicrosecond);

// A full rebuild: background, furniture, markers and every stored line.
void BM_Rebuild(benchmark::State &state) {
  const int radius = int(state.range(0)), steps = int(state.range(1));
  auto plot = MakePlot(radius);
  for (TConMsg &line : Sweep(steps)) plot->PlotMessage(line, false);
  for (auto _ : state) {
    plot->Rebuild(false);
    benchmark::DoNotOptimize(plot->Canvas().Bits());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rebuild)
    ->ArgsProduct({{300, 600, 1000}, {1, 8}})
    ->ArgNames({"radius", "steps"})
    ->Unit(benchmark::kMillisecond);

} // namespace
