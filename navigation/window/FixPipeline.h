#pragma once
// The road of one positioning fix from the head node to the navigation
// window, as a pure step: given what the node, the job, the INS and the
// window hold when the fix arrives (TFixInput), FixEffects answers what the
// window is to do, in order (TFixEffect): plot the unit's track point, beep,
// show the signal quality, refresh the navigation grid, write the tracked-
// position grid, hand the fix to the INS, publish the position in the
// global sonar-plot table, refresh the status indicator and labels, and
// keep the USBL debug recording. The window applies the list; tests read
// it.

#include "core/exchange/ConMsg.h"
#include "core/globals/NavCoord.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Depth sources of a job's vehicle ("DepthGauge").
enum TDepthGauge : int32_t { dgUSBL = 0, dgExternal = 1, dgBathy = 2, dgAux = 3, dgINS = 4 };
// The tracked-position frame (the selector's index).
enum TTrackedPosType : int32_t { tpTransducer = 0, tpShip = 1, tpWorld = 2 };

struct TFixInput {
  // The head node.
  uint16_t Unit = 0;
  bool FixValid = false;
  std::array<double, 3> Rel{}; // the unit relative to the transducer (m)
  TNAVCoord Fix;               // the calculation processor's fix
  double XdcrX = 0, XdcrY = 0; // the transducer's offsets (m)
  double ShipHeading = 0;      // heading of the ship coordinate (degrees)
  bool ShipCoordKnown = false; // the ship coordinate has a latitude or longitude
  bool Imperial = false;
  uint8_t CoordinateSystem = 0; // TCoordinateSystem
  double SnrLinear = 0, SnrDb = 0;
  double RmsResidual = 0, RangeQuality = 0, AngleQuality = 0;
  double SignalLevel = 0;
  std::string DetectionText; // the detection values, when the signal level is positive

  // The window and its job.
  bool Replaying = false;
  int32_t DepthGauge = dgUSBL;
  int32_t VehicleUnitID = -1;
  bool MobilePlatform = false;
  int32_t TrackedPosType = tpTransducer;
  bool ShipGpsArrived = false;
  bool BeepOnPingOk = true;
  bool VehicleMode = false;
  bool ServiceMode = false;
  bool DbgLogChecked = false;
  // The tracked grid still shows the "X"/"Y" letters of a relative frame.
  bool TrackedShowsXY = false;
  bool DebugFileOpen = false;

  // The INS node.
  double InsComms = 0;
  bool InsEnabled = false;
  bool InsPlotAll = false;
  bool InsRelativeMode = false;
  int FirstSelectedUnit = 0;

  // Global depths, when valid.
  std::optional<double> ExtDepth, BathyDepth, InsDepth, AuxDepth;
};

// One cell of the tracked-position grid (column and row from 1).
struct TGridCell {
  int Col = 1, Row = 1;
  std::string Text;
  bool operator==(const TGridCell &) const = default;
};

namespace fx {
struct FlashLeds {};
struct PlotUnitFix {
  std::array<double, 3> Rel;
  TNAVCoord Fix;
};
struct ZeroRelative {};
struct Trace {
  std::string Text;
};
struct Beep {
  int Frequency, DurationMs;
};
struct SignalQuality {
  std::string Label; // empty: left as it is
  int Bar;
};
struct UpdateNavigationFix {
  int Slot;
};
struct RelabelTracked {};
struct TrackedCells {
  std::string Caption; // empty: left as it is
  std::vector<TGridCell> Cells;
  int Unit = -1; // the unit the cells show
  int FirstRow = 1;
};
struct InsMode {
  bool Relative;
};
// The INS is fed depths, positive below, as it reports them.
struct InsFeedWorld {
  double Lat, Lon, Depth;
};
struct InsFeedRelative {
  double X, Y, Depth;
};
struct VehicleReadouts {
  int Unit;
};
struct PlotPosition {
  int Index;
  TLLRec Position;
};
struct UsblStatus {};
// The test group's detection label: the text after the label's base (the
// raw block's values, or "RawHsData" when Reset: a replay starts it anew).
struct RawLabel {
  bool Reset;
  std::string Text;
};
struct QualityLabel {
  std::string Text;
};
enum class DebugAction { Open, Append, Close };
struct DebugRecord {
  DebugAction Action;
};
} // namespace fx

using TFixEffect = std::variant<fx::FlashLeds, fx::PlotUnitFix, fx::ZeroRelative, fx::Trace, fx::Beep,
                                fx::SignalQuality, fx::UpdateNavigationFix, fx::RelabelTracked, fx::TrackedCells,
                                fx::InsMode, fx::InsFeedWorld, fx::InsFeedRelative, fx::VehicleReadouts,
                                fx::PlotPosition, fx::UsblStatus, fx::RawLabel, fx::QualityLabel, fx::DebugRecord>;

// Whether the INS takes this unit's fixes instead of the chart: it talks,
// is enabled, does not plot every trail, and the unit is not above the
// INS's unit (the lowest unit the head pings).
bool InsAidsUnit(const TFixInput &in);
// Whether the INS takes the tracked fix (talks exactly, and is enabled).
bool InsTakesFix(const TFixInput &in);
// The beep of a good fix: 1500 + 500 per unit number Hz, 50 ms.
int FixBeepFrequency(int unit);
// Positions carry heights (z up: a unit below the transducer has a
// negative z); the operator reads depths, positive below. The depth of a
// height, never a negative zero.
inline double DepthBelow(double height) { return 0.0 - height; }
// The depth a unit shows by the job's depth source: the global value when
// it is valid and the unit is the job's vehicle, else the fix's own.
// own: the fix's depth (of its z, or of the world fix's height). Source 3, the aux
// device's depth, reads 0 in the tracked grid (auxReadsZero) and is taken
// like the others elsewhere.
double GaugeDepth(const TFixInput &in, int unit, double own, bool auxReadsZero);

// Replayed logs of heads of program version 4 or older carry no unit
// number: byte 84 of the message tells a transponder (T1) from the
// responder (R0). The unit to write into the record, or none.
std::optional<uint16_t> ReplayUnitNumber(uint8_t headVersion, const TConMsg &msg);

// The tracked-position grid as the fix writes it.
TFixEffect ShowRelativeFix(const TFixInput &in, const std::array<double, 3> &xyz, int firstRow, int unit);
TFixEffect ShowWorldFix(const TFixInput &in, const TNAVCoord &fix, int firstRow);

std::vector<TFixEffect> FixEffects(const TFixInput &in);

// A latitude/longitude pair as one text, latitude first: style 0 decimal
// degrees, 1 degrees, minutes and seconds, 2 degrees and decimal minutes
// (8-bit text: the degree sign is 0xB0).
std::string FormatLatLongText(const TLLRec &position, int style);
// "%<width>.<decimals>f": fixed decimals, blanks in front up to the width.
std::string PaddedFixed(double v, int width, int decimals);
