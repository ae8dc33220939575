#pragma once
// Stateless routines that every polar, sidescan and profiler plot shares:
// pixels to plot units and back, the map from sample values to palette
// indices, the palette fixes that keep black a unique key colour, the
// boundary pixels of each bearing step on the plot ellipse, the bearing
// between two pixels and a measurement of the processor clock.
//
// Bearing steps: 6400 to a turn. Around the plot centre on the screen step 0
// points straight down, 1600 left, 3200 up and 4800 right (clockwise).
// Pixel offsets are (x right, y down) from the centre.

#include "core/widgets/V4Bitmap.h"

#include <QPoint>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QObject;

constexpr int kBearingSteps = 6400;

// ---- Pixels and plot units. The scale is plot units per pixel; with flip
// set, plot Y grows upwards while pixel y grows downwards ----

struct TDoublePoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TDoublePoint &) const = default;
};
// Single-precision pixel positions (the overlay's).
struct TSinglePoint {
  float X = 0;
  float Y = 0;
  bool operator==(const TSinglePoint &) const = default;
};

TDoublePoint PixelToMetres(QPoint pixel, QPoint origin, bool flip, double scale);
// A scale of 0 leaves out as it was.
void MetresToPixel(TDoublePoint metres, QPoint origin, bool flip, double scale, QPoint &out);
void MetresToPixelInt(QPoint metres, QPoint origin, bool flip, double scale, QPoint &out);
void MetresToPixelF(TDoublePoint metres, QPoint origin, bool flip, double scale, TSinglePoint &out);

// ---- Sample values to palette indices ----

// Index = sample value 0..255, value = palette index 6 (darkest) .. 126.
using TColourMap = std::array<uint8_t, 256>;
// Spreads low..low+span (top limited to 255) over the ramp 6..126; a span
// of 0 counts as 1.
void BuildColourMap(int adLow, int adSpan, TColourMap &map);

// Every pure black entry becomes (1, 1, 1), then entry 128 is black: black
// is left to the overlay key colour alone. Flags are kept.
void FixPaletteBlacks(TLogPalette &palette);
// The same for the profiler plots, whose black keys are entries 8 and 16.
void FixPrfPaletteBlacks(TLogPalette &palette);

// ---- Boundary pixels of the plot ellipse, per bearing step ----

// List b holds the boundary pixels whose direction from the centre rounds to
// step b. Points on the axes appear more than once.
using TBearingEndPoints = std::array<std::vector<QPoint>, kBearingSteps>;

void ClearBearingEndPoints(TBearingEndPoints &table);
// The step of an offset: round(atan2(x, -y) * 3200 / pi) + 3200, mod 6400.
int BearingStepOf(int x, int y);
void AddBearingEndPoint(int x, int y, TBearingEndPoints &table);
// Clears the table and walks the boundary of the ellipse with semi-axes a
// (horizontal) and b (vertical), closing every diagonal step, then fills
// empty bearings from their neighbours. Semi-axes below 1 leave the table
// empty.
void BuildEllipseEndPoints(int a, int b, TBearingEndPoints &table);
// Gives every empty list one point: the last point of a neighbour that
// holds two or more (previous first), else a copy of the previous list's
// last point.
void FillEmptyBearings(TBearingEndPoints &table);

// Bearing step 1..6400 of p2 seen from p1, in whole degrees: straight below
// gives 6400, left 1600, above 3200, right 4800.
int PixelBearing(QPoint p1, QPoint p2);

// ---- Processor clock ----

// Processor clock in MHz from the time-stamp counter over 500 ms; 0 where
// the processor has no such counter. Sleeps about 510 ms: never call it on
// the main thread.
double MeasureCpuClock();
// Measures on a worker thread at normal priority and calls done with the
// result on receiver's thread; nothing is called once receiver is gone.
void MeasureCpuClockAsync(QObject *receiver, std::function<void(double mhz)> done);
