// Geographic to UTM side by side with PROJ, on the same random WGS 84
// positions in one process: our projection against proj_trans one point at
// a time and against proj_trans_generic over each zone's points at once.
// PROJ is linked into this benchmark program only.

#include "logging/Geodesy.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Seconds of this thread's processor time: other load on the machine does
// not count against either side.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Point {
  TLLRec ll;
  TUTMZoneRec zone;
};

// Positions spread uniformly over the UTM latitudes and every longitude.
const std::vector<Point> &RandomPoints() {
  static const std::vector<Point> points = [] {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> lat(-80.0, 84.0), lon(-180.0, 180.0);
    std::vector<Point> p(1 << 16);
    for (Point &q : p) {
      q.ll = TLLRec{lat(rng), lon(rng), 0};
      q.zone = UTMZoneOf(q.ll);
    }
    return p;
  }();
  return points;
}

// One PROJ transformation per zone and hemisphere, made on first use.
class ProjZones {
public:
  ProjZones() : ctx_(proj_context_create()) {}
  ~ProjZones() {
    for (auto &[key, pj] : pjs_) proj_destroy(pj);
    proj_context_destroy(ctx_);
  }
  PJ *For(int zone, bool south) {
    PJ *&pj = pjs_[zone * 2 + (south ? 1 : 0)];
    if (!pj) {
      const std::string def = "+proj=utm +zone=" + std::to_string(zone) + (south ? " +south" : "") + " +ellps=WGS84";
      pj = proj_create(ctx_, def.c_str());
    }
    return pj;
  }

private:
  PJ_CONTEXT *ctx_;
  std::map<int, PJ *> pjs_;
};

ProjZones &Zones() {
  static ProjZones zones;
  return zones;
}

double Ours(const std::vector<Point> &pts, std::vector<TENRec> &out) {
  const double t0 = CpuSeconds();
  for (size_t i = 0; i < pts.size(); ++i) LatLongToUTM(out[i], pts[i].ll, WorldwideEllipsoid);
  benchmark::DoNotOptimize(out.data());
  return CpuSeconds() - t0;
}

double ProjOneByOne(const std::vector<Point> &pts, std::vector<PJ_COORD> &out) {
  ProjZones &z = Zones();
  const double t0 = CpuSeconds();
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point &p = pts[i];
    out[i] = proj_trans(z.For(p.zone.Zone, p.ll.Lat < 0), PJ_FWD,
                        proj_coord(p.ll.Lon * kDeg, p.ll.Lat * kDeg, 0, 0));
  }
  benchmark::DoNotOptimize(out.data());
  return CpuSeconds() - t0;
}

// The points of one zone and hemisphere as PROJ's arrays (radians).
struct Batch {
  PJ *pj;
  std::vector<double> x, y;
};

std::vector<Batch> Batches(const std::vector<Point> &pts) {
  std::map<int, Batch> m;
  for (const Point &p : pts) {
    const bool south = p.ll.Lat < 0;
    Batch &b = m[p.zone.Zone * 2 + (south ? 1 : 0)];
    b.pj = Zones().For(p.zone.Zone, south);
    b.x.push_back(p.ll.Lon * kDeg);
    b.y.push_back(p.ll.Lat * kDeg);
  }
  std::vector<Batch> v;
  for (auto &[k, b] : m) v.push_back(std::move(b));
  return v;
}

double ProjBatched(std::vector<Batch> batches) {
  const double t0 = CpuSeconds();
  for (Batch &b : batches)
    proj_trans_generic(b.pj, PJ_FWD, b.x.data(), sizeof(double), b.x.size(), b.y.data(), sizeof(double),
                       b.y.size(), nullptr, 0, 0, nullptr, 0, 0);
  benchmark::DoNotOptimize(batches.data());
  return CpuSeconds() - t0;
}

// Largest distance between our grid position and PROJ's, millimetres.
double MaxDifferenceMm(const std::vector<Point> &pts) {
  std::vector<TENRec> ours(pts.size());
  std::vector<PJ_COORD> proj(pts.size());
  Ours(pts, ours);
  ProjOneByOne(pts, proj);
  double worst = 0;
  for (size_t i = 0; i < pts.size(); ++i)
    worst = std::max(worst, std::hypot(ours[i].East - proj[i].enu.e, ours[i].North - proj[i].enu.n));
  return worst * 1000;
}

} // namespace

// Both, timed in turn over the same 65536 positions in every iteration:
// points per second of each and their ratio (ours / PROJ's, for PROJ one
// point at a time and in batches), and the largest difference.
static void BM_GeographicToUTMBesideProj(benchmark::State &state) {
  const std::vector<Point> &pts = RandomPoints();
  std::vector<TENRec> ours(pts.size());
  std::vector<PJ_COORD> proj(pts.size());
  const std::vector<Batch> batches = Batches(pts);
  double tOurs = 0, tProj = 0, tBatch = 0;
  for (auto _ : state) {
    tOurs += Ours(pts, ours);
    tProj += ProjOneByOne(pts, proj);
    tBatch += ProjBatched(batches);
  }
  const double n = double(pts.size()) * double(state.iterations());
  state.counters["drosna_Mpts"] = n / tOurs / 1e6;
  state.counters["proj_Mpts"] = n / tProj / 1e6;
  state.counters["proj_batch_Mpts"] = n / tBatch / 1e6;
  state.counters["ratio"] = tProj / tOurs;
  state.counters["ratio_batch"] = tBatch / tOurs;
  state.counters["max_diff_mm"] = MaxDifferenceMm(pts);
}
BENCHMARK(BM_GeographicToUTMBesideProj)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
