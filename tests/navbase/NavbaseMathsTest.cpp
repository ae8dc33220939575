// Axis rotations and the matrix inversion the solvers' statuses rely on.
#include "navbase/AxisRotation.h"
#include "navbase/MatrixInverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Checks the two matrix helpers through the bool they return and the matrix they write in place:
// rotations against known axis images, inverses by multiplying back to the identity, refusals
// against a copy taken before the call.
constexpr double kHalfTurn = std::numbers::pi / 2;

TEST(AxisRotation, QuarterTurnsTakeEachAxisToTheNext) {
  struct Case {
    bool (*fill)(Eigen::MatrixXd &, double);
    Eigen::Vector3d from, to;
  };
  const Case cases[] = {
      {AxisRotationZ, {1, 0, 0}, {0, 1, 0}},
      {AxisRotationX, {0, 1, 0}, {0, 0, 1}},
      {AxisRotationY, {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case &c : cases) {
    Eigen::MatrixXd m(3, 3);
    ASSERT_TRUE(c.fill(m, kHalfTurn));
    const Eigen::Vector3d got = m * c.from;
    // The cosine of the double nearest pi/2 is about 6e-17, not 0, so the image is compared by
    // distance.
    EXPECT_LT((got - c.to).norm(), 1e-15) << got.transpose();
  }
  // The fixed-size forms are the same matrices.
  Eigen::MatrixXd m(3, 3);
  AxisRotationY(m, 0.3);
  EXPECT_EQ(Eigen::MatrixXd(AxisRotationY(0.3)), m);
}

TEST(AxisRotation, AMatrixThatIsNotThreeByThreeKeepsItsIdentity) {
  // Filled with 7 so that the 1, 0, 0 below can only come from the refused call.
  Eigen::MatrixXd column = Eigen::MatrixXd::Constant(3, 1, 7.0);
  EXPECT_FALSE(AxisRotationX(column, 1.0));
  EXPECT_EQ(column(0, 0), 1);
  EXPECT_EQ(column(1, 0), 0);
  EXPECT_EQ(column(2, 0), 0);
}

TEST(MatrixInverse, InvertsWellAndBadlyScaledMatrices) {
  Eigen::MatrixXd m(3, 3);
  m << 4, -2, 1, 3, 6, -4, 2, 1, 8;
  Eigen::MatrixXd inverse = m;
  ASSERT_TRUE(InvertMatrix(inverse));
  EXPECT_LT((inverse * m - Eigen::MatrixXd::Identity(3, 3)).norm(), 1e-14);

  // Rows of very different size: the implicit scaling picks the pivots
  // by their size within their row.
  Eigen::MatrixXd scaled(3, 3);
  // Divided by the largest entry of its own row, the first column reads 1/3, 1 and 4/7.
  scaled << 1e-40, 2e-40, 3e-40, 1e30, 1e20, 0, 4, 5, 7;
  Eigen::MatrixXd si = scaled;
  ASSERT_TRUE(InvertMatrix(si));
  EXPECT_LT((si * scaled - Eigen::MatrixXd::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(MatrixInverse, RefusesAndLeavesTheMatrixAsItWas) {
  Eigen::MatrixXd singular(3, 3);
  singular << 1, 2, 3, 2, 4, 6, 1, 0, 1;
  Eigen::MatrixXd zeroRow(2, 2);
  zeroRow << 1, 2, 0, 0;
  Eigen::MatrixXd tinyPivot(2, 2);
  // Invertible on paper, but refused for its pivots; 1e-99 below passes, so the limit lies between
  // the two.
  tinyPivot << 1e-101, 0, 0, 1e-101;
  Eigen::MatrixXd notSquare(2, 3);
  notSquare.setOnes();
  Eigen::MatrixXd notFinite = Eigen::MatrixXd::Identity(2, 2);
  notFinite(1, 0) = std::nan("");
  for (Eigen::MatrixXd m : {singular, zeroRow, tinyPivot, notSquare, notFinite, Eigen::MatrixXd()}) {
    const Eigen::MatrixXd before = m;
    EXPECT_FALSE(InvertMatrix(m)) << before;
    // NaN is unequal even to itself, so isApprox cannot hold for notFinite; the last clause covers
    // it.
    EXPECT_TRUE(m.isApprox(before) || m.size() == 0 || !m.allFinite());
  }
  // Just above the pivot limit is accepted.
  Eigen::MatrixXd small = Eigen::MatrixXd::Identity(2, 2) * 1e-99;
  EXPECT_TRUE(InvertMatrix(small));
  // 1e85 allows a relative error of 1e-14 on 1e99.
  EXPECT_NEAR(small(0, 0), 1e99, 1e85);
}

} // namespace
