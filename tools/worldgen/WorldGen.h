#pragma once
// Writes a small subsea world into a folder: the world file, and under
// "media/" the seabed grid (".ENZ"), box models (".x"), the particle
// sprites and the transponder's ping sprite.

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

// The seabed's height at renderer (x, z) of the generated world.
double SeabedHeight(const TWorldGenOptions &options, double x, double z);

} // namespace worldgen
