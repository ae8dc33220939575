#pragma once
// Rotations about one coordinate axis, as 3 x 3 matrices applied to column
// vectors (angle in radians, right-handed):
//   X: (1, 0, 0 | 0, c, -s | 0, s, c)
//   Y: (c, 0, s | 0, 1, 0 | -s, 0, c)
//   Z: (c, -s, 0 | s, c, 0 | 0, 0, 1)
// Callers form products in the order they state (Rz * Ry * Rx, ...).

#include <Eigen/Dense>

// Each sets the matrix to the identity of its size first; a matrix that is
// not 3 x 3 keeps that identity and the call returns false.
bool AxisRotationX(Eigen::MatrixXd &matrix, double angle);
bool AxisRotationY(Eigen::MatrixXd &matrix, double angle);
bool AxisRotationZ(Eigen::MatrixXd &matrix, double angle);

// The same rotations as fixed-size matrices.
Eigen::Matrix3d AxisRotationX(double angle);
Eigen::Matrix3d AxisRotationY(double angle);
Eigen::Matrix3d AxisRotationZ(double angle);
