#pragma once
// Arithmetic with the rules stored files and peers were written with.
// Integer division and remainder in C++ already truncate toward zero and
// take the sign of the dividend, so `/` and `%` need no helper.

#include <cmath>
#include <cstdint>

// A whole double as a 64-bit integer: values beyond the range give its
// nearest end and NaN gives 0 (converting them directly is undefined).
inline int64_t ClampToInt64(double whole) {
  if (!(whole == whole)) return 0;
  if (whole >= 9223372036854775808.0) return INT64_MAX;
  if (whole < -9223372036854775808.0) return INT64_MIN;
  return int64_t(whole);
}

// Rounds to the nearest integer, halves to the even neighbour
// (62.5 gives 62, 63.5 gives 64). Out of range as ClampToInt64.
inline int64_t Round(double x) {
  const double f = std::floor(x);
  const double diff = x - f;
  int64_t r = ClampToInt64(f);
  if ((diff > 0.5 || (diff == 0.5 && (r & 1) != 0)) && r != INT64_MAX) ++r;
  return r;
}

// Cuts toward zero. Out of range as ClampToInt64.
inline int64_t Trunc(double x) { return ClampToInt64(x); }

// The fractional part, with the sign of x.
inline double Frac(double x) { return x - std::trunc(x); }

template <typename T> inline T EnsureRange(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }
