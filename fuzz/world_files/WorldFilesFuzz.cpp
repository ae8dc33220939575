// Fuzz target: the 3-D world's files. The input is read as an X model
// (the ".x" caches and model files, in binary, text or compressed form),
// as terrain text (".ENZ" and ".SRF", read without a string a field)
// and as a world file whose every row is read as a component row. Nothing
// may crash or read outside its arrays; a model that reads must index only
// its own vertices and normals and stay within the bounds of a model, one
// refused for its size must say which bound it passes, and a grid must stay
// within its cap. Read as a texture of a world, it is held to a texture's
// side and the world's textures' budget, or refused with the reason.

#include "video/world/D3DDTMInput.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldRow.h"
#include "video/world/WorldLimits.h"
#include "video/world/WorldTextures.h"
#include "video/world/XFile.h"

#include "../FuzzSupport.h"

#include <QTemporaryDir>
#include <string>

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TMeshBuilder mesh;
  TXRead read;
  const bool readWhole = ReadXFile(data, size, mesh, &read);
  if (!readWhole) Require(mesh.Empty());
  if (!read.Refusal.empty() || !read.Damage.empty() || read.Larger) Require(!readWhole);
  if (readWhole) {
    Require(mesh.Count().ModelFault().empty());
    for (const TMeshFace &f : mesh.Faces) {
      Require(f.Vertices.size() <= worldlimits::kFaceCorners);
      Require(f.Normals.size() == f.Vertices.size());
      for (uint32_t v : f.Vertices) Require(v < mesh.Vertices.size());
      for (uint32_t n : f.Normals) Require(n < mesh.Normals.size());
    }
    // What was read writes and reads back the same.
    const std::vector<uint8_t> again = WriteXFile(mesh);
    TMeshBuilder back;
    Require(ReadXFile(again.data(), again.size(), back));
    Require(back.Faces == mesh.Faces);
  }
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    TD3DENZRec grid;
    TTerrainRead read;
    // Refused only for its points, lines or bytes, saying so, with no grid.
    if (!ParseENZGrid(text, "fuzz.ENZ", grid, &read)) Require(!read.Bound.empty() && grid.Heights.empty());
    Require(grid.Heights.size() <= kMaxTerrainCells);
    Require(grid.Heights.size() == size_t(grid.NX + 1) * size_t(grid.NZ + 1));
    TMeshBuilder terrain;
    BuildGridMesh(grid, terrain);
    for (const TMeshFace &f : terrain.Faces)
      for (uint32_t v : f.Vertices) Require(v < terrain.Vertices.size());
  } catch (const ETerrainError &) {
  }
  try {
    TMeshBuilder surfaces;
    ParseSRF(text, "fuzz.SRF", surfaces);
    Require(surfaces.Count().ModelFault().empty());
  } catch (const ETerrainError &) {
  } catch (const EReadModelError &) {
  }
  {
    fuzz_support::EnsureApplication("fuzz_world_files", fuzz_support::TApplicationKind::Widgets);
    static QTemporaryDir dir;
    const QString path = dir.path() + "/texture.png"; // a name the content must outweigh
    fuzz_support::WriteInputFile(path, data, size);
    TWorldTextures textures;
    std::string why;
    const auto texture = textures.Get(path.toStdString(), &why);
    if (texture) {
      Require(texture->Image.width() <= worldlimits::kTextureSide && texture->Image.height() <= worldlimits::kTextureSide);
    } else {
      Require(!why.empty() && why.find("Unknown error") == std::string::npos);
    }
    Require(textures.DecodedPixels() <= worldlimits::kWorldTexturePixels);
  }
  TWorldIni ini;
  ini.LoadText(text);
  for (const std::string &section : {std::string("MODEL"), std::string("ROV1")})
    for (const std::string &key : ini.KeyNames(section)) {
      Require(ini.ReadString(section, key, "").size() <= TWorldIni::kMaxValue);
      ClassifyPartKey(key);
      try {
        const TWorldRow row = TWorldRow::Read(ini, section, key);
        ReadComponentRow(row);
        row.Number(15);
        row.Integer(16);
      } catch (const EReadModelError &) {
      }
    }
  return 0;
}
