/*
 * Reduces a line's depths to one value in three passes over the same array: overall mean, split at
 * that mean, then gating around each part's mean. Each call clears the results first, so Valid
 * must be checked before Mean is used.
 */
#include "instruments/profiler/MSBCalculator.h"

namespace {

struct MsbCluster {
  double sum = 0;
  int n = 0;
  void Add(double d) {
    sum += d;
    ++n;
  }
  double Mean() const { return n ? sum / n : 0; }
};

} // namespace

void TMSBCalculator::Calculate(const double *d, int count) {
  Valid = false;
  Mean = 0;
  Count = 0;
  if (!d || count <= 0) return;
  MsbCluster all;
  for (int i = 0; i < count; ++i)
    if (d[i] > 0) all.Add(d[i]);
  const double m = all.Mean();
  // Only positive depths were added, so a zero mean says there were none.
  if (m == 0) return;
  MsbCluster upper, lower;
  for (int i = 0; i < count; ++i) {
    const double v = d[i];
    if (v <= 0) continue;
    (v <= m ? upper : lower).Add(v);
  }
  double mU = upper.Mean(), mW = lower.Mean();
  MsbCluster gu, gw;
  const double g = Gating;
  for (int i = 0; i < count; ++i) {
    const double v = d[i];
    if (v <= 0) continue;
    if (v <= m) {
      // The gate is open at both ends: a point exactly Gating away is dropped.
      if (mU - g < v && v < mU + g) gu.Add(v);
    } else if (mW - g < v && v < mW + g) {
      gw.Add(v);
    }
  }
  if (gu.n) mU = gu.Mean();
  if (gw.n) mW = gw.Mean();
  const int nU = gu.n, nW = gw.n;
  // Shares are compared in whole counts: a cluster holding exactly two-thirds
  // of the gated points must not pass for more through rounding.
  const bool upperDominant = nU > nW;
  const int dominant = upperDominant ? nU : nW;
  // With 4 of 6 points, 12 > 12 fails and both clusters are weighted; 5 of 6 gives 15 > 12 and the
  // larger stands alone.
  if (nU + nW > 0 && 3 * dominant > 2 * (nU + nW)) {
    Count = uint16_t(upperDominant ? nU : nW);
    Valid = Count > 0;
    Mean = upperDominant ? mU : mW;
  } else {
    Count = uint16_t(nU + nW);
    Valid = Count > 0;
    if (Valid) Mean = (nU * mU + nW * mW) / (nU + nW);
  }
}
