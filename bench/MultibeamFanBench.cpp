// The multibeam fan: one ping a run, its lines handed over and the fan
// drawn and stretched into a 1920 x 1080 layer, for 256 and 512 beams at
// 256, 600, 1500 and 2000 lines, movement filter off and on (the geometry
// is built once, at the first draw, as in a live view). Goal: under 10 ms
// a ping at 512 beams x 1500 lines on one core (a 60 Hz display has 16 ms,
// heads ping up to 15 Hz).

#include "sonar/MultibeamFan.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

void BM_MultibeamFanPing(benchmark::State &state) {
  const int beams = int(state.range(0));
  const int lines = int(state.range(1));
  const bool filter = state.range(2) != 0;
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> ping(static_cast<size_t>(lines), std::vector<uint8_t>(static_cast<size_t>(beams)));
  for (auto &line : ping)
    for (auto &s : line) s = uint8_t(rng() % 256);

  TMultibeamFan fan;
  std::array<QRgb, 256> colours{};
  for (int v = 0; v < 256; ++v) colours[size_t(v)] = qRgb(v, 255 - v, v / 2);
  fan.SetColours(colours, qRgb(0, 0, 0));
  fan.SetMovementFilterOn(filter);
  QImage layer(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  // The fan rectangle of a 1920 x 1080 overlay: full height, aspect kept.
  const int w = int(1080 * fan.FanAspect());
  const QRect fanRect((1920 - w) / 2, 0, w, 1080);
  auto one = [&] {
    for (int r = 0; r < lines; ++r) fan.AddBeamLine(ping[size_t(r)].data(), r, r == lines - 1, beams, lines - 1);
    fan.DrawFanLayer(layer, fanRect);
  };
  one(); // geometry
  for (auto _ : state) {
    one();
    benchmark::DoNotOptimize(layer.constBits());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultibeamFanPing)
    ->ArgNames({"beams", "lines", "filter"})
    ->ArgsProduct({{256, 512}, {256, 600, 1500, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The geometry table alone (a size, head or width change).
void BM_MultibeamFanGeometry(benchmark::State &state) {
  TMultibeamFan fan;
  const int lines = int(state.range(0));
  for (auto _ : state) fan.BuildFanGeometry(lines * fan.FanAspect() / 2, lines, lines, 512);
}
BENCHMARK(BM_MultibeamFanGeometry)->Arg(1500)->Unit(benchmark::kMillisecond);

} // namespace
