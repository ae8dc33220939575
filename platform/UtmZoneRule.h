#pragma once
// The UTM zone and latitude band of a position, with the Norway and Svalbard
// exceptions: one pure rule that the program's geodesy and the chart reader
// library (which has nothing of the program but such headers) both apply, so
// that a chart's picture is laid on the grid that positions on it are given
// in.

#include <algorithm>
#include <cmath>

namespace platform {

struct TUtmZoneNumbers {
  int Band = 0; // 1..20: the letters C..X
  int Zone = 0; // 1..60
};

// lat in -90..90, lon in -180..180 (degrees).
inline TUtmZoneNumbers UtmZoneNumbers(double lat, double lon) {
  // Bands of 8 degrees from 80 S, zones of 6 degrees from 180 W.
  const int band = std::clamp(int(std::floor(lat / 8)) + 11, 1, 20);
  int zone = std::min(int(std::floor(lon / 6)) + 31, 60);
  if (band == 18 && zone == 31 && lon >= 3) zone = 32;
  if (band == 20) {
    if (zone == 32)
      zone = lon >= 9 ? 33 : 31;
    else if (zone == 34)
      zone = lon >= 21 ? 35 : 33;
    else if (zone == 36)
      zone = lon >= 33 ? 37 : 35;
  }
  return {band, zone};
}

} // namespace platform
