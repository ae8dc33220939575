#include "positioning/processing/KORNAVCalcProcessor.h"

#include "core/base/DateTime.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/ConGlobals.h"
#include "logging/CoordinateEngine.h"
#include "logging/Geodesy.h"
#include "platform/Trace.h"

#include <cmath>
#include <numbers>

namespace {
constexpr double kJumpLimit = 20;  // m: a larger reference-point move is not a displacement
constexpr double kRangeGate = 0.1; // filtered range may differ from the slant range by 10 %
} // namespace

TENRec CoordGrid(const TNAVCoord &coord) {
  TENRec g;
  g.East = coord.Easting;
  g.North = coord.Northing;
  g.Height = coord.GridHeight;
  g.Band = coord.ZoneLetter;
  g.Zone = coord.Zone;
  return g;
}

void SetCoordGrid(TNAVCoord &coord, const TENRec &grid) {
  coord.Easting = grid.East;
  coord.Northing = grid.North;
  coord.GridHeight = grid.Height;
  coord.ZoneLetter = grid.Band;
  coord.Zone = grid.Zone;
}

TKORNAVCalcProcessor::TKORNAVCalcProcessor() {
  for (auto &filter : Filters) {
    filter = std::make_unique<TNavFiltLSQProcessor>();
    SetupFilter(*filter);
    filter->SetStatePosition(0, 0, 0);
  }
}

TKORNAVCalcProcessor::~TKORNAVCalcProcessor() {
  platform::Trace("KORNAVCalcProcessor Destroy #1");
  for (auto &filter : Filters) filter.reset();
  platform::Trace("KORNAVCalcProcessor Destroy #2");
}

void TKORNAVCalcProcessor::SetupFilter(TNavFiltLSQProcessor &filter) {
  const TResMapArray states = {plcoordX, plcoordY, plcoordZ, plVelX, plVelY, plVelZ};
  filter.DefineStations({plcoordX, plcoordY, plcoordZ, plrange}, states, states);
  filter.DefineStation("pX ", 0, 1, plcoordX, 0, 0, 0);
  filter.DefineStation("pY ", 1, 1, plcoordY, 0, 0, 0);
  filter.DefineStation("pZ ", 2, 1, plcoordZ, 0, 0, 0);
  filter.DefineStation("Rng", 3, 0.1, plrange, 0, 0, 0);
  filter.DefineStateStation("fpX", 0, 100, plcoordX);
  filter.DefineStateStation("fpY", 1, 100, plcoordY);
  filter.DefineStateStation("fpZ", 2, 100, plcoordZ);
  filter.DefineStateStation("fvX", 3, 1, plVelX);
  filter.DefineStateStation("fvY", 4, 1, plVelY);
  filter.DefineStateStation("fvZ", 5, 1, plVelZ);
  filter.SetProcessNoise(0.25, 0.25, 0.25);
  filter.ResetStateCovariance();
  filter.SetTimeStep(0.999);
  filter.RefreshWeights();
}

void TKORNAVCalcProcessor::SetShipCoord(const TNAVCoord &coord) {
  ShipCoord = coord;
  CurrentGlobals->SetShipCoord(ShipCoord);
}

void TKORNAVCalcProcessor::SetShipAttitude(const TCompassRec &rec) {
  ShipCompass = rec;
  ShipCoord.Roll = rec.Roll;
  ShipCoord.Pitch = rec.Pitch;
  ShipCoord.Heading = rec.Heading;
}

void TKORNAVCalcProcessor::SetCompassAlignment(double roll, double pitch, double yaw) {
  CompassAlignment = {roll, pitch, yaw};
}

void TKORNAVCalcProcessor::SetShipHeading(double heading) {
  ShipCompass.Heading = heading;
  ShipCoord.Heading = heading;
}

void TKORNAVCalcProcessor::SetGridConversionOn(bool on) {
  GridConversionOn = on;
  SelectGridMode();
}

void TKORNAVCalcProcessor::SetForceUTM(bool on) {
  ForceUTM = on;
  SelectGridMode();
}

void TKORNAVCalcProcessor::SelectGridMode() {
  if (!GridConversionOn)
    GridMode = 1;
  else if (Ellipsoid == 0)
    GridMode = ForceUTM ? 2 : 3;
  else if (Ellipsoid == 9)
    GridMode = ForceUTM ? 2 : 4;
  else
    GridMode = 2;
}

void TKORNAVCalcProcessor::GeoToGrid(TENRec &grid, const TLLRec &geo) const {
  if (GridMode < 4)
    LatLongToUTM(grid, geo, Ellipsoid);
  else
    GIQLatLongToGrid(grid, geo, NationalGrid);
  grid.Height = geo.Height;
}

void TKORNAVCalcProcessor::GridToGeo(TLLRec &geo, const TENRec &grid) const {
  if (grid.East != 0 && grid.North != 0) {
    if (GridMode < 4)
      UTMToLatLong(geo, grid, Ellipsoid);
    else
      GIQGridToLatLong(geo, grid, NationalGrid);
  }
  geo.Height = grid.Height;
}

void TKORNAVCalcProcessor::SetShipGPSPosition(double latitude, double longitude, double height) {
  GPSGeo = TLLRec{latitude, longitude, height};
  if (latitude != 0 || longitude != 0) GeoToGrid(GPSGrid.Position, GPSGeo);
  GPSGrid.Position.Height = GPSAntennaOffset.Z;
  GPSGrid.A = ShipCoord.Roll;
  GPSGrid.B = ShipCoord.Pitch;
  GPSGrid.C = ShipCoord.Heading;
  TENRec antenna;
  antenna.East = GPSAntennaOffset.X;
  antenna.North = GPSAntennaOffset.Y;
  antenna.Height = GPSAntennaOffset.Z;
  TNavPose reference;
  RemoveRotatedOffset(GPSGrid, antenna, reference);
  reference.Position.Height = 0;
  reference.Position.Band = GPSGrid.Position.Band;
  reference.Position.Zone = GPSGrid.Position.Zone;
  SetCoordGrid(ShipCoord, reference.Position);
  ShipCoord.Roll = reference.A;
  ShipCoord.Pitch = reference.B;
  ShipCoord.Heading = reference.C;
  GridToGeo(ShipCoord.Geo, CoordGrid(ShipCoord));
  ShipCoord.Geo.Height = 0;
  CurrentGlobals->SetShipCoord(ShipCoord);
}

double TKORNAVCalcProcessor::LocalToUtcTime(double time) {
  if (!std::isfinite(time)) return time;
  if (time >= 1) return LocalToUTC(time);
  // A time of day without its date: the offset of today at that time.
  const double today = Date();
  const double utc = LocalToUTC(today + time) - today;
  return utc - std::floor(utc);
}

bool TKORNAVCalcProcessor::LoadNavMessage(const TConMsg &msg, bool useMessageTime) {
  const ByteSpan body = msg.Body();
  if (body.size() < TKorNavDataRec::kSize) return false;
  std::copy(body.begin(), body.begin() + TKorNavDataRec::kSize, NavMessage.Bytes.begin());
  const double recordTime = NavMessage.TimeStamp();
  if (useMessageTime)
    FixTime = recordTime >= 1.0 ? recordTime : msg.Stamp();
  else
    FixTime = LocalToUtcTime(recordTime);
  return true;
}

void TKORNAVCalcProcessor::ProcessNavRecord(const TKorNavDataRec &record) {
  WorkingRecord = record;
  VehicleOffset.Position = TENRec{};
  VehicleOffset.Position.East = record.VesselX();
  VehicleOffset.Position.North = record.VesselY();
  VehicleOffset.Position.Height = record.VesselZ();
  VehicleOffset.A = VehicleCompass.Roll;
  VehicleOffset.B = VehicleCompass.Pitch;
  VehicleOffset.C = VehicleCompass.Heading;

  // Movement of the reference point since the last fix; a jump is a new
  // start, not a movement. It is kept for whoever reads it, but it is no part
  // of the vehicle's offset: the head measured that offset from where the
  // transducer is now, and the absolute position below starts from there, so
  // adding the ship's travel would count it twice.
  const TENRec ship = CoordGrid(ShipCoord), lastShip = CoordGrid(ShipCoordAtLastFix);
  TENRec moved;
  if (PositionDistance(lastShip, ship) <= kJumpLimit) SubPositionOffset(ship, lastShip, moved);
  SetCoordGrid(Displacement, moved);

  TENRec relative = VehicleOffset.Position;
  SetCoordGrid(VehicleRelRaw, relative);
  VehicleRelRaw.Roll = VehicleOffset.A;
  VehicleRelRaw.Pitch = VehicleOffset.B;
  VehicleRelRaw.Heading = VehicleOffset.C;

  if (record.Kind() == kornavrec::kUSBLFix) {
    const uint16_t unit = record.UnitId();
    if (unit >= kUnitCount || !Filters[unit]) return;
    TNavFiltLSQProcessor &filter = *Filters[unit];
    const double time = record.TimeStamp();
    const double slant = record.SlantRange();
    filter.SetObservation(0, time, VehicleRelRaw.Easting);
    filter.SetObservation(1, time, VehicleRelRaw.Northing);
    filter.SetObservation(2, time, VehicleRelRaw.GridHeight);
    filter.SetObservation(3, time, slant);
    for (int i = 0; i < 4; ++i) filter.SetStationSigma(i, FilterSigmas[size_t(i)]);
    if (filter.Prepare(time)) {
      if (filter.Solve()) {
        TENRec filtered = relative;
        filtered.East = filter.X;
        filtered.North = filter.Y;
        filtered.Height = filter.Z;
        SetCoordGrid(VehicleRelFilt, filtered);
        VehicleRelFilt.Roll = VehicleRelRaw.Roll;
        VehicleRelFilt.Pitch = VehicleRelRaw.Pitch;
        VehicleRelFilt.Heading = VehicleRelRaw.Heading;
        const double r = PositionMagnitude(filtered);
        if (!(std::fabs(r - slant) <= kRangeGate * slant)) VehicleRelFilt = VehicleRelRaw;
      } else {
        VehicleRelFilt = VehicleRelRaw;
      }
    }
  }

  TNavPose shipPose;
  shipPose.Position = ship;
  shipPose.A = ShipCoord.Roll;
  shipPose.B = ShipCoord.Pitch;
  shipPose.C = ShipCoord.Heading;
  TNavPose transducer;
  ApplyRotatedOffset(shipPose, TransducerOffsets.Position, transducer);
  transducer.Position.Band = ship.Band;
  transducer.Position.Zone = ship.Zone;
  SetCoordGrid(TransducerCoord, transducer.Position);
  TransducerCoord.Roll = transducer.A;
  TransducerCoord.Pitch = transducer.B;
  TransducerCoord.Heading = transducer.C;
  GridToGeo(TransducerCoord.Geo, transducer.Position);

  auto absolute = [&](const TNAVCoord &rel, TNAVCoord &out) {
    TENRec abs;
    AddPositionOffset(transducer.Position, CoordGrid(rel), abs);
    SetCoordGrid(out, abs);
    GridToGeo(out.Geo, abs);
    out.Time = FixTime;
  };
  absolute(VehicleRelRaw, VehicleAbsRaw);
  absolute(VehicleRelFilt, VehicleAbsFilt);

  // Across and along the vessel's heading: the offset's bearing from grid
  // north (atan2 of easting over northing) less the heading.
  const double h = ShipCoord.Heading * std::numbers::pi / 180;
  auto split = [h, this](const TNAVCoord &rel, const TNAVCoord &abs, TNAVCoord &out) {
    const double x = rel.Easting, y = rel.Northing;
    const double c = std::sqrt(x * x + y * y);
    double a = std::atan2(x, y) - h;
    if (a < 0) a += 2 * std::numbers::pi;
    out.Easting = c * std::sin(a);
    out.Northing = c * std::cos(a);
    out.GridHeight = abs.GridHeight;
    out.Time = FixTime;
  };
  split(VehicleRelFilt, VehicleAbsFilt, HeadingSplitFilt);
  split(VehicleRelRaw, VehicleAbsRaw, HeadingSplitRaw);
  ShipCoordAtLastFix = ShipCoord;
}
