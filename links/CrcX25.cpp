/*
 * Fills the lookup table with which TCRC_X25 advances its register a whole byte at a time.
 */
#include "links/CrcX25.h"

TCRC_X25::TCRC_X25() {
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t v = uint16_t(i);
    for (int k = 0; k < 8; ++k) v = (v & 1) ? uint16_t((v >> 1) ^ 0x8408) : uint16_t(v >> 1);
    table_[i] = v;
  }
}
