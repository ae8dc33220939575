/*
 * Turns plain values into the texts, numbers and menu states the navigation window shows, without
 * touching a widget or keeping state between calls. The first half is a set of independent
 * functions for read-outs, headings, sectors and chart geometry. The second half is a constant
 * table of menu rules, which NavMenuStates runs against a snapshot of the window's state.
 * ShipNorthCaption and CorrectHeading read the same north codes and have to stay in step.
 */
#include "navigation/window/NavControlRules.h"

#include "core/base/Text.h"
#include "navigation/window/FixPipeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navrules {

namespace {

// For 12 degrees 30.5 minutes, style 0 gives 12.5083 as decimal degrees, style 1 gives 12, 30 and
// 30.00 seconds, and any other style gives 12 and 30.5000 minutes. The degree width counts only
// where degrees stand alone; style 0 does not use it, hence the wider lead that ShipLongitudeText
// puts before it.
std::string DegreesText(double degrees, double minutes, int style, int degreeWidth) {
  switch (style) {
  case 0:
    return PaddedFixed(degrees + minutes / 60, 2, 4);
  case 1: {
    const double whole = std::trunc(minutes);
    return PaddedFixed(degrees, degreeWidth, 0) + "\xB0 " + PaddedFixed(whole, 2, 0) + "' " +
           PaddedFixed((minutes - whole) * 60, 2, 2) + "\"";
  }
  default:
    return PaddedFixed(degrees, degreeWidth, 0) + "\xB0 " + PaddedFixed(minutes, 2, 4) + "'";
  }
}

} // namespace

std::string ShipLatitudeText(double degrees, double minutes, int style) {
  return DegreesText(degrees, minutes, style, 2);
}

std::string ShipLongitudeText(double degrees, double minutes, int style) {
  // The longitude column lines its degrees up under the latitude's.
  return (style == 0 ? "   " : style == 1 ? "  " : "") + DegreesText(degrees, minutes, style, 3);
}

// Half the beam times the tangent of (90 - angle / 2) gives the bow's length: a beam of 10 m and
// an angle of 90 give 5 m, returned as 50. Small angles are raised to 20 because the tangent grows
// without limit towards 0. A beam of 10 at 20 degrees would give about 28.4 m, so a vessel 25 m
// long is cut to 250.
int VesselBowLength(double length, double beam, double bowAngle) {
  double a = bowAngle;
  if (a >= 160) a = 170;
  if (a <= 20) a = 20;
  const double half = (90 - a / 2) * std::numbers::pi / 180;
  return int(std::nearbyint(10 * std::min(length, beam / 2 * std::tan(half))));
}

std::string ShipNorthCaption(int8_t northSelect) {
  switch (northSelect) {
  case 1:
  case 4:
    return "Ship Grid N";
  case 2:
  case 5:
    return "Ship Mag N";
  case 0:
  case 3:
    return "Ship True N";
  default:
    return "";
  }
}

// "R0" has to match in full, while "T", "B" and "I" are told by the first letter alone. A "T" or
// "B" without a valid number after it falls back to -1 through the default of StrToIntDef.
int SelectorUnit(const std::string &text) {
  if (text == "R0") return 0;
  if (!text.empty() && (text[0] == 'T' || text[0] == 'B')) return int(StrToIntDef(text.substr(1), -1));
  if (!text.empty() && text[0] == 'I') return 304;
  return -1;
}

// Feet are rounded but metres are cut off: 1239 decimetres read "406ft" or "123m".
std::string RangeReadout(int32_t decimetres, bool imperial) {
  if (imperial) return std::to_string(std::lround(decimetres * 3.2808399 / 10)) + "ft";
  return std::to_string(decimetres / 10) + "m";
}

std::string RateReadout(int32_t milliseconds) { return FormatFixed(milliseconds * 0.001, 1) + "s"; }

// Both limits are included. A NaN fails the comparisons and so counts as unusable.
bool JobSoundVelocityUsable(double vos) { return vos >= 1400 && vos <= 1600; }

// The length is tested first, because the unsigned subtraction after it would wrap round for a
// name shorter than the extension.
std::string TrailFileName(const std::string &name) {
  constexpr std::string_view ext = ".trl";
  if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) return name;
  return name + std::string(ext);
}

// With a single turn to correct by, the input has to lie from -360 to below 720: 370 gives 10 and
// -10 gives 350.
double Wrap360(double degrees) {
  if (degrees >= 360) degrees -= 360;
  if (degrees < 0) degrees += 360;
  return degrees;
}

// Unset limits are tested first, so one limit of 0 gives the whole sector even if the other is
// beyond 6400.
TPlotSector PlacedSonarSector(bool multibeam, int limit1, int limit2) {
  if (limit1 == 0 || limit2 == 0) return multibeam ? TPlotSector{true, 2142, 4262} : TPlotSector{true, 0, 6400};
  if (limit1 > 6400 || limit2 > 6400) return TPlotSector{false, 0, 0};
  return TPlotSector{true, double(limit1), double(limit2)};
}

// Codes 0 to 2 start from a true heading and 3 to 5 from a magnetic one. Codes 0 and 5 are already
// in the wanted reference and fall to the default. For code 4, a heading of 350 with a variation
// of 5 and a grid angle of 10 makes 365, which wraps to 5.
double CorrectHeading(const TNavJobRec &job, double h) {
  const TNavPlatformRec &p = job.Platform;
  switch (p.NorthSelect) {
  case 1:
    h += p.TrueToGridAngle;
    break;
  case 2:
    h -= p.MagneticVariation;
    break;
  case 3:
    h += p.MagneticVariation;
    break;
  case 4:
    h += p.MagneticVariation + p.TrueToGridAngle;
    break;
  default:
    break;
  }
  // Without an attitude sensor of its own the head takes the platform
  // compass's alignment.
  if (job.Acoustic.AttSensor == 0) h -= p.CompassOffset.Heading;
  if (h < 0) h += 360;
  if (h >= 360) h -= 360;
  return h;
}

// A range of 500 on a 1600 by 800 screen gives a picture 2000 wide and 1000 high, with its corner
// at -1000, 500. A height of 0 gives a square picture instead of a division by zero.
TRelativeChartGeometry RelativeChartGeometry(int width, int height, int range) {
  TRelativeChartGeometry g;
  g.SizeY = 2.0 * range;
  g.SizeX = height > 0 ? double(width) / double(height) * g.SizeY : g.SizeY;
  g.OriginX = g.SizeX / 2 - g.SizeX;
  g.OriginY = g.SizeY - g.SizeY / 2;
  return g;
}

} // namespace navrules

namespace navrules {

namespace {

using TRule = std::optional<bool> (*)(const TNavMenuState &);

// A rule can leave an item alone in two ways: a null pointer does so in every state, and a rule
// returning nullopt does so for the state at hand.
struct TMenuRow {
  TNavMenu Menu;
  const char *Item;
  TRule Visible, Enabled, Checked;
};

// The lambdas capture nothing, so they convert to the plain function pointers of TRule. The stated
// return type lets one rule give either a bool or nullopt; in a conditional expression the bool
// has to be wrapped in std::optional, as it shares no type with nullopt.
#define NAV_RULE(expr) [](const TNavMenuState &s) -> std::optional<bool> { return (expr); }
constexpr TRule kLeave = nullptr;

// A PPI popup item: hidden and unchecked while the chart is shown.
#define PPI_ITEM(visible) [](const TNavMenuState &s) -> std::optional<bool> { return !s.ChartMode && (visible); }

// Rows of one menu come out in the order they stand here. The setup display items show both kinds
// of answer: with that display closed they are left alone; with it open in chart mode,
// mnuSDMarkers is shown and mnuSDPPI hidden.
const TMenuRow kNavMenuRows[] = {
    // The window's main menu, as it opens.
    {TNavMenu::Main, "mnuSetupJob", kLeave, kLeave, NAV_RULE(s.JobSetupShown)},
    {TNavMenu::Main, "bb_AppSetup", kLeave, kLeave, NAV_RULE(s.AppSetupShown)},
    {TNavMenu::Main, "mnuUseSystemVOS", kLeave, kLeave, NAV_RULE(s.UseSystemVOS)},
    {TNavMenu::Main, "mnuUseJobVOS", kLeave, kLeave, NAV_RULE(!s.UseSystemVOS)},
    {TNavMenu::Main, "mnuJob", kLeave, NAV_RULE(!s.Replaying), kLeave},
    {TNavMenu::Main, "mnuCharts", kLeave, NAV_RULE(!s.Replaying), kLeave},
    {TNavMenu::Main, "mnuSDConfiguration", NAV_RULE(s.SetupDisplayShown ? std::optional(s.ChartMode) : std::nullopt),
     kLeave, kLeave},
    {TNavMenu::Main, "mnuSDMarkers", NAV_RULE(s.SetupDisplayShown ? std::optional(s.ChartMode) : std::nullopt), kLeave,
     kLeave},
    {TNavMenu::Main, "mnuSDSubTrail", NAV_RULE(s.SetupDisplayShown ? std::optional(s.ChartMode) : std::nullopt), kLeave,
     kLeave},
    {TNavMenu::Main, "mnuSDShipTrail", NAV_RULE(s.SetupDisplayShown ? std::optional(s.ChartMode) : std::nullopt),
     kLeave, kLeave},
    {TNavMenu::Main, "mnuSDPPI", NAV_RULE(s.SetupDisplayShown ? std::optional(!s.ChartMode) : std::nullopt), kLeave,
     kLeave},
    {TNavMenu::Main, "mnuSDPPIMarkers", NAV_RULE(s.SetupDisplayShown ? std::optional(!s.ChartMode) : std::nullopt),
     kLeave, kLeave},
    // The chart's popup.
    {TNavMenu::Chart, "Editmarker1", kLeave, NAV_RULE(s.MarkerFound), kLeave},
    {TNavMenu::Chart, "Deletemarker1", kLeave, NAV_RULE(s.MarkerFound), kLeave},
    {TNavMenu::Chart, "ShowIDOnly1", NAV_RULE(s.VehicleMode), kLeave, NAV_RULE(s.ShowMarkerIDOnly)},
    {TNavMenu::Chart, "ShowSubTrail1", kLeave, kLeave, NAV_RULE(s.ShowSubTrails)},
    {TNavMenu::Chart, "ShowShipTrail1", kLeave, kLeave, NAV_RULE(s.ShowShipTrail)},
    {TNavMenu::Chart, "PauseSubTrail1", kLeave, kLeave, NAV_RULE(s.SubTrailPaused)},
    {TNavMenu::Chart, "PauseShipTrail1", kLeave, kLeave, NAV_RULE(s.ShipTrailPaused)},
    {TNavMenu::Chart, "ShowSubID1", kLeave, kLeave, NAV_RULE(s.ShowSubID)},
    {TNavMenu::Chart, "ShowSubName1", kLeave, kLeave, NAV_RULE(s.ShowSubName)},
    {TNavMenu::Chart, "ShowShipName1", kLeave, kLeave, NAV_RULE(s.ShowShipName)},
    {TNavMenu::Chart, "pmConfiguration", kLeave, kLeave, NAV_RULE(s.ChartConfigShown)},
    // The PPI's popup: nothing of it while the chart is shown.
    {TNavMenu::PPI, "pmCursor", PPI_ITEM(s.CursorOffered), kLeave, PPI_ITEM(s.CursorOn)},
    {TNavMenu::PPI, "pmDisplay", PPI_ITEM(s.PlotVisible), kLeave, PPI_ITEM(s.PPIDisplayShown)},
    {TNavMenu::PPI, "pmMarkers1", PPI_ITEM(s.PairOffered[0]), kLeave, PPI_ITEM(s.PairOn[0])},
    {TNavMenu::PPI, "pmMarkers2", PPI_ITEM(s.PairOffered[1]), kLeave, PPI_ITEM(s.PairOn[1])},
    {TNavMenu::PPI, "pmMarkers3", PPI_ITEM(s.PairOffered[2]), kLeave, PPI_ITEM(s.PairOn[2])},
    {TNavMenu::PPI, "pmMarkers4", PPI_ITEM(s.PairOffered[3]), kLeave, PPI_ITEM(s.PairOn[3])},
    {TNavMenu::PPI, "pmPPIMarkers",
     PPI_ITEM(s.PairOffered[0] || s.PairOffered[1] || s.PairOffered[2] || s.PairOffered[3]), kLeave, kLeave},
    {TNavMenu::PPI, "pmShipsHeadup", PPI_ITEM(true), kLeave, kLeave},
    {TNavMenu::PPI, "pmNorthUp", PPI_ITEM(true), kLeave, kLeave},
    // The orientation pair and the outline switch are settings: hidden with
    // the rest, they keep their check marks.
    {TNavMenu::PPI, "pmShowShipOutline", PPI_ITEM(true), kLeave,
     NAV_RULE(s.ChartMode ? std::nullopt : std::optional(s.ShipOutlineOn))},
    {TNavMenu::PPI, "pmShowSubUnitID", PPI_ITEM(true), kLeave, kLeave},
};

#undef PPI_ITEM
#undef NAV_RULE

} // namespace

// An optional left empty tells the caller not to touch that property. The item names point at the
// table's string literals, so the result stays valid however long it is kept.
std::vector<TMenuItemState> NavMenuStates(TNavMenu menu, const TNavMenuState &state) {
  std::vector<TMenuItemState> out;
  for (const TMenuRow &row : kNavMenuRows) {
    if (row.Menu != menu) continue;
    TMenuItemState item;
    item.Item = row.Item;
    if (row.Visible) item.Visible = row.Visible(state);
    if (row.Enabled) item.Enabled = row.Enabled(state);
    if (row.Checked) item.Checked = row.Checked(state);
    out.push_back(item);
  }
  return out;
}

} // namespace navrules
