#pragma once
// Records that the device-data processors fill and the global-state node
// publishes. The node copies them whole; their inner meaning belongs to the
// processors and windows that fill and read them. Records that travel byte
// for byte (attitude, compass) have their fixed layouts here as well.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"

#include <array>
#include <cstdint>
#include <string>

// Geographic position: degrees, north and east positive, and a height; the
// 24-byte position record of GPS fixes and sonar plots.
struct TLLRec {
  double Lat = 0;
  double Lon = 0;
  double Height = 0;
  bool operator==(const TLLRec &) const = default;
};

// Degrees and minutes; the flags are 1 south and 1 west.
struct TDegMinRec {
  double LatDeg = 0;
  double LatMin = 0;
  uint8_t South = 0;
  double LonDeg = 0;
  double LonMin = 0;
  uint8_t West = 0;
  double Height = 0;
  bool operator==(const TDegMinRec &) const = default;
};

// The user's datum, described as the shift from it to WGS 84.
struct TUserDatumChangeInfo {
  std::string Name;
  double A = 6378137.0;   // semi-major axis, m
  double InvFlat = 297.0; // inverse flattening
  double DX = 89.5;       // m
  double DY = 93.8;       // m
  double DZ = 123.1;      // m
  double RX = 0;          // arc-seconds
  double RY = 0;          // arc-seconds
  double RZ = 0.156;      // arc-seconds
  double Scale = -1.2;    // parts per million
  bool operator==(const TUserDatumChangeInfo &) const = default;
};

// Coordinate mode of the positioning system: absolute or relative.
enum TUSBLMode : uint8_t { umAbs = 0, umRel = 1 };

// The 18-byte attitude record of the head protocol.
struct TAttData {
  static constexpr size_t kSize = 18;
  uint32_t Time = 0;  // time of day, ms (offset 0)
  uint16_t Word4 = 0; // carried unchanged (offset 4)
  uint32_t Word6 = 0; // carried unchanged (offset 6)
  int32_t Roll = 0;   // degrees x 1000 (offset 10)
  int32_t Pitch = 0;  // degrees x 1000 (offset 14)
  bool operator==(const TAttData &) const = default;

  // From 18 bytes; false (record left alone) when fewer are given.
  bool Load(ByteSpan data);
  void Store(MutableByteSpan out) const; // 18 bytes
};

// The 88-byte compass record (heading, attitude and magnetometer values).
struct TCompassRec {
  static constexpr size_t kSize = 88;
  // Bits of Flags.
  static constexpr uint8_t cfHeading = 0x01, cfRoll = 0x02, cfPitch = 0x04, cfTemperature = 0x08, cfMagField = 0x10,
                           cfHeave = 0x20, cfAttitudeRec = 0x40;
  double Heading = 0; // degrees (offset 0)
  double Roll = 0;    // degrees (offset 8)
  double Pitch = 0;   // degrees (offset 16)
  double Heave = 0;   // offset 24
  uint8_t Flags = 0;  // offset 32
  double MagX = 0;    // offset 40
  double MagY = 0;
  double MagZ = 0;
  double Temperature = 0; // offset 64
  int32_t ErrorCode = 0;  // offset 72
  bool operator==(const TCompassRec &) const = default;

  bool Load(ByteSpan data); // false when fewer than 88 bytes
  void Store(MutableByteSpan out) const;
};

// The inertial unit's headings as the global state holds them for the
// windows that steer by the vehicle's heading: whether a unit is present,
// the state it is in, which of its three heading records are valid, the
// records themselves and the record it gives in any other state.
struct TINSHeadingState {
  bool Present = false;
  uint8_t State = 0; // 1, 3 and 5 choose the first, second and third record
  std::array<bool, 3> Valid{};
  std::array<TCompassRec, 3> Headings{};
  TCompassRec Default;
  bool operator==(const TINSHeadingState &) const = default;

  // The record the unit's state gives (state 1, 3 or 5 with that record's
  // valid flag; otherwise the default record); nullptr without a unit.
  const TCompassRec *Heading() const;
};

// The GPS processor's result for one sentence.
struct TGPSFixRec {
  // Bits of Present.
  static constexpr uint8_t gpLatitude = 0x01, gpLongitude = 0x02, gpCourse = 0x04, gpSpeed = 0x08, gpHeading = 0x10,
                           gpTime = 0x20, gpAltitude = 0x40, gpAttitude = 0x80;
  uint8_t PositionSource = 0;    // 1 GLL, 2 RMC, 3 GGA
  uint8_t CourseSpeedSource = 0; // 1 RMC, 2 VTG
  uint8_t HeadingSource = 0;     // 1 $GPHDT, 2 $HEHDT, 3 $PASHR
  uint8_t TimeSource = 0;        // 1 GLL, 2 RMC, 3 GGA, 4 ZDA
  TLLRec Position;
  double Course = 0;
  double Speed = 0;
  double Heading = 0;
  TDateTime Time = 0; // UTC
  uint8_t Present = 0;
  TCompassRec HeadingCompass;
  double HeadingAccuracy = 0;
  double RollAccuracy = 0;
  double PitchAccuracy = 0;
  int32_t Quality = 0;
  bool operator==(const TGPSFixRec &) const = default;
};

// One navigation beacon.
struct TNavBeaconRec {
  std::string Name;
  uint8_t Node = 0;
  TDateTime Time = 0;
  double Latitude = 0;
  double Longitude = 0;
  double Height = 0;
  double Easting = 0;
  double Northing = 0;
  uint8_t GridLetter = '0';
  int32_t Zone = 0;
  double ExtraValue1 = 0;
  double ExtraValue2 = 0;
  double Depth = 0;
  bool Updated = false; // the valid flag
  bool operator==(const TNavBeaconRec &) const = default;
};
using TNavBeacons = std::array<TNavBeaconRec, 3>;

// A target marker from an outside survey system.
struct TMarkerRec {
  std::string Ident;
  int32_t TargetNumber = 0;
  TDegMinRec Position;
  std::string TargetName;
  TDateTime Time = 0; // UTC
  bool operator==(const TMarkerRec &) const = default;
};

// One value of an auxiliary sensor line with its present flag.
struct TAuxValue {
  double Value = 0;
  bool Present = false;
  bool operator==(const TAuxValue &) const = default;
};

// The values of one auxiliary sensor line.
struct TAuxDataRec {
  // Bits of Present (pressure is the fourth slot but bit 5).
  static constexpr uint8_t apDepth = 0x01, apAltitude = 0x02, apHeading = 0x04, apPitch = 0x08, apRoll = 0x10,
                           apPressure = 0x20, apTurns = 0x40, apCamTilt = 0x80;
  std::string Text;
  TAuxValue Depth, Altitude, Heading, Pressure, Pitch, Roll, Turns, CamTilt;
  uint8_t Present = 0;
  bool operator==(const TAuxDataRec &) const = default;
};

// The pipe tracker's values.
struct TPipetrackerRec {
  uint8_t PipeFlags = 0; // bit 0 lateral, 1 vertical, 2 altitude, 3 burial
  double Lateral = 0;
  double Vertical = 0;
  double PipeAltitude = 0;
  double Burial = 0;
  bool operator==(const TPipetrackerRec &) const = default;
};

// A vehicle's AIM record.
struct TAIMRec {
  int32_t A = 0;
  int32_t B = 0;
  bool E = false;
  bool F = false;
  int32_t C = 1;
  int32_t D = 1;
  bool operator==(const TAIMRec &) const = default;
};

// Range and bearing from the vessel to the operator's navigation target.
struct TNavTargetRec {
  double Bearing = 0; // degrees
  double Range = 0;
  uint8_t Kind = 0;
  bool operator==(const TNavTargetRec &) const = default;
};

// Selected positioning units: unit n is bit (n mod 8) of byte (n div 8).
using TKor100ID_Set = std::array<uint8_t, 32>;

// The 27-byte transponder/sonar synchronisation block of the global state:
// the positioning head node writes it, the sonar heads and windows read it.
namespace txpdrsync {
constexpr size_t SyncOn = 0;              // boolean, the "TxpdrSyncOn" setting
constexpr size_t SonarPublishesRange = 1; // boolean: the sonar window keeps SonarRangeScale current
constexpr size_t SonarRangeScale = 2;     // int32
constexpr size_t PingInProgress = 6;      // boolean
constexpr size_t PingTime = 7;            // double, day count
constexpr size_t Latency = 15;            // int32, ms ("TxpdrSyncLatency")
} // namespace txpdrsync

// One multibeam sonar of the selection.
struct TTalmiraSelectionRec {
  uint16_t Id = 0;  // sonar identifier
  uint8_t Node = 0; // 100..109
  uint8_t Spare = 0;
  bool operator==(const TTalmiraSelectionRec &) const = default;
};
using TTalmiraSelection = std::array<TTalmiraSelectionRec, 10>; // entries 1..10

// One entry of the sonar-plot table: where a sonar is and what it covers.
struct TSonarPlotRec {
  static constexpr size_t kSize = 72;
  TLLRec Position;
  int32_t Range = 0; // the plot's range units / 10
  uint8_t Units = 0; // display-unit byte
  double Heading = 0;
  bool HeadingFromCompass = false;
  double Sector1 = 0; // 6400 counts per turn
  double Sector2 = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  bool operator==(const TSonarPlotRec &) const = default;

  // The stored 72 bytes (unused bytes 0).
  void Store(MutableByteSpan out) const;
  bool Load(ByteSpan data);
};

// The current navigation job as the compass routing sees it. The navigation
// window sets the global node's NavJob to its job while one is loaded.
class TNavJobInfo {
public:
  virtual ~TNavJobInfo() = default;
  virtual bool JobValid() const = 0;
  // 0 none, 1 USBL transducer compass, 2 ship compass, 3 GPS heading.
  virtual uint8_t ShipHeadingSource() const = 0;
  // 0 none, 1 vehicle compass, 2 sub compass, 3 vehicle AHRS, 4 aux
  // compass, 5 INS compass.
  virtual uint8_t VehicleHeadingSource() const = 0;
};
