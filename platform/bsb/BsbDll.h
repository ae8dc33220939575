#pragma once
// The chart reader library (libBsbDll.so): reads a BSB/KAP raster chart
// through GDAL's BSB driver, writes its picture as a TIFF file and reports
// its georeference. The program never links it: it loads it by name at the
// first chart import and looks each function up by name, so a machine
// without it keeps the import's "library missing" path.
//
// The calls act on the chart loaded last. A chart is drawn on its own
// projection (Mercator, mostly), whose scale changes across a large chart,
// while the program shows charts on a UTM grid through one corner, one
// resolution and a turn. So the picture written is the chart laid on the UTM
// grid of the chart's middle (the zone positions there are given in), north
// up on the grid with square pixels, through the chart's reference points;
// the georeference describes that picture: the reference block is its middle
// pixel, XRes and YRes its metres per pixel, the skew 0. The reference
// points are taken on the geodetic datum the header names ("GD="; WGS 84
// when it names none) and converted to the GPS's, WGS 84, so the block's
// latitude and longitude are WGS 84's. A chart without three usable
// reference points, or on a datum the reader does not know, is written as
// it is, and answers no reference block.
//
// A chart whose header declares more reference or border points than any
// chart has, or a header of over a megabyte, is refused on its header before
// GDAL reads it; a chart whose picture, as opened, or laid on the grid, is
// more than this machine can hold (the program's one rule,
// platform/ChartPictureLimit.h) is refused before any work in proportion to
// its size is done. Every refusal says why (GetBsbError).

#include <cstdint>

extern "C" {

// The reference block: a pixel of the picture written and its position.
struct TBsbReferencePoint {
  int32_t XRef; // bytes 0..3
  int32_t YRef; // bytes 4..7
  double Lon;   // bytes 8..15
  double Lat;   // bytes 16..23
};

__attribute__((visibility("default"))) bool LoadBSB(const char *path);
__attribute__((visibility("default"))) bool ConvertBsbToTif(const char *path);
// Null until a chart with a georeference is loaded; owned by the library.
__attribute__((visibility("default"))) const TBsbReferencePoint *GetReferencePoint();
__attribute__((visibility("default"))) double GetXresolution();
__attribute__((visibility("default"))) double GetYresolution();
__attribute__((visibility("default"))) double GetSkewAngle();
// The UTM zone the picture lies on (negative in the southern hemisphere), 0
// when the chart has no georeference.
__attribute__((visibility("default"))) int GetGridZone();
// How far (metres) the reference point that the picture places worst lies
// from where the picture shows its pixel; below 0 when unknown.
__attribute__((visibility("default"))) double GetReferenceMiss();
// Why the last call failed, or why the chart loaded has no georeference
// (a datum not known is named there); empty otherwise. Owned by the library, valid until the next call.
__attribute__((visibility("default"))) const char *GetBsbError();
// The geodetic datum the chart's header names (its "GD=" field) as written
// there, empty when it names none or no chart is loaded. Owned by the
// library, valid until the next chart is loaded.
__attribute__((visibility("default"))) const char *GetDatum();
}

static_assert(sizeof(TBsbReferencePoint) == 24, "the reference block is 24 bytes");
