#pragma once
// The frame check sequence of ITU-T X.25 (HDLC): CRC-16 over the reflected
// polynomial 0x8408, register preset to 0xFFFF, complemented at the end and
// sent low byte first. Value() answers it with its two bytes swapped, so
// that it equals the last two bytes of a frame read as a big-endian word.

#include <array>
#include <cstddef>
#include <cstdint>

class TCRC_X25 {
public:
  TCRC_X25();
  void Reset() { reg_ = 0xFFFF; }
  void Update(uint8_t b) { reg_ = uint16_t((reg_ >> 8) ^ table_[(reg_ ^ b) & 0xFF]); }
  void Update(const uint8_t *data, size_t n) {
    for (size_t i = 0; i < n; ++i) Update(data[i]);
  }
  uint16_t Value() const {
    const uint16_t v = uint16_t(~reg_);
    return uint16_t((v >> 8) | (v << 8));
  }

private:
  std::array<uint16_t, 256> table_{};
  uint16_t reg_ = 0xFFFF;
};
