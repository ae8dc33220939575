// Fuzz target: a navigation job's sections as they are read from the
// settings store, where an imported job.reg or settings file can put any
// value of any kind under the job's key: counts (the unit table's "MaxUnits"
// of -1 or 65535), numbers of any value, texts that are no numbers, values
// of the wrong kind or size. Reading must bound the unit table to the unit
// slots; and reading then writing a job must settle: the second write of a
// job read back is the first write again, byte for byte.
//
// Input: records of a section byte, a value-name byte, a kind byte (0 text,
// 1 32-bit number, 2 binary), a length byte and that many bytes of data; the
// section and name bytes pick from the tables below (modulo their sizes).

#include "core/globals/ConGlobals.h"
#include "core/settings/RegTransfer.h"
#include "core/settings/RegistryCtrl.h"
#include "navbase/NavJobs.h"
#include "platform/Registry.h"

#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <string>

using fuzz_support::Require;

namespace {

const char *const kJobSections[] = {"",
                                    "GPS",
                                    "Platform",
                                    "Vehicle",
                                    "Kor Acoustic Nav",
                                    "NavConfig",
                                    "NavConfig\\ShipPos",
                                    "NavConfig\\SubPos",
                                    "NavConfig\\ShipAtt",
                                    "NavConfig\\SubAtt",
                                    "NavConfig\\AcoUnitInfo",
                                    "NavConfig\\AcoUnitInfo\\Unit0",
                                    "NavConfig\\AcoUnitInfo\\Unit1",
                                    "NavConfig\\AcoUnitInfo\\Unit304"};

const char *const kJobValues[] = {
    "LLtoEN", "Ellipsoid", "LatLonMsg", "CogSogMsg", "HeadingMsg", "SetTimeMsg", "IsUTM", "ForceUTMZone",
    "Forced_UTMZone", "LatLonTMO", "COGTMO", "SOGTMO", "HeadingTMO", "PlatformType", "HaveGPS", "Compass",
    "VesselName", "VesselLength", "VesselBeam", "VesselDraught", "VesselBowAngle", "AntX", "AntY", "AntZ",
    "CompassX", "CompassY", "CompassZ", "CompassRoll", "CompassPitch", "CompassYaw", "DatumIdCode", "DatumName",
    "DatumDescr", "DatumLat", "DatumLon", "DatumAlt", "NorthSelect", "MagneticVariation", "TrueToGridAngle",
    "VehicleType", "DepthGauge", "Altimeter", "VehicleUnitID", "UseBeacon", "AcoType", "HaveMobile", "HaveXpdrNet",
    "AcoAttSensor", "AcoXdcrPosX", "AcoXdcrPosY", "AcoXdcrPosZ", "AcoXdcrRoll", "AcoXdcrPitch", "AcoXdcrYaw",
    "AttSensCorrRoll", "AttSensCorrPitch", "AttSensCorrYaw", "Kor100FreqIdx", "Kor100IDBits", "AcoUseVOS",
    "AcoUseTAT", "ShipAco", "ShipAcoMode", "ShowSelected", "SnailOn", "NavSrc", "MarkOn", "MarkSize", "SnailLen",
    "SoftVer", "MaxUnits", "MasterUnit", "ResponderUnit", "ValidAllocations", "UnitID", "Name", "Selected",
    "Allocation", "PositionType", "RefPos_Time", "RefPos_Name", "RefPos_Geog", "RefPos_Grid", "CalPos_Time",
    "CalPos_Name", "CalPos_Geog", "CalPos_Grid"};

void ClearRegistry(platform::Registry &reg) {
  for (int i = 0; i < platform::kRegRootCount; ++i) {
    const platform::RegKey root = reg.RootKey(platform::RegRoot(i));
    for (const auto &name : reg.SubKeyNames(root)) reg.DeleteTree(reg.OpenKey(root, name));
  }
}

// The key's tree as settings text, the key's own name left out.
std::string JobText(TRegistryCtrl &store, const std::string &name) {
  TRegMemStream stream;
  Require(RegExportKeyToStream(&stream, store.GetRootKey(), store.GetKeyPath(NavJobKey(name))) == 0);
  std::string text(stream.Data());
  const std::string from = "NavJobs\\" + name;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
    text.replace(at, from.size(), "NavJobs\\*");
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_job_settings");
  static const auto registry = platform::Registry::OpenMemory();
  static TConGlobals globals;
  static TScopedCurrentGlobals current(&globals);
  const auto old = platform::SetDefaultRegistry(registry);
  ClearRegistry(*registry);
  // One transaction an input: a job of 305 units is some twenty thousand
  // writes, each its own commit otherwise.
  Require(registry->Begin() == platform::regOk);
  TRegistryCtrl store;
  store.SetRegistry(registry);
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  store.SetCanCreate(true);

  const std::string key = NavJobKey("In");
  size_t at = 0;
  while (size - at >= 4) {
    const std::string section = kJobSections[data[at] % std::size(kJobSections)];
    const std::string name = kJobValues[data[at + 1] % std::size(kJobValues)];
    const uint8_t kind = data[at + 2] % 3;
    const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
    const uint8_t *bytes = data + at + 4;
    at += 4 + length;
    const std::string where = section.empty() ? key : key + "\\" + section;
    if (kind == 0) {
      store.WriteString(where, name, std::string(reinterpret_cast<const char *>(bytes), length));
    } else if (kind == 1) {
      int32_t v = 0;
      std::memcpy(&v, bytes, std::min(length, sizeof v));
      store.WriteInteger(where, name, v);
    } else {
      store.WriteBinary(where, name, bytes, length);
    }
  }

  TNavJobRec job;
  ReadNavJob(job, &store, key);
  const TMN_TransponderInfoRec &units = job.Config.UnitAllocation;
  Require(units.Units.size() <= size_t(navjobs::kMaxUnits) && units.Units.size() == units.MaxUnits);
  // Read, written, read again: the second write is the first one again.
  WriteNavJob(job, &store, NavJobKey("Once"));
  TNavJobRec once;
  ReadNavJob(once, &store, NavJobKey("Once"));
  WriteNavJob(once, &store, NavJobKey("Twice"));
  TNavJobRec twice;
  ReadNavJob(twice, &store, NavJobKey("Twice"));
  WriteNavJob(twice, &store, NavJobKey("Thrice"));
  Require(JobText(store, "Twice") == JobText(store, "Thrice"));
  Require(registry->Commit() == platform::regOk);
  platform::SetDefaultRegistry(old);
  return 0;
}
