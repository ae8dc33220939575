#pragma once
// The INS solution as the navigation window shows it, as a pure step: given
// the seven values of an INS position record (north, east, depth, altitude,
// heading, pitch, roll) and what the window holds when it arrives
// (TInsTrackInput), InsTrack answers the INS fix of unit slot 304, its
// offset from the transducer, whether the INS answered in the wrong frame,
// and the texts and values the window writes and publishes. The window
// (navigation/ins/KorNavIns.h) applies the answer.

#include "core/globals/GlobalRecords.h"
#include "core/globals/NavCoord.h"
#include "logging/Geodesy.h"

#include <array>
#include <optional>

namespace instrack {

constexpr int kInsSlot = 304;
// Beyond this horizontal offset the INS's answer is not believed.
constexpr double kMaxHorizontal = 1000.0;

struct TInsTrackInput {
  // d0 north (latitude, or the forward offset), d1 east (longitude, or the
  // starboard offset), d2 depth, d3 altitude, d4 heading, d5 pitch, d6 roll.
  std::array<double, 7> D{};
  bool WorldTrack = false;
  bool VehicleMode = false;  // either vehicle layout
  bool RelativeMode = false; // the INS is aided with relative positions
  bool Replaying = false;
  TNAVCoord CurrentFix;   // the calculation processor's current fix
  TNAVCoord Vessel;       // the vessel reference position (its heading too)
  double ShipHeading = 0; // the calculation processor's ship heading (degrees)
  int Ellipsoid = 9;      // the chart's
  double XdcrX = 0, XdcrY = 0;
  int TrackedType = 0;           // TTrackedPosType
  double DatumE = 0, DatumN = 0; // the job's platform datum
  // The job's vehicle compass alignment (degrees).
  double CompassYaw = 0, CompassRoll = 0, CompassPitch = 0;
};

struct TInsTrackResult {
  // The INS answered a relative position in the wrong frame: force it back
  // to relative mode and reset its position.
  bool WrongFrame = false;
  // Offset from the transducer (m; x starboard, y forward, z up).
  std::array<double, 3> Rel{};
  TNAVCoord Fix;     // the INS fix, unit 304
  bool Plot = false; // a track point is due
  // The tracked-position grid: a world fix, else the relative cells
  // (east, north, up).
  std::optional<TNAVCoord> WorldFix;
  std::array<double, 3> RelativeCells{};
  // The INS position on the grid (the PPI history and the distances).
  double InsEasting = 0, InsNorthing = 0;
  // Horizontal offset, none when beyond kMaxHorizontal.
  std::optional<double> Horizontal;
  // Slant distance from the transducer, none with the horizontal offset.
  std::optional<double> Slant;
  double Bearing = 0;             // radians, relative to the vessel heading
  std::optional<double> Altitude; // a believable altitude above the seabed
  std::optional<TCompassRec> Attitude;
  std::optional<double> Depth; // the INS depth, positive below the surface
};

// The offset of a world position from the transducer, in the vessel's
// frame (x starboard, y forward); (0, 0, 0) while the vessel has no
// position.
std::array<double, 3> RelativeFromWorld(const TENRec &ins, const TLLRec &vessel, double vesselHeading, double xdcrX,
                                        double xdcrY, int ellipsoid);

TInsTrackResult InsTrack(const TInsTrackInput &in);

// The attitude an INS attitude (heading, pitch, roll) publishes, corrected
// by the job's vehicle compass alignment; none for values that are not
// numbers or all zero.
std::optional<TCompassRec> InsAttitude(double heading, double pitch, double roll, double yaw, double rollCorr,
                                       double pitchCorr);

} // namespace instrack
