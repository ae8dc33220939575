#pragma once
// The chart reader library (libBsbDll.so): reads a BSB/KAP raster chart
// through GDAL's BSB driver, writes its picture as a TIFF file and reports
// its georeference. The program never links it: it loads it by name at the
// first chart import and looks each function up by name, so a machine
// without it keeps the import's "library missing" path.
//
// The calls act on the chart loaded last. The georeference is fitted in the
// metres of the UTM zone of the first reference point, from all the chart's
// reference points: XRes and YRes are the metres per pixel along the
// picture's rows and columns, the skew is the angle (degrees,
// anticlockwise) from true east to the picture's rows.
//
// A chart whose header declares a picture this machine cannot hold (the
// program's one rule, platform/ChartPictureLimit.h), more reference or
// border points than any chart has, or a header of over a megabyte is not
// loaded: it is refused on its header, before the reader spends time or
// memory on it.

#include <cstdint>

extern "C" {

// The reference block: the first reference point's pixel and position.
struct TBsbReferencePoint {
  int32_t XRef; // bytes 0..3
  int32_t YRef; // bytes 4..7
  double Lon;   // bytes 8..15
  double Lat;   // bytes 16..23
};

__attribute__((visibility("default"))) bool LoadBSB(const char *path);
__attribute__((visibility("default"))) bool ConvertBsbToTif(const char *path);
// Null until a chart with a reference point is loaded; owned by the library.
__attribute__((visibility("default"))) const TBsbReferencePoint *GetReferencePoint();
__attribute__((visibility("default"))) double GetXresolution();
__attribute__((visibility("default"))) double GetYresolution();
__attribute__((visibility("default"))) double GetSkewAngle();
}

static_assert(sizeof(TBsbReferencePoint) == 24, "the reference block is 24 bytes");
