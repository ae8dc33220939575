#pragma once
// Kinds of solved parameters and observations of the positioning
// least-squares solvers, their station record and their status codes.

#include <cstdint>
#include <string>
#include <vector>

enum TPLTypes : uint8_t {
  plnull,
  plrange,
  pldeltarng,
  plcoordX,
  plcoordY,
  plcoordZ,
  plVelX,
  plVelY,
  plVelZ,
  plAccX,
  plAccY,
  plAccZ,
  plangleP,
  plangleQ,
  plangleR,
  plRateP,
  plRateQ,
  plRateR,
  plAccP,
  plAccQ,
  plAccR,
  plRngScl,
  plRngOfs,
  plAngCal,
  plAngOfP1,
  plAngOfP2,
  plAngOfP3,
};

// One solved parameter per entry, in column order.
using TResMapArray = std::vector<TPLTypes>;

// An observation (or, in the filter, a state) station.
struct TStationPoint {
  std::string Name;
  TPLTypes Kind = plnull;
  bool Defined = false;
  bool Observed = false;
  bool IsState = false;
  double Time = 0; // day count of the observation (filter only)
  double Observation = 0;
  double Computed = 0;
  double DX = 0, DY = 0, DZ = 0; // position minus station, last design step
  double SX = 0, SY = 0, SZ = 0; // station position
  double Sigma = 0;
};
using TStationArray = std::vector<TStationPoint>;

// Names and places a station, defined and not yet observed.
inline void DefineStationPoint(TStationPoint &s, const std::string &name, TPLTypes kind, double sx, double sy,
                               double sz) {
  s.Name = name;
  s.Kind = kind;
  s.SX = sx;
  s.SY = sy;
  s.SZ = sz;
  s.Defined = true;
  s.Observed = false;
}

// Solver status.
enum TLSQStatus : uint8_t {
  lsqOK = 0,
  lsqBadPLIdx = 1,
  lsqBadPLType = 2,
  lsqBadMatrix = 3,
  lsqBadConverge = 4,
  lsqBadDiverge = 5,
  lsqBadInvert = 6,
  lsqBadLSQNumeric = 7,
  lsqBadSigmaInv = 8,
};

// "OK", "BadPLIdx", ... ; "" for a value outside the table.
const char *LSQStatusText(uint8_t status);

constexpr double kMinStationSigma = 0.001;
