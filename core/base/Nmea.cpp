/*
 * Folds characters into one byte, cutting a line's tail off first.
 */
#include "core/base/Nmea.h"

#include "core/base/Text.h"

#include <cstdint>

std::string NmeaChecksum(std::string_view chars) {
  uint8_t x = 0;
  for (char c : chars) x ^= static_cast<uint8_t>(c);
  return IntToHex(x, 2);
}

std::string NmeaLineChecksum(std::string_view line, size_t first) {
  // Also keeps the unsigned length below from wrapping.
  if (line.size() < first + 6) return "00";
  return NmeaChecksum(line.substr(first, line.size() - 5 - first));
}
