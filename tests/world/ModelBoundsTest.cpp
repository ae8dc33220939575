// Models are held to what a frame of the 3-D view can draw: a model file
// that would pass a bound is refused as it is read, before anything is
// built from it, with an event-log line naming the file; a world takes no
// more models once it holds as much as it may draw, or has read as many
// bytes of model files as it may.

#include "WorldFixtures.h"

#include "tools/worldgen/XForms.h"
#include "video/world/D3DDTMInput.h"
#include "video/world/WorldLimits.h"
#include "video/world/XObject.h"
#include "video/world/XFile.h"

#include <algorithm>
#include <filesystem>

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
  // times, it is read twice whole, a third time only as far as the world may
  // still read, and not at all the fourth.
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
  std::vector<std::string> expected(2, name + "it holds more than 524288 faces");
  expected.push_back(name + "reading it would take the world past the 134217728 bytes of model files it may read");
  expected.push_back(name + "the world has read 134217728 bytes of model files, the most it may");
  expected.push_back("Invalid .ini file. No Seabed defined. MODEL"); // no sonar seabed
  EXPECT_EQ(w.Messages(), expected);
  EXPECT_TRUE(w.ModelItems().empty());
  EXPECT_TRUE(w.Seabed());
  EXPECT_LE(w.Site().ModelBytes, kWorldModelBytes + 32768); // past it by at most a block unpacked
}

// A model, terrain or grid file larger than what the world may still read
// is refused before it is read, with a line naming it; the files after it
// are read as ever. (The files here are sparse: as large as they say, with
// nothing on the disk.)
TEST(ModelBounds, FilesLargerThanTheWorldMayReadAreRefusedUnread) {
  const std::string dir = MediaFolder();
  const auto sparse = [&dir](const std::string &name, size_t bytes) {
    const std::string file = dir + "/media/" + name;
    WriteFile(file, "");
    std::filesystem::resize_file(file, bytes);
    return file;
  };
  const std::string terrain = sparse("huge.ENZ", size_t(396) << 20);
  const std::string model = sparse("big.x", size_t(100) << 20); // not "huge.x": the terrain's cache
  WriteBytes(dir + "/media/small.x", PackedMesh(3, BoundsFaces({{1, 3}})));
  FlatSeabed(dir, -30);
  WriteFile(dir + "/Huge.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED,TERRAIN,MODEL,SMALL\n"
                               "SEABED=flat.ENZ,0,1,1,1,-20,-20,0,0,1,0,0,0,1,Flat,0,0,huge.ENZ,FALSE\n"
                               "TERRAIN=huge.ENZ,0,1,1,1,0,0,0,0,1,0,0,0,1,Terrain\n"
                               "MODEL=big.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Model\n"
                               "SMALL=small.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Small\n");
  TD3DWorldModel w;
  Load(w, dir + "/Huge.ini");
  ASSERT_TRUE(w.Initialised());
  const std::string past = "': reading it would take the world past the 134217728 bytes of model files it may read";
  EXPECT_EQ(w.Messages(),
            (std::vector<std::string>{"Refused model file '" + terrain + past, // the seabed's grid
                                      "Refused model file '" + terrain + past,
                                      "Refused model file '" + model +
                                          "': it is larger than the 67108864 bytes an X file may be",
                                      "Invalid .ini file. No Seabed defined. " + dir + "/Huge.ini",
                                      "Invalid .ini file. No Seabed defined. MODEL"}));
  ASSERT_EQ(w.ModelItems().size(), 1u);
  EXPECT_EQ(w.ModelItems()[0]->Name(), "Small");
  EXPECT_LT(w.Site().ModelBytes, size_t(1) << 20); // the refused files were not read
}

// A text X file says what it holds as it goes: a count past a bound, an
// index past its list or numbers past the counts stop the read there, with
// the reason, before the rest of the file is read.
TEST(ModelBounds, TextFilesAreRefusedByTheirCountsAsTheyAreRead) {
  // The body (ending in a separator), then as many numbers more, closed.
  const auto text = [](const std::string &body, size_t trailing = 0) {
    std::string t = "xof 0302txt 0032\n" + body;
    for (size_t i = 0; i < trailing; ++i) t += "1,";
    t += "1;\n}\n";
    return worldgen::CompressXFile(std::vector<uint8_t>(t.begin(), t.end()));
  };
  const std::string triangle = "3;0;0;0;,1;0;0;,0;1;0;;\n";
  struct Case {
    const char *what;
    std::vector<uint8_t> file;
    std::string refusal, damage;
  };
  const Case cases[] = {
      {"a megabyte of numbers after a mesh's one face", text("Mesh {\n1;0;0;0;;\n1;1;", 1 << 19), "",
       "a face names vertex 1 of its Mesh's 1"},
      {"numbers after a whole mesh", text("Mesh {\n" + triangle + "1;3;0,1,2;;", 1 << 19), "",
       "Mesh holds more numbers than its counts give"},
      {"a vertex count past the bound", text("Mesh {\n1572865;", 1 << 19), "more than 1572864 vertices", ""},
      {"a face count past the bound", text("Mesh {\n" + triangle + "524289;", 1 << 19), "more than 524288 faces",
       ""},
      {"a face of too many corners", text("Mesh {\n" + triangle + "1;1025;", 1 << 19),
       "a face of more than 1024 corners", ""},
      {"a normal count past the bound",
       text("Mesh {\n" + triangle + "1;3;0,1,2;;\nMeshNormals {\n1572865;", 1 << 19),
       "more than 1572864 normals", ""},
      {"texture coordinates past the bound",
       text("Mesh {\n" + triangle + "1;3;0,1,2;;\nMeshTextureCoords {\n1572865;", 1 << 19),
       "more than 1572864 texture coordinates", ""},
      {"numbers after the texture coordinates",
       text("Mesh {\n" + triangle + "1;3;0,1,2;;\nMeshTextureCoords {\n3;0;0;,1;0;,0;1;;", 1 << 19), "",
       "MeshTextureCoords holds more numbers than its counts give"},
      {"a material list of more faces than a model has",
       text("Mesh {\n" + triangle + "1;3;0,1,2;;\nMeshMaterialList {\n1;524289;", 1 << 19),
       "more than 524288 faces", ""},
      // The binary form says what the text form says of the same damage.
      {"a binary face naming a vertex past its mesh's count", worldgen::BinaryXMesh(3, {1, 3, 0, 1, 7}), "",
       "a face names vertex 7 of its Mesh's 3"},
      {"a face list shorter than its count", text("Mesh {\n" + triangle + "2;3;0,1,2;,"), "",
       "Mesh holds fewer numbers than its counts give"},
      {"a binary face list shorter than its count", worldgen::BinaryXMesh(3, {2, 3, 0, 1, 2}), "",
       "Mesh holds fewer numbers than its counts give"},
  };
  for (const Case &c : cases) {
    TMeshBuilder mesh;
    TXRead read;
    EXPECT_FALSE(ReadXFile(c.file.data(), c.file.size(), mesh, &read)) << c.what;
    EXPECT_EQ(read.Refusal, c.refusal) << c.what;
    EXPECT_EQ(read.Damage, c.damage) << c.what;
    EXPECT_TRUE(mesh.Empty()) << c.what;
  }
  // No object holds more numbers than the largest mesh could (here one
  // the model is not built from, in the binary form).
  std::vector<uint8_t> junk;
  const auto put = [&junk](const void *p, size_t n) {
    junk.insert(junk.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
  };
  const auto word = [&put](uint16_t v) { put(&v, 2); };
  const auto dword = [&put](uint32_t v) { put(&v, 4); };
  put("xof 0302bin 0032", 16);
  word(1); // the object's type
  dword(4);
  put("Junk", 4);
  word(10); // {
  word(6);  // a list of integers
  dword(uint32_t(kXMaxObjectNumbers + 1));
  junk.resize(junk.size() + 4 * (kXMaxObjectNumbers + 1), 0);
  word(11); // }
  TMeshBuilder mesh;
  TXRead read;
  EXPECT_FALSE(ReadXFile(junk.data(), junk.size(), mesh, &read));
  EXPECT_EQ(read.Refusal, "an object of more than 6815746 numbers");

  // A world says why.
  const std::string dir = MediaFolder();
  WriteBytes(dir + "/media/numbers.x", cases[0].file);
  WriteFile(dir + "/Numbers.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED,NUMBERS\nSEABED=" +
                                      FlatSeabed(dir, -30) + "\nNUMBERS=numbers.x,0,1,1,1,0,0,0,0,1,0,0,0,1,N\n");
  TD3DWorldModel w;
  Load(w, dir + "/Numbers.ini");
  ASSERT_FALSE(w.Messages().empty());
  EXPECT_EQ(w.Messages()[0],
            "Unable to load X file '" + dir + "/media/numbers.x' (a face names vertex 1 of its Mesh's 1)");
}

} // namespace
