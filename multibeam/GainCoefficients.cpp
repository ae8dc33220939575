/*
 * Computes three gain curves over range from the stored settings and packs them as tables for the
 * sonar. The setters and TakePingConfiguration store values and raise Changed_; TakeChange
 * consumes that flag but computes nothing, so ComputeTables has to be called to bring the tables
 * up to date, and it fails until a ping has supplied a speed of sound. Lock_ guards the shared
 * state and is not recursive: SetRuns, Pack and MarkIfChanged take no lock and rely on their
 * caller.
 */
#include "multibeam/GainCoefficients.h"

#include "multibeam/HeadTypes.h"
#include "multibeam/Protocol.h"

#include <algorithm>
#include <cmath>

using namespace talmira;

// The first stage takes the gain from 1 to 47.7 dB, the second what lies outside: -2 gives {1,
// -3}, 30 gives {30, 0}, 60 gives {47.7, 12.3}. Past the second stage's limits the sum no longer
// equals the request: 70 gives 62.999 in all.
GainCoefficients::Split GainCoefficients::SplitGain(double x) {
  if (x <= 1) return {1.0, std::max(x - 1.0, -4.6)};
  if (x <= 47.7) return {x, 0.0};
  return {47.7, std::min(x - 47.7, 15.299)};
}

GainCoefficients::GainCoefficients() {
  for (int i = 0; i < 3; ++i) {
    Tables_[size_t(i)].Codec = i;
    Tables_[size_t(i)].Runs[0] = {1024, 0};
    Pack(Tables_[size_t(i)]);
  }
}

// The count fills the low 6 bits and the value the 26 above, so (1024, 1) packs to 65537. The
// unsigned conversion keeps a negative increment in two's complement: (-1, 5) becomes 0xFFFFFFC5.
void GainCoefficients::Pack(Table &t) {
  for (int i = 0; i < kPairs; ++i) {
    const auto &[value, count] = t.Runs[size_t(i)];
    StoreLE32(t.Packed.data(), t.Packed.size(), size_t(4 * i), (count & 0x3F) + uint32_t(value) * 64u);
  }
}

void GainCoefficients::SetRuns(Table &t, const std::vector<GainRun> &runs) {
  t.Runs.fill({0, 0});
  for (size_t i = 0; i < runs.size() && i < size_t(kPairs); ++i) t.Runs[i] = runs[i];
  Pack(t);
}

bool GainCoefficients::MarkIfChanged(bool changed) {
  if (changed) Changed_ = true;
  return changed;
}

bool GainCoefficients::ComputeTables(double fs) {
  std::lock_guard<std::mutex> lock(Lock_);
  const double c = SpeedOfSound10_ / 10.0;
  const double d = (c / fs) * 4.0;
  if (!(d > 0) || !std::isfinite(d)) return false;
  // At 1500 m/s and a sample rate of 48000 the step is 0.125 m, so first is 2 and n is 960.
  const int first = int(std::ceil(BlankingRange_ / d));
  const int n = int(std::ceil(MaximumRange_ / d));
  if (n <= 0 || first >= n) return false;

  const double top = 20.0 * std::log10(TransducerMax_ * TransducerGain_) + SourceLevelBase_;
  const double bottom = 20.0 * std::log10(TransducerMin_ * TransducerGain_) + SourceLevelBase_;
  const double s = std::clamp(top - Attenuation_, bottom, top);
  SourceLevel_ = s;

  double g = BoostFirst_;
  // A TX length of 16 or more gives BoostFirst_, 4 gives BoostSecond_; 10 with the defaults gives
  // 12 + 18 * 6 / 12 = 21, and 50 percent then makes m 13.5.
  if (TXLength_ < 16) g += (BoostSecond_ - g) * (16.0 - TXLength_) / 12.0;
  const double m = BoostMinimum_ + (g - BoostMinimum_) * PercentGain_ / 100.0;

  std::vector<double> residual(static_cast<size_t>(n)), stage1(static_cast<size_t>(n)), stage2(static_cast<size_t>(n));
  ResidualRange_ = 0;
  for (int j = first; j < n; ++j) {
    const double r = j * d, t = std::log10(r);
    double v = 2.0 * (t * SpreadGain_ + AbsorbGain_ * r / 1000.0) + Constant_ - (s + SourceOffset_) + m;
    v = std::min(v, double(GainClamp_));
    const double u = 20.0 * std::log10(1.25) - (s - 2.0 * (t * SpreadGain_ + 90.0 * r / 1000.0)) - SourceOffset_ +
                     Constant_;
    const double w = std::min(m + u, v);
    // 17.3 dB is taken off before the split and counted again in applied; what the two stages
    // cannot give goes to the firmware. With v and w both 95 the split is {47.7, 15.299}, applied
    // 80.299 and rest 14.701.
    const Split sp = SplitGain(w - 17.3);
    const double applied = sp.Stage1 + 17.3 + sp.Stage2;
    const double rest = std::max(v - applied, -40.0);
    residual[size_t(j)] = rest;
    stage1[size_t(j)] = sp.Stage1;
    stage2[size_t(j)] = sp.Stage2;
    if (ResidualRange_ == 0 && rest > 1) ResidualRange_ = r;
  }
  // Samples inside the blanking range repeat the first computed one, since range 0 has no
  // logarithm.
  for (int j = 0; j < first; ++j) {
    residual[size_t(j)] = residual[size_t(first)];
    stage1[size_t(j)] = stage1[size_t(first)];
    stage2[size_t(j)] = stage2[size_t(first)];
  }
  // Coded into locals so that a curve that cannot be coded leaves all three old tables in place.
  std::vector<GainRun> runs0, runs1, runs2;
  if (!RunLengthCodeCurve(residual, Firmware_, runs0) || !RunLengthCodeCurve(stage1, Tgc_, runs1) ||
      !RunLengthCodeCurve(stage2, Vmag_, runs2))
    return false;
  SetRuns(Tables_[0], runs0);
  SetRuns(Tables_[1], runs1);
  SetRuns(Tables_[2], runs2);
  return true;
}

// A flat gain: one pair per table, with 0 dB in the residual. 30 dB gives code 1740 in the first
// stage and 711 in the second.
void GainCoefficients::SetMainGainDb(double db) {
  std::lock_guard<std::mutex> lock(Lock_);
  const Split sp = SplitGain(db);
  SetRuns(Tables_[0], {{1024, 1}});
  SetRuns(Tables_[1], {{int32_t(RoundHalfEven(Tgc_.encode(sp.Stage1))), 1}});
  SetRuns(Tables_[2], {{int32_t(std::trunc(Vmag_.encode(sp.Stage2))), 1}});
  Changed_ = true;
}

void GainCoefficients::SetAttenuation(double db) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (MarkIfChanged(db != Attenuation_)) Attenuation_ = db;
}

std::array<uint8_t, 4096> GainCoefficients::GetTable(int index) const {
  std::lock_guard<std::mutex> lock(Lock_);
  if (index < 0 || index > 2) return {};
  return Tables_[size_t(index)].Packed;
}

std::vector<GainRun> GainCoefficients::GetRuns(int index) const {
  std::lock_guard<std::mutex> lock(Lock_);
  if (index < 0 || index > 2) return {};
  const auto &runs = Tables_[size_t(index)].Runs;
  return std::vector<GainRun>(runs.begin(), runs.end());
}

void GainCoefficients::TakePingConfiguration(const Message &ping) {
  std::lock_guard<std::mutex> lock(Lock_);
  const uint16_t speed = ping.Get16(ping::SpeedOfSound), end = ping.Get16(ping::EndRange),
                 tx = ping.Get16(ping::TXLength);
  // A ping without speed or end range leaves the stored values alone; a TX length of 0 is
  // accepted.
  if (speed == 0 || end == 0) return;
  if (speed != SpeedOfSound10_ || end != EndRange_ || tx != TXLength_) {
    SpeedOfSound10_ = speed;
    EndRange_ = end;
    TXLength_ = tx;
    Changed_ = true;
  }
}

bool GainCoefficients::TakeChange() {
  std::lock_guard<std::mutex> lock(Lock_);
  if (!Changed_) return false;
  Changed_ = false;
  TransferState_ = 1;
  return true;
}

// The first bit only sets the baseline; a later toggle takes state 3 back to 0.
void GainCoefficients::SetGainStateBit(bool bit) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (!GainStateSeen_) {
    GainStateSeen_ = true;
    LastGainState_ = bit;
    return;
  }
  if (bit == LastGainState_) return;
  LastGainState_ = bit;
  if (TransferState_ == 3) TransferState_ = 0;
}

void GainCoefficients::MarkForResend() {
  std::lock_guard<std::mutex> lock(Lock_);
  Changed_ = true;
}

void GainCoefficients::SetPercentGain(uint16_t percent) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (MarkIfChanged(percent != PercentGain_)) PercentGain_ = percent;
}

void GainCoefficients::SetGainBoost(int16_t minimum, int16_t first, int16_t second) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (MarkIfChanged(minimum != BoostMinimum_ || first != BoostFirst_ || second != BoostSecond_)) {
    BoostMinimum_ = minimum;
    BoostFirst_ = first;
    BoostSecond_ = second;
  }
}

// Same interpolation as ComputeTables, from the arguments alone and so without the lock: 6, 12,
// 30, length 10 and 50 percent give 14 and 21. Either pointer may be null.
void GainCoefficients::PreviewGainBoost(int16_t a, int16_t g1, int16_t g2, int length, int16_t p, int16_t *o1,
                                        int16_t *o2) const {
  double g = g1;
  if (length < 16) g += (16.0 - length) * (g2 - g1) / 12.0;
  if (o1) *o1 = int16_t(std::floor(a + (g - a) * p / 100.0 + 0.5));
  if (o2) *o2 = int16_t(std::floor(g + 0.5));
}

void GainCoefficients::SetGainClamp(int16_t db) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (MarkIfChanged(db != GainClamp_)) GainClamp_ = db;
}

// State 3 holds against this call; a toggled gain state bit or TakeChange ends it.
void GainCoefficients::SetTransferState(int state) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (TransferState_ != 3) TransferState_ = state;
}

int GainCoefficients::GetTransferState() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return TransferState_;
}

// Each getter locks for itself, so a method already holding Lock_ must read the field directly.
#define TALMIRA_GETTER(type, name, field)                                                                             \
  type GainCoefficients::name() const {                                                                               \
    std::lock_guard<std::mutex> lock(Lock_);                                                                          \
    return field;                                                                                                     \
  }
TALMIRA_GETTER(uint16_t, GetEndRange, EndRange_)
TALMIRA_GETTER(uint16_t, GetTXLength, TXLength_)
TALMIRA_GETTER(uint16_t, GetSpeedOfSound10, SpeedOfSound10_)
TALMIRA_GETTER(uint16_t, GetAbsorbGain, AbsorbGain_)
TALMIRA_GETTER(uint16_t, GetSpreadGain, SpreadGain_)
TALMIRA_GETTER(int16_t, GetGainBoostMinimum, BoostMinimum_)
TALMIRA_GETTER(int16_t, GetGainBoostFirst, BoostFirst_)
TALMIRA_GETTER(int16_t, GetGainBoostSecond, BoostSecond_)
TALMIRA_GETTER(uint16_t, GetPercentGain, PercentGain_)
TALMIRA_GETTER(int16_t, GetGainClamp, GainClamp_)
TALMIRA_GETTER(double, GetAttenuation, Attenuation_)
TALMIRA_GETTER(double, GetResidualRange, ResidualRange_)
TALMIRA_GETTER(double, GetSourceLevel, SourceLevel_)
#undef TALMIRA_GETTER
