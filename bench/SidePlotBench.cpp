// The sidescan waterfall: lines a second added to a 1920 x 1080 plot, each
// ping two 2,000-sample 8-bit lines (port and starboard, the starboard line
// completing the row and scrolling it), in both scroll modes. Goal: 2,000
// lines a second on one core.

#include "core/globals/ConGlobals.h"
#include "instruments/sidescan/SidePlot.h"
#include "logging/SonarProcessor.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSamples = 2000;

TConMsg SideReply(int bearing, std::mt19937 &rng) {
  const size_t size = reply::Samples + kSamples;
  TConMsg msg(size);
  uint8_t *m = msg.Data();
  auto put16 = [m](size_t at, int v) {
    m[at] = uint8_t(v);
    m[at + 1] = uint8_t(v >> 8);
  };
  m[kMsgOffType] = mtHeadData;
  m[kMsgOffSeq] = 0x80;
  put16(reply::BodyLen, int(size - kMsgHdrLen));
  m[reply::HeadType] = 3;
  put16(reply::Controls, 0x0801); // 8-bit samples, both sides in alternate lines
  put16(reply::Range, 1000);      // 100 m
  m[reply::AdSpan] = 120;
  m[reply::AdLow] = 20;
  put16(reply::LeftLim, 1600);
  put16(reply::RightLim, 4800);
  put16(reply::Bearing, bearing);
  put16(reply::DataBytes, kSamples);
  std::uniform_int_distribution<int> level(0, 255);
  for (int i = 0; i < kSamples; ++i) m[reply::Samples + size_t(i)] = uint8_t(level(rng));
  return msg;
}

// Args: scroll mode (0 down, 1 left).
void BM_SideLines(benchmark::State &state) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  TSidePlot plot;
  plot.resize(1920, 1080);
  plot.Loaded();
  plot.SetScrollMode(TSPScrollModes(state.range(0)));
  plot.SetGridOn(true);
  std::mt19937 rng(7);
  std::vector<TConMsg> lines;
  for (int k = 0; k < 64; ++k) lines.push_back(SideReply(k % 2 ? 4800 : 1600, rng));
  size_t next = 0;
  for (auto _ : state) {
    plot.AddLine(lines[next]);
    if (++next == lines.size()) next = 0;
  }
  benchmark::DoNotOptimize(plot.PixelAt(0, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SideLines)->Arg(0)->Arg(1)->ArgNames({"left"})->Unit(benchmark::kMicrosecond);

} // namespace
