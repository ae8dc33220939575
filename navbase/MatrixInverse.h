#pragma once
// In-place inversion of a square dense matrix by LU decomposition with
// implicit row scaling (each row weighed by its largest element when the
// pivot is chosen) and partial pivoting. The solvers' status codes depend on
// when it refuses: a matrix that is not square or empty, a row of zeros, a
// pivot below 1e-100 in magnitude, or a value that is not finite. A refused
// matrix is left as it was.

#include <Eigen/Dense>

constexpr double kMinPivot = 1e-100;

bool InvertMatrix(Eigen::MatrixXd &matrix);
