// Byte helpers of the multibeam library: little- and big-endian loads and
// stores at offsets, bounds checked. The library links against nothing of
// the program, so it keeps this one small set and uses it everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace talmira {

// A read-only window on received bytes. Reads past the end give 0, so a
// field read that a length check missed can never leave the datagram.
class ByteView {
public:
  ByteView() = default;
  ByteView(const void *data, size_t size) : Data_(static_cast<const uint8_t *>(data)), Size_(data ? size : 0) {}

  const uint8_t *Data() const { return Data_; }
  size_t Size() const { return Size_; }
  bool Has(size_t offset, size_t width) const { return offset <= Size_ && width <= Size_ - offset; }

  uint8_t U8(size_t offset) const { return Has(offset, 1) ? Data_[offset] : 0; }
  uint16_t LE16(size_t offset) const {
    return Has(offset, 2) ? static_cast<uint16_t>(Data_[offset] | (Data_[offset + 1] << 8)) : 0;
  }
  uint32_t LE32(size_t offset) const {
    if (!Has(offset, 4)) return 0;
    return uint32_t(Data_[offset]) | (uint32_t(Data_[offset + 1]) << 8) | (uint32_t(Data_[offset + 2]) << 16) |
           (uint32_t(Data_[offset + 3]) << 24);
  }
  uint64_t LE64(size_t offset) const {
    return Has(offset, 8) ? uint64_t(LE32(offset)) | (uint64_t(LE32(offset + 4)) << 32) : 0;
  }
  uint16_t BE16(size_t offset) const {
    return Has(offset, 2) ? static_cast<uint16_t>((Data_[offset] << 8) | Data_[offset + 1]) : 0;
  }

private:
  const uint8_t *Data_ = nullptr;
  size_t Size_ = 0;
};

// Stores into a byte block; a store that would not fit is refused.
inline bool StoreU8(uint8_t *block, size_t size, size_t offset, uint8_t v) {
  if (offset >= size) return false;
  block[offset] = v;
  return true;
}
inline bool StoreLE16(uint8_t *block, size_t size, size_t offset, uint16_t v) {
  if (offset > size || size - offset < 2) return false;
  block[offset] = uint8_t(v);
  block[offset + 1] = uint8_t(v >> 8);
  return true;
}
inline bool StoreLE32(uint8_t *block, size_t size, size_t offset, uint32_t v) {
  if (offset > size || size - offset < 4) return false;
  for (int i = 0; i < 4; ++i) block[offset + i] = uint8_t(v >> (8 * i));
  return true;
}
inline bool StoreLE64(uint8_t *block, size_t size, size_t offset, uint64_t v) {
  if (offset > size || size - offset < 8) return false;
  for (int i = 0; i < 8; ++i) block[offset + i] = uint8_t(v >> (8 * i));
  return true;
}
inline bool StoreBE16(uint8_t *block, size_t size, size_t offset, uint16_t v) {
  if (offset > size || size - offset < 2) return false;
  block[offset] = uint8_t(v >> 8);
  block[offset + 1] = uint8_t(v);
  return true;
}

// A message under construction: a zeroed block of a fixed length.
class Message {
public:
  Message() = default;
  explicit Message(size_t length) : Bytes_(length, 0) {}
  Message(const void *data, size_t length)
      : Bytes_(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length) {}

  uint8_t *Data() { return Bytes_.data(); }
  const uint8_t *Data() const { return Bytes_.data(); }
  size_t Size() const { return Bytes_.size(); }
  bool Empty() const { return Bytes_.empty(); }
  void Resize(size_t length) { Bytes_.resize(length, 0); }
  ByteView View() const { return ByteView(Bytes_.data(), Bytes_.size()); }
  const std::vector<uint8_t> &Bytes() const { return Bytes_; }

  Message &U8(size_t offset, uint8_t v) { StoreU8(Data(), Size(), offset, v); return *this; }
  Message &LE16(size_t offset, uint16_t v) { StoreLE16(Data(), Size(), offset, v); return *this; }
  Message &LE32(size_t offset, uint32_t v) { StoreLE32(Data(), Size(), offset, v); return *this; }
  Message &LE64(size_t offset, uint64_t v) { StoreLE64(Data(), Size(), offset, v); return *this; }
  Message &Fill(size_t offset, size_t count, uint8_t v) {
    if (offset < Size()) std::memset(Data() + offset, v, count < Size() - offset ? count : Size() - offset);
    return *this;
  }
  Message &Copy(size_t offset, const void *src, size_t count) {
    if (src && offset < Size()) std::memcpy(Data() + offset, src, count < Size() - offset ? count : Size() - offset);
    return *this;
  }
  uint8_t Get8(size_t offset) const { return View().U8(offset); }
  uint16_t Get16(size_t offset) const { return View().LE16(offset); }
  uint32_t Get32(size_t offset) const { return View().LE32(offset); }

  bool operator==(const Message &o) const { return Bytes_ == o.Bytes_; }

private:
  std::vector<uint8_t> Bytes_;
};

} // namespace talmira
