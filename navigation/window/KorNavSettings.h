#pragma once
// The options the navigation window keeps in the settings store: those of
// its window section ("Apps\<application>\<window>") and those of its
// positioning head's key ("Heads\<Head>"), plus "Charts\ChartPath" and the
// attitude sensor's "Use Gyros". TKorNavSettings holds every value with its
// default; Load and Save read and write them all, each with its type.
// Which value goes where in the window is the window's business
// (navigation/window/KorNavForm.cpp); this file only knows names, types and
// defaults.
//
// Colours are Windows colour values (0x00BBGGRR), stored as 4-byte binary
// integers. Unit colours are stored for R0, T1..T16, B301..B303 and INS;
// UnitColourSlots says which chart slots each stored value paints.

#include "core/base/Geometry.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TRegistryCtrl;

struct TKorNavSettings {
  // --- Window section ---
  bool ShowHints = true;
  bool AutoRangeOn = true;
  // "AppSetupFormPosn", "KorNavTestGraphFormPosn", "SetupFormPosn",
  // "PellixINSSetupFormPosn", "PPIFormPosn", "ChartFormPosn", "ConfigFormPosn".
  static constexpr int kPopupCount = 7;
  static const char *const PopupPosnNames[kPopupCount];
  std::array<TPoint, kPopupCount> PopupPosns{};
  bool PellixINSSetupFormVisible = false;
  bool PPISetupFormVisible = false;
  bool AppSetupFormVisible = false;
  bool ConfigFormVisible = false;
  bool VehicleDisplayShowHeading = false;
  bool VehicleDisplayShowPitchRoll = false;
  bool VehicleDisplayShowDepth = true;
  bool ShowVehicleDisplay = false;
  bool VehicleDisplayEnabled = false;
  int32_t TrackedPosType = 0;
  bool TrackedPosStab = true;
  int32_t SelectedUnitID = -1;
  bool ShowRawDataPlot = true;
  double Det1Thr = 0.245;
  double Det1ThrHub = 0.1;
  bool ShowPPIShip = false;
  bool ShowChartDisplay = false;
  int32_t AutoCentreChartIdx = 1;
  bool UseMagCal = true;
  bool USBLDbgLog = false;
  bool ShowChartControl = true;
  bool UseManualVos = false;
  bool Khz4BW = false;
  bool BeepOnPingOk = true;
  bool TrackPosMin = false;
  bool ShipPosMin = false;
  bool LSQFilterOn = false;
  bool ChartPanToggle = false;
  bool ShowSnailSub = true;
  bool ShowSnailShip = true;
  bool ShowMap = true;
  bool ShowGrid = false;
  uint32_t GridColour = 0x808080;
  bool ShowScale = true;
  uint8_t ScalePosition = 2;
  int32_t MaxPointSub = 1000;
  int32_t MaxPointShip = 1000;
  int32_t MaxPointMarker = 200;
  double ChartScale = 1.0;
  bool ShowVOS = true;
  uint8_t CoordinateSystem = 0;
  bool ImperialMetricUnits = true;
  int32_t BeaconStringTypeIdx = 0;
  bool InverseCursorNavigation = false;
  bool CurrentMarkerShowComment = true;
  bool CurrentMarkerShowCoordinate = true;
  int32_t CurrentMarkerColour = 255;
  int32_t CurrentMarkerShape = 0;
  int32_t CurrentMarkerSize = 5;
  int32_t CurrentMarkerIcon = 1;
  int32_t CurrentMarkerOpacity = 178;
  int32_t CurrentMarkerTextInnerColour = 0xFFFFFF;
  int32_t CurrentMarkerTextOutterColour = 0;
  int32_t SonarResponderNode = 0;
  int32_t SonarResponderHeadNode = 0;
  double CentreE = 0;
  double CentreN = 0;
  int32_t ColourScheme = 0;

  // --- Head key ---
  bool XdcrSosIsWater = false;
  bool ShowPPISubUnitID = false;
  bool INSPlotAll = false;
  bool ShowPanel = false;
  bool AlwaysShowINSMenu = false;
  uint32_t ShipMarkerColour = 0xAAAA00;
  uint32_t ShipTrailMarkerColour = 0xD3D3D3;
  // R0, T1..T16, B301..B303, INS.
  static constexpr int kColourNames = 21;
  static const char *const ColourNames[kColourNames];
  std::array<uint32_t, kColourNames> SubMarkerColour{};
  std::array<uint32_t, kColourNames> SubTrailMarkerColour{};
  uint32_t SonarSnapShotColour = 0x00FFFF;
  uint8_t SonarSnapShotOpacity = 128;
  // Slots 0..19.
  std::array<int32_t, 20> SubMarkerShape{};
  int32_t ShipMarkerShape = 0;
  // Slots 0..16 and 301..303, in that order.
  static constexpr int kNamedSlots = 20;
  static int NamedSlot(int i) { return i < 17 ? i : 301 + (i - 17); }
  std::array<std::string, kNamedSlots> SubMarkerName;
  std::string ShipMarkerName;
  int32_t SubMarkerSize = 5;
  int32_t ShipMarkerSize = 5;
  bool SubMarkerLinked = false;
  bool ShipMarkerLinked = false;
  uint32_t SubLinkColour = 0;
  uint32_t ShipLinkColour = 0;
  uint8_t RangeUnits = 0;
  int32_t PPIRange = 10;
  uint8_t PPIRangeLines = 5;
  bool PPIOn = false;
  uint32_t PPIColour = 0;
  // The system colour reference of the scroll-bar colour.
  uint32_t PPIBackgroundColour = 0xFF000000u;
  bool SonarPPIOn = false;
  bool ShipOutlineOn = false;
  bool ShowMarkerIDOnly = false;
  bool ShowChartSubID = false;
  bool ShowChartSubName = false;
  bool ShowChartShipName = false;
  bool SaveSonarBitmap = false;
  // The head's tables, read only to size the vehicle layout's track bars.
  std::string RatesDs;
  std::string RangesDM;
  std::array<int32_t, 9> TargetZones{0, 10, 30, 50, 70, 100, 200, 500, 1000};
  int32_t TargetZoneDeflIdx = 0;

  // --- Other sections ---
  // "Charts\ChartPath"; empty: the window's charts folder.
  std::string ChartPath;
  // "Heads\ZephAttSen 75" "Use Gyros".
  bool UseGyros = true;

  TKorNavSettings();

  // Every value from the store; missing ones (or ones of another type)
  // take the defaults above ("ChartPath" the value it holds). window: the
  // window section; head: the head key.
  void Load(TRegistryCtrl &reg, const std::string &window, const std::string &head);
  // Every value that the window saves (all but "SonarSnapShotColour",
  // "SonarSnapShotOpacity", "RatesDs", "RangesDM" and "Use Gyros").
  void Save(TRegistryCtrl &reg, const std::string &window, const std::string &head) const;

  // The chart slots a stored colour paints: R0 slot 0; Tk slots k, 16+k,
  // ... 256+k (seventeen rounds, so slots up to 272 repeat the sixteen);
  // B301..B303 and INS their own slots. Slot on writing: the first.
  static std::vector<int> UnitColourSlots(int colourIndex);
  static int UnitColourSlotOnWrite(int colourIndex) { return UnitColourSlots(colourIndex).front(); }
};

bool operator==(const TKorNavSettings &a, const TKorNavSettings &b);
