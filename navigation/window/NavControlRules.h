#pragma once
// The navigation window's operator controls as pure rules: the texts of its
// read-outs, the values its edits accept, the vessel outline it gives the
// PPI, the relative chart it makes and the sector it publishes for a sonar
// placed on the chart. The window applies them; tests read them as tables.
//
// Texts are 8-bit (the degree sign is the byte 0xB0), as the grids show.

#include "navbase/NavJobs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navrules {

// The ship-position grid's latitude and longitude cells (without the
// hemisphere letters) in display style 0 decimal degrees, 1 degrees,
// minutes and seconds, 2 degrees and decimal minutes. Degrees and minutes
// are unsigned; the letter says the side.
std::string ShipLatitudeText(double degrees, double minutes, int style);
std::string ShipLongitudeText(double degrees, double minutes, int style);

// The bow of the PPI's vessel outline in decimetres: the bow angle is held
// to 20..170 degrees and the bow is never longer than the vessel.
int VesselBowLength(double length, double beam, double bowAngle);

// The attitude strip's north caption for the job's north reference; empty
// (keep the caption) for a reference it does not know.
std::string ShipNorthCaption(int8_t northSelect);

// The unit the vehicle-mode selector names: "R0" 0, "T<n>"/"B<n>" n,
// "INS" 304, anything else (the repeaters, "Auto") -1.
int SelectorUnit(const std::string &text);

// The range read-out of a range in decimetres: whole metres, or whole feet.
std::string RangeReadout(int32_t decimetres, bool imperial);
// The ping interval read-out: seconds with one decimal and "s".
std::string RateReadout(int32_t milliseconds);

// A job's speed of sound is used only within 1400..1600 m/s.
bool JobSoundVelocityUsable(double vos);

// A trail file's name: ".trl" appended unless it already ends so (case
// matters: "a.TRL" becomes "a.TRL.trl").
std::string TrailFileName(const std::string &name);

// A ship heading corrected to the job's north reference ("NorthSelect":
// grid, magnetic or true, gyro or magnetic compass) and, without an
// attitude sensor of the head's own, the platform compass's yaw; 0..360.
double CorrectHeading(const TNavJobRec &job, double heading);

// 0..360 (one turn taken off or added).
double Wrap360(double degrees);

// The sector (1/16 gradian) published for a sonar placed on the chart:
// unset limits give the sonar's whole sector, two set limits within 6400
// are taken as they are, and a limit beyond 6400 leaves the published
// sector as it was (Change false).
struct TPlotSector {
  bool Change = true;
  double First = 0, Second = 0;
};
TPlotSector PlacedSonarSector(bool multibeam, int limit1, int limit2);

// The ship-relative chart: a screen-sized picture 2R metres high, its
// origin (top-left corner) placed so that the ship sits at its centre.
struct TRelativeChartGeometry {
  double SizeX = 0, SizeY = 0, OriginX = 0, OriginY = 0;
};
TRelativeChartGeometry RelativeChartGeometry(int width, int height, int range);

} // namespace navrules

namespace navrules {

// What the window's menus show when they open: one table of rules, each
// row an item of one menu and what its visibility, enabling and check mark
// follow. Items a row leaves alone keep their state.
enum class TNavMenu { Main, Chart, PPI };

struct TNavMenuState {
  bool ChartMode = false;
  bool VehicleMode = false;
  bool Replaying = false;
  bool UseSystemVOS = true;
  bool SetupDisplayShown = false;
  bool JobSetupShown = false, AppSetupShown = false, ChartConfigShown = false, PPIDisplayShown = false;
  // The chart popup: a marker under the pointer, trails and labels.
  bool MarkerFound = false;
  bool ShowSubTrails = false, ShowShipTrail = false, SubTrailPaused = false, ShipTrailPaused = false;
  bool ShowSubID = false, ShowSubName = false, ShowShipName = false, ShowMarkerIDOnly = false;
  // The PPI popup: what the plot offers and has on.
  bool PlotVisible = true, CursorOffered = false, CursorOn = false, ShipOutlineOn = false;
  bool PairOffered[4] = {false, false, false, false};
  bool PairOn[4] = {false, false, false, false};
};

struct TMenuItemState {
  const char *Item = "";
  std::optional<bool> Visible, Enabled, Checked;
};

std::vector<TMenuItemState> NavMenuStates(TNavMenu menu, const TNavMenuState &state);

} // namespace navrules
