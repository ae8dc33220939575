// The sonar node's settings: read and written in the node's own section of
// the settings store.
#include "sonar/node/ConBasicSonar.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"

#include <algorithm>

namespace {

constexpr const char *kTalmiraSection = "Heads\\Talmira 100";

int32_t ListEntryOr10(const std::string &item) {
  int64_t v = 0;
  return TryStrToInt(Trim(item), v) ? int32_t(v) : 10;
}

} // namespace

bool TConBasicSonar::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty()) return false;
  LoadingSettings = true;

  reg->ReadBinary(key, "Params", Params.Bytes.data(), TSonarParamRec::kParamsLen);
  const size_t gainSize =
      reg->ReadBinary(key, "Gain", Params.Bytes.data() + TSonarParamRec::kGainOffset, TSonarGainRec::kSize);
  if (gainSize == 2) {
    // The older layout kept the gain in the selected-channel copies.
    auto &p = Params;
    for (int i = 0; i < 4; ++i) p.Bytes[sonarparam::Slope + size_t(i)] = p.Bytes[sonarparam::SelSlopes + size_t(i)];
    p.SetReserved63(0, 0);
    p.SetReserved63(1, 0);
    const uint8_t span = p.Bytes[sonarparam::SelAdSpan], low = p.Bytes[sonarparam::SelAdLow];
    for (int ch = 0; ch < 2; ++ch) {
      p.SetAdSpan(ch, span);
      p.SetAdLow(ch, low);
    }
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
  if (Params.HeadType() == 24) {
    reg->ReadBinary(key, "TalmiraParams", TalmiraParams.Bytes.data(), TTalmiraParamRec::kSize);
    TalmiraParams.SetByte(talmiraparam::AcoZoomActive, 0);
  }
  if (UpperCase(key).find("TALMIRA") != std::string::npos) {
    TTalmiraParamRec shared;
    if (reg->ReadBinary(kTalmiraSection, "TalmiraParams", shared.Bytes.data(), TTalmiraParamRec::kSize) > 0)
      TalmiraParams.SetByte(talmiraparam::InterPing, shared.Byte(talmiraparam::InterPing));
    LogPingPeriod = uint8_t(std::clamp(reg->ReadInteger(key, "LogPingPeriod", 0), 0, 4));
    TalmiraLeftLimit = uint16_t(reg->ReadInteger(key, "TalmiraLeftLimit", 2142));
    TalmiraRightLimit = uint16_t(reg->ReadInteger(key, "TalmiraRightLimit", 4262));
    Params.SetLeftLimit(TalmiraLeftLimit);
    Params.SetRightLimit(TalmiraRightLimit);
  }
  if (!CheckParamsValid()) {
    LoadingSettings = false;
    return false;
  }

  ScanModeValue = std::clamp<int>(reg->ReadByte(key, "ScanMode", 0), 0, 4);
  std::array<uint8_t, 4> lockout{};
  reg->ReadBinary(key, "Lockout", lockout.data(), lockout.size());
  LockoutMm = {GetLE<uint16_t>(lockout, 0), GetLE<uint16_t>(lockout, 2)};
  reg->ReadIntArray(key, "FreqDev", 1, FreqDevKhz);
  RotationValue = float(reg->ReadFloat(key, "Rotation", 0));
  NodeName = reg->ReadString(key, "Name", "");
  Ranges.clear();
  for (const std::string &item : SplitCommaText(reg->ReadString(key, "RangesDM", "100")))
    Ranges.push_back(ListEntryOr10(item));
  if (Ranges.empty()) Ranges.push_back(10);
  RangeIdxValue = reg->ReadInteger(key, "RangeIdx", 0);
  RangeScaleValue = RangeWordTenths(Params.RangeWord());
  SetRangeUnits(RangeWordUnits(Params.RangeWord()));
  const std::vector<std::string> captions = SplitCommaText(reg->ReadString(key, "FrequencyStr", ""));
  for (size_t i = 0; i < 2; ++i) FrequencyStr[i] = i < captions.size() ? captions[i] : std::string();
  SetLocation(reg->ReadString(key, "Location", ""));
  SetNode(TNodes(reg->ReadInteger(key, "Node", 0)));
  SetPriority(TPriority(reg->ReadInteger(key, "Priority", 0)));
  SetConClass(TAppClasses(reg->ReadByte(key, "AppClass", 1)));
  SetRemoteConnectType(TRemoteConnectTypes(reg->ReadByte(key, "RemoteConnectType", 1)));
  reg->ReadWordArray(key, "TxPulse", 3, TxPulse);
  ResolutionValue = std::clamp(reg->ReadInteger(key, "Resolution", 0), 0, 3);
  MaxBins = uint16_t(reg->ReadInteger(key, "MaxBins", 800));
  MinADInterval = uint16_t(reg->ReadInteger(key, "MinADInterval", 10));
  reg->ReadWordArray(key, "Steps", 3, Steps);
  for (size_t i = 0; i < 4; ++i) SurvSonSteps[i] = Steps[i] / 2;
  reg->ReadWordArray(key, "SurvSonSteps", 3, SurvSonSteps);
  reg->ReadWordArray(key, "BinsPerMetre", 3, BinsPerMetre);
  reg->ReadWordArray(key, "AdInterval", 3, AdIntervalTable);
  if (reg->ReadBool(key, "FastScan", false)) Params.SetHeadControls2(0x10);

  Params.SetStepSize(uint8_t(Steps[size_t(ResolutionValue)] & 0xFF));
  Params.SetConfigFlag(0);
  ApplyParams(Params);
  LoadingSettings = false;
  return true;
}

void TConBasicSonar::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty() || Params.HeadType() == 0) return;
  Params.SetConfigFlag(0);
  reg->WriteBinary(key, "Params", Params.Bytes.data(), TSonarParamRec::kParamsLen);
  reg->WriteBinary(key, "Gain", Params.Bytes.data() + TSonarParamRec::kGainOffset, TSonarGainRec::kSize);
  reg->WriteByte(key, "ScanMode", uint8_t(ScanModeValue));
  std::array<uint8_t, 4> lockout{};
  StoreLE(MutableByteSpan(lockout), 0, uint16_t(LockoutMm[0]));
  StoreLE(MutableByteSpan(lockout), 2, uint16_t(LockoutMm[1]));
  reg->WriteBinary(key, "Lockout", lockout.data(), lockout.size());
  reg->WriteIntArray(key, "FreqDev", 1, FreqDevKhz);
  reg->WriteInteger(key, "RangeIdx", RangeIdxValue);
  reg->WriteInteger(key, "Resolution", ResolutionValue);
  reg->WriteString(key, "Name", NodeName);
  reg->WriteFloat(key, "Rotation", RotationValue);
  reg->WriteWordArray(key, "TxPulse", 3, TxPulse);
  reg->WriteString(key, "FrequencyStr",
                   FrequencyStr[1].empty() ? FrequencyStr[0] : FrequencyStr[0] + "," + FrequencyStr[1]);
  reg->WriteInteger(key, "MaxBins", MaxBins);
  reg->WriteInteger(key, "MinADInterval", MinADInterval);
  reg->WriteWordArray(key, "Steps", 3, Steps);
  reg->WriteWordArray(key, "SurvSonSteps", 3, SurvSonSteps);
  reg->WriteWordArray(key, "BinsPerMetre", 3, BinsPerMetre);
  reg->WriteWordArray(key, "AdInterval", 3, AdIntervalTable);
  if (IsMultibeamHead()) {
    TalmiraParams.SetByte(talmiraparam::Paused, 0);
    reg->WriteBinary(key, "TalmiraParams", TalmiraParams.Bytes.data(), TTalmiraParamRec::kSize);
    reg->WriteInteger(key, "LogPingPeriod", LogPingPeriod);
    reg->WriteInteger(key, "TalmiraLeftLimit", TalmiraLeftLimit);
    reg->WriteInteger(key, "TalmiraRightLimit", TalmiraRightLimit);
  }
}
