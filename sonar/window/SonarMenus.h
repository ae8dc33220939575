#pragma once
// The sonar window's pop-up menu as a table: its items in order, and which
// of them the operator sees for a head and a window in a given state. The
// window asks for the table each time the menu opens.

#include "sonar/plot/PlotPopups.h"

#include <array>
#include <string>
#include <vector>

enum TSonarMenuItem : int {
  smCursor,
  smMarkers,
  smMarkersAB,
  smMarkersCD,
  smMarkersEF,
  smMarkersGH,
  smPosition,
  smDisplay,
  smInstallation,
  smSetup,
  smFrequency,
  smFilter,
  smVelocity,
  smInterpolate,
  smConfiguration,
  smAuxCompass,
  smCompassSettings,
  smShip,
  smShipSetup,
  smOverlay,
  smAcousticZoom,
  smZoom,
  smZoomSetup,
  smTargetSector,
  smSonarBell,
  smApplicationSetup,
};
constexpr int kSonarMenuItems = smApplicationSetup + 1;

struct TSonarMenuItemInfo {
  const char *Name; // the item's object name
  const char *Caption;
  bool TopLevel; // false: under "Markers"
};
const TSonarMenuItemInfo &SonarMenuItemInfo(TSonarMenuItem item);

// What the visibility of the items depends on.
struct TSonarMenuInputs {
  bool Multibeam = false;      // the plot is in multibeam mode
  bool Steerable = false;      // ... and steerable (the multibeam view)
  bool AcoZoomOffered = false; // the plot offers the acoustic zoom
  bool ZoomOffered = false;    // the plot offers the digital zoom
  std::array<bool, kPlotPopupKinds> PlotEnable{};
  bool FilterEnable = true, InterpolateEnable = true, AppSetupEnable = true;
  bool SetupEnable = true, ConfigEnable = true, FrequencyEnable = true, CompassEnable = true;
  bool OverlayOn = false;
  bool Master = false, Replay = false;
  // "PopupMenuVisibility": entry n hides top-level item n when 0.
  std::vector<bool> UserVisible;
};

struct TSonarMenuView {
  std::array<bool, kSonarMenuItems> Visible{};
  bool AcoZoomEnabled = false;
};
TSonarMenuView SonarMenuVisibility(const TSonarMenuInputs &in);

// "PopupMenuVisibility": comma entries, 0 hides, anything else (a missing
// or non-numeric entry too) shows.
std::vector<bool> ParsePopupMenuVisibility(const std::string &text);
