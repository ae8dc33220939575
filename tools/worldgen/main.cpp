// drosna-worldgen [folder [grid points]]: writes a generated 3-D world
// ("World.ini" and its media) into the folder; without one, into the worlds
// folder of the program's data folder ($DROSNA_HOME/Worlds), where the
// program looks for worlds.
#include "WorldGen.h"

#include "platform/Paths.h"
#include "video/world/D3DDTMInput.h"

#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char *kWorldGenUsage =
    "usage: drosna-worldgen [folder [grid points]]\n"
    "  writes World.ini and its media (seabed, models, sprites) into the folder,\n"
    "  by default the program's worlds folder ($DROSNA_HOME/Worlds);\n"
    "  grid points along each side of the seabed: 2 to %d (default 72)\n";

// The largest seabed the world's terrain reader takes.
const int kWorldGenMaxPoints = int(std::sqrt(double(kMaxTerrainCells)));

int Usage(std::FILE *to, int code) {
  std::fprintf(to, kWorldGenUsage, kWorldGenMaxPoints);
  return code;
}

} // namespace

int main(int argc, char **argv) {
  std::string folder, points;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") return Usage(stdout, 0);
    // An option this program does not know is not a folder name.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "drosna-worldgen: unknown option %s\n", a.c_str());
      return Usage(stderr, 2);
    }
    if (folder.empty())
      folder = a;
    else if (points.empty())
      points = a;
    else
      return Usage(stderr, 2);
  }
  if (folder.empty()) folder = platform::DataFolder() + "/Worlds";
  worldgen::TWorldGenOptions options;
  if (!points.empty()) {
    char *end = nullptr;
    const long n = std::strtol(points.c_str(), &end, 10);
    if (*end != '\0' || n < 2 || n > kWorldGenMaxPoints) {
      std::fprintf(stderr, "drosna-worldgen: %s is not a number of grid points from 2 to %d\n", points.c_str(),
                   kWorldGenMaxPoints);
      return Usage(stderr, 2);
    }
    options.GridPoints = int(n);
  }
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  if (!worldgen::WriteWorld(folder, options)) {
    std::fprintf(stderr, "drosna-worldgen: cannot write the world into %s\n", folder.c_str());
    return 1;
  }
  std::printf("%s/%s\n", folder.c_str(), options.FileName.c_str());
  return 0;
}
