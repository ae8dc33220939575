#pragma once
// Gathering single strong samples (hits) of successive scan lines into
// targets. A TSonTarget is one object growing over neighbouring bins and
// lines; its TTargetList offers each new hit to the open targets, opens a
// new target when none takes it, closes every target the scan has passed,
// measures it and reports it.
//
// A hit is a line's bearing slot, a bin index and a sample value, with the
// line's range R and bin count n: bin k lies at range (k + 1) * R / n, in
// the unit of R. The arc factor is the arc of one line's bearing step per
// bin of range.
//
// Per line, both users call EndOfLine(bearing of the line) first, then for
// each qualifying bin AddHit, and NewTarget when AddHit answered false.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TTargetList;

// The measurement of a closed target.
struct TDetectInfo {
  double BoxMinX = 0, BoxMinY = 0, BoxMaxX = 0, BoxMaxY = 0;
  double CentreX = 0, CentreY = 0;
  double Width = 0;  // across bearing: the lines' centre bins times the arc factor
  double Length = 0; // in range: the most hits on one line times the bin size
  int32_t HitCount = 0;
  int32_t TotalValue = 0;
  int32_t MaxValue = 0;
  double Density = 0, Fill = 0, Strength = 0, Aspect = 0;
  double Area = 0;
  double ArcFactor = 0;
};

struct TTargetHit {
  int32_t Bearing = 0;
  int32_t Bin = 0;
  int32_t Value = 0;
};

class TSonTarget {
public:
  // R and n below 1 count as 1.
  TSonTarget(TTargetList *owner, int bearing, int bin, int nBins, int rangeUnits, int value, double arcFactor);

  // Takes the hit when its range lies within 5 range units of the target's
  // nearest and farthest range.
  bool TryAdd(int bin, int value);
  // Fills Info; false when width, length or the largest value is 0.
  bool Evaluate();
  // A new line begins. True while the target stays open; when it closes,
  // Report() says whether it earned a report.
  bool EndOfLine(int bearing);
  bool Report() const { return report_; }

  double RangeOfBin(int bin) const { return double(bin + 1) * RangeUnits / NBins; }

  TTargetList *Owner;
  int32_t RangeUnits;
  int32_t LineCount = 1;
  int32_t FirstBearing;
  int32_t NBins;
  int32_t MinBin, MaxBin;
  int32_t LastBearing;
  double MinRange, MaxRange;
  double BinSize;
  double Box[4] = {0, 0, 0, 0}; // minimum X, minimum Y, maximum X, maximum Y
  bool HitThisLine = true;
  TDetectInfo Info;
  std::vector<TTargetHit> Hits;

private:
  void Extend(int bearing, int bin);
  double arcFactor_;
  bool report_ = false;
};

class TTargetList {
public:
  using TTargetDetectedEvent = std::function<void(TTargetList *Sender, const TDetectInfo &Info)>;
  using TListChangedEvent = std::function<void(TTargetList *Sender)>;

  TTargetList() = default;
  ~TTargetList();
  TTargetList(const TTargetList &) = delete;
  TTargetList &operator=(const TTargetList &) = delete;

  int Count() const { return int(targets_.size()); }
  TSonTarget *Item(int index) const { return targets_.at(size_t(index)).get(); }
  // Offers the hit to the open targets in list order.
  bool AddHit(int bin, int value);
  TSonTarget *NewTarget(int bearing, int bin, int nBins, int rangeUnits, int value, double arcFactor);
  // Every target, last first: open ones stay, passed ones are reported when
  // they earned it and removed.
  void EndOfLine(int bearing);
  void RemoveTarget(TSonTarget *target);
  void Clear();

  TTargetDetectedEvent OnTargetDetected;
  TListChangedEvent OnListChanged;

private:
  void Changed() {
    if (OnListChanged) OnListChanged(this);
  }
  std::vector<std::unique_ptr<TSonTarget>> targets_;
};
