/*
 * Solves a single position from coordinate and range stations by repeated linearisation, keeping
 * no covariance from one solve to the next. DefineStations sizes the matrices, the station setters
 * fill observations and weights, and SetInitialPosition gives the starting point. Solve then calls
 * DesignStep at the current X, Y, Z, applies the correction and repeats, publishing the solution
 * and cofactor matrices on convergence. Status is shared by the setters and the solver.
 */
#include "positioning/processing/NavLSQProcessor.h"

#include "navbase/MatrixInverse.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kLsqMaxIterations = 40;
// Limits the sum of squared coordinate corrections, so the last step is shorter than about 0.032.
constexpr double kLsqConverged = 0.001;
constexpr double kCheckLimit = 0.001;
} // namespace

void TNavLSQProcessor::DefineStations(int count, const TResMapArray &parameters, const TResMapArray &extra) {
  // The entries of extra only add rows; their kinds are not read, so those stations must be
  // defined like the others.
  m_ = std::max(0, count) + int(extra.size());
  n_ = int(parameters.size());
  ParamMap = parameters;
  // Redundancy of the system: four stations solving three coordinates leave 1.
  DegreesOfFreedom = m_ - n_;
  const Eigen::Index m = m_, n = n_;
  Mats.A.setZero(m, n);
  Mats.l.setZero(m, 1);
  Mats.v.setZero(m, 1);
  Mats.dx.setZero(n, 1);
  Mats.x.setZero(n, 1);
  Mats.W.setZero(m, m);
  Mats.At.setZero(n, m);
  Mats.AtW.setZero(n, m);
  Mats.AtWl.setZero(n, 1);
  Mats.N.setZero(n, n);
  Mats.Nt.setZero(n, n);
  Mats.NtN.setZero(n, n);
  Mats.P.setZero(n, n);
  Mats.check.setZero(n, 1);
  Mats.Qxx.setZero(n, n);
  Mats.AQxx.setZero(m, n);
  Mats.Qll.setZero(m, m);
  // Every station starts undefined, and X, Y and Z keep their values until SetInitialPosition
  // replaces them.
  Stations.assign(size_t(m_), TStationPoint{});
  SolutionX = SolutionY = SolutionZ = 0;
  MinSigma = kMinStationSigma;
}

bool TNavLSQProcessor::CheckStationIndex(int index) {
  const bool ok = index >= 0 && index < m_;
  // A valid index also clears the status, so an error from an earlier call must be read before the
  // next setter runs.
  Status = ok ? lsqOK : lsqBadPLIdx;
  return ok;
}

void TNavLSQProcessor::DefineStation(const std::string &name, int index, double sigma, TPLTypes kind, double sx,
                                     double sy, double sz) {
  if (!CheckStationIndex(index)) return;
  DefineStationPoint(Stations[size_t(index)], name, kind, sx, sy, sz);
  SetStationSigma(index, sigma);
}

void TNavLSQProcessor::SetStationSigma(int index, double sigma) {
  if (!CheckStationIndex(index)) return;
  Stations[size_t(index)].Sigma = std::max(sigma, MinSigma);
  BuildWeights();
}

void TNavLSQProcessor::SetObservation(int index, double value) {
  if (!CheckStationIndex(index)) return;
  TStationPoint &s = Stations[size_t(index)];
  if (!s.Defined) return;
  s.Observation = value;
  s.Observed = true;
}

void TNavLSQProcessor::SetInitialPosition(double x, double y, double z) {
  X = x;
  Y = y;
  Z = z;
}

void TNavLSQProcessor::BuildWeights() {
  Mats.W.setZero(m_, m_);
  for (int i = 0; i < m_; ++i) {
    const TStationPoint &s = Stations[size_t(i)];
    // Zero weight removes an undefined station from the normal equations while its row stays in
    // place.
    if (s.Defined) Mats.W(i, i) = 1.0 / (s.Sigma * s.Sigma);
  }
}

void TNavLSQProcessor::DesignStep() {
  Mats.A.setZero();
  Mats.l.setZero();
  for (int i = 0; i < m_; ++i) {
    TStationPoint &s = Stations[size_t(i)];
    // Column of a solved coordinate, -1 when it is not solved.
    auto column = [this](TPLTypes kind) {
      const auto it = std::find(ParamMap.begin(), ParamMap.end(), kind);
      // A coordinate outside ParamMap still enters the computed distance but gets no column, so it
      // is held fixed: solving X and Y alone keeps Z at its initial value.
      return it == ParamMap.end() ? -1 : int(it - ParamMap.begin());
    };
    auto setA = [&](TPLTypes kind, double value) {
      const int c = column(kind);
      if (c >= 0) Mats.A(i, c) = value;
    };
    switch (s.Kind) {
    case plrange: {
      s.DX = X - s.SX;
      s.DY = Y - s.SY;
      s.DZ = Z - s.SZ;
      const double d = std::sqrt(s.DX * s.DX + s.DY * s.DY + s.DZ * s.DZ);
      // At zero distance the direction is undefined; the zero row drops the range from this pass
      // instead of dividing by zero.
      if (d > 0) {
        s.Computed = d;
        Mats.l(i, 0) = s.Observation - d;
        // The row is the unit vector from station to position: offsets of 3, 4 and 0 give 0.6, 0.8
        // and 0.
        setA(plcoordX, s.DX / d);
        setA(plcoordY, s.DY / d);
        setA(plcoordZ, s.DZ / d);
      }
      break;
    }
    case plcoordX:
    case plcoordY:
    case plcoordZ: {
      const double value = s.Kind == plcoordX ? X : s.Kind == plcoordY ? Y : Z;
      const double station = s.Kind == plcoordX ? s.SX : s.Kind == plcoordY ? s.SY : s.SZ;
      s.Computed = value - station;
      Mats.l(i, 0) = s.Observation - s.Computed;
      setA(s.Kind, 1);
      break;
    }
    default:
      Status = lsqBadPLType;
      break;
    }
  }
}

bool TNavLSQProcessor::Solve() {
  // Stations never defined: nothing can be solved, and an empty system
  // must not pass for a converged one.
  if (m_ == 0 || n_ == 0) {
    Status = lsqBadMatrix;
    return false;
  }
  for (int k = 0; k < n_; ++k) {
    switch (ParamMap[size_t(k)]) {
    case plcoordX:
      Mats.x(k, 0) = X;
      break;
    case plcoordY:
      Mats.x(k, 0) = Y;
      break;
    case plcoordZ:
      Mats.x(k, 0) = Z;
      break;
    default:
      break;
    }
  }
  Iterations = 0;
  bool converged = false;
  double previous = 0;
  do {
    DesignStep();
    Mats.At = Mats.A.transpose();
    Mats.AtW = Mats.At * Mats.W;
    Mats.N = Mats.AtW * Mats.A;
    Mats.AtWl = Mats.AtW * Mats.l;
    Mats.Nt = Mats.N.transpose();
    Mats.NtN = Mats.Nt * Mats.N;
    if (!InvertMatrix(Mats.NtN)) {
      Status = lsqBadInvert;
      return false;
    }
    // With N invertible this product equals N^-1, so dx solves N dx = At W l.
    Mats.P = Mats.NtN * Mats.Nt;
    Mats.dx = Mats.P * Mats.AtWl;
    Mats.x += Mats.dx;
    double sum = 0;
    for (int k = 0; k < n_; ++k) {
      const double d = Mats.dx(k, 0);
      switch (ParamMap[size_t(k)]) {
      case plcoordX:
        // The working position moves in each pass and is not put back on failure, so a caller
        // retrying from a known point must call SetInitialPosition again.
        X += d;
        sum += d * d;
        break;
      case plcoordY:
        Y += d;
        sum += d * d;
        break;
      case plcoordZ:
        Z += d;
        sum += d * d;
        break;
      default:
        break;
      }
    }
    // Corrections must not grow from one pass to the next. The first pass has nothing to compare
    // with: sums of 4 then 0.5 continue, 0.5 then 4 stop.
    if (Iterations >= 1 && std::fabs(sum) > std::fabs(previous)) {
      Status = lsqBadDiverge;
      return false;
    }
    previous = sum;
    if (sum < kLsqConverged) {
      Mats.v = Mats.A * Mats.dx - Mats.l;
      // At W v equals N dx - At W l, which is zero for an exact solution, so this measures the
      // numerical error of the inversion rather than the fit to the observations.
      Mats.check = Mats.AtW * Mats.v;
      // Every element must be small: a signed sum lets errors cancel.
      if (Mats.check.cwiseAbs().maxCoeff() > kCheckLimit) {
        Status = lsqBadLSQNumeric;
        return false;
      }
      // N is copied because the inversion works in place, and Mats.N stays readable after the
      // solve.
      Eigen::MatrixXd q = Mats.N;
      if (!InvertMatrix(q)) {
        Status = lsqBadSigmaInv;
        return false;
      }
      Mats.Qxx = std::move(q);
      Mats.AQxx = Mats.A * Mats.Qxx;
      Mats.Qll = Mats.AQxx * Mats.At;
      // Written on convergence alone, so after a failed solve these still hold the last good
      // position.
      SolutionX = X;
      SolutionY = Y;
      SolutionZ = Z;
      converged = true;
    }
    ++Iterations;
    // Set after the 41st pass; if that pass converged, the status is replaced by lsqOK below.
    if (Iterations > kLsqMaxIterations) Status = lsqBadConverge;
  } while (Iterations <= kLsqMaxIterations && !converged);
  if (!converged) return false;
  Status = lsqOK;
  return true;
}
