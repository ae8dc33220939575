/*
 * Times splitting a GPS sentence at its commas and setting up a message; the message is built once
 * before the loop, so its construction is not timed.
 */
#include "core/exchange/ConMsg.h"
#include "core/base/Text.h"

#include <benchmark/benchmark.h>

static void BM_SplitCommaText(benchmark::State &state) {
  const std::string line = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  for (auto _ : state) benchmark::DoNotOptimize(SplitCommaText(line));
}
BENCHMARK(BM_SplitCommaText);

static void BM_InitMsg(benchmark::State &state) {
  TConMsg m(64);
  for (auto _ : state) {
    InitMsg(7, m, 64);
    InitMsgType(7, m, mtSendData);
    benchmark::DoNotOptimize(m.Data());
  }
}
BENCHMARK(BM_InitMsg);
