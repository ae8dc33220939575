/*
 * Grows targets out of single hits and measures them once the scan has moved on. EndOfLine has to
 * run before a line's hits are offered, since it moves LastBearing on and TryAdd files hits under
 * that bearing. AddHit gives a hit to the first target whose range fits; when none does, the
 * caller opens a new one. EndOfLine closes targets that got no hit on the previous line and hands
 * those with enough hits to OnTargetDetected.
 */
#include "sonar/detectors/SonarDetect.h"

#include "core/base/SysDefs.h"

#include <algorithm>

TSonTarget::TSonTarget(TTargetList *owner, int bearing, int bin, int nBins, int rangeUnits, int value, double arcFactor)
    : Owner(owner), RangeUnits(rangeUnits < 1 ? 1 : rangeUnits), FirstBearing(bearing), NBins(nBins < 1 ? 1 : nBins),
      MinBin(bin), MaxBin(bin), LastBearing(bearing), arcFactor_(arcFactor) {
  MinRange = MaxRange = RangeOfBin(bin);
  BinSize = double(RangeUnits) / NBins;
  TPolarRec p;
  MakePolar(p, RangeOfBin(bin), Bearing6400ToDegreesF(bearing) - 180);
  PolarToCartesian(p, Box[0], Box[1]);
  Box[2] = Box[0];
  Box[3] = Box[1];
  Hits.push_back({bearing, bin, value});
}

void TSonTarget::Extend(int bearing, int bin) {
  TPolarRec p;
  MakePolar(p, RangeOfBin(bin), Bearing6400ToDegreesF(bearing) - 180);
  double x = 0, y = 0;
  PolarToCartesian(p, x, y);
  Box[0] = std::min(Box[0], x);
  Box[1] = std::min(Box[1], y);
  Box[2] = std::max(Box[2], x);
  Box[3] = std::max(Box[3], y);
}

// The margin is measured from the span reached so far, so it moves out as the target grows. With
// 300 units over 300 bins, a hit at bin 99 lies at range 100 and bins 94 to 104 fit; once 104 is
// in, 109 fits too.
bool TSonTarget::TryAdd(int bin, int value) {
  const double r = RangeOfBin(bin);
  if (r < MinRange - 5 || r > MaxRange + 5) return false;
  if (r < MinRange) {
    MinRange = r;
    MinBin = bin;
  }
  if (r > MaxRange) {
    MaxRange = r;
    MaxBin = bin;
  }
  Hits.push_back({LastBearing, bin, value});
  Extend(LastBearing, bin);
  HitThisLine = true;
  return true;
}

bool TSonTarget::Evaluate() {
  Info = TDetectInfo{};
  Info.BoxMinX = Box[0];
  Info.BoxMinY = Box[1];
  Info.BoxMaxX = Box[2];
  Info.BoxMaxY = Box[3];
  Info.CentreX = (Box[0] + Box[2]) / 2;
  Info.CentreY = (Box[1] + Box[3]) / 2;
  Info.ArcFactor = arcFactor_;
  Info.HitCount = int32_t(Hits.size());
  for (const TTargetHit &h : Hits) {
    Info.TotalValue += h.Value;
    Info.MaxValue = std::max(Info.MaxValue, h.Value);
  }
  // Hits arrive line by line: each run of one bearing is one line.
  int longest = 0;
  for (size_t i = 0; i < Hits.size();) {
    size_t j = i;
    while (j < Hits.size() && Hits[j].Bearing == Hits[i].Bearing) ++j;
    const int count = int(j - i);
    // Counts on a line's hits being neighbouring bins in rising order: four hits from bin 100 give
    // centre bin 102.
    const int centreBin = Hits[i].Bin + count / 2;
    const double w = centreBin * arcFactor_;
    Info.Width += w;
    Info.Area += count * BinSize * w;
    longest = std::max(longest, count);
    i = j;
  }
  Info.Length = longest * BinSize;
  // Each of the three is a divisor below; Width is 0 when the arc factor is.
  if (Info.Width == 0 || Info.Length == 0 || Info.MaxValue == 0) return false;
  Info.Density = Info.HitCount / (Info.Width * Info.Length);
  Info.Fill = Info.TotalValue / (double(Info.MaxValue) * Info.Width);
  Info.Strength = Info.TotalValue / (Info.Width * 255);
  Info.Aspect = std::max(Info.Width, Info.Length) / std::min(Info.Width, Info.Length);
  return true;
}

bool TSonTarget::EndOfLine(int bearing) {
  report_ = false;
  if (HitThisLine) {
    // A lone hit never becomes a target.
    if (Hits.size() == 1) return false;
    // Starts at 1 and goes up for each line with hits, so it ends one above their number. Two such
    // lines give 3, and the test below then needs 8 hits: 8 / 2 = 4 passes, 7 / 2 = 3 does not.
    ++LineCount;
    HitThisLine = false;
    LastBearing = bearing;
    return true;
  }
  // The scan has passed it.
  report_ = int(Hits.size() / 2) > LineCount;
  return false;
}

// ---- TTargetList ----

TTargetList::~TTargetList() { targets_.clear(); }

bool TTargetList::AddHit(int bin, int value) {
  for (auto &t : targets_)
    if (t->TryAdd(bin, value)) return true;
  return false;
}

TSonTarget *TTargetList::NewTarget(int bearing, int bin, int nBins, int rangeUnits, int value, double arcFactor) {
  targets_.push_back(std::make_unique<TSonTarget>(this, bearing, bin, nBins, rangeUnits, value, arcFactor));
  TSonTarget *t = targets_.back().get();
  Changed();
  return t;
}

void TTargetList::EndOfLine(int bearing) {
  // Going backwards keeps the lower indexes valid while entries are erased.
  for (int i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue; // a report's handler emptied the list
    TSonTarget *t = targets_[size_t(i)].get();
    if (t->EndOfLine(bearing)) continue;
    if (t->Report() && t->Evaluate() && OnTargetDetected) {
      // A copy, because the handler may remove the target and its Info with it.
      const TDetectInfo info = t->Info;
      OnTargetDetected(this, info);
    }
    RemoveTarget(t); // nothing when the handler removed it already
  }
}

void TTargetList::RemoveTarget(TSonTarget *target) {
  auto it = std::find_if(targets_.begin(), targets_.end(), [&](const auto &p) { return p.get() == target; });
  if (it == targets_.end()) return;
  targets_.erase(it);
  Changed();
}

void TTargetList::Clear() {
  targets_.clear();
  Changed();
}
