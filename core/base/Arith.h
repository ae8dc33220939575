#pragma once
// Arithmetic with the rules stored files and peers were written with.
// Integer division and remainder in C++ already truncate toward zero and
// take the sign of the dividend, so `/` and `%` need no helper.

#include <cmath>
#include <cstdint>

// Rounds to the nearest integer, halves to the even neighbour
// (62.5 gives 62, 63.5 gives 64).
inline int64_t Round(double x) {
  const double f = std::floor(x);
  const double diff = x - f;
  int64_t r = int64_t(f);
  if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0)) ++r;
  return r;
}

// Cuts toward zero.
inline int64_t Trunc(double x) { return int64_t(x); }

// The fractional part, with the sign of x.
inline double Frac(double x) { return x - std::trunc(x); }

template <typename T> inline T EnsureRange(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }
