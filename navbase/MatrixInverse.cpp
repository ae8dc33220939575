/*
 * Factors a copy of the matrix into L and U held in one array, then solves that against each
 * column of the identity. The caller's matrix is replaced at the very end, once the whole result
 * is known to be finite.
 */
#include "navbase/MatrixInverse.h"

#include <cmath>
#include <utility>
#include <vector>

bool InvertMatrix(Eigen::MatrixXd &matrix) {
  const Eigen::Index n = matrix.rows();
  if (n == 0 || matrix.cols() != n || !matrix.allFinite()) return false;
  Eigen::MatrixXd lu = matrix;
  std::vector<double> scale(static_cast<size_t>(n));
  std::vector<Eigen::Index> order(static_cast<size_t>(n));
  for (Eigen::Index i = 0; i < n; ++i) {
    const double largest = lu.row(i).cwiseAbs().maxCoeff();
    if (largest == 0) return false; // a row of zeros
    // A row (1000, 2000) weighs its 1000 as 0.5, so large units alone do not win the pivot.
    scale[size_t(i)] = 1.0 / largest;
  }
  // Crout's method, column by column.
  for (Eigen::Index j = 0; j < n; ++j) {
    for (Eigen::Index i = 0; i < j; ++i) {
      double sum = lu(i, j);
      for (Eigen::Index k = 0; k < i; ++k) sum -= lu(i, k) * lu(k, j);
      lu(i, j) = sum;
    }
    double best = -1;
    Eigen::Index pivotRow = j;
    for (Eigen::Index i = j; i < n; ++i) {
      double sum = lu(i, j);
      for (Eigen::Index k = 0; k < j; ++k) sum -= lu(i, k) * lu(k, j);
      lu(i, j) = sum;
      const double weighed = scale[size_t(i)] * std::fabs(sum);
      if (weighed > best) {
        best = weighed;
        pivotRow = i;
      }
    }
    if (pivotRow != j) {
      lu.row(pivotRow).swap(lu.row(j));
      // The scale must follow its row, or later columns would weigh rows by the wrong factor.
      std::swap(scale[size_t(pivotRow)], scale[size_t(j)]);
    }
    order[size_t(j)] = pivotRow;
    const double pivot = lu(j, j);
    // Written as a negation so that a NaN pivot is refused too.
    if (!(std::fabs(pivot) >= kMinPivot)) return false;
    for (Eigen::Index i = j + 1; i < n; ++i) lu(i, j) /= pivot;
  }
  // Solve for each column of the identity.
  Eigen::MatrixXd inverse(n, n);
  std::vector<double> column(static_cast<size_t>(n));
  for (Eigen::Index c = 0; c < n; ++c) {
    std::fill(column.begin(), column.end(), 0.0);
    column[size_t(c)] = 1;
    // Forward substitution replays the recorded row swaps in their order. L's diagonal is an
    // implied 1, so nothing is divided here; the backward pass divides by U's diagonal.
    for (Eigen::Index i = 0; i < n; ++i) {
      const Eigen::Index p = order[size_t(i)];
      double sum = column[size_t(p)];
      column[size_t(p)] = column[size_t(i)];
      for (Eigen::Index k = 0; k < i; ++k) sum -= lu(i, k) * column[size_t(k)];
      column[size_t(i)] = sum;
    }
    for (Eigen::Index i = n - 1; i >= 0; --i) {
      double sum = column[size_t(i)];
      for (Eigen::Index k = i + 1; k < n; ++k) sum -= lu(i, k) * column[size_t(k)];
      column[size_t(i)] = sum / lu(i, i);
    }
    for (Eigen::Index i = 0; i < n; ++i) inverse(i, c) = column[size_t(i)];
  }
  if (!inverse.allFinite()) return false;
  matrix = std::move(inverse);
  return true;
}
