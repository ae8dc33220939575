// drosna-kapgen FILE [WIDTH HEIGHT EASTING NORTHING ZONE BAND RES ANGLE]: writes
// a small BSB/KAP chart of known georeference (defaults: 96 x 64 pixels at
// 5 m per pixel, top-left at 500000 E 6200000 N in zone 30V, rows turned 3
// degrees).
// drosna-kapgen FILE mercator WIDTH HEIGHT NORTH WEST SOUTH EAST: a chart on
// the Mercator projection between those latitudes and longitudes (degrees,
// west and south negative), its reference points marked.

#include "tools/kapgen/KapWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: drosna-kapgen FILE [WIDTH HEIGHT EASTING NORTHING ZONE BAND RES ANGLE]\n"
                         "       drosna-kapgen FILE mercator WIDTH HEIGHT NORTH WEST SOUTH EAST\n");
    return 2;
  }
  const auto arg = [&](int i, double def) { return argc > i ? std::atof(argv[i]) : def; };
  kapgen::Chart chart;
  if (argc > 2 && std::strcmp(argv[2], "mercator") == 0) {
    chart = kapgen::MercatorChart(int(arg(3, 1200)), int(arg(4, 900)), arg(5, 57.4), arg(6, -3), arg(7, 56.8),
                                  arg(8, -1.5));
  } else {
    TENRec topLeft;
    topLeft.East = arg(4, 500000);
    topLeft.North = arg(5, 6200000);
    topLeft.Zone = int32_t(arg(6, 30));
    topLeft.Band = argc > 7 ? argv[7][0] : 'V';
    const double res = arg(8, 5);
    chart = kapgen::GridChart(int(arg(2, 96)), int(arg(3, 64)), topLeft, res, res, arg(9, 3));
  }
  std::ofstream out(argv[1], std::ios::binary);
  const std::string bytes = kapgen::WriteKap(chart);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return out ? 0 : 1;
}
