/*
 * Smooths 8-bit sonar lines ping to ping, dims what has not risen and turns rises into targets.
 * ProcessMessage files each line under its bearing and pushes the raw samples into a ring with
 * running sums per bin. Once the ring is full, FilterBearing works on its middle line, so the
 * picture sent through OnFilter lags the newest line by half the ring. With detection alone,
 * DetectOnly compares raw samples with the threshold and the message goes on undelayed. Both paths
 * feed the same target list, whose events come back through TargetDetected and ListChanged.
 */
#include "sonar/detectors/SonarFilter.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Trace.h"
#include "sonar/plot/ScanUtils.h"
#include "sonar/popups/PopupSonarFilter.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr size_t kADInterval = 35; // header word 17

inline uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

TSonarFilter::TSonarFilter(QObject *owner) : TComponent(owner), records_(kBearingSteps) {
  targets_.OnTargetDetected = [this](TTargetList *, const TDetectInfo &info) { TargetDetected(info); };
  targets_.OnListChanged = [this](TTargetList *) { ListChanged(); };
  threshold_ = 10;
  plotCoeff_ = 0.2;
  SetDimensions(5);
  SetFilterOn(false);
  SetDetectOn(false);
  filterMode_ = fmMean;
  foCoeff_ = 0.2f;
}

TSonarFilter::~TSonarFilter() {
  targets_.OnTargetDetected = nullptr;
  targets_.OnListChanged = nullptr;
}

// Near-range bins in which no hits are taken. Lockout 64 gives 64 * 1.5625 * 2 = 200, and an
// interval of 40 makes that 5 bins; interval 0 means no lockout.
int TSonarFilter::LockoutBins(int adInterval) const {
  if (adInterval == 0) return 0;
  return int(Round(double(Round(lockout_ * 1.5625 * 2)) / adInterval));
}

int TSonarFilter::Rotated(int bearing) const {
  return PositiveMod(kBearingSteps, bearing + DegreesToBearing6400F(rotation_));
}

void TSonarFilter::SetDimensions(int value) {
  int size = value <= 0 ? 1 : std::clamp(value, 1, kMaxDimensions);
  // The size must be odd so that the ring has a middle line. An even value moves on in the
  // direction of the change: from 5, 6 becomes 7; from 7, 6 becomes 5.
  if (size % 2 == 0) size += value < dimensions_ ? -1 : 1;
  area_ = size * size;
  if (size != dimensions_) {
    dimensions_ = size;
    ResetRing(true);
  }
}

void TSonarFilter::SetFilterOn(bool on) {
  if (on == filterOn_) return;
  filterOn_ = on;
  FreeAllStored();
  ResetRing(on);
}

void TSonarFilter::SetDetectOn(bool on) {
  detectOn_ = on;
  if (!on) targets_.Clear();
}

void TSonarFilter::FreeAllStored() {
  for (auto &r : records_) r.Stored.reset();
}

void TSonarFilter::ResetRing(bool keepSlots) {
  ring_.clear();
  if (keepSlots) ring_.resize(size_t(dimensions_));
  sums_.clear();
  ringFull_ = false;
  // PushRing steps both indexes before use, so the first line lands in slot 0 and middle_ stays
  // dimensions_ / 2 slots behind newest_.
  newest_ = dimensions_ - 1;
  middle_ = dimensions_ / 2;
}

void TSonarFilter::PushRing(const uint8_t *samples, int dataBytes, int bearing) {
  if (ring_.size() != size_t(dimensions_)) ring_.resize(size_t(dimensions_));
  newest_ = (newest_ + 1) % dimensions_;
  middle_ = (middle_ + 1) % dimensions_;
  if (newest_ + 1 == dimensions_) ringFull_ = true;
  RingLine &slot = ring_[size_t(newest_)];
  // The line about to be overwritten leaves the sums first. On the push that fills the last slot
  // ringFull_ is already true but the slot still unused, so nothing is taken off.
  if (ringFull_ && slot.Used) {
    const size_t n = std::min({slot.Samples.size(), sums_.size(), size_t(dataBytes)});
    for (size_t i = 0; i < n; ++i) sums_[i] -= slot.Samples[i];
  }
  slot.Samples.assign(samples, samples + dataBytes);
  slot.Length = dataBytes;
  slot.Bearing = bearing;
  slot.Used = true;
  if (sums_.empty()) sums_.assign(size_t(dataBytes), 0);
  const size_t n = std::min(sums_.size(), slot.Samples.size());
  for (size_t i = 0; i < n; ++i) sums_[i] += slot.Samples[i];
}

void TSonarFilter::ProcessMessage(TConMsg &msg) {
  if (!decoder_.ParseReply(msg)) return;
  uint8_t *m = msg.Data();
  const uint8_t flags = m[reply::Controls];
  if (!(flags & 1) || (!filterOn_ && !detectOn_)) {
    if (OnFilter) OnFilter(this, msg);
    return;
  }
  const int dataBytes = U16(m + reply::DataBytes);
  // The samples this filter reads must lie inside the message.
  if (reply::Samples + size_t(dataBytes) > msg.Size()) {
    ++damagedLines_;
    return;
  }
  const int b = U16(m + reply::Bearing);
  const int left = U16(m + reply::LeftLim), right = U16(m + reply::RightLim);
  if (!(flags & 2) && (left != lastLeft_ || right != lastRight_)) {
    // The stored lines outside the new sector, from the right limit round to
    // the left one.
    int i = right;
    // Frees the right limit but keeps the left one: left 6000 and right 400 free 400 to 5999.
    // Equal limits free the full circle, as the test comes last.
    do {
      FreeStored(i);
      i = (i + 1) % kBearingSteps;
    } while (i != left);
    lastLeft_ = left;
    lastRight_ = right;
  }
  TFilterBearingRec &rec = records_[size_t(b)];
  rec.DataBytes = uint16_t(dataBytes);
  rec.RangeWord = U16(m + reply::Range);
  rec.Step = m[reply::Steps];
  // The arc of one step at full range. Range word 300 and step 16 give about 4.71, or 0.0094 per
  // bin over 500 bins.
  rec.Arc = rec.RangeWord * 2 * std::numbers::pi * rec.Step / kBearingSteps;
  rec.ArcPerBin = rec.DataBytes ? rec.Arc / rec.DataBytes : 0;

  if (filterOn_) {
    // The bearings this line covers besides its own.
    for (uint32_t j = 1; j < rec.Step; ++j) FreeStored(int((b + j) % kBearingSteps));
    if (rec.Stored && rec.Stored->size() != msg.Size()) rec.Stored.reset();
    if (!rec.Stored) rec.Stored = std::make_unique<std::vector<uint8_t>>(m, m + msg.Size());
    std::vector<uint8_t> &stored = *rec.Stored;
    const int newestLength = ring_.empty() ? 0 : ring_[size_t(newest_)].Length;
    // The sums are sized by the first line after a reset, so lines of another length cannot share
    // the ring.
    if (newestLength != rec.DataBytes) ResetRing(true);
    TSonarProcessor::CopyTrailingSections(msg.Bytes(), MutableByteSpan(stored));
    // Normally the old samples stay, as FilterBearing needs them as the previous picture. With
    // another bin count, step or range they no longer match bin for bin, so the whole line
    // replaces them.
    if (U16(stored.data() + reply::DataBytes) != dataBytes || stored[reply::Steps] != m[reply::Steps] ||
        U16(stored.data() + reply::Range) != U16(m + reply::Range))
      std::memcpy(stored.data(), m, msg.Size());
    std::memcpy(stored.data() + kReplyHeader, m + kReplyHeader, kReplyHeaderSize);
    PushRing(m + reply::Samples, dataBytes, b);
  }

  // While the ring fills, nothing is sent: at size 5 the first four lines after a reset give no
  // output.
  if (filterOn_ && ringFull_) {
    FilterBearing(b);
  } else if (detectOn_ && !filterOn_) {
    // Runs before OnFilter, whose receiver may change the samples in place.
    DetectOnly(m, b);
    if (OnFilter) OnFilter(this, msg);
  }
}

// Box mean over all ring lines and the bins i - h to i + h. The divisor stays the full area even
// where bins run out: at size 5 the last bin of an even level 100 has 15 samples, giving 1500 / 25
// = 60. The first h bins give 0.
int TSonarFilter::MeanAt(int i) const {
  const int h = dimensions_ / 2;
  if (i - h < 0) return 0;
  int64_t sum = 0;
  const int last = std::min(i + h, int(sums_.size()) - 1);
  for (int j = i - h; j <= last; ++j) sum += sums_[size_t(j)];
  return int(sum / area_);
}

void TSonarFilter::FilterBearing(int b) {
  TFilterBearingRec &recB = records_[size_t(b)];
  if (!recB.Stored) return;
  const RingLine &x = ring_[size_t(middle_)];
  const int mid = x.Bearing;
  // Closes the line for the middle bearing, not b, because the hits found below belong to it.
  targets_.EndOfLine(Rotated(mid));
  TFilterBearingRec &recM = records_[size_t(mid)];
  // The picture may have been freed while the line waited in the ring, by new sector limits or by
  // a wider step at a neighbouring bearing.
  if (!recM.Stored) {
    platform::Trace("Mid data Null " + std::to_string(mid));
    return;
  }
  std::vector<uint8_t> &s = *recM.Stored;
  const int lockout = LockoutBins(U16(s.data() + kADInterval));
  TConMsg out(s.size());
  std::memcpy(out.Data(), s.data(), reply::Samples);
  // Counted on the newest bearing. At 1 the whole line goes out dimmed and gives no hits.
  recB.Count = std::min<uint32_t>(recB.Count + 1, 2);
  const int sBytes = U16(s.data() + reply::DataBytes);
  // The stored line and the raw middle line are the same line unless a
  // later line at that bearing changed its length: only common bins count.
  const int n = std::min({sBytes, x.Length, int(s.size() - reply::Samples)});
  uint8_t *sv = s.data() + reply::Samples;
  uint8_t *o = out.Data() + reply::Samples;
  for (int i = 0; i < n; ++i) {
    // The previous picture's value, kept because sv[i] is overwritten with the new one. With
    // threshold 10 and p 40, a smoothed 55 passes and the raw sample is shown; 48 does not and
    // goes out as 48 * 0.2, cut to 9. The lockout holds back hits only, not the picture.
    const int p = sv[i];
    if (filterMode_ == fmMean)
      sv[i] = uint8_t(std::clamp(MeanAt(i), 0, 255));
    else
      sv[i] = uint8_t(std::clamp<int64_t>(sv[i] + Round((x.Samples[size_t(i)] - sv[i]) * double(foCoeff_)), 0, 255));
    if (recB.Count >= 2 && sv[i] > threshold_ + p) {
      o[i] = x.Samples[size_t(i)];
      if (detectOn_ && i >= lockout) RegisterTarget(mid, i, sv[i]);
    } else {
      o[i] = uint8_t(Trunc(sv[i] * plotCoeff_));
    }
  }
  // The stored line's trailing sections go out with the picture.
  const size_t tail = reply::Samples + size_t(std::max(sBytes, 0));
  if (tail < s.size()) std::memcpy(out.Data() + tail, s.data() + tail, s.size() - tail);
  if (!decoder_.ParseReply(out)) platform::Trace("PlotMsg is Invalid");
  if (OnFilter) OnFilter(this, out);
  if (out.Len() != U16(s.data())) platform::Trace("<>");
}

void TSonarFilter::RegisterTarget(int m, int bin, int value) {
  if (targets_.AddHit(bin, value)) return;
  const TFilterBearingRec &r = records_[size_t(m)];
  targets_.NewTarget(Rotated(m), bin, r.DataBytes, int(r.RangeWord), value, r.ArcPerBin);
}

// Compares with the fixed threshold alone, as no previous picture is kept while the filter is off.
void TSonarFilter::DetectOnly(const uint8_t *m, int bearing) {
  targets_.EndOfLine(Rotated(bearing));
  const TFilterBearingRec &r = records_[size_t(bearing)];
  const int lockout = LockoutBins(U16(m + kADInterval));
  const uint8_t *s = m + reply::Samples;
  for (int i = 0; i < r.DataBytes; ++i)
    if (threshold_ < s[i] && i >= lockout && !targets_.AddHit(i, s[i]))
      targets_.NewTarget(Rotated(bearing), i, r.DataBytes, int(r.RangeWord), s[i], r.ArcPerBin);
}

void TSonarFilter::TargetDetected(const TDetectInfo &info) {
  if (beepOnDetect_) QApplication::beep();
  if (OnDetect) OnDetect(this, info);
}

void TSonarFilter::ListChanged() {
  if (OnChanged) OnChanged(this);
  if (PopupShown()) popup_.Get()->ShowDetects(TargetCount());
}

// ---- Settings ----

void TSonarFilter::ReadSettings(TRegistryCtrl &reg, const std::string &section) {
  SetFilterOn(reg.ReadBool(section, "FilterOn", false));
  SetDetectOn(reg.ReadBool(section, "DetectOn", false));
  plotCoeff_ = reg.ReadInteger(section, "PlotCoeff", 20) / 100.0;
  threshold_ = reg.ReadInteger(section, "FilterThreshold", 10);
  SetDimensions(reg.ReadInteger(section, "FilterDimensions", 5));
  beepOnDetect_ = reg.ReadBool(section, "BeepOnDetect", false);
  rectOnDetect_ = reg.ReadBool(section, "RectOnDetect", false);
  popup_.ReadSettings(reg, section, "Filter");
}

void TSonarFilter::ReadPopupState(TRegistryCtrl &reg, const std::string &section, QWidget *parent) {
  popup_.ReadVisible(reg, section, "Filter", this, parent);
}

void TSonarFilter::WriteSettings(TRegistryCtrl &reg, const std::string &section) {
  reg.WriteBool(section, "FilterOn", filterOn_);
  reg.WriteBool(section, "DetectOn", detectOn_);
  // Stored as whole percent. Rounding matters: 0.29 * 100 falls just below 29 in floating point,
  // and cutting it would store 28.
  reg.WriteInteger(section, "PlotCoeff", int32_t(Round(plotCoeff_ * 100)));
  reg.WriteInteger(section, "FilterThreshold", threshold_);
  reg.WriteInteger(section, "FilterDimensions", dimensions_);
  reg.WriteBool(section, "BeepOnDetect", beepOnDetect_);
  reg.WriteBool(section, "RectOnDetect", rectOnDetect_);
  popup_.WriteSettings(reg, section, "Filter");
}

// ---- Pop-up ----

bool TSonarFilter::PopupShown() const { return popup_.Shown(); }

TfrmPopupSonarFilter *TSonarFilter::Popup() const { return popup_.Get(); }

void TSonarFilter::ShowPopupForm(QWidget *parent, bool show) { popup_.Show(this, parent, show); }

void TSonarFilter::TogglePopup(QWidget *parent) { popup_.Toggle(this, parent); }
