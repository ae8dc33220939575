/*
 * Works out which menu items to show from a snapshot of plot, head and window settings, and parses
 * the operator's saved hide list. SonarMenuVisibility first sets a flag for each item from its
 * inputs, then lets the operator's list clear some of them, so that list can hide an item but not
 * bring one back. ParsePopupMenuVisibility yields a list in the form UserVisible takes. Nothing is
 * kept between calls.
 */
#include "sonar/window/SonarMenus.h"

#include "core/base/Text.h"

#include <cstdlib>

namespace {

// Rows are found by TSonarMenuItem value, so they must stand in the order of that enumeration. A
// row out of place gives an item another's caption and shifts the operator's list.
constexpr TSonarMenuItemInfo kItems[kSonarMenuItems] = {
    {"CursorPopupMenu", "Cursor", true},
    {"MarkersPopupMenu", "Markers", true},
    {"ABPopupMenu", "A - B", false},
    {"CDPopupMenu", "C - D", false},
    {"EFPopupMenu", "E - F", false},
    {"GHPopupMenu", "G - H", false},
    {"PositionPopupMenu", "Position", true},
    {"DisplayPopupMenu", "Display", true},
    {"InstallationPopupMenu", "Installation", true},
    {"SetupPopupMenu", "Setup", true},
    {"FrequencyPopupMenu", "Frequency", true},
    {"FilterPopupMenu", "Filter", true},
    {"pmVOS", "Velocity Of Sound", true},
    {"InterpolatePopupMenu", "Interpolate", true},
    {"ConfigPopupMenu", "Configuration", true},
    {"AuxiliaryCompassPopupMenu", "Auxiliary Compass", true},
    {"CompassSettingsPopupMenu", "Compass Settings", true},
    {"ShipPopupMenu", "Ship", true},
    {"ShipSetupPopupMenu", "Ship Setup", true},
    {"OverlayPopupMenu", "Overlay", true},
    {"AcousticZoomPopupMenu", "Acoustic Zoom", true},
    {"ZoomPopupMenu", "Zoom", true},
    {"ZoomSetupPopupMenu", "Zoom Setup", true},
    {"TargetSectorPopupMenu", "Target Sector", true},
    {"SonarBellPopupMenu", "SonarBell", true},
    {"ApplicationSetupPopupMenu", "Application Setup", true},
};

bool Plot(const TSonarMenuInputs &in, TPlotPopupKind kind) { return in.PlotEnable[size_t(kind)]; }

} // namespace

const TSonarMenuItemInfo &SonarMenuItemInfo(TSonarMenuItem item) { return kItems[item]; }

TSonarMenuView SonarMenuVisibility(const TSonarMenuInputs &in) {
  TSonarMenuView v;
  auto &s = v.Visible;
  // In multibeam mode only Steerable brings the acoustic zoom, whatever AcoZoomOffered says.
  const bool acoZoom = (!in.Multibeam && in.AcoZoomOffered) || in.Steerable;
  s[smAcousticZoom] = acoZoom;
  s[smZoomSetup] = acoZoom;
  s[smZoom] = !in.Multibeam && in.ZoomOffered;
  s[smCursor] = Plot(in, TPlotPopupKind::Cursor);
  s[smMarkersAB] = Plot(in, TPlotPopupKind::MarkersAB);
  s[smMarkersCD] = Plot(in, TPlotPopupKind::MarkersCD);
  s[smMarkersEF] = Plot(in, TPlotPopupKind::MarkersEF);
  s[smMarkersGH] = Plot(in, TPlotPopupKind::MarkersGH);
  s[smMarkers] = s[smMarkersAB] || s[smMarkersCD] || s[smMarkersEF] || s[smMarkersGH];
  s[smShip] = Plot(in, TPlotPopupKind::Ship);
  s[smShipSetup] = Plot(in, TPlotPopupKind::ShipSetup);
  s[smInstallation] = Plot(in, TPlotPopupKind::Installation);
  s[smPosition] = Plot(in, TPlotPopupKind::Position);
  s[smDisplay] = Plot(in, TPlotPopupKind::Display);
  s[smOverlay] = Plot(in, TPlotPopupKind::Overlay);
  s[smVelocity] = Plot(in, TPlotPopupKind::Velocity);
  s[smSonarBell] = Plot(in, TPlotPopupKind::SonarBell);
  s[smTargetSector] = Plot(in, TPlotPopupKind::TargetSector);
  s[smFilter] = in.FilterEnable;
  s[smInterpolate] = in.InterpolateEnable;
  s[smApplicationSetup] = in.AppSetupEnable;
  s[smSetup] = in.SetupEnable;
  s[smConfiguration] = in.ConfigEnable;
  s[smFrequency] = in.FrequencyEnable;
  s[smAuxCompass] = in.CompassEnable;
  // Read before the operator's list is applied, so hiding the auxiliary compass there leaves its
  // settings item shown.
  s[smCompassSettings] = in.OverlayOn && s[smAuxCompass];
  v.AcoZoomEnabled = in.Master || in.Replay;
  // The operator's own list hides top-level items by position.
  size_t n = 0;
  // n counts top-level items only, skipping the rows A - B to G - H: with the list 1,1,0 entry 2
  // falls on Position, not on A - B. Items past the end of a short list keep their flag.
  for (int i = 0; i < kSonarMenuItems; ++i) {
    if (!kItems[i].TopLevel) continue;
    if (n < in.UserVisible.size() && !in.UserVisible[n]) s[size_t(i)] = false;
    ++n;
  }
  return v;
}

std::vector<bool> ParsePopupMenuVisibility(const std::string &text) {
  std::vector<bool> out;
  if (Trim(text).empty()) return out;
  for (const std::string &field : SplitCommaText(text)) {
    const std::string f = Trim(field);
    char *end = nullptr;
    const long v = std::strtol(f.c_str(), &end, 10);
    // The whole field must be a number for a zero to hide: 00 hides, while 0x stops at the x and
    // shows.
    const bool number = !f.empty() && end && *end == 0;
    out.push_back(!number || v != 0);
  }
  return out;
}
