// The profiler node: properties, control words, parameters and gain, the
// head's configuration and aux text, line reception and the settings.
#include "instruments/profiler/ConProfiler.h"

#include "core/base/Arith.h"
#include "core/base/ProgramImage.h"
#include "core/base/SysDefs.h"
#include "core/binding/Prop.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/Popup.h"
#include "logging/AuxProcessor.h"
#include "logging/CompassProcessor.h"

#include <QWidget>
#include <algorithm>
#include <cstring>

namespace {

// Units per metre of the four range units, as the range time uses them.
constexpr double kPrfUnitFactor[4] = {1.0, 3.2808399, 0.5468066, 1.0936133};
// These names are prefixes of the stored settings ("ProfilerAgcForm" plus "Posn", "Enable" or
// "Visible"), so renaming one loses what users saved under it. The order must follow
// TPrfNodePopup, which indexes the table.
constexpr const char *kPrfPopupNames[kPrfNodePopups] = {"ProfilerSetupForm", "ProfilerConfigForm", "ProfilerAgcForm",
                                                        "ProfilerRollCorForm", "ProfilerAttitudeForm"};
constexpr const char *kPrfPopupTitles[kPrfNodePopups] = {"Setup", "Profiler Config", "Agc", "Roll Correction",
                                                         "Attitude"};
// Configuration record offsets of the head's own attitude sensor.
constexpr size_t kPrfCfgHasAttSensor = 161;
// Read as a 32-bit value, so a record needs at least 210 bytes before this word may be fetched.
constexpr size_t kPrfCfgAttSensorWord = 206;
// Six 16-bit minimums start here (bytes 170 to 181) and six maximums at 186 (bytes 186 to 197),
// one pair per sensor channel.
constexpr size_t kPrfCfgAxisMin = 170;
constexpr size_t kPrfCfgAxisMax = 186;
// Four 16-bit values in a row: X minimum, X maximum, Y minimum, Y maximum.
constexpr size_t kPrfCfgMagX = 162;

// Scales 0..100 percent to 0..210 in integer arithmetic, dropping the fraction: 50 gives 105, 33
// gives 69. Callers clamp the percentage first, which keeps the result within a byte.
uint8_t PrfGainByte(int32_t percent) { return uint8_t(percent * 210 / 100); }

} // namespace

// ---------------------------------------------------------------------------
// Creation

TConProfiler::TConProfiler(QObject *owner) : TConBasicSonar(owner) {
  // Made first because the setters and overrides below use slave_ without testing it for null.
  slave_ = new TConSlaveProfiler(this);
  aux_ = std::make_unique<TAuxProcessor>();
  PrfHeadControlsP = new TPrfHdControlBitsProp(
      this, [this](TGenBits b) { return b < 16 && (HeadControlWord() >> b & 1) != 0; },
      [this](TGenBits b, bool on) { SetHeadControlBit(int(b), on); }, [this] { return HeadControlWord(); },
      [this](uint16_t w) { WriteHeadControls(w); },
      [this](uint16_t set, uint16_t clear) { ChangeHeadControls(set, clear); });
  PrfControls2P = new TPrfControl2BitsProp(
      this, [this](TGenBits b) { return b < 16 && (Control2Word() >> b & 1) != 0; },
      [this](TGenBits b, bool on) { SetControl2Bit(int(b), on); }, [this] { return Control2Word(); },
      [this](uint16_t w) { SetControl2Word(w); });
  // The setter is empty because the value is derived from the master's scan direction and the
  // Mirror bit. Whoever changes either of those has to raise Changed on this property.
  SlaveScanDirP = TIntProp::CreateBasic(
      this, [this] { return SlaveScanDir(); }, [](int32_t) {});
  MasterEnableP = TBooProp::CreateWithText(
      this, [this] { return masterEnable_; }, [this](bool v) { SetMasterEnable(v); }, {});
  SlaveEnableP = TBooProp::CreateWithText(
      this, [this] { return slaveEnable_; }, [this](bool v) { SetSlaveEnable(v); }, {});
  // Index 2 stands for the selected channel and is resolved at each call, so the third property of
  // each kind follows a channel switch without being rebuilt.
  auto chOf = [this](int ch) { return ch < 2 ? ch : ParamsRec().Channel(); };
  for (int ch = 0; ch < 3; ++ch) {
    AdcThrP[size_t(ch)] = TIntProp::CreateBasic(
        this, [this, ch, chOf] { return int32_t(ParamsRec().AdSpan(chOf(ch))); },
        [this, ch, chOf](int32_t v) { SetADCThreshold(chOf(ch), v); });
    AgcSetP[size_t(ch)] = TIntProp::CreateBasic(
        this, [this, ch, chOf] { return AgcSetpoint(chOf(ch)); },
        [this, ch, chOf](int32_t v) { SetAgcSetpoint(chOf(ch), v); });
    AgcFiltP[size_t(ch)] = TIntProp::CreateBasic(
        this, [this, ch, chOf] { return int32_t(ParamsRec().AdLow(chOf(ch))); },
        [this, ch, chOf](int32_t v) { SetAgcFilterGain(chOf(ch), v); });
  }
}

TConProfiler::~TConProfiler() {
  // The popups were made with a pointer to this node, so they are deleted at once, while the node
  // is still whole. The QPointer is null for a popup that something else has already destroyed.
  for (auto &p : popups_)
    if (p.Form) delete p.Form.data();
  SetActive(false);
}

TSonarParamRec TConProfiler::DefaultBlock() {
  TSonarParamRec r;
  const MutableByteSpan b = r.Span();
  // The word is 0x0304, which GetScanMode reads as 1 (Right) and which has the first-return bit
  // set. The master bit is not part of the default; LoadSettings adds it.
  StoreLE<uint16_t>(b, 0, p_right | p_first | p_hasmot);
  b[2] = 5;
  b[19] = 30;
  StoreLE<uint16_t>(b, 21, 20);
  StoreLE<uint16_t>(b, 25, 6399);
  b[27] = 28;
  b[28] = 1;
  b[29] = 100;
  b[30] = 100;
  b[31] = 100;
  b[33] = 100;
  b[35] = 25;
  b[36] = 16;
  b[37] = 30;
  // Offset 43 is kLockout; the range time at kRangeTime (37) is set just above through its low
  // byte.
  StoreLE<uint16_t>(b, 43, 500);
  StoreLE<uint16_t>(b, 45, 1600);
  b[51] = b[52] = 28;
  b[53] = b[54] = 1;
  b[55] = b[56] = b[57] = b[58] = 100;
  StoreLE<uint16_t>(b, 59, 100);
  StoreLE<uint16_t>(b, 61, 100);
  return r;
}

// ---------------------------------------------------------------------------
// Activation, ticks and mastership

void TConProfiler::ShareWithSlave() {
  // Runs only from SetActive(true), so a handler or connection given to the master later reaches
  // the slave at the next such call.
  slave_->SetRegCtrl(RegCtrl());
  slave_->SetConnection(Connection());
  slave_->SetTimeNow(TimeNow());
  slave_->SetTimerList(TimerList());
  slave_->OnInvalidate = OnInvalidate;
  slave_->OnParams = OnParams;
  slave_->OnVersion = OnVersion;
  slave_->OnBBUser = OnBBUser;
  slave_->OnAlive = OnAlive;
  slave_->OnMaster = OnMaster;
  slave_->OnTimeout = OnTimeout;
  slave_->OnPauseChanged = OnPauseChanged;
}

// The slave is given its connection and handlers before anything is activated. It is switched, and
// both heads are reported, only if the base node's state really changed, so repeating a call with
// the same value does not switch the slave again.
void TConProfiler::SetActive(bool value) {
  if (value) ShareWithSlave();
  const bool was = Active();
  TConBasicSonar::SetActive(value);
  if (Active() != was) {
    slave_->SetActive(value);
    HeadEnableChanged(Node());
    HeadEnableChanged(slave_->Node());
  }
}

void TConProfiler::Tick() {
  if (masterEnable_)
    TConBasicSonar::Tick();
  else
    ResetTimeout();
}

void TConProfiler::Alive(const TConMsg &msg, ByteSpan body) {
  if (masterEnable_)
    TConBasicSonar::Alive(msg, body);
  else
    ResetTimeout();
}

void TConProfiler::SendData() {
  // This holds back only the master's own sending; DoParams and DoGain still pass their blocks to
  // the slave.
  if (masterEnable_) TConBasicSonar::SendData();
}

void TConProfiler::ConNodeListChanged(TNodes nd) {
  RefreshOpenPopups();
  TConBasicSonar::ConNodeListChanged(nd);
}

// Only the Setup and Agc popups are told. A closed popup has a null Form, for which the cast
// yields null, so it is skipped.
void TConProfiler::RefreshOpenPopups() {
  for (TPrfNodePopup k : {TPrfNodePopup::Setup, TPrfNodePopup::Agc})
    if (auto *view = dynamic_cast<TPrfNodeView *>(popups_[size_t(k)].Form.data())) view->MasterChanged();
}

void TConProfiler::HeadEnableChanged(TNodes nd) {
  // The sender is this node for both heads; the node number tells the receiver which of the two
  // changed.
  if (OnHeadEnable) OnHeadEnable(this, nd);
}

void TConProfiler::SetMasterEnable(bool on) {
  // The flag is stored before the bit is written because DoParams reads it when the block goes
  // out. Bit 13 (p_Master) is set only while both heads are enabled: master on and slave off
  // clears it.
  masterEnable_ = on;
  PrfHeadControlsP->SetBit(13, masterEnable_ && slaveEnable_);
  MasterEnableP->Changed();
  HeadEnableChanged(Node());
}

void TConProfiler::SetSlaveEnable(bool on) {
  slaveEnable_ = on;
  PrfHeadControlsP->SetBit(13, masterEnable_ && slaveEnable_);
  SlaveEnableP->Changed();
  // Reports the slave's node number, where SetMasterEnable reports the master's.
  HeadEnableChanged(slave_->Node());
}

// ---------------------------------------------------------------------------
// Control words

void TConProfiler::ChangeHeadControls(uint16_t setMask, uint16_t clearMask) {
  if (!IsProfilerHead()) return;
  const uint16_t old = HeadControlWord();
  // Clearing comes after setting, so a bit present in both masks ends up cleared.
  const uint16_t word = uint16_t((old | setMask) & ~clearMask);
  if (word != old) WriteHeadControls(word);
}

void TConProfiler::WriteHeadControls(uint16_t word) {
  if (!IsProfilerHead()) return;
  // Must be taken before the new word is stored, or the difference would be zero. Going from
  // 0x0304 to 0x0384 gives 0x0080, so only the bit 7 branch below runs.
  const uint16_t changed = uint16_t(word ^ HeadControlWord());
  ParamsRec().SetHeadControls(word);
  if (!changed) return;
  // The pair of calls brackets the whole loop, so the lockout stored for a channel switch belongs
  // to the same update as the control word.
  BeginParamUpdate();
  for (int bit = 0; bit < 16; ++bit) {
    if (!(changed >> bit & 1)) continue;
    if (bit == 7) {
      // The lockout goes to the head in one unit whichever channel is
      // chosen: the two-way time in microseconds the lockout writer stores.
      ParamsRec().SetLockoutTime(LockoutTimeOf(LockoutMm[size_t(ParamsRec().Channel())], Vos()));
      // These three show values of the selected channel, so switching channels changes them
      // although nobody set them.
      GainP->Changed();
      FrequencyP->Changed();
      LockoutP->Changed();
    } else if (bit == 14) {
      // Bit 14 is p_Mirror, which decides how the slave's direction is derived from the master's.
      SlaveScanDirP->Changed();
    }
  }
  EndParamUpdate();
}

void TConProfiler::SetHeadControlBit(int bit, bool on) {
  // Bits outside 0..15 are ignored; the shift below relies on this.
  if (bit < 0 || bit > 15) return;
  const uint16_t m = uint16_t(1u << bit);
  const uint16_t w = HeadControlWord();
  WriteHeadControls(uint16_t(on ? w | m : w & ~m));
}

// Unlike WriteHeadControls, this neither checks the head type nor compares with the old word: each
// call stores and runs DoParams. It raises no Changed, which is why SetControl2Bit does so itself.
void TConProfiler::SetControl2Word(uint16_t word) {
  StoreLE(ParamsRec().Span(), kControls2, word);
  DoParams();
}

void TConProfiler::SetControl2Bit(int bit, bool on) {
  if (bit < 0 || bit > 15) return;
  const uint16_t m = uint16_t(1u << bit);
  const uint16_t w = Control2Word();
  SetControl2Word(uint16_t(on ? w | m : w & ~m));
  PrfControls2P->Changed();
}

int TConProfiler::GetSyncMode() const {
  const uint16_t w = HeadControlWord();
  // Ping sync is tested first because mode 2 sets both bits: 0x0C00 reads as 2, while 0x0800 alone
  // reads as 1.
  return (w & p_PingSync) ? 2 : (w & p_ScanSync) ? 1 : 0;
}

void TConProfiler::SetSyncMode(int mode) {
  // ChangeBits takes the bits to set, then the bits to clear, so each mode is one change with no
  // mixed state in between. An unknown mode changes nothing.
  switch (mode) {
  case 0:
    PrfHeadControlsP->ChangeBits(0, p_PingSync | p_ScanSync);
    break;
  case 1:
    PrfHeadControlsP->ChangeBits(p_ScanSync, p_PingSync);
    break;
  case 2:
    PrfHeadControlsP->ChangeBits(p_PingSync | p_ScanSync, 0);
    break;
  default:
    break;
  }
}

int TConProfiler::GetScanMode() const {
  const uint16_t w = HeadControlWord();
  // The alternate bit outranks the right bit, and SetScanMode never leaves both set.
  return (w & p_alt) ? 2 : (w & p_right) ? 1 : 0;
}

void TConProfiler::SetScanMode(int mode) {
  switch (mode) {
  case 0:
    PrfHeadControlsP->ChangeBits(0, p_alt | p_right);
    break;
  case 1:
    PrfHeadControlsP->ChangeBits(p_right, p_alt);
    break;
  case 2:
    PrfHeadControlsP->ChangeBits(p_alt, p_right);
    break;
  default:
    break;
  }
}

int TConProfiler::GetDetectMode() const {
  // The mode is spread over two words: the maximum-return bit of the second control word wins over
  // the first-return bit of the head controls.
  return (Control2Word() & PRF_MaxReturn) ? 2 : (HeadControlWord() & p_first) ? 1 : 0;
}

void TConProfiler::SetDetectMode(int mode) {
  if (mode < 0 || mode > 2 || mode == GetDetectMode() || !IsProfilerHead()) return;
  // The second control word is stored directly rather than through SetControl2Word, which would
  // run DoParams by itself halfway through the change. Begin and End join both words into one
  // update.
  BeginParamUpdate();
  const uint16_t c2 = Control2Word();
  switch (mode) {
  case 0:
    StoreLE(ParamsRec().Span(), kControls2, uint16_t(c2 & ~PRF_MaxReturn));
    ChangeHeadControls(0, p_first);
    break;
  case 1:
    StoreLE(ParamsRec().Span(), kControls2, uint16_t(c2 & ~PRF_MaxReturn));
    ChangeHeadControls(p_first, 0);
    break;
  case 2:
    ChangeHeadControls(0, p_first);
    StoreLE(ParamsRec().Span(), kControls2, uint16_t(c2 | PRF_MaxReturn));
    break;
  }
  EndParamUpdate();
  // ChangeHeadControls and the direct stores bypass the property objects, so both are notified
  // here, after the two words agree.
  PrfHeadControlsP->Changed();
  PrfControls2P->Changed();
}

const char *TConProfiler::SyncModeName(int mode) {
  static constexpr const char *names[3] = {"Free Run", "Scan Sync", "Ping Sync"};
  // An out-of-range mode gives an empty string, not null, so the result can be used as text
  // without a test.
  return mode >= 0 && mode < 3 ? names[mode] : "";
}
const char *TConProfiler::ScanModeName(int mode) {
  static constexpr const char *names[3] = {"Left", "Right", "Alt"};
  return mode >= 0 && mode < 3 ? names[mode] : "";
}
const char *TConProfiler::DetectModeName(int mode) {
  static constexpr const char *names[3] = {"Normal", "1'st", "Max"};
  return mode >= 0 && mode < 3 ? names[mode] : "";
}

// On a single-frequency head a request for channel 2 clears bit 7 instead of setting it.
void TConProfiler::SelectChannel2(bool on) { PrfHeadControlsP->SetBit(7, on && !SingleFrequency); }

void TConProfiler::SetFrequency(bool channel2) { PrfHeadControlsP->SetBit(7, channel2); }

// ---------------------------------------------------------------------------
// Per-channel values

int32_t TConProfiler::SlaveScanDir() const {
  // The mirrored direction is counted the other way round the circle: 30 becomes 330 and 180 stays
  // 180.
  return (HeadControlWord() & p_Mirror) ? 360 - ScanDirValue : ScanDirValue;
}

void TConProfiler::SetAgcSetpoint(int ch, int32_t percent) {
  ch = ch ? 1 : 0;
  percent = std::clamp(percent, 0, 100);
  // The comparison uses the kept percentage, not the byte in the block; an unchanged value sends
  // nothing.
  if (percent == agcSetpointPct_[size_t(ch)]) return;
  agcSetpointPct_[size_t(ch)] = percent;
  ParamsRec().SetProfilerValue(ch, PrfGainByte(percent));
  DoGain();
}

void TConProfiler::SetADCThreshold(int ch, int32_t value) {
  // Clamping comes before the narrowing to a byte, so 300 is stored as 255 instead of wrapping to
  // 44.
  value = std::clamp(value, 0, 255);
  if (value == ParamsRec().AdSpan(ch)) return;
  ParamsRec().SetAdSpan(ch, uint8_t(value));
  DoGain();
}

void TConProfiler::SetAgcFilterGain(int ch, int32_t value) {
  value = std::clamp(value, 0, 255);
  if (value == ParamsRec().AdLow(ch)) return;
  ParamsRec().SetAdLow(ch, uint8_t(value));
  DoGain();
}

void TConProfiler::ApplyGainBlock(const TSonarGainRec &gain) {
  if (!IsProfilerHead()) return;
  BeginParamUpdate();
  bool differed = false;
  for (int ch = 0; ch < 2; ++ch) {
    // A fresh snapshot for each channel. Comparing the whole record afterwards catches a change in
    // any of the fields set below, and differed collects the result over both passes.
    const TSonarParamRec before = Params();
    ParamsRec().SetAdSpan(ch, gain.AdSpan(ch));
    ParamsRec().SetAdLow(ch, gain.AdLow(ch));
    ParamsRec().SetGain(ch, gain.Gain(ch));
    // Converts the gain byte back to percent, with 210 as 100 percent: 105 gives 50. A byte above
    // 210 gives more than 100, for example 255 gives 121.
    GainPercent[size_t(ch)] = int32_t(Round(gain.Gain(ch) * 100.0 / 210.0));
    ParamsRec().SetProfilerValue(ch, gain.ProfilerValue(ch));
    ParamsRec().SetSlope(ch, gain.Slope(ch));
    ParamsRec().SetReserved63(ch, gain.Reserved(ch));
    differed = differed || !(before == Params());
  }
  if (differed) {
    GainP->Changed();
    SlopeP->Changed();
    (ParamsRec().Channel() ? Gain1P : Gain0P)->Changed();
    (ParamsRec().Channel() ? Slope1P : Slope0P)->Changed();
  }
  EndParamUpdate();
}

void TConProfiler::SetRollCorrect(bool on) {
  rollCorrect_ = on;
  // Both decoders get the flag because each head's lines are decoded by its own one. The control
  // bit (PRF_PingTimes) is written only when this node is master.
  decoder_.RollCorrect = on;
  slave_->Decoder().RollCorrect = on;
  if (IsMaster()) SetControl2Bit(2, on);
}

// ---------------------------------------------------------------------------
// Parameters and gain

bool TConProfiler::CheckParamsValid() {
  // A block of another head type is replaced as a whole, not patched, so nothing of it survives.
  // The base check then works on a type 5 record.
  if (ParamsRec().HeadType() != 5) ParamsRec() = DefaultBlock();
  return TConBasicSonar::CheckParamsValid();
}

void TConProfiler::RecalcRangeParams() {
  // The mask keeps the table index within 0..3 whatever the unit value holds.
  const double factor = kPrfUnitFactor[size_t(RangeUnitsValue & 3)];
  const double d = double(Round(double(RangeScaleValue) / factor));
  const double vos = Vos();
  // With no positive sound velocity the former range time stays, which also avoids dividing by
  // zero.
  if (vos > 0) {
    // Rounding here, before the factor of ten, makes the stored time a multiple of ten unless it
    // is clamped. A scale of 100 with factor 1 at a velocity of 1500 gives 13.33, then 13, and
    // stores 130.
    const double t = double(Round(200.0 * d / vos));
    StoreLE(ParamsRec().Span(), kRangeTime, uint16_t(std::clamp<int64_t>(Round(10.0 * t), 0, 0xFFFF)));
  }
  TConBasicSonar::RecalcRangeParams();
}

void TConProfiler::DoParams() {
  const uint16_t saved = HeadControlWord();
  // With either head disabled the block goes out without its sync bits: 0x0F04 is sent as 0x0304.
  // The slave is handed the same reduced block, since its copy is taken before the word is
  // restored.
  if (!(masterEnable_ && slaveEnable_)) ParamsRec().SetHeadControls(uint16_t(saved & ~(p_PingSync | p_ScanSync)));
  TConBasicSonar::DoParams();
  slave_->SetParams(ParamsRec().Span());
  // Brings back the chosen sync mode, so it takes effect again once both heads are enabled. It is
  // written straight to the record because WriteHeadControls would start another update. A control
  // word changed during the calls above is overwritten here.
  ParamsRec().SetHeadControls(saved);
}

void TConProfiler::DoGain() {
  TConBasicSonar::DoGain();
  // Passes everything from the gain offset to the end of the block.
  slave_->SetGainBlock(ParamsRec().Span().subspan(TSonarParamRec::kGainOffset));
}

void TConProfiler::SetScanDir(int32_t degrees) {
  TConBasicSonar::SetScanDir(degrees);
  // The slave's direction is computed from the master's, so it has changed too.
  SlaveScanDirP->Changed();
}

void TConProfiler::AdjustParam(int kind, int delta) {
  // The step is subtracted: a direction of 90 with a delta of 5 becomes 85. Going through the
  // property keeps its listeners informed.
  if (IsMaster() && kind == 3) ScanDirP->SetValue(ScanDirP->GetValue() - delta);
  TConBasicSonar::AdjustParam(kind, delta);
}

// ---------------------------------------------------------------------------
// The head's configuration and aux text

void TConProfiler::BBUser(const TConMsg &msg, ByteSpan body) {
  TConBasicSonar::BBUser(msg, body);
  // Kept so that an Attitude popup opened later can still be given the configuration. It is copied
  // after the base call, which handles the message first.
  keptBBUser_ = BBUserRec;
  // Marks the block as a profiler's, so CheckParamsValid will not replace it with the default.
  ParamsRec().SetHeadType(5);
  if (SingleFrequency && IsChannel2()) ParamsRec().SetHeadControls(uint16_t(HeadControlWord() & ~p_chan2));
  const ByteSpan cfg = UserCfg();
  // HasAttitudeCalibration accepts any non-zero sensor word; loading also requires it to be
  // positive, so a negative word is left alone.
  if (HasAttitudeCalibration(cfg) && GetLE<int32_t>(cfg, kPrfCfgAttSensorWord) > 0) {
    if (!compass_) compass_ = std::make_unique<TCompassProcessor>();
    LoadAttitudeCalibration(*compass_, cfg);
  }
}

bool TConProfiler::HasAttitudeCalibration(ByteSpan cfg) {
  // The size test comes first and guards the reads after it. Its 210 bytes also cover every offset
  // LoadAttitudeCalibration uses, the highest being 197.
  return cfg.size() >= kPrfCfgAttSensorWord + 4 && GetLE<uint8_t>(cfg, kPrfCfgHasAttSensor) != 0 &&
         GetLE<int32_t>(cfg, kPrfCfgAttSensorWord) != 0;
}

void TConProfiler::LoadAttitudeCalibration(TCompassProcessor &compass, ByteSpan cfg) {
  TZephAttSenProcessor &att = compass.EnsureZephAttSenProcessor();
  for (size_t i = 0; i < 6; ++i) {
    att.ChannelMin[i] = GetLE<int16_t>(cfg, kPrfCfgAxisMin + 2 * i);
    att.ChannelMax[i] = GetLE<int16_t>(cfg, kPrfCfgAxisMax + 2 * i);
  }
  att.MagXMin = GetLE<int16_t>(cfg, kPrfCfgMagX);
  att.MagXMax = GetLE<int16_t>(cfg, kPrfCfgMagX + 2);
  att.MagYMin = GetLE<int16_t>(cfg, kPrfCfgMagX + 4);
  att.MagYMax = GetLE<int16_t>(cfg, kPrfCfgMagX + 6);
  att.CalibratedOutput = false;
  // Called last, when all the ranges and the output flag are in place.
  att.ApplyCalibration();
}

void TConProfiler::Aux(const TConMsg &msg, ByteSpan body) {
  const TDateTime time = msg.Stamp();
  aux_->ProcessAuxMessage(body, time);
  TConBasicSonar::Aux(msg, body);
  // The body starts with a 16-bit text length, limited here to the bytes that really follow: a
  // 12-byte body announcing 50 characters yields 10.
  const size_t count = std::min<size_t>(GetLE<uint16_t>(body, 0), body.size() >= 2 ? body.size() - 2 : 0);
  const std::string text(reinterpret_cast<const char *>(body.data() + std::min<size_t>(2, body.size())), count);
  const bool inverted = (HeadControlWord() & p_invert) != 0;
  // The test is isVisible, which is stricter than IsPopupVisible: a popup whose parent window is
  // off the screen gets no text.
  if (auto *view = dynamic_cast<TPrfAttitudeView *>(popups_[size_t(TPrfNodePopup::Attitude)].Form.data());
      view && popups_[size_t(TPrfNodePopup::Attitude)].Form->isVisible()) {
    // The configuration is offered with each aux message until the view accepts one; after that it
    // is not sent again until the popup is reopened.
    if (!attitudeViewFed_) attitudeViewFed_ = view->TakeBBUser(ByteSpan(keptBBUser_).subspan(kMsgHdrLen));
    view->TakeAux(text, inverted, time);
  }
  // True only when the text begins with $KVT; the same characters further along do not count.
  lastAuxKVT_ = text.rfind("$KVT", 0) == 0;
  if (lastAuxKVT_) {
    if (!compass_) compass_ = std::make_unique<TCompassProcessor>();
    TZephAttSenProcessor &att = compass_->EnsureZephAttSenProcessor();
    // Set before the string is processed, since the mounting can change while the head runs and
    // the sentence has to be read with the current one.
    att.MountedInverted = inverted;
    compass_->ProcessString(text, true, time);
    if (TConGlobals *g = CurrentGlobals) g->SetShipCompass(compass_->Rec);
  }
}

// ---------------------------------------------------------------------------
// Lines

TProfileProcessor &TConProfiler::LineDecoder(int side) { return side == 1 ? slave_->Decoder() : decoder_; }

// Shared by both heads: the caller passes its own kept message and decoder, while the sync errors
// are raised through this node's events with the sender telling whose they are.
bool TConProfiler::DecodeOwnLine(TConHead *sender, TConMsg &kept, TProfileProcessor &decoder, const TConMsg &msg) {
  // The decoder may rewrite the line (roll correction): it works on a copy
  // of its own, never on the message the exchange is delivering.
  if (kept.Size() != msg.Size()) kept = TConMsg(msg.Size());
  std::memcpy(kept.Data(), msg.Data(), msg.Size());
  // The sections are indexed from the parsed line, so the order is fixed, and Valid is read only
  // after both steps.
  decoder.ParseReply(kept);
  decoder.IndexSections();
  if (!decoder.Valid) return false;
  // The timing section must be present in full before its byte 9 is read; a shorter one skips the
  // sync check but does not make the line invalid.
  if (const uint8_t *timing = decoder.Section(1); timing && decoder.SectionAvail(1) >= size_t(SectionLength(1))) {
    const uint8_t flags = timing[9];
    // The two flags are independent, so a value of 3 raises both events.
    if ((flags & 1) && OnPingSyncErr) OnPingSyncErr(sender, msg.Src());
    if ((flags & 2) && OnSyncErr) OnSyncErr(sender, msg.Src());
  }
  return true;
}

void TConProfiler::HeadData(TConMsg &msg) {
  if (msg.Src() != Node()) {
    // A line the slave decoded (or one of the slave's address that reached
    // this node): logged and handed on as it is.
    TConBasicSonar::HeadData(msg);
    if (OnPrfData) OnPrfData(this, msg.Src(), msg);
    return;
  }
  // An invalid line ends here and reaches neither the base node nor OnPrfData.
  if (!DecodeOwnLine(this, lastLine_, decoder_, msg)) return;
  // The decoded copy is passed on, including what the decoder rewrote, not the message as
  // received. The buffer is reused for the next line.
  TConBasicSonar::HeadData(lastLine_);
  if (OnPrfData) OnPrfData(this, msg.Src(), lastLine_);
}

// ---------------------------------------------------------------------------
// Settings

bool TConProfiler::LoadSettings() {
  const bool ok = TConBasicSonar::LoadSettings();
  // Forced on whatever was stored, and before the slave is given its copy of the block.
  ParamsRec().SetHeadControls(uint16_t(HeadControlWord() | p_Master));
  slave_->SetParams(ParamsRec().Span());
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (reg && !key.empty()) {
    masterEnable_ = reg->ReadBool(key, "Enabled", true);
    balance_ = reg->ReadInteger(key, "Balance", 0);
    // Starts from the current setpoints. They are replaced only if exactly two bytes are read,
    // each capped at 100.
    std::array<uint8_t, 2> agc{uint8_t(agcSetpointPct_[0]), uint8_t(agcSetpointPct_[1])};
    if (reg->ReadBinary(key, "AgcSetpoint", agc.data(), agc.size()) == agc.size())
      agcSetpointPct_ = {std::min<int32_t>(agc[0], 100), std::min<int32_t>(agc[1], 100)};
    // Uses the setter, not the field, so that both decoders receive the flag.
    SetRollCorrect(reg->ReadBool(key, "RollCorrect", false));
    // Stored in millimetres, kept in metres: the default of 100 becomes 0.1. SaveSettings does not
    // write this value back.
    minLockoutM_ = reg->ReadInteger(key, "MinLockout_mm", 100) / 1000.0;
  }
  return ok;
}

void TConProfiler::SaveSettings() {
  TConBasicSonar::SaveSettings();
  slave_->SaveSettings();
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  // A block with head type 0 leaves the node's own values unwritten; the base and slave saves
  // above have already run.
  if (!reg || key.empty() || ParamsRec().HeadType() == 0) return;
  reg->WriteBool(key, "Enabled", masterEnable_);
  reg->WriteInteger(key, "Balance", balance_);
  const std::array<uint8_t, 2> agc{uint8_t(agcSetpointPct_[0]), uint8_t(agcSetpointPct_[1])};
  reg->WriteBinary(key, "AgcSetpoint", agc.data(), agc.size());
  reg->WriteBool(key, "RollCorrect", rollCorrect_);
}

// ---------------------------------------------------------------------------
// Popups

const char *TConProfiler::PopupTitle(TPrfNodePopup kind) { return kPrfPopupTitles[size_t(kind)]; }

bool TConProfiler::IsPopupVisible(TPrfNodePopup kind) const {
  // Open, whether or not the window holding it is on the screen.
  const QWidget *w = popups_[size_t(kind)].Form;
  return w && !w->isHidden();
}

void TConProfiler::ShowPopup(TPrfNodePopup kind, bool show) {
  PopupState &p = popups_[size_t(kind)];
  if (show) {
    // An existing popup is left as it is, and without a display control or a maker the request is
    // dropped silently.
    if (p.Form || !DisplayControl || !OnMakePopup) return;
    p.Form = OnMakePopup(this, kind, DisplayControl);
    if (!p.Form) return;
    if (kind == TPrfNodePopup::Attitude) {
      // A new view has not seen the configuration yet. If it refuses the kept one below, Aux goes
      // on offering it.
      attitudeViewFed_ = false;
      if (auto *view = dynamic_cast<TPrfAttitudeView *>(p.Form.data()))
        attitudeViewFed_ = view->TakeBBUser(ByteSpan(keptBBUser_).subspan(kMsgHdrLen));
    }
    p.Form->setWindowTitle(QString::fromStdString(p.Caption.empty() ? PopupTitle(kind) : p.Caption));
    // A popup of the popup base has placed itself at the kept place (or
    // the nearest free one); any other widget is placed here.
    if (!qobject_cast<TfrmPopup *>(p.Form)) p.Form->move(p.Pos);
    p.Form->show();
  } else if (p.Form) {
    // The place must be read while the widget still exists.
    p.Pos = TfrmPopup::PlaceOf(p.Form);
    // Deletion waits for the event loop, because the request to close may come from the popup's
    // own event handler. The pointer is cleared at once, so a new popup can be opened before the
    // old one is gone.
    p.Form->deleteLater();
    p.Form = nullptr;
  }
}

void TConProfiler::PlacePopup(TPrfNodePopup kind, QPoint pos) {
  PopupState &p = popups_[size_t(kind)];
  // Remembered even while the popup is closed, so that it opens there next time.
  p.Pos = pos;
  if (p.Form) p.Form->move(pos);
}

void TConProfiler::SlaveKeyName(TRegistryCtrl *reg, const std::string &section) {
  const std::string head = reg->ReadString(section, "Head", "");
  // The window's "Head" entry decides which pair this node belongs to: if it names this node's key
  // the slave is taken from "Head1", otherwise from "Head3".
  const std::string other = Key() == "Heads\\" + head ? "Head1" : "Head3";
  slave_->SetKey("Heads\\" + reg->ReadString(section, other, ""));
}

void TConProfiler::LoadPopupSettings(TRegistryCtrl *reg, const std::string &section) {
  if (!reg || Key().empty()) return;
  // Done here so that the slave has its key as soon as the window's settings are read.
  SlaveKeyName(reg, section);
  for (int k = 0; k < kPrfNodePopups; ++k) {
    const std::string name = kPrfPopupNames[k];
    const TPoint pos = reg->ReadPoint(section, name + "Posn", TPoint{0, 0});
    popups_[size_t(k)].Pos = QPoint(pos.X, pos.Y);
    popups_[size_t(k)].Enable = reg->ReadBool(section, name + "Enable", true);
  }
}

// Opens popups at the positions LoadPopupSettings stored, so it has to run after that call.
void TConProfiler::ShowSavedPopups(TRegistryCtrl *reg, const std::string &section) {
  if (!reg || Key().empty()) return;
  for (int k = 0; k < kPrfNodePopups; ++k)
    if (reg->ReadBool(section, std::string(kPrfPopupNames[k]) + "Visible", false)) ShowPopup(TPrfNodePopup(k), true);
}

void TConProfiler::SavePopupSettings(TRegistryCtrl *reg, const std::string &section) {
  if (!reg || Key().empty()) return;
  for (int k = 0; k < kPrfNodePopups; ++k) {
    const std::string name = kPrfPopupNames[k];
    PopupState &p = popups_[size_t(k)];
    // An open popup may have been moved since it was shown, so its place is read again; a closed
    // one keeps the place noted when it closed.
    if (p.Form) p.Pos = TfrmPopup::PlaceOf(p.Form);
    reg->WriteBool(section, name + "Visible", IsPopupVisible(TPrfNodePopup(k)));
    reg->WriteBool(section, name + "Enable", p.Enable);
    reg->WritePoint(section, name + "Posn", TPoint{p.Pos.x(), p.Pos.y()});
  }
}
