// The 3-D world's work per frame for the generated world (a seabed of
// 10,082 triangles, an ROV, a ship and a tethered transponder, 20
// particles), on one core: the world's step (pings, particles, overlay),
// gathering what to draw, and a ray pick straight down from the camera.

#include "tools/worldgen/WorldGen.h"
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
