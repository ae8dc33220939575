// Loading and saving the global-state node's settings: the "System" key
// (the node's Key) and the keys "GPS", "Sidebar", "Utilities" and
// "Talmira".

#include "core/globals/ConGlobals.h"
#include "core/base/Text.h"
#include "platform/Trace.h"

namespace {

// These names are part of the stored format: after a rename, values saved under the old name would
// no longer be found and the defaults would apply.
const char *const kGPS = "GPS";
const char *const kSidebar = "Sidebar";
const char *const kUtilities = "Utilities";
const char *const kTalmira = "Talmira";
// The base path of the settings copy that a replayed log brings with it.
const char *const kReplayRegPath = "\\V4Log\\SOFTWARE\\Brekkanso\\Drosna";

// Works on its own copy, so the path compares equal with or without trailing backslashes. A string
// of nothing else becomes empty.
std::string StripTrailingBackslashes(std::string s) {
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

// Puts n in place of the first "%d" only: "Icon%dFileName" with 2 gives "Icon2FileName". A text
// without the mark comes back unchanged.
std::string Numbered(const char *fmt, int n) {
  std::string s = fmt;
  const size_t at = s.find("%d");
  if (at != std::string::npos) s.replace(at, 2, std::to_string(n));
  return s;
}

} // namespace

bool TConGlobals::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  // Decided before the early return, so the flag is up to date even when nothing can be loaded.
  // LoadGPSSettings and ProcessGPSString both depend on it. A null controller counts as no replay.
  replaySettings_ = reg && SameText(StripTrailingBackslashes(reg->RegPath()), kReplayRegPath);
  // The reads below use reg without a further test and rely on this check.
  if (!HasStore()) return false;
  const std::string sys = Key();

  SetVOS(reg->ReadFloat(sys, "VOS", 1475));
  vosMin_ = reg->ReadInteger(sys, "VOSMin", 1400);
  vosMax_ = reg->ReadInteger(sys, "VOSMax", 1600);
  SetLatitude(reg->ReadFloat(sys, "Latitude", 43.2));
  SetDensity(reg->ReadFloat(sys, "Density", 1.047));
  SetManualBarometer(reg->ReadFloat(sys, "BaroPressure", 1000));
  SetBaroHeight(reg->ReadFloat(sys, "BaroHeight", 0));
  SetBaroOffset(reg->ReadFloat(sys, "BaroOffset", 0));
  SetRollOffset(reg->ReadFloat(sys, "RollOffset", 0));
  numSerInputs_ = reg->ReadInteger(kSidebar, "NumSerInputs", 1);
  beaconsCksumOn_ = reg->ReadBool(sys, "BeaconsCksumOn", false);
  serialAuxIsRemoteEvent_ = reg->ReadBool(kUtilities, "SerialAuxIsRemoteEvent", false);
  shipCompassAttitudeIsGlobal_ = reg->ReadBool(kUtilities, "ShipCompassAttitudeIsGlobal", false);
  subCompassAttitudeIsGlobal_ = reg->ReadBool(kUtilities, "SubCompassAttitudeIsGlobal", false);

  // The multibeam sonars: entry i (1..10) at node 99 + i.
  const std::vector<std::string> ids =
      SplitCommaText(reg->ReadString(kTalmira, "TalmiraIDList", "0,0,0,0,0,0,0,0,0,0"));
  // The list may be shorter than the table: missing or unreadable entries become 0, and surplus
  // ones are ignored. "5,x" gives 5 in slot 0 and 0 in all the others. The node follows from the
  // slot, so slot 0 gets 100 and slot 9 gets 109.
  for (int i = 0; i < int(talmiraSelection_.size()); ++i) {
    talmiraSelection_[i].Id = uint16_t(i < int(ids.size()) ? StrToIntDef(ids[i], 0) : 0);
    talmiraSelection_[i].Node = uint8_t(100 + i);
  }

  // Must come after replaySettings_ is set, because it decides there whether a clock source may be
  // loaded.
  LoadGPSSettings();

  // The fields are filled directly here and in the two loops below. SetIconFileName, SetTextBox
  // and SetSerInput would write each changed value straight back to the store.
  for (int n = 0; n <= 2; ++n) {
    iconFileNames_[n] = reg->ReadString(kSidebar, Numbered("Icon%dFileName", n), "");
    iconIndexes_[n] = reg->ReadInteger(kSidebar, Numbered("Icon%dIconIndex", n), 0);
    IconNotifyList.NotifyAll();
  }
  for (int n = 1; n <= 8; ++n) {
    textBoxes_[n - 1] = reg->ReadString(kSidebar, Numbered("TextBox%d", n), "");
    TextBoxNotifyList.NotifyAll();
  }
  for (int n = 0; n <= 7; ++n) serInputs_[n] = reg->ReadInteger(kSidebar, Numbered("SerInput%d", n), 0);

  // Ranges are never taken over from an earlier run.
  std::string table(kSonarPlotTableSize, '\0');
  // The buffer starts zero-filled and has the full table size, so bytes the read does not fill
  // stay zero.
  reg->ReadBinary(sys, "NavGeogPos", table.data(), table.size());
  SetSonarPlotTableBytes(AsBytes(table));
  for (TSonarPlotRec &plot : sonarPlots_) plot.Range = 0;
  // SetSonarPlotTableBytes does not notify, so listeners are told once here, after the ranges have
  // been cleared.
  SonarPlotNotifyList.NotifyAll();

  // The node's identity is fixed in code and not read from the store.
  SetLocation("");
  SetNode(nodes::Globals);
  SetPriority(255);
  SetConClass(atGlobals);
  SetRemoteConnectType(rctBasic);
  return true;
}

// Writes everything LoadSettings reads. The general values share one handler, while the GPS,
// sidebar and plot parts have their own.
void TConGlobals::SaveSettings() {
  if (!HasStore()) return;
  TRegistryCtrl *reg = RegCtrl();
  const std::string sys = Key();
  try {
    reg->WriteFloat(sys, "VOS", vos_);
    reg->WriteInteger(sys, "VOSMin", vosMin_);
    reg->WriteInteger(sys, "VOSMax", vosMax_);
    reg->WriteFloat(sys, "Latitude", latitude_);
    reg->WriteFloat(sys, "Density", density_);
    reg->WriteFloat(sys, "BaroPressure", manualBarometer_);
    reg->WriteFloat(sys, "BaroHeight", baroHeight_);
    reg->WriteFloat(sys, "BaroOffset", baroOffset_);
    reg->WriteFloat(sys, "RollOffset", rollOffset_);
    reg->WriteBool(sys, "BeaconsCksumOn", beaconsCksumOn_);
    reg->WriteInteger(kSidebar, "NumSerInputs", numSerInputs_);
    reg->WriteBool(kUtilities, "SerialAuxIsRemoteEvent", serialAuxIsRemoteEvent_);
    reg->WriteBool(kUtilities, "ShipCompassAttitudeIsGlobal", shipCompassAttitudeIsGlobal_);
    reg->WriteBool(kUtilities, "SubCompassAttitudeIsGlobal", subCompassAttitudeIsGlobal_);
    std::vector<std::string> ids;
    // Only the ids are stored; LoadSettings derives the nodes from the position in the list, so
    // the order must be kept.
    for (const TTalmiraSelectionRec &t : talmiraSelection_) ids.push_back(std::to_string(t.Id));
    reg->WriteString(kTalmira, "TalmiraIDList", JoinCommaText(ids));
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: settings not saved: ") + e.what());
    // A failure here ends the whole save, and the parts below are not tried. Values written before
    // the failure stay written.
    return;
  }
  // From here on each call handles its own errors, so one that fails does not stop the next.
  SaveGPSSettings();
  for (int n = 0; n <= 2; ++n) SaveIcon(n);
  for (int n = 1; n <= 8; ++n) SaveTextBox(n);
  for (int n = 0; n <= 7; ++n) SaveSerInput(n);
  // Positions are never stored: they are cleared in the table itself first.
  for (TSonarPlotRec &plot : sonarPlots_) plot.Position = TLLRec();
  // The positions are cleared in the live table, not in a copy, so listeners must hear of it. The
  // bytes are taken afterwards and so hold no positions.
  SonarPlotNotifyList.NotifyAll();
  const std::string table = SonarPlotTableBytes();
  try {
    reg->WriteBinary(sys, "NavGeogPos", table.data(), table.size());
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: sonar plots not saved: ") + e.what());
  }
}

// Checks the store itself, so it can also be called apart from LoadSettings.
void TConGlobals::LoadGPSSettings() {
  if (!HasStore()) return;
  TRegistryCtrl *reg = RegCtrl();
  // The default 0 leaves the source open, and ProcessGPSString then adopts the first that
  // delivers. The same holds for the course and heading sources below.
  SetLatLonMsg(reg->ReadByte(kGPS, "LatLonMsg", 0));
  SetCogSogMsg(reg->ReadByte(kGPS, "CogSogMsg", 0));
  SetHeadingMsg(reg->ReadByte(kGPS, "HeadingMsg", 0));
  // A replayed log never sets the clock.
  SetSetTimeMsg(replaySettings_ ? 0 : reg->ReadByte(kGPS, "SetTimeMsg", 0));
  SetLLtoEN(reg->ReadBool(kGPS, "LLtoEN", false));
  SetEllipsoid(reg->ReadByte(kGPS, "Ellipsoid", 9));
  SetIsUTM(reg->ReadBool(kGPS, "IsUTM", true));
  const std::string band = reg->ReadString(kGPS, "UTMParallel", "O");
  // Only the first character counts, and an empty string falls back to 'O', which keeps band[0]
  // from being read as a zero character.
  utmParallel_ = band.empty() ? 'O' : band[0];
  utmMeridian_ = reg->ReadInteger(kGPS, "UTMeridian", 0);
  SetVertDatum(reg->ReadByte(kGPS, "VertDatum", 0));
  applyUserZone_ = reg->ReadBool(kGPS, "ApplyUserZone", false);
  applyDatumChange_ = reg->ReadBool(kGPS, "ApplyDatumChange", false);
  // A default-constructed record supplies the fallbacks, so the datum defaults are kept in one
  // place, the type itself.
  const TUserDatumChangeInfo def;
  userDatum_.Name = reg->ReadString(kGPS, "UserDatumName", def.Name);
  userDatum_.A = reg->ReadFloat(kGPS, "UserDatumAxis", def.A);
  userDatum_.InvFlat = reg->ReadFloat(kGPS, "UserDatumInvFlat", def.InvFlat);
  userDatum_.DX = reg->ReadFloat(kGPS, "UserDatumXp", def.DX);
  userDatum_.DY = reg->ReadFloat(kGPS, "UserDatumYp", def.DY);
  userDatum_.DZ = reg->ReadFloat(kGPS, "UserDatumZp", def.DZ);
  userDatum_.RX = reg->ReadFloat(kGPS, "UserDatumXr", def.RX);
  userDatum_.RY = reg->ReadFloat(kGPS, "UserDatumYr", def.RY);
  userDatum_.RZ = reg->ReadFloat(kGPS, "UserDatumZr", def.RZ);
  userDatum_.Scale = reg->ReadFloat(kGPS, "UserDatumScale", def.Scale);
}

// Also called by ShowGPSSetup after the dialog. The key names must match those in LoadGPSSettings,
// or the load would return defaults. The first failed write skips the remaining ones.
void TConGlobals::SaveGPSSettings() {
  if (!HasStore()) return;
  TRegistryCtrl *reg = RegCtrl();
  try {
    reg->WriteByte(kGPS, "LatLonMsg", latLonMsg_);
    reg->WriteByte(kGPS, "CogSogMsg", cogSogMsg_);
    reg->WriteByte(kGPS, "HeadingMsg", headingMsg_);
    reg->WriteByte(kGPS, "SetTimeMsg", setTimeMsg_);
    reg->WriteBool(kGPS, "LLtoEN", llToEN_);
    reg->WriteByte(kGPS, "Ellipsoid", ellipsoid_);
    reg->WriteBool(kGPS, "IsUTM", isUTM_);
    // The character is stored as a string of length one, which the load takes apart again.
    reg->WriteString(kGPS, "UTMParallel", std::string(1, utmParallel_));
    reg->WriteInteger(kGPS, "UTMeridian", utmMeridian_);
    reg->WriteByte(kGPS, "VertDatum", vertDatum_);
    reg->WriteBool(kGPS, "ApplyUserZone", applyUserZone_);
    reg->WriteBool(kGPS, "ApplyDatumChange", applyDatumChange_);
    reg->WriteString(kGPS, "UserDatumName", userDatum_.Name);
    reg->WriteFloat(kGPS, "UserDatumAxis", userDatum_.A);
    reg->WriteFloat(kGPS, "UserDatumInvFlat", userDatum_.InvFlat);
    reg->WriteFloat(kGPS, "UserDatumXp", userDatum_.DX);
    reg->WriteFloat(kGPS, "UserDatumYp", userDatum_.DY);
    reg->WriteFloat(kGPS, "UserDatumZp", userDatum_.DZ);
    reg->WriteFloat(kGPS, "UserDatumXr", userDatum_.RX);
    reg->WriteFloat(kGPS, "UserDatumYr", userDatum_.RY);
    reg->WriteFloat(kGPS, "UserDatumZr", userDatum_.RZ);
    reg->WriteFloat(kGPS, "UserDatumScale", userDatum_.Scale);
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: GPS settings not saved: ") + e.what());
  }
}

// Expects n from 1 to 8 and does not check it; SetTextBox and SaveSettings keep to that range.
void TConGlobals::SaveTextBox(int n) {
  if (!HasStore()) return;
  try {
    RegCtrl()->WriteString(kSidebar, Numbered("TextBox%d", n), textBoxes_[n - 1]);
  } catch (const ERegistryException &e) {
    // A failure is only traced; the text in memory stays as it is and is written again by the next
    // SaveSettings that gets this far.
    platform::Trace(std::string("TConGlobals: text box not saved: ") + e.what());
  }
}

// Expects n from 0 to 2, unchecked. Both values are written even if only one changed; if the first
// write fails, the second is skipped.
void TConGlobals::SaveIcon(int n) {
  if (!HasStore()) return;
  try {
    RegCtrl()->WriteString(kSidebar, Numbered("Icon%dFileName", n), iconFileNames_[n]);
    RegCtrl()->WriteInteger(kSidebar, Numbered("Icon%dIconIndex", n), iconIndexes_[n]);
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: icon not saved: ") + e.what());
  }
}

// Expects n from 0 to 7, unchecked, as SetSerInput and the loop in SaveSettings supply it.
void TConGlobals::SaveSerInput(int n) {
  if (!HasStore()) return;
  try {
    RegCtrl()->WriteInteger(kSidebar, Numbered("SerInput%d", n), serInputs_[n]);
  } catch (const ERegistryException &e) {
    platform::Trace(std::string("TConGlobals: serial input not saved: ") + e.what());
  }
}
