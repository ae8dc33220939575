#include "instruments/profiler/MSBCalculator.h"

#include "instruments/profiler/ConProfiler.h"
#include "logging/SonarProcessor.h"

#include <array>
#include <cmath>
#include <numbers>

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

// A positive roll (starboard down) turns the head's beams clockwise as the
// profile is seen from astern, so a beam lies at its bearing less the roll:
// the plot draws the points the same way.
double TMSBCalculator::ProfilePointDepth(double r, double angleDeg, double rollDeg, const TPrfHeadRec &rec) {
  if (r <= 0) return 0;
  return -r * std::cos((angleDeg + double(rec.Rotation) - rollDeg) * 2 * std::numbers::pi / 360.0) + rec.Y / 1000.0;
}

void TMSBCalculator::Calculate(TConProfiler &node, int head, const TPrfHeadRec &rec, const TTimeToRange &timeToRange,
                               double rollOffsetDeg) {
  Calculate(node.LineDecoder(head == 1 ? 1 : 0), rec, timeToRange, rollOffsetDeg);
}

void TMSBCalculator::Calculate(const TProfileProcessor &line, const TPrfHeadRec &rec, const TTimeToRange &timeToRange,
                               double rollOffsetDeg) {
  Valid = false;
  Mean = 0;
  Count = 0;
  if (!line.Valid || !line.Header || !line.ProfileData) return;
  const int count = std::min<int>(line.PointCount, prfline::MaxPoints);
  if (count == 0) return;
  const uint8_t *h = line.Header;
  const ByteSpan hdr(h, prfline::HeaderLen);
  const bool up = (hdr[prfline::HdrFlags] & prfline::FlagIncreasing) != 0;
  const bool tenths = (hdr[prfline::HdrFlags] & prfline::FlagTenths) != 0;
  const double s = hdr[prfline::HdrStep] / 16.0 * 0.9;
  double a = GetLE<uint16_t>(hdr, up ? prfline::HdrStartUp : prfline::HdrStartDown) / 16.0 * 0.9;
  const double step = up ? s : -s;
  const ByteSpan points(line.ProfileData, 2 * size_t(count));
  const uint8_t *rollSection = line.Section(13);
  const ByteSpan rolls = rollSection && line.SectionAvail(13) >= 1 + 2 * size_t(count)
                             ? ByteSpan(rollSection + 1, 2 * size_t(count))
                             : ByteSpan();

  std::array<double, prfline::MaxPoints> d{};
  for (int i = 0; i < count; ++i) {
    const double r = timeToRange ? timeToRange(GetLE<uint16_t>(points, 2 * size_t(i)), tenths) : 0;
    const double roll = rolls.empty() ? 0 : GetLE<int16_t>(rolls, 2 * size_t(i)) / 100.0 + rollOffsetDeg;
    d[size_t(i)] = ProfilePointDepth(r, a, roll, rec);
    a += step;
  }
  MsbCluster all;
  for (int i = 0; i < count; ++i)
    if (d[size_t(i)] > 0) all.Add(d[size_t(i)]);
  const double m = all.Mean();
  if (m == 0) return;
  MsbCluster upper, lower;
  for (int i = 0; i < count; ++i) {
    const double v = d[size_t(i)];
    if (v <= 0) continue;
    (v <= m ? upper : lower).Add(v);
  }
  double mU = upper.Mean(), mW = lower.Mean();
  MsbCluster gu, gw;
  const double g = Gating;
  for (int i = 0; i < count; ++i) {
    const double v = d[size_t(i)];
    if (v <= 0) continue;
    if (v <= m) {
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
