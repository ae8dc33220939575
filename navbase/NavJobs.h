#pragma once
// Navigation jobs: one survey set-up of the acoustic positioning system (the
// GPS inputs, the vessel or fixed platform with its antenna, compass and
// datum, the vehicle and its sensors, the USBL transducer installation, the
// display sources and the table of acoustic units). A job lives in the
// settings under "NavV4\NavJobs\<name>" and is exported as "job.reg" into
// its folder; "NavV4" also keeps the current job and the ten most recent.
// The job dialogs, the navigation window and the vehicle window read and
// write jobs through these operations.

#include "core/globals/NavCoord.h"

#include <cstdint>
#include <string>
#include <vector>

class TRegistryCtrl;

// The vessel of a job (metres and degrees).
struct TShipParamRec {
  std::string Name;
  double Length = 0;
  double Beam = 0;
  double Draught = 0;
  double BowAngle = 0;
  bool operator==(const TShipParamRec &) const = default;
};

// The GPS settings a job keeps.
struct TGPSInfo {
  uint8_t Ellipsoid = 9;
  uint8_t VertDatum = 0; // shown by the job dialog, not stored with the job
  uint8_t LatLonMsg = 0;
  uint8_t CogSogMsg = 0;
  uint8_t HeadingMsg = 0;
  uint8_t SetTimeMsg = 0;
  bool LLtoEN = false;
  bool IsUTM = false;
  bool ForceUTMZone = false;
  int32_t ForcedUTMZone = 0;
  int32_t LatLonTMO = 2000;
  int32_t COGTMO = 2000;
  int32_t SOGTMO = 2000;
  int32_t HeadingTMO = 2000;
  bool operator==(const TGPSInfo &) const = default;
};

struct TNavPlatformRec {
  uint8_t PlatformType = 0; // 0 fixed platform, 1 vessel
  TNAVCoord Datum;          // its name is the datum's description
  bool HasVessel = false;
  TShipParamRec Vessel;
  bool HaveGPS = false;
  TNAVOffset AntennaOffset;
  uint8_t CompassSource = 0;
  TNAVOffset CompassOffset;
  uint8_t NorthSelect = 0;
  double MagneticVariation = 0;
  double TrueToGridAngle = 0;
  double TotalCorrection = 0;
  bool operator==(const TNavPlatformRec &) const = default;
};

struct TNavVehicleRec {
  uint8_t VehicleType = 0;
  uint8_t CompassSource = 0;
  uint8_t DepthGaugeSource = 0;
  uint8_t AltimeterSource = 0;
  TNAVOffset CompassOffset;
  uint8_t VehicleUnitId = 0;
  uint8_t Spare = 0;
  uint8_t BeaconIndex = 0; // set by the job dialog, never stored
  bool UseBeacon = false;
  bool operator==(const TNavVehicleRec &) const = default;
};

struct TAcoNavRec {
  uint8_t AcoType = 0;
  TNAVOffset XdcrOffset;
  bool HaveMobile = false;
  bool HaveXpdrNet = false;
  double AttSensCorrRoll = 0;
  double AttSensCorrPitch = 0;
  double AttSensCorrYaw = 0;
  uint8_t AttSensor = 0;
  uint8_t Kor100FreqIdx = 0;
  uint8_t Kor100IDBits = 0;
  double UseVOS = 0; // m/s; negative: none
  double UseTAT = 0;
  bool operator==(const TAcoNavRec &) const = default;
};

struct TNavPosSource {
  uint8_t Source = 0;
  uint8_t Spare = 0;
  bool MarkOn = true;
  bool TrailOn = true;
  int32_t MarkSize = 5;
  int32_t TrailLength = 200;
  bool operator==(const TNavPosSource &) const = default;
};

struct TNavAttSource {
  uint8_t Source = 0;
  uint8_t Spare = 0;
  bool operator==(const TNavAttSource &) const = default;
};

// Unit allocations (the roles of the acoustic units) and position types.
enum TMN_Allocation : uint8_t {
  alNil = 0,
  alPellixNavMaster = 1,
  alZephModemMaster = 2,
  alMobileResponder = 3,
  alMobileTransponder = 4,
  alMobileDiveTrack = 5,
  alFixedTransponder = 6,
  alDatumTransponder = 7,
  alHullTransponder = 8,
  alCommsMode1 = 9,
};
const char *AllocationText(uint8_t allocation);     // "nil", "PellixNav Master", ...
const char *PositionTypeText(uint8_t positionType); // "nil", "DropXYZ", ...

struct TMN_TransponderRec {
  uint16_t UnitId = 0;
  std::string Name;
  bool Selected = false;
  uint8_t Flag1 = 0; // not stored
  uint8_t Flag2 = 1; // not stored
  uint8_t Allocation = 0;
  uint8_t PositionType = 0;
  TNAVCoord RefPos;
  TNAVCoord CalPos;
  bool operator==(const TMN_TransponderRec &) const = default;
};

struct TMN_TransponderInfoRec {
  uint8_t SoftVer = 0;
  uint16_t MaxUnits = 0;
  uint16_t MasterUnit = 0;
  uint16_t Reserved = 0;
  int32_t ResponderUnit = -1;
  uint16_t ValidAllocations = 0; // bit n allows allocation n
  std::vector<TMN_TransponderRec> Units;
  bool operator==(const TMN_TransponderInfoRec &) const = default;
};

struct TNavConfigRec {
  TNavPosSource ShipPos;
  TNavAttSource ShipAtt;
  uint8_t ShipAco = 0;
  uint8_t ShipAcoMode = 0;
  TNavPosSource SubPos;
  TNavAttSource SubAtt;
  bool ShowSelected = true;
  TMN_TransponderInfoRec UnitAllocation;
  bool operator==(const TNavConfigRec &) const = default;
};

struct TNavJobRec {
  std::string Name;
  std::string Path;
  std::string Key;
  bool Valid = false;
  bool GPSRead = false;
  bool PlatformRead = false;
  bool VehicleRead = false;
  bool AcousticRead = false;
  TGPSInfo GPS;
  TNavPlatformRec Platform;
  TNavVehicleRec Vehicle;
  TAcoNavRec Acoustic;
  std::string CurrentChart; // "Charts\CurrentChart", the job dialog's own
  bool NavConfigRead = false;
  TNavConfigRec Config;
  bool operator==(const TNavJobRec &) const = default;
};

// A navigation point as the chart keeps it.
struct TNAVPoint {
  int32_t IdCode = 0;
  TDateTime Time = 0;
  std::string Name;
  uint8_t GridType = 0;
  double Latitude = 0;
  double Longitude = 0;
  double Height = 0;
  double Easting = 0;
  double Northing = 0;
  double GridHeight = 0;
  char ZoneLetter = 0;
  int32_t ZoneNumber = 0;
  bool operator==(const TNAVPoint &) const = default;
};

namespace navjobs {
constexpr const char *kNavRoot = "NavV4";
constexpr const char *kJobsKey = "NavV4\\NavJobs\\";
constexpr int kRecentSlots = 10;
// The longest job name: it names a folder, and a file system holds names of
// at most 255 bytes.
constexpr int kMaxNameBytes = 255;
// The most units a job's unit table holds: one per unit slot (the responder,
// 300 transponders, three beacons and the INS).
constexpr int32_t kMaxUnits = 305;
} // namespace navjobs

// The job's settings key.
std::string NavJobKey(const std::string &name);
// Why a name cannot be a job's (it becomes a settings key and a folder):
// empty when it can.
std::string NavJobNameFault(const std::string &name);

// Reading and writing a job under its key. A job is valid when its GPS and
// Platform sections were read; a unit position whose text is not numbers
// makes it not loaded (false).
bool ReadNavJob(TNavJobRec &job, TRegistryCtrl *store, const std::string &key);
void WriteNavJob(const TNavJobRec &job, TRegistryCtrl *store, const std::string &key);
bool ReadJobGPS(TGPSInfo &gps, TRegistryCtrl *store, const std::string &key);
bool ReadJobPlatform(TNavPlatformRec &platform, TRegistryCtrl *store, const std::string &key);
bool ReadJobVehicle(TNavVehicleRec &vehicle, TRegistryCtrl *store, const std::string &key);
bool ReadJobNavConfig(TNavConfigRec &config, TRegistryCtrl *store, const std::string &key);
bool ReadJobAcoustic(TAcoNavRec &acoustic, TRegistryCtrl *store, const std::string &key);
void WriteJobGPS(const TGPSInfo &gps, TRegistryCtrl *store, const std::string &key);
void WriteJobPlatform(const TNavPlatformRec &platform, TRegistryCtrl *store, const std::string &key);
void WriteJobNavConfig(const TNavConfigRec &config, TRegistryCtrl *store, const std::string &key);
void WriteJobVehicle(const TNavVehicleRec &vehicle, TRegistryCtrl *store, const std::string &key);
void WriteJobAcoustic(const TAcoNavRec &acoustic, TRegistryCtrl *store, const std::string &key);
void WriteJobAcousticCorrections(const TAcoNavRec &acoustic, TRegistryCtrl *store, const std::string &key);

void InitUnitAllocation(TMN_TransponderInfoRec &table);
// False (nothing read) without "SoftVer"; also false when a unit's position
// text is not numbers.
bool ReadUnitAllocation(TRegistryCtrl *store, const std::string &key, TMN_TransponderInfoRec &table);
void WriteUnitAllocation(TRegistryCtrl *store, const std::string &key, const TMN_TransponderInfoRec &table);
// False when a "_Geog" or "_Grid" text holds items that are not numbers.
bool ReadNavCoordValues(TRegistryCtrl *store, const std::string &key, const std::string &prefix, TNAVCoord &coord);
void WriteNavCoordValues(TRegistryCtrl *store, const std::string &key, const std::string &prefix,
                         const TNAVCoord &coord);

// The datum's grid position from its latitude and longitude, or the reverse.
void ConvertDatumPosition(TNAVCoord &datum, bool toGrid);
void ClearNavJob(TNavJobRec &job);
void NavCoordToNavPoint(const TNAVCoord &coord, TNAVPoint &point);

// Where the job's files go: its path and name joined.
std::string NavJobFolder(const TNavJobRec &job);
// Writes the job's settings tree as "job.reg" into its folder (made when
// missing); false with the reason in `error`.
bool ExportNavJob(TRegistryCtrl *store, const TNavJobRec &job, std::string &error);

// Current and recent jobs, in "NavV4".
void SetCurrentNavJob(TRegistryCtrl *store, const std::string &name, const std::string &path);
// After a save: the job goes into the next recent slot (1 to 10, round).
void RememberRecentNavJob(TRegistryCtrl *store, const std::string &name, const std::string &path);
struct TRecentNavJob {
  std::string Name;
  std::string Path;
  bool operator==(const TRecentNavJob &) const = default;
};
// Slots 1 to 10 (empty names for unused slots).
std::vector<TRecentNavJob> ReadRecentNavJobs(TRegistryCtrl *store);

// Text helpers of the job dialogs.
double NavStrToFloat(const std::string &text, bool &error);
int32_t NavStrToInt(const std::string &text, bool &error);
// format: "%[width][.precision]f" or "%[width]d" ("%f" has two decimals).
std::string NavFormatFloat(const std::string &format, const std::string &text);
std::string NavFormatInt(const std::string &format, const std::string &text);
