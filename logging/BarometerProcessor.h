#pragma once
// Barometer lines: one pressure in millibar, in one of three forms.

#include <string_view>

class TBarometerProcessor {
public:
  // One line; Valid tells whether it held a pressure (clamped to
  // 900..1100 mbar).
  void ProcessString(std::string_view line);

  double Pressure = 0; // mbar
  bool Valid = false;
};
