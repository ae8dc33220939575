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
// Grid records are easting, northing, height (x east, y north, z up). The
// vehicle offsets come in the vessel frame of the USBL result, which the
// ship's attitude has turned to true north (x east, y north, z up); they
// and the vessel's lever arms are measured on the ground, so they are
// turned into the grid (its convergence and scale at the ship) before they
// are added to grid positions. The relative and heading-split records stay
// on the ground.
//
// A fix is placed from where the ship was when its record was measured:
// the ship's positions and attitudes are kept for a few seconds with the
// times they came in, on the clock that stamps the records, and the ship is
// interpolated to the record's time.

#include "positioning/processing/KorNavDataRec.h"
#include "positioning/processing/NavFiltLSQProcessor.h"

#include "core/globals/GlobalRecords.h"
#include "core/globals/NavCoord.h"
#include "logging/NavGeometry.h"

#include <array>
#include <deque>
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

  // The ship coordinate's grid position, or its attitude, as it is now
  // came in at `time` (a day count on the clock of the records' stamps),
  // with the speed over the ground its GPS reports (m/s; below 0 none). A
  // time before the last one kept starts the history afresh.
  void NoteShipPosition(double time, double groundSpeed = -1);
  void NoteShipAttitude(double time);
  // The ship's attitude at a time within the history kept, interpolated
  // between the samples around it; past the newest sample, its heading
  // carried on at the ship's turn for at most one sampling interval (the
  // newer time taken as that much past it); false before the history, or
  // past it without two samples.
  bool ShipAttitudeAt(double time, TCompassRec &out) const;
  // The ship coordinate with its grid position and attitude at a time,
  // where the history reaches, and past its newest sample carried on at the
  // ship's speed and turn for at most one interval; what it is now
  // elsewhere.
  TNAVCoord ShipCoordAt(double time) const;
  // The grid's frame at the ship: ground offsets to grid offsets.
  TGridFrame ShipGridFrame() const;

  std::array<std::unique_ptr<TNavFiltLSQProcessor>, kUnitCount> Filters;
  uint8_t Ellipsoid = 9;
  std::array<double, 4> FilterSigmas{1, 1, 1, 0.1};
  TLLRec GPSGeo;
  TNavPose GPSGrid;
  TNAVOffset GPSAntennaOffset;
  TNAVCoord ShipCoord;
  TNAVCoord ShipCoordAtLastFix;
  // The ship as the last record was placed from: where it was at the
  // record's time.
  TNAVCoord ShipCoordAtFix;
  TCompassRec ShipCompass;
  // The platform compass's alignment (roll, pitch, yaw), stored for the
  // window, which adds it to ship attitudes that are not the attitude
  // sensor's own.
  std::array<double, 3> CompassAlignment{};
  // Set by the window while an attitude sensor's report passes through the
  // global state, so that the ship attitude it becomes is told from the
  // platform's own.
  bool AttitudeUpdate = false;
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

private:
  struct TPositionSample {
    double Time;
    TENRec Grid;
    double GroundSpeed; // m/s as the GPS reports it; below 0 none
  };
  struct TAttitudeSample {
    double Time;
    double Heading, Roll, Pitch;
  };
  // How a unit's filter state is held: relative to the transducer, or
  // (with the ship's position known) in the grid from an origin, where a
  // unit standing still stands still for the filter whatever the ship
  // does.
  struct TFilterFrame {
    bool Used = false;
    bool Grid = false;
    TENRec Origin;
  };
  // The frame where grid conversions are the transverse Mercator's; the
  // identity without a position (or through the national grid's engine,
  // absent here, whose conversions give zeros).
  TGridFrame GridFrameAt(const TLLRec &geo, const TENRec &grid) const;
  // The ship's turn (degrees a day, clockwise) over its last attitude
  // samples; 0 without two, or when the newest is older than `since`.
  double ShipTurnRate(double since) const;
  // The ship's grid position carried on from its newest samples to a time
  // past them; false without two samples it can compare.
  bool ShipPositionAhead(double time, TENRec &out) const;
  // A sample's position in the grid of the ship's present zone, so that
  // samples from either side of a zone's edge compare: as it is within the
  // zone and hemisphere (the grid runs on across a latitude band's edge),
  // else put there by its latitude and longitude; false where that cannot
  // be done (a national grid).
  bool InShipZone(const TENRec &sample, TENRec &out) const;
  // Whether the samples come in step with the clock that stamps them, so
  // that the ship may be carried on past the newest (three or more, their
  // newest interval at the rate of the last few; positions at the speed
  // the GPS reports, when it reports one).
  bool PositionsInStep() const;
  bool HeadingsInStep() const;
  // Solves the unit's filter on this record; false when the filtered
  // relative coordinate is to stay as it was.
  void FilterFix(TNavFiltLSQProcessor &filter, TFilterFrame &frame, const TENRec &transducer, const TGridFrame &grid,
                 double time, double slant);

  std::deque<TPositionSample> positions_;
  std::deque<TAttitudeSample> attitudes_;
  std::array<TFilterFrame, kUnitCount> filterFrames_{};
};

// The grid part of a coordinate and back.
TENRec CoordGrid(const TNAVCoord &coord);
void SetCoordGrid(TNAVCoord &coord, const TENRec &grid);
