/*
 * Times the forward projection, the inverse and the two chained, all over the same fixed table of
 * 1024 positions, so that runs can be compared.
 */
#include "logging/Geodesy.h"

#include <benchmark/benchmark.h>

#include <vector>

// Geographic to UTM and back on WGS 84, over positions spread across zones
// and both hemispheres; items per second is conversions (one each way) per
// second.
static std::vector<TLLRec> Positions() {
  std::vector<TLLRec> p;
  // Latitudes run from -79.0 to at most 78.9, longitudes from -179.5 to at most 179.4; i = 100
  // gives -25.0 and 71.5. The loops wrap their index with & 1023, so a shorter table would be read
  // past its end.
  for (int i = 0; i < 1024; ++i)
    p.push_back(TLLRec{-79.0 + (i * 37 % 1580) / 10.0, -179.5 + (i * 61 % 3590) / 10.0, 0});
  return p;
}

static void BM_LatLongToUTM(benchmark::State &state) {
  const auto pos = Positions();
  TENRec en;
  size_t i = 0;
  for (auto _ : state) {
    LatLongToUTM(en, pos[i++ & 1023], WorldwideEllipsoid);
    benchmark::DoNotOptimize(en);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LatLongToUTM);

static void BM_UTMToLatLong(benchmark::State &state) {
  const auto pos = Positions();
  std::vector<TENRec> grid(pos.size());
  // Projected before the loop, so that only the inverse is timed.
  for (size_t k = 0; k < pos.size(); ++k) LatLongToUTM(grid[k], pos[k], WorldwideEllipsoid);
  TLLRec ll;
  size_t i = 0;
  for (auto _ : state) {
    UTMToLatLong(ll, grid[i++ & 1023], WorldwideEllipsoid);
    benchmark::DoNotOptimize(ll);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UTMToLatLong);

static void BM_UTMRoundTrip(benchmark::State &state) {
  const auto pos = Positions();
  TENRec en;
  TLLRec ll;
  size_t i = 0;
  for (auto _ : state) {
    LatLongToUTM(en, pos[i++ & 1023], WorldwideEllipsoid);
    UTMToLatLong(ll, en, WorldwideEllipsoid);
    benchmark::DoNotOptimize(ll);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_UTMRoundTrip);
