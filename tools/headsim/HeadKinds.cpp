#include "tools/headsim/HeadSim.h"

namespace headsim {

// name, node, board type, head type, program version, code size, code sum,
// user-configuration length, data body bytes, data parts
const std::vector<HeadKind> &HeadKinds() {
  static const std::vector<HeadKind> kinds = {
      {"sonar", 2, 15, 1, 0x21, 0x9000, 0x5A5A, 248, 300, 1},
      {"sonar-long", 3, 15, 2, 0x22, 0x9800, 0x1234, 248, 5000, 2},
      {"echosounder", 10, 15, 10, 0x10, 0x6000, 0x0F0F, 200, 120, 1},
      {"doppler", 20, 15, 7, 0x11, 0x7000, 0x4321, 180, 64, 1},
      {"positioning", 30, 15, 12, 0x30, 0xA000, 0x7777, 248, 400, 1},
      {"hub", 90, 15, 13, 0x05, 0x4000, 0x0102, 248, 32, 1},
      {"bathy", 40, 2, 0, 0x08, 0x3000, 0x2222, 100, 48, 1},
      {"attitude", 50, 5, 0, 0x03, 0x2000, 0x3333, 80, 40, 1},
      {"transponder", 60, 10, 0, 0x04, 0x2800, 0x4444, 120, 24, 1},
  };
  return kinds;
}

const HeadKind *FindHeadKind(std::string_view name) {
  for (const HeadKind &k : HeadKinds())
    if (name == k.name) return &k;
  return nullptr;
}

} // namespace headsim
