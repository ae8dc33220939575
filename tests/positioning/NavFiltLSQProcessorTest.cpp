// The per-unit filter as the fix calculation sets it up.
#include "positioning/processing/NavFiltLSQProcessor.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kFiltSecond = 1.0 / 86400;
constexpr double kFiltStart = 46000.5;

struct FilterRig {
  TNavFiltLSQProcessor f;
  FilterRig() { TKORNAVCalcProcessor::SetupFilter(f); }
  bool Fix(double time, double x, double y, double z, double range) {
    f.SetObservation(0, time, x);
    f.SetObservation(1, time, y);
    f.SetObservation(2, time, z);
    f.SetObservation(3, time, range);
    return f.Prepare(time) && f.Solve();
  }
  bool Fix(double time, double x, double y, double z) { return Fix(time, x, y, z, std::sqrt(x * x + y * y + z * z)); }
};

TEST(NavFiltLSQProcessor, TimeStepsBetweenFixes) {
  FilterRig rig;
  EXPECT_TRUE(rig.f.Prepare(kFiltStart));
  EXPECT_EQ(rig.f.Dt, 0.99); // first fix
  EXPECT_TRUE(rig.f.Prepare(kFiltStart + 0.5 * kFiltSecond));
  EXPECT_EQ(rig.f.Dt, 0.5);
  EXPECT_TRUE(rig.f.Prepare(kFiltStart + 0.5 * kFiltSecond + 2.0 / 24));
  EXPECT_EQ(rig.f.Dt, 0.99); // two hours later
  const double t = rig.f.PrevFixTime;
  EXPECT_FALSE(rig.f.Prepare(t)); // the same millisecond
  EXPECT_EQ(rig.f.PrevFixTime, t);
  EXPECT_TRUE(rig.f.Prepare(t - 10 * kFiltSecond)); // backwards
  EXPECT_EQ(rig.f.Dt, 0.99);
  // Process noise for the step: q^2 dt^4/4, q^2 dt^2, -q^2 dt^3/2.
  EXPECT_DOUBLE_EQ(rig.f.G2(0, 0), 0.0625 * std::pow(0.99, 4) / 4);
  EXPECT_DOUBLE_EQ(rig.f.G2(3, 3), 0.0625 * 0.99 * 0.99);
  EXPECT_DOUBLE_EQ(rig.f.G2(0, 3), -0.0625 * std::pow(0.99, 3) / 2);
}

TEST(NavFiltLSQProcessor, TheFirstFixLandsOnItsObservationsAndCarriesItsCovariance) {
  FilterRig rig;
  for (int i = 0; i < 3; ++i) rig.f.SetStationSigma(i, 2);
  ASSERT_TRUE(rig.Fix(kFiltStart, 12, -7, -40));
  EXPECT_NEAR(rig.f.X, 12, 0.01);
  EXPECT_NEAR(rig.f.Y, -7, 0.01);
  EXPECT_NEAR(rig.f.Z, -40, 0.01);
  // The state covariance carried on is the inverse of this fix's normal
  // matrix: once, not squared by each iteration.
  EXPECT_LT((rig.f.H * rig.f.N - Eigen::MatrixXd::Identity(6, 6)).norm(), 1e-9);
  EXPECT_GT(rig.f.H(0, 0), 0.1);
  EXPECT_LE(rig.f.H(0, 0), 4.0);
}

TEST(NavFiltLSQProcessor, TracksANoisyConstantVelocityPath) {
  FilterRig rig;
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const Eigen::Vector3d start(20, 30, -50), velocity(0.5, -0.3, 0.1);
  double rawError = 0, filteredError = 0;
  Eigen::Vector3d meanVelocity = Eigen::Vector3d::Zero();
  int counted = 0;
  for (int i = 0; i < 120; ++i) {
    const Eigen::Vector3d truth = start + velocity * i;
    const Eigen::Vector3d seen = truth + Eigen::Vector3d(noise(rng), noise(rng), noise(rng));
    ASSERT_TRUE(rig.Fix(kFiltStart + i * kFiltSecond, seen.x(), seen.y(), seen.z(), truth.norm() + 0.1 * noise(rng)))
        << i;
    if (i >= 40) {
      rawError += (seen - truth).squaredNorm();
      filteredError += (Eigen::Vector3d(rig.f.X, rig.f.Y, rig.f.Z) - truth).squaredNorm();
      meanVelocity += Eigen::Vector3d(rig.f.VX, rig.f.VY, rig.f.VZ);
      ++counted;
    }
  }
  EXPECT_LT(filteredError, 0.35 * rawError);
  // The process noise lets the velocity wander from fix to fix; on average
  // it is the path's.
  meanVelocity /= counted;
  EXPECT_LT((meanVelocity - velocity).norm(), 0.1) << meanVelocity.transpose();
  EXPECT_EQ(rig.f.Dt, 1.0);
}

TEST(NavFiltLSQProcessor, ARangeThatCannotBeEvaluatedLeavesTheCoordinates) {
  FilterRig rig;
  rig.f.DefineStation("Rng", 3, 0.1, plrange, 2e12, 0, 0);
  ASSERT_TRUE(rig.Fix(kFiltStart, 5, 6, -7, 1e6));
  EXPECT_NEAR(rig.f.X, 5, 0.01);
  EXPECT_EQ(rig.f.A.row(3).norm(), 0);
}

TEST(NavFiltLSQProcessor, AFailedFixLeavesTheFilterAsItWas) {
  FilterRig rig, twin;
  ASSERT_TRUE(rig.Fix(kFiltStart, 10, 10, -30));
  ASSERT_TRUE(twin.Fix(kFiltStart, 10, 10, -30));
  // A fix whose corrections cannot be formed.
  EXPECT_FALSE(rig.Fix(kFiltStart + kFiltSecond, std::nan(""), 10, -30));
  EXPECT_EQ(rig.f.PrevFixTime, kFiltStart);
  // The next fix is solved as if the failed one had never come.
  ASSERT_TRUE(rig.Fix(kFiltStart + 2 * kFiltSecond, 11, 10, -30));
  ASSERT_TRUE(twin.Fix(kFiltStart + 2 * kFiltSecond, 11, 10, -30));
  EXPECT_DOUBLE_EQ(rig.f.X, twin.f.X);
  EXPECT_DOUBLE_EQ(rig.f.VX, twin.f.VX);
  EXPECT_EQ(rig.f.H, twin.f.H);
}

TEST(NavFiltLSQProcessor, PrepareFailsWhenTheStateWeightsCannotBeFormed) {
  FilterRig rig;
  rig.f.H.setZero();
  rig.f.SetProcessNoise(0, 0, 0); // H + G2 is singular
  EXPECT_FALSE(rig.f.Prepare(kFiltStart));
  EXPECT_EQ(rig.f.PrevFixTime, 0);
}

} // namespace
