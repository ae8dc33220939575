/*
 * Moves a navigation job between a TNavJobRec and the settings store, one sub-key per section, and
 * exports the stored job to a file. ReadNavJob and WriteNavJob call the section functions, which
 * work in pairs: key names and conditions must match on both sides. The unit table and its
 * positions nest below the NavConfig section. Reading fills gaps with defaults and recomputes what
 * is not stored, such as the datum's grid position. Export works from the store, not the record,
 * so a changed job has to be written first. The remaining functions track recent jobs and convert
 * dialog text.
 */
#include "navbase/NavJobs.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Geodesy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>

namespace {

// The position in this list is the stored allocation number, so a new text belongs at the end; one
// put in the middle would shift the texts of all numbers after it.
const char *const kAllocationTexts[] = {"nil",
                                        "PellixNav Master",
                                        "ZephModem Master",
                                        "Mobile Responder",
                                        "Mobile Transponder",
                                        "Mobile DiveTrack",
                                        "Fixed Transponder",
                                        "Datum Transponder",
                                        "Hull Transponder",
                                        "Comms_Mode_1"};
// Indexed by the stored position type, 0 to 5, under the same rule as the allocation texts.
const char *const kPositionTypeTexts[] = {"nil", "DropXYZ", "CalXYZ", "DropPos", "CalPos", "Pos"};

std::string Sub(const std::string &key, const char *sub) { return key + "\\" + sub; }

// A key is the prefix plus the axis: "Compass" gives CompassX to CompassZ, then CompassRoll,
// CompassPitch and CompassYaw, the last of which fills Heading. Without attitude the three angles
// keep what the record held.
void ReadOffset(TRegistryCtrl &r, const std::string &k, const std::string &prefix, TNAVOffset &o, bool attitude,
                const char *yaw = "Yaw") {
  o.X = r.ReadFloat(k, prefix + "X", 0.0);
  o.Y = r.ReadFloat(k, prefix + "Y", 0.0);
  o.Z = r.ReadFloat(k, prefix + "Z", 0.0);
  if (!attitude) return;
  o.Roll = r.ReadFloat(k, prefix + "Roll", 0.0);
  o.Pitch = r.ReadFloat(k, prefix + "Pitch", 0.0);
  o.Heading = r.ReadFloat(k, prefix + yaw, 0.0);
}

// Must be called with the same prefix, attitude flag and yaw name as the matching ReadOffset, or
// the values come back as 0.
void WriteOffset(TRegistryCtrl &r, const std::string &k, const std::string &prefix, const TNAVOffset &o, bool attitude,
                 const char *yaw = "Yaw") {
  r.WriteFloat(k, prefix + "X", o.X);
  r.WriteFloat(k, prefix + "Y", o.Y);
  r.WriteFloat(k, prefix + "Z", o.Z);
  if (!attitude) return;
  r.WriteFloat(k, prefix + "Roll", o.Roll);
  r.WriteFloat(k, prefix + "Pitch", o.Pitch);
  r.WriteFloat(k, prefix + yaw, o.Heading);
}

// The source argument is the fallback when NavSrc is not stored: ReadJobNavConfig passes 2 for the
// ship and 8 for the sub. The trail fields are stored under the names SnailOn and SnailLen, which
// must stay as they are for saved jobs to keep their settings.
void ReadPosSource(TRegistryCtrl &r, const std::string &k, TNavPosSource &s, int32_t source) {
  s.Source = uint8_t(r.ReadInteger(k, "NavSrc", source));
  s.Spare = 0;
  s.MarkOn = r.ReadBool(k, "MarkOn", true);
  s.TrailOn = r.ReadBool(k, "SnailOn", true);
  s.MarkSize = r.ReadInteger(k, "MarkSize", 5);
  s.TrailLength = r.ReadInteger(k, "SnailLen", 200);
}

void WritePosSource(TRegistryCtrl &r, const std::string &k, const TNavPosSource &s) {
  r.WriteInteger(k, "NavSrc", s.Source);
  r.WriteBool(k, "MarkOn", s.MarkOn);
  r.WriteBool(k, "SnailOn", s.TrailOn);
  r.WriteInteger(k, "MarkSize", s.MarkSize);
  r.WriteInteger(k, "SnailLen", s.TrailLength);
}

// Comma-separated numbers; false when an item is not one.
bool NumberItems(const std::vector<std::string> &items, size_t count, double *out) {
  // The caller makes sure items holds at least count entries. Entries before a bad one are already
  // in out when this fails, so callers pass a scratch array and copy it to the record only on
  // success.
  for (size_t i = 0; i < count; ++i)
    if (!TryStrToFloat(items[i], out[i])) return false;
  return true;
}

// A printf-like number format of the job dialogs: width and precision.
bool ParseFormat(const std::string &format, char kind, int &width, int &precision) {
  // For "%8.3f" the width becomes 8 and the precision 3; for "%f" they stay 0 and -1, where -1
  // tells the caller that none was given.
  width = 0;
  precision = -1;
  if (format.size() < 2 || format[0] != '%' || format.back() != kind) return false;
  // The end pointer leaves out the closing kind letter, so the parse covers just what lies between
  // it and the percent sign.
  const char *p = format.data() + 1, *end = format.data() + format.size() - 1;
  if (p < end && *p != '.') {
    auto [q, ec] = std::from_chars(p, end, width);
    if (ec != std::errc()) return false;
    p = q;
  }
  if (p < end && *p == '.') {
    // A point must be followed by digits: "%8.f" fails here.
    auto [q, ec] = std::from_chars(p + 1, end, precision);
    if (ec != std::errc()) return false;
    p = q;
  }
  // Anything left over, as in "%8xf", rejects the format. from_chars accepts a minus sign, so
  // "%-8.2f" parses as width -8 and is turned down by the range check. The limits also bound the
  // length of the text that Pad and FormatFixed produce.
  return p == end && width >= 0 && width < 64 && precision < 32;
}

// Right-aligns with leading spaces; text already longer than the width is returned whole, not cut.
std::string Pad(std::string s, int width) {
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

} // namespace

// A number past the end of the list, such as 10 from a damaged job, gives an empty text instead of
// reading outside the array.
const char *AllocationText(uint8_t allocation) {
  return allocation < std::size(kAllocationTexts) ? kAllocationTexts[allocation] : "";
}

const char *PositionTypeText(uint8_t positionType) {
  return positionType < std::size(kPositionTypeTexts) ? kPositionTypeTexts[positionType] : "";
}

std::string NavJobKey(const std::string &name) { return navjobs::kJobsKey + name; }

// Returns the reason a name is refused, or an empty text when it is usable. The name serves both
// as a settings key and as a folder name, so separators are refused for either use. The ".." test
// looks anywhere in the name, so "a..b" is refused as well.
std::string NavJobNameFault(const std::string &name) {
  if (Trim(name).empty()) return "A job needs a name";
  if (name.find_first_of("\\/") != std::string::npos) return "A job name cannot hold \\ or /";
  if (name.find("..") != std::string::npos) return "A job name cannot hold ..";
  // "." names the folder the job would go in: its job.reg would land there.
  if (name == ".") return "A job cannot be named .";
  // Read as unsigned bytes: as signed ones, the bytes of accented UTF-8 letters would be negative
  // and count as control characters.
  for (unsigned char c : name)
    if (c < 32) return "A job name cannot hold control characters";
  // The folder is made under the name as the file system spells it.
  if (QFile::encodeName(QString::fromStdString(name)).size() > navjobs::kMaxNameBytes)
    return "A job name can be at most " + std::to_string(navjobs::kMaxNameBytes) +
           " bytes long (a folder is made under it)";
  return {};
}

// --- Sections ---

bool ReadJobGPS(TGPSInfo &gps, TRegistryCtrl *store, const std::string &key) {
  // The one section read that fails when its key is absent, leaving gps untouched. ReadNavJob
  // relies on this to tell a stored job from an empty key, since the other sections fall back to
  // defaults.
  if (!store || !store->KeyExists(key, "GPS")) return false;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "GPS");
  gps.LLtoEN = r.ReadBool(k, "LLtoEN", false);
  gps.Ellipsoid = uint8_t(r.ReadInteger(k, "Ellipsoid", 9));
  gps.LatLonMsg = uint8_t(r.ReadInteger(k, "LatLonMsg", 0));
  gps.CogSogMsg = uint8_t(r.ReadInteger(k, "CogSogMsg", 0));
  gps.HeadingMsg = uint8_t(r.ReadInteger(k, "HeadingMsg", 0));
  gps.SetTimeMsg = uint8_t(r.ReadInteger(k, "SetTimeMsg", 0));
  // Without a stored value the flag is worked out from the two fields read above, so it must come
  // after them: LLtoEN on with ellipsoid 9 gives true, and with ellipsoid 0 gives false.
  if (r.ValueExists(k, "IsUTM"))
    gps.IsUTM = r.ReadBool(k, "IsUTM", false);
  else
    gps.IsUTM = gps.LLtoEN && gps.Ellipsoid != 0;
  gps.ForceUTMZone = r.ReadBool(k, "ForceUTMZone", false);
  gps.ForcedUTMZone = r.ReadInteger(k, "Forced_UTMZone", 0);
  gps.LatLonTMO = r.ReadInteger(k, "LatLonTMO", 2000);
  gps.COGTMO = r.ReadInteger(k, "COGTMO", 2000);
  gps.SOGTMO = r.ReadInteger(k, "SOGTMO", 2000);
  gps.HeadingTMO = r.ReadInteger(k, "HeadingTMO", 2000);
  return true;
}

// Writes IsUTM every time, so a job saved once no longer depends on the fallback in ReadJobGPS.
void WriteJobGPS(const TGPSInfo &gps, TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "GPS");
  r.WriteBool(k, "LLtoEN", gps.LLtoEN);
  r.WriteInteger(k, "Ellipsoid", gps.Ellipsoid);
  r.WriteInteger(k, "LatLonMsg", gps.LatLonMsg);
  r.WriteInteger(k, "CogSogMsg", gps.CogSogMsg);
  r.WriteInteger(k, "HeadingMsg", gps.HeadingMsg);
  r.WriteInteger(k, "SetTimeMsg", gps.SetTimeMsg);
  r.WriteBool(k, "IsUTM", gps.IsUTM);
  r.WriteBool(k, "ForceUTMZone", gps.ForceUTMZone);
  r.WriteInteger(k, "Forced_UTMZone", gps.ForcedUTMZone);
  r.WriteInteger(k, "LatLonTMO", gps.LatLonTMO);
  r.WriteInteger(k, "COGTMO", gps.COGTMO);
  r.WriteInteger(k, "SOGTMO", gps.SOGTMO);
  r.WriteInteger(k, "HeadingTMO", gps.HeadingTMO);
}

bool ReadJobPlatform(TNavPlatformRec &p, TRegistryCtrl *store, const std::string &key) {
  if (!store) return false;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "Platform");
  p.PlatformType = uint8_t(r.ReadInteger(k, "PlatformType", 1));
  p.HaveGPS = r.ReadBool(k, "HaveGPS", true);
  p.CompassSource = uint8_t(r.ReadInteger(k, "Compass", 0));
  // Derived from the type and not stored; WriteJobPlatform therefore leaves it out.
  p.HasVessel = p.PlatformType != 0;
  // Vessel values belong to type 1. For another type p.Vessel keeps what it held before the call.
  if (p.PlatformType == 1) {
    p.Vessel.Name = r.ReadString(k, "VesselName", "Name");
    p.Vessel.Length = r.ReadFloat(k, "VesselLength", 4.0);
    p.Vessel.Beam = r.ReadFloat(k, "VesselBeam", 2.0);
    p.Vessel.Draught = r.ReadFloat(k, "VesselDraught", 0.2);
    p.Vessel.BowAngle = r.ReadFloat(k, "VesselBowAngle", 120.0);
  }
  p.AntennaOffset.X = r.ReadFloat(k, "AntX", 1.0);
  p.AntennaOffset.Y = r.ReadFloat(k, "AntY", 1.0);
  p.AntennaOffset.Z = r.ReadFloat(k, "AntZ", 1.0);
  ReadOffset(r, k, "Compass", p.CompassOffset, true);
  // Written as "DatumIdCode"; stores from before that name kept it in
  // "DatumName".
  if (r.ValueExists(k, "DatumIdCode"))
    p.Datum.IdCode = r.ReadInteger(k, "DatumIdCode", 0);
  else
    p.Datum.IdCode = r.ReadInteger(k, "DatumName", 0);
  p.Datum.Name = r.ReadString(k, "DatumDescr", "Datum");
  p.Datum.Geo.Lat = r.ReadFloat(k, "DatumLat", 53.0);
  p.Datum.Geo.Lon = r.ReadFloat(k, "DatumLon", -3.0);
  p.Datum.Geo.Height = r.ReadFloat(k, "DatumAlt", 10.0);
  // The store holds the datum as latitude, longitude and height; its easting, northing and zone
  // are computed here. This has to follow the three reads above, or the grid position would belong
  // to the previous datum.
  ConvertDatumPosition(p.Datum, true);
  p.NorthSelect = uint8_t(r.ReadInteger(k, "NorthSelect", 3));
  p.MagneticVariation = r.ReadFloat(k, "MagneticVariation", 0.0);
  p.TrueToGridAngle = r.ReadFloat(k, "TrueToGridAngle", 0.0);
  // Also derived at each read: a variation of 2.5 and a grid angle of -1.0 give 1.5. Code that
  // changes either part has to renew the sum itself.
  p.TotalCorrection = p.MagneticVariation + p.TrueToGridAngle;
  return true;
}

// The counterpart of ReadJobPlatform. HasVessel, TotalCorrection and the datum's grid position are
// not written, because the read works them out again from the values that are.
void WriteJobPlatform(const TNavPlatformRec &p, TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "Platform");
  r.WriteInteger(k, "PlatformType", p.PlatformType);
  r.WriteBool(k, "HaveGPS", p.HaveGPS);
  r.WriteInteger(k, "Compass", p.CompassSource);
  // Same condition as in the read. Saving a job with another type leaves earlier vessel keys in
  // the store, where they are read again if the type returns to 1.
  if (p.PlatformType == 1) {
    r.WriteString(k, "VesselName", p.Vessel.Name);
    r.WriteFloat(k, "VesselLength", p.Vessel.Length);
    r.WriteFloat(k, "VesselBeam", p.Vessel.Beam);
    r.WriteFloat(k, "VesselDraught", p.Vessel.Draught);
    r.WriteFloat(k, "VesselBowAngle", p.Vessel.BowAngle);
  }
  r.WriteFloat(k, "AntX", p.AntennaOffset.X);
  r.WriteFloat(k, "AntY", p.AntennaOffset.Y);
  r.WriteFloat(k, "AntZ", p.AntennaOffset.Z);
  WriteOffset(r, k, "Compass", p.CompassOffset, true);
  r.WriteInteger(k, "DatumIdCode", p.Datum.IdCode);
  r.WriteString(k, "DatumDescr", p.Datum.Name);
  r.WriteFloat(k, "DatumLat", p.Datum.Geo.Lat);
  r.WriteFloat(k, "DatumLon", p.Datum.Geo.Lon);
  r.WriteFloat(k, "DatumAlt", p.Datum.Geo.Height);
  r.WriteInteger(k, "NorthSelect", p.NorthSelect);
  r.WriteFloat(k, "MagneticVariation", p.MagneticVariation);
  r.WriteFloat(k, "TrueToGridAngle", p.TrueToGridAngle);
}

bool ReadJobVehicle(TNavVehicleRec &v, TRegistryCtrl *store, const std::string &key) {
  if (!store) return false;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "Vehicle");
  v.VehicleType = uint8_t(r.ReadInteger(k, "VehicleType", 0));
  v.CompassSource = uint8_t(r.ReadInteger(k, "Compass", 0));
  v.DepthGaugeSource = uint8_t(r.ReadInteger(k, "DepthGauge", 0));
  v.AltimeterSource = uint8_t(r.ReadInteger(k, "Altimeter", 0));
  v.VehicleUnitId = uint8_t(r.ReadInteger(k, "VehicleUnitID", 0));
  v.UseBeacon = r.ReadBool(k, "UseBeacon", false);
  // The offset shares its prefix with the "Compass" value read above: that one holds the source
  // number, while CompassX to CompassYaw hold the offset.
  ReadOffset(r, k, "Compass", v.CompassOffset, true);
  return true;
}

void WriteJobVehicle(const TNavVehicleRec &v, TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "Vehicle");
  r.WriteInteger(k, "VehicleType", v.VehicleType);
  r.WriteInteger(k, "Compass", v.CompassSource);
  r.WriteInteger(k, "DepthGauge", v.DepthGaugeSource);
  r.WriteInteger(k, "Altimeter", v.AltimeterSource);
  r.WriteInteger(k, "VehicleUnitID", v.VehicleUnitId);
  r.WriteBool(k, "UseBeacon", v.UseBeacon);
  WriteOffset(r, k, "Compass", v.CompassOffset, true);
}

bool ReadJobAcoustic(TAcoNavRec &a, TRegistryCtrl *store, const std::string &key) {
  if (!store) return false;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "Kor Acoustic Nav");
  a.AcoType = uint8_t(r.ReadInteger(k, "AcoType", 0));
  a.HaveMobile = r.ReadBool(k, "HaveMobile", false);
  a.HaveXpdrNet = r.ReadBool(k, "HaveXpdrNet", false);
  a.AttSensor = uint8_t(r.ReadInteger(k, "AcoAttSensor", 0));
  // Position and angles have different prefixes here, AcoXdcrPosX but AcoXdcrRoll, so ReadOffset
  // takes the position alone and the angles are read one by one. WriteJobAcoustic splits them the
  // same way.
  ReadOffset(r, k, "AcoXdcrPos", a.XdcrOffset, false);
  a.XdcrOffset.Roll = r.ReadFloat(k, "AcoXdcrRoll", 0.0);
  a.XdcrOffset.Pitch = r.ReadFloat(k, "AcoXdcrPitch", 0.0);
  a.XdcrOffset.Heading = r.ReadFloat(k, "AcoXdcrYaw", 0.0);
  a.AttSensCorrRoll = r.ReadFloat(k, "AttSensCorrRoll", 0.0);
  a.AttSensCorrPitch = r.ReadFloat(k, "AttSensCorrPitch", 0.0);
  a.AttSensCorrYaw = r.ReadFloat(k, "AttSensCorrYaw", 0.0);
  a.Kor100FreqIdx = uint8_t(r.ReadInteger(k, "Kor100FreqIdx", 12));
  a.Kor100IDBits = uint8_t(r.ReadInteger(k, "Kor100IDBits", 4));
  // A section without this value gives -1, which differs from the 1475 that ClearNavJob puts in a
  // cleared job.
  a.UseVOS = r.ReadFloat(k, "AcoUseVOS", -1.0);
  a.UseTAT = r.ReadFloat(k, "AcoUseTAT", 0.0);
  return true;
}

void WriteJobAcoustic(const TAcoNavRec &a, TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "Kor Acoustic Nav");
  r.WriteInteger(k, "AcoType", a.AcoType);
  r.WriteBool(k, "HaveMobile", a.HaveMobile);
  r.WriteBool(k, "HaveXpdrNet", a.HaveXpdrNet);
  r.WriteInteger(k, "AcoAttSensor", a.AttSensor);
  WriteOffset(r, k, "AcoXdcrPos", a.XdcrOffset, false);
  r.WriteFloat(k, "AcoXdcrRoll", a.XdcrOffset.Roll);
  r.WriteFloat(k, "AcoXdcrPitch", a.XdcrOffset.Pitch);
  r.WriteFloat(k, "AcoXdcrYaw", a.XdcrOffset.Heading);
  r.WriteFloat(k, "AttSensCorrRoll", a.AttSensCorrRoll);
  r.WriteFloat(k, "AttSensCorrPitch", a.AttSensCorrPitch);
  r.WriteFloat(k, "AttSensCorrYaw", a.AttSensCorrYaw);
  r.WriteInteger(k, "Kor100FreqIdx", a.Kor100FreqIdx);
  r.WriteInteger(k, "Kor100IDBits", a.Kor100IDBits);
  WriteJobAcousticCorrections(a, store, key);
}

// Stores these two values alone, so they can be saved without rewriting the rest of the section.
// WriteJobAcoustic ends with this call, which keeps their key names in one place.
void WriteJobAcousticCorrections(const TAcoNavRec &a, TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  const std::string k = Sub(key, "Kor Acoustic Nav");
  store->WriteFloat(k, "AcoUseVOS", a.UseVOS);
  store->WriteFloat(k, "AcoUseTAT", a.UseTAT);
}

bool ReadJobNavConfig(TNavConfigRec &c, TRegistryCtrl *store, const std::string &key) {
  // The defaults go in before anything can fail, so the record has a usable table of 16 units even
  // without a store or without stored units.
  InitUnitAllocation(c.UnitAllocation);
  if (!store) return false;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "NavConfig");
  ReadPosSource(r, Sub(k, "ShipPos"), c.ShipPos, 2);
  ReadPosSource(r, Sub(k, "SubPos"), c.SubPos, 8);
  c.ShipAtt.Source = uint8_t(r.ReadInteger(Sub(k, "ShipAtt"), "NavSrc", 6));
  c.SubAtt.Source = uint8_t(r.ReadInteger(Sub(k, "SubAtt"), "NavSrc", 18));
  c.ShipAtt.Spare = c.SubAtt.Spare = 0;
  c.ShipAco = uint8_t(r.ReadInteger(k, "ShipAco", 0));
  c.ShipAcoMode = uint8_t(r.ReadInteger(k, "ShipAcoMode", 0));
  // Written as "ShowSelected"; stores from before that name kept it in
  // "SnailOn".
  if (r.ValueExists(k, "ShowSelected"))
    c.ShowSelected = r.ReadBool(k, "ShowSelected", true);
  else
    c.ShowSelected = r.ReadBool(k, "SnailOn", true);
  const std::string units = Sub(k, "AcoUnitInfo");
  // ReadUnitAllocation returns false for two cases, and the SoftVer test separates them. No stored
  // table is fine and the defaults stay; a stored table with a position that is not numbers fails
  // the section, which makes ReadNavJob refuse the job.
  if (!ReadUnitAllocation(store, units, c.UnitAllocation) && r.ValueExists(units, "SoftVer")) return false;
  return true;
}

void WriteJobNavConfig(const TNavConfigRec &c, TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  TRegistryCtrl &r = *store;
  const std::string k = Sub(key, "NavConfig");
  WritePosSource(r, Sub(k, "ShipPos"), c.ShipPos);
  WritePosSource(r, Sub(k, "SubPos"), c.SubPos);
  r.WriteInteger(Sub(k, "ShipAtt"), "NavSrc", c.ShipAtt.Source);
  r.WriteInteger(Sub(k, "SubAtt"), "NavSrc", c.SubAtt.Source);
  r.WriteInteger(k, "ShipAco", c.ShipAco);
  r.WriteInteger(k, "ShipAcoMode", c.ShipAcoMode);
  r.WriteBool(k, "ShowSelected", c.ShowSelected);
  // SoftVer goes out with this table, and its presence is what marks the table as stored when the
  // job is read back.
  WriteUnitAllocation(store, Sub(k, "AcoUnitInfo"), c.UnitAllocation);
}

// --- Units ---

void InitUnitAllocation(TMN_TransponderInfoRec &t) {
  t.SoftVer = 2;
  t.MaxUnits = 16;
  t.MasterUnit = 0;
  t.Reserved = 0;
  t.ResponderUnit = -1;
  // Bits 0, 1, 3, 4, 6 and 8 are set, one bit per allocation number. The loop below clears the
  // responder's bit once unit 1 has taken that allocation.
  t.ValidAllocations = 0x015B;
  t.Units.assign(16, TMN_TransponderRec{});
  // Units 0, 1 and 2 get one role each, 6 to 9 are fixed and 10 to 13 hull transponders. Units 3
  // to 5, 14 and 15 keep the allocation of a new record.
  for (uint16_t n = 0; n < 16; ++n) {
    TMN_TransponderRec &u = t.Units[n];
    u.UnitId = n;
    u.Name = "Unit_" + std::to_string(n);
    if (n == 0)
      u.Allocation = alPellixNavMaster;
    else if (n == 1) {
      u.Allocation = alMobileResponder;
      t.ResponderUnit = 1;
      t.ValidAllocations = uint16_t(t.ValidAllocations & ~(1u << alMobileResponder));
    } else if (n == 2)
      u.Allocation = alMobileTransponder;
    else if (n >= 6 && n <= 9)
      u.Allocation = alFixedTransponder;
    else if (n >= 10 && n <= 13)
      u.Allocation = alHullTransponder;
  }
}

bool ReadUnitAllocation(TRegistryCtrl *store, const std::string &key, TMN_TransponderInfoRec &t) {
  // Leaves t as it was when no table is stored, so defaults set by the caller survive.
  if (!store || !store->ValueExists(key, "SoftVer")) return false;
  TRegistryCtrl &r = *store;
  t.SoftVer = uint8_t(r.ReadInteger(key, "SoftVer", 0));
  // A stored count beyond the unit slots (a job file can carry -1, read as
  // 65535) would make a table of units no window can show.
  t.MaxUnits = uint16_t(std::clamp<int32_t>(r.ReadInteger(key, "MaxUnits", 16), 0, navjobs::kMaxUnits));
  t.MasterUnit = uint16_t(r.ReadInteger(key, "MasterUnit", 0));
  t.ResponderUnit = r.ReadInteger(key, "ResponderUnit", -1);
  // Starts at zero because ReadBinary fills it in place. The value is stored as two raw bytes, so
  // its size must remain that of a uint16_t here and in WriteUnitAllocation.
  uint16_t valid = 0;
  r.ReadBinary(key, "ValidAllocations", &valid, sizeof valid);
  t.ValidAllocations = valid;
  // Rebuilt from empty records, so no unit keeps a name or position from the table held before.
  t.Units.assign(t.MaxUnits, TMN_TransponderRec{});
  bool numbers = true;
  for (size_t n = 0; n < t.Units.size(); ++n) {
    TMN_TransponderRec &u = t.Units[n];
    const std::string k = key + "\\Unit" + std::to_string(n);
    u.UnitId = uint16_t(r.ReadInteger(k, "UnitID", 0));
    u.Name = r.ReadString(k, "Name", "");
    u.Selected = r.ReadBool(k, "Selected", false);
    u.Allocation = uint8_t(r.ReadInteger(k, "Allocation", 0));
    u.PositionType = uint8_t(r.ReadInteger(k, "PositionType", 0));
    // The read stands to the left of && so that it runs even after an earlier failure. One bad
    // position makes the result false, but the remaining units are still filled in.
    numbers = ReadNavCoordValues(store, k, "RefPos", u.RefPos) && numbers;
    numbers = ReadNavCoordValues(store, k, "CalPos", u.CalPos) && numbers;
  }
  return numbers;
}

// Takes the count from MaxUnits but the entries from Units. The two should agree, since
// ReadUnitAllocation sizes its table by MaxUnits alone: entries beyond that count would be written
// and then ignored.
void WriteUnitAllocation(TRegistryCtrl *store, const std::string &key, const TMN_TransponderInfoRec &t) {
  if (!store) return;
  TRegistryCtrl &r = *store;
  r.WriteInteger(key, "SoftVer", t.SoftVer);
  r.WriteInteger(key, "MaxUnits", t.MaxUnits);
  r.WriteInteger(key, "MasterUnit", t.MasterUnit);
  r.WriteInteger(key, "ResponderUnit", t.ResponderUnit);
  const uint16_t valid = t.ValidAllocations;
  r.WriteBinary(key, "ValidAllocations", &valid, sizeof valid);
  for (size_t n = 0; n < t.Units.size(); ++n) {
    const TMN_TransponderRec &u = t.Units[n];
    const std::string k = key + "\\Unit" + std::to_string(n);
    r.WriteInteger(k, "UnitID", u.UnitId);
    r.WriteString(k, "Name", u.Name);
    r.WriteBool(k, "Selected", u.Selected);
    r.WriteInteger(k, "Allocation", u.Allocation);
    // This text and PosTypeStr are for someone looking at the store; the read uses the numbers.
    r.WriteString(k, "AllocStr", AllocationText(u.Allocation));
    r.WriteInteger(k, "PositionType", u.PositionType);
    r.WriteString(k, "PosTypeStr", PositionTypeText(u.PositionType));
    WriteNavCoordValues(store, k, "RefPos", u.RefPos);
    WriteNavCoordValues(store, k, "CalPos", u.CalPos);
  }
}

// Returns false when a stored position has an item that is not a number. A missing value, or one
// with an unexpected count of items, is passed over and leaves those fields of c as they were; a
// null store changes nothing and counts as success.
bool ReadNavCoordValues(TRegistryCtrl *store, const std::string &key, const std::string &prefix, TNAVCoord &c) {
  if (!store) return true;
  TRegistryCtrl &r = *store;
  c.Time = r.ReadFloat(key, prefix + "_Time", 0.0);
  // The current name is the fallback, so a coordinate keeps its name when none is stored.
  c.Name = r.ReadString(key, prefix + "_Name", c.Name);
  bool numbers = true;
  if (r.ValueExists(key, prefix + "_Geog")) {
    const auto items = SplitCommaText(r.ReadString(key, prefix + "_Geog", ""));
    double v[3];
    if (items.size() == 3) {
      // Parsed into v first, so a bad item cannot leave a new latitude beside an old longitude.
      if (NumberItems(items, 3, v)) {
        c.Geo.Lat = v[0];
        c.Geo.Lon = v[1];
        c.Geo.Height = v[2];
      } else {
        numbers = false;
      }
    }
  }
  if (r.ValueExists(key, prefix + "_Grid")) {
    const auto items = SplitCommaText(r.ReadString(key, prefix + "_Grid", ""));
    double v[4];
    if (items.size() > 3) {
      // The zone travels as text with the others and must be a whole number: 30 passes, 30.5 fails
      // the comparison and rejects the entire grid position.
      if (NumberItems(items, 4, v) && v[3] == double(int32_t(v[3]))) {
        c.Easting = v[0];
        c.Northing = v[1];
        c.GridHeight = v[2];
        c.Zone = int32_t(v[3]);
        // The zone letter is optional. With four items, or an empty fifth, the record keeps the
        // letter it had.
        if (items.size() == 5 && !items[4].empty()) c.ZoneLetter = items[4][0];
      } else {
        numbers = false;
      }
    }
  }
  return numbers;
}

// Writes the texts that ReadNavCoordValues splits, so item order and count must stay the same:
// three for _Geog, five for _Grid. Ten decimals of a degree of latitude are about a hundredth of a
// millimetre on the ground.
void WriteNavCoordValues(TRegistryCtrl *store, const std::string &key, const std::string &prefix, const TNAVCoord &c) {
  if (!store) return;
  TRegistryCtrl &r = *store;
  r.WriteFloat(key, prefix + "_Time", c.Time);
  r.WriteString(key, prefix + "_Name", c.Name);
  r.WriteString(key, prefix + "_Geog",
                FormatFixed(c.Geo.Lat, 10) + ", " + FormatFixed(c.Geo.Lon, 10) + ", " + FormatFixed(c.Geo.Height, 10));
  // An unset zone letter is written as a space, which keeps a zero character out of the stored
  // text.
  r.WriteString(key, prefix + "_Grid",
                FormatFixed(c.Easting, 10) + ", " + FormatFixed(c.Northing, 10) + ", " + FormatFixed(c.GridHeight, 10) +
                    ", " + std::to_string(c.Zone) + ", " + std::string(1, c.ZoneLetter ? c.ZoneLetter : ' '));
}

// --- The job ---

bool ReadNavJob(TNavJobRec &job, TRegistryCtrl *store, const std::string &key) {
  // Cleared first, so every early return leaves the job marked as not valid.
  job.Valid = false;
  if (key.empty()) return false;
  job.GPSRead = ReadJobGPS(job.GPS, store, key);
  job.PlatformRead = ReadJobPlatform(job.Platform, store, key);
  job.VehicleRead = ReadJobVehicle(job.Vehicle, store, key);
  job.NavConfigRead = ReadJobNavConfig(job.Config, store, key);
  job.AcousticRead = ReadJobAcoustic(job.Acoustic, store, key);
  // The acoustic type replaces the SoftVer read with the unit table, so this line must follow both
  // reads. A later WriteNavJob then stores the type as SoftVer.
  job.Config.UnitAllocation.SoftVer = job.Acoustic.AcoType;
  // A unit position that is not numbers: the job is not loaded.
  if (!job.NavConfigRead && store) return false;
  // Vehicle and acoustic results are kept in their flags but do not decide validity. As the
  // platform read succeeds with any store, the presence of the GPS section is what counts.
  job.Valid = job.GPSRead && job.PlatformRead;
  return job.Valid;
}

// Stores the five sections under key. The job's name, path and read flags are not part of them,
// and no result is returned, so a missing store or empty key passes without notice.
void WriteNavJob(const TNavJobRec &job, TRegistryCtrl *store, const std::string &key) {
  if (!store || key.empty()) return;
  WriteJobGPS(job.GPS, store, key);
  WriteJobPlatform(job.Platform, store, key);
  WriteJobVehicle(job.Vehicle, store, key);
  WriteJobNavConfig(job.Config, store, key);
  WriteJobAcoustic(job.Acoustic, store, key);
}

// Converts one form of the datum into the other, in the direction toGrid selects. The ellipsoid is
// fixed at index 9, the default of ReadJobGPS, whatever ellipsoid the job itself selects. Neither
// direction changes a height: the grid height goes into the conversion, but the result's height is
// not copied back.
void ConvertDatumPosition(TNAVCoord &datum, bool toGrid) {
  constexpr int kEllipsoid = 9;
  if (toGrid) {
    TENRec grid;
    grid.Height = datum.GridHeight;
    const TLLRec geo = datum.Geo;
    // CurrentGlobals has to be set before this runs, and so before a job is read, because
    // ReadJobPlatform comes through here. With a user zone in force, the zone is taken from those
    // settings instead of being left to LatLongToUTM.
    if (CurrentGlobals->ApplyUserZone())
      LatLongToUTMInZone(grid, geo, kEllipsoid,
                         TUTMZoneRec{CurrentGlobals->UTMParallel(), CurrentGlobals->UTMeridian()});
    else
      LatLongToUTM(grid, geo, kEllipsoid);
    datum.Easting = grid.East;
    datum.Northing = grid.North;
    datum.ZoneLetter = grid.Band;
    datum.Zone = grid.Zone;
  } else {
    TENRec grid;
    grid.East = datum.Easting;
    grid.North = datum.Northing;
    grid.Height = datum.GridHeight;
    grid.Band = datum.ZoneLetter;
    grid.Zone = datum.Zone;
    // Starts from the existing position so the conversion sees its height; latitude and longitude
    // are all that is taken back.
    TLLRec geo = datum.Geo;
    UTMToLatLong(geo, grid, kEllipsoid);
    datum.Geo.Lat = geo.Lat;
    datum.Geo.Lon = geo.Lon;
  }
}

// Resets selected fields instead of assigning a new record, so the unit table, the timeouts and
// the offsets keep their values. Ellipsoid 9 matches the default that ReadJobGPS uses.
void ClearNavJob(TNavJobRec &job) {
  job.Name.clear();
  job.Path.clear();
  job.Key.clear();
  job.Valid = job.GPSRead = job.PlatformRead = job.VehicleRead = job.AcousticRead = false;
  job.GPS.Ellipsoid = 9;
  job.GPS.LatLonMsg = job.GPS.CogSogMsg = job.GPS.HeadingMsg = job.GPS.SetTimeMsg = 0;
  job.GPS.LLtoEN = false;
  job.GPS.ForceUTMZone = false;
  job.GPS.ForcedUTMZone = 0;
  job.Platform.PlatformType = 0;
  job.Platform.HasVessel = false;
  job.Platform.HaveGPS = false;
  job.Vehicle.VehicleType = 0;
  job.Acoustic.AcoType = 0;
  job.Acoustic.UseVOS = 1475.0;
}

void NavCoordToNavPoint(const TNAVCoord &c, TNAVPoint &p) {
  p.IdCode = c.IdCode;
  p.Time = c.Time;
  p.Name = c.Name;
  p.Latitude = c.Geo.Lat;
  p.Longitude = c.Geo.Lon;
  p.Height = c.Geo.Height;
  p.Easting = c.Easting;
  p.Northing = c.Northing;
  p.GridHeight = c.GridHeight;
  p.ZoneLetter = c.ZoneLetter;
  p.ZoneNumber = c.Zone;
}

// --- Export and the recent jobs ---

std::string NavJobFolder(const TNavJobRec &job) {
  // Path "/data/jobs" with name "Reef" gives "/data/jobs/Reef"; a path already ending in either
  // slash gets no second one. An empty path gives just "Reef", a folder relative to the working
  // directory.
  std::string folder = job.Path;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '/';
  return folder + job.Name;
}

// Exports the key built from job.Name, not job.Key, into job.reg in the job's folder. On failure
// it returns false with a text in error, which is empty after success.
bool ExportNavJob(TRegistryCtrl *store, const TNavJobRec &job, std::string &error) {
  error.clear();
  if (!store) {
    error = "No settings store";
    return false;
  }
  // Checked before the name becomes part of a path, so a name with a separator or ".." cannot lead
  // to a folder elsewhere.
  if (std::string fault = NavJobNameFault(job.Name); !fault.empty()) {
    error = fault;
    return false;
  }
  const QString folder = QString::fromStdString(NavJobFolder(job));
  // An existing folder is reused. mkdir makes a single level, so the parent given by job.Path must
  // already exist.
  if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
    error = "Cannot create the folder " + folder.toStdString();
    return false;
  }
  const std::string file = QDir(folder).filePath(QStringLiteral("job.reg")).toStdString();
  // Standard exceptions from the store end here as an error text, so a caller needs to check just
  // the return value.
  try {
    if (!store->ExportRegFile(store->GetKeyPath(NavJobKey(job.Name)), file)) {
      error = "Cannot write " + file;
      return false;
    }
  } catch (const std::exception &e) {
    error = e.what();
    return false;
  }
  return true;
}

// The path goes first and the name last; both are needed to find the job's folder again.
void SetCurrentNavJob(TRegistryCtrl *store, const std::string &name, const std::string &path) {
  if (!store) return;
  store->WriteString(navjobs::kNavRoot, "CurrentPath", path);
  store->WriteString(navjobs::kNavRoot, "CurrentJob", name);
}

void RememberRecentNavJob(TRegistryCtrl *store, const std::string &name, const std::string &path) {
  if (!store) return;
  // The index names the slot written last. With nothing stored it is 0, so the first job takes
  // slot 1; after slot 10 the sum is 11 and wraps to 1. A negative stored index also starts again
  // at 1. Saving the same job twice takes two slots, as names are not compared.
  int32_t n = store->ReadInteger(navjobs::kNavRoot, "MostRecentJobIndex", 0) + 1;
  if (n > navjobs::kRecentSlots || n < 1) n = 1;
  // Every save takes the next slot, round the ten, so the list keeps the
  // latest jobs rather than the first ten ever saved.
  store->WriteString(navjobs::kNavRoot, "MostRecentJob" + std::to_string(n), name);
  store->WriteString(navjobs::kNavRoot, "MostRecentPath" + std::to_string(n), path);
  store->WriteInteger(navjobs::kNavRoot, "MostRecentJobIndex", n);
}

std::vector<TRecentNavJob> ReadRecentNavJobs(TRegistryCtrl *store) {
  // The result has one entry per slot, blank where nothing is stored or there is no store, so
  // callers must skip empty names. Entries are in slot order, not by age: after a wrap the newest
  // can stand before older ones.
  std::vector<TRecentNavJob> out(navjobs::kRecentSlots);
  if (!store) return out;
  for (int n = 1; n <= navjobs::kRecentSlots; ++n) {
    out[size_t(n - 1)].Name = store->ReadString(navjobs::kNavRoot, "MostRecentJob" + std::to_string(n), "");
    out[size_t(n - 1)].Path = store->ReadString(navjobs::kNavRoot, "MostRecentPath" + std::to_string(n), "");
  }
  return out;
}

// --- Text helpers ---

double NavStrToFloat(const std::string &text, bool &error) {
  error = false;
  // A blank field counts as 0 and not as an error; text that is present but not a number sets the
  // flag.
  if (Trim(text).empty()) return 0;
  double v = 0;
  if (!TryStrToFloat(text, v)) {
    error = true;
    return 0;
  }
  return v;
}

int32_t NavStrToInt(const std::string &text, bool &error) {
  error = false;
  int64_t v = 0;
  // Parsed as 64 bits so that the range can be tested before narrowing: 3000000000 converts, but
  // exceeds INT32_MAX and is reported as an error. Unlike in NavStrToFloat, blank text gets no
  // exemption here.
  if (!TryStrToInt(text, v) || v < INT32_MIN || v > INT32_MAX) {
    error = true;
    return 0;
  }
  return int32_t(v);
}

// The format "%8.3f" turns "12.5" into "12.500" with two leading spaces. A bad number or a bad
// format gives "0.0", without padding.
std::string NavFormatFloat(const std::string &format, const std::string &text) {
  double v = 0;
  int width = 0, precision = 0;
  if (!TryStrToFloat(text, v) || !ParseFormat(format, 'f', width, precision)) return "0.0";
  // A format without a precision gets two decimals here, not the six that printf would use.
  return Pad(FormatFixed(v, precision < 0 ? 2 : precision), width);
}

// A precision is accepted but has no effect: "%5d" and "%5.3d" both give 42 with three leading
// spaces. The value stays 64 bits wide, so numbers that NavStrToInt refuses as too large are still
// formatted.
std::string NavFormatInt(const std::string &format, const std::string &text) {
  int64_t v = 0;
  int width = 0, precision = 0;
  if (!TryStrToInt(text, v) || !ParseFormat(format, 'd', width, precision)) return "0";
  return Pad(std::to_string(v), width);
}
