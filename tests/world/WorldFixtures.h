#pragma once
// Worlds for the tests: the generator's world, or a small world file of
// the test's own beside the generator's media.

#include "TestSupport.h"
#include "tools/worldgen/WorldGen.h"
#include "video/world/WorldModel.h"

#include <gtest/gtest.h>
#include <string>

namespace world_test {

// A surface that always draws and counts its frames.
class CountingSurface : public TWorldSurface {
public:
  bool CanDraw() const override { return true; }
  int SurfaceWidth() const override { return 640; }
  int SurfaceHeight() const override { return 480; }
  void RenderFrame() override { ++Frames; }
  void SetShown(bool shown) override { Shown = shown; }
  int Frames = 0;
  bool Shown = false;
};

// The generated world in a fresh folder; returns the world file's path.
inline std::string GeneratedWorld(worldgen::TWorldGenOptions options = {}) {
  const std::string dir = testing_support::TempDir();
  EXPECT_TRUE(worldgen::WriteWorld(dir, options));
  return dir + "/" + options.FileName;
}

// A folder with the generated media (a small seabed) for a world file of
// the test's own.
inline std::string MediaFolder() {
  const std::string dir = testing_support::TempDir();
  worldgen::TWorldGenOptions small;
  small.GridPoints = 5;
  EXPECT_TRUE(worldgen::WriteWorld(dir, small));
  return dir;
}

// A flat seabed at height h: a 4 x 4 grid of 10 m cells, centred on the origin.
inline std::string FlatSeabed(const std::string &folder, double h) {
  std::string s = "ENZGRID,10,10\n";
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j)
      s += std::to_string(i * 10) + "," + std::to_string(j * 10) + "," + std::to_string(h) + "\n";
  testing_support::WriteFile(folder + "/media/flat.ENZ", s);
  return "flat.ENZ,0,1,1,1,-20,-20,0,0,1,0,0,0,1,Flat,0,0,flat.ENZ,FALSE";
}

inline void Load(TD3DWorldModel &w, const std::string &file) {
  w.ParticleSeed = 7;
  w.SetWorldFile(file);
  w.InitialiseWorld();
}

} // namespace world_test
