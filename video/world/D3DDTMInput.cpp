#include "video/world/D3DDTMInput.h"

#include "core/base/Text.h"
#include "video/world/WorldRow.h"
#include "video/world/XFile.h"

#include <QFileInfo>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

// The file whole, at the size it has when opened: refused unread when that
// is more than the read may take.
bool ReadTextFile(const std::string &fileName, std::string &text, TTerrainRead *read) {
  std::ifstream in(fileName, std::ios::binary);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(fileName, ec);
  if (!in || ec) return false;
  if (read && size > read->MaxBytes) {
    read->Refused = fileName;
    return false;
  }
  text.resize(size_t(size));
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  if (read) read->Bytes += text.size();
  return true;
}

// The cache read in place of the text file, within what the read may take.
bool ReadTerrainCache(const std::string &cache, TMeshBuilder &builder, TTerrainRead *read) {
  TXRead x;
  const bool loaded = LoadXFile(cache, builder, &x, read ? read->MaxBytes : kXMaxFileBytes);
  if (read) {
    read->Bytes += x.Bytes;
    if (x.Larger) read->Refused = cache;
  }
  return loaded;
}

template <class F> void ForEachTerrainLine(const std::string &text, F &&f) {
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++number;
    const std::vector<std::string> fields = SplitCommaText(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (!fields.empty()) f(number, fields);
  }
}

double TerrainNumber(const std::vector<std::string> &fields, size_t i, int line, const std::string &fileName) {
  double v = 0;
  if (i >= fields.size() || !TryStrToFloat(fields[i], v) || !std::isfinite(v))
    throw ETerrainError("Invalid terrain file " + fileName + ": line " + std::to_string(line) +
                        " does not hold the numbers it needs");
  return v;
}

// Nearest whole number, halves to even; false when it does not fit.
bool RoundIndex(double v, int64_t &out) {
  const double r = std::nearbyint(v);
  if (!std::isfinite(r) || std::fabs(r) > 1e9) return false;
  out = int64_t(r);
  return true;
}

// The cache stands in for the text file while it is at least as new.
bool CacheIsCurrent(const std::string &fileName, const std::string &cache, const TWorldFolder &folder) {
  const std::string readable = folder.Readable(cache);
  if (readable.empty()) return false;
  const QFileInfo x(QString::fromStdString(readable));
  const QFileInfo src(QString::fromStdString(fileName));
  return !src.exists() || x.lastModified() >= src.lastModified();
}

double Slope(const TD3DENZRec &g, int ai, int aj, int ci, int cj, int bi, int bj, double s) {
  const bool a = g.Has(ai, aj), b = g.Has(bi, bj);
  if (a && b) return (g.Height(ai, aj) - g.Height(bi, bj)) / (2 * s);
  if (b) return (g.Height(ci, cj) - g.Height(bi, bj)) / s;
  if (a) return (g.Height(ai, aj) - g.Height(ci, cj)) / s;
  return 0;
}

} // namespace

std::string TerrainCacheName(const std::string &fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName + ".x";
  return fileName.substr(0, dot) + ".x";
}

void ParseENZGrid(const std::string &text, const std::string &fileName, TD3DENZRec &grid) {
  grid = TD3DENZRec();
  bool header = false, data = false;
  ForEachTerrainLine(text, [&](int line, const std::vector<std::string> &f) {
    if (f[0] == "ENZGRID") {
      grid.DX = TerrainNumber(f, 1, line, fileName);
      grid.DZ = TerrainNumber(f, 2, line, fileName);
      header = true;
    } else if (f.size() == 3) {
      const double e = TerrainNumber(f, 0, line, fileName), n = TerrainNumber(f, 1, line, fileName),
                   h = TerrainNumber(f, 2, line, fileName);
      grid.MinE = std::min(grid.MinE, e), grid.MaxE = std::max(grid.MaxE, e);
      grid.MinN = std::min(grid.MinN, n), grid.MaxN = std::max(grid.MaxN, n);
      grid.MinH = std::min(grid.MinH, h), grid.MaxH = std::max(grid.MaxH, h);
      data = true;
    }
  });
  // Without a header (or with a cell size of 0) there is no grid to bin
  // into, and without data its bounds are empty.
  if (!header || !(grid.DX > 0) || !(grid.DZ > 0))
    throw ETerrainError("Invalid terrain file " + fileName + ": no \"ENZGRID\" line with two cell sizes above 0");
  if (!data) throw ETerrainError("Invalid terrain file " + fileName + ": no height data");
  int64_t nx = 0, nz = 0;
  if (!RoundIndex((grid.MaxE - grid.MinE) / grid.DX, nx) || !RoundIndex((grid.MaxN - grid.MinN) / grid.DZ, nz) ||
      double(nx + 1) * double(nz + 1) > double(kMaxTerrainCells))
    throw ETerrainError("Invalid terrain file " + fileName + ": the cells are too small for its area");
  grid.NX = int32_t(nx);
  grid.NZ = int32_t(nz);
  grid.Heights.assign(size_t(nx + 1) * size_t(nz + 1), TD3DENZRec::kNoHeight);
  ForEachTerrainLine(text, [&](int line, const std::vector<std::string> &f) {
    if (f[0] == "ENZGRID") return;
    const double e = TerrainNumber(f, 0, line, fileName), n = TerrainNumber(f, 1, line, fileName),
                 h = TerrainNumber(f, 2, line, fileName);
    int64_t i = 0, j = 0;
    if (!RoundIndex((e - grid.MinE) / grid.DX, i) || !RoundIndex((n - grid.MinN) / grid.DZ, j)) return;
    if (i >= 0 && i <= grid.NX && j >= 0 && j <= grid.NZ) grid.Height(int(i), int(j)) = h;
  });
  FillGridGaps(grid);
}

bool ReadENZGrid(const std::string &fileName, TD3DENZRec &grid, TTerrainRead *read) {
  grid = TD3DENZRec();
  std::string text;
  if (!ReadTextFile(fileName, text, read)) return false;
  ParseENZGrid(text, fileName, grid);
  return true;
}

void FillGridGaps(TD3DENZRec &grid) {
  for (int i = 0; i <= grid.NX; ++i) {
    int first = -1;
    for (int j = 0; j <= grid.NZ && first < 0; ++j)
      if (grid.Has(i, j)) first = j;
    if (first < 0) continue;
    for (int j = 0; j < first; ++j) grid.Height(i, j) = grid.Height(i, first);
    for (int j = first + 1; j <= grid.NZ; ++j)
      if (!grid.Has(i, j)) grid.Height(i, j) = grid.Height(i, j - 1);
  }
}

TVec3f GridNormal(const TD3DENZRec &g, int i, int j) {
  if (i == 0 || j == 0 || i == g.NX || j == g.NZ || !g.Has(i, j)) return {0, 1, 0};
  const double x = Slope(g, i - 1, j, i, j, i + 1, j, g.DX);
  const double z = Slope(g, i, j - 1, i, j, i, j + 1, g.DZ);
  return Normalised({float(x), 1.0f, float(z)});
}

void BuildGridMesh(const TD3DENZRec &g, TMeshBuilder &b) {
  const int nz1 = g.NZ + 1;
  b.Vertices.clear();
  b.Normals.clear();
  b.Faces.clear();
  b.Vertices.reserve(size_t(g.NX + 1) * size_t(nz1));
  b.Normals.reserve(b.Vertices.capacity());
  b.Faces.reserve(size_t(g.NX) * size_t(g.NZ) * 2, size_t(g.NX) * size_t(g.NZ) * 6);
  for (int i = 0; i <= g.NX; ++i)
    for (int j = 0; j <= g.NZ; ++j) {
      b.Vertices.push_back({float(i * g.DX), float(g.Height(i, j)), float(j * g.DZ)});
      b.Normals.push_back(GridNormal(g, i, j));
    }
  const auto tri = [&b](uint32_t a, uint32_t c, uint32_t d) { b.Faces.Add({a, c, d}, {a, c, d}); };
  for (int i = 0; i < g.NX; ++i)
    for (int j = 0; j < g.NZ; ++j) {
      if (!g.Has(i, j)) continue;
      const auto k = uint32_t(i * nz1 + j);
      if (g.Has(i, j + 1) && g.Has(i + 1, j)) {
        tri(k, k + 1, k + uint32_t(nz1));
        if (g.Has(i + 1, j + 1)) tri(k + 1, k + uint32_t(nz1) + 1, k + uint32_t(nz1));
      } else if (g.Has(i, j + 1) && g.Has(i + 1, j + 1)) {
        tri(k, k + 1, k + uint32_t(nz1) + 1);
      }
    }
}

bool LoadENZMesh(const std::string &fileName, TMeshBuilder &builder, const TWorldFolder &folder, TTerrainRead *read) {
  const std::string cache = TerrainCacheName(fileName);
  if (CacheIsCurrent(fileName, cache, folder) && ReadTerrainCache(folder.Readable(cache), builder, read)) return true;
  builder.Clear();
  if (read && !read->Refused.empty()) return false;
  TD3DENZRec grid;
  if (!ReadENZGrid(fileName, grid, read)) return false;
  BuildGridMesh(grid, builder);
  builder.Colour = {1, 1, 1, 1};
  folder.Write(cache, WriteXFile(builder));
  return true;
}

void ParseSRF(const std::string &text, const std::string &name, TMeshBuilder &b) {
  ForEachTerrainLine(text, [&b, &name](int line, const std::vector<std::string> &f) {
    if (f[0] != "SURFACE") return;
    const float x1 = float(TerrainNumber(f, 1, line, name)), x2 = float(TerrainNumber(f, 2, line, name));
    const float z1 = float(TerrainNumber(f, 3, line, name)), z2 = float(TerrainNumber(f, 4, line, name));
    // Each surface a quad: refused as soon as one more would pass a bound
    // of a model, before the rest of the file is read.
    const size_t faces = b.Faces.size() + 1;
    const worldlimits::TModelCount more{b.Vertices.size() + 4, b.Normals.size() + 4, faces, 2 * faces};
    if (const std::string fault = more.ModelFault(); !fault.empty())
      throw EReadModelError(worldtext::ModelTooLarge(name, fault));
    const auto v0 = uint32_t(b.Vertices.size());
    for (TVec3f v : {TVec3f{x1, 0, z1}, TVec3f{x1, 0, z2}, TVec3f{x2, 0, z2}, TVec3f{x2, 0, z1}}) {
      b.Vertices.push_back(v);
      b.Normals.push_back({0, 1, 0});
    }
    b.Faces.Add({v0 + 3, v0 + 2, v0 + 1, v0}, {v0 + 3, v0 + 2, v0 + 1, v0});
  });
  b.Colour = {0.2f, 0.2f, 0.5f, 1};
}

bool LoadSRFMesh(const std::string &fileName, TMeshBuilder &builder, const TWorldFolder &folder, TTerrainRead *read) {
  const std::string cache = TerrainCacheName(fileName);
  if (CacheIsCurrent(fileName, cache, folder) && ReadTerrainCache(folder.Readable(cache), builder, read)) return true;
  builder.Clear();
  if (read && !read->Refused.empty()) return false;
  std::string text;
  if (!ReadTextFile(fileName, text, read)) return false;
  ParseSRF(text, fileName, builder);
  folder.Write(cache, WriteXFile(builder));
  return true;
}
