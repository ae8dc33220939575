#include "logging/SonarProcessor.h"

#include <benchmark/benchmark.h>

namespace {
TConMsg Line(bool eightBit, uint16_t dataBytes) {
  TConMsg m(reply::Samples + dataBytes + 10);
  m.SetType(mtHeadData);
  auto b = m.MutableBytes();
  StoreLE<uint16_t>(b, reply::BodyLen, uint16_t(m.Size() - 15));
  b[reply::HeadType] = 2;
  StoreLE<uint16_t>(b, reply::Controls, eightBit ? 1 : 0);
  StoreLE<uint16_t>(b, reply::Range, 500);
  StoreLE<uint16_t>(b, reply::DataBytes, dataBytes);
  m.Data()[reply::Samples + dataBytes] = 1; // a time-base section
  return m;
}

void Decode(benchmark::State &state, TConMsg m) {
  TSonarProcessor p;
  for (auto _ : state) {
    p.ParseReply(m);
    p.IndexSections();
    benchmark::DoNotOptimize(p.Bins);
  }
  state.SetItemsProcessed(state.iterations());
}
} // namespace

// 500 bins: 500 bytes of 8-bit samples, or 250 bytes of 4-bit pairs.
static void BM_DecodeLine8Bit500Bins(benchmark::State &state) { Decode(state, Line(true, 500)); }
static void BM_DecodeLine4Bit500Bins(benchmark::State &state) { Decode(state, Line(false, 250)); }
BENCHMARK(BM_DecodeLine8Bit500Bins);
BENCHMARK(BM_DecodeLine4Bit500Bins);
