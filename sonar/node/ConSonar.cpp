// The imaging sonar node: AD and gain properties, the head-control word,
// bins and sample interval, its own replies and the head compass.
#include "sonar/node/ConSonar.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/binding/Prop.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "logging/ZephAttSenProcessor.h"

#include <algorithm>
#include <cstring>

namespace {

// The enumerators are bit positions, not masks: position 3 becomes 0x0008. Use this wherever the
// head-control word is tested or changed directly.
constexpr uint16_t ConSonarBit(THdCtrls c) { return uint16_t(1u << c); }

// Configuration payload offsets.
constexpr size_t kCfgFixedAdLow = 178;
// This byte and the serial at 206 must both be nonzero before the calibration offsets below are
// read.
constexpr size_t kCfgCompassPresent = 161;
constexpr size_t kCfgCompassSerial = 206;
// Six little-endian 16-bit values start here, at 170, 172 and on to 180; the maxima have the same
// layout from 186.
constexpr size_t kCfgCalMin = 170;
constexpr size_t kCfgCalMax = 186;
// The payload pairs the values by axis (X at 162 and 164, Y at 166 and 168), so in this order the
// offsets do not ascend. BBUser fills its pointer list in the same order.
constexpr size_t kCfgCalMag[4] = {162, 166, 164, 168}; // X min, Y min, X max, Y max
constexpr size_t kMultibeamStatusTag = 16;
// A configuration's channel blocks (the first byte of the first is the
// head type) and the frequency words inside each: receive start and end,
// transmit start and end.
constexpr size_t kCfgChannelBlock[2] = {46, 89};
// Counted from the start of a channel block: the first block's words lie at 47, 51, 76 and 80 of
// the payload, the second's at 90, 94, 119 and 123.
constexpr size_t kCfgProfileWord[4] = {1, 5, 30, 34};

} // namespace

// The properties built here keep no value of their own: the getters read the parameter record and
// the setters go through the node's methods, so clamping and exclusion rules hold for bound
// controls too.
TConSonar::TConSonar(QObject *owner) : TConBasicSonar(owner) {
  HeadControlsP = new THdControlBitsProp(
      this, [this](TGenBits b) { return b < 16 && (Params().HeadControls() >> b & 1) != 0; },
      [this](TGenBits b, bool on) {
        if (b >= 16) return;
        const uint16_t w = Params().HeadControls();
        // The whole word is rebuilt and passed on, so a single-bit change meets the same exclusion
        // and channel handling as a full word.
        SetHeadControls(uint16_t(on ? w | (1u << b) : w & ~(1u << b)));
      },
      [this] { return Params().HeadControls(); }, [this](uint16_t w) { SetHeadControls(w); });
  for (int i = 0; i < 3; ++i) {
    // Index 2 follows the selected channel.
    auto ch = [this, i] { return i < 2 ? i : Params().Channel(); };
    // Low and span share one setter because they limit each other: each property passes the
    // other's current value along with its own new one.
    AdLowP[size_t(i)] = TIntProp::CreateBasic(
        this, [this, ch] { return int32_t(Params().AdLow(ch())); },
        [this, ch](int32_t v) { SetAdLowSpan(v, Params().AdSpan(ch()), ch()); });
    AdSpanP[size_t(i)] = TIntProp::CreateBasic(
        this, [this, ch] { return int32_t(Params().AdSpan(ch())); },
        [this, ch](int32_t v) { SetAdLowSpan(Params().AdLow(ch()), v, ch()); });
    // Dynamic range is the span expressed in decibels, and sensitivity below is the low value in
    // decibels. Neither is stored, so a write is converted back to A/D counts first.
    DynRangeP[size_t(i)] = TIntProp::CreateBasic(
        this, [this, ch] { return int32_t(AdToDecibels(Params().AdSpan(ch()))); },
        [this, ch](int32_t v) { SetAdLowSpan(Params().AdLow(ch()), DynRangeToSpan(v), ch()); });
    SensitivityP[size_t(i)] = TIntProp::CreateBasic(
        this, [this, ch] { return int32_t(AdToDecibels(Params().AdLow(ch()))); },
        [this, ch](int32_t v) { SetAdLowSpan(SensitivityToLow(v), Params().AdSpan(ch()), ch()); });
  }
  BinsP = TIntProp::CreateBasic(
      this, [this] { return int32_t(Params().Bins()); }, [this](int32_t v) { SetBins(v); });
  PopupEnable.fill(true);
}

TConSonar::~TConSonar() {
  // The popups were made with a reference to this node, so they go first. One that was already
  // destroyed elsewhere reads as null through its QPointer and is skipped.
  for (auto &f : forms_)
    if (f) delete f.data();
  SetActive(false);
}

// --- The record ---

void TConSonar::InstallDefaultRecord(uint16_t controls, uint8_t headType, uint16_t lockoutTime) {
  // Built aside and assigned whole at the end, so nothing of the previous record survives.
  TSonarParamRec r;
  r.SetHeadControls(controls);
  r.SetHeadType(headType);
  r.SetTxPulse(40);
  r.SetRangeWord(60);
  r.SetLeftLimit(0);
  r.SetRightLimit(6399);
  // The selected-channel fields get the same values as the per-channel ones in the loop below;
  // change both together.
  r.Bytes[sonarparam::SelAdSpan] = 50;
  r.Bytes[sonarparam::SelAdLow] = 0;
  r.Bytes[sonarparam::SelGain] = 100;
  r.Bytes[sonarparam::SelGain + 1] = 100;
  StoreLE<uint16_t>(r.Span(), sonarparam::SelSlopes, 100);
  StoreLE<uint16_t>(r.Span(), sonarparam::SelSlopes + 2, 100);
  r.Bytes[sonarparam::Reserved35] = 25;
  r.SetStepSize(16);
  r.SetAdInterval(107);
  r.SetBins(119);
  StoreLE<uint16_t>(r.Span(), sonarparam::Reserved41, 1000);
  r.SetLockoutTime(lockoutTime);
  r.SetTilt(1600);
  for (int ch = 0; ch < 2; ++ch) {
    r.SetAdSpan(ch, 50);
    r.SetAdLow(ch, 0);
    r.SetGain(ch, 100);
    r.SetSlope(ch, 100);
  }
  ParamsRec() = r;
}

bool TConSonar::CheckParamsValid() {
  // Runs before the base check, so that check sees a record with a usable head type.
  if (!IsScanningHead() && !IsMultibeamHead()) InstallDefaultRecord(0x2303, 2, 500);
  return TConBasicSonar::CheckParamsValid();
}

void TConSonar::SetHeadControls(uint16_t word) {
  if (!IsScanningHead() && !IsMultibeamHead()) return;
  // Interleaved channels and ping-pong are never on together.
  if (word & ConSonarBit(toggleadcmux)) word &= uint16_t(~ConSonarBit(pingpong));
  // The order of the two tests decides a word with both bits set: ping-pong is already cleared by
  // now, so interleaving stays.
  if (word & ConSonarBit(pingpong)) word &= uint16_t(~ConSonarBit(toggleadcmux));
  const uint16_t old = Params().HeadControls();
  // Compared after the exclusion, so a word that reduces to the present one starts no update.
  if (word == old) return;
  BeginParamUpdate();
  ParamsRec().SetHeadControls(word);
  // The new word must already be in the record here, because the lockout is looked up for the
  // channel now selected. The properties that follow the selected channel then show different
  // values, though nobody wrote to them.
  if ((word ^ old) & ConSonarBit(chan2)) {
    ParamsRec().SetLockoutTime(LockoutTimeOf(LockoutMm[size_t(Params().Channel())], Vos()));
    for (TProp *p : std::initializer_list<TProp *>{GainP, AdSpanP[2], AdLowP[2], SensitivityP[2], DynRangeP[2],
                                                   FrequencyP, FreqDevP, LockoutP})
      p->Changed();
  }
  EndParamUpdate();
}

void TConSonar::ApplyHeadControls(uint16_t word) { HeadControlsP->SetWord(word); }
void TConSonar::ApplyHeadControls2(uint8_t value) { HeadControls2P->SetWord(value); }
void TConSonar::BinsChanged() { BinsP->Changed(); }
void TConSonar::SetContinuous(bool on) { HeadControlsP->SetBit(cont, on); }
void TConSonar::SetPingPong(bool on) { HeadControlsP->SetBit(pingpong, on); }
// On a single-frequency head a request for channel 2 clears the bit instead of setting it.
void TConSonar::SetChannel(bool channel2) { HeadControlsP->SetBit(chan2, channel2 && !SingleFrequency); }
bool TConSonar::GetChannel() { return Params().Channel2(); }
bool TConSonar::GetFrequency() { return Params().Channel2(); }
void TConSonar::SetFrequency(bool channel2) { HeadControlsP->SetBit(chan2, channel2); }

void TConSonar::SetBins(int32_t bins) {
  // Clamped before narrowing: 70000 becomes 65535 instead of wrapping to 4464.
  ParamsRec().SetBins(uint16_t(std::clamp(bins, 0, 0xFFFF)));
  DoParams();
}

int TConSonar::FixedAdLow(int ch) const {
  if (!IsV4SonarBoard) return -1;
  const uint8_t v = UserCfg()[kCfgFixedAdLow + size_t(ch ? 1 : 0)];
  // Only 1 to 249 counts as a fixed value; 0 and 250 or more leave the channel adjustable,
  // reported as -1.
  return v >= 1 && v <= 249 ? v : -1;
}

void TConSonar::NotifyChannelProps(int ch, bool low, bool span) {
  // The selected-channel properties are told even when the other channel changed; they simply read
  // their value again.
  if (low)
    for (TProp *p : {AdLowP[size_t(ch)], SensitivityP[size_t(ch)], AdLowP[2], SensitivityP[2]}) p->Changed();
  if (span)
    for (TProp *p : {AdSpanP[size_t(ch)], DynRangeP[size_t(ch)], AdSpanP[2], DynRangeP[2]}) p->Changed();
}

void TConSonar::SetAdLowSpan(int32_t low, int32_t span, int ch) {
  ch = ch ? 1 : 0;
  low = std::clamp(low, 0, 250);
  // Comes after the clamp and before the span is fitted, so the span is cut to the low value
  // really used.
  if (const int fixed = FixedAdLow(ch); fixed >= 0) low = fixed;
  span = std::clamp(span, 28, 149);
  // Low plus span must fit a byte: low 200 with span 80 gives span 55. The top limit wins over the
  // minimum of 28, so low 250 leaves a span of 5.
  if (low + span > 255) span = 255 - low;
  const bool lowChanged = low != Params().AdLow(ch);
  const bool spanChanged = span != Params().AdSpan(ch);
  ParamsRec().SetAdLow(ch, uint8_t(low));
  ParamsRec().SetAdSpan(ch, uint8_t(span));
  NotifyChannelProps(ch, lowChanged, spanChanged);
  // The record takes the values for any head type, but a gain update is started only for a real
  // change on a scanning or multibeam head.
  if ((lowChanged || spanChanged) && (IsScanningHead() || IsMultibeamHead())) DoGain();
}

void TConSonar::ApplyGainBlock(const TSonarGainRec &gain) {
  if (!IsScanningHead() && !IsMultibeamHead()) return;
  BeginParamUpdate();
  bool changed = false;
  for (int ch = 0; ch < 2; ++ch) {
    const int32_t percent = GainByteToPercent(gain.Gain(ch));
    // Compared before the record is overwritten below; a difference found on channel 0 is kept
    // while channel 1 is handled.
    changed = changed || percent != GainPercent[size_t(ch)] || gain.Gain(ch) != Params().Gain(ch) ||
              gain.AdLow(ch) != Params().AdLow(ch) || gain.AdSpan(ch) != Params().AdSpan(ch) ||
              gain.Slope(ch) != Params().Slope(ch) || gain.Reserved(ch) != Params().Reserved63(ch);
    GainPercent[size_t(ch)] = percent;
    ParamsRec().SetGain(ch, gain.Gain(ch));
    ParamsRec().SetAdLow(ch, gain.AdLow(ch));
    ParamsRec().SetAdSpan(ch, gain.AdSpan(ch));
    ParamsRec().SetSlope(ch, gain.Slope(ch));
    ParamsRec().SetReserved63(ch, gain.Reserved(ch));
  }
  // The block holds both channels: each channel's controls follow it.
  if (changed) {
    for (TProp *p : {GainP, Gain0P, Gain1P, SlopeP, Slope0P, Slope1P}) p->Changed();
    NotifyContrastProps();
  }
  EndParamUpdate();
}

void TConSonar::NotifyAll() {
  TConBasicSonar::NotifyAll();
  NotifyContrastProps();
}

void TConSonar::NotifyContrastProps() {
  for (const auto *props : {&AdLowP, &AdSpanP, &DynRangeP, &SensitivityP})
    for (TIntProp *p : *props) p->Changed();
}

void TConSonar::RecalcRangeParams() {
  if (!IsScanningHead() && !IsMultibeamHead()) return;
  const size_t res = size_t(std::clamp(ResolutionValue, 0, 3));
  // Tenths of a metre, hence the division by 10 below: 300 with 5 bins per metre gives 150 bins.
  const double rangeDm = UnitsToMetres(RangeUnitsValue, double(RangeScaleValue));
  const int32_t t = RangeToTimeCounts(rangeDm, Vos());
  int64_t interval;
  // A table interval fixes the sampling, and the bin count follows from the range time. Without
  // one the bin count is chosen first and the interval derived from it.
  if (Tables().AdInterval[res] != 0) {
    interval = Tables().AdInterval[res];
  } else {
    int64_t bins = ScreenLock ? PlotBins : Round(Tables().BinsPerMetre[res] * rangeDm / 10.0);
    bins = std::min<int64_t>({bins, Tables().MaxBins, 1500});
    if (bins <= 0) {
      // A multibeam head's range does not depend on bins: without a table
      // the record keeps its samples, and the new range still goes out.
      if (IsMultibeamHead()) TConBasicSonar::RecalcRangeParams();
      return;
    }
    interval = Round(double(t) / double(bins));
    // A very short range can round to 0, which would divide by zero below.
    if (interval == 0) interval = 1;
    if (IsDigitalSonar && interval < Tables().MinADInterval) interval = Tables().MinADInterval;
  }
  // Counted again from the rounded interval so that the two agree: 10000 counts over 300 bins
  // gives interval 33, and then 303 bins.
  const int64_t bins = Round(double(t) / double(interval));
  SetCalculated(int32_t(interval), int32_t(bins));
  ParamsRec().SetAdInterval(uint16_t(std::clamp<int64_t>(interval, 0, 0xFFFF)));
  ParamsRec().SetBins(uint16_t(std::clamp<int64_t>(bins, 0, 0xFFFF)));
  BinsP->Changed();
  // Called last, once the record holds the new interval and bins.
  TConBasicSonar::RecalcRangeParams();
}

void TConSonar::SetPlotBins(int32_t bins) {
  if (bins == PlotBins) return;
  PlotBins = std::clamp(bins, 2, 1500);
  // The plot width matters to the sampling only while the screen lock is on; otherwise it is just
  // remembered.
  if (ScreenLock) RecalcRangeParams();
}

void TConSonar::SetScreenLock(bool on) {
  if (on == ScreenLock) return;
  ScreenLock = on;
  RecalcRangeParams();
}

void TConSonar::SetParamsHold(bool hold) {
  Steering = hold;
  TConBasicSonar::SetParamsHold(hold);
}

void TConSonar::SetTalmiraFlip(bool on) {
  TTalmiraParamRec copy = TalmiraParams();
  copy.SetByte(talmiraparam::Flipped, on ? 1 : 0);
  TalmiraFlipped = on;
  SetTalmiraParams(copy);
}

void TConSonar::SetTalmiraInvert(bool on) {
  TalmiraInverted = on;
  // The zoom record is marked for sending only while the zoom is active; otherwise just the flag
  // changes.
  if (TalmiraParams().Byte(talmiraparam::AcoZoomActive)) PendingFlags().AcoZoom = true;
}

void TConSonar::AdjustParam(int kind, int delta) {
  if (IsMaster()) {
    // Goes through the selected channel's property, so the step is in decibels and the span limits
    // apply.
    if (kind == 1) DynRangeP[2]->SetValue(DynRangeP[2]->GetValue() + delta);
    if (kind == 3) ScanDirP->SetValue(ScanDirP->GetValue() + delta);
  }
  TConBasicSonar::AdjustParam(kind, delta);
}

// --- Mastership and configuration ---

void TConSonar::ConNodeListChanged(TNodes nd) {
  RefreshSetupForms();
  TConBasicSonar::ConNodeListChanged(nd);
}

void TConSonar::BBUser(const TConMsg &msg, ByteSpan body) {
  TConBasicSonar::BBUser(msg, body);
  const ByteSpan cfg = UserCfg();
  // A configuration shorter than the buffer leaves the remaining bytes as they were.
  std::copy_n(cfg.begin(), std::min(cfg.size(), Payload.size()), Payload.begin());
  if (TSonarPopupView *v = View(TSonarPopupKind::Compass)) v->SetConfigPayload(ByteSpan(Payload));
  for (int ch = 0; ch < 2; ++ch)
    if (const int fixed = FixedAdLow(ch); fixed >= 0) {
      // Written straight into the record: the head dictates this value, so no gain update is
      // started for it.
      ParamsRec().SetAdLow(ch, uint8_t(fixed));
      AdLowP[size_t(ch)]->Changed();
    }
  if (SingleFrequency) ParamsRec().SetHeadControls(Params().HeadControls() & uint16_t(~ConSonarBit(chan2)));
  if (const uint8_t type = cfg.size() > kCfgChannelBlock[0] ? cfg[kCfgChannelBlock[0]] : 0;
      (type == 2 || type == 3) && !FreqProfilesKept) {
    for (size_t k = 0; k < 2; ++k)
      for (size_t i = 0; i < 4; ++i)
        FreqProfiles[k][i] = GetLE<uint32_t>(cfg, kCfgChannelBlock[k] + kCfgProfileWord[i]);
    FreqProfilesKept = true;
  }
  RecalcRangeParams();
  RefreshSetupForms();
  if (HasAuxDQ) QueueAuxString("s");

  if (Payload[kCfgCompassPresent] != 0 && GetLE<uint32_t>(ByteSpan(Payload), kCfgCompassSerial) != 0) {
    TZephAttSenProcessor &s = Compass.EnsureZephAttSenProcessor();
    // Loaded before the payload's limits are stored, so the limits set below stand over those from
    // the file.
    if (!CompassCalFile.empty()) Compass.LoadZephAttSenCalibration(CompassCalFile);
    for (size_t i = 0; i < 6; ++i) {
      s.ChannelMin[i] = GetLE<int16_t>(ByteSpan(Payload), kCfgCalMin + 2 * i);
      s.ChannelMax[i] = GetLE<int16_t>(ByteSpan(Payload), kCfgCalMax + 2 * i);
    }
    int16_t *mag[4] = {&s.MagXMin, &s.MagYMin, &s.MagXMax, &s.MagYMax};
    for (size_t i = 0; i < 4; ++i) *mag[i] = GetLE<int16_t>(ByteSpan(Payload), kCfgCalMag[i]);
    // Needs all the limits in place, so it follows both loops.
    s.ApplyCalibration();
  }
  if (OnConfigTaken) OnConfigTaken(this, Node());
}

void TConSonar::ApplyFrequencyProfile(int k) {
  if (!FreqProfilesKept || k < 0 || k > 1) return;
  // The target is the first channel block whichever profile is chosen. BBUserRec starts with the
  // message header, which the payload offsets do not count.
  const size_t base = kMsgHdrLen + kCfgChannelBlock[0];
  for (size_t i = 0; i < 4; ++i)
    StoreLE<uint32_t>(MutableByteSpan(BBUserRec), base + kCfgProfileWord[i], FreqProfiles[size_t(k)][i]);
  RequestUserConfigSend();
}

// --- Replies ---

void TConSonar::HeadData(TConMsg &msg) {
  if (!Decoder.ParseReply(msg)) return;
  Decoder.IndexSections();
  if (Decoder.HeadType == 24) {
    // The last byte read is s[18], hence the minimum of 19.
    if (const uint8_t *s = Decoder.Section(kMultibeamStatusTag); s && Decoder.SectionAvail(kMultibeamStatusTag) >= 19) {
      SetTalmiraLinkCounts(uint16_t(s[1] | s[2] << 8), GetLE<uint32_t>(ByteSpan(s + 11, 4), 0),
                           uint16_t(s[15] | s[16] << 8), uint16_t(s[17] | s[18] << 8));
    }
  }
  TConBasicSonar::HeadData(msg);
  // The decoder is parsed again on this member copy, because the popups may read its sections
  // after msg is gone. The copy is taken after the base call, so it includes what that call
  // changed in the message.
  lastReply_ = msg;
  if (Decoder.ParseReply(lastReply_)) Decoder.IndexSections();
  RefreshPopups();
}

void TConSonar::Aux(const TConMsg &msg, ByteSpan body) {
  // The body is a 16-bit length and then the text. The length is cut to what arrived: 20 announced
  // in a 10-byte body gives 8.
  const size_t count = std::min<size_t>(GetLE<uint16_t>(body, 0), body.size() >= 2 ? body.size() - 2 : 0);
  if (count == 0) return;
  // Built with an explicit count because a packet may hold zero bytes, as the test of text[5]
  // below expects.
  const std::string text(reinterpret_cast<const char *>(body.data() + 2), count);
  const TDateTime time = msg.Stamp();
  const bool compass = StartsWithText(text, "$ZUR") || StartsWithText(text, "$AS");
  LastAuxWasCompass = compass;
  LastAuxWasAttitudePacket = text.size() > 11 && text[5] == 0 && text[6] == 16;
  AuxProc.ProcessAuxMessage(body, time);
  TConHead::Aux(msg, body);

  const bool inverted = (Params().HeadControls() & ConSonarBit(invert)) != 0;
  // Comparing the text makes sure the values come from this message and not from an earlier one.
  const bool foundValue = AuxProc.Data.Present != 0 && AuxProc.Data.Text == text;
  if (CompassSource == 0 && !foundValue)
    if (TSonarPopupView *v = View(TSonarPopupKind::Compass)) v->ShowRawAux(text, inverted, time);
  if (!compass) return;
  // Set before the string is processed, so the reading is worked out for the head's present
  // mounting.
  Compass.EnsureZephAttSenProcessor().MountedInverted = inverted;
  Compass.ProcessString(text, true, time);
  const TCompassRec &c = Compass.Rec;
  bool copied = false;
  auto copy = [&](uint8_t flag, double value, TAuxValue &into, uint8_t bit) {
    // A value the compass did not report leaves the earlier one and its present bit untouched.
    if (!(c.Flags & flag)) return;
    into.Value = value;
    into.Present = true;
    AuxProc.Data.Present |= bit;
    copied = true;
  };
  copy(TCompassRec::cfHeading, c.Heading, AuxProc.Data.Heading, TAuxDataRec::apHeading);
  copy(TCompassRec::cfRoll, c.Roll, AuxProc.Data.Roll, TAuxDataRec::apRoll);
  copy(TCompassRec::cfPitch, c.Pitch, AuxProc.Data.Pitch, TAuxDataRec::apPitch);
  // Listeners are told once, after heading, roll and pitch are all in place, and not at all if
  // none was copied.
  if (copied) CurrentGlobals->SonarAuxAttitudeNotifyList.NotifyAll();
}

void TConSonar::ShowShipCompass(const TCompassRec &rec) {
  // Records from a source the popup is not set to are dropped, so ship and vehicle readings do not
  // mix in it.
  if (CompassSource == 1)
    if (TSonarPopupView *v = View(TSonarPopupKind::Compass)) v->ShowCompass(rec);
}

void TConSonar::ShowSubCompass(const TCompassRec &rec) {
  if (CompassSource == 2)
    if (TSonarPopupView *v = View(TSonarPopupKind::Compass)) v->ShowCompass(rec);
}
