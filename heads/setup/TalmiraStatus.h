#pragma once
// One multibeam status as the setup window keeps it: when it came and the
// 112-byte status packet; the programming node's table holds ten, one per
// entry of the multibeam selection.

#include "core/base/DateTime.h"

#include <array>
#include <cstdint>

struct TTalmiraStatusEntry {
  TDateTime Stamp = 0;
  std::array<uint8_t, 112> Status{};
};
using TTalmiraStatusTable = std::array<TTalmiraStatusEntry, 10>;
