#pragma once
// A small weighted, iterative (Gauss-Newton) least-squares solver for a
// position X, Y, Z from stations of known kinds: direct coordinate
// observations and slant ranges. The USBL processor solves each fix with one
// (three coordinates from the direction angles plus the range). Numerical
// trouble is reported through Status (see LSQStatusText), never by
// exceptions. Callers read the solution, Qxx and Qll directly.

#include "positioning/processing/PLTypes.h"

#include <Eigen/Dense>

class TNavLSQProcessor {
public:
  // The matrix set, sized by DefineStations (m stations, n parameters).
  struct TMats {
    Eigen::MatrixXd A;     // m x n design
    Eigen::MatrixXd l;     // m x 1 observed - computed
    Eigen::MatrixXd v;     // m x 1 residuals
    Eigen::MatrixXd dx;    // n x 1 correction
    Eigen::MatrixXd x;     // n x 1 accumulated parameters
    Eigen::MatrixXd W;     // m x m diagonal weights
    Eigen::MatrixXd At;    // n x m
    Eigen::MatrixXd AtW;   // n x m
    Eigen::MatrixXd AtWl;  // n x 1
    Eigen::MatrixXd N;     // n x n normal matrix
    Eigen::MatrixXd Nt;    // n x n
    Eigen::MatrixXd NtN;   // n x n, inverted in place
    Eigen::MatrixXd P;     // n x n, (NtN)^-1 Nt
    Eigen::MatrixXd check; // n x 1, AtW v
    Eigen::MatrixXd Qxx;   // n x n cofactor matrix N^-1
    Eigen::MatrixXd AQxx;  // m x n
    Eigen::MatrixXd Qll;   // m x m adjusted-observation covariance
  };

  // Sizes everything for count stations solving the given parameters
  // (plcoordX, plcoordY, plcoordZ) and resets every station.
  void DefineStations(int count, const TResMapArray &parameters, const TResMapArray &extra = {});
  void DefineStation(const std::string &name, int index, double sigma, TPLTypes kind, double sx, double sy, double sz);
  // Stores max(sigma, 0.001) and rebuilds the weights.
  void SetStationSigma(int index, double sigma);
  // Ignored for a station that was never defined.
  void SetObservation(int index, double value);
  void SetInitialPosition(double x, double y, double z);
  // True when converged; Status says why not.
  bool Solve();
  // Status 1 and false for an index outside 0 .. m-1, status 0 otherwise.
  bool CheckStationIndex(int index);
  // W = diagonal 1/sigma^2 of the defined stations, 0 elsewhere.
  void BuildWeights();
  // Fills A and l from the current position and every station; a station of
  // an unsupported kind leaves its row zero and sets status 2.
  void DesignStep();

  int StationCount() const { return m_; }
  int ParameterCount() const { return n_; }

  TStationArray Stations;
  TResMapArray ParamMap;
  double X = 0, Y = 0, Z = 0;                         // current position
  double SolutionX = 0, SolutionY = 0, SolutionZ = 0; // last converged solve
  uint8_t Status = lsqOK;
  int Iterations = 0;
  int DegreesOfFreedom = 0;
  double MinSigma = kMinStationSigma;
  TMats Mats;

private:
  int m_ = 0;
  int n_ = 0;
};
