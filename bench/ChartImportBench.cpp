// Loading a BSB/KAP chart through the chart reader library: a plain 16 x 8
// chart, a chart of 2.4 KB whose header declares 2,000,000 x 2,000,000
// pixels, and one whose header carries 200,000 reference points. The two
// absurd headers cost seconds and hundreds of megabytes when the reader
// converted them before failing; refused on their header, they must cost
// no more than the plain chart: goal 10 ms and no growth of the process's
// peak memory beyond a few megabytes ("peak_MB" is the process's peak
// resident size after the run).

#include "navigation/mapeditor/BsbLibrary.h"
#include "tools/kapgen/KapWriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

double PeakMegaBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024; // kilobytes on Linux
}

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

void BM_BsbLoadPlainChart(benchmark::State &state) { LoadKap(state, kapgen::WriteKap(SmallChart()), true); }
void BM_BsbRefuseHugeDeclaredSize(benchmark::State &state) { LoadKap(state, HugeSizeKap(), false); }
void BM_BsbRefuseManyReferences(benchmark::State &state) { LoadKap(state, ManyReferencesKap(), false); }

} // namespace

BENCHMARK(BM_BsbLoadPlainChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BsbRefuseHugeDeclaredSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BsbRefuseManyReferences)->Unit(benchmark::kMillisecond);
