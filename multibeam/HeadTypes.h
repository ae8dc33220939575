// The multibeam head types and what the library derives from them: the
// class of each type (imager, profiler, Yub-class), the minimum range lines,
// the model names, the line-count table of the Yub quality and the range
// compression codes. Also the library's one rounding rule.
#pragma once

#include <cmath>
#include <cstdint>

namespace talmira {

// Nearest integer, exact halves to the even neighbour.
inline double RoundHalfEven(double x) {
  const double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return r;
}

inline bool IsImagerType(int t) { return t == 0 || t == 1 || t == 2 || t == 4 || t == 7; }
inline bool IsProfilerType(int t) { return t == 3 || t == 5 || t == 6 || t == 208; }
// Yub-class: types 30 and 32 to 38.
inline bool IsYubClassType(int t) { return t == 30 || (t >= 32 && t <= 38); }
// Yub-class imagers: a transmit length by rule C.
inline bool IsYubImagerType(int t) { return t == 30 || t == 33 || t == 37 || t == 38; }
// Only these accept a beam count and spacing sent as a beam table.
inline bool HasBeamTable(int t) { return t == 30 || t == 33; }
// Profiler and Yub-class heads send their pictures as image frames.
inline bool SendsImageFrames(int t) { return IsProfilerType(t) || IsYubClassType(t); }

// Minimum range lines of a type; 0 when the type leaves it unchanged.
inline uint16_t MinimumRangeLinesFor(int t) {
  if (IsImagerType(t) || IsYubImagerType(t)) return 32;
  if (IsProfilerType(t)) return 128;
  return 0;
}

// The divisor of the beam angle layout: the beam count for imagers, one
// less for every other head.
inline int BeamAngleDivisor(int headType, int beams) { return IsImagerType(headType) ? beams : beams - 1; }

// Model code (at most 9 characters) and long name of a type; null for a
// type the table does not know.
const char *ModelCode(int headType);
const char *ModelName(int headType);

// Lines of the Yub quality (0 to 7).
constexpr uint16_t kLineCountTable[8] = {32, 64, 128, 256, 512, 1024, 2048, 4096};
constexpr uint8_t kDefaultYubQuality = 6;

// Range compression: code 0 to 4 is factor 1, 2, 4, 8, 16; other codes are
// factor 1 (code 0).
inline int CompressionFactor(int code) { return code >= 1 && code <= 4 ? 1 << code : 1; }
inline int CompressionCodeOfFactor(int factor) {
  switch (factor) {
  case 2: return 1;
  case 4: return 2;
  case 8: return 3;
  case 16: return 4;
  default: return 0;
  }
}

} // namespace talmira
