/*
 * Estimates position and velocity by iterating a linearised weighted least-squares solve over
 * station observations and the previous state. Stations and the state map are defined first; for
 * each fix, observations are set, Prepare derives the time step, weights and observation vector,
 * and Solve repeats DesignStep until the correction is small. Rows 0 to a-1 belong to stations,
 * the rows after them to the previous state. Y0 and H carry the filter between fixes, and two
 * change flags tell RefreshWeights when W is out of date.
 */
#include "positioning/processing/NavFiltLSQProcessor.h"

#include "core/base/Arith.h"
#include "navbase/MatrixInverse.h"

#include <algorithm>
#include <cmath>

namespace {
// The count is raised before it is tested, so up to 41 passes can run.
constexpr int kMaxIterations = 40;
// Compared with the squared length of the whole correction, positions and velocities together:
// 0.01 means a length below 0.1.
constexpr double kConverged = 0.01;
constexpr double kLimit = 1e12;
// Times are in days, so this is one hour.
constexpr double kOneHour = 1.0 / 24;
constexpr double kDefaultStep = 0.99;

// NaN fails both comparisons and so counts as outside the limit.
bool InLimit(double v) { return v > -kLimit && v < kLimit; }
} // namespace

TNavFiltLSQProcessor::TNavFiltLSQProcessor() = default;

int TNavFiltLSQProcessor::Column(TPLTypes kind) const {
  // Counting from 1 leaves 0 free for "not in the state", so callers can test the result directly
  // and subtract 1 to index.
  const auto it = std::find(StateMap.begin(), StateMap.end(), kind);
  return it == StateMap.end() ? 0 : int(it - StateMap.begin()) + 1;
}

void TNavFiltLSQProcessor::DefineStations(const TResMapArray &observations, const TResMapArray &states,
                                          const TResMapArray &extra) {
  a_ = int(observations.size());
  c_ = int(states.size());
  // RefreshWeights requires b = a + c, so extra must have one entry for each state. Its order must
  // also follow the state map, because Prepare and W pair these rows with Y0 and H by index.
  b_ = a_ + int(extra.size());
  StateMap = states;
  ExtraKinds = extra;
  ObsStations.assign(size_t(a_), TStationPoint{});
  for (int i = 0; i < a_; ++i) ObsStations[size_t(i)].Kind = plnull;
  StateStations.assign(size_t(b_ - a_), TStationPoint{});
  for (auto &s : StateStations) s.IsState = true;
  Obs.setZero(b_, 1);
  Calc.setZero(b_, 1);
  B.setZero(b_, 1);
  A.setZero(b_, c_);
  Wobs.setZero(a_, a_);
  // A zero H gives the filter no prior uncertainty; ResetStateCovariance fills it from the state
  // station sigmas once those are defined.
  H.setZero(c_, c_);
  G2.setZero(c_, c_);
  W2.setZero(c_, c_);
  W.setZero(b_, b_);
  At.setZero(c_, b_);
  AtW.setZero(c_, b_);
  AtWB.setZero(c_, 1);
  x.setZero(c_, 1);
  N.setZero(c_, c_);
  Nt.setZero(c_, c_);
  NtN.setZero(c_, c_);
  P.setZero(c_, c_);
  Y0.setZero(c_, 1);
  Result.setZero(c_, 1);
  X = Y = Z = VX = VY = VZ = 0;
  CurrentTime = PrevFixTime = 0;
  MinSigma = kMinStationSigma;
  // Must come after StateMap and c_ are set, since it looks up columns and sizes G2 by them.
  BuildProcessNoise();
}

void TNavFiltLSQProcessor::DefineStation(const std::string &name, int index, double sigma, TPLTypes kind, double sx,
                                         double sy, double sz) {
  if (index < 0 || index >= a_) {
    Status = lsqBadPLIdx;
    return;
  }
  DefineStationPoint(ObsStations[size_t(index)], name, kind, sx, sy, sz);
  SetStationSigma(index, sigma);
}

void TNavFiltLSQProcessor::SetStationPosition(int index, double sx, double sy, double sz) {
  // The weights depend on sigma alone, so moving a station needs no rebuild.
  if (index < 0 || index >= a_) return;
  TStationPoint &s = ObsStations[size_t(index)];
  s.SX = sx;
  s.SY = sy;
  s.SZ = sz;
}

void TNavFiltLSQProcessor::DefineStateStation(const std::string &name, int index, double sigma, TPLTypes kind) {
  if (index < 0 || index >= int(StateStations.size())) {
    Status = lsqBadPLIdx;
    return;
  }
  TStationPoint &s = StateStations[size_t(index)];
  s.Name = name;
  s.Kind = kind;
  s.Defined = true;
  // The sigma reaches the filter only when ResetStateCovariance next copies it into H.
  s.Sigma = std::max(sigma, MinSigma);
}

void TNavFiltLSQProcessor::SetStationSigma(int index, double sigma) {
  if (index < 0 || index >= a_) {
    Status = lsqBadPLIdx;
    return;
  }
  // The floor keeps 1 / sigma^2 finite for a sigma of zero.
  ObsStations[size_t(index)].Sigma = std::max(sigma, MinSigma);
  BuildObservationWeights();
}

void TNavFiltLSQProcessor::BuildObservationWeights() {
  Wobs.setZero(a_, a_);
  for (int i = 0; i < a_; ++i) {
    const TStationPoint &s = ObsStations[size_t(i)];
    // An undefined station keeps weight zero and so has no pull on the solution.
    if (s.Defined) Wobs(i, i) = 1.0 / (s.Sigma * s.Sigma);
  }
  ObsWeightsChanged = true;
}

void TNavFiltLSQProcessor::SetProcessNoise(double qx, double qy, double qz) {
  QX = qx;
  QY = qy;
  QZ = qz;
  BuildProcessNoise();
  StateWeightsChanged = true;
}

void TNavFiltLSQProcessor::SetTimeStep(double dt) {
  Dt = dt;
  BuildProcessNoise();
  StateWeightsChanged = true;
}

void TNavFiltLSQProcessor::BuildProcessNoise() {
  G2.setZero(c_, c_);
  const double dt = Dt;
  // Noise of one acceleration per axis, with standard deviation q, acting over dt. With q = 0.1
  // and dt = 2 the position term is 0.01 * 16 / 4 = 0.04, the velocity term 0.01 * 4 = 0.04 and
  // the cross term -0.04. Such a block is singular by itself, so H must make the sum invertible.
  auto axis = [&](TPLTypes position, TPLTypes velocity, double q) {
    const int rp = Column(position), rv = Column(velocity);
    const double q2 = q * q;
    if (rp > 0) G2(rp - 1, rp - 1) = q2 * dt * dt * dt * dt / 4;
    if (rv > 0) G2(rv - 1, rv - 1) = q2 * dt * dt;
    if (rp > 0 && rv > 0) {
      // Negative because the position row observes position minus velocity times dt: an
      // acceleration e adds e dt^2 / 2 to position but e dt^2 to the subtracted part, leaving -e
      // dt^2 / 2 against +e dt in velocity.
      G2(rp - 1, rv - 1) = -q2 * dt * dt * dt / 2;
      G2(rv - 1, rp - 1) = G2(rp - 1, rv - 1);
    }
  };
  axis(plcoordX, plVelX, QX);
  axis(plcoordY, plVelY, QY);
  axis(plcoordZ, plVelZ, QZ);
}

void TNavFiltLSQProcessor::SetStatePosition(double px, double py, double pz) {
  if (const int c = Column(plcoordX)) Y0(c - 1, 0) = px;
  if (const int c = Column(plcoordY)) Y0(c - 1, 0) = py;
  if (const int c = Column(plcoordZ)) Y0(c - 1, 0) = pz;
}

void TNavFiltLSQProcessor::ResetStateCovariance() {
  H.setZero(c_, c_);
  for (int i = 0; i < c_ && i < int(StateStations.size()); ++i)
    H(i, i) = StateStations[size_t(i)].Sigma * StateStations[size_t(i)].Sigma;
  StateWeightsChanged = true;
}

void TNavFiltLSQProcessor::SetObservation(int index, double time, double value) {
  if (index < 0 || index >= a_) {
    Status = lsqBadPLIdx;
    return;
  }
  TStationPoint &s = ObsStations[size_t(index)];
  if (!s.Defined) return;
  s.Time = time;
  s.Observation = value;
  s.Observed = true;
}

bool TNavFiltLSQProcessor::RefreshWeights() {
  if (!ObsWeightsChanged && !StateWeightsChanged) return true;
  if (H.rows() != G2.rows() || H.cols() != G2.cols()) return false;
  // The inverse is formed in a local matrix and copied after the checks, so a failure leaves W and
  // both flags as they were.
  Eigen::MatrixXd w2 = H + G2;
  if (!InvertMatrix(w2)) return false;
  // The station and state blocks must together fill W exactly, or the corner assignments would not
  // fit.
  if (Wobs.rows() + w2.rows() != W.rows()) return false;
  W2 = std::move(w2);
  W.bottomRightCorner(c_, c_) = W2;
  if (ObsWeightsChanged) W.topLeftCorner(a_, a_) = Wobs;
  ObsWeightsChanged = false;
  StateWeightsChanged = false;
  return true;
}

bool TNavFiltLSQProcessor::Prepare(double time) {
  CurrentTime = time;
  const double elapsed = time - PrevFixTime;
  double dt = kDefaultStep;
  // Days become whole milliseconds, then seconds: 1.5 s apart gives 1500 and dt = 1.5. A step
  // backwards, or a gap of an hour or more, uses the default 0.99 s instead.
  if (elapsed >= 0 && elapsed < kOneHour) dt = double(Round(elapsed * 86400000.0)) / 1000.0;
  // Times that round to the same millisecond are refused before the filter's previous time or step
  // is changed.
  if (dt <= 0) return false;
  // Saved before they are overwritten, so both this method and a failing Solve can put them back.
  priorPrevFixTime_ = PrevFixTime;
  priorDt_ = Dt;
  PrevFixTime = time;
  if (dt != Dt) SetTimeStep(dt);
  if (!RefreshWeights()) {
    PrevFixTime = priorPrevFixTime_;
    SetTimeStep(priorDt_);
    return false;
  }
  for (int i = 0; i < a_; ++i) Obs(i, 0) = ObsStations[size_t(i)].Observation;
  // The previous state is frozen here as the observation; Y0 itself moves while Solve iterates.
  for (int i = a_; i < b_; ++i) Obs(i, 0) = i - a_ < c_ ? Y0(i - a_, 0) : 0.0;
  priorY0_ = Y0;
  priorH_ = H;
  return true;
}

void TNavFiltLSQProcessor::DesignStep() {
  A.setZero();
  B.setZero();
  auto state = [this](TPLTypes kind) {
    const int c = Column(kind);
    return c > 0 ? Y0(c - 1, 0) : 0.0;
  };
  auto setA = [this](int row, TPLTypes kind, double value) {
    if (const int c = Column(kind)) A(row, c - 1) = value;
  };
  const double sx = state(plcoordX), sy = state(plcoordY), sz = state(plcoordZ);
  for (int i = 0; i < a_; ++i) {
    TStationPoint &s = ObsStations[size_t(i)];
    switch (s.Kind) {
    case plrange: {
      // When a coordinate is beyond the limit, or the distance is zero and has no direction, the
      // row stays zero and the range adds nothing to this pass.
      const bool usable = InLimit(sx) && InLimit(s.SX) && InLimit(sy) && InLimit(s.SY) && InLimit(sz) && InLimit(s.SZ);
      double d = 0;
      if (usable) {
        s.DX = sx - s.SX;
        s.DY = sy - s.SY;
        s.DZ = sz - s.SZ;
        d = std::sqrt(s.DX * s.DX + s.DY * s.DY + s.DZ * s.DZ);
      }
      if (usable && d > 0) {
        Calc(i, 0) = d;
        B(i, 0) = Obs(i, 0) - d;
        // The derivatives of a range are its direction cosines. A state at (3, 4, 0) with the
        // station at the origin gives d = 5 and the row 0.6, 0.8, 0; an observed 5.2 leaves 0.2 in
        // B.
        setA(i, plcoordX, s.DX / d);
        setA(i, plcoordY, s.DY / d);
        setA(i, plcoordZ, s.DZ / d);
      }
      break;
    }
    case plcoordX:
    case plcoordY:
    case plcoordZ: {
      const double stateValue = s.Kind == plcoordX ? sx : s.Kind == plcoordY ? sy : sz;
      const double station = s.Kind == plcoordX ? s.SX : s.Kind == plcoordY ? s.SY : s.SZ;
      Calc(i, 0) = stateValue - station;
      B(i, 0) = Obs(i, 0) - Calc(i, 0);
      setA(i, s.Kind, 1);
      break;
    }
    default:
      Status = lsqBadPLType;
      break;
    }
  }
  for (int i = a_; i < b_; ++i) {
    const TPLTypes kind = ExtraKinds[size_t(i - a_)];
    switch (kind) {
    case plcoordX:
    case plcoordY:
    case plcoordZ: {
      // Relies on the velocity kinds having the same X, Y, Z order in the enumeration as the
      // coordinate kinds.
      const TPLTypes velocity = TPLTypes(kind + (plVelX - plcoordX));
      // Takes the new state back to the previous fix. With a previous X of 10, VX of 2 and Dt of
      // 1, Calc starts at 8 and B at 2; the row is satisfied at X = 12, the predicted position.
      Calc(i, 0) = state(kind) - state(velocity) * Dt;
      B(i, 0) = Obs(i, 0) - Calc(i, 0);
      setA(i, kind, 1);
      setA(i, velocity, -Dt);
      break;
    }
    case plVelX:
    case plVelY:
    case plVelZ:
      Calc(i, 0) = state(kind);
      B(i, 0) = Obs(i, 0) - Calc(i, 0);
      setA(i, kind, 1);
      break;
    default:
      Status = lsqBadPLType;
      break;
    }
  }
}

void TNavFiltLSQProcessor::CopyStateFields() {
  Result = Y0;
  auto value = [this](TPLTypes kind) {
    const int c = Column(kind);
    return c > 0 ? Y0(c - 1, 0) : 0.0;
  };
  X = value(plcoordX);
  Y = value(plcoordY);
  Z = value(plcoordZ);
  VX = value(plVelX);
  VY = value(plVelY);
  VZ = value(plVelZ);
}

bool TNavFiltLSQProcessor::Solve() {
  // Prepare fills priorY0_, so a wrong row count means it has not run for a state of this size.
  if (c_ == 0 || b_ == 0 || priorY0_.rows() != c_) {
    Status = lsqBadMatrix;
    return false;
  }
  auto fail = [this](uint8_t status) {
    // Back to the filter as it stood before this fix.
    Status = status;
    Y0 = priorY0_;
    H = priorH_;
    PrevFixTime = priorPrevFixTime_;
    // Rebuilds G2 for the old step and marks the state weights, so the next RefreshWeights forms W
    // from the restored covariance.
    SetTimeStep(priorDt_);
    return false;
  };
  // The prior's weight is fixed for the whole fix: H is the covariance the
  // previous fix carried.
  if (!RefreshWeights()) return fail(lsqBadInvert);
  Iterations = 0;
  bool converged = false;
  do {
    DesignStep();
    At = A.transpose();
    AtW = At * W;
    N = AtW * A;
    AtWB = AtW * B;
    Nt = N.transpose();
    // For an invertible N, (Nt N)^-1 Nt equals N^-1, so x is the usual normal-equation correction
    // N^-1 At W B.
    NtN = Nt * N;
    if (!InvertMatrix(NtN)) return fail(lsqBadInvert);
    P = NtN * Nt;
    x = P * AtWB;
    Y0 += x;
    // Tested before convergence so that NaN or a huge correction ends the fix; fail then undoes
    // the addition to Y0.
    if (!x.allFinite() || x.cwiseAbs().maxCoeff() >= kLimit) {
      Iterations = kMaxIterations + 1;
      return fail(lsqBadDiverge);
    }
    if (x.squaredNorm() < kConverged) converged = true;
    ++Iterations;
  } while (Iterations <= kMaxIterations && !converged);
  if (!converged) return fail(lsqBadConverge);
  if (CovarianceCarry) {
    // The new state's covariance, carried to the next fix.
    Eigen::MatrixXd covariance = N;
    if (!InvertMatrix(covariance)) return fail(lsqBadSigmaInv);
    H = std::move(covariance);
    StateWeightsChanged = true;
  }
  CopyStateFields();
  Status = lsqOK;
  return true;
}
