// The 3-D world's work per frame for the generated world (a seabed of
// 10,082 triangles, an ROV, a ship and a tethered transponder, 20
// particles), on one core: the world's step (pings, particles, overlay),
// gathering what to draw, and a ray pick straight down from the camera.
// And what loading costs: model files past the bounds, the largest model,
// files of many small meshes (read, and loaded as a peer loads a world),
// a packed text file of nothing but numbers, and a world at its limits;
// "added peak MB" is what a read or load adds at its peak to the resident
// size of a process (bench/BenchMemory.h).

#include "core/base/Text.h"
#include "tools/jpeggen/ProgressiveJpeg.h"
#include "tools/worldgen/WorldGen.h"
#include "tools/worldgen/XForms.h"
#include "video/world/D3DDTMInput.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldLimits.h"
#include "video/world/WorldModel.h"
#include "video/world/XFile.h"

#include "BenchMemory.h"

#include <QDir>
#include <QFile>
#include <QImage>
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

namespace {

// A picture file of the size: one colour (a few hundred kilobytes of PNG
// even at 5600 x 5600), or noise (as large as a picture file gets); PNG,
// or JPEG (progressive: its usual ten scans).
bool WritePicture(const std::string &name, QSize size, bool noise, bool jpeg = false) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(QColor(40, 90, 160));
  if (noise) {
    uint32_t x = 12345;
    for (int y = 0; y < size.height(); ++y) {
      auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
      for (int i = 0; i < size.width(); ++i) row[i] = 0xFF000000u | ((x = x * 1664525u + 1013904223u) >> 8);
    }
  }
  if (!jpeg) return picture.save(QString::fromStdString(name), "PNG");
  const std::vector<uint8_t> bytes = jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kUsual, 0);
  QFile out(QString::fromStdString(name));
  return out.open(QIODevice::WriteOnly) &&
         out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// The generator's small world with one more model item for each texture
// named: a square naming it.
bool TexturedWorld(const std::string &dir, const std::vector<std::string> &textures) {
  worldgen::TWorldGenOptions small;
  small.GridPoints = 9;
  if (!worldgen::WriteWorld(dir, small)) return false;
  std::string items = "SEABED,WRECK", rows;
  for (size_t i = 0; i < textures.size(); ++i) {
    const std::string n = std::to_string(i);
    if (!SaveXFile(dir + "/media/square" + n + ".x", worldgen::TexturedQuad(textures[i]))) return false;
    items += ",SQUARE" + n;
    rows += "SQUARE" + n + "=square" + n + ".x,0,1,1,1," + n + ",0,-10,0,1,0,0,0,1,Square" + n + "\n";
  }
  QFile ini(QString::fromStdString(dir + "/World.ini"));
  if (!ini.open(QIODevice::ReadOnly)) return false;
  QByteArray text = ini.readAll();
  ini.close();
  text.replace("MODELITEMS=SEABED,WRECK\n", QByteArray::fromStdString("MODELITEMS=" + items + "\n" + rows));
  return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text) == text.size();
}

} // namespace

// Worlds of textures, loaded as a peer loads them (the textures are read
// with the world, never while a frame is drawn; what the view then hands
// to the graphics card is the world's pictures as they are, no mipmaps):
// range 0, as it happened: six models each naming a PNG picture of 5600 x
// 5600 pixels (136 KB each), which held the main thread 41.7 s and took
// the program from 213 MB to 1.56 GB, 1.19 GB of it held after the world
// was closed (each is now refused before it is decoded); range 1, a world
// at its limits: four PNG pictures of 2048 x 2048 of noise; range 2, one
// PNG of 4096 x 4096 of noise, scaled down to 2048 a side; range 3, six
// progressive JPEG pictures of 2048 x 2048 of ten scans each (their scans
// take the world's work: the second is refused part way, the rest before
// they are decoded). "held MB": the textures the world
// holds; "added peak MB": what a load adds at its peak to the process's
// resident size; "left MB": what it leaves behind once the world is closed.
static void BM_WorldTextures(benchmark::State &state) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  if (!QDir().mkpath(QString::fromStdString(folder + "/media"))) {
    state.SkipWithError("cannot make the folder");
    return;
  }
  struct Kind {
    int count;
    QSize size;
    bool noise, jpeg;
  };
  const Kind kinds[] = {{6, {5600, 5600}, false, false},
                        {4, {2048, 2048}, true, false},
                        {1, {4096, 4096}, true, false},
                        {6, {2048, 2048}, false, true}};
  const Kind &k = kinds[state.range(0)];
  std::vector<std::string> textures;
  for (int i = 0; i < k.count; ++i) {
    textures.push_back("picture" + std::to_string(i) + (k.jpeg ? ".jpg" : ".png"));
    if (!WritePicture(folder + "/media/" + textures.back(), k.size, k.noise, k.jpeg)) {
      state.SkipWithError("cannot write the pictures");
      return;
    }
  }
  if (!TexturedWorld(folder, textures)) {
    state.SkipWithError("cannot write the world");
    return;
  }
  TD3DWorldModel w;
  w.ParticleSeed = 1;
  w.SetWorldFile(folder + "/World.ini");
  for (auto _ : state) {
    w.InitialiseWorld();
    if (w.ModelItems().size() != textures.size() + 1) {
      state.SkipWithError("the world was not loaded whole");
      return;
    }
  }
  state.counters["held MB"] = double(w.Site().Textures.HeldPixels()) * 4 / (1 << 20);
  state.counters["decoded Mpx"] = double(w.Site().Textures.DecodedPixels()) / 1e6;
  std::string messages;
  for (const std::string &m : w.Messages()) messages += m + "; ";
  state.SetLabel(std::to_string(w.Messages().size()) + " messages: " + messages.substr(0, 200));
  w.FinaliseWorld();
  const auto load = [&folder] {
    TD3DWorldModel fresh;
    fresh.ParticleSeed = 1;
    fresh.SetWorldFile(folder + "/World.ini");
    fresh.InitialiseWorld();
  };
  // Measured here: pictures are converted on the image library's threads.
  load(); // the image reader's plugins and first allocations before either
  state.counters["added peak MB"] = AddedPeakMegaBytesHere(load);
  TD3DWorldModel kept; // the window's world stays when its world is closed
  kept.ParticleSeed = 1;
  kept.SetWorldFile(folder + "/World.ini");
  state.counters["left MB"] = AddedResidentMegaBytesHere([&kept] {
    kept.InitialiseWorld();
    kept.FinaliseWorld();
  });
}
BENCHMARK(BM_WorldTextures)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// Terrain text of the most points a terrain file may list (kTerrainPoints:
// a grid of 512 x 512 points, each listed twice, 13 MB), read into its grid
// (range 0); and 31 MB of it (half as many points again), within the bytes
// a terrain file may hold, refused once it is past its points (range 1);
// and, for comparison, the text of range 0 with every
// line split into a string a field, twice, as terrain text was read (range
// 2: the splitting and the numbers alone, no grid). Bytes processed: the
// text's.
static void BM_WorldTerrainText(benchmark::State &state) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 512;
  o.CellSize = 1;
  const std::string text = worldgen::TerrainText(o, state.range(0) == 1 ? 3 : 2);
  bool whole = false;
  for (auto _ : state) {
    if (state.range(0) == 2) {
      double sum = 0;
      for (int pass = 0; pass < 2; ++pass)
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
          end = std::min(text.find('\n', at), text.size());
          const std::vector<std::string> fields = SplitCommaText(std::string_view(text).substr(at, end - at));
          double v = 0;
          for (size_t i = 0; i < fields.size() && i < 3; ++i) sum += TryStrToFloat(fields[i], v) ? v : 0;
        }
      benchmark::DoNotOptimize(sum);
      whole = true;
      continue;
    }
    TD3DENZRec grid;
    TTerrainRead read;
    whole = ParseENZGrid(text, "seabed.ENZ", grid, &read);
    benchmark::DoNotOptimize(grid.Heights.data());
  }
  state.SetLabel(state.range(0) == 2 ? "a string a field" : whole ? "read" : "refused");
  state.counters["text MB"] = double(text.size()) / (1 << 20);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WorldTerrainText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A world whose seabed and sonar seabed are a terrain file at its limits
// (kTerrainPoints points, a grid of 512 x 512), loaded as a peer loads it,
// without the ".x" cache (written at the first load, removed before each):
// the terrain read three times (the seabed's mesh, its grid, the sonar
// seabed's grid) and its mesh built once.
static void BM_WorldTerrainAtItsLimits(benchmark::State &state) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  worldgen::TWorldGenOptions o;
  o.GridPoints = 512;
  o.CellSize = 1;
  if (!worldgen::WriteWorld(folder, o)) {
    state.SkipWithError("cannot write the world");
    return;
  }
  QFile enz(QString::fromStdString(folder + "/media/seabed.ENZ"));
  const std::string text = worldgen::TerrainText(o, 2);
  if (!enz.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      enz.write(text.data(), qint64(text.size())) != qint64(text.size())) {
    state.SkipWithError("cannot write the terrain");
    return;
  }
  enz.close();
  const auto load = [&folder](TD3DWorldModel &w) {
    QFile::remove(QString::fromStdString(folder + "/media/seabed.x"));
    w.SetWorldFile(folder + "/World.ini");
    w.InitialiseWorld();
  };
  TD3DWorldModel w;
  w.ParticleSeed = 1;
  for (auto _ : state) {
    load(w);
    if (!w.Seabed()) {
      state.SkipWithError("the seabed was not loaded");
      return;
    }
  }
  state.counters["triangles"] = double(w.Seabed()->Visual()->Mesh().TriangleCount());
  state.counters["text MB"] = double(text.size()) / (1 << 20);
  w.FinaliseWorld();
  state.counters["added peak MB"] = AddedPeakMegaBytes([&load] {
    TD3DWorldModel fresh;
    fresh.ParticleSeed = 1;
    load(fresh);
  });
}
BENCHMARK(BM_WorldTerrainAtItsLimits)->Unit(benchmark::kMillisecond)->Iterations(3);
