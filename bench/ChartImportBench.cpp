// Loading a BSB/KAP chart through the chart reader library: a plain 16 x 8
// chart, a chart of 2.4 KB whose header declares 2,000,000 x 2,000,000
// pixels, and one whose header carries 200,000 reference points. The two
// absurd charts cost seconds and hundreds of megabytes when the reader
// converted them before failing; refused on what the reader opened or on
// their header, they must cost no more than the plain chart: goal 10 ms and
// no growth of the process's peak memory beyond a few megabytes ("peak_MB"
// is the process's peak resident size after the run).
//
// And the whole import of a large chart: a Mercator chart of 10,000 x 10,000
// pixels (57.40 to 56.80 N, 3.00 to 1.50 W) loaded and laid on the UTM grid
// ("BM_BsbLayLargeChartOnTheGrid", the warp's cost; "grid_Mpixels" is the
// size of the picture written).

#include "bench/BenchMemory.h"
#include "navigation/mapeditor/BsbLibrary.h"
#include "tools/kapgen/KapWriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

namespace {

kapgen::Chart SmallChart() {
  return kapgen::GridChart(16, 8, TENRec{500000, 6200000, 0, 'U', 30}, 5, 5, 0);
}

std::string HugeSizeKap() {
  std::string kap = kapgen::WriteKap(SmallChart());
  const size_t at = kap.find("RA=16,8");
  if (at != std::string::npos) kap.replace(at, 7, "RA=2000000,2000000");
  return kap;
}

std::string ManyReferencesKap() {
  kapgen::Chart chart = SmallChart();
  const kapgen::RefPoint ref = chart.Refs.front();
  chart.Refs.assign(200000, ref);
  return kapgen::WriteKap(chart);
}

void LoadKap(benchmark::State &state, const std::string &kap, bool loads) {
  static TBsbLibrary library(DROSNA_BSB_LIBRARY);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/chart.kap";
  std::ofstream(path, std::ios::binary) << kap;
  state.counters["file_KB"] = double(kap.size()) / 1024;
  for (auto _ : state) {
    const bool loaded = library.BsbLoadChart(path);
    if (loaded != loads) {
      state.SkipWithError(loads ? "the plain chart was refused" : "the absurd header was loaded");
      break;
    }
  }
  state.counters["peak_MB"] = PeakMegaBytes();
}

void BM_BsbLayLargeChartOnTheGrid(benchmark::State &state) {
  static TBsbLibrary library(DROSNA_BSB_LIBRARY);
  QTemporaryDir dir;
  const std::string kap = dir.path().toStdString() + "/large.kap", tif = dir.path().toStdString() + "/large.tif";
  std::ofstream(kap, std::ios::binary) << kapgen::WriteKap(kapgen::MercatorChart(10000, 10000, 57.4, -3, 56.8, -1.5));
  for (auto _ : state) {
    if (!library.BsbLoadChart(kap) || !library.BsbConvertToTif(tif)) {
      state.SkipWithError(library.BsbLastError().c_str());
      break;
    }
  }
  TBsbLibrary::ReferencePoint ref;
  if (library.BsbGetReferencePoint(ref)) state.counters["grid_Mpixels"] = 4.0 * ref.XRef * ref.YRef / 1e6;
  state.counters["miss_m"] = library.BsbGetReferenceMiss();
  state.counters["peak_MB"] = PeakMegaBytes();
}

void BM_BsbLoadPlainChart(benchmark::State &state) { LoadKap(state, kapgen::WriteKap(SmallChart()), true); }
void BM_BsbRefuseHugeDeclaredSize(benchmark::State &state) { LoadKap(state, HugeSizeKap(), false); }
void BM_BsbRefuseManyReferences(benchmark::State &state) { LoadKap(state, ManyReferencesKap(), false); }

} // namespace

BENCHMARK(BM_BsbLoadPlainChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BsbRefuseHugeDeclaredSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BsbRefuseManyReferences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BsbLayLargeChartOnTheGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
