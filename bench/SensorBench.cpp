#include "logging/GPSProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

// GPS sentences as a receiver sends them each second: position with fix
// quality, and the recommended minimum with course, speed and date.
static void BM_GPSSentencesGGARMCMix(benchmark::State &state) {
  const std::array<std::string, 4> lines = {
      "$GPGGA,123519.00,4807.03812,N,01131.00045,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
      "$GPRMC,123519.00,A,4807.03812,N,01131.00045,E,022.4,084.4,230326,003.1,W*6A\r\n",
      "$GPGGA,123520.00,4807.04120,N,01131.00512,E,2,09,0.8,545.9,M,46.9,M,1.2,0001*52\r\n",
      "$GPRMC,123520.00,A,4807.04120,N,01131.00512,E,022.6,084.1,230326,003.1,W*6B\r\n",
  };
  TGPSProcessor p;
  size_t i = 0;
  for (auto _ : state) {
    p.ProcessSentence(lines[i++ & 3]);
    benchmark::DoNotOptimize(p.Fix);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GPSSentencesGGARMCMix);
