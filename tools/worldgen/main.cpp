// drosna-worldgen <folder> [grid points]: writes a generated 3-D world
// ("World.ini" and its media) into the folder, for example the worlds
// folder of the data folder.
#include "WorldGen.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: drosna-worldgen <folder> [grid points]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  worldgen::TWorldGenOptions options;
  if (argc > 2) options.GridPoints = std::max(2, std::atoi(argv[2]));
  if (!worldgen::WriteWorld(argv[1], options)) {
    std::fprintf(stderr, "drosna-worldgen: cannot write the world into %s\n", argv[1]);
    return 1;
  }
  std::printf("%s/%s\n", argv[1], options.FileName.c_str());
  return 0;
}
