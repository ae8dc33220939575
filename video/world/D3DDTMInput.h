#pragma once
// Terrain text files made into meshes and height grids. An ".ENZ" file
// lists scattered easting, northing, height lines under an "ENZGRID" header
// of two cell sizes; they are binned onto a regular grid, its gaps filled
// along each row, and triangulated. An ".SRF" file lists flat "SURFACE"
// rectangles at height 0.
//
// Each mesh is cached as an ".x" file of the same name, used instead of the
// text file while it is at least as new as the text file. Only a mesh that
// was built is cached: a failed read leaves no cache behind. Caches are
// read and written only inside the world's folder (WorldFolder.h).

#include "video/world/MeshBuilder.h"
#include "video/world/WorldFolder.h"
#include "video/world/WorldLimits.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TD3DENZRec {
  static constexpr double kNoHeight = 99999;
  int32_t NX = 0, NZ = 0;
  double DX = 0, DZ = 0;
  double MinE = 1e7, MaxE = -1e7, MinN = 1e7, MaxN = -1e7, MinH = 1e7, MaxH = -1e7;
  // NX + 1 rows (along easting) of NZ + 1 heights (along northing).
  std::vector<double> Heights;

  double Height(int i, int j) const { return Heights[size_t(i) * size_t(NZ + 1) + size_t(j)]; }
  double &Height(int i, int j) { return Heights[size_t(i) * size_t(NZ + 1) + size_t(j)]; }
  bool Has(int i, int j) const { return Height(i, j) != kNoHeight; }
};

// The largest grid a terrain file may make (cells of the height grid).
constexpr size_t kMaxTerrainCells = worldlimits::kTerrainCells;

// The ".x" cache's name: the extension replaced.
std::string TerrainCacheName(const std::string &fileName);

// What a terrain read may take and took: the most bytes it may read (a
// file larger than that, the text file or its cache, packed or unpacked,
// is refused before it is read, and named in Refused), and the bytes it
// read.
// Bound: the bound of a terrain file the text passes ("more than 524288
// points", or lines, or bytes: WorldLimits.h), when it was refused for it.
struct TTerrainGrids;
struct TTerrainRead {
  size_t MaxBytes = SIZE_MAX;
  size_t Bytes = 0;
  std::string Refused, Bound;
  // Where the grids of a world's terrain files are kept while it loads, when
  // given: a file read once (its bytes counted once) however many items
  // name it.
  TTerrainGrids *Grids = nullptr;
};

// The grids a world's terrain files made, or why they made none, by file
// name: a seabed's model and grid, and the sonar seabed's, are most often
// one file.
struct TTerrainGrids {
  struct Entry {
    std::shared_ptr<const TD3DENZRec> Grid; // none: refused
    std::string Refused, Bound;
  };
  std::map<std::string, Entry> Files;
};

// Reads an ".ENZ" file into grid, a block at a time and each line once,
// its fields without a string apiece. False when the file does not exist
// or cannot be read, or is refused for its size (unread), for more points
// than kTerrainPoints or more lines than kTerrainLines (as soon as it is
// past them); ETerrainError for a file that cannot make a grid (no header
// or a cell size not above 0, no data, a line that is not three numbers, a
// grid above kMaxTerrainCells). Blank lines are skipped (and counted).
bool ReadENZGrid(const std::string &fileName, TD3DENZRec &grid, TTerrainRead *read = nullptr);
// The same from text (fileName names it in messages).
bool ParseENZGrid(std::string_view text, const std::string &fileName, TD3DENZRec &grid, TTerrainRead *read = nullptr);
void FillGridGaps(TD3DENZRec &grid);
// The grid's faces into builder (vertices and normals replaced).
void BuildGridMesh(const TD3DENZRec &grid, TMeshBuilder &builder);
TVec3f GridNormal(const TD3DENZRec &grid, int i, int j);

// ".ENZ" into a white mesh and ".SRF" into a blue one, through the cache
// beside the file in folder (a cache that is not inside it is neither read
// nor written). False when the text file is missing (and no cache stands
// in for it), or the file to be read is refused for its size or its lines
// (read->Bound says which), no cache written.
bool LoadENZMesh(const std::string &fileName, TMeshBuilder &builder, const TWorldFolder &folder,
                 TTerrainRead *read = nullptr);
bool LoadSRFMesh(const std::string &fileName, TMeshBuilder &builder, const TWorldFolder &folder,
                 TTerrainRead *read = nullptr);
// Surfaces of ".SRF" text (fileName names it in messages); EReadModelError
// for more surfaces than a model may hold, or more lines or bytes than a
// terrain file may (WorldLimits.h).
void ParseSRF(std::string_view text, const std::string &fileName, TMeshBuilder &builder);
