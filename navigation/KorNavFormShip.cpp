// The navigation window's ship and beacon positions: the ship's GPS (or
// the job's fixed datum) on the chart's ship track and as the PPI's
// position, and the remote navigation beacons B301..B303 on their unit
// tracks, in the navigation grid and the PPI history.

#include "navigation/KorNavForm.h"

#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "ins/ConSolvane.h"
#include "logging/Geodesy.h"
#include "positioning/ChartDisplay.h"
#include "positioning/ConKorNav.h"
#include "positioning/TrackPoint.h"
#include "sonar/plot/SonPlot.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <cmath>
#include <numbers>

// Horizontal range from the slant range and depth as the other two sides of a right triangle:
// slant 50 and depth 30 give sqrt(2500 - 900) = 40. A zero slant counts as not measured, and the
// range then comes from the grid offsets, so east 3 and north 4 give 5. An empty result means the
// slant and depth contradict each other, which is distinct from a range of 0.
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

// Hands the position to the calculation processor first and then reads the ship back from it, so
// the chart point and the PPI position use the grid values, heading and time it holds. The setters
// must therefore stay ahead of GetShipCoord.
void TbaKorNavForm::PlotShipPosition(bool fromGps, const TLLRec &position) {
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  TConGlobals &g = context_.Globals ? *context_.Globals : *CurrentGlobals;
  calc.SetShipGPSPosition(position.Lat, position.Lon, position.Height);
  // GPSStateChanged compares this time with the newest GPS data to tell whether a fix has already
  // been plotted.
  calc.SetGPSFixTime(fromGps ? g.GPSData().Time : Now());
  ppi_->SetSonarPosition(position);
  shipPositionKnown_ = true;
  if (fromGps) shipGpsArrived_ = true;

  TChartDisplay &chart = *chart_;
  TTrackPointManager &m = chart.Manager();
  const TNAVCoord ship = calc.GetShipCoord();
  const TENRec grid{ship.Easting, ship.Northing, ship.GridHeight, ship.ZoneLetter, ship.Zone};
  auto point = TTrackPoint::CreateSymbol(chart.GetUnitMarkerShape(kShipSlot), false, chart.GetShipTrailColour(),
                                         chart.GetShipMarkerColour(), m.ShipSymbolSize());
  point->SetName(std::to_string(ship.IdCode));
  point->SetEllipsoid(uint8_t(chart.ChartEllipsoid()));
  point->SetGridPosition(grid);
  point->SetTimeStamp(ship.Time);
  point->SetIsMarker(false);
  // A paused trail only drops the track point; the PPI position, centring and fix update below
  // still follow the ship.
  if (!ShipTrailPaused) m.AddPoint(TTrackPointManager::pkShip, std::move(point), 0);
  chart.SetPPIPosition(grid);
  const int centre = cbAutoCentre_->currentIndex();
  if (centre == 1) {
    chart.CentreOn(grid);
  } else {
    const uint8_t shipShape = chart.GetUnitMarkerShape(kShipSlot);
    if (shipShape == 5 || shipShape == 7) chart.RedrawAll();
  }
  // Must come before the next test: a timed-out head gives up its fix here, which lets this same
  // GPS position drive the navigation update.
  if (headTimedOut_) conKorNav1_->FixUsable = false;
  if (fromGps && !conKorNav1_->FixUsable) UpdateNavigationFix(true, true, 0);
}

// Plots the ship only for a fix with a new time, so repeated notifications for one fix add no
// duplicate track points. A fixed platform without GPS ignores GPS data altogether.
void TbaKorNavForm::GPSStateChanged() {
  TConGlobals &g = context_.Globals ? *context_.Globals : *CurrentGlobals;
  const bool vessel = CurrentJob.Platform.PlatformType != 0;
  if (!vessel && !CurrentJob.Platform.HaveGPS) return;
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  if (calc.GetGPSFixTime() == g.GPSData().Time) return;
  if (CurrentJob.Platform.HaveGPS || vessel) {
    if (g.GPSPositionValid()) PlotShipPosition(true, g.GPSPosition());
  }
}

// Takes the updated and selected beacons in order, adding each to the chart track where allowed,
// then to its grid row and to the PPI history. The chart conditions do not hold back the row or
// the history.
void TbaKorNavForm::BeaconsChanged() {
  TConGlobals &g = context_.Globals ? *context_.Globals : *CurrentGlobals;
  g.NavUnitDataNotifyList.NotifyAll();
  const TNavBeacons &beacons = g.Beacons();
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  const bool imperial = conKorNav1_->ImperialUnits();
  for (int i = 0; i < 3; ++i) {
    const TNavBeaconRec &b = beacons[size_t(i)];
    const int unit = 301 + i;
    // Bit 0 of the selection stands for B301, bit 1 for B302 and bit 2 for B303.
    if (!b.Updated || !(conKorNav1_->BeaconsSelected() & (1u << i))) continue;
    const bool insTakes = conSolvane1_->Pcomms() != 0 && conSolvane1_->Enabled() && !conSolvane1_->PlotAllTrails() &&
                          FirstSelectedUnit() >= unit;
    // The beacon's position relative to the ship (east, north), and its point.
    const TNAVCoord ship = calc.GetShipCoord();
    TENRec beaconGrid;
    // Beacon and ship are both converted on the chart's ellipsoid, so that their grid difference
    // is a plain offset in metres.
    LatLongToUTM(beaconGrid, TLLRec{b.Latitude, b.Longitude, b.Height}, chart_->ChartEllipsoid());
    double east = 0, north = 0;
    // Without a ship position the offsets stay 0 rather than becoming the beacon's full grid
    // coordinates.
    if (ship.Geo.Lat != 0 || ship.Geo.Lon != 0) {
      TENRec shipGrid;
      LatLongToUTM(shipGrid, ship.Geo, chart_->ChartEllipsoid());
      east = beaconGrid.East - shipGrid.East;
      north = beaconGrid.North - shipGrid.North;
    }
    if (!insTakes && !chart_->IsRelativeChart() && b.Latitude != 0 && b.Longitude != 0 && std::fabs(b.Latitude) <= 90 &&
        std::fabs(b.Longitude) <= 180) {
      auto point = TTrackPoint::CreateSymbol(chart_->GetUnitMarkerShape(unit), false, chart_->GetUnitTrailColour(unit),
                                             chart_->GetUnitMarkerColour(unit), chart_->Manager().UnitSymbolSize());
      g.SetPlotPosition(TLLRec{b.Latitude, b.Longitude, b.Depth}, unit);
      // The track point carries the depth as its height; the history entry below takes only
      // easting and northing from this grid position.
      beaconGrid.Height = b.Depth;
      point->SetIndex(unit);
      point->SetEllipsoid(uint8_t(chart_->ChartEllipsoid()));
      point->SetGridPosition(beaconGrid);
      point->SetTimeStamp(b.Time);
      point->SetIsMarker(false);
      if (!SubTrailPaused) chart_->Manager().AddPoint(TTrackPointManager::pkUnit, std::move(point), unit);
    }
    const std::optional<double> range = BeaconHorizontalRange(b.ExtraValue1, b.Depth, east, north);
    lblRange_->setText(QStringLiteral("Rng B%1").arg(unit));
    // A beacon report counts as a usable fix and ends the head's time-out, so PlotShipPosition
    // stops updating navigation from GPS until the fix is lost again.
    conKorNav1_->FixUsable = true;
    headTimedOut_ = false;
    int row = NavRowOfUnit(unit);
    if (row < 0) {
      // A single row with a negative unit is an empty placeholder and is reused, so the first
      // beacon leaves no blank row above it.
      if (grNavigation_->rowCount() == 1 && navRowUnits_[0] < 0) {
        navRowUnits_[0] = unit;
        row = 0;
      } else {
        row = InsertNavRow(unit);
      }
    }
    const TTrackPointManager &m = chart_->Manager();
    SetGridCell(grNavigation_, row, 1, m.ShowUnitNames ? m.GetUnitName(unit) : "B" + std::to_string(unit));
    SetGridCell(grNavigation_, row, 2, range ? FormatDistance(*range, imperial) : "n/a");
    const double turn = 2 * std::numbers::pi;
    // Uses the reported bearing, in degrees, if either extra value is set. Otherwise atan2 takes
    // east first, giving an angle clockwise from north: east 10 and north 0 give 90 degrees.
    double bearing =
        (b.ExtraValue1 != 0 || b.ExtraValue2 != 0) ? b.ExtraValue2 * std::numbers::pi / 180 : std::atan2(east, north);
    if (bearing < 0) bearing += turn;
    double relative = bearing - ship.Heading * std::numbers::pi / 180;
    // Brings the difference back into one turn: a bearing of 30 degrees with a heading of 90 gives
    // -60, shown as 300.
    if (relative < 0) relative += turn;
    SetGridCell(grNavigation_, row, 3, FormatBearing(relative));
    // With a heading of 0 nothing was subtracted, so the figure is labelled as a true bearing.
    lblBrg_->setText(ship.Heading > 0 ? QStringLiteral("RelBrg") : QStringLiteral("TrueBrg"));
    conKorNav1_->TrackedUnitOffset = {east, north, b.Height};
    SetGridCell(grNavigation_, row, 4, FormatDistance(b.Depth, imperial));

    TPPIHistoryRecord entry;
    entry.ShipEasting = ship.Easting;
    entry.ShipNorthing = ship.Northing;
    entry.ShipHeading = ship.Heading;
    entry.ShipValid = true;
    // The unit number itself is the index into the entry's units, and the position is absolute
    // grid, stored beside the ship's own.
    entry.Units[size_t(unit)] = {-1, beaconGrid.East, beaconGrid.North, 0, true};
    history_->Push(entry, unit);
    showUnitMarks_ = true;
    lastPlottedSlot_ = unit;
    PlotHistory(true, unit);
    // With the INS enabled and not plotting all trails, only the first beacon that qualifies is
    // handled per call, except in vehicle mode.
    if (conSolvane1_->Enabled() && !conSolvane1_->PlotAllTrails() && !context_.VehicleMode) break;
  }
  ppi_->update();
}
