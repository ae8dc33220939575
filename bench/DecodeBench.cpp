#include "logging/SonarProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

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
  // Echo-like samples, so that no value repeats along the line.
  for (uint16_t i = 0; i < dataBytes; ++i) m.Data()[reply::Samples + i] = uint8_t(i * 37 + (i >> 3) * 11);
  m.Data()[reply::Samples + dataBytes] = 1; // a time-base section
  return m;
}

// The colour of every bin as the sonar plot paints its rays: an 8-bit
// sample through the colour map; a 4-bit sample from the high nibble for
// even bins and the low nibble for odd ones, scaled into 6..126; nothing
// below the first free palette entry.
void ColourLine(const TSonarProcessor &p, const std::array<uint8_t, 256> &map, std::vector<uint8_t> &out) {
  out.resize(p.Bins);
  const uint8_t *s = p.Samples;
  for (uint32_t c = 0; c < p.Bins; ++c) {
    int colour;
    if (p.EightBit) {
      colour = map[s[c]];
    } else {
      const uint8_t v = s[c / 2];
      colour = (((c & 1) ? (v & 0x0F) << 4 : v & 0xF0) + 12) / 2;
    }
    out[c] = uint8_t(colour < 6 ? 6 : colour);
  }
}

// Decoding a line and reading every one of its samples, as the plot does
// for each line it draws.
void Decode(benchmark::State &state, TConMsg m) {
  TSonarProcessor p;
  std::array<uint8_t, 256> map;
  for (int i = 0; i < 256; ++i) map[size_t(i)] = uint8_t(6 + i * 120 / 255);
  std::vector<uint8_t> ray;
  for (auto _ : state) {
    p.ParseReply(m);
    p.IndexSections();
    ColourLine(p, map, ray);
    benchmark::DoNotOptimize(ray.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bins"] = double(p.Bins);
}
} // namespace

// 500 bins: 500 bytes of 8-bit samples, or 250 bytes of 4-bit pairs.
static void BM_DecodeLine8Bit500Bins(benchmark::State &state) { Decode(state, Line(true, 500)); }
static void BM_DecodeLine4Bit500Bins(benchmark::State &state) { Decode(state, Line(false, 250)); }
BENCHMARK(BM_DecodeLine8Bit500Bins);
BENCHMARK(BM_DecodeLine4Bit500Bins);
