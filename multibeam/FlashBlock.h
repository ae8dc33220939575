// A block of device flash: where it goes, how long it is, its bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

struct CTalmiraFlashBlock {
  CTalmiraFlashBlock() = default;
  // Moved, not copied, where a list of blocks grows: a block holds up to a
  // flash section.
  CTalmiraFlashBlock(const CTalmiraFlashBlock &) = default;
  CTalmiraFlashBlock(CTalmiraFlashBlock &&) noexcept = default;
  CTalmiraFlashBlock &operator=(const CTalmiraFlashBlock &) = default;
  CTalmiraFlashBlock &operator=(CTalmiraFlashBlock &&) noexcept = default;
  virtual ~CTalmiraFlashBlock() = default;
  uint32_t Kind = 0;
  uint32_t Address = 0x800000;
  std::vector<uint8_t> Data;
  uint32_t Length() const { return uint32_t(Data.size()); }
};

namespace talmira {

// The 1024 bytes of a flash piece from an offset of an image (0xFF beyond
// its end).
inline std::array<uint8_t, 1024> FlashPiece(const std::vector<uint8_t> &bytes, size_t at) {
  std::array<uint8_t, 1024> p;
  p.fill(0xFF);
  if (at < bytes.size()) std::copy_n(bytes.begin() + long(at), std::min<size_t>(1024, bytes.size() - at), p.begin());
  return p;
}

// Bytes of a flash data reply (data from offset 16) that differ from a piece.
inline int ReadBackDifferences(const std::array<uint8_t, 1040> &reply, const uint8_t *piece) {
  int n = 0;
  for (size_t i = 0; i < 1024; ++i) n += reply[16 + i] != piece[i];
  return n;
}

} // namespace talmira
