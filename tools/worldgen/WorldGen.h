#pragma once
// Writes a small subsea world into a folder: the world file, and under
// "media/" the seabed grid (".ENZ"), box models (".x"), the particle
// sprites and the transponder's ping sprite.

#include "video/world/MeshBuilder.h"

#include <string>

namespace worldgen {

struct TWorldGenOptions {
  std::string FileName = "World.ini";
  // Grid points along each side of the seabed (cells = points - 1; two
  // triangles a cell: 72 points make 10,082 triangles).
  int GridPoints = 72;
  double CellSize = 10;
  double Depth = 30; // the seabed's mean depth below the surface
  bool Particles = true;
};

// False when a file cannot be written.
bool WriteWorld(const std::string &folder, const TWorldGenOptions &options = {});

// The seabed grid's terrain text: a header, then every point of the grid,
// all of them `repeats` times over (as soundings several to a cell are
// listed; the last of a cell counts): GridPoints² × repeats points.
std::string TerrainText(const TWorldGenOptions &options, int repeats = 1);

// A square of two triangles, 2 a side, with texture coordinates and its
// texture's file name (relative to the media folder): the model of a world
// of textures.
TMeshBuilder TexturedQuad(const std::string &texture);

// The seabed's height at renderer (x, z) of the generated world.
double SeabedHeight(const TWorldGenOptions &options, double x, double z);

} // namespace worldgen
