// Terrain grids and meshes: binning, gap filling, triangulation, the
// errors of unusable files, and the ".x" cache (read back by Assimp, an
// independent reader of the format, and by our own reader).

#include "WorldFixtures.h"
#include "tools/worldgen/WorldGen.h"
#include "video/world/D3DDTMInput.h"
#include "video/world/WorldRow.h"
#include "video/world/XFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <cmath>
#include <gtest/gtest.h>

namespace {
using namespace testing_support;
using world_test::Load;
using world_test::MediaFolder;

TWorldFolder Folder(const std::string &dir) {
  TWorldFolder f;
  f.SetRoot(dir);
  return f;
}

// A 10 m grid from easting 1000 to 1100 and northing 5000 to 5050; the
// height is easting / 100 + northing / 1000.
std::string FullGrid() {
  std::string s = "ENZGRID,10,10\n";
  for (int e = 1000; e <= 1100; e += 10)
    for (int n = 5000; n <= 5050; n += 10)
      s += std::to_string(e) + " " + std::to_string(n) + " " + std::to_string(-e / 100.0 - n / 1000.0) + "\n";
  return s;
}

void SetAge(const std::string &file, int secondsAgo) {
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

TEST(TerrainGrid, TheExampleGridMakesSixtySixVerticesAndAHundredTriangles) {
  TD3DENZRec g;
  ParseENZGrid(FullGrid(), "g.ENZ", g);
  EXPECT_EQ(g.NX, 10);
  EXPECT_EQ(g.NZ, 5);
  EXPECT_DOUBLE_EQ(g.MinE, 1000);
  EXPECT_DOUBLE_EQ(g.MaxN, 5050);
  TMeshBuilder b;
  BuildGridMesh(g, b);
  EXPECT_EQ(b.Vertices.size(), 66u);
  EXPECT_EQ(b.TriangleCount(), 100u);
  // Vertex k = i (nz + 1) + j at (i dx, height, j dz): the grid's corner is
  // the mesh's origin.
  EXPECT_EQ(b.Vertices[2 * 6 + 3], (TVec3f{20, float(-10.2 - 5.03), 30}));
  // A plane sloping down along both axes: every inner normal leans the same
  // way, the borders point straight up.
  EXPECT_EQ(GridNormal(g, 0, 3), (TVec3f{0, 1, 0}));
  const TVec3f n = GridNormal(g, 4, 2);
  // Heights fall 0.1 a cell along easting and 0.01 along northing.
  EXPECT_NEAR(n.x, 0.01 / std::sqrt(1 + 0.0001 + 0.000001), 1e-6);
  EXPECT_NEAR(n.z, 0.001 / std::sqrt(1 + 0.0001 + 0.000001), 1e-6);
}

TEST(TerrainGrid, GapsTakeTheHeightBeforeThemAlongTheRow) {
  // Row 0 has heights at columns 3 and 5 only; row 1 at column 0 only;
  // row 2 one. A line of four fields is left out of the bounds but binned
  // all the same: beyond the bounds it is dropped.
  TD3DENZRec g;
  ParseENZGrid("ENZGRID 1 1\n0 3 -7\n0 5 -9\n1 0 -4\n2 6 -1\n9 9 5 extra\n", "g.ENZ", g);
  ASSERT_EQ(g.NX, 2);
  ASSERT_EQ(g.NZ, 6);
  const std::vector<double> row0 = {-7, -7, -7, -7, -7, -9, -9};
  for (int j = 0; j <= 6; ++j) EXPECT_EQ(g.Height(0, j), row0[size_t(j)]) << j;
  for (int j = 0; j <= 6; ++j) EXPECT_EQ(g.Height(1, j), -4) << j;
  EXPECT_EQ(g.Height(2, 6), -1);
  EXPECT_EQ(g.Height(2, 0), -1);
}

TEST(TerrainGrid, ARowWithoutHeightsMakesNoFaces) {
  // Row 1 holds no point; rows 0 and 2 are filled along themselves.
  TD3DENZRec g;
  ParseENZGrid("ENZGRID,1,1\n0,0,0\n0,2,0\n2,0,0\n", "g.ENZ", g);
  ASSERT_EQ(g.NX, 2);
  EXPECT_TRUE(g.Has(0, 1));
  EXPECT_TRUE(g.Has(2, 2));
  EXPECT_FALSE(g.Has(1, 0));
  EXPECT_EQ(GridNormal(g, 1, 1), (TVec3f{0, 1, 0}));
  TMeshBuilder b;
  BuildGridMesh(g, b);
  EXPECT_EQ(b.Vertices.size(), 9u);
  EXPECT_EQ(b.TriangleCount(), 0u);
}

TEST(TerrainGrid, UnusableFilesEndTheLoadWithAClearError) {
  const char *bad[] = {
      "1000,5000,-3\n1010,5000,-3\n",                // no header: cell size 0
      "ENZGRID,0,10\n1000,5000,-3\n",                // a cell size of 0
      "ENZGRID,10,10\n",                             // no data
      "ENZGRID,0.0001,0.0001\n0,0,1\n1000,1000,2\n", // far too many cells
      "ENZGRID,10,10\n1000,5000,-3\n1000,x,2\n",     // not a number
      "ENZGRID,10,10\n1000,5000,-3\n1000,5010\n",    // two fields: read by the second pass
      "ENZGRID,10\n1000,5000,-3\n",                  // a short header
  };
  for (const char *text : bad) {
    TD3DENZRec g;
    EXPECT_THROW(ParseENZGrid(text, "g.ENZ", g), ETerrainError) << text;
  }
  TD3DENZRec g;
  EXPECT_FALSE(ReadENZGrid(TempDir() + "/absent.ENZ", g));
}

// Terrain lines are split by the comma-text rules (commas, and blanks
// outside quotes, end a field; quotes hold blanks and commas; a NUL ends
// the line) and their numbers read as the program reads numbers. Each
// text: a header, two points that set the bounds, then the line tried,
// which puts its height at (0, 0) or ends the load.
TEST(TerrainGrid, LinesFollowTheCommaTextRules) {
  struct Case {
    std::string line;
    bool read;
    double height;
  };
  const Case cases[] = {
      {"0,0,-5", true, -5},
      {"0 0 -5", true, -5},
      {" \t0 ,\t0 ,  -5\r", true, -5},
      {"\"0\",\"0\",\"-5\"", true, -5},
      {"\" 0 \",0,\"-5 \"", true, -5},
      {"+0,-0,+5e0", true, 5},
      {"0,0,-5,", true, -5},                    // a fourth, empty field: binned all the same
      {"0,0,-5 and more", true, -5},            // more fields: the first three count
      {std::string("0,0,-5\0,x", 9), true, -5}, // a NUL ends the line
      {"0,,0,-5", false, 0},                    // an empty field where a number stands
      {"\"0,0\",-5", false, 0},                 // one quoted field, not two
      {"0,0,1e999", false, 0},                  // not a finite number
      {"0,0,0x10", false, 0},
      {"0;0;-5", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    TD3DENZRec g;
    const std::string text = "ENZGRID,1,1\n0,0,-1\n2,2,-1\n" + c.line + "\n";
    if (!c.read) {
      EXPECT_THROW(ParseENZGrid(text, "g.ENZ", g), ETerrainError);
      continue;
    }
    ASSERT_TRUE(ParseENZGrid(text, "g.ENZ", g));
    ASSERT_EQ(g.NX, 2);
    EXPECT_EQ(g.Height(0, 0), c.height);
    EXPECT_EQ(g.Height(2, 2), -1);
  }
}

// A terrain file may list kTerrainPoints points (here a 512 x 512 grid,
// each point twice): read from its file a block at a time, it makes the
// grid its text makes; one point more and it is refused as soon as that
// point is read, and a world that names it says so and loads on.
TEST(TerrainGrid, ATerrainOfMorePointsThanItMayListIsRefused) {
  const std::string dir = MediaFolder();
  worldgen::TWorldGenOptions o;
  o.GridPoints = 512;
  o.CellSize = 1;
  const std::string text = worldgen::TerrainText(o, 2);
  ASSERT_EQ(size_t(512) * 512 * 2, worldlimits::kTerrainPoints);
  // Without its last line end, and with line ends of two bytes: a line
  // may end anywhere in a block.
  std::string crlf;
  crlf.reserve(text.size() * 2);
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    crlf.append(text, at, end - at).append(end + 1 < text.size() ? "\r\n" : "");
  WriteFile(dir + "/media/limit.ENZ", crlf);
  TD3DENZRec fromFile, fromText;
  TTerrainRead read;
  ASSERT_TRUE(ReadENZGrid(dir + "/media/limit.ENZ", fromFile, &read));
  EXPECT_EQ(read.Bytes, crlf.size());
  EXPECT_EQ(read.Bound, "");
  ASSERT_TRUE(ParseENZGrid(text, "limit.ENZ", fromText));
  EXPECT_EQ(fromFile.NX, 511);
  EXPECT_EQ(fromFile.NZ, 511);
  EXPECT_EQ(fromFile.Heights, fromText.Heights);

  WriteFile(dir + "/media/past.ENZ", text + "500000,6000000,-1\n");
  TD3DENZRec past;
  TTerrainRead refused;
  EXPECT_FALSE(ReadENZGrid(dir + "/media/past.ENZ", past, &refused));
  EXPECT_EQ(refused.Bound, "more than 524288 points");
  EXPECT_TRUE(past.Heights.empty());
  WriteFile(dir + "/Past.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED,WRECK\n"
                               "SEABED=past.ENZ,0,1,1,1,0,0,0,0,1,0,0,0,1,Past,0,0,past.ENZ,FALSE\n"
                               "WRECK=wreck.x,0,1,1,1,0,0,-20,0,1,0,0,0,1,Wreck\n");
  TD3DWorldModel w;
  Load(w, dir + "/Past.ini");
  ASSERT_TRUE(w.Initialised());
  ASSERT_FALSE(w.Messages().empty());
  EXPECT_EQ(w.Messages()[0], "Refused terrain file '" + dir + "/media/past.ENZ': it holds more than 524288 points");
  EXPECT_EQ(w.ModelItems().size(), 1u);
}

// Every line of a terrain file is work, blank and header lines as much as
// points: a file of more lines than a terrain file may hold is refused as
// soon as it is past them, whatever they hold, and one of more bytes is
// refused unread (here a header, a sparse run of NULs, which read as one
// blank line, and two points). A world that names one says why and loads on.
TEST(TerrainGrid, AFileOfTooManyLinesOrBytesIsRefusedWhateverTheLinesHold) {
  const std::string dir = MediaFolder();
  const std::string points = "0,0,-1\n2,2,-1\n";
  std::string repeated;
  repeated.reserve((worldlimits::kTerrainLines + 1) * 12);
  for (size_t i = 0; i <= worldlimits::kTerrainLines; ++i) repeated += "ENZGRID,1,1\n";
  const std::string lines = "more than " + std::to_string(worldlimits::kTerrainLines) + " lines";
  struct Case {
    const char *name;
    std::string text;
    std::string bound;
  };
  const Case cases[] = {
      {"blank.ENZ", "ENZGRID,1,1\n" + std::string(worldlimits::kTerrainLines, '\n') + points, lines},
      {"headers.ENZ", repeated + points, lines},
      {"spaced.ENZ", "ENZGRID,1,1\n" + std::string(worldlimits::kTerrainLines - 3, '\n') + points, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir + "/media/" + c.name, c.text);
    TD3DENZRec g;
    TTerrainRead read;
    const bool loaded = ReadENZGrid(dir + "/media/" + c.name, g, &read);
    EXPECT_EQ(read.Bound, c.bound);
    EXPECT_EQ(loaded, c.bound.empty());
    EXPECT_EQ(g.Heights.empty(), !loaded);
    if (loaded) EXPECT_EQ(g.Height(2, 2), -1);
  }

  const std::string sparse = dir + "/media/sparse.ENZ";
  {
    QFile f(QString::fromStdString(sparse));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ENZGRID,1,1\n");
    ASSERT_TRUE(f.resize(qint64(worldlimits::kTerrainBytes)));
    ASSERT_TRUE(f.seek(f.size()));
    f.write(QByteArray::fromStdString("\n" + points));
  }
  TD3DENZRec g;
  TTerrainRead read;
  EXPECT_FALSE(ReadENZGrid(sparse, g, &read));
  EXPECT_EQ(read.Bound, "more than " + std::to_string(worldlimits::kTerrainBytes) + " bytes");
  EXPECT_EQ(read.Bytes, 0u);
  EXPECT_EQ(read.Refused, "");
  // Surfaces are held to the same lines.
  TMeshBuilder flat;
  try {
    ParseSRF("SURFACE,0,1,0,1\n" + std::string(worldlimits::kTerrainLines, '\n'), "flat.SRF", flat);
    ADD_FAILURE() << "read whole";
  } catch (const EReadModelError &e) {
    EXPECT_EQ(e.what(), "Refused terrain file 'flat.SRF': it holds " + lines);
  }

  WriteFile(dir + "/Lines.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED,WRECK\n"
                                "SEABED=blank.ENZ,0,1,1,1,0,0,0,0,1,0,0,0,1,Blank,0,0,blank.ENZ,FALSE\n"
                                "WRECK=wreck.x,0,1,1,1,0,0,-20,0,1,0,0,0,1,Wreck\n");
  TD3DWorldModel w;
  Load(w, dir + "/Lines.ini");
  ASSERT_TRUE(w.Initialised());
  ASSERT_FALSE(w.Messages().empty());
  EXPECT_EQ(w.Messages()[0], "Refused terrain file '" + dir + "/media/blank.ENZ': it holds " + lines);
  EXPECT_EQ(w.ModelItems().size(), 1u);
}

TEST(TerrainCache, TheCacheIsReadBackByAnIndependentReader) {
  const std::string dir = TempDir();
  const std::string enz = dir + "/sea.ENZ";
  WriteFile(enz, FullGrid());
  TMeshBuilder built;
  ASSERT_TRUE(LoadENZMesh(enz, built, Folder(dir)));
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(dir + "/sea.x")));

  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(dir + "/sea.x", 0);
  ASSERT_NE(scene, nullptr) << importer.GetErrorString();
  ASSERT_EQ(scene->mNumMeshes, 1u);
  const aiMesh *m = scene->mMeshes[0];
  ASSERT_EQ(m->mNumFaces, 100u);
  ASSERT_TRUE(m->HasNormals());
  // Assimp turns the model into right-handed axes (z negated, windings
  // reversed): every face corner, position and normal, must be one of ours.
  using Corner = std::array<long, 6>;
  const auto key = [](TVec3f p, TVec3f n) {
    return Corner{std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000),
                  std::lround(n.x * 1e5),  std::lround(n.y * 1e5),  std::lround(n.z * 1e5)};
  };
  std::vector<Corner> theirs, ours;
  for (unsigned f = 0; f < m->mNumFaces; ++f) {
    ASSERT_EQ(m->mFaces[f].mNumIndices, 3u);
    for (unsigned c = 0; c < 3; ++c) {
      const aiVector3D &p = m->mVertices[m->mFaces[f].mIndices[c]];
      const aiVector3D &n = m->mNormals[m->mFaces[f].mIndices[c]];
      theirs.push_back(key({p.x, p.y, -p.z}, {n.x, n.y, -n.z}));
    }
  }
  for (const TMeshFace &f : built.Faces)
    for (size_t c = 0; c < 3; ++c) ours.push_back(key(built.Vertices[f.Vertices[c]], built.Normals[f.Normals[c]]));
  std::sort(theirs.begin(), theirs.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(theirs, ours);
  aiColor4D diffuse;
  ASSERT_EQ(scene->mMaterials[m->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), AI_SUCCESS);
  EXPECT_EQ(diffuse.r, 1.0f);
  EXPECT_EQ(diffuse.b, 1.0f);

  // Our own reader gives back the same mesh.
  TMeshBuilder cached;
  ASSERT_TRUE(LoadXFile(dir + "/sea.x", cached));
  EXPECT_EQ(cached.Vertices, built.Vertices);
  EXPECT_EQ(cached.Normals, built.Normals);
  EXPECT_EQ(cached.Faces, built.Faces);
  EXPECT_EQ(cached.Colour, built.Colour);
}

TEST(TerrainCache, TheCacheStandsInOnlyWhileItIsCurrentAndFailuresAreNotCached) {
  const std::string dir = TempDir();
  const std::string enz = dir + "/sea.ENZ", x = dir + "/sea.x";
  WriteFile(enz, FullGrid());
  TMeshBuilder b;
  ASSERT_TRUE(LoadENZMesh(enz, b, Folder(dir)));
  // The text file edited but older than the cache: the cache holds.
  WriteFile(enz, "ENZGRID,1,1\n0,0,0\n1,0,0\n0,1,0\n1,1,0\n");
  SetAge(enz, 100);
  ASSERT_TRUE(LoadENZMesh(enz, b, Folder(dir)));
  EXPECT_EQ(b.TriangleCount(), 100u);
  // Newer than the cache: rebuilt (and cached again).
  SetAge(x, 200);
  ASSERT_TRUE(LoadENZMesh(enz, b, Folder(dir)));
  EXPECT_EQ(b.TriangleCount(), 2u);
  TMeshBuilder again;
  ASSERT_TRUE(LoadXFile(x, again));
  EXPECT_EQ(again.TriangleCount(), 2u);
  // Deleting the cache forces a rebuild.
  QFile::remove(QString::fromStdString(x));
  ASSERT_TRUE(LoadENZMesh(enz, b, Folder(dir)));
  EXPECT_EQ(b.TriangleCount(), 2u);

  // A missing or unusable text file leaves no cache behind.
  EXPECT_FALSE(LoadENZMesh(dir + "/none.ENZ", b, Folder(dir)));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/none.x")));
  WriteFile(dir + "/bad.ENZ", "1,2,3\n");
  EXPECT_THROW(LoadENZMesh(dir + "/bad.ENZ", b, Folder(dir)), ETerrainError);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/bad.x")));
  // A damaged cache is rebuilt from its text file.
  WriteFile(x, "xof 0302bin 0032garbage");
  SetAge(enz, 1000);
  ASSERT_TRUE(LoadENZMesh(enz, b, Folder(dir)));
  EXPECT_EQ(b.TriangleCount(), 2u);
}

TEST(TerrainCache, SurfacesAreBlueQuadsAtHeightZero) {
  const std::string dir = TempDir();
  WriteFile(dir + "/deck.SRF", "comment line\nSURFACE,-1,1,-2,2\nSURFACE 0 4 0 4\n");
  TMeshBuilder b;
  ASSERT_TRUE(LoadSRFMesh(dir + "/deck.SRF", b, Folder(dir)));
  ASSERT_EQ(b.Faces.size(), 2u);
  EXPECT_EQ(std::vector<uint32_t>(b.Faces[0].Vertices.begin(), b.Faces[0].Vertices.end()),
            (std::vector<uint32_t>{3, 2, 1, 0}));
  EXPECT_EQ(b.Vertices[0], (TVec3f{-1, 0, -2}));
  EXPECT_EQ(b.Vertices[2], (TVec3f{1, 0, 2}));
  EXPECT_EQ(b.Colour, (TColourRGBA{0.2f, 0.2f, 0.5f, 1}));
  TMeshBuilder cached;
  ASSERT_TRUE(LoadXFile(dir + "/deck.x", cached));
  EXPECT_EQ(cached.Faces, b.Faces);
  EXPECT_EQ(cached.Colour, b.Colour);
  EXPECT_FALSE(LoadSRFMesh(dir + "/none.SRF", b, Folder(dir)));
}

TEST(XFile, TexturedQuadsRoundTripAndDamagedFilesAreRefused) {
  TMeshBuilder m;
  m.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.Normals = {{0, 0, -1}};
  m.TexCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  m.Faces.Add({0, 1, 2, 3}, {0, 0, 0, 0});
  m.Colour = {0.5f, 0.25f, 1, 0.75f};
  m.TextureName = "ping.bmp";
  const std::vector<uint8_t> bytes = WriteXFile(m);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "xof 0302bin 0032");
  TMeshBuilder back;
  ASSERT_TRUE(ReadXFile(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.Vertices, m.Vertices);
  EXPECT_EQ(back.TexCoords, m.TexCoords);
  EXPECT_EQ(back.Faces, m.Faces);
  EXPECT_EQ(back.Colour, m.Colour);
  EXPECT_EQ(back.TextureName, "ping.bmp");

  const std::string file = TempDir() + "/quad.x";
  WriteBytes(file, bytes);
  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(file, 0);
  ASSERT_NE(scene, nullptr) << importer.GetErrorString();
  EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 1u);
  EXPECT_TRUE(scene->mMeshes[0]->HasTextureCoords(0));
  aiString tex;
  EXPECT_EQ(scene->mMaterials[0]->GetTexture(aiTextureType_DIFFUSE, 0, &tex), AI_SUCCESS);
  EXPECT_STREQ(tex.C_Str(), "ping.bmp");

  // Every cut of the file, and an index beyond the vertices, is refused.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(ReadXFile(bytes.data(), n, back)) << n;
  m.Faces[0].Vertices[2] = 4;
  const std::vector<uint8_t> wrong = WriteXFile(m);
  EXPECT_FALSE(ReadXFile(wrong.data(), wrong.size(), back));
  EXPECT_TRUE(back.Empty());
}

} // namespace
