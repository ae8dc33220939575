// The bell detector's edge-pair set over a full sweep of 6400 bearings of
// 500-bin 8-bit lines (a noisy background with a few compact targets):
// nanoseconds per bin. Each line is looked at as the plot hands it over,
// its window of lines beside it copied afresh.

#include "logging/SonarProcessor.h"
#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/ScanUtils.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kSweepBins = 500;

std::unique_ptr<TLineStore> SweepStore(int steps) {
  auto store = std::make_unique<TLineStore>();
  std::mt19937 rng(7);
  for (int b = 0; b < kBearingSteps; b += steps) {
    auto rec = std::make_unique<TBearingLineRec>();
    rec->BufSize = rec->DataBytes = kSweepBins;
    rec->SampleCount = kSweepBins;
    rec->EightBit = 1;
    rec->Steps = steps;
    rec->Slot = b;
    rec->Samples = std::make_unique<uint8_t[]>(kSweepBins);
    for (int i = 0; i < kSweepBins; ++i) rec->Samples[size_t(i)] = uint8_t(rng() % 24);
    // A target every 800 steps, 96 steps wide, front and back faces.
    if (b % 800 < 96)
      for (int i : {250, 251, 256, 257}) rec->Samples[size_t(i)] = 200;
    (*store)[size_t(b)] = std::move(rec);
  }
  return store;
}

// Arg: bearing steps a line.
void BM_EdgePairSweep(benchmark::State &state) {
  const int steps = int(state.range(0));
  const auto store = SweepStore(steps);
  TColourMap map;
  BuildColourMap(0, 255, map);
  TSonarProcessor decoder;
  TSonarBellProcessor bell;
  bell.SelectSet(1);
  int64_t bins = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBearingSteps; b += steps) {
      if (!bell.PrepareLine(steps, false)) continue;
      TBellRect rect;
      benchmark::DoNotOptimize(bell.DetectEdgePairs(*store, rect, 500, decoder, b, map));
      bins += kSweepBins;
    }
  }
  // Seconds a bin (shown as "n" for nanoseconds).
  state.counters["per_bin"] = benchmark::Counter(double(bins), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EdgePairSweep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
