#pragma once
// Integer points and rectangles as the stored records hold them: four
// signed 32-bit fields, Left/Top/Right/Bottom (no "last pixel" rule: a
// record may also carry left, top, width and height in the same fields).

#include <cstdint>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint &, const TPoint &) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect &, const TRect &) = default;
};
