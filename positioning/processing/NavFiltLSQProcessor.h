#pragma once
// The per-unit filter of acoustic fixes: a sequential weighted least-squares
// solve with a constant-velocity model. The state is the unit's position and
// velocity in the frame its stations stand in (relative to the transducer,
// or in the grid); each fix gives three coordinate observations from the
// stations and the slant range, and the previous state, propagated over
// the time since the last fix and weighted by its covariance plus process
// noise, gives six more. The state and its covariance are carried from fix
// to fix; a failed solve leaves the filter as it was before the fix.

#include "positioning/processing/PLTypes.h"

#include <Eigen/Dense>

class TNavFiltLSQProcessor {
public:
  TNavFiltLSQProcessor();

  // Observation kinds (a), state kinds (c, the state map) and the kinds of
  // the rows that observe the previous state (b = a + their count).
  void DefineStations(const TResMapArray &observations, const TResMapArray &states, const TResMapArray &extra);
  void DefineStation(const std::string &name, int index, double sigma, TPLTypes kind, double sx, double sy, double sz);
  void DefineStateStation(const std::string &name, int index, double sigma, TPLTypes kind);
  // Moves an observation station (the point its coordinates and range are
  // measured from).
  void SetStationPosition(int index, double sx, double sy, double sz);
  // Stores max(sigma, 0.001) and rebuilds the observation weights.
  void SetStationSigma(int index, double sigma);
  void SetProcessNoise(double qx, double qy, double qz);
  // Stores dt, rebuilds the process noise and marks the state weights.
  void SetTimeStep(double dt);
  // The position entries of the state (velocities kept).
  void SetStatePosition(double x, double y, double z);
  // The state covariance becomes diagonal sigma^2 of the state stations.
  void ResetStateCovariance();
  void SetObservation(int index, double time, double value);
  // W2 = (H + G2)^-1 into W, with the observation weights when changed.
  bool RefreshWeights();
  // Time step from the previous fix, weights, observation vector. False
  // for a time step of 0 or less, or weights that cannot be formed.
  bool Prepare(double time);
  // True when converged; the state fields then hold the new state.
  bool Solve();
  // Fills A, Calc and B from the current state.
  void DesignStep();

  int ObservationCount() const { return a_; }
  int StateCount() const { return c_; }

  TStationArray ObsStations;
  TStationArray StateStations;
  TResMapArray StateMap;
  TResMapArray ExtraKinds;
  Eigen::MatrixXd Y0;     // c x 1: X, Y, Z, VX, VY, VZ in map order
  Eigen::MatrixXd Result; // c x 1: the last converged state
  double X = 0, Y = 0, Z = 0, VX = 0, VY = 0, VZ = 0;
  double QX = 0, QY = 0, QZ = 0;
  double Dt = 0.99;
  double CurrentTime = 0;
  double PrevFixTime = 0;
  uint8_t Status = lsqOK;
  int Iterations = 0;
  bool ObsWeightsChanged = false;
  bool StateWeightsChanged = false;
  bool CovarianceCarry = true;
  double MinSigma = kMinStationSigma;

  Eigen::MatrixXd Obs, Calc, B, A, Wobs, H, G2, W2, W, At, AtW, AtWB, x, N, Nt, NtN, P;

private:
  // 1-based state column of a kind, 0 when the state has none.
  int Column(TPLTypes kind) const;
  void BuildObservationWeights();
  void BuildProcessNoise();
  void CopyStateFields();

  int a_ = 0, b_ = 0, c_ = 0;
  // The filter before the fix being solved, restored when it fails.
  Eigen::MatrixXd priorY0_, priorH_;
  double priorPrevFixTime_ = 0, priorDt_ = 0.99;
};
