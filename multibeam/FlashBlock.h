// A block of device flash: where it goes, how long it is, its bytes.
#pragma once

#include <cstdint>
#include <vector>

struct CTalmiraFlashBlock {
  virtual ~CTalmiraFlashBlock() = default;
  uint32_t Kind = 0;
  uint32_t Address = 0x800000;
  std::vector<uint8_t> Data;
  uint32_t Length() const { return uint32_t(Data.size()); }
};
