#include "video/world/D3DDTMInput.h"

#include "core/base/Text.h"
#include "video/world/WorldRow.h"
#include "video/world/XFile.h"

#include <QFileInfo>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Lines of terrain text in memory.
class TTextLines {
public:
  explicit TTextLines(std::string_view text) : text_(text) {}
  bool Next(std::string_view &line) {
    if (at_ >= text_.size()) return false;
    size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }

private:
  std::string_view text_;
  size_t at_ = 0;
};

// Lines of a terrain file, read a block at a time (never held whole), as
// far as the size it had when it was opened.
class TFileLines {
public:
  TFileLines(std::FILE *file, uint64_t size) : file_(file), left_(size) {}
  // The bytes read so far.
  size_t Read() const { return read_; }
  bool Next(std::string_view &line) {
    for (;;) {
      const char *data = buffer_.data();
      if (const void *nl = std::memchr(data + scan_, '\n', buffer_.size() - scan_)) {
        const size_t end = size_t(static_cast<const char *>(nl) - data);
        line = std::string_view(data + at_, end - at_);
        at_ = scan_ = end + 1;
        return true;
      }
      scan_ = buffer_.size();
      if (left_ == 0) {
        if (at_ >= buffer_.size()) return false;
        line = std::string_view(data + at_, buffer_.size() - at_);
        at_ = buffer_.size();
        return true;
      }
      // The start of a line stays; the next block goes behind it.
      buffer_.erase(0, at_);
      scan_ -= at_;
      at_ = 0;
      const size_t old = buffer_.size(), want = size_t(std::min<uint64_t>(left_, kBlock));
      buffer_.resize(old + want);
      const size_t got = std::fread(buffer_.data() + old, 1, want, file_);
      buffer_.resize(old + got);
      read_ += got;
      left_ = got == 0 ? 0 : left_ - got;
    }
  }

private:
  static constexpr size_t kBlock = size_t(1) << 20;
  std::FILE *file_;
  uint64_t left_;
  std::string buffer_;
  size_t at_ = 0, scan_ = 0; // the line's start; how far no line end was found
  size_t read_ = 0;
};

// A file opened for reading, closed with its owner.
class TTerrainFile {
public:
  explicit TTerrainFile(const std::string &name) : file_(std::fopen(name.c_str(), "rb")) {}
  ~TTerrainFile() {
    if (file_) std::fclose(file_);
  }
  TTerrainFile(const TTerrainFile &) = delete;
  TTerrainFile &operator=(const TTerrainFile &) = delete;
  std::FILE *get() const { return file_; }

private:
  std::FILE *file_;
};

std::string TerrainBytesBound() { return "more than " + std::to_string(worldlimits::kTerrainBytes) + " bytes"; }
std::string TerrainLinesBound() { return "more than " + std::to_string(worldlimits::kTerrainLines) + " lines"; }

// The file at the size it has when opened, refused unread when that is
// more than the read may take, or than a terrain file may hold (the bytes
// read count against the read, as far as it was read: TFileLines).
bool OpenTerrainFile(const std::string &fileName, TTerrainFile &file, uint64_t &size, TTerrainRead *read) {
  std::error_code ec;
  size = std::filesystem::file_size(fileName, ec);
  if (!file.get() || ec) return false;
  if (read && size > read->MaxBytes) {
    read->Refused = fileName;
    return false;
  }
  if (size > worldlimits::kTerrainBytes) {
    if (read) read->Bound = TerrainBytesBound();
    return false;
  }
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

// The fields of a line (comma text), counted all, the first few kept:
// views into the line, or into the fields' own text where quotes were
// taken out. No string is made for a field without quotes, and none at all
// beyond the first few, however many a line holds.
struct TTerrainFields {
  static constexpr size_t kKept = 5;
  size_t Count = 0;
  std::array<std::string_view, kKept> Field;

  void Split(std::string_view line) {
    Count = 0;
    ForEachCommaField(line, scratch_, [this](std::string_view field, bool quoted) {
      if (Count < kKept) {
        if (quoted) field = unquoted_[Count].assign(field);
        Field[Count] = field;
      }
      ++Count;
      return true;
    });
  }

private:
  std::string scratch_;
  std::array<std::string, kKept> unquoted_;
};

std::string TerrainLineFault(const std::string &fileName, int line) {
  return "Invalid terrain file " + fileName + ": line " + std::to_string(line) + " does not hold the numbers it needs";
}

// A field as a number, finite.
bool TerrainFloat(std::string_view s, double &out) { return TryStrToFloat(s, out) && std::isfinite(out); }

double TerrainNumber(const TTerrainFields &f, size_t i, int line, const std::string &fileName) {
  double v = 0;
  if (i >= f.Count || !TerrainFloat(f.Field[i], v)) throw ETerrainError(TerrainLineFault(fileName, line));
  return v;
}

// Every line with a field, numbered from 1 (blank lines count), until f
// answers false. False, the rest unread, as soon as the file is past the
// lines a terrain file may hold, whatever they hold.
template <class Lines, class F> bool ForEachTerrainLine(Lines &lines, F &&f) {
  TTerrainFields fields;
  std::string_view line;
  size_t number = 0;
  while (lines.Next(line)) {
    if (++number > worldlimits::kTerrainLines) return false;
    fields.Split(line);
    if (fields.Count > 0 && !f(int(number), fields)) return true;
  }
  return true;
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

namespace {

// The grid of ".ENZ" lines, read once. Its header sets the cell sizes; a
// line of three fields widens the bounds; every line but the header is a
// point binned into the grid (a line of other than three fields as well,
// which must then hold three numbers first, or the file is unusable: that
// is said after what the bounds alone find wrong, whatever comes first in
// the file). More points than kTerrainPoints are refused (read->Bound)
// as soon as the one past them is read, and so are more lines than
// kTerrainLines, whatever they hold.
template <class Lines> bool ParseENZ(Lines &lines, const std::string &fileName, TD3DENZRec &grid, TTerrainRead *read) {
  grid = TD3DENZRec();
  bool header = false, data = false;
  std::vector<std::array<double, 3>> points;
  int unreadable = 0; // the first point line without its numbers
  size_t pointLines = 0;
  bool refused = false;
  const bool whole = ForEachTerrainLine(lines, [&](int line, const TTerrainFields &f) {
    if (f.Field[0] == "ENZGRID") {
      grid.DX = TerrainNumber(f, 1, line, fileName);
      grid.DZ = TerrainNumber(f, 2, line, fileName);
      header = true;
      return true;
    }
    if (++pointLines > worldlimits::kTerrainPoints) {
      refused = true;
      return false; // the rest is not read
    }
    std::array<double, 3> p{};
    if (f.Count == 3) {
      for (size_t i = 0; i < 3; ++i) p[i] = TerrainNumber(f, i, line, fileName);
      grid.MinE = std::min(grid.MinE, p[0]), grid.MaxE = std::max(grid.MaxE, p[0]);
      grid.MinN = std::min(grid.MinN, p[1]), grid.MaxN = std::max(grid.MaxN, p[1]);
      grid.MinH = std::min(grid.MinH, p[2]), grid.MaxH = std::max(grid.MaxH, p[2]);
      data = true;
    } else if (f.Count < 3 || !TerrainFloat(f.Field[0], p[0]) || !TerrainFloat(f.Field[1], p[1]) ||
               !TerrainFloat(f.Field[2], p[2])) {
      if (unreadable == 0) unreadable = line;
      return true;
    }
    points.push_back(p);
    return true;
  });
  if (refused || !whole) {
    grid = TD3DENZRec();
    if (read)
      read->Bound =
          !whole ? TerrainLinesBound() : "more than " + std::to_string(worldlimits::kTerrainPoints) + " points";
    return false;
  }
  // Without a header (or with a cell size of 0) there is no grid to bin
  // into, and without data its bounds are empty.
  if (!header || !(grid.DX > 0) || !(grid.DZ > 0))
    throw ETerrainError("Invalid terrain file " + fileName + ": no \"ENZGRID\" line with two cell sizes above 0");
  if (!data) throw ETerrainError("Invalid terrain file " + fileName + ": no height data");
  int64_t nx = 0, nz = 0;
  if (!RoundIndex((grid.MaxE - grid.MinE) / grid.DX, nx) || !RoundIndex((grid.MaxN - grid.MinN) / grid.DZ, nz) ||
      double(nx + 1) * double(nz + 1) > double(kMaxTerrainCells))
    throw ETerrainError("Invalid terrain file " + fileName + ": the cells are too small for its area");
  if (unreadable > 0) throw ETerrainError(TerrainLineFault(fileName, unreadable));
  grid.NX = int32_t(nx);
  grid.NZ = int32_t(nz);
  grid.Heights.assign(size_t(nx + 1) * size_t(nz + 1), TD3DENZRec::kNoHeight);
  for (const auto &[e, n, h] : points) {
    int64_t i = 0, j = 0;
    if (!RoundIndex((e - grid.MinE) / grid.DX, i) || !RoundIndex((n - grid.MinN) / grid.DZ, j)) continue;
    if (i >= 0 && i <= grid.NX && j >= 0 && j <= grid.NZ) grid.Height(int(i), int(j)) = h;
  }
  FillGridGaps(grid);
  return true;
}

} // namespace

bool ParseENZGrid(std::string_view text, const std::string &fileName, TD3DENZRec &grid, TTerrainRead *read) {
  if (text.size() > worldlimits::kTerrainBytes) {
    grid = TD3DENZRec();
    if (read) read->Bound = TerrainBytesBound();
    return false;
  }
  TTextLines lines(text);
  return ParseENZ(lines, fileName, grid, read);
}

bool ReadENZGrid(const std::string &fileName, TD3DENZRec &grid, TTerrainRead *read) {
  grid = TD3DENZRec();
  TTerrainGrids *grids = read ? read->Grids : nullptr;
  if (grids) {
    if (const auto it = grids->Files.find(fileName); it != grids->Files.end()) {
      read->Refused = it->second.Refused;
      read->Bound = it->second.Bound;
      if (!it->second.Grid) return false;
      grid = *it->second.Grid;
      return true;
    }
  }
  TTerrainFile file(fileName);
  uint64_t size = 0;
  if (!OpenTerrainFile(fileName, file, size, read)) {
    if (grids && (!read->Refused.empty() || !read->Bound.empty()))
      grids->Files[fileName] = {nullptr, read->Refused, read->Bound};
    return false;
  }
  TFileLines lines(file.get(), size);
  const bool parsed = ParseENZ(lines, fileName, grid, read);
  if (read) read->Bytes += lines.Read();
  if (grids)
    grids->Files[fileName] = {parsed ? std::make_shared<const TD3DENZRec>(grid) : nullptr, read->Refused, read->Bound};
  return parsed;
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

namespace {

// False, the surfaces read so far kept, when the file is past the lines a
// terrain file may hold.
template <class Lines> bool ParseSRFLines(Lines &lines, const std::string &name, TMeshBuilder &b) {
  const bool whole = ForEachTerrainLine(lines, [&b, &name](int line, const TTerrainFields &f) {
    if (f.Field[0] != "SURFACE") return true;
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
    return true;
  });
  b.Colour = {0.2f, 0.2f, 0.5f, 1};
  return whole;
}

} // namespace

void ParseSRF(std::string_view text, const std::string &name, TMeshBuilder &b) {
  if (text.size() > worldlimits::kTerrainBytes)
    throw EReadModelError(worldtext::TerrainTooLarge(name, TerrainBytesBound()));
  TTextLines lines(text);
  if (!ParseSRFLines(lines, name, b)) throw EReadModelError(worldtext::TerrainTooLarge(name, TerrainLinesBound()));
}

bool LoadSRFMesh(const std::string &fileName, TMeshBuilder &builder, const TWorldFolder &folder, TTerrainRead *read) {
  const std::string cache = TerrainCacheName(fileName);
  if (CacheIsCurrent(fileName, cache, folder) && ReadTerrainCache(folder.Readable(cache), builder, read)) return true;
  builder.Clear();
  if (read && !read->Refused.empty()) return false;
  TTerrainFile file(fileName);
  uint64_t size = 0;
  if (!OpenTerrainFile(fileName, file, size, read)) return false;
  TFileLines lines(file.get(), size);
  const bool whole = ParseSRFLines(lines, fileName, builder);
  if (read) read->Bytes += lines.Read();
  if (!whole) {
    builder.Clear();
    if (read) read->Bound = TerrainLinesBound();
    return false;
  }
  folder.Write(cache, WriteXFile(builder));
  return true;
}
