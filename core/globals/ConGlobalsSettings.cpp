// Loading and saving the global-state node's settings: the "System" key
// (the node's Key) and the keys "GPS", "Sidebar", "Utilities" and
// "Talmira".

#include "core/globals/ConGlobals.h"
#include "core/base/Text.h"
#include "platform/Trace.h"

namespace {

const char *const kGPS = "GPS";
const char *const kSidebar = "Sidebar";
const char *const kUtilities = "Utilities";
const char *const kTalmira = "Talmira";
// The base path of the settings copy that a replayed log brings with it.
const char *const kReplayRegPath = "\\V4Log\\SOFTWARE\\Brekkanso\\Drosna";

std::string StripTrailingBackslashes(std::string s) {
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

std::string Numbered(const char *fmt, int n) {
  std::string s = fmt;
  const size_t at = s.find("%d");
  if (at != std::string::npos) s.replace(at, 2, std::to_string(n));
  return s;
}

} // namespace

bool TConGlobals::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  ReplaySettings = reg && SameText(StripTrailingBackslashes(reg->RegPath()), kReplayRegPath);
  if (!HasStore()) return false;
  const std::string sys = Key();

  SetVOS(reg->ReadFloat(sys, "VOS", 1475));
  VOSMin = reg->ReadInteger(sys, "VOSMin", 1400);
  VOSMax = reg->ReadInteger(sys, "VOSMax", 1600);
  SetLatitude(reg->ReadFloat(sys, "Latitude", 43.2));
  SetDensity(reg->ReadFloat(sys, "Density", 1.047));
  SetManualBarometer(reg->ReadFloat(sys, "BaroPressure", 1000));
  SetBaroHeight(reg->ReadFloat(sys, "BaroHeight", 0));
  SetBaroOffset(reg->ReadFloat(sys, "BaroOffset", 0));
  SetRollOffset(reg->ReadFloat(sys, "RollOffset", 0));
  NumSerInputs = reg->ReadInteger(kSidebar, "NumSerInputs", 1);
  BeaconsCksumOn = reg->ReadBool(sys, "BeaconsCksumOn", false);
  SerialAuxIsRemoteEvent = reg->ReadBool(kUtilities, "SerialAuxIsRemoteEvent", false);
  ShipCompassAttitudeIsGlobal = reg->ReadBool(kUtilities, "ShipCompassAttitudeIsGlobal", false);
  SubCompassAttitudeIsGlobal = reg->ReadBool(kUtilities, "SubCompassAttitudeIsGlobal", false);

  // The multibeam sonars: entry i (1..10) at node 99 + i.
  const std::vector<std::string> ids =
      SplitCommaText(reg->ReadString(kTalmira, "TalmiraIDList", "0,0,0,0,0,0,0,0,0,0"));
  for (int i = 0; i < int(TalmiraSelection.size()); ++i) {
    TalmiraSelection[i].Id = uint16_t(i < int(ids.size()) ? StrToIntDef(ids[i], 0) : 0);
    TalmiraSelection[i].Node = uint8_t(100 + i);
  }

  LoadGPSSettings();

  for (int n = 0; n <= 2; ++n) {
    IconFileNames[n] = reg->ReadString(kSidebar, Numbered("Icon%dFileName", n), "");
    IconIndexes[n] = reg->ReadInteger(kSidebar, Numbered("Icon%dIconIndex", n), 0);
    IconNotifyList.NotifyAll();
  }
  for (int n = 1; n <= 8; ++n) {
    TextBoxes[n - 1] = reg->ReadString(kSidebar, Numbered("TextBox%d", n), "");
    TextBoxNotifyList.NotifyAll();
  }
  for (int n = 0; n <= 7; ++n) SerInputs[n] = reg->ReadInteger(kSidebar, Numbered("SerInput%d", n), 0);

  // Ranges are never taken over from an earlier run.
  std::string table(kSonarPlotTableSize, '\0');
  reg->ReadBinary(sys, "NavGeogPos", table.data(), table.size());
  SetSonarPlotTableBytes(AsBytes(table));
  for (TSonarPlotRec &plot : SonarPlots) plot.Range = 0;
  SonarPlotNotifyList.NotifyAll();

  SetLocation("");
  SetNode(nodes::Globals);
  SetPriority(255);
  SetConClass(atGlobals);
  SetRemoteConnectType(rctBasic);
  return true;
}

void TConGlobals::SaveSettings() {
  if (!HasStore()) return;
  TRegistryCtrl *reg = RegCtrl();
  const std::string sys = Key();
  try {
    reg->WriteFloat(sys, "VOS", VOS);
    reg->WriteInteger(sys, "VOSMin", VOSMin);
    reg->WriteInteger(sys, "VOSMax", VOSMax);
    reg->WriteFloat(sys, "Latitude", Latitude);
    reg->WriteFloat(sys, "Density", Density);
    reg->WriteFloat(sys, "BaroPressure", ManualBarometer);
    reg->WriteFloat(sys, "BaroHeight", BaroHeight);
    reg->WriteFloat(sys, "BaroOffset", BaroOffset);
    reg->WriteFloat(sys, "RollOffset", RollOffset);
    reg->WriteBool(sys, "BeaconsCksumOn", BeaconsCksumOn);
    reg->WriteInteger(kSidebar, "NumSerInputs", NumSerInputs);
    reg->WriteBool(kUtilities, "SerialAuxIsRemoteEvent", SerialAuxIsRemoteEvent);
    reg->WriteBool(kUtilities, "ShipCompassAttitudeIsGlobal", ShipCompassAttitudeIsGlobal);
    reg->WriteBool(kUtilities, "SubCompassAttitudeIsGlobal", SubCompassAttitudeIsGlobal);
    std::vector<std::string> ids;
    for (const TTalmiraSelectionRec &t : TalmiraSelection) ids.push_back(std::to_string(t.Id));
    reg->WriteString(kTalmira, "TalmiraIDList", JoinCommaText(ids));
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: settings not saved: ") + e.what());
    return;
  }
  SaveGPSSettings();
  for (int n = 0; n <= 2; ++n) SaveIcon(n);
  for (int n = 1; n <= 8; ++n) SaveTextBox(n);
  for (int n = 0; n <= 7; ++n) SaveSerInput(n);
  // Positions are never stored: they are cleared in the table itself first.
  for (TSonarPlotRec &plot : SonarPlots) plot.Position = TLLRec();
  SonarPlotNotifyList.NotifyAll();
  const std::string table = SonarPlotTableBytes();
  try {
    reg->WriteBinary(sys, "NavGeogPos", table.data(), table.size());
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: sonar plots not saved: ") + e.what());
  }
}

void TConGlobals::LoadGPSSettings() {
  if (!HasStore()) return;
  TRegistryCtrl *reg = RegCtrl();
  SetLatLonMsg(reg->ReadByte(kGPS, "LatLonMsg", 0));
  SetCogSogMsg(reg->ReadByte(kGPS, "CogSogMsg", 0));
  SetHeadingMsg(reg->ReadByte(kGPS, "HeadingMsg", 0));
  // A replayed log never sets the clock.
  SetSetTimeMsg(ReplaySettings ? 0 : reg->ReadByte(kGPS, "SetTimeMsg", 0));
  SetLLtoEN(reg->ReadBool(kGPS, "LLtoEN", false));
  SetEllipsoid(reg->ReadByte(kGPS, "Ellipsoid", 9));
  SetIsUTM(reg->ReadBool(kGPS, "IsUTM", true));
  const std::string band = reg->ReadString(kGPS, "UTMParallel", "O");
  UTMParallel = band.empty() ? 'O' : band[0];
  UTMeridian = reg->ReadInteger(kGPS, "UTMeridian", 0);
  SetVertDatum(reg->ReadByte(kGPS, "VertDatum", 0));
  ApplyUserZone = reg->ReadBool(kGPS, "ApplyUserZone", false);
  ApplyDatumChange = reg->ReadBool(kGPS, "ApplyDatumChange", false);
  const TUserDatumChangeInfo def;
  UserDatum.Name = reg->ReadString(kGPS, "UserDatumName", def.Name);
  UserDatum.A = reg->ReadFloat(kGPS, "UserDatumAxis", def.A);
  UserDatum.InvFlat = reg->ReadFloat(kGPS, "UserDatumInvFlat", def.InvFlat);
  UserDatum.DX = reg->ReadFloat(kGPS, "UserDatumXp", def.DX);
  UserDatum.DY = reg->ReadFloat(kGPS, "UserDatumYp", def.DY);
  UserDatum.DZ = reg->ReadFloat(kGPS, "UserDatumZp", def.DZ);
  UserDatum.RX = reg->ReadFloat(kGPS, "UserDatumXr", def.RX);
  UserDatum.RY = reg->ReadFloat(kGPS, "UserDatumYr", def.RY);
  UserDatum.RZ = reg->ReadFloat(kGPS, "UserDatumZr", def.RZ);
  UserDatum.Scale = reg->ReadFloat(kGPS, "UserDatumScale", def.Scale);
}

void TConGlobals::SaveGPSSettings() {
  if (!HasStore()) return;
  TRegistryCtrl *reg = RegCtrl();
  try {
    reg->WriteByte(kGPS, "LatLonMsg", LatLonMsg);
    reg->WriteByte(kGPS, "CogSogMsg", CogSogMsg);
    reg->WriteByte(kGPS, "HeadingMsg", HeadingMsg);
    reg->WriteByte(kGPS, "SetTimeMsg", SetTimeMsg);
    reg->WriteBool(kGPS, "LLtoEN", LLtoEN);
    reg->WriteByte(kGPS, "Ellipsoid", Ellipsoid);
    reg->WriteBool(kGPS, "IsUTM", IsUTM);
    reg->WriteString(kGPS, "UTMParallel", std::string(1, UTMParallel));
    reg->WriteInteger(kGPS, "UTMeridian", UTMeridian);
    reg->WriteByte(kGPS, "VertDatum", VertDatum);
    reg->WriteBool(kGPS, "ApplyUserZone", ApplyUserZone);
    reg->WriteBool(kGPS, "ApplyDatumChange", ApplyDatumChange);
    reg->WriteString(kGPS, "UserDatumName", UserDatum.Name);
    reg->WriteFloat(kGPS, "UserDatumAxis", UserDatum.A);
    reg->WriteFloat(kGPS, "UserDatumInvFlat", UserDatum.InvFlat);
    reg->WriteFloat(kGPS, "UserDatumXp", UserDatum.DX);
    reg->WriteFloat(kGPS, "UserDatumYp", UserDatum.DY);
    reg->WriteFloat(kGPS, "UserDatumZp", UserDatum.DZ);
    reg->WriteFloat(kGPS, "UserDatumXr", UserDatum.RX);
    reg->WriteFloat(kGPS, "UserDatumYr", UserDatum.RY);
    reg->WriteFloat(kGPS, "UserDatumZr", UserDatum.RZ);
    reg->WriteFloat(kGPS, "UserDatumScale", UserDatum.Scale);
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: GPS settings not saved: ") + e.what());
  }
}

void TConGlobals::SaveTextBox(int n) {
  if (!HasStore()) return;
  try {
    RegCtrl()->WriteString(kSidebar, Numbered("TextBox%d", n), TextBoxes[n - 1]);
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: text box not saved: ") + e.what());
  }
}

void TConGlobals::SaveIcon(int n) {
  if (!HasStore()) return;
  try {
    RegCtrl()->WriteString(kSidebar, Numbered("Icon%dFileName", n), IconFileNames[n]);
    RegCtrl()->WriteInteger(kSidebar, Numbered("Icon%dIconIndex", n), IconIndexes[n]);
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: icon not saved: ") + e.what());
  }
}

void TConGlobals::SaveSerInput(int n) {
  if (!HasStore()) return;
  try {
    RegCtrl()->WriteInteger(kSidebar, Numbered("SerInput%d", n), SerInputs[n]);
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: serial input not saved: ") + e.what());
  }
}
