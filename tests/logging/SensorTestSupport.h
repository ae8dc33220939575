#pragma once
// Helpers for the sensor-string tests: lines with their checksums, and a
// global-state node made current for one test.

#include "core/globals/ConGlobals.h"
#include "core/base/DateTime.h"
#include "core/base/Nmea.h"

#include <string>

namespace sensor_test {

// body + "*" + the checksum of body from `first` + CR LF.
inline std::string WithChecksum(const std::string &body, size_t first = 1) {
  return body + "*" + NmeaChecksum(std::string_view(body).substr(first)) + "\r\n";
}

// Milliseconds of the time of day of a day count.
inline int MsOfDay(TDateTime t) {
  const TDateParts p = DecodeDateTime(t);
  return ((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.msec;
}

} // namespace sensor_test
