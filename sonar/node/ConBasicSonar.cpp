// The sonar node's parameters: properties, setters, scan limits, range,
// frequencies, whole records from outside, the head's configuration, and the
// reactions to the global state.
#include "sonar/node/ConBasicSonar.h"

#include "core/base/Arith.h"
#include "core/base/ProgramImage.h"
#include "core/base/SysDefs.h"
#include "core/binding/Prop.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "logging/SonarProcessor.h"

#include <algorithm>
#include <cstring>

namespace {

// Sector centre (degrees) of the scan modes 0..4.
constexpr int kModeCentre[5] = {90, 180, 270, 0, 0};
// Indexed by the resolution value, which SetResolution keeps within 0..3.
constexpr const char *kResolutionText[4] = {"Low", "Med", "High", "Ult"};
constexpr uint16_t kCont = 1u << cont;

// Configuration payload offsets used here.
constexpr size_t kCfgHeadType = 46;
// Aux-port bytes of the configuration payload.
constexpr size_t kCfgHalfDuplex = 133, kCfgCommsMain = 153, kCfgAuxCommRate = 156;

uint16_t U16At(ByteSpan cfg, size_t at) { return GetLE<uint16_t>(cfg, at); }
uint32_t U32At(ByteSpan cfg, size_t at) { return GetLE<uint32_t>(cfg, at); }

// Midpoint of a band given by its two ends, in whole kHz.
int64_t BandMidKhz(ByteSpan cfg, size_t lo, size_t hi) {
  // Both ends are widened to signed 64 bits, so an upper end below the lower gives a negative
  // half-width instead of wrapping. Ends of 600000 and 900000 Hz give 750.
  const int64_t a = U32At(cfg, lo);
  const int64_t b = U32At(cfg, hi);
  return (a + (b - a) / 2) / 1000;
}

// The clamp comes before the narrowing to 32 bits: a negative sum of base and deviation becomes 0
// rather than a huge frequency.
uint32_t DdsOfKhz(int64_t khz) { return FreqToDdsWord(uint32_t(std::clamp<int64_t>(khz * 1000, 0, 0xFFFFFFFF)), 1); }

} // namespace

TConBasicSonar::TConBasicSonar(QObject *owner)
    : TConHead(owner), paramsMsg_(sonarcmd::ParamsLen), gainMsg_(sonarcmd::GainLen), acoZoomMsg_(sonarcmd::AcoZoomLen),
      subCmdMsg_(sonarcmd::SubCommandLen), talmiraMsg_(sonarcmd::TalmiraParamsLen) {
  // The channel is looked up at each access, not captured once, so Gain, Slope, Lockout and
  // FreqDev follow the selected channel, while the properties numbered 0 and 1 stay with theirs.
  auto sel = [this] { return params_.Channel(); };
  RangeIdxP = new TIntProp(
      this, [this] { return RangeIdxValue; }, [this](int32_t v) { SetRangeIdx(v); },
      [this] { return int32_t(RangeScaleValue); });
  GainP = TIntProp::CreateBasic(
      this, [this, sel] { return ChannelGain(sel()); }, [this, sel](int32_t v) { SetChannelGain(sel(), v); });
  Gain0P = TIntProp::CreateBasic(
      this, [this] { return ChannelGain(0); }, [this](int32_t v) { SetChannelGain(0, v); });
  Gain1P = TIntProp::CreateBasic(
      this, [this] { return ChannelGain(1); }, [this](int32_t v) { SetChannelGain(1, v); });
  ScanWidthP = TIntProp::CreateBasic(
      this, [this] { return ScanWidthValue; }, [this](int32_t v) { SetScanWidth(v); });
  ScanDirP = TIntProp::CreateBasic(
      this, [this] { return ScanDirValue; }, [this](int32_t v) { SetScanDir(v); });
  TiltAngleP = TIntProp::CreateBasic(
      this, [this] { return TiltAngleValue; }, [this](int32_t v) { SetTiltAngle(v); });
  SlopeP = TIntProp::CreateBasic(
      this, [this, sel] { return int32_t(params_.Slope(sel())); }, [this, sel](int32_t v) { SetSlope(sel(), v); });
  Slope0P = TIntProp::CreateBasic(
      this, [this] { return int32_t(params_.Slope(0)); }, [this](int32_t v) { SetSlope(0, v); });
  Slope1P = TIntProp::CreateBasic(
      this, [this] { return int32_t(params_.Slope(1)); }, [this](int32_t v) { SetSlope(1, v); });
  LockoutP = TIntProp::CreateBasic(
      this, [this, sel] { return LockoutMm[size_t(sel())]; }, [this](int32_t v) { SetLockout(v); });
  FreqDevP = TIntProp::CreateBasic(
      this, [this, sel] { return FreqDevKhz[size_t(sel())]; }, [this](int32_t v) { SetFreqDev(v); });
  ResolutionP = new TIntProp(
      this, [this] { return ResolutionValue; }, [this](int32_t v) { SetResolution(v); }, {},
      [this] { return std::string(kResolutionText[std::clamp(ResolutionValue, 0, 3)]); });
  FrequencyP = TBooProp::CreateWithText(
      this, [this] { return GetFrequency(); }, [this](bool v) { SetFrequency(v); }, [this] { return FrequencyText(); });
  HeadControls2P = new THdControl2BitsProp(
      this, [this](TGenBits b) { return b < 8 && (params_.HeadControls2() >> b & 1) != 0; },
      [this](TGenBits b, bool on) {
        // The record holds eight control bits; a higher bit reads as off above and is ignored
        // here. The others are changed by rewriting the whole byte through SetHeadControls2, so
        // that an unchanged byte hands nothing over.
        if (b >= 8) return;
        const uint8_t v = params_.HeadControls2();
        SetHeadControls2(uint8_t(on ? v | (1u << b) : v & ~(1u << b)));
      },
      [this] { return params_.HeadControls2(); }, [this](uint8_t v) { SetHeadControls2(v); });

  globals_ = CurrentGlobals.Get();
  // The multibeam record starts with a valid speed word even when there are no globals, since
  // VosWord then falls back to the default speed.
  talmiraParams_.SetSpeedOfSound10(VosWord());
  if (globals_) {
    globals_->VOSNotifyList.Add(this, [this](QObject *) { VosChanged(); });
    globals_->TalmiraInterPingNotifyList.Add(this, [this](QObject *) { InterPingChanged(); });
    globals_->TalmiraSelectionNotifyList.Add(this, [this](QObject *) { TalmiraSelectionChanged(); });
  }
}

TConBasicSonar::~TConBasicSonar() {
  // The callbacks capture this, so they are removed before the node is taken down. The guarded
  // pointer is null if the globals were destroyed first.
  if (globals_) {
    globals_->VOSNotifyList.RemoveComponent(this);
    globals_->TalmiraInterPingNotifyList.RemoveComponent(this);
    globals_->TalmiraSelectionNotifyList.RemoveComponent(this);
  }
  // Inside a destructor the call resolves to this class's SetActive; overrides in descendants no
  // longer run.
  SetActive(false);
}

bool TConBasicSonar::Replaying() const { return Connection() && Connection()->IsReplaying(); }

double TConBasicSonar::Vos() const {
  const TConGlobals *g = CurrentGlobals;
  // Metres per second; without globals 1475.0 is used, which VosWord turns into 14750.
  return g ? g->VOS() : 1475.0;
}

// The word counts tenths of a metre per second and is clamped to 16 bits.
uint16_t TConBasicSonar::VosWord() const { return uint16_t(std::clamp<int64_t>(Round(Vos() * 10), 0, 0xFFFF)); }

bool TConBasicSonar::IsScanningHead() const {
  // Reads the type in the parameter record, not the one in the configuration payload. BBUser
  // writes 17 for digital heads and 2 for other non-multibeam heads, both of which count as
  // scanning.
  const uint8_t t = params_.HeadType();
  return (t >= 1 && t <= 4) || t == 6 || t == 17;
}

bool TConBasicSonar::DeferredSends() const {
  const ByteSpan cfg = UserCfg();
  return GetLE<uint8_t>(cfg, kCfgHalfDuplex) == 1 || GetLE<uint8_t>(cfg, kCfgCommsMain) == 1;
}

// Only a digital sonar's configuration lays its aux rate out at 156; other
// heads' bytes there mean something else.
uint16_t TConBasicSonar::AuxRate() const {
  return IsDigitalSonar ? GetLE<uint16_t>(UserCfg(), kCfgAuxCommRate) : uint16_t(0);
}

void TConBasicSonar::SetBinsPerMetre(int resolution, uint16_t value) {
  if (resolution >= 0 && resolution < 4) tables_.BinsPerMetre[size_t(resolution)] = value;
}

void TConBasicSonar::NotifyAll() {
  for (TProp *p :
       std::initializer_list<TProp *>{RangeIdxP, GainP, Gain0P, Gain1P, ScanWidthP, ScanDirP, TiltAngleP, SlopeP,
                                      Slope0P, Slope1P, LockoutP, FreqDevP, ResolutionP, FrequencyP, HeadControls2P})
    p->Changed();
}

// --- Activation and mastership ---

void TConBasicSonar::SetActive(bool value) {
  // Tested before the base class switches the node on, so settings are loaded only on the change
  // from inactive to active. If they fail to load, no messages are built here and the hand-over is
  // not switched on, but activation still goes on to the base class.
  if (value && !Active()) {
    if (LoadSettings()) {
      BuildCommandMessages();
      settingsLoaded_ = true;
      NotifyAll();
      SetAutoSend(true);
    } else {
      settingsLoaded_ = false;
    }
  }
  TConHead::SetActive(value);
  // Active is asked again because the base class decides whether the node really became active.
  if (value && Active()) Reboot();
}

void TConBasicSonar::ConNodeListChanged(TNodes nd) {
  if (ConfigValid && IsMaster()) {
    DebugLog("Send Params to Peers");
    SendToSlaves(paramsMsg_);
    DoParams();
  }
  TConHead::ConNodeListChanged(nd);
}

bool TConBasicSonar::CheckParamsValid() {
  if (params_.HeadType() != 0) return true;
  // A record without a head type cannot drive a head: said and refused,
  // never a crash.
  DebugLog(std::string(metaObject()->className()) + " CheckParamsValid HeadType is Nul");
  return false;
}

// --- Range ---

int32_t TConBasicSonar::GetRangeDM(int index) const {
  return index >= 0 && index < int(ranges_.size()) ? ranges_[size_t(index)] : 0;
}

int32_t TConBasicSonar::CurrentRangeDm() const {
  // The fallback of 10 dm is 1 m, so range calculations have a usable range even when the index
  // lies outside the list.
  return RangeIdxValue >= 0 && RangeIdxValue < int32_t(ranges_.size()) ? ranges_[size_t(RangeIdxValue)] : 10;
}

// Derives the record's range word and RangeScaleValue from the same tenths, so the range sent and
// the range shown agree. It hands nothing over; callers do that afterwards.
void TConBasicSonar::RebuildRangeWord() {
  const uint32_t tenths = RangeDmToTenths(RangeUnitsValue, CurrentRangeDm());
  params_.SetRangeWord(MakeRangeWord(RangeUnitsValue, tenths));
  RangeScaleValue = tenths;
}

void TConBasicSonar::SetRangeIdx(int32_t index) {
  // An empty list gives an upper bound of 0 instead of -1, which keeps the clamp's bounds in
  // order.
  index = std::clamp<int32_t>(index, 0, std::max<int32_t>(int32_t(ranges_.size()) - 1, 0));
  if (index == RangeIdxValue) return;
  RangeIdxValue = index;
  // The word must be rebuilt before RecalcRangeParams, because that ends in DoParams, which hands
  // over the record as it stands.
  RebuildRangeWord();
  RecalcRangeParams();
}

void TConBasicSonar::SetRangeUnits(int units) {
  // Only the low two bits count, so the units are always 0..3.
  units &= 3;
  if (units == RangeUnitsValue) return;
  RangeUnitsValue = units;
  RebuildRangeWord();
  if (OnUnitChange) OnUnitChange(this, Node());
  RecalcRangeParams();
}

// Picks the list entry with the smallest distance to the record's range. The index is set
// directly, without SetRangeIdx, so no step size or pulse is recalculated and nothing is handed
// over.
void TConBasicSonar::MatchRangeIdx() {
  const uint16_t word = params_.RangeWord();
  const int32_t dm = RangeTenthsToDm(RangeWordUnits(word), RangeWordTenths(word));
  int32_t best = 0;
  int64_t bestDiff = INT64_MAX;
  for (size_t i = 0; i < ranges_.size(); ++i) {
    const int64_t d = std::llabs(int64_t(ranges_[i]) - dm);
    // The strict comparison keeps the earlier entry on a tie: with entries 100 and 200 and a
    // record of 150 dm, index 0 is chosen.
    if (d < bestDiff) {
      best = int32_t(i);
      bestDiff = d;
      if (d == 0) break;
    }
  }
  RangeIdxValue = best;
  // The record's own range gives way to the matched list entry, so word, index and scale agree
  // again.
  RebuildRangeWord();
  RangeIdxP->Changed();
}

// Looks the record's step size up in the table for this kind of head. The first match wins, and a
// step size found nowhere leaves the resolution as it was.
void TConBasicSonar::MatchResolution() {
  const std::array<uint16_t, 4> &table = IsType33 ? tables_.SurvSonSteps : tables_.Steps;
  for (int i = 0; i < 4; ++i)
    if (table[size_t(i)] == params_.StepSize()) {
      ResolutionP->SetValue(i);
      return;
    }
}

void TConBasicSonar::RecalcRangeParams() {
  const size_t res = size_t(std::clamp(ResolutionValue, 0, 3));
  params_.SetStepSize(uint8_t((IsType33 ? tables_.SurvSonSteps[res] : tables_.Steps[res]) & 0xFF));
  // The range is cut to whole metres first, then offset, factor and a division by ten follow. With
  // offset 10 and factor 25, 305 dm gives (30 + 10) * 25 / 10 = 100.
  int64_t pulse = (int64_t(CurrentRangeDm()) / 10 + tables_.TxPulse[3]) * tables_.TxPulse[2] / 10;
  pulse = std::min<int64_t>(pulse, tables_.TxPulse[1]);
  // The minimum is applied after the maximum, so it wins if the table's two limits are crossed.
  pulse = std::max<int64_t>(pulse, tables_.TxPulse[0]);
  params_.SetTxPulse(uint16_t(std::clamp<int64_t>(pulse, 0, 0xFFFF)));
  DoParams();
}

void TConBasicSonar::SetResolution(int32_t value) {
  value = std::clamp(value, 0, 3);
  if (value == ResolutionValue) return;
  ResolutionValue = value;
  RecalcRangeParams();
}

// --- Scan limits ---

void TConBasicSonar::CalcLimits() {
  // Works in 1/6400 of a turn. Direction 180 is the head's zero: direction 270 with no rotation
  // gives centre 1600, and a width of 90 gives span 1600, so the limits are 800 and 2400.
  const int32_t step = params_.StepSize();
  const bool align = AlignToStepsValue && step > 0;
  int32_t centre = int32_t(Round(double(ScanDirValue) - 180.0 - double(RotationValue))) * 6400 / 360;
  if (align && !(params_.HeadControls() & kCont)) centre = centre / step * step;
  centre %= 6400;
  // C++ remainders keep the sign, so a direction below 180 needs a turn added: direction 90 gives
  // -1600, which becomes 4800.
  if (centre < 0) centre += 6400;

  // The batch holds back any hand-over from SetContinuous until both limits are written, so the
  // control bit and the limits leave together.
  BeginParamUpdate();
  const int32_t w = ScanWidthValue * 6400 / 360;
  SetContinuous(w == 6400);
  // A span of 6400 would put both limits on the same bearing. With 6399 and centre 0 they are 3201
  // and 3199.
  int32_t span = w == 6400 ? 6399 : w;
  // Runs after SetContinuous, so it sees the control word that call leaves behind. The span is
  // rounded down to whole steps but never below one step.
  if (align && !(params_.HeadControls() & kCont)) span = std::max(span / step * step, step);
  const int32_t half = span / 2;
  int32_t left = centre - half;
  if (left < 0) left += 6400;
  const int32_t right = (centre + half) % 6400;
  params_.SetLeftLimit(uint16_t(left));
  params_.SetRightLimit(uint16_t(right));
  // BBUser restores these remembered limits when the head's configuration arrives again.
  if (is512Beam_ && IsMultibeamHead()) {
    talmiraLeftLimit_ = uint16_t(left);
    talmiraRightLimit_ = uint16_t(right);
  }
  EndParamUpdate();
}

void TConBasicSonar::SetScanDir(int32_t degrees) {
  int32_t v = WrapIntoRange(0, 359, degrees);
  // In modes 0..3 the direction is held so that the sector stays inside the mode's half circle.
  // Mode 0 with a width of 60 gives h = 60 and allows 30..150, so the sector never leaves 0..180.
  if (IsScanningHead() && ScanModeValue != 4) {
    const int32_t c = kModeCentre[ScanModeValue];
    const int32_t h = std::abs((180 - ScanWidthValue) / 2);
    // The bounds may cross zero, as in mode 3, where a width of 60 gives 300 and 60; hence the
    // circular range test instead of a plain comparison.
    const int32_t lo = WrapIntoRange(0, 359, c - h);
    const int32_t hi = WrapIntoRange(0, 359, c + h);
    if (!InCircularRange(lo, hi, v)) v = NearerBearing(lo, hi, v);
    if (v < 0) v += 360;
  }
  if (v == ScanDirValue) return;
  ScanDirValue = v;
  CalcLimits();
}

void TConBasicSonar::SetScanWidth(int32_t degrees) {
  // Mode 4 and heads that are not scanning heads may use the full circle; the other modes cover
  // half of it.
  const int32_t bound = IsScanningHead() && ScanModeValue != 4 ? 180 : 360;
  degrees = std::clamp(degrees, 2, bound);
  if (degrees == ScanWidthValue) return;
  ScanWidthValue = degrees;
  CalcLimits();
}

void TConBasicSonar::SetScanMode(int mode) {
  // The mode must be stored before the properties are set, because SetScanDir and SetScanWidth
  // take their bounds from it: a width of 360 is cut to 180 on a scanning head unless the mode is
  // already 4.
  ScanModeValue = std::clamp(mode, 0, 4);
  const int32_t dir = kModeCentre[ScanModeValue];
  const int32_t width = ScanModeValue == 4 ? 360 : 180;
  if (ScanDirP->GetValue() == dir && ScanWidthP->GetValue() == width) return;
  // Direction and width each recalculate the limits; the batch turns that into one hand-over.
  BeginParamUpdate();
  if (ScanDirP->GetValue() != dir) ScanDirP->SetValue(dir);
  if (ScanWidthP->GetValue() != width) ScanWidthP->SetValue(width);
  EndParamUpdate();
}

void TConBasicSonar::SetTargetSector(int32_t width, int32_t direction, bool sectoring, int32_t rightBearing,
                                     int32_t leftBearing) {
  // Wraps the difference so that a sector across zero works: left 5600 and right 800 give a span
  // of 1600.
  const int32_t span = ((rightBearing - leftBearing + 6400) % 6400 + 6400) % 6400;
  const int32_t half = span / 2;
  if (sectoring) {
    // One degree is 6400/360 units, so dividing by 16 and multiplying by 0.9 gives degrees: 1600
    // becomes 90. In the same example the centre is 0, and the half turn added below makes the
    // direction 180.
    ScanWidthValue = int32_t(Round(span / 16.0 * 0.9));
    const int32_t centre = ((leftBearing + half) % 6400 + 6400) % 6400;
    ScanDirValue = int32_t((Round(centre / 16.0 * 0.9) + 180) % 360);
  } else {
    ScanWidthValue = width;
    ScanDirValue = direction;
  }
  // Both fields are written directly, so the limits are calculated once for the pair.
  CalcLimits();
}

void TConBasicSonar::SetRotation(float degrees) {
  if (degrees == RotationValue) return;
  RotationValue = degrees;
  // Rotation moves the limits of a sector; a full circle covers the same bearings whatever the
  // rotation.
  if (ScanWidthValue < 360) CalcLimits();
}

// --- Per-channel values ---

void TConBasicSonar::SetChannelGain(int ch, int32_t percent) {
  // Any channel number other than 0 means the second channel.
  ch = ch ? 1 : 0;
  percent = std::clamp(percent, 0, 100);
  if (percent == GainPercent[size_t(ch)]) return;
  GainPercent[size_t(ch)] = percent;
  params_.SetGain(ch, GainPercentToByte(percent));
  // While settings load, the gain goes into the record without being handed over.
  if (!LoadingSettings) DoGain();
}

void TConBasicSonar::SetSlope(int ch, int32_t value) {
  value = std::clamp(value, 0, 250);
  // Slope has no field of its own; the parameter record is the only copy, so the comparison is
  // made against it.
  if (value == params_.Slope(ch)) return;
  params_.SetSlope(ch, uint16_t(value));
  DoParams();
}

void TConBasicSonar::SetLockout(int32_t mm) {
  const size_t ch = size_t(params_.Channel());
  mm = std::clamp(mm, 0, 50000);
  if (mm == LockoutMm[ch]) return;
  LockoutMm[ch] = mm;
  // The distance is kept per channel, while the record carries a time worked out with the speed of
  // sound at this moment.
  params_.SetLockoutTime(LockoutTimeOf(mm, Vos()));
  DoParams();
}

void TConBasicSonar::SetTiltAngle(int32_t degrees) {
  TiltAngleValue = std::clamp(degrees, 90, 270);
  // Degrees become 1/6400 turns: 180 gives 3200.
  params_.SetTilt(uint16_t(TiltAngleValue * 6400 / 360 % 6400));
  DoParams();
}

void TConBasicSonar::SetHeadControls2(uint8_t value) {
  if (value == params_.HeadControls2()) return;
  BeginParamUpdate();
  params_.SetHeadControls2(value);
  EndParamUpdate();
}

// --- Frequencies ---

void TConBasicSonar::SetTxFrequency(int ch, int32_t hz) {
  hz = std::clamp(hz, 10000, 4000000);
  params_.SetTxFreqWord(ch, FreqToDdsWord(uint32_t(hz), 1));
  // The receive frequency follows 455 kHz above the transmit frequency. A caller that needs
  // another one must call SetRxFrequency afterwards, as SetFreqDev does.
  SetRxFrequency(ch, hz + 455000);
}

void TConBasicSonar::SetRxFrequency(int ch, int32_t hz) {
  hz = std::clamp(hz, 465000, 4455000);
  params_.SetRxFreqWord(ch, FreqToDdsWord(uint32_t(hz), 1));
}

std::string TConBasicSonar::FrequencyText() const {
  const int ch = params_.Channel();
  // A text set for the channel takes precedence; otherwise the text is worked out from the
  // transmit word in whole kHz.
  if (!frequencyStr_[size_t(ch)].empty()) return frequencyStr_[size_t(ch)];
  return std::to_string(DdsWordToFreq(params_.TxFreqWord(ch), 1) / 1000) + "kHz";
}

void TConBasicSonar::SetFreqDev(int32_t khz) {
  if (!IsV4SonarBoard) return;
  const int ch = params_.Channel();
  khz = std::clamp(khz, -1000, 1000);
  if (khz == FreqDevKhz[size_t(ch)]) return;
  const ByteSpan cfg = UserCfg();
  // The deviation is added to the configuration's base frequencies, not to the current ones, so
  // repeated changes do not accumulate.
  const int32_t baseTx = U16At(cfg, 88 + 2 * size_t(ch));
  const int32_t baseRx = U16At(cfg, 92 + 2 * size_t(ch));
  // Keeps the transmit frequency at 10 kHz or more: base 300 with -400 asked for stores -290.
  if (baseTx + khz < 10) khz = 10 - baseTx;
  FreqDevKhz[size_t(ch)] = khz;
  SetTxFrequency(ch, (baseTx + khz) * 1000);
  // Must follow SetTxFrequency, which has just derived a receive frequency from the transmit one;
  // this replaces it with the channel's own receive base.
  SetRxFrequency(ch, (baseRx + khz) * 1000 + 455000);
  FrequencyP->Changed();
  DoParams();
}

// --- Whole records ---

void TConBasicSonar::ApplyParams(const TSonarParamRec &rec) {
  // While a log replays the batch is left open (nothing may be handed
  // over), but nothing is pushed: replayed lines would grow the stack
  // without bound. Activation switches the hand-over on again.
  const bool replaying = Replaying();
  if (replaying)
    SetAutoSend(false);
  else
    BeginParamUpdate();
  // The old control words and the bins comparison must be taken before the record is overwritten;
  // they decide below which changes the descendants are told of.
  const uint16_t oldCtrls = params_.HeadControls();
  const uint8_t oldCtrls2 = params_.HeadControls2();
  const bool binsDiffer = rec.Bins() != params_.Bins();
  params_ = rec;

  // The limits are inclusive, hence the 1. For 800 and 2400 the span is 1601, which rounds to a
  // width of 90, and the centre gives direction 270, undoing CalcLimits.
  int32_t span = int32_t(rec.RightLimit()) - int32_t(rec.LeftLimit()) + 1;
  // A type 24 record with a span of up to 1024, outside loading, is only copied: width, direction,
  // tilt, range and resolution are not matched to it.
  if (!(rec.HeadType() == 24 && span <= 1024 && !LoadingSettings)) {
    if (IsScanningHead() && (rec.HeadControls() & kCont)) span = 6400;
    if (span < 0) span += 6400;
    // Limits that meet, such as 3200 and 3199, mean a full turn; 6399 then rounds to a width of
    // 360.
    if (span == 0) span = 6399;
    const int32_t centre = int32_t(Round(rec.LeftLimit() + span / 2.0) % 6400);
    // In mode 4 a record from outside leaves width and direction alone, except while settings
    // load.
    if (!(ScanModeValue == 4 && !LoadingSettings)) {
      const int32_t width = int32_t(Round(span * 360 / 6400.0));
      // Compared modulo 360, so 0 and 360 count as the same width. Loading sets the value
      // regardless.
      if (ScanWidthP->GetValue() % 360 != width % 360 || LoadingSettings) ScanWidthP->SetValue(width);
      const int32_t dir = int32_t(Round(double(centre * 360 / 6400) + 180.0 + double(RotationValue)));
      if (ScanDirP->GetValue() % 360 != dir % 360 || LoadingSettings) ScanDirP->SetValue(dir);
    }
    TiltAngleP->SetValue(Bearing6400ToDegrees(rec.Tilt()));
    SetRangeUnits(RangeWordUnits(rec.RangeWord()));
    if (binsDiffer) BinsChanged();
    // A change of units rebuilds the range word from the old list entry;
    // the record's own range is what must be matched.
    params_.SetRangeWord(rec.RangeWord());
    MatchRangeIdx();
    MatchResolution();
    if (rec.HeadControls() != oldCtrls) {
      // The old word is put back so that ApplyHeadControls starts from it and can see what
      // changes; the second control byte below is handled the same way.
      params_.SetHeadControls(oldCtrls);
      ApplyHeadControls(rec.HeadControls());
    }
    if (rec.HeadControls2() != oldCtrls2) {
      params_.SetHeadControls2(oldCtrls2);
      ApplyHeadControls2(rec.HeadControls2());
    }
    ApplyGainBlock(params_.GainSection());
  }
  if (!replaying) EndParamUpdate();
  // The qualified call runs the base version only, bypassing this class's DoParams and any
  // override.
  TConHead::DoParams();
}

void TConBasicSonar::SetTalmiraParams(const TTalmiraParamRec &rec) {
  // A real copy, taken first: VosChanged passes the member itself as rec, so a reference would
  // show no difference afterwards.
  const TTalmiraParamRec old = talmiraParams_;
  talmiraParams_ = rec;
  // The sonar is given the speed of sound in force, whatever copy of the
  // record an editor held on to: with none the link pings without one.
  talmiraParams_.SetSpeedOfSound10(VosWord());
  DoTalmiraParams();
  const TTalmiraParamRec &now = talmiraParams_;
  const bool urgent = old.SpeedOfSound10() != now.SpeedOfSound10() || old.Byte(10) != now.Byte(10) ||
                      old.Byte(20) != now.Byte(20) || old.Byte(21) != now.Byte(21);
  // The flush follows DoTalmiraParams, so a change in the speed word or one of these three bytes
  // does not wait for the next data request.
  if (urgent) FlushPending();
}

// --- The head's configuration ---

void TConBasicSonar::BBUser(const TConMsg &msg, ByteSpan body) {
  TConHead::BBUser(msg, body);
  // Read after the base class has handled the message, since everything below is rebuilt from this
  // payload.
  const ByteSpan cfg = UserCfg();
  if (!HasTilt) params_.SetConfigFlag(1);
  if (SingleFrequency && params_.Channel2()) SetChannel(false);

  const int64_t d0 = FreqDevKhz[0], d1 = FreqDevKhz[1];
  const uint8_t cfgHeadType = cfg[kCfgHeadType];
  if (IsV4SonarBoard) {
    params_.SetTxFreqWord(0, DdsOfKhz(U16At(cfg, 88) + d0));
    params_.SetTxFreqWord(1, DdsOfKhz(U16At(cfg, 90) + d1));
    // On these boards the receive base lacks the 455 kHz offset, so it is added here, matching
    // SetFreqDev.
    params_.SetRxFreqWord(0, DdsOfKhz(U16At(cfg, 92) + d0 + 455));
    params_.SetRxFreqWord(1, DdsOfKhz(U16At(cfg, 94) + d1 + 455));
    for (int i = 0; i < 4; ++i) params_.Bytes[sonarparam::Slope + size_t(i)] = cfg[96 + size_t(i)];
  }
  if (IsDigitalSonar) {
    const bool type6 = cfgHeadType == 6;
    // Type 6 gives a single transmit frequency in Hz; other digital heads give a band whose
    // midpoint is used. The receive values below come from bands and get no 455 kHz offset.
    const int64_t tx0 = type6 ? U32At(cfg, 76) / 1000 : BandMidKhz(cfg, 76, 80);
    const int64_t tx1 = type6 ? U32At(cfg, 119) / 1000 : BandMidKhz(cfg, 119, 123);
    params_.SetTxFreqWord(0, DdsOfKhz(tx0 + d0));
    params_.SetTxFreqWord(1, DdsOfKhz(tx1 + d1));
    params_.SetRxFreqWord(0, DdsOfKhz(BandMidKhz(cfg, 47, 51) + d0));
    params_.SetRxFreqWord(1, DdsOfKhz(BandMidKhz(cfg, 90, 94) + d1));
    params_.SetSlope(0, U16At(cfg, 65));
    params_.SetSlope(1, U16At(cfg, 108));
    params_.SetHeadType(17);
  } else {
    params_.SetHeadType(2);
  }
  // Comes last because it overrides the frequencies and the head type set above.
  if (IsMultibeam) {
    const uint32_t word = FreqToDdsWord(U32At(cfg, 69), 1);
    // Both channels share one word for transmit and receive, so switching channels does not change
    // the frequency.
    for (int ch = 0; ch < 2; ++ch) {
      params_.SetTxFreqWord(ch, word);
      params_.SetRxFreqWord(ch, word);
    }
    if (cfgHeadType == 38 || cfgHeadType == 41 || cfgHeadType == 43) {
      talmiraParams_.SetByte(talmiraparam::Not512Beams, 0);
      talmiraParams_.SetBeams(cfgHeadType == 43 ? 128 : 512);
      talmiraParams_.SetBfMode(cfgHeadType == 41 ? 30 : cfgHeadType == 43 ? 31 : 33);
      // The flag also covers type 43 with its 128 beams. It decides whether CalcLimits remembers
      // new limits.
      is512Beam_ = true;
    } else {
      talmiraParams_.SetBeams(256);
      talmiraParams_.SetBfMode(0);
      is512Beam_ = false;
    }
    for (int i = 0; i < 4; ++i) params_.Bytes[sonarparam::Slope + size_t(i)] = cfg[96 + size_t(i)];
    params_.SetHeadType(24);
    if (cfgHeadType == 43) {
      // Type 43 has a fixed sector: 1600 units, or 90 degrees, centred on 3200. Other types get
      // the remembered limits.
      params_.SetLeftLimit(2400);
      params_.SetRightLimit(4000);
    } else {
      params_.SetLeftLimit(talmiraLeftLimit_);
      params_.SetRightLimit(talmiraRightLimit_);
    }
    talmiraParams_.SetByte(talmiraparam::Cfg50Zero, cfg[50] == 0 ? 1 : 0);
    talmiraParams_.SetByte(talmiraparam::Cfg50Two, cfg[50] == 2 ? 1 : 0);
    talmiraSonarId_ = U16At(cfg, 59);
    talmiraParams_.SetSonarId(talmiraSonarId_);
  }
  // Frequencies and slopes were written straight into the record, so their properties must be told
  // by hand.
  FrequencyP->Changed();
  Slope0P->Changed();
  Slope1P->Changed();
}

// --- The global state ---

void TConBasicSonar::VosChanged() {
  RecalcRangeParams();
  // Passing the record back to itself restamps the speed word, and a changed word is flushed at
  // once.
  if (IsMultibeamHead()) SetTalmiraParams(talmiraParams_);
}

void TConBasicSonar::InterPingChanged() {
  // Only the record's byte changes; nothing is handed over here.
  if (globals_) talmiraParams_.SetByte(talmiraparam::InterPing, globals_->TalmiraInterPingPeriod());
}

void TConBasicSonar::TalmiraSelectionChanged() { RefreshPopups(); }

void TConBasicSonar::AdjustParam(int kind, int delta) {
  if (!IsMaster()) return;
  switch (kind) {
  case 0:
    // Going through the properties applies the setters' limits, so turning the knob past an end
    // stays at that end. Gain acts on the selected channel.
    GainP->SetValue(GainP->GetValue() + delta);
    break;
  case 2:
    RangeIdxP->SetValue(RangeIdxP->GetValue() + delta);
    break;
  case 4:
    ScanWidthP->SetValue(ScanWidthP->GetValue() + delta);
    break;
  default:
    break;
  }
}
