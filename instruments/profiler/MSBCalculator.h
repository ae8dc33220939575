#pragma once
// TMSBCalculator: the mean seabed depth below a profiler head from the last
// line of that head. The line's depths are split into an upper and a lower
// cluster around their overall mean, each cluster is gated around its own
// mean, and the result is the dominant cluster alone when it holds more than
// two-thirds of the gated points, else the weighted mean of both.
//
// The ranges come from the plotter's time-to-range (the head's time
// correction and the line's time unit) and each point of a line that
// carries rolls is turned by its roll plus the plotter's roll offset, so the
// calculator and the picture never disagree about where a point lies.

#include "instruments/profiler/PrfTypes.h"

#include <cstdint>
#include <functional>

class TConProfiler;
class TProfileProcessor;

class TMSBCalculator {
public:
  // Range in metres of a raw time of a line (tenths: the line counts in
  // 10-microsecond units).
  using TTimeToRange = std::function<double(uint16_t raw, bool tenths)>;

  // A point's depth below the head origin (metres, positive down); 0 for a
  // range of 0 or less.
  static double ProfilePointDepth(double r, double angleDeg, double rollDeg, const TPrfHeadRec &rec);

  // The master's (head 0) or the slave's (head 1) last decoded line;
  // rollOffsetDeg is added to each roll the line carries (the offset of the
  // roll sensor's mounting).
  void Calculate(TConProfiler &node, int head, const TPrfHeadRec &rec, const TTimeToRange &timeToRange,
                 double rollOffsetDeg = 0);
  // The same on a decoder.
  void Calculate(const TProfileProcessor &line, const TPrfHeadRec &rec, const TTimeToRange &timeToRange,
                 double rollOffsetDeg = 0);

  bool Valid = false;
  double Mean = 0;
  uint16_t Count = 0;
  double Gating = 0.2;
};
