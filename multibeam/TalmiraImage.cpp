/*
 * Processes image frames in place through two separate chains of small classes. In the roll chain
 * a sector given in degrees is shifted by the roll, looked up in a table of beam angles and
 * mirrored into frame order; the resulting pair of beam indexes then decides which entries are
 * marked or blanked. In the saturation chain each entry's value yields a limit in dB, and an entry
 * whose intensity lies above it has that intensity overwritten. Within the roll chain -1 stands
 * for a sector end that lies on no beam.
 */
#include "multibeam/TalmiraImage.h"

#include "multibeam/Bytes.h"

#include <algorithm>
#include <cmath>

using namespace talmira;

namespace {

// Entries are reached by byte offset, 44 header bytes and then 8 per beam, so entry 3 starts at
// byte 68. Nothing here checks i: callers keep it from 0 to the beam count less one.
uint8_t *Entry(CQynDMGData *frame, int32_t i) { return reinterpret_cast<uint8_t *>(frame) + 44 + 8 * size_t(i); }

// Zeroes the value (bytes 0-3) and the intensity (bytes 4-5); the flag and marker in bytes 6 and 7
// keep what they held.
void ClearEntry(CQynDMGData *frame, int32_t i) {
  uint8_t *e = Entry(frame, i);
  StoreLE32(e, 8, 0, 0);
  StoreLE16(e, 8, 4, 0);
}

void Mark(CQynDMGData *frame, int32_t i, uint8_t marker) { Entry(frame, i)[7] = marker; }

// The missing index -1 fails this test too, so callers need no separate check for it.
bool Within(int32_t i, int32_t count) { return i >= 0 && i < count; }

} // namespace

// --- angle to beam index ------------------------------------------------------------

CMapSectorHandleAngleToBeamIndex::CMapSectorHandleAngleToBeamIndex(const double *angles, int32_t count)
    : Count_(angles && count > 0 ? count : 0) {
  // The angles are copied, so the caller's array need not outlive the map. Five beams split into
  // two and three, which puts the centre beam in the second half. A null array or a count of zero
  // or less leaves both halves empty, and every lookup then gives -1.
  Negative_.assign(angles, angles + Count_ / 2);
  Positive_.assign(angles + Count_ / 2, angles + Count_);
}

CMapSectorHandleAngleToBeamIndex::CMapSectorHandleAngleToBeamIndex(const CMapSectorHandleAngleToBeamIndex &) = default;
CMapSectorHandleAngleToBeamIndex &
CMapSectorHandleAngleToBeamIndex::operator=(const CMapSectorHandleAngleToBeamIndex &) = default;
CMapSectorHandleAngleToBeamIndex::~CMapSectorHandleAngleToBeamIndex() = default;

// Both searches are binary and rely on ascending angles. They round away from the centre, so that
// the beams found enclose the sector. With the five frame angles of about -65, -47, 0, 47 and 65
// degrees, -30 degrees gives beam 1 and +30 gives beam 3.
int32_t CMapSectorHandleAngleToBeamIndex::map(double angle) {
  const int32_t half = Count_ / 2;
  if (angle < 0) {
    const auto it = std::upper_bound(Negative_.begin(), Negative_.end(), angle);
    if (it == Negative_.begin()) return -1;
    return int32_t(it - Negative_.begin()) - 1;
  }
  const auto it = std::lower_bound(Positive_.begin(), Positive_.end(), angle);
  if (it == Positive_.end()) return -1;
  return int32_t(it - Positive_.begin()) + half;
}

std::vector<double> CMapSectorHandleAngleToBeamIndex::FrameAngles(int32_t beams) {
  std::vector<double> a(size_t(std::max(beams, 0)));
  const double top = std::tan(65.0 * M_PI / 180.0);
  // The steps are equal in tangent, not in angle, so beams crowd together towards the edges. A
  // single beam is set to 0 because the formula would divide by beams - 1.
  for (int32_t i = 0; i < beams; ++i)
    a[size_t(i)] = beams > 1 ? std::atan(top * (2.0 * i - (beams - 1)) / (beams - 1)) : 0.0;
  return a;
}

// --- roll compensation -------------------------------------------------------------------

CActiveRollCompensationStrategy::CActiveRollCompensationStrategy(IMapSectorHandleAngleToBeamIndex *map) : Map_(map) {}
// A copy shares the same map pointer. The map is not owned: it is never deleted here and must
// outlive every copy.
CActiveRollCompensationStrategy::CActiveRollCompensationStrategy(const CActiveRollCompensationStrategy &) = default;
CActiveRollCompensationStrategy &
CActiveRollCompensationStrategy::operator=(const CActiveRollCompensationStrategy &) = default;
CActiveRollCompensationStrategy::~CActiveRollCompensationStrategy() = default;

void CActiveRollCompensationStrategy::ApplyRollToSectorHandleAndGetBeamIndexes(float a, float b, double c,
                                                                               int32_t &first, int32_t &last) {
  first = last = -1;
  if (!Map_) return;
  // The roll is subtracted after the conversion to radians, so a positive roll moves both ends
  // towards lower map beams, which are higher frame indexes.
  first = Map_->map(a * M_PI / 180.0 - c);
  last = Map_->map(b * M_PI / 180.0 - c);
  // Mirrored into the frame's beam order, across the map's own beams.
  const int32_t top = Map_->BeamCount() - 1;
  if (first != -1) first = top - first;
  if (last != -1) last = top - last;
  // Mirroring reverses the order, so the ends trade places. On the five-beam map -60 to 10 degrees
  // finds beams 0 and 3, mirrored to 4 and 1, and leaves as first 1, last 4. A -1 is swapped as
  // well: a start below the lowest map angle comes out as a missing last.
  std::swap(first, last);
}

CDMGDataRollCompensationStrategy::CDMGDataRollCompensationStrategy(IActiveRollCompensationStrategy *s)
    : Strategy_(s) {}
CDMGDataRollCompensationStrategy::CDMGDataRollCompensationStrategy(const CDMGDataRollCompensationStrategy &) =
    default;
CDMGDataRollCompensationStrategy &
CDMGDataRollCompensationStrategy::operator=(const CDMGDataRollCompensationStrategy &) = default;
CDMGDataRollCompensationStrategy::~CDMGDataRollCompensationStrategy() = default;

// The first pair receives the sector at zero roll, the second the sector after the roll. Without a
// strategy all four stay -1.
void CDMGDataRollCompensationStrategy::FindRolledIndexes(float a, float b, double c, int32_t &e0, int32_t &f0,
                                                         int32_t &e1, int32_t &f1) {
  e0 = f0 = e1 = f1 = -1;
  if (!Strategy_) return;
  Strategy_->ApplyRollToSectorHandleAndGetBeamIndexes(a, b, 0.0, e0, f0);
  Strategy_->ApplyRollToSectorHandleAndGetBeamIndexes(a, b, c, e1, f1);
}

// An index beyond the frame counts as missing: a map of more beams than the
// frame has never writes past it.
int32_t CDMGDataRollCompensationStrategy::MarkIndexesInDmgDataStructure(CQynDMGData *frame, int32_t count,
                                                                        int32_t first, int32_t last) {
  if (!frame || count <= 0) return 0;
  if (!Within(first, count)) first = -1;
  if (!Within(last, count)) last = -1;
  // When both indexes are the same beam, the second mark overwrites the first and the entry ends
  // with marker 2.
  if (first != -1 && last != -1) {
    Mark(frame, first, 1);
    Mark(frame, last, 2);
    return 1;
  }
  // With one end missing the sector is taken to run to the frame's edge on that side, and the
  // result is 0 although marks were written. With both missing nothing is marked.
  if (first != -1) {
    Mark(frame, first, 1);
    Mark(frame, count - 1, 2);
  } else if (last != -1) {
    Mark(frame, 0, 1);
    Mark(frame, last, 2);
  }
  return 0;
}

int32_t CDMGDataRollCompensationStrategy::MarkIndexesInDmgithRollCompensation(float a, float b, double c,
                                                                             CQynDMGData *frame, int32_t count) {
  int32_t e0, f0, e1, f1;
  FindRolledIndexes(a, b, c, e0, f0, e1, f1);
  return MarkIndexesInDmgDataStructure(frame, count, e1, f1);
}

void CDMGDataRollCompensationStrategy::FindNewDmgDataIndexesForSectorAfterRoll(CQynDMGData *frame, int32_t count,
                                                                               int32_t keepFirst,
                                                                               int32_t keepLast) {
  // Both bounds are kept. If keepFirst lies above keepLast, every entry is cleared.
  for (int32_t i = 0; i < count; ++i)
    if (i < keepFirst || i > keepLast) ClearEntry(frame, i);
}

// The kept entries stay where they are: the sector is blanked around them,
// not moved.
void CDMGDataRollCompensationStrategy::ShiftRolledDataIntoNormativeSector(CQynDMGData *frame, int32_t count,
                                                                          int32_t first, int32_t last) {
  FindNewDmgDataIndexesForSectorAfterRoll(frame, count, first, last);
}

void CDMGDataRollCompensationStrategy::ShiftRolledDataIntoNormativeSectorWithOverRoll(CQynDMGData *frame,
                                                                                      int32_t count, int32_t first,
                                                                                      int32_t last) {
  FindNewDmgDataIndexesForSectorAfterRoll(frame, count, first, last);
}

int32_t CDMGDataRollCompensationStrategy::ModifyDmgDataWithRollCompensation(float a, float b, double c,
                                                                           CQynDMGData *frame, int32_t count) {
  if (!frame || count <= 0) return 0;
  int32_t e0, f0, e1, f1;
  FindRolledIndexes(a, b, c, e0, f0, e1, f1);
  // Indexes are checked before any blanking, so one beyond the frame is handled like an end that
  // fell off the beams.
  if (!Within(e1, count)) e1 = -1;
  if (!Within(f1, count)) f1 = -1;
  if (e1 != -1 && f1 != -1) {
    ShiftRolledDataIntoNormativeSector(frame, count, e1, f1);
    Mark(frame, e1, 1);
    Mark(frame, f1, 2);
    return 1;
  }
  if (e1 != -1) {
    ShiftRolledDataIntoNormativeSectorWithOverRoll(frame, count, e1, count - 1);
    Mark(frame, e1, 1);
    Mark(frame, count - 1, 2);
  } else if (f1 != -1) {
    ShiftRolledDataIntoNormativeSectorWithOverRoll(frame, count, 0, f1);
    Mark(frame, 0, 1);
    Mark(frame, f1, 2);
  } else {
    // Neither end is on a beam: keeping from count to -1 matches no entry, so the whole frame is
    // blanked and no marker is written.
    FindNewDmgDataIndexesForSectorAfterRoll(frame, count, count, -1);
  }
  return 0;
}

// --- saturation ---------------------------------------------------------------------------

CNonSaturationPointCalculationVariables &
CNonSaturationPointCalculationVariables::operator=(const CNonSaturationPointCalculationVariables &o) {
  K = o.K;
  GainWord = o.GainWord;
  h = o.h;
  g = o.g;
  b = o.b;
  SpreadGain = o.SpreadGain;
  return *this;
}

CCalculateNonSaturationPoint::CCalculateNonSaturationPoint(const CNonSaturationPointCalculationVariables &v)
    : V_(v) {}
CCalculateNonSaturationPoint::CCalculateNonSaturationPoint(const CCalculateNonSaturationPoint &) = default;
CCalculateNonSaturationPoint &CCalculateNonSaturationPoint::operator=(const CCalculateNonSaturationPoint &) = default;

double CCalculateNonSaturationPoint::CalculateNonSaturationPoint(double x) {
  static constexpr double kOffset[4] = {-9.1611, -3.7595, 1.6842, 7.4563};
  // The top two bits of the 16-bit word give 0 to 3, so the index cannot leave the table. A word
  // of 0x8000 selects 1.6842.
  const double c = kOffset[V_.GainWord >> 14];
  // The raw x counts in eighths before it is scaled by b. The product must be above zero for the
  // logarithm to be finite.
  const double r = x * 0.125 * V_.b;
  const double t = std::log10(r);
  // The doubled bracket is a loss that grows with r, one part logarithmic and one linear, and it
  // raises the limit. With SpreadGain 20 and r 100 it adds 2 * (40 + 7) = 94 dB.
  return 10 * std::log10(96.0) - 1.5 + 20 * std::log10(1.25) - (V_.K - 2 * (t * V_.SpreadGain + 70 * r / 1000)) +
         198.885 - (V_.g * V_.h + c);
}

CIntensitySaturationDetector::CIntensitySaturationDetector(ICalculateNonSaturationPoint *c) : Calculate_(c) {}
CIntensitySaturationDetector::CIntensitySaturationDetector(const CIntensitySaturationDetector &) = default;
CIntensitySaturationDetector &CIntensitySaturationDetector::operator=(const CIntensitySaturationDetector &) = default;

double CIntensitySaturationDetector::CovertIntensityToDbIntensity(uint16_t v) {
  // Zero has no logarithm, so it gets a fixed floor 6 dB below the level of 1. Above that the
  // scale is 20 dB per decade: 1000 gives -24 dB and 65535 about 12.3 dB.
  if (v == 0) return -90;
  if (v == 1) return -84;
  return 20 * std::log10(double(v)) - 84;
}

// The return value tells whether a decision was made, not what it was. Without a calculator it is
// 0 and saturated is left untouched. A level exactly at the limit does not count as saturated.
int32_t CIntensitySaturationDetector::IsSaturated(double x, uint16_t v, bool &saturated) {
  if (!Calculate_) return 0;
  saturated = Calculate_->CalculateNonSaturationPoint(x) < CovertIntensityToDbIntensity(v);
  return 1;
}

CIntensitySaturationIndicationStrategy::CIntensitySaturationIndicationStrategy(IIntensitySaturationDetector *d)
    : Detector_(d) {}
CIntensitySaturationIndicationStrategy::CIntensitySaturationIndicationStrategy(
    const CIntensitySaturationIndicationStrategy &) = default;
CIntensitySaturationIndicationStrategy &
CIntensitySaturationIndicationStrategy::operator=(const CIntensitySaturationIndicationStrategy &) = default;

// Stops at the first entry the detector cannot judge and returns 0; entries already replaced
// before it stay replaced. A count of zero or less returns 1 with nothing changed.
int32_t CIntensitySaturationIndicationStrategy::UpdateIntensityData(CQynDMGData *frame, int32_t count) {
  if (!frame || !Detector_) return 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t *e = Entry(frame, i);
    const ByteView v(e, 8);
    bool saturated = false;
    // The entry's 32-bit value is passed on unscaled, since CCalculateNonSaturationPoint applies
    // the factor of 0.125 itself.
    if (Detector_->IsSaturated(double(v.LE32(0)), v.LE16(4), saturated) == 0) return 0;
    if (saturated) StoreLE16(e, 8, 4, IntensityDefaultValue);
  }
  return 1;
}
