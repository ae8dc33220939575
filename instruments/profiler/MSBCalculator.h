#pragma once
// TMSBCalculator: the mean seabed depth below a profiler head from the last
// line of that head. The line's depths are split into an upper and a lower
// cluster around their overall mean, each cluster is gated around its own
// mean, and the result is the dominant cluster alone when it holds more than
// two-thirds of the gated points, else the weighted mean of both.
//
// The depths are the plot's: the profiler plot places every point of the
// line with the geometry it draws the line with (the head's position and
// rotation, the line's own rolls or the attitude sensor's, the head turning
// about the roll sensor) and hands the calculator each point's depth, so
// that the mean seabed and the floor on the screen never disagree.

#include "instruments/profiler/PrfTypes.h"

#include <cstdint>

class TMSBCalculator {
public:
  // The depths of a line's points in metres below the plot's origin
  // (positive down), one per point; a depth of 0 or less (no echo, or a
  // point at or above the origin) never counts.
  void Calculate(const double *depths, int count);

  bool Valid = false;
  double Mean = 0;
  uint16_t Count = 0;
  double Gating = 0.2;
};
