// X model files in their text and compressed forms read into the same
// model as their binary form, checked against an independent reader
// (Assimp) on a hand-written fixture and on a large generated model packed
// in many blocks; damaged files are refused, and a world loads items of
// every form.

#include "WorldFixtures.h"

#include "tools/worldgen/XForms.h"
#include "video/world/D3DDTMInput.h"
#include "video/world/XFile.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cmath>

namespace {
using testing_support::ReadBytes;
using testing_support::ReadFile;
using testing_support::SourceFile;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

std::vector<uint8_t> XBytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool ReadX(const std::vector<uint8_t> &bytes, TMeshBuilder &mesh) { return ReadXFile(bytes.data(), bytes.size(), mesh); }

// Every face corner as position and normal, rounded, sorted: what two
// readers must agree on whatever order and winding they keep.
using XCorner = std::array<long, 6>;
std::vector<XCorner> Corners(const TMeshBuilder &m) {
  std::vector<XCorner> c;
  for (const TMeshFace &f : m.Faces)
    for (size_t i = 0; i < f.Vertices.size(); ++i) {
      const TVec3f p = m.Vertices[f.Vertices[i]], n = m.Normals[f.Normals[i]];
      c.push_back({std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000), std::lround(n.x * 1000),
                   std::lround(n.y * 1000), std::lround(n.z * 1000)});
    }
  std::sort(c.begin(), c.end());
  return c;
}

// The same through Assimp, its transforms applied; it turns models into
// right-handed axes (z negated), which is undone here.
std::vector<XCorner> AssimpCorners(const std::string &file, size_t &faces) {
  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(file, aiProcess_PreTransformVertices);
  std::vector<XCorner> c;
  faces = 0;
  if (!scene) {
    ADD_FAILURE() << importer.GetErrorString();
    return c;
  }
  for (unsigned k = 0; k < scene->mNumMeshes; ++k) {
    const aiMesh *m = scene->mMeshes[k];
    faces += m->mNumFaces;
    for (unsigned f = 0; f < m->mNumFaces; ++f)
      for (unsigned i = 0; i < m->mFaces[f].mNumIndices; ++i) {
        const aiVector3D &p = m->mVertices[m->mFaces[f].mIndices[i]];
        const aiVector3D &n = m->mNormals[m->mFaces[f].mIndices[i]];
        c.push_back({std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(-p.z * 1000),
                     std::lround(n.x * 1000), std::lround(n.y * 1000), std::lround(-n.z * 1000)});
      }
  }
  std::sort(c.begin(), c.end());
  return c;
}

TEST(XForms, AHandWrittenTextFileReadsAsAnotherReaderReadsIt) {
  const std::string fixture = SourceFile("tests/world/fixtures/lamp_text.x");
  TMeshBuilder lamp;
  ASSERT_TRUE(LoadXFile(fixture, lamp));
  // The plinth frame moves the pyramid by (2, 0.5, -1).
  ASSERT_EQ(lamp.Vertices.size(), 5u);
  EXPECT_EQ(lamp.Vertices[0], (TVec3f{1, 0.5f, -2}));
  EXPECT_EQ(lamp.Vertices[4], (TVec3f{2, 2.5f, -1}));
  ASSERT_EQ(lamp.Faces.size(), 5u);
  const TMeshFace base = lamp.Faces[4];
  EXPECT_EQ(std::vector<uint32_t>(base.Vertices.begin(), base.Vertices.end()), (std::vector<uint32_t>{3, 2, 1, 0}));
  EXPECT_EQ(std::vector<uint32_t>(base.Normals.begin(), base.Normals.end()), (std::vector<uint32_t>{4, 4, 4, 4}));
  EXPECT_EQ(lamp.TriangleCount(), 6u);
  EXPECT_NEAR(lamp.Normals[1].x, 0.894427f, 1e-6);
  ASSERT_EQ(lamp.TexCoords.size(), 5u);
  EXPECT_EQ(lamp.TexCoords[0], (std::array<float, 2>{0, 1}));
  EXPECT_EQ(lamp.TexCoords[4], (std::array<float, 2>{0.5f, 0.5f}));
  // The material named before the mesh and referred to from it.
  EXPECT_EQ(lamp.Colour, (TColourRGBA{0.8f, 0.6f, 0.2f, 1}));
  EXPECT_EQ(lamp.TextureName, "brass.bmp");

  size_t faces = 0;
  EXPECT_EQ(Corners(lamp), AssimpCorners(fixture, faces));
  EXPECT_EQ(faces, 5u);

  // Its binary form, as the world caches it, reads back the same.
  const std::vector<uint8_t> binary = WriteXFile(lamp);
  TMeshBuilder back;
  ASSERT_TRUE(ReadX(binary, back));
  EXPECT_EQ(back.Vertices, lamp.Vertices);
  EXPECT_EQ(back.Faces, lamp.Faces);
  EXPECT_EQ(back.TexCoords, lamp.TexCoords);
}

TEST(XForms, CompressedFilesReadAsTheirPlainForms) {
  const std::vector<uint8_t> text = ReadBytes(SourceFile("tests/world/fixtures/lamp_text.x"));
  TMeshBuilder plain;
  ASSERT_TRUE(ReadX(text, plain));
  const std::string dir = TempDir();
  struct Case {
    const char *name;
    std::vector<uint8_t> plainBytes;
    size_t block;
  };
  const Case cases[] = {{"lamp_tzip.x", text, 32768},
                        {"lamp_tzip_small_blocks.x", text, 100},
                        {"lamp_bzip.x", WriteXFile(plain), 32768},
                        {"lamp_bzip_small_blocks.x", WriteXFile(plain), 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> packed = worldgen::CompressXFile(c.plainBytes, c.block);
    EXPECT_EQ(std::string(packed.begin() + 8, packed.begin() + 12), c.plainBytes[8] == 't' ? "tzip" : "bzip");
    TMeshBuilder m;
    ASSERT_TRUE(ReadX(packed, m));
    EXPECT_EQ(m.Vertices, plain.Vertices);
    EXPECT_EQ(m.Normals, plain.Normals);
    EXPECT_EQ(m.Faces, plain.Faces);
    EXPECT_EQ(m.TexCoords, plain.TexCoords);
    EXPECT_EQ(m.Colour, plain.Colour);
    EXPECT_EQ(m.TextureName, plain.TextureName);
    // The other reader takes our packing as its own.
    WriteBytes(dir + "/" + c.name, packed);
    size_t faces = 0;
    EXPECT_EQ(AssimpCorners(dir + "/" + c.name, faces), Corners(plain));
  }
}

TEST(XForms, ALargeModelPackedInManyBlocksReadsWhole) {
  // The generated seabed (10,082 triangles) as text is about half a
  // megabyte: sixteen blocks, each referring back into the one before.
  const std::string dir = TempDir();
  ASSERT_TRUE(worldgen::WriteWorld(dir));
  TWorldFolder folder;
  folder.SetRoot(dir);
  TMeshBuilder seabed;
  ASSERT_TRUE(LoadENZMesh(dir + "/media/seabed.ENZ", seabed, folder));
  const std::string text = worldgen::TextXFile(seabed);
  ASSERT_GT(text.size(), size_t(10) * 32768);
  // As its binary form reads (normals are made unit length as they are
  // read, in both forms).
  TMeshBuilder fromBinary, fromText;
  ASSERT_TRUE(ReadX(WriteXFile(seabed), fromBinary));
  ASSERT_TRUE(ReadX(XBytes(text), fromText));
  EXPECT_EQ(fromText.Vertices, seabed.Vertices);
  EXPECT_EQ(fromText.Normals, fromBinary.Normals);
  EXPECT_EQ(fromText.Faces, seabed.Faces);
  const std::vector<uint8_t> packed = worldgen::CompressXFile(XBytes(text));
  EXPECT_LT(packed.size(), text.size() / 2);
  TMeshBuilder unpacked;
  ASSERT_TRUE(ReadX(packed, unpacked));
  EXPECT_EQ(unpacked.Faces, seabed.Faces);
  EXPECT_EQ(unpacked.Vertices, seabed.Vertices);
  EXPECT_EQ(unpacked.Normals, fromBinary.Normals);
  WriteBytes(dir + "/seabed_tzip.x", packed);
  size_t faces = 0;
  EXPECT_EQ(AssimpCorners(dir + "/seabed_tzip.x", faces), Corners(seabed));
  EXPECT_EQ(faces, seabed.Faces.size());
}

// A packed text file of many small meshes (16,000 octahedra in some 15 KB)
// reads as one model of all of them, each mesh's faces on its own vertices
// and given the normal of its plane.
TEST(XForms, AFileOfManySmallMeshesReadsWhole) {
  const size_t meshes = 16000;
  const TMeshBuilder part = worldgen::Octahedron();
  const std::string text = worldgen::TextXMeshes(part, meshes);
  const std::vector<uint8_t> file = worldgen::CompressXFile(XBytes(text));
  EXPECT_LT(file.size(), 20000u);
  TMeshBuilder m;
  ASSERT_TRUE(ReadX(file, m));
  ASSERT_EQ(m.Faces.size(), meshes * 8);
  EXPECT_EQ(m.TriangleCount(), meshes * 8);
  EXPECT_EQ(m.Vertices.size(), meshes * 6);
  EXPECT_EQ(m.Normals.size(), meshes * 8);
  for (const size_t k : {size_t(0), meshes / 2, meshes - 1})
    for (size_t f = 0; f < 8; ++f) {
      const TMeshFace face = m.Faces[k * 8 + f];
      for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(face.Vertices[c], part.Faces[f].Vertices[c] + k * 6) << k << " " << f;
        EXPECT_EQ(face.Normals[c], k * 8 + f) << k << " " << f;
      }
    }
}

TEST(XForms, DamagedTextAndCompressedFilesAreRefused) {
  const std::string text = ReadFile(SourceFile("tests/world/fixtures/lamp_text.x"));
  TMeshBuilder m;
  // Every cut of the packed file.
  const std::vector<uint8_t> packed = worldgen::CompressXFile(XBytes(text), 200);
  for (size_t n = 0; n < packed.size(); ++n) {
    ASSERT_FALSE(ReadXFile(packed.data(), n, m)) << n;
    EXPECT_TRUE(m.Empty());
  }
  // A damaged block.
  std::vector<uint8_t> flipped = packed;
  flipped[40] ^= 0xFF;
  flipped[41] ^= 0x55;
  EXPECT_FALSE(ReadX(flipped, m));
  // A block that is not MSZIP, and one that says it is longer than the file.
  // (After the header and the whole's size: a block's unpacked size, its
  // packed size, "CK".)
  std::vector<uint8_t> notCk = packed;
  notCk[24] = 'X';
  EXPECT_FALSE(ReadX(notCk, m));
  std::vector<uint8_t> tooLong = packed;
  tooLong[22] = 0xFF;
  tooLong[23] = 0x7F;
  EXPECT_FALSE(ReadX(tooLong, m));

  const auto replaced = [&text](const std::string &from, const std::string &to) {
    std::string t = text;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return XBytes(t.replace(at, from.size(), to));
  };
  const std::vector<std::vector<uint8_t>> bad = {
      replaced("3;0,4,1;,", "3;0,4,9;,"),   // an index beyond the vertices
      replaced("3;0,4,1;,", "3;0,-4,1;,"),  // a negative index
      replaced("3;0,4,1;,", "3;0,4.5,1;,"), // a fraction where a whole number stands
      replaced("  5;\n  3;0", "  6;\n  3;0"), // more faces than there are
      replaced("\"brass.bmp\";", "\"brass.bmp;"), // an unclosed string
      replaced("Mesh Lamp {", "Mesh Lamp"),       // no brace
      replaced("-1.000000;0.000000;-1.000000;,", "-1.000000;0.0.0;-1.000000;,"),
      replaced("0.500000;0.500000;;", "0.5e;0.5;;"),
      replaced("Header {", "Header @ {"),
      XBytes(text.substr(0, text.size() - 3)), // the closing braces cut off
      replaced("xof 0303txt 0032", "xof 0303tx  0032"),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(ReadX(bad[i], m)) << i;
    EXPECT_TRUE(m.Empty()) << i;
  }
  // Nested too deep.
  std::string deep = "xof 0302txt 0032\n";
  for (int i = 0; i < 40; ++i) deep += "Frame {\n";
  deep += std::string(40, '}');
  EXPECT_FALSE(ReadX(XBytes(deep), m));
}

TEST(XForms, AWorldLoadsItemsOfEveryForm) {
  const std::string dir = MediaFolder();
  const std::vector<uint8_t> text = ReadBytes(SourceFile("tests/world/fixtures/lamp_text.x"));
  TMeshBuilder lamp;
  ASSERT_TRUE(ReadX(text, lamp));
  WriteBytes(dir + "/media/lamp.x", text);
  WriteBytes(dir + "/media/lampz.x", worldgen::CompressXFile(WriteXFile(lamp)));
  WriteBytes(dir + "/media/lamps.xmc", worldgen::CompressXFile(text));
  WriteFile(dir + "/Own.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED,TEXT,PACKED,COLLECTION\nSEABED=" +
                                  FlatSeabed(dir, -30) + "\n" +
                                  "TEXT=lamp.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Text\n"
                                  "PACKED=lampz.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Packed\n"
                                  "COLLECTION=lamps.xmc,0,2,2,2,0,0,0,0,1,0,0,0,1,Collection\n");
  TD3DWorldModel w;
  Load(w, dir + "/Own.ini");
  ASSERT_TRUE(w.Initialised());
  EXPECT_EQ(w.Messages(), std::vector<std::string>{"Invalid .ini file. No Seabed defined. MODEL"});
  ASSERT_EQ(w.ModelItems().size(), 3u);
  for (const auto &item : w.ModelItems()) EXPECT_EQ(item->Visual()->Mesh().TriangleCount(), 6u) << item->Name();
  EXPECT_EQ(w.ModelItems()[2]->BoxMax(), (TVec3f{6, 5, 0}));
  // The collection's cache is written in the binary form.
  TMeshBuilder cached;
  ASSERT_TRUE(LoadXFile(dir + "/media/lamps.x", cached));
  EXPECT_EQ(ReadFile(dir + "/media/lamps.x").substr(0, 16), "xof 0302bin 0032");
  EXPECT_EQ(cached.Faces, lamp.Faces);
}

} // namespace
