// The least-squares solver: solutions against a plain normal-equation solve,
// and a case for each status it reports.
#include "positioning/processing/NavLSQProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The USBL use: X, Y, Z coordinate stations and a range at the origin.
void DefineUsbl(TNavLSQProcessor &s, double sigmaXYZ = 0.15, double sigmaRange = 0.3) {
  s.DefineStations(4, {plcoordX, plcoordY, plcoordZ});
  s.DefineStation("0", 0, sigmaXYZ, plcoordX, 0, 0, 0);
  s.DefineStation("1", 1, sigmaXYZ, plcoordY, 0, 0, 0);
  s.DefineStation("2", 2, sigmaXYZ, plcoordZ, 0, 0, 0);
  s.DefineStation("3", 3, sigmaRange, plrange, 0, 0, 0);
}

// Plain weighted Gauss-Newton on the same observations, for reference:
// minimises sum w_i (obs_i - f_i(p))^2 with f = x, y, z, |p|.
Eigen::Vector3d ReferenceSolve(const Eigen::Vector4d &obs, const Eigen::Vector4d &sigma, Eigen::Vector3d p) {
  for (int it = 0; it < 100; ++it) {
    Eigen::Matrix<double, 4, 3> a = Eigen::Matrix<double, 4, 3>::Zero();
    Eigen::Vector4d l;
    a(0, 0) = a(1, 1) = a(2, 2) = 1;
    l.head<3>() = obs.head<3>() - p;
    const double d = p.norm();
    a.row(3) = p.transpose() / d;
    l(3) = obs(3) - d;
    const Eigen::Vector4d w = sigma.cwiseInverse().cwiseAbs2();
    const Eigen::Matrix3d n = a.transpose() * w.asDiagonal() * a;
    const Eigen::Vector3d dx = n.ldlt().solve(a.transpose() * w.asDiagonal() * l);
    p += dx;
    if (dx.norm() < 1e-12) break;
  }
  return p;
}

TEST(NavLSQProcessor, SolvesLikeAPlainNormalEquationSolve) {
  struct Case {
    Eigen::Vector4d obs;   // x, y, z, range
    Eigen::Vector4d sigma; // of each
  };
  const Case cases[] = {
      {{10, -20, 30, 38.0}, {0.5, 0.5, 0.5, 0.3}},
      {{-3, 4, -50, 51.2}, {0.2, 1.0, 0.4, 0.05}},
      {{100, 100, 1, 140}, {2, 2, 2, 0.1}},
  };
  for (const Case &c : cases) {
    TNavLSQProcessor s;
    DefineUsbl(s);
    for (int i = 0; i < 4; ++i) {
      s.SetStationSigma(i, c.sigma(i));
      s.SetObservation(i, c.obs(i));
    }
    s.SetInitialPosition(c.obs(0), c.obs(1), c.obs(2));
    ASSERT_TRUE(s.Solve()) << LSQStatusText(s.Status);
    EXPECT_EQ(s.Status, lsqOK);
    const Eigen::Vector3d want = ReferenceSolve(c.obs, c.sigma, c.obs.head<3>());
    EXPECT_NEAR(s.SolutionX, want.x(), 1e-3);
    EXPECT_NEAR(s.SolutionY, want.y(), 1e-3);
    EXPECT_NEAR(s.SolutionZ, want.z(), 1e-3);
    // Qxx is the inverse of the normal matrix; Qll = A Qxx At.
    const Eigen::MatrixXd identity = s.Mats.Qxx * s.Mats.N;
    EXPECT_LT((identity - Eigen::MatrixXd::Identity(3, 3)).norm(), 1e-9);
    EXPECT_LT((s.Mats.Qll - s.Mats.A * s.Mats.Qxx * s.Mats.A.transpose()).norm(), 1e-12);
  }
}

TEST(NavLSQProcessor, ConsistentObservationsConvergeAtOnceWithoutCorrection) {
  TNavLSQProcessor s;
  DefineUsbl(s);
  const double x = 3, y = 4, z = 12; // range 13
  s.SetObservation(0, x);
  s.SetObservation(1, y);
  s.SetObservation(2, z);
  s.SetObservation(3, 13);
  s.SetInitialPosition(x, y, z);
  ASSERT_TRUE(s.Solve());
  EXPECT_EQ(s.Iterations, 1);
  EXPECT_EQ(s.Mats.dx.norm(), 0);
  EXPECT_EQ(s.SolutionZ, 12);
}

TEST(NavLSQProcessor, StationsAndSigmas) {
  TNavLSQProcessor s;
  DefineUsbl(s);
  // Sigmas below the minimum, zero included, are raised to it.
  s.SetStationSigma(0, 0);
  s.SetStationSigma(1, 0.0001);
  EXPECT_EQ(s.Stations[0].Sigma, 0.001);
  EXPECT_EQ(s.Stations[1].Sigma, 0.001);
  EXPECT_DOUBLE_EQ(s.Mats.W(0, 0), 1e6);

  // A bad index is status 1 and changes nothing.
  s.DefineStation("x", 4, 1, plrange, 0, 0, 0);
  EXPECT_EQ(s.Status, lsqBadPLIdx);
  EXPECT_STREQ(LSQStatusText(s.Status), "BadPLIdx");
  s.SetObservation(-1, 5);
  EXPECT_EQ(s.Status, lsqBadPLIdx);

  // An undefined station keeps weight 0 and ignores observations; its
  // empty row marks the design step, and the solve's own status replaces
  // that mark.
  TNavLSQProcessor partial;
  partial.DefineStations(4, {plcoordX, plcoordY, plcoordZ});
  partial.DefineStation("0", 0, 1, plcoordX, 0, 0, 0);
  partial.DefineStation("1", 1, 1, plcoordY, 0, 0, 0);
  partial.DefineStation("2", 2, 1, plcoordZ, 0, 0, 0);
  partial.SetObservation(3, 99);
  EXPECT_FALSE(partial.Stations[3].Observed);
  EXPECT_EQ(partial.Mats.W(3, 3), 0);
  partial.SetObservation(0, 1);
  partial.SetObservation(1, 2);
  partial.SetObservation(2, 3);
  partial.DesignStep();
  EXPECT_EQ(partial.Status, lsqBadPLType);
  EXPECT_TRUE(partial.Solve());
  EXPECT_EQ(partial.Status, lsqOK);
  EXPECT_NEAR(partial.SolutionZ, 3, 1e-12);
}

TEST(NavLSQProcessor, ARangeStationAtThePositionGivesAnEmptyRow) {
  TNavLSQProcessor s;
  DefineUsbl(s);
  for (int i = 0; i < 4; ++i) s.SetObservation(i, 0);
  s.SetInitialPosition(0, 0, 0);
  s.DesignStep();
  EXPECT_EQ(s.Mats.A.row(3).norm(), 0);
  EXPECT_TRUE(s.Solve());
}

// One parameter (X) with the others held: ranges from stations on the X axis
// seen from Y = y0.
TNavLSQProcessor RangesAlongX(double y0, std::initializer_list<std::pair<double, double>> stations, double sigma) {
  TNavLSQProcessor s;
  s.DefineStations(int(stations.size()), {plcoordX});
  int i = 0;
  for (auto [sx, observed] : stations) {
    s.DefineStation(std::to_string(i), i, sigma, plrange, sx, 0, 0);
    s.SetObservation(i, observed);
    ++i;
  }
  s.SetInitialPosition(0, y0, 0);
  return s;
}

TEST(NavLSQProcessor, EveryFailureHasItsStatus) {
  // 3: nothing defined to solve (an empty system is no solution).
  TNavLSQProcessor empty;
  EXPECT_FALSE(empty.Solve());
  EXPECT_EQ(empty.Status, lsqBadMatrix);

  // 5: the correction grows from the first to the second iteration (a
  // range shorter than the station's distance from the X axis).
  TNavLSQProcessor diverging = RangesAlongX(1, {{0, 0.9}}, 1);
  diverging.SetInitialPosition(0.5, 1, 0);
  EXPECT_FALSE(diverging.Solve());
  EXPECT_EQ(diverging.Status, lsqBadDiverge);
  EXPECT_EQ(diverging.Iterations, 1); // failed in the second iteration

  // 4: two inconsistent ranges pull X to and fro, each swing a little
  // smaller, for more than 41 iterations.
  TNavLSQProcessor slow = RangesAlongX(2, {{-1, 1.8}, {2, 0.8}}, 0.1);
  slow.SetInitialPosition(-3, 2, 0);
  EXPECT_FALSE(slow.Solve());
  EXPECT_EQ(slow.Status, lsqBadConverge);
  EXPECT_EQ(slow.Iterations, 41);

  // 7: two ranges of very different weight seen at a wide angle: the
  // normal matrix squared for the solve loses the digits that the check of
  // the adjusted residuals needs.
  TNavLSQProcessor numeric;
  numeric.DefineStations(2, {plcoordX, plcoordY});
  const double x = 0.48, y = 0.845, far = 740, angle = 1.4166;
  int index = 0;
  for (auto [a, sigma] : {std::pair{angle, 0.0055}, {-angle, 3.9}}) {
    const double sx = x - far * std::cos(a), sy = y - far * std::sin(a);
    numeric.DefineStation("r", index, sigma, plrange, sx, sy, 0);
    numeric.SetObservation(index++, std::hypot(x - sx, y - sy));
  }
  numeric.SetInitialPosition(x - 0.0235, y - 0.0017, 0);
  EXPECT_FALSE(numeric.Solve());
  EXPECT_EQ(numeric.Status, lsqBadLSQNumeric);
  EXPECT_GT(numeric.Mats.check.cwiseAbs().maxCoeff(), 0.001);

  // 6: no station observes the solved parameter.
  TNavLSQProcessor blind;
  blind.DefineStations(2, {plcoordX, plcoordY});
  blind.DefineStation("0", 0, 1, plcoordX, 0, 0, 0);
  blind.DefineStation("1", 1, 1, plcoordX, 0, 0, 0);
  EXPECT_FALSE(blind.Solve());
  EXPECT_EQ(blind.Status, lsqBadInvert);
  EXPECT_STREQ(LSQStatusText(lsqBadInvert), "BadInvert");
}

TEST(NavLSQProcessor, StatusTexts) {
  const char *texts[] = {"OK",         "BadPLIdx",  "BadPLType",     "BadMatrix",  "BadConverge",
                         "BadDiverge", "BadInvert", "BadLSQNumeric", "BadSigmaInv"};
  for (uint8_t i = 0; i < 9; ++i) EXPECT_STREQ(LSQStatusText(i), texts[i]);
  EXPECT_STREQ(LSQStatusText(9), "");
}

} // namespace
