// The 3-D world's work per frame for the generated world (a seabed of
// 10,082 triangles, an ROV, a ship and a tethered transponder, 20
// particles), on one core: the world's step (pings, particles, overlay),
// gathering what to draw, and a ray pick straight down from the camera.
// And what loading costs: model files past the bounds, the largest model,
// files of many small meshes (read, and loaded as a peer loads a world),
// a packed text file of nothing but numbers, and a world at its limits;
// "added peak MB" is what a read or load adds at its peak to the resident
// size of a process (bench/BenchMemory.h).

#include "tools/worldgen/WorldGen.h"
#include "tools/worldgen/XForms.h"
#include "video/world/D3DDTMInput.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldLimits.h"
#include "video/world/WorldModel.h"
#include "video/world/XFile.h"

#include "BenchMemory.h"

#include <QFile>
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
  world.Tick(16); // the cloud is made at the next frame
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

// Model files of a few dozen kilobytes past the bounds of a model
// (WorldLimits.h), as a world may name them, each read to its refusal: one
// face of 16.7 million corners, packed binary (took 102 s and 1.3 GB to
// build before models were bounded) and packed text (187 s, 2.6 GB);
// 4 million triangles (87 s); 16.7 million faces of no corner (176 s,
// 2.5 GB). What one costs the main thread is the time a read.
static void BM_WorldModelRefused(benchmark::State &state) {
  const size_t corners = (size_t(16) << 20) - 64;
  std::vector<uint32_t> faces;
  std::vector<uint8_t> file;
  switch (state.range(0)) {
  case 0:
    faces = {1, uint32_t(corners)};
    for (size_t i = 0; i < corners; ++i) faces.push_back(uint32_t(i % 3));
    file = worldgen::BinaryXMesh(3, faces);
    break;
  case 1: {
    std::string text = "xof 0302txt 0032\nMesh {\n3;\n0;0;0;,0;0;0;,0;0;0;;\n1;\n" + std::to_string(corners) + ";";
    for (size_t i = 0; i < corners; ++i) text += i % 3 == 0 ? "0," : i % 3 == 1 ? "1," : "2,";
    text.back() = ';';
    text += ";\n}\n";
    file.assign(text.begin(), text.end());
    break;
  }
  case 2:
    faces = {4000000};
    for (size_t f = 0; f < 4000000; ++f) faces.insert(faces.end(), {3, 0, 1, 2});
    file = worldgen::BinaryXMesh(3, faces);
    break;
  default:
    faces = {uint32_t(corners)};
    faces.resize(1 + corners, 0);
    file = worldgen::BinaryXMesh(3, faces);
    break;
  }
  file = worldgen::CompressXFile(file);
  TXRead read;
  for (auto _ : state) {
    TMeshBuilder mesh;
    if (ReadXFile(file.data(), file.size(), mesh, &read) || read.Refusal.empty()) {
      state.SkipWithError("the model was not refused");
      return;
    }
  }
  state.counters["file KB"] = double(file.size()) / 1024;
  state.counters["read MB"] = double(read.Bytes) / (1 << 20);
}
BENCHMARK(BM_WorldModelRefused)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The largest model a world may hold (524,288 triangles, the largest seabed
// grid's), read and built: what a model within the bounds may cost.
static void BM_WorldLargestModel(benchmark::State &state) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 513;
  o.CellSize = 1;
  QTemporaryDir dir;
  if (!worldgen::WriteWorld(dir.path().toStdString(), o)) {
    state.SkipWithError("cannot write the world");
    return;
  }
  TWorldFolder folder;
  folder.SetRoot(dir.path().toStdString());
  TMeshBuilder grid;
  if (!LoadENZMesh(dir.path().toStdString() + "/media/seabed.ENZ", grid, folder) ||
      grid.TriangleCount() != worldlimits::kModelTriangles) {
    state.SkipWithError("the seabed is not the largest model");
    return;
  }
  const std::vector<uint8_t> file = WriteXFile(grid);
  for (auto _ : state) {
    TMeshBuilder mesh;
    if (!ReadXFile(file.data(), file.size(), mesh)) {
      state.SkipWithError("the model did not read");
      return;
    }
    benchmark::DoNotOptimize(TMesh::FromBuilder(mesh)->Positions.data());
  }
  state.counters["file MB"] = double(file.size()) / (1 << 20);
}
BENCHMARK(BM_WorldLargestModel)->Unit(benchmark::kMillisecond);

namespace {

// A world of the generator (by default a small seabed; the ROV, the ship
// and the transponder) with one more model item of the given file in its
// media.
bool WorldWithModel(const std::string &dir, const std::vector<uint8_t> &model,
                    worldgen::TWorldGenOptions options = [] {
                      worldgen::TWorldGenOptions small;
                      small.GridPoints = 9;
                      return small;
                    }()) {
  if (!worldgen::WriteWorld(dir, options)) return false;
  QFile out(QString::fromStdString(dir + "/media/parts.x"));
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(reinterpret_cast<const char *>(model.data()), qint64(model.size())) != qint64(model.size()))
    return false;
  out.close();
  QFile ini(QString::fromStdString(dir + "/World.ini"));
  if (!ini.open(QIODevice::ReadOnly)) return false;
  QByteArray text = ini.readAll();
  ini.close();
  text.replace("MODELITEMS=SEABED,WRECK", "MODELITEMS=SEABED,WRECK,PARTS\nPARTS=parts.x,0,1,1,1,0,0,-10,0,1,0,0,0,1,Parts");
  return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text) == text.size();
}

std::vector<uint8_t> ManyMeshesFile(size_t meshes) {
  const std::string text = worldgen::TextXMeshes(worldgen::Octahedron(), meshes);
  return worldgen::CompressXFile(std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

// X files of many small meshes (octahedra of eight triangles, packed text):
// 16,000 of them in 15 KB and 65,000 (520,000 triangles, within every
// bound) in 60 KB, read and built, and loaded as a world's model by a peer:
// the time grows with the meshes read, not with their square (it took 12.5 s
// and more than five minutes of the main thread when each mesh moved every
// face before it). What a world load costs the main thread is the time a
// load: the longest the servers wait for it.
static void BM_WorldManyMeshesRead(benchmark::State &state) {
  const std::vector<uint8_t> file = ManyMeshesFile(size_t(state.range(0)));
  size_t triangles = 0;
  for (auto _ : state) {
    TMeshBuilder mesh;
    if (!ReadXFile(file.data(), file.size(), mesh)) {
      state.SkipWithError("the model was not read");
      return;
    }
    triangles = mesh.TriangleCount();
    benchmark::DoNotOptimize(TMesh::FromBuilder(mesh)->Positions.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["file KB"] = double(file.size()) / 1024;
  state.counters["triangles"] = double(triangles);
  state.counters["added peak MB"] = AddedPeakMegaBytes([&file] {
    TMeshBuilder mesh;
    if (ReadXFile(file.data(), file.size(), mesh)) benchmark::DoNotOptimize(TMesh::FromBuilder(mesh)->Positions.data());
  });
}
BENCHMARK(BM_WorldManyMeshesRead)->Arg(16000)->Arg(65000)->Unit(benchmark::kMillisecond);

static void BM_WorldManyMeshesWorldLoad(benchmark::State &state) {
  QTemporaryDir dir;
  if (!WorldWithModel(dir.path().toStdString(), ManyMeshesFile(size_t(state.range(0))))) {
    state.SkipWithError("cannot write the world");
    return;
  }
  TD3DWorldModel world;
  world.ParticleSeed = 1;
  world.SetWorldFile(dir.path().toStdString() + "/World.ini");
  for (auto _ : state) {
    world.InitialiseWorld();
    if (world.ModelItems().size() != 2) {
      state.SkipWithError("the model was not loaded");
      return;
    }
  }
  state.counters["triangles"] = double(world.ModelItems()[1]->Visual()->Mesh().TriangleCount());
}
BENCHMARK(BM_WorldManyMeshesWorldLoad)->Arg(16000)->Arg(65000)->Unit(benchmark::kMillisecond);

// A text X file of nothing but numbers in a mesh (64 MB of "1,", 115 KB
// packed), read to its refusal: the counts refuse it as they are read.
static void BM_WorldTextNumbersRefused(benchmark::State &state) {
  std::string text = "xof 0302txt 0032\nMesh {\n";
  text.reserve(size_t(64) << 20);
  while (text.size() + 2 < (size_t(64) << 20) - 8) text += "1,";
  text += "1;\n}\n";
  const std::vector<uint8_t> file = worldgen::CompressXFile(std::vector<uint8_t>(text.begin(), text.end()));
  TXRead read;
  for (auto _ : state) {
    TMeshBuilder mesh;
    if (ReadXFile(file.data(), file.size(), mesh, &read)) {
      state.SkipWithError("the file was read");
      return;
    }
  }
  state.SetLabel(!read.Refusal.empty() ? "refused: " + read.Refusal
                 : !read.Damage.empty() ? "refused: " + read.Damage
                                        : "refused without a reason");
  state.counters["file KB"] = double(file.size()) / 1024;
  state.counters["added peak MB"] = AddedPeakMegaBytes([&file] {
    TMeshBuilder mesh;
    benchmark::DoNotOptimize(ReadXFile(file.data(), file.size(), mesh));
  });
}
BENCHMARK(BM_WorldTextNumbersRefused)->Unit(benchmark::kMillisecond);

// A world at its limits: as many triangles as it may draw, in the heaviest
// forms it reads: the largest seabed grid (a terrain text file, its cache
// written at the first load) for both scenes and two models as large as a
// model may be, packed text with normals and texture coordinates. Each
// iteration loads it afresh (without the caches); the added peak is what the
// load adds to a process of this size.
static void BM_WorldAtItsLimits(benchmark::State &state) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 513;
  o.CellSize = 1;
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  TWorldFolder files;
  files.SetRoot(folder);
  TMeshBuilder grid;
  if (!worldgen::WriteWorld(folder, o) || !LoadENZMesh(folder + "/media/seabed.ENZ", grid, files) ||
      grid.TriangleCount() != worldlimits::kModelTriangles) {
    state.SkipWithError("cannot write the world");
    return;
  }
  QFile::remove(QString::fromStdString(folder + "/media/seabed.x"));
  grid.TexCoords.resize(grid.Vertices.size(), {0.5f, 0.5f});
  const std::string text = worldgen::TextXFile(grid);
  const std::vector<uint8_t> large = worldgen::CompressXFile(std::vector<uint8_t>(text.begin(), text.end()));
  grid.Clear();
  if (!WorldWithModel(folder, large, o)) {
    state.SkipWithError("cannot write the world");
    return;
  }
  QFile ini(QString::fromStdString(folder + "/World.ini"));
  ini.open(QIODevice::ReadOnly);
  QByteArray world = ini.readAll();
  ini.close();
  world.replace("MODELITEMS=SEABED,WRECK,PARTS\n", "MODELITEMS=SEABED,PARTS,PARTS2\nPARTS2=parts.x,0,1,1,1,0,0,-5,0,1,0,0,0,1,Parts2\n");
  ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
  ini.write(world);
  ini.close();
  const auto load = [&folder](TD3DWorldModel &w) {
    QFile::remove(QString::fromStdString(folder + "/media/seabed.x"));
    w.SetWorldFile(folder + "/World.ini");
    w.InitialiseWorld();
  };
  TD3DWorldModel w;
  w.ParticleSeed = 1;
  for (auto _ : state) {
    load(w);
    if (w.ModelItems().size() != 2) {
      state.SkipWithError("the world was not loaded whole");
      return;
    }
  }
  state.counters["triangles"] = double(w.Site().Drawn.Triangles);
  std::string messages;
  for (const std::string &m : w.Messages()) messages += m + "; ";
  state.SetLabel(std::to_string(w.Messages().size()) + " messages: " + messages);
  w.FinaliseWorld();
  state.counters["large file KB"] = double(large.size()) / 1024;
  state.counters["added peak MB"] = AddedPeakMegaBytes([&load] {
    TD3DWorldModel fresh;
    fresh.ParticleSeed = 1;
    load(fresh);
  });
}
BENCHMARK(BM_WorldAtItsLimits)->Unit(benchmark::kMillisecond)->Iterations(2);
