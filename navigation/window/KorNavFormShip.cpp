// The navigation window's ship and beacon positions: the ship's GPS (or
// the job's fixed datum) on the chart's ship track and as the PPI's
// position, and the remote navigation beacons B301..B303 on their unit
// tracks, in the navigation grid and the PPI history.

#include "navigation/window/KorNavForm.h"

#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "ins/ConSolvane.h"
#include "logging/Geodesy.h"
#include "logging/LogFileFormat.h"
#include "logging/NavGeometry.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/SonPlot.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>
#include <cmath>
#include <numbers>

std::optional<double> BeaconHorizontalRange(double slant, double depth, double east, double north) {
  if (slant != 0) {
    if (depth == 0) return slant;
    const double squares = slant * slant - depth * depth;
    // A depth beyond the slant range has no horizontal range.
    if (squares < 0) return std::nullopt;
    return std::sqrt(squares);
  }
  const double sum = east * east + north * north;
  return sum > 0 ? std::sqrt(sum) : 0.0;
}

namespace {

TConGlobals &ShipGlobals(TConGlobals *g) { return g ? *g : *CurrentGlobals; }

bool InsideGlobe(double lat, double lon) { return lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180; }

} // namespace

void TbaKorNavForm::PlotShipPosition(bool fromGps, const TLLRec &position) {
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  TConGlobals &g = ShipGlobals(context_.Globals);
  calc.SetShipGPSPosition(position.Lat, position.Lon, position.Height);
  calc.SetGPSFixTime(fromGps ? g.GPSData().Time : ToUTCHour(Now()));
  // With the speed the GPS reports, which tells a ship carried on past its
  // newest position from one whose positions come in bursts.
  calc.NoteShipPosition(ShipSampleTime(), fromGps && g.GPSSpeedValid() ? g.GPSSpeed() * 1852.0 / 3600 : -1);

  // The PPI is centred on the transducer: the job's installation offsets
  // turned by the ship's attitude, into the grid, and added to the ship's
  // grid position.
  const TNAVCoord ship = calc.GetShipCoord();
  const TENRec shipGrid{ship.Easting, ship.Northing, ship.GridHeight, ship.ZoneLetter, ship.Zone};
  const TNAVOffset &xo = CurrentJob.Acoustic.XdcrOffset;
  TENRec turned, xdcr;
  RotateByAngles(TENRec{xo.X, xo.Y, xo.Z, 0, 0}, ship.Roll, ship.Pitch, ship.Heading, turned);
  AddPositionOffset(shipGrid, calc.ShipGridFrame().ToGrid(turned), xdcr);
  TLLRec xdcrGeo;
  calc.GridToGeo(xdcrGeo, xdcr);
  xdcrGeo.Height = xdcr.Height;
  ppi_->SetSonarPosition(xdcrGeo);
  shipPositionKnown_ = true;
  if (fromGps) shipGpsArrived_ = true;

  // On the ship-relative chart the ship is the origin, where its units are
  // placed from; on a world chart it is its grid position.
  TChartDisplay &chart = *chart_;
  TTrackPointManager &m = chart.Manager();
  const bool relative = chart.IsRelativeChart();
  UpdatePlatformNavPoint(relative);
  // A vessel is where its fix puts it (a fixed platform's place is its
  // datum, which the line above took).
  if (!relative && CurrentJob.Platform.PlatformType != 0) vesselGrid_ = shipGrid;
  auto point = TTrackPoint::CreateSymbol(chart.GetUnitMarkerShape(kShipSlot), false, chart.GetShipTrailColour(),
                                         chart.GetShipMarkerColour(), m.ShipSymbolSize());
  point->SetName(std::to_string(ship.IdCode));
  point->SetEllipsoid(uint8_t(chart.ChartEllipsoid()));
  point->SetGridPosition(shipGrid);
  if (relative) {
    // The point keeps the ship's latitude and longitude, as the units do.
    const TGeoRec geo = point->GeoPos();
    point->SetGridPosition(vesselGrid_);
    point->SetGeoRecord(geo);
  }
  // The markers, world positions, stand at their offset from the ship on
  // the ship-relative chart, whenever it is shown.
  NoteRelativeOrigin();
  point->SetTimeStamp(ship.Time);
  point->SetIsMarker(false);
  if (!ShipTrailPaused) m.AddPoint(TTrackPointManager::pkShip, std::move(point), 0);
  // The range rings stand on the transducer, wherever the ship has got to.
  chart.SetPPIPosition(vesselGrid_);
  UpdatePPICentre();
  const int centre = cbAutoCentre_->currentIndex();
  if (centre == 1) {
    chart.CentreOn(vesselGrid_);
  } else {
    const uint8_t shipShape = chart.GetUnitMarkerShape(kShipSlot);
    if (shipShape == 5 || shipShape == 7) chart.RedrawAll();
  }
  if (headTimedOut_) conKorNav1_->FixUsable = false;
  if (fromGps && !conKorNav1_->FixUsable) UpdateNavigationFix(true, true, 0);
  ShowShipPosition(fromGps);
  // With the ship's position the world frame the operator chose can be
  // shown.
  RestoreTrackedTypeChoice();
}

TDateTime TbaKorNavForm::ShipSampleTime() const {
  const TBasicConExchange *x = conKorNav1_->Connection();
  const TDateTime stamp = x ? x->DeliveringStamp() : 0;
  return stamp > 0 ? stamp : conKorNav1_->CurrentTime();
}

void TbaKorNavForm::SetShipPosHeading(const char *text) {
  if (QTableWidgetItem *h = grShipPos_->horizontalHeaderItem(0)) h->setText(QString::fromLatin1(text));
}

void TbaKorNavForm::GPSStateChanged() {
  TConGlobals &g = ShipGlobals(context_.Globals);
  const bool vessel = CurrentJob.Platform.PlatformType != 0;
  if (!vessel && !CurrentJob.Platform.HaveGPS) return;
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  if (calc.GetGPSFixTime() == g.GPSData().Time) return;
  if (CurrentJob.Platform.HaveGPS) {
    // The heading that came with this position first: the antenna's lever
    // arm is turned by the heading of the position's own moment, and a ship
    // turning at 6 degrees a second puts an antenna 20 m from its reference
    // point 2 m out with the heading of a second before.
    if (g.GPSHeadingValid()) ShipHeadingFromGPS();
    if (g.GPSPositionValid())
      PlotShipPosition(true, g.GPSPosition());
    else
      SetShipPosHeading(vessel ? "No GPS" : "Fixed Datum (No GPS)");
    cbTrackedPosType_->setEnabled(true);
  } else {
    SetShipPosHeading("Fixed Datum");
    UseFixedDatum();
  }
}

void TbaKorNavForm::ShipHeadingFromGPS() {
  if (CurrentJob.Platform.CompassSource != 3) return;
  TConGlobals &g = ShipGlobals(context_.Globals);
  TCompassRec rec = g.ShipCompass();
  rec.Heading = g.GPSHeading();
  rec.Flags |= TCompassRec::cfHeading;
  g.SetShipCompass(rec);
}

void TbaKorNavForm::UseFixedDatum() {
  const TNAVCoord &datum = CurrentJob.Platform.Datum;
  conKorNav1_->KorNavCalcProc().SetShipCoord(datum);
  chart_->Manager().ClearPoints(TTrackPointManager::pkShip);
  PlotShipPosition(false, datum.Geo);
  ppi_->SetSonarPosition(datum.Geo);
}

void TbaKorNavForm::ClearUnselectedUnitTracks() {
  TTrackPointManager &m = chart_->Manager();
  const auto units = conKorNav1_->Params().Units();
  const int insUnit = FirstSelectedUnit();
  for (int slot = 0; slot < kShipSlot; ++slot) {
    if (m.GetUnitTrack(slot).empty()) continue;
    if (slot < 256 && (units[size_t(slot / 8)] & (1u << (slot % 8)))) {
      // A pinged unit keeps its track unless the INS has taken it over.
      if (slot == insUnit && conSolvane1_->Enabled() && !conSolvane1_->PlotAllTrails()) m.ClearUnitTrack(slot);
    } else if (m.ShowSubTrails()) {
      m.ClearUnitTrack(slot);
    }
  }
}

bool TbaKorNavForm::PlotBeaconFix(const TNavBeaconRec &b, int unit, bool plot, std::array<double, 3> &rel,
                                  TNAVCoord &coord) {
  rel = {0, 0, 0};
  coord = TNAVCoord{};
  if (chart_->IsRelativeChart()) return false;
  const bool inside = InsideGlobe(b.Latitude, b.Longitude) && b.Latitude != 0 && b.Longitude != 0;
  if (plot && !inside) return false;
  TConGlobals &g = ShipGlobals(context_.Globals);
  const int ellipsoid = chart_->ChartEllipsoid();

  // The beacon's coordinate, its grid from the record or, without one,
  // from its latitude and longitude.
  coord.IdCode = unit;
  coord.Time = b.Time;
  coord.Name = b.Name;
  coord.Geo = TLLRec{b.Latitude, b.Longitude, b.Height};
  TENRec grid{b.Easting, b.Northing, b.Depth, char(b.GridLetter), b.Zone};
  if ((grid.East == 0 && grid.North == 0) || CurrentJob.Platform.PlatformType == 0) {
    LatLongToUTM(grid, coord.Geo, ellipsoid);
    grid.Height = b.Depth;
  }
  coord.Easting = grid.East;
  coord.Northing = grid.North;
  coord.GridHeight = grid.Height;
  coord.Zone = grid.Zone;
  coord.ZoneLetter = grid.Band;

  const TNAVCoord ship = conKorNav1_->KorNavCalcProc().GetShipCoord();
  if (ship.Geo.Lat != 0 || ship.Geo.Lon != 0) {
    TENRec shipGrid;
    LatLongToUTM(shipGrid, ship.Geo, ellipsoid);
    rel = {grid.East - shipGrid.East, grid.North - shipGrid.North, b.Height};
  }
  if (!plot) return true;

  TChartDisplay &chart = *chart_;
  auto point = TTrackPoint::CreateSymbol(chart.GetUnitMarkerShape(unit), false, chart.GetUnitTrailColour(unit),
                                         chart.GetUnitMarkerColour(unit), chart.Manager().UnitSymbolSize());
  g.SetPlotPosition(TLLRec{b.Latitude, b.Longitude, b.Depth}, unit);
  lastUnitFix_ = TNAVPoint{coord.IdCode, coord.Time,    coord.Name,     0,       b.Latitude,       b.Longitude,
                           b.Height,     coord.Easting, coord.Northing, b.Depth, coord.ZoneLetter, coord.Zone};
  point->SetIndex(unit);
  point->SetEllipsoid(uint8_t(ellipsoid));
  point->SetGridPosition(grid);
  point->SetTimeStamp(lastUnitFix_.Time);
  point->SetIsMarker(false);
  point->SetLabelInnerColour(chart.GetUnitMarkerColour(unit));
  point->SetLabelOuterColour(chart.GetUnitMarkerColour(unit));
  const int centre = cbAutoCentre_->currentIndex();
  if (!SubTrailPaused) chart.Manager().AddPoint(TTrackPointManager::pkUnit, std::move(point), unit);
  if (centre == 2) {
    chart.CentreOn(grid);
  } else {
    if (chart.SonarPPIOn()) chart.RedrawAll();
    const uint8_t shape = chart.GetUnitMarkerShape(unit), shipShape = chart.GetUnitMarkerShape(kShipSlot);
    if (shape == 5 || shape == 6 || shipShape == 5 || shipShape == 7) chart.RedrawAll();
  }
  return true;
}

void TbaKorNavForm::BeaconsChanged() {
  TConGlobals &g = ShipGlobals(context_.Globals);
  g.NavUnitDataNotifyList.NotifyAll();
  const TNavBeacons &beacons = g.Beacons();
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  TConSolvane &ins = *conSolvane1_;
  const bool imperial = conKorNav1_->ImperialUnits();
  for (int i = 0; i < 3; ++i) {
    const TNavBeaconRec &b = beacons[size_t(i)];
    const int unit = 301 + i;
    if (!b.Updated || !(conKorNav1_->BeaconsSelected() & (1u << i))) continue;
    const bool insTakes = ins.Pcomms() != 0 && ins.Enabled() && !ins.PlotAllTrails() && FirstSelectedUnit() >= unit;
    std::array<double, 3> rel{};
    TNAVCoord coord;
    PlotBeaconFix(b, unit, !insTakes, rel, coord);

    // The tracked position, in world form once the ship's position is
    // known; an aiding INS takes the fix of its own unit instead.
    const TNAVCoord ship = calc.GetShipCoord();
    const bool world = (ship.Geo.Lat != 0 || ship.Geo.Lon != 0) &&
                       (cbTrackedPosType_->currentIndex() == tpWorld || context_.VehicleMode);
    TFixInput in = MakeFixInput();
    const bool insAids = InsTakesFix(in);
    if (!insAids || ins.PlotAllTrails())
      ApplyEffects({world ? ShowWorldFix(in, coord, 1) : ShowRelativeFix(in, rel, 1, unit)});
    if (insAids && FirstSelectedUnit() == unit) {
      if (world) {
        if (ins.USBLMode() != umAbs) ins.SetUSBLMode(umAbs);
        ins.FeedUSBLPosition(coord.Geo.Lat, coord.Geo.Lon, DepthBelow(coord.Geo.Height));
      } else {
        if (ins.USBLMode() != umRel) ins.SetUSBLMode(umRel);
        ins.FeedRelativeUSBLPosition(rel[0], rel[1], DepthBelow(rel[2]));
      }
    }

    const double east = rel[0], north = rel[1];
    const std::optional<double> range = BeaconHorizontalRange(b.ExtraValue1, b.Depth, east, north);
    lblRange_->setText(QStringLiteral("Rng B%1").arg(unit));
    conKorNav1_->FixUsable = true;
    headTimedOut_ = false;
    const int row = NavRowTaken(unit);
    const TTrackPointManager &m = chart_->Manager();
    SetGridCell(grNavigation_, row, 1, m.ShowUnitNames ? m.GetUnitName(unit) : "B" + std::to_string(unit));
    SetGridCell(grNavigation_, row, 2, range ? FormatDistance(*range, imperial) : "n/a");
    const double turn = 2 * std::numbers::pi;
    double bearing =
        (b.ExtraValue1 != 0 || b.ExtraValue2 != 0) ? b.ExtraValue2 * std::numbers::pi / 180 : std::atan2(east, north);
    if (bearing < 0) bearing += turn;
    double relative = bearing - ship.Heading * std::numbers::pi / 180;
    if (relative < 0) relative += turn;
    SetGridCell(grNavigation_, row, 3, FormatBearing(relative));
    lblBrg_->setText(ship.Heading > 0 ? QStringLiteral("RelBrg") : QStringLiteral("TrueBrg"));
    conKorNav1_->TrackedUnitOffset = rel;
    UpdateVehicleReadouts(unit);
    // The depth column: the record's depth, or the vehicle's gauge (the aux
    // device's too) when this beacon is the job's vehicle and it is valid.
    double depth = b.Height;
    if (b.ExtraValue1 != 0 || b.Depth != 0) depth = b.Depth;
    const double gauged = GaugeDepth(in, unit, depth, false);
    SetGridCell(grNavigation_, row, 4, FormatDistance(gauged, imperial));

    TPPIHistoryRecord entry;
    entry.ShipEasting = ship.Easting;
    entry.ShipNorthing = ship.Northing;
    entry.ShipHeading = ship.Heading;
    entry.ShipValid = true;
    entry.Units[size_t(unit)] = {-1, coord.Easting, coord.Northing, 0, true};
    history_->Push(entry, unit);
    showUnitMarks_ = true;
    lastPlottedSlot_ = unit;
    PlotHistory(true, unit);
    // An enabled INS that does not plot every trail follows one beacon.
    if (ins.Enabled() && !ins.PlotAllTrails() && !context_.VehicleMode) break;
  }
  ppi_->update();
}
