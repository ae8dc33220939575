// A sonar plot tied to the world: the sonar's position from the ship's GPS
// (shifted by the installation offsets), from a fixed position or from a
// USBL-tracked unit; the cursor as range and bearing, as an X/Y offset and
// as a geographic position; the sonar's coverage published into the
// global-state node for the charts; the sonar's own position from two
// reference points whose echoes are marked on the picture.

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "logging/CoordinateEngine.h"
#include "logging/Geodesy.h"
#include "sonar/plot/SonPlot.h"

#include <QMouseEvent>
#include <cmath>
#include <numbers>

namespace {

constexpr double kGeorefDeg = std::numbers::pi / 180;
constexpr int kFixedEntry = TConGlobals::kVehiclePlot; // 305
constexpr int kGPSEntry = TConGlobals::kShipPlot;      // 306

// The number format of cursor texts follows the plot's range.
int CursorDecimals(int range) { return range < 100 ? 3 : range >= 1000 ? 1 : 2; }

// A position of 0/0 stands for unknown; a point on the equator or the zero meridian still counts,
// since one non-zero coordinate is enough.
bool HasLatLon(const TLLRec &p) { return p.Lat != 0 || p.Lon != 0; }

// Grid position of a geographic one: UTM (in the global fixed zone when one
// is set) or the outside coordinate engine.
TENRec ToGrid(const TLLRec &p, int ellipsoid, bool utm, int gridIndex) {
  // The ellipsoid matters on the UTM path and gridIndex on the other one, so a caller that passes
  // utm = true can give 0 as index.
  TENRec grid;
  const TConGlobals *g = CurrentGlobals;
  if (utm)
    LatLongToUTMInZone(grid, p, ellipsoid, TUTMZoneRec{g->UTMParallel(), g->UTMeridian()});
  else
    GIQLatLongToGrid(grid, p, gridIndex);
  return grid;
}

// Inverse of ToGrid, to be called with the same utm and gridIndex. Change East and North in the
// record ToGrid returned rather than building a new one: the UTM inverse gets no zone argument
// besides that record.
TLLRec FromGrid(const TENRec &grid, int ellipsoid, bool utm, int gridIndex) {
  TLLRec p;
  if (utm)
    UTMToLatLong(p, grid, ellipsoid);
  else
    GIQGridToLatLong(p, grid, gridIndex);
  return p;
}

// One solution of the triangle with base P1 P2 and sides r1 (from P1) and
// r2; side +1 or -1. False when the sides make no triangle.
bool SolveApex(TDoublePoint p1, TDoublePoint p2, double b, double r1, double r2, int side, TDoublePoint &apex) {
  // Law of cosines for the angle at P1. With b = 5, r1 = 3 and r2 = 4 it is (25 + 9 - 16) / 30 =
  // 0.6, so alpha is about 53.13 degrees. A zero b or r1 gives infinity or NaN, which the next
  // test turns away too.
  const double cosAlpha = (b * b + r1 * r1 - r2 * r2) / (2 * b * r1);
  // Beyond +-1 (rounding of nearly collinear points, or sides that cannot
  // meet) the arccos is not a number: no fix rather than a NaN position.
  if (!(cosAlpha >= -1 && cosAlpha <= 1)) return false;
  const double alpha = std::acos(cosAlpha);
  // Direction from P1 to P2 clockwise from the Y axis, hence X before Y in atan2 and sine with X
  // below. For P1 (0,0), P2 (0,5) and the sides above, theta is 0 and the two sides give (2.4,
  // 1.8) and (-2.4, 1.8).
  const double theta = std::atan2(p2.X - p1.X, p2.Y - p1.Y);
  apex.X = p1.X + r1 * std::sin(theta + side * alpha);
  apex.Y = p1.Y + r1 * std::cos(theta + side * alpha);
  return std::isfinite(apex.X) && std::isfinite(apex.Y);
}

} // namespace

// The position and the grid record must describe the same point: the global setting decides which
// of the two is written out.
void CursorGeoTexts(const TLLRec &p, const TENRec &grid, std::string &text1, std::string &text2) {
  if (CurrentGlobals->LLtoEN()) {
    text1 = FormatEasting(grid.East);
    text2 = FormatNorthing(grid.North);
  } else {
    TDegMinRec dm;
    LatLongToDegMin(dm, p);
    text1 = FormatLatitudeDegMin(dm);
    text2 = FormatLongitudeDegMin(dm);
  }
}

// ---------------------------------------------------------------------------
// Sources, offsets and heading

int TSonPlot::PlotEntry() const {
  // The tracked unit wins over the fixed flags, the same order as in PublishCoverage, so heading
  // source and coverage go to the same entry.
  if (UseUSBLPosition) return usblUnit_;
  if (UseFixedGPS || UseMarkerPosition) return kFixedEntry;
  return kGPSEntry;
}

void TSonPlot::SetInstallationOffset(TPoint centimetres) {
  installOffset_ = centimetres;
  // The fixed entry gets no offset: a fixed position is taken as the sonar's own and is not
  // shifted in GetSonarPosition or FormatCursorGeo.
  CurrentGlobals->SetPlotOffset(centimetres.X, centimetres.Y, UseUSBLPosition ? usblUnit_ : kGPSEntry);
}

void TSonPlot::SetHeadingSource(uint8_t source) {
  // Stored first, so that the reset and the handler below already find the new source. Sources 1
  // and 2 are also the ones that make the installation offset turn with the heading.
  headingSource_ = source;
  ResetHeading();
  CurrentGlobals->SetPlotHeadingSource(source == 1 || source == 2, PlotEntry());
  if (overlay_) overlay_->ResetSensorValues();
  if (OnExtCompassChange) OnExtCompassChange(this);
}

void TSonPlot::SetCursorGeoPosition(const TLLRec &position) { cursorGeoPosition_ = position; }

void TSonPlot::SetHeading(double heading) { TBasicSonPlot::SetHeading(heading); }

void TSonPlot::SetUSBLUnit(int unit) {
  // While the handler runs, the previous unit still holds the old number; afterwards both are
  // equal. The number is not range checked here, so code that indexes SonarPlots() with it has to
  // test it.
  prevUSBLUnit_ = usblUnit_;
  usblUnit_ = unit;
  if (usblUnit_ != prevUSBLUnit_ && OnUSBLUnitChange) OnUSBLUnitChange(this);
  prevUSBLUnit_ = usblUnit_;
}

void TSonPlot::UpdateUSBLPosition() {
  const TConGlobals *g = CurrentGlobals;
  // A unit number outside the table leaves the last sonar position as it was.
  if (UseUSBLPosition && usblUnit_ >= 0 && usblUnit_ < TConGlobals::kSonarPlotCount)
    sonarPosition_ = g->SonarPlots()[size_t(usblUnit_)].Position;
}

namespace {

// The installation offset (centimetres, X forward, Y starboard) applied to a
// grid position: turned with the heading when the sonar is tracked or its
// heading comes from a compass, else taken as east and north.
void ApplyInstallationOffset(TENRec &grid, TPoint offset, bool turn, double heading) {
  const double x = offset.X / 100.0, y = offset.Y / 100.0;
  if (turn) {
    const double r = std::sqrt(x * x + y * y);
    const double a = std::atan2(y, x) / kGeorefDeg;
    // The angle is rounded to whole degrees, and % keeps the sign, hence the correction below. An
    // offset of 300 forward and 400 starboard is 5 m at 53.13 degrees; with heading 90 that
    // becomes 143, which adds about 3.01 east and -3.99 north.
    int64_t deg = Round(a + heading) % 360;
    if (deg < 0) deg += 360;
    grid.East += r * std::sin(double(deg) * kGeorefDeg);
    grid.North += r * std::cos(double(deg) * kGeorefDeg);
  } else {
    // Same result as a turn with heading 0: forward is north, starboard is east.
    grid.East += y;
    grid.North += x;
  }
}

} // namespace

// Gives a zero position when the chosen source has none to offer, which HasLatLon reads as
// unknown. The fixed flags are tested first and bypass the offset.
TLLRec TSonPlot::GetSonarPosition() const {
  const TConGlobals *g = CurrentGlobals;
  if (UseFixedGPS || UseMarkerPosition) return FixedPosition;
  TLLRec base;
  if (UseUSBLPosition) {
    if (usblUnit_ < 0 || usblUnit_ >= TConGlobals::kSonarPlotCount) return TLLRec{};
    base = g->SonarPlots()[size_t(usblUnit_)].Position;
  } else if (g->GPSPositionValid()) {
    base = g->GPSPosition();
  } else {
    return TLLRec{};
  }
  // UTM whatever grid the operator has chosen, because the offset is added in metres; the result
  // goes back to latitude and longitude at once.
  TENRec grid = ToGrid(base, g->Ellipsoid(), true, 0);
  ApplyInstallationOffset(grid, installOffset_, UseUSBLPosition || headingSource_ == 1 || headingSource_ == 2,
                          Heading());
  return FromGrid(grid, g->Ellipsoid(), true, 0);
}

// ---------------------------------------------------------------------------
// Cursor

void TSonPlot::UpdateCursor() {
  // Offset, range and bearing are set together before the handler is called, so it can use the
  // formatting methods below. They are in plot units, tenths of what is displayed, hence the
  // divisions by 10 there.
  cursorOffset_ = PixelToMetres(cursorPixel_, Centre(), true, Scale());
  const TPolarRec p = CartesianToPolar(cursorOffset_.X, cursorOffset_.Y);
  cursorRange_ = p.Range;
  cursorBearing_ = p.Bearing;
  if (OnCursor) OnCursor(this, cursorRange_, cursorBearing_);
}

void TSonPlot::FormatCursorPolar(std::string &rangeText, std::string &bearingText) const {
  // The range is in tenths as well: 500 (shown as 50) gives two decimals, 1000 gives one.
  const int decimals = CursorDecimals(Range());
  rangeText = FormatFixed(cursorRange_ / 10, decimals);
  // The cursor bearing is relative to the picture, so the heading is added: 350 + 20 is shown as
  // 10.0. One correction each way suffices while the sum stays within a turn of the range; exactly
  // 360 is left alone.
  double bearing = cursorBearing_ + Heading();
  if (bearing > 360) bearing -= 360;
  if (bearing < 0) bearing += 360;
  // The degree sign is a single Latin-1 byte, not UTF-8, which matters when the text is converted.
  bearingText = FormatFixed(bearing, 1) + "\xB0";
}

void TSonPlot::FormatCursorXY(std::string &xText, std::string &yText) const {
  const int decimals = CursorDecimals(Range());
  xText = FormatFixed(cursorOffset_.X / 10, decimals);
  yText = FormatFixed(cursorOffset_.Y / 10, decimals);
}

int TSonPlot::NearestLine() const {
  // Slot 0 lies at bearing 180, the bottom of the picture, and bearing 0 falls in the middle of
  // the table. The modulo brings bearing 180, which computes to kBearingSteps, back to 0.
  const int64_t s = Round((cursorBearing_ + 180) * kBearingSteps / 360) % kBearingSteps;
  const TLineStore &lines = const_cast<TSonPlot *>(this)->GetLines();
  // Searches outwards up to 16 slots each way, so the closest stored line wins, and the higher
  // slot when two are equally close.
  for (int d = 0; d <= 16; ++d) {
    for (int sign : {1, -1}) {
      if (d == 0 && sign < 0) continue;
      const int64_t slot = s + sign * d;
      if (slot < 0 || slot >= kBearingSteps) continue;
      if (lines[size_t(slot)]) return int(slot);
    }
  }
  return -1;
}

bool TSonPlot::CursorPositionValid() const {
  const TConGlobals *g = CurrentGlobals;
  const bool noSource = !UseFixedGPS && !UseUSBLPosition && !UseMarkerPosition;
  // Both tests need a source flag, so this is false when no source is selected.
  auto sourceTests = [&] {
    if ((UseFixedGPS || UseMarkerPosition) && HasLatLon(FixedPosition)) return true;
    if (UseUSBLPosition && usblUnit_ >= 0 && usblUnit_ < TConGlobals::kSonarPlotCount &&
        HasLatLon(g->SonarPlots()[size_t(usblUnit_)].Position))
      return true;
    return false;
  };
  if (Multibeam()) {
    // A multibeam plot is judged by the live GPS without a stored line; the other plots need a
    // line near the cursor.
    if (noSource) return g->GPSPositionValid();
    return sourceTests();
  }
  const int slot = NearestLine();
  if (slot < 0) return false;
  if (noSource && const_cast<TSonPlot *>(this)->GetLines()[size_t(slot)]->PosValid) return true;
  return sourceTests();
}

// Works from the line nearest the cursor: its heading, ellipsoid and grid, and without another
// source its position, are those stored with the echo, so later movement does not shift it. On
// failure the position is zero and the texts keep their old contents, but the sonar position may
// already have changed.
bool TSonPlot::FormatCursorGeo(std::string &text1, std::string &text2, TLLRec &position) {
  position = TLLRec{};
  const int slot = NearestLine();
  if (slot < 0) return false;
  const TBearingLineRec &line = *GetLines()[size_t(slot)];
  const TConGlobals *g = CurrentGlobals;
  const bool fixed = UseFixedGPS || UseMarkerPosition;
  if (fixed)
    sonarPosition_ = FixedPosition;
  else if (UseUSBLPosition && usblUnit_ >= 0 && usblUnit_ < TConGlobals::kSonarPlotCount)
    sonarPosition_ = g->SonarPlots()[size_t(usblUnit_)].Position;
  else
    sonarPosition_ = line.LinePosition;
  if (!CursorPositionValid()) return false;
  const bool utm = g->IsUTM();
  TENRec grid = ToGrid(sonarPosition_, line.LineEllipsoid, utm, line.LineGridIndex);
  if (!fixed)
    ApplyInstallationOffset(grid, installOffset_, UseUSBLPosition || headingSource_ == 1 || headingSource_ == 2,
                            line.LineHeading);
  const double r = cursorRange_ / 10;
  // Bearing on the ground in whole degrees, with the picture's rotation taken out: cursor 30, line
  // heading 350 and no rotation give 380, so 20. The rounding can move a point at 100 m by about
  // 0.9 m sideways.
  int64_t c = Round(cursorBearing_ + line.LineHeading - TotalRotation()) % 360;
  if (c < 0) c += 360;
  grid.East += r * std::sin(double(c) * kGeorefDeg);
  grid.North += r * std::cos(double(c) * kGeorefDeg);
  position = FromGrid(grid, line.LineEllipsoid, utm, line.LineGridIndex);
  CursorGeoTexts(position, grid, text1, text2);
  return true;
}

bool TSonPlot::FormatGeoPosition(std::string &text1, std::string &text2, bool grid, TDoublePoint &gridPosition) const {
  const TReferencePosition &ref = ReferencePosition;
  // Nothing is written unless both flags of the reference are set. The offset from it uses the
  // unrounded bearing, and gridPosition is filled in grid mode alone.
  if (!ref.Valid || !ref.Second) return false;
  const bool utm = CurrentGlobals->IsUTM();
  TENRec en = ToGrid(ref.Position, ref.Ellipsoid, utm, ref.GridIndex);
  const double r = cursorRange_ / 10;
  const double c = (cursorBearing_ + ref.Heading - TotalRotation()) * kGeorefDeg;
  en.East += r * std::sin(c);
  en.North += r * std::cos(c);
  if (grid) {
    gridPosition = TDoublePoint{en.East, en.North};
    text1 = FormatEasting(en.East);
    text2 = FormatNorthing(en.North);
  } else {
    const TLLRec p = FromGrid(en, ref.Ellipsoid, utm, ref.GridIndex);
    TDegMinRec dm;
    LatLongToDegMin(dm, p);
    text1 = FormatLatitudeDegMin(dm);
    text2 = FormatLongitudeDegMin(dm);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Coverage

void TSonPlot::PublishCoverage() {
  TConGlobals *g = CurrentGlobals;
  // Entries of the sources not in use are emptied, so that the plot's coverage does not remain
  // under its former source after a switch.
  auto clear = [g](int entry) {
    g->SetPlotPosition(TLLRec{}, entry);
    g->SetPlotRange(0, entry);
  };
  int e;
  if (UseUSBLPosition) {
    e = usblUnit_;
    clear(kFixedEntry);
    clear(kGPSEntry);
  } else if (UseFixedGPS || UseMarkerPosition) {
    g->SetPlotPosition(FixedPosition, kFixedEntry);
    e = kFixedEntry;
    clear(usblUnit_);
    clear(kGPSEntry);
  } else {
    e = kGPSEntry;
    clear(usblUnit_);
    clear(kFixedEntry);
  }
  g->SetPlotRange(Range() / 10, e);
  g->SetPlotUnits(Units(), e);
  g->SetPlotHeading(e, Heading());
  if (headLeft_ != 0 && headRight_ != 0) {
    // Range, units and heading are already published at this point; the sector alone keeps its
    // former value.
    if (headLeft_ > kBearingSteps || headRight_ > kBearingSteps) return;
    g->SetPlotSector(e, headLeft_, headRight_);
  } else if (Multibeam()) {
    g->SetPlotSector(e, 2142, 4262);
  } else if (e >= 0 && e < TConGlobals::kSonarPlotCount) {
    const TSonarPlotRec &rec = g->SonarPlots()[size_t(e)];
    // Without head limits the sector already in the record is kept; one with both ends zero counts
    // as unset and becomes the full circle.
    if (rec.Sector1 != 0 || rec.Sector2 != 0)
      g->SetPlotSector(e, rec.Sector1, rec.Sector2);
    else
      g->SetPlotSector(e, 0, kBearingSteps);
  }
}

// ---------------------------------------------------------------------------
// Position from two references

bool TSonPlot::CalcPositionFromReferences(TLLRec &position) const {
  position = TLLRec{};
  const int sel1 = CalMarker1Sel, sel2 = CalMarker2Sel;
  if (sel1 < 0 || sel1 >= 8 || sel2 < 0 || sel2 >= 8) return false;
  const TConGlobals *g = CurrentGlobals;
  const TENRec grid1 = ToGrid(MarkerLatLon[size_t(sel1)], g->Ellipsoid(), true, 0);
  const TENRec grid2 = ToGrid(MarkerLatLon[size_t(sel2)], g->Ellipsoid(), true, 0);
  // Where the references are on the picture (plot units, Y up).
  TDoublePoint pic1, pic2;
  // Markers go in pairs on the overlay: selections 2 and 3 both lead to pair 1.
  if (overlay_ && overlay_->OverlayVisible()) {
    if (!overlay_->MarkerPairPoints(sel1 / 2, pic1, pic2)) return false;
  } else {
    const TMarkerManager &m = *markers_;
    // The getter returns a default centre for an absent mark, so visibility has to be tested
    // before the centres are used.
    if (!m.GetMarkerVisible(sel1) || !m.GetMarkerVisible(sel2)) return false;
    pic1 = m.GetMarkerCentre(sel1);
    pic2 = m.GetMarkerCentre(sel2);
  }
  // All three side lengths come from the picture; the grid references supply the starting point
  // and the direction of the base.
  const double b = std::hypot(pic2.X - pic1.X, pic2.Y - pic1.Y);
  const double r1 = std::hypot(pic1.X, pic1.Y);
  const double r2 = std::hypot(pic2.X, pic2.Y);
  if (!(b > 0 && r1 > 0 && r2 > 0)) return false;
  // On the picture the sonar is at the origin: the solution nearer to it
  // gives the side.
  const TDoublePoint p1{pic1.X / 10, pic1.Y / 10}, p2{pic2.X / 10, pic2.Y / 10};
  TDoublePoint plus, minus;
  if (!SolveApex(p1, p2, b / 10, r1 / 10, r2 / 10, 1, plus) || !SolveApex(p1, p2, b / 10, r1 / 10, r2 / 10, -1, minus))
    return false;
  // Picture points (3, 4) and (-3, 4) have base 6 and sides 5: side +1 gives (0, 8) and side -1
  // gives (0, 0), so -1 is chosen. Picture and grid both have Y up, so the same side holds on the
  // grid however the picture is turned.
  const int side = std::fabs(plus.X) + std::fabs(plus.Y) < std::fabs(minus.X) + std::fabs(minus.Y) ? 1 : -1;
  TDoublePoint apex;
  if (!SolveApex(TDoublePoint{grid1.East, grid1.North}, TDoublePoint{grid2.East, grid2.North}, b / 10, r1 / 10, r2 / 10,
                 side, apex))
    return false;
  // Copied from the first reference to keep the record's other fields, which the conversion back
  // needs besides East and North.
  TENRec fix = grid1;
  fix.East = apex.X;
  fix.North = apex.Y;
  UTMToLatLong(position, fix, g->Ellipsoid());
  return std::isfinite(position.Lat) && std::isfinite(position.Lon);
}

void TSonPlot::ApplyInstallationReferences() {
  if (!popups_.Visible(TPlotPopupKind::Installation)) return;
  TLLRec fixed;
  // When no fix can be calculated the former fixed position stays, and the coverage is published
  // all the same.
  if (CalcPositionFromReferences(fixed)) FixedPosition = fixed;
  PublishCoverage();
}
