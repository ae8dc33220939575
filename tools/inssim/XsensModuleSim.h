#pragma once
// The inertial module behind the attitude-sensor unit, as far as the unit's
// node drives it: it answers each frame the way the module maker documents
// (acknowledges, configuration, output settings, identity, self-test,
// option flags, alignment) and makes its measurement frames. Tests and the
// navigation scenarios carry its frames in the unit's generic-data messages.

#include "core/base/Bytes.h"
#include "ins/ConZephAttSen.h"

#include <string>
#include <vector>

namespace inssim {

struct XsensModuleSim {
  uint16_t period = 1152, skip = 9;
  uint32_t optionFlags = 0x80;
  uint16_t filterProfile = 39, stringOutputType = 0;
  std::vector<uint8_t> outputConfig = {0x10, 0x20, 0xFF, 0xFF, 0x20, 0x30, 0x00, 0x0A};
  std::vector<uint8_t> alignment = {1, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // identity
  bool measuring = true;
  bool silent = false;
  std::vector<uint8_t> mids; // every MID received

  static std::string F(uint8_t mid, const std::vector<uint8_t> &data = {}) {
    return xbus::Frame(mid, ByteSpan(data.data(), data.size()));
  }
  static std::vector<uint8_t> Be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

  // The 118-byte configuration reply, fields big-endian.
  std::vector<uint8_t> Configuration() const;

  // The frames the module answers a frame with (none for a frame that is
  // not whole, or while silent).
  std::vector<std::string> Answer(ByteSpan frame);

  // A measurement frame: Euler angles (roll, pitch, yaw), floats big-endian.
  static std::string MTData2(float roll, float pitch, float yaw);
};

} // namespace inssim
