// The sonar node's settings: read and written in the node's own section of
// the settings store.
#include "sonar/node/ConBasicSonar.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"

#include <algorithm>

namespace {

constexpr const char *kTalmiraSection = "Heads\\Talmira 100";

// An item that TryStrToInt rejects becomes 10 instead of being dropped, so later items keep the
// position a stored range index refers to: "100,x,300" gives 100, 10, 300.
int32_t ListEntryOr10(const std::string &item) {
  int64_t v = 0;
  return TryStrToInt(Trim(item), v) ? int32_t(v) : 10;
}

} // namespace

// Returns false with nothing read when there is no store or key, and false again when the record
// is refused; by then the stored blocks are already in the node's records, but the remaining
// settings are untouched. LoadingSettings stays raised until after ApplyParams, so a new early
// return below must lower it as the existing ones do.
bool TConBasicSonar::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty()) return false;
  LoadingSettings = true;

  const bool blockStored = reg->ReadBinary(key, "Params", params_.Bytes.data(), TSonarParamRec::kParamsLen) > 0;
  const size_t gainSize =
      reg->ReadBinary(key, "Gain", params_.Bytes.data() + TSonarParamRec::kGainOffset, TSonarGainRec::kSize);
  // The size read tells the layouts apart: a two-byte entry means the per-channel fields must be
  // rebuilt from the Sel bytes of the record, so this has to follow the read of "Params".
  if (gainSize == 2) {
    // The older layout kept the gain in the selected-channel copies.
    auto &p = params_;
    for (int i = 0; i < 4; ++i) p.Bytes[sonarparam::Slope + size_t(i)] = p.Bytes[sonarparam::SelSlopes + size_t(i)];
    p.SetReserved63(0, 0);
    p.SetReserved63(1, 0);
    const uint8_t span = p.Bytes[sonarparam::SelAdSpan], low = p.Bytes[sonarparam::SelAdLow];
    for (int ch = 0; ch < 2; ++ch) {
      p.SetAdSpan(ch, span);
      p.SetAdLow(ch, low);
    }
    // The two SelGain bytes mean different things by head type. With 40 and 7 stored, type 5 gets
    // gain 40 and profiler value 7 on both channels; other types get gain 40 on channel 0, gain 7
    // on channel 1 and profiler values of zero.
    if (p.HeadType() == 5) {
      for (int ch = 0; ch < 2; ++ch) {
        p.SetGain(ch, p.Bytes[sonarparam::SelGain]);
        p.SetProfilerValue(ch, p.Bytes[sonarparam::SelGain + 1]);
      }
    } else {
      p.SetGain(0, p.Bytes[sonarparam::SelGain]);
      p.SetGain(1, p.Bytes[sonarparam::SelGain + 1]);
      p.SetProfilerValue(0, 0);
      p.SetProfilerValue(1, 0);
    }
  }
  if (params_.HeadType() == 24) {
    reg->ReadBinary(key, "TalmiraParams", talmiraParams_.Bytes.data(), TTalmiraParamRec::kSize);
    // FlushPending sets this byte when it sends a zoom. A stored 1 would claim a zoom that this
    // run has not sent.
    talmiraParams_.SetByte(talmiraparam::AcoZoomActive, 0);
    // A stored speed of sound is the one of the day it was saved.
    talmiraParams_.SetSpeedOfSound10(VosWord());
  }
  // Decided by the section name in any letter case, not by the head type, so these values are also
  // read when the record is not of type 24.
  if (UpperCase(key).find("TALMIRA") != std::string::npos) {
    TTalmiraParamRec shared;
    // Only the inter-ping byte is taken from the shared section, where it overrides the node's
    // own; without a shared entry the node's value stays.
    if (reg->ReadBinary(kTalmiraSection, "TalmiraParams", shared.Bytes.data(), TTalmiraParamRec::kSize) > 0)
      talmiraParams_.SetByte(talmiraparam::InterPing, shared.Byte(talmiraparam::InterPing));
    logPingPeriod_ = uint8_t(std::clamp(reg->ReadInteger(key, "LogPingPeriod", 0), 0, 4));
    talmiraLeftLimit_ = uint16_t(reg->ReadInteger(key, "TalmiraLeftLimit", 2142));
    talmiraRightLimit_ = uint16_t(reg->ReadInteger(key, "TalmiraRightLimit", 4262));
    // The separately stored limits replace those of the parameter block, and must do so before the
    // check below sees the record.
    params_.SetLeftLimit(talmiraLeftLimit_);
    params_.SetRightLimit(talmiraRightLimit_);
  }
  // An override may replace the whole record, as TConSidescan does for a wrong head type, so
  // everything derived from the parameters has to come after this call.
  if (!CheckParamsValid()) {
    LoadingSettings = false;
    return false;
  }

  ScanModeValue = std::clamp<int>(reg->ReadByte(key, "ScanMode", 0), 0, 4);
  // Two little-endian 16-bit values, zeroed first so that bytes not read are defined. Bytes 2C 01
  // C8 00 give 300 and 200.
  std::array<uint8_t, 4> lockout{};
  reg->ReadBinary(key, "Lockout", lockout.data(), lockout.size());
  LockoutMm = {GetLE<uint16_t>(lockout, 0), GetLE<uint16_t>(lockout, 2)};
  reg->ReadIntArray(key, "FreqDev", 1, FreqDevKhz);
  RotationValue = float(reg->ReadFloat(key, "Rotation", 0));
  nodeName_ = reg->ReadString(key, "Name", "");
  std::vector<int32_t> ranges;
  for (const std::string &item : SplitCommaText(reg->ReadString(key, "RangesDM", "100")))
    ranges.push_back(ListEntryOr10(item));
  SetRangeList(std::move(ranges));
  RangeIdxValue = reg->ReadInteger(key, "RangeIdx", 0);
  if (!blockStored) {
    // A fresh install keeps a range list and index but no parameter block:
    // the default block's range is nobody's choice, the stored index is
    // (matched against the default range, it put every new head on the
    // list's first range).
    RangeIdxValue = std::clamp<int32_t>(RangeIdxValue, 0, std::max<int32_t>(int32_t(ranges_.size()) - 1, 0));
    // The units of the default block are kept and only the distance is replaced by the list entry
    // at the clamped index.
    const int units = RangeWordUnits(params_.RangeWord());
    params_.SetRangeWord(MakeRangeWord(units, RangeDmToTenths(units, CurrentRangeDm())));
  }
  // The range word is final only here; reading value and units from it earlier would miss the
  // change made for a fresh install.
  RangeScaleValue = RangeWordTenths(params_.RangeWord());
  SetRangeUnits(RangeWordUnits(params_.RangeWord()));
  const std::vector<std::string> captions = SplitCommaText(reg->ReadString(key, "FrequencyStr", ""));
  for (size_t i = 0; i < 2; ++i) frequencyStr_[i] = i < captions.size() ? captions[i] : std::string();
  SetLocation(reg->ReadString(key, "Location", ""));
  SetNode(TNodes(reg->ReadInteger(key, "Node", 0)));
  SetPriority(TPriority(reg->ReadInteger(key, "Priority", 0)));
  SetConClass(TAppClasses(reg->ReadByte(key, "AppClass", 1)));
  SetRemoteConnectType(TRemoteConnectTypes(reg->ReadByte(key, "RemoteConnectType", 1)));
  reg->ReadWordArray(key, "TxPulse", 3, tables_.TxPulse);
  ResolutionValue = std::clamp(reg->ReadInteger(key, "Resolution", 0), 0, 3);
  tables_.MaxBins = uint16_t(reg->ReadInteger(key, "MaxBins", 800));
  tables_.MinADInterval = uint16_t(reg->ReadInteger(key, "MinADInterval", 10));
  reg->ReadWordArray(key, "Steps", 3, tables_.Steps);
  // Half of each step just read is the starting value, so this must sit between the two reads: a
  // step of 32 gives 16 here.
  for (size_t i = 0; i < 4; ++i) tables_.SurvSonSteps[i] = tables_.Steps[i] / 2;
  reg->ReadWordArray(key, "SurvSonSteps", 3, tables_.SurvSonSteps);
  reg->ReadWordArray(key, "BinsPerMetre", 3, tables_.BinsPerMetre);
  reg->ReadWordArray(key, "AdInterval", 3, tables_.AdInterval);
  if (reg->ReadBool(key, "FastScan", false)) params_.SetHeadControls2(0x10);

  // The record's own step size does not survive a load: it becomes the low byte of the table entry
  // for the resolution, whose clamp to 0..3 keeps the index inside the four entries.
  params_.SetStepSize(uint8_t(tables_.Steps[size_t(ResolutionValue)] & 0xFF));
  params_.SetConfigFlag(0);
  ApplyParams(params_);
  LoadingSettings = false;
  return true;
}

// A head type of 0 writes nothing, so a node without a valid record leaves the stored settings
// alone. Entries such as RangesDM, Location and Node are read by LoadSettings but not written
// here.
void TConBasicSonar::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty() || params_.HeadType() == 0) return;
  params_.SetConfigFlag(0);
  reg->WriteBinary(key, "Params", params_.Bytes.data(), TSonarParamRec::kParamsLen);
  // Written at the full record size, which the next load distinguishes from the older two-byte
  // entry.
  reg->WriteBinary(key, "Gain", params_.Bytes.data() + TSonarParamRec::kGainOffset, TSonarGainRec::kSize);
  reg->WriteByte(key, "ScanMode", uint8_t(ScanModeValue));
  std::array<uint8_t, 4> lockout{};
  StoreLE(MutableByteSpan(lockout), 0, uint16_t(LockoutMm[0]));
  StoreLE(MutableByteSpan(lockout), 2, uint16_t(LockoutMm[1]));
  reg->WriteBinary(key, "Lockout", lockout.data(), lockout.size());
  reg->WriteIntArray(key, "FreqDev", 1, FreqDevKhz);
  reg->WriteInteger(key, "RangeIdx", RangeIdxValue);
  reg->WriteInteger(key, "Resolution", ResolutionValue);
  reg->WriteString(key, "Name", nodeName_);
  reg->WriteFloat(key, "Rotation", RotationValue);
  reg->WriteWordArray(key, "TxPulse", 3, tables_.TxPulse);
  reg->WriteString(key, "FrequencyStr",
                   frequencyStr_[1].empty() ? frequencyStr_[0] : frequencyStr_[0] + "," + frequencyStr_[1]);
  reg->WriteInteger(key, "MaxBins", tables_.MaxBins);
  reg->WriteInteger(key, "MinADInterval", tables_.MinADInterval);
  reg->WriteWordArray(key, "Steps", 3, tables_.Steps);
  reg->WriteWordArray(key, "SurvSonSteps", 3, tables_.SurvSonSteps);
  reg->WriteWordArray(key, "BinsPerMetre", 3, tables_.BinsPerMetre);
  reg->WriteWordArray(key, "AdInterval", 3, tables_.AdInterval);
  if (IsMultibeamHead()) {
    // This clears the flag in the running record too, not just in the stored copy.
    talmiraParams_.SetByte(talmiraparam::Paused, 0);
    reg->WriteBinary(key, "TalmiraParams", talmiraParams_.Bytes.data(), TTalmiraParamRec::kSize);
    reg->WriteInteger(key, "LogPingPeriod", logPingPeriod_);
    reg->WriteInteger(key, "TalmiraLeftLimit", talmiraLeftLimit_);
    reg->WriteInteger(key, "TalmiraRightLimit", talmiraRightLimit_);
  }
}

// The list is never left empty, so the largest valid index is at least 0 and LoadSettings can
// clamp to it.
void TConBasicSonar::SetRangeList(std::vector<int32_t> dm) {
  ranges_ = std::move(dm);
  if (ranges_.empty()) ranges_.push_back(10);
}
