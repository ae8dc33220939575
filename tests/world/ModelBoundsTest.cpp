// Models are held to what a frame of the 3-D view can draw: a model file
// that would pass a bound is refused as it is read, before anything is
// built from it, with an event-log line naming the file; a world takes no
// more models once it holds as much as it may draw, or has read as many
// bytes of model files as it may.

#include "WorldFixtures.h"

#include "tools/worldgen/XForms.h"
#include "video/world/D3DDTMInput.h"
#include "video/world/WorldLimits.h"
#include "video/world/XFile.h"

#include <algorithm>

namespace {
using testing_support::WriteBytes;
using testing_support::WriteFile;
using namespace world_test;
using namespace worldlimits;

// A face list over three vertices: groups of faces, each of a count of
// faces of a number of corners. Models are made of few large faces, so
// that the largest a world may hold reads quickly.
std::vector<uint32_t> BoundsFaces(std::initializer_list<std::pair<size_t, size_t>> groups) {
  std::vector<uint32_t> list{0};
  for (const auto &[faces, corners] : groups) {
    list[0] += uint32_t(faces);
    for (size_t f = 0; f < faces; ++f) {
      list.push_back(uint32_t(corners));
      for (size_t c = 0; c < corners; ++c) list.push_back(uint32_t(c % 3));
    }
  }
  return list;
}
// The most triangles a model may have: 513 faces of 1,024 corners (1,022
// triangles each) and a quad.
const size_t kBoundsWideFaces = kModelTriangles / (kFaceCorners - 2);
static_assert(kBoundsWideFaces * (kFaceCorners - 2) + 2 == kModelTriangles);

std::vector<uint8_t> PackedMesh(uint32_t vertices, const std::vector<uint32_t> &faces) {
  return worldgen::CompressXFile(worldgen::BinaryXMesh(vertices, faces));
}

TEST(ModelBounds, FilesPastABoundAreRefusedAsTheyAreRead) {
  struct Case {
    const char *what;
    uint32_t vertices;
    std::vector<uint32_t> faces;
    std::string refusal; // empty: the model reads
    size_t triangles = 0;
  };
  const Case cases[] = {
      {"a face of as many corners as a face may have", 3, BoundsFaces({{1, kFaceCorners}}), "", kFaceCorners - 2},
      {"a face of one corner more", 3, BoundsFaces({{1, kFaceCorners + 1}}), "a face of more than 1024 corners"},
      {"as many triangles as a model may have", 3, BoundsFaces({{kBoundsWideFaces, kFaceCorners}, {1, 4}}), "",
       kModelTriangles},
      {"two triangles more", 3, BoundsFaces({{kBoundsWideFaces, kFaceCorners}, {1, 4}, {2, 3}}),
       "more than 524288 triangles"},
      {"faces of no corners, one more than a model may have", 3, BoundsFaces({{kModelFaces + 1, 0}}),
       "more than 524288 faces"},
      {"a vertex more than a model may have", uint32_t(kModelVertices + 1), BoundsFaces({{1, 3}}),
       "more than 1572864 vertices"},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> file = PackedMesh(c.vertices, c.faces);
    TMeshBuilder mesh;
    TXRead read;
    EXPECT_EQ(ReadXFile(file.data(), file.size(), mesh, &read), c.refusal.empty()) << c.what;
    EXPECT_EQ(read.Refusal, c.refusal) << c.what;
    EXPECT_EQ(mesh.TriangleCount(), c.triangles) << c.what;
    // What the read took is counted unpacked.
    EXPECT_GT(read.Bytes, c.faces.size() * 4) << c.what;
  }
  // A file that is not an X file refuses nothing: it is damaged, not large.
  TMeshBuilder mesh;
  TXRead read;
  const std::vector<uint8_t> cut = PackedMesh(3, BoundsFaces({{1, kFaceCorners + 1}}));
  EXPECT_FALSE(ReadXFile(cut.data(), cut.size() - 1, mesh, &read));
  EXPECT_EQ(read.Refusal, "");

  // Surfaces, two triangles each: one more than a model may have ends the
  // read at that line.
  std::string surfaces;
  for (size_t i = 0; i <= kModelTriangles / 2; ++i) surfaces += "SURFACE,0,1,0,1\n";
  TMeshBuilder flat;
  try {
    ParseSRF(surfaces, "flat.SRF", flat);
    ADD_FAILURE() << "read whole";
  } catch (const EReadModelError &e) {
    EXPECT_STREQ(e.what(), "Refused model file 'flat.SRF': it holds more than 524288 triangles");
  }
  EXPECT_EQ(flat.TriangleCount(), kModelTriangles);
}

TEST(ModelBounds, AWorldRefusesModelsPastItsBoundsWithALineNamingTheFile) {
  const std::string dir = MediaFolder();
  WriteBytes(dir + "/media/corners.x", PackedMesh(3, BoundsFaces({{1, kFaceCorners + 1}})));
  WriteBytes(dir + "/media/large.x", PackedMesh(3, BoundsFaces({{kBoundsWideFaces, kFaceCorners}, {1, 4}})));
  std::string items = "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED,CORNERS,LARGE1,LARGE2,LARGE3,LARGE4\nSEABED=" +
                      FlatSeabed(dir, -30) + "\nCORNERS=corners.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Corners\n";
  for (int i = 1; i <= 4; ++i)
    items += "LARGE" + std::to_string(i) + "=large.x,0,2,2,2,0,0,0,0,1,0,0,0,1,Large" + std::to_string(i) + "\n";
  WriteFile(dir + "/Large.ini", items);
  TD3DWorldModel w;
  std::vector<std::string> logged;
  w.OnMessage = [&logged](const std::string &line) { logged.push_back(line); };
  for (int load = 0; load < 2; ++load) {
    logged.clear();
    Load(w, dir + "/Large.ini");
    ASSERT_TRUE(w.Initialised());
    // The seabed (32 triangles) and three of the largest models: a fourth
    // would pass what the world may draw.
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Refused model file '" + dir + "/media/corners.x': it holds a face of more than 1024 corners",
                          "Refused model file '" + dir +
                              "/media/large.x': with it the world would hold more than 2097152 triangles",
                          "Invalid .ini file. No Seabed defined. MODEL"})); // no sonar seabed
    ASSERT_EQ(w.ModelItems().size(), 3u);
    for (const auto &item : w.ModelItems())
      EXPECT_EQ(item->Visual()->Mesh().TriangleCount(), kModelTriangles) << item->Name();
    // Each mesh built once, at its row's scale.
    EXPECT_EQ(w.ModelItems()[1]->Visual()->Mesh().Id, w.ModelItems()[0]->Visual()->Mesh().Id + 1);
    EXPECT_EQ(w.Seabed()->Visual()->Mesh().TriangleCount(), 32u);
    // Dropped with the world: the next load counts afresh.
    w.FinaliseWorld();
  }
}

TEST(ModelBounds, AWorldReadsNoMoreBytesOfModelFilesThanItMay) {
  // A small file that unpacks to 60 MB and is refused once read: named four
  // times, it is read three times, which passes what a world may read.
  const std::string dir = MediaFolder();
  const std::vector<uint8_t> file = PackedMesh(3, BoundsFaces({{15 << 20, 0}}));
  ASSERT_LT(file.size(), 100000u);
  WriteBytes(dir + "/media/empty.x", file);
  std::string items = "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED";
  for (int i = 1; i <= 4; ++i) items += ",EMPTY" + std::to_string(i);
  items += "\nSEABED=" + FlatSeabed(dir, -30) + "\n";
  for (int i = 1; i <= 4; ++i) items += "EMPTY" + std::to_string(i) + "=empty.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Empty\n";
  WriteFile(dir + "/Empty.ini", items);
  TD3DWorldModel w;
  Load(w, dir + "/Empty.ini");
  ASSERT_TRUE(w.Initialised());
  const std::string name = "Refused model file '" + dir + "/media/empty.x': ";
  std::vector<std::string> expected(3, name + "it holds more than 524288 faces");
  expected.push_back(name + "the world has read 134217728 bytes of model files, the most it may");
  expected.push_back("Invalid .ini file. No Seabed defined. MODEL"); // no sonar seabed
  EXPECT_EQ(w.Messages(), expected);
  EXPECT_TRUE(w.ModelItems().empty());
  EXPECT_TRUE(w.Seabed());
}

} // namespace
