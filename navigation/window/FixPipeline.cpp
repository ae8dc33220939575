/*
 * Turns the state held when a fix arrives into an ordered list of effects, without touching the
 * window or keeping any state between calls. FixEffects builds the list: the INS tests decide
 * whether the chart and grid or the INS get the fix, and the two Show functions format the tracked
 * cells, taking their depth from GaugeDepth. A record without a valid fix still yields status,
 * label and read-out effects, but none that would place the unit. Debug recording opens or appends
 * while its three conditions hold, and an open file is closed once one of them drops.
 */
#include "navigation/window/FixPipeline.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "logging/Geodesy.h"
#include "logging/NavGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Feet per metre: with Imperial set, a relative x of 10 m reads 32.808.
constexpr double kFeet = 3.2808399;

bool UnitInSet(uint16_t unit, int firstSelected) { return unit <= firstSelected; }

} // namespace

// The width is a minimum and nothing is cut: 5.25 at width 8 with 2 decimals gets four blanks in
// front, while at width 3 with 3 decimals it is simply 5.250.
std::string PaddedFixed(double v, int width, int decimals) {
  std::string s = FormatFixed(v, decimals);
  if (int(s.size()) < width) s.insert(0, size_t(width - int(s.size())), ' ');
  return s;
}

bool InsAidsUnit(const TFixInput &in) {
  return in.InsComms != 0 && in.InsEnabled && !in.InsPlotAll && UnitInSet(in.Unit, in.FirstSelectedUnit);
}

// Stricter than InsAidsUnit, which accepts a nonzero InsComms: at 0.5 that test can hold while
// this one fails.
bool InsTakesFix(const TFixInput &in) { return in.InsComms == 1 && in.InsEnabled; }

int FixBeepFrequency(int unit) { return 1500 + 500 * unit; }

// A global depth replaces own only for the vehicle's unit and only when it is present. The default
// branch takes dgAux and also a value outside the enum; with auxReadsZero it gives 0 for whichever
// unit is asked.
double GaugeDepth(const TFixInput &in, int unit, double own, bool auxReadsZero) {
  const bool vehicle = unit == in.VehicleUnitID;
  switch (in.DepthGauge) {
  case dgUSBL:
    return own;
  case dgExternal:
    return vehicle && in.ExtDepth ? *in.ExtDepth : own;
  case dgBathy:
    return vehicle && in.BathyDepth ? *in.BathyDepth : own;
  case dgINS:
    return vehicle && in.InsDepth ? *in.InsDepth : own;
  default:
    // The aux depth has no value of its own in the tracked grid.
    if (auxReadsZero) return 0;
    return vehicle && in.AuxDepth ? *in.AuxDepth : own;
  }
}

std::optional<uint16_t> ReplayUnitNumber(uint8_t headVersion, const TConMsg &msg) {
  if (headVersion > 4) return std::nullopt;
  const ByteSpan b = msg.Bytes();
  // A shorter message gives no number, which also keeps the read of byte 84 inside the data.
  if (b.size() < 87) return std::nullopt;
  return uint16_t(b[84] != 0 ? 1 : 0);
}

TFixEffect ShowRelativeFix(const TFixInput &in, const std::array<double, 3> &xyz, int r, int unit) {
  const double d = GaugeDepth(in, unit, DepthBelow(xyz[2]), true);
  double x = xyz[0], y = xyz[1];
  // x and y both 0 is how FixEffects passes a ping without a fix, so the offsets are left out and
  // the cells read 0.000 instead of the transducer's position. The world frame gets the offsets
  // too when it falls back to this read-out.
  if (in.TrackedPosType != tpTransducer && (x != 0 || y != 0)) {
    x += in.XdcrX;
    y += in.XdcrY;
  }
  const double k = in.Imperial ? kFeet : 1.0;
  fx::TrackedCells out;
  out.Unit = unit;
  out.FirstRow = r;
  out.Cells = {
      {1, r, PaddedFixed(x * k, 3, 3)}, {1, r + 1, PaddedFixed(y * k, 3, 3)}, {1, r + 2, PaddedFixed(d * k, 3, 3)}};
  return out;
}

TFixEffect ShowWorldFix(const TFixInput &in, const TNAVCoord &fix, int r) {
  fx::TrackedCells out;
  out.Unit = fix.IdCode;
  out.FirstRow = r;
  out.Caption = in.Unit == 304 ? "INS Tracked Position" : "Tracked Position";
  // Latitude and longitude both 0 count as no position: the caption is still set, but no cell is
  // written, the depth included.
  if (fix.Geo.Lat == 0 && fix.Geo.Lon == 0) return out;
  TDegMinRec dm;
  LatLongToDegMin(dm, fix.Geo);
  out.Cells.push_back({2, r, dm.South ? "S" : "N"});
  out.Cells.push_back({2, r + 1, dm.West ? "W" : "E"});
  // Cut, not rounded, because the rest becomes seconds: 30.75 minutes gives 30' 45.00", where
  // formatting with 0 decimals would have shown 31'.
  const double minutesLat = std::trunc(dm.LatMin), minutesLon = std::trunc(dm.LonMin);
  switch (in.CoordinateSystem) {
  case 0: // decimal degrees
    out.Cells.push_back({1, r, PaddedFixed(dm.LatDeg + dm.LatMin / 60, 2, 4)});
    out.Cells.push_back({1, r + 1, PaddedFixed(dm.LonDeg + dm.LonMin / 60, 2, 4)});
    break;
  case 1: // degrees, minutes, seconds
    out.Cells.push_back({1, r,
                         PaddedFixed(dm.LatDeg, 2, 0) + "\xB0 " + PaddedFixed(minutesLat, 2, 0) + "' " +
                             PaddedFixed((dm.LatMin - minutesLat) * 60, 2, 2) + "\""});
    out.Cells.push_back({1, r + 1,
                         "  " + PaddedFixed(dm.LonDeg, 3, 0) + "\xB0 " + PaddedFixed(minutesLon, 2, 0) + "' " +
                             PaddedFixed((dm.LonMin - minutesLon) * 60, 2, 2) + "\""});
    break;
  case 2: // degrees, decimal minutes
    out.Cells.push_back({1, r, PaddedFixed(dm.LatDeg, 2, 0) + "\xB0 " + PaddedFixed(dm.LatMin, 2, 4) + "'"});
    out.Cells.push_back({1, r + 1, PaddedFixed(dm.LonDeg, 3, 0) + "\xB0 " + PaddedFixed(dm.LonMin, 2, 4) + "'"});
    break;
  default: // grid
    out.Cells.push_back({1, r, PaddedFixed(fix.Easting, 3, 3)});
    out.Cells.push_back({1, r + 1, PaddedFixed(fix.Northing, 3, 3)});
    // Easting comes first in the grid, so these replace the hemisphere letters. They rely on those
    // letters being the first two cells pushed.
    out.Cells[0] = {2, r, "E"};
    out.Cells[1] = {2, r + 1, "N"};
    break;
  }
  const double d = GaugeDepth(in, fix.IdCode, DepthBelow(fix.Geo.Height), true);
  out.Cells.push_back({1, r + 2, PaddedFixed(d, 8, 2)});
  return out;
}

std::vector<TFixEffect> FixEffects(const TFixInput &in) {
  std::vector<TFixEffect> out;
  out.push_back(fx::FlashLeds{});
  const bool aided = InsAidsUnit(in);

  // A record without a usable fix has no position of its unit: the
  // processor's coordinate is still the last good fix's, often another
  // unit's. Such a record moves no track, plot position, INS or world
  // read-out.
  const bool placed = in.FixValid;

  // The unit's track on the chart, unless the INS takes it.
  if (!aided && placed) out.push_back(fx::PlotUnitFix{in.Rel, in.Fix});

  // A ping that produced no fix is a time-out; a good one beeps.
  std::array<double, 3> rel = in.Rel;
  // The zeroed copy is what the relative read-out below shows, so the last good fix's offsets do
  // not stay on the grid.
  if (!in.FixValid) {
    rel = {0, 0, 0};
    out.push_back(fx::ZeroRelative{});
    out.push_back(fx::Trace{"Ping TMO"});
  } else if (in.BeepOnPingOk) {
    out.push_back(fx::Beep{FixBeepFrequency(in.Unit), 50});
  }

  // Signal quality on a 0..20 bar.
  if (in.SnrLinear != 0) {
    // The bar is in decibels, worked out from the linear ratio: 2 gives 6, and 10 or more fills it
    // at 20. Zero is kept out because its logarithm is minus infinity.
    const int q = std::clamp(int(Round(20 * std::log10(in.SnrLinear))), 0, 20);
    out.push_back(fx::SignalQuality{" SNR " + FormatFixed(in.SnrDb, 1) + "dB", q});
  } else {
    out.push_back(fx::SignalQuality{"", 0});
  }

  // Held back for an aided unit like the track, but sent even when the ping gave no fix.
  if (!aided) out.push_back(fx::UpdateNavigationFix{in.Unit});
  if ((in.TrackedPosType == tpWorld && in.TrackedShowsXY) || in.VehicleMode) out.push_back(fx::RelabelTracked{});

  // The tracked position in the chosen frame; the INS may take it.
  const bool worldPossible = (in.MobilePlatform && in.ShipGpsArrived) || (!in.MobilePlatform && in.ShipCoordKnown);
  // Only the unit equal to FirstSelectedUnit is fed to the INS, whereas InsAidsUnit also covers
  // the units below it.
  const bool insUnit = int(in.Unit) == in.FirstSelectedUnit;
  if (in.TrackedPosType == tpWorld && worldPossible) {
    if (!InsTakesFix(in)) {
      if (placed) out.push_back(ShowWorldFix(in, in.Fix, 1));
    } else {
      // The mode change goes out before the feed, so that the position that follows is taken in
      // the right frame; it is sent only when the mode differs.
      if (in.InsRelativeMode) out.push_back(fx::InsMode{false});
      if (insUnit && placed)
        out.push_back(fx::InsFeedWorld{in.Fix.Geo.Lat, in.Fix.Geo.Lon, DepthBelow(in.Fix.Geo.Height)});
      if (in.InsPlotAll && placed) out.push_back(ShowWorldFix(in, in.Fix, 1));
    }
  } else {
    if (!InsTakesFix(in)) {
      // Written without a fix too, with zero x and y, whereas the world read-out is then left
      // alone.
      out.push_back(ShowRelativeFix(in, rel, 1, in.Unit));
    } else {
      if (!in.InsRelativeMode) out.push_back(fx::InsMode{true});
      if (insUnit && placed) {
        // The relative fix turned from the ship's axes into north-up axes.
        double x = 0, y = 0;
        RotatePointAbout(x, y, -in.ShipHeading, rel[0], rel[1], 0, 0);
        out.push_back(fx::InsFeedRelative{x, y, DepthBelow(rel[2])});
      }
      if (in.InsPlotAll) out.push_back(ShowRelativeFix(in, rel, 1, in.Unit));
    }
  }

  out.push_back(fx::VehicleReadouts{in.Unit});
  const TLLRec &g = in.Fix.Geo;
  // The limits themselves pass, and a NaN fails the comparisons, so neither it nor an out-of-range
  // position reaches the plot table.
  if (placed && g.Lat >= -90 && g.Lat <= 90 && g.Lon >= -180 && g.Lon <= 180)
    out.push_back(fx::PlotPosition{in.Unit, g});
  out.push_back(fx::UsblStatus{});

  // The test group's detection label.
  std::string raw;
  // Both parts can appear together: a signal may be detected and still give no fix.
  if (in.SignalLevel > 0) raw += in.DetectionText;
  if (!in.FixValid) raw += " No Fix";
  out.push_back(fx::RawLabel{in.Replaying, raw});
  out.push_back(fx::QualityLabel{"RMS " + FormatFixed(in.RmsResidual, 1) + " Rq" + FormatFixed(in.RangeQuality, 2) +
                                 " Aq" + FormatFixed(in.AngleQuality, 2)});

  // The USBL debug recording runs only in service mode, replaying, with
  // its box checked.
  if (in.ServiceMode && in.Replaying && in.DbgLogChecked)
    out.push_back(fx::DebugRecord{in.DebugFileOpen ? fx::DebugAction::Append : fx::DebugAction::Open});
  else if (in.DebugFileOpen)
    out.push_back(fx::DebugRecord{fx::DebugAction::Close});
  return out;
}

// Unlike the tracked grid, a position at 0/0 is written out as well, and an unknown style falls to
// degrees and decimal minutes.
std::string FormatLatLongText(const TLLRec &position, int style) {
  TDegMinRec dm;
  LatLongToDegMin(dm, position);
  const std::string ns = dm.South ? "S" : "N", ew = dm.West ? "W" : "E";
  switch (style) {
  case 0:
    return PaddedFixed(dm.LatDeg + dm.LatMin / 60, 2, 4) + " " + ns + " " +
           PaddedFixed(dm.LonDeg + dm.LonMin / 60, 2, 4) + " " + ew;
  case 1: {
    // Cut for the same reason as in ShowWorldFix: the fraction is shown as seconds.
    const double latMin = std::trunc(dm.LatMin), lonMin = std::trunc(dm.LonMin);
    return PaddedFixed(dm.LatDeg, 2, 0) + "\xB0 " + PaddedFixed(latMin, 2, 0) + "' " +
           PaddedFixed((dm.LatMin - latMin) * 60, 2, 2) + "\" " + ns + " " + "   " + PaddedFixed(dm.LonDeg, 3, 0) +
           "\xB0 " + PaddedFixed(lonMin, 2, 0) + "' " + PaddedFixed((dm.LonMin - lonMin) * 60, 2, 2) + "\" " + ew;
  }
  default:
    return PaddedFixed(dm.LatDeg, 2, 0) + "\xB0 " + PaddedFixed(dm.LatMin, 2, 4) + "' " + ns + " " + "   " +
           PaddedFixed(dm.LonDeg, 3, 0) + "\xB0 " + PaddedFixed(dm.LonMin, 2, 4) + "' " + ew;
  }
}
