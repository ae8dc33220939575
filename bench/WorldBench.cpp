// The 3-D world's work per frame for the generated world (a seabed of
// 10,082 triangles, an ROV, a ship and a tethered transponder, 20
// particles), on one core: the world's step (pings, particles, overlay),
// gathering what to draw, and a ray pick straight down from the camera.

#include "tools/worldgen/WorldGen.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldModel.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
class BenchSurface : public TWorldSurface {
public:
  bool CanDraw() const override { return true; }
  int SurfaceWidth() const override { return 800; }
  int SurfaceHeight() const override { return 600; }
  void RenderFrame() override {}
  void SetShown(bool) override {}
};
} // namespace

static void BM_WorldFrameUpdateAndPick(benchmark::State &state) {
  QTemporaryDir dir;
  if (!worldgen::WriteWorld(dir.path().toStdString())) {
    state.SkipWithError("cannot write the world");
    return;
  }
  TD3DWorldModel world;
  BenchSurface surface;
  world.SetSurface(&surface);
  world.ParticleSeed = 1;
  world.SetWorldFile(dir.path().toStdString() + "/World.ini");
  world.InitialiseWorld();
  if (!world.Initialised() || world.Particles()->Particles().size() != 20) {
    state.SkipWithError("the world did not load");
    return;
  }
  TDrawList list;
  size_t hits = 0;
  float t = 0;
  for (auto _ : state) {
    // The ROV moves a little every frame, as pose items would move it.
    t += 0.016f;
    world.SetBodyPose(0, {std::sin(t) * 5, -20, t}, {0, 0, 1}, {0, 1, 0});
    world.Tick(16);
    CollectDrawList(world.Scene(), list);
    const TVec3f from = world.Scene().Viewport.Camera->WorldPose().Origin;
    hits += RayPick(world.Scene().Root(), from, {0, -1, 0}, true).size();
    benchmark::DoNotOptimize(list.Opaque.data());
  }
  benchmark::DoNotOptimize(hits);
  state.counters["triangles"] = double(world.Seabed()->Visual()->Mesh().TriangleCount());
}
BENCHMARK(BM_WorldFrameUpdateAndPick)->Unit(benchmark::kMicrosecond);

// A world file's section of many keys read whole and every key looked up:
// the time grows with the file, not with its square (the figures per key
// stay level from 2,000 to 32,000 keys).
static void BM_WorldIniManyKeys(benchmark::State &state) {
  const int keys = int(state.range(0));
  std::string text = "[MODEL]\n";
  for (int i = 0; i < keys; ++i)
    text += "Key" + std::to_string(i) + "=box.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Item" + std::to_string(i) + "\n";
  size_t found = 0;
  for (auto _ : state) {
    TWorldIni ini;
    ini.LoadText(text);
    for (const std::string &k : ini.KeyNames("MODEL")) found += ini.ReadString("model", k, "").size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * keys);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WorldIniManyKeys)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

// A frame's world work with the particle cloud at its default, at a few
// hundred and at the most a frame draws: the step that moves every
// particle and gathering every sprite to draw.
static void BM_WorldFrameParticles(benchmark::State &state) {
  QTemporaryDir dir;
  worldgen::TWorldGenOptions small;
  small.GridPoints = 9;
  if (!worldgen::WriteWorld(dir.path().toStdString(), small)) {
    state.SkipWithError("cannot write the world");
    return;
  }
  TD3DWorldModel world;
  BenchSurface surface;
  world.SetSurface(&surface);
  world.ParticleSeed = 1;
  world.SetWorldFile(dir.path().toStdString() + "/World.ini");
  world.InitialiseWorld();
  world.SetParticleDensity(int(state.range(0)));
  if (!world.Initialised() || world.Particles()->Particles().size() != size_t(state.range(0))) {
    state.SkipWithError("the world did not load");
    return;
  }
  TDrawList list;
  for (auto _ : state) {
    world.Tick(16);
    CollectDrawList(world.Scene(), list);
    benchmark::DoNotOptimize(list.Transparent.data());
  }
  state.counters["sprites"] = double(list.Transparent.size());
}
BENCHMARK(BM_WorldFrameParticles)
    ->Arg(20)
    ->Arg(500)
    ->Arg(TD3DWorldModel::kMaxParticles)
    ->Unit(benchmark::kMicrosecond);
