#pragma once
// The marker overlay file a sonar plot reads with its settings: a text file
// of marker lines, each a comma list "shape, x, y, half width, half height,
// pen width, pixel sized, centre mark". Empty lines and lines beginning
// with ";" are comments. Shapes, any case: Cross, SqrCross, Circle,
// DblCircle, Rectangle, DblRectangle, Triangle, DblTriangle, Point, Line
// (marker types 0..9); a line naming another shape is passed over.
// (The plot's other settings are TSonPlot::LoadSettings/SaveSettings.)

#include "sonar/plot/ScanUtils.h"

#include <cstdint>
#include <string_view>

struct TOverlayFileMarker {
  uint8_t Shape = 0;
  TDoublePoint Centre;
  TDoublePoint HalfSize;
  double PenWidth = 1.0;
  bool PixelSized = false; // field 6 begins with "T" (any case)
  bool CentreMark = false; // field 7 likewise
};

// False for a comment, an empty line or an unknown shape. Numbers that do
// not read give their defaults (0; pen width 1).
bool ParseOverlayFileLine(std::string_view line, TOverlayFileMarker &marker);
