/*
 * Builds each rotation once as a fixed-size matrix; the Eigen::MatrixXd overloads copy that result
 * through Fill, so the signs stand in one place per axis.
 */
#include "navbase/AxisRotation.h"

#include <cmath>

namespace {

bool Fill(Eigen::MatrixXd &matrix, const Eigen::Matrix3d &rotation) {
  // Set before the size check so that a refused matrix still ends as an identity. The check also
  // keeps the assignment below from resizing the caller's matrix.
  matrix.setIdentity();
  if (matrix.rows() != 3 || matrix.cols() != 3) return false;
  matrix = rotation;
  return true;
}

} // namespace

Eigen::Matrix3d AxisRotationX(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Eigen::Matrix3d m;
  m << 1, 0, 0, 0, c, -s, 0, s, c;
  return m;
}

Eigen::Matrix3d AxisRotationY(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Eigen::Matrix3d m;
  m << c, 0, s, 0, 1, 0, -s, 0, c;
  return m;
}

Eigen::Matrix3d AxisRotationZ(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Eigen::Matrix3d m;
  m << c, -s, 0, s, c, 0, 0, 0, 1;
  return m;
}

bool AxisRotationX(Eigen::MatrixXd &matrix, double angle) { return Fill(matrix, AxisRotationX(angle)); }
bool AxisRotationY(Eigen::MatrixXd &matrix, double angle) { return Fill(matrix, AxisRotationY(angle)); }
bool AxisRotationZ(Eigen::MatrixXd &matrix, double angle) { return Fill(matrix, AxisRotationZ(angle)); }
