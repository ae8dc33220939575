#pragma once
// The fix calculation of the positioning head: from the vessel's GPS
// position and attitude, the GPS antenna and transducer offsets and each
// navigation record's vehicle offset it keeps the vessel reference point,
// the transducer position, the vehicle's position relative to the
// transducer (raw and through the unit's filter), its absolute position in
// grid and geographic form, and the offsets split across and along the
// vessel's heading. One filter per unit ID smooths that unit's fixes. The
// navigation window sets the vessel inputs and reads the records directly.
//
// Grid records are easting, northing, height (x east, y north, z up); the
// vehicle offsets come in the vessel frame of the USBL result (x starboard,
// y forward, z up).

#include "positioning/processing/KorNavDataRec.h"
#include "positioning/processing/NavFiltLSQProcessor.h"

#include "core/globals/GlobalRecords.h"
#include "core/globals/NavCoord.h"
#include "logging/NavGeometry.h"

#include <array>
#include <memory>

class TConMsg;

class TKORNAVCalcProcessor {
public:
  static constexpr int kUnitCount = 256;

  TKORNAVCalcProcessor();
  ~TKORNAVCalcProcessor();
  TKORNAVCalcProcessor(const TKORNAVCalcProcessor &) = delete;
  TKORNAVCalcProcessor &operator=(const TKORNAVCalcProcessor &) = delete;

  static void SetupFilter(TNavFiltLSQProcessor &filter);

  TNAVCoord GetShipCoord() const { return ShipCoord; }
  void SetShipCoord(const TNAVCoord &coord);
  void SetShipAttitude(const TCompassRec &rec);
  void SetVehicleAttitude(const TCompassRec &rec) { VehicleCompass = rec; }
  void SetShipGPSPosition(double latitude, double longitude, double height);
  double GetGPSFixTime() const { return ShipCoord.Time; }
  void SetGPSFixTime(double time) { ShipCoord.Time = time; }
  void SetCompassAlignment(double roll, double pitch, double yaw);
  double GetShipHeading() const { return ShipCompass.Heading; }
  void SetShipHeading(double heading);
  // Offset X, Y, Z of the transducer from the reference point, then its
  // three alignment angles (the 56-byte positioned-attitude block).
  void SetTransducerOffsets(const TNavPose &offsets) { TransducerOffsets = offsets; }
  void SetGridConversionOn(bool on);
  void SetForceUTM(bool on);
  void SelectGridMode();
  void GeoToGrid(TENRec &grid, const TLLRec &geo) const;
  void GridToGeo(TLLRec &geo, const TENRec &grid) const;
  // Copies the navigation record from a message body (type 52) and sets the
  // fix time; false, nothing changed, for a body shorter than the record.
  bool LoadNavMessage(const TConMsg &msg, bool useMessageTime);
  void ProcessNavRecord(const TKorNavDataRec &record);
  // A local time (with its date) to UTC with the offset of that instant; a
  // time of day alone is taken on today's date and stays a time of day.
  static double LocalToUtcTime(double time);

  std::array<std::unique_ptr<TNavFiltLSQProcessor>, kUnitCount> Filters;
  uint8_t Ellipsoid = 9;
  std::array<double, 4> FilterSigmas{1, 1, 1, 0.1};
  TLLRec GPSGeo;
  TNavPose GPSGrid;
  TNAVOffset GPSAntennaOffset;
  TNAVCoord ShipCoord;
  TNAVCoord ShipCoordAtLastFix;
  TCompassRec ShipCompass;
  std::array<double, 3> CompassAlignment{};
  TNAVCoord TransducerCoord;
  TNAVCoord VehicleRelRaw;
  TNAVCoord VehicleRelFilt;
  TNAVCoord Displacement;
  TNAVCoord VehicleAbsFilt;
  TNAVCoord HeadingSplitFilt;
  TNAVCoord VehicleAbsRaw;
  TNAVCoord HeadingSplitRaw;
  TCompassRec VehicleCompass;
  TNavPose TransducerOffsets;
  TKorNavDataRec WorkingRecord;
  TNavPose VehicleOffset;
  bool GridConversionOn = false;
  bool ForceUTM = false;
  uint8_t GridMode = 1;
  uint8_t NationalGrid = 0;
  TKorNavDataRec NavMessage;
  double FixTime = 0;
};

// The grid part of a coordinate and back.
TENRec CoordGrid(const TNAVCoord &coord);
void SetCoordGrid(TNAVCoord &coord, const TENRec &grid);
