#pragma once
// Writes BSB/KAP raster charts: the text header (chart, projection, palette,
// reference points and border), then the run-length coded rows of palette
// indices and the row index, as chart readers expect them. Used to make
// small charts of known georeference for the chart import's tests.

#include "logging/Geodesy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kapgen {

struct RefPoint {
  int X = 0, Y = 0; // pixel
  double Lat = 0, Lon = 0;
};

struct Chart {
  std::string Name = "TEST CHART";
  int Width = 0, Height = 0;
  std::vector<uint32_t> Palette; // 0xRRGGBB of indices 1, 2, ...
  std::vector<uint8_t> Pixels;   // Width x Height indices 1..Palette.size(), row by row
  std::vector<RefPoint> Refs;
  std::vector<TLLRec> Border;
  std::string Datum = "WGS84"; // the header's "GD=" field; empty: none
  // Fields of the "KNP/" record on its first line; the rest follow on a
  // continuation line, as charts write them.
  int KnpFirstLine = 7;
};

// The whole file.
std::string WriteKap(const Chart &chart);

// Where a chart's reference pixels are, in any picture made from it: each
// reference pixel is drawn as the middle of a mark of five by five pixels in
// MarkColour (a colour of its own in the palette).
constexpr uint32_t MarkColour = 0xE01010;
void MarkReferences(Chart &chart);

// A chart of width x height pixels whose rows run at rowAngle degrees
// (anticlockwise from grid east) on the UTM grid, with its top-left corner
// at topLeft and the given metres per pixel along rows and columns; reference
// points at the centre (the first) and two pixels in from the corners,
// marked, on a pattern of stripes in three colours.
Chart GridChart(int width, int height, const TENRec &topLeft, double xRes, double yRes, double rowAngle);
// The grid position of a pixel of such a chart.
TENRec GridChartPosition(const TENRec &topLeft, double xRes, double yRes, double rowAngle, double x, double y);

// A chart on the Mercator projection of the WGS 84 ellipsoid, as charts of
// the sea are drawn: columns evenly spaced in longitude, rows in Mercator
// northing, the picture's edges at the given latitudes and longitudes. Its
// reference points form a grid of three by three (the middle first), two
// pixels in from the edges, marked; the rest is stripes of three colours.
Chart MercatorChart(int width, int height, double north, double west, double south, double east);
// The latitude and longitude of the middle of a pixel of such a chart.
TLLRec MercatorChartPosition(int width, int height, double north, double west, double south, double east, double x,
                             double y);

} // namespace kapgen
