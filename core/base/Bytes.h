#pragma once
// Little- and big-endian access to byte blocks. Records that travel or are
// stored are read and written at fixed offsets through these helpers, never
// by casting wire bytes to a struct. Every access is bounds-checked.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

namespace bytes_detail {
template <typename T> inline T ByteSwap(T v) {
  using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                     std::conditional_t<sizeof(T) == 4, int32_t, int64_t>, T>>;
  U u;
  std::memcpy(&u, &v, sizeof(T));
  U r = 0;
  for (size_t i = 0; i < sizeof(T); ++i) r = U((r << 8) | ((u >> (8 * i)) & 0xFF));
  T out;
  std::memcpy(&out, &r, sizeof(T));
  return out;
}
} // namespace bytes_detail

// Reads a T at offset; false (and out untouched) when it would pass the end.
template <typename T> inline bool LoadLE(ByteSpan data, size_t offset, T &out) {
  static_assert(std::is_arithmetic_v<T>);
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  T v;
  std::memcpy(&v, data.data() + offset, sizeof(T));
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) v = bytes_detail::ByteSwap(v);
  out = v;
  return true;
}
template <typename T> inline bool LoadBE(ByteSpan data, size_t offset, T &out) {
  static_assert(std::is_arithmetic_v<T>);
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  T v;
  std::memcpy(&v, data.data() + offset, sizeof(T));
  if constexpr (std::endian::native == std::endian::little && sizeof(T) > 1) v = bytes_detail::ByteSwap(v);
  out = v;
  return true;
}
// Reads a T at offset, or 0 when it would pass the end.
template <typename T> inline T GetLE(ByteSpan data, size_t offset) {
  T v{};
  LoadLE(data, offset, v);
  return v;
}
template <typename T> inline T GetBE(ByteSpan data, size_t offset) {
  T v{};
  LoadBE(data, offset, v);
  return v;
}
// Writes a T at offset; false (nothing written) when it would pass the end.
template <typename T> inline bool StoreLE(MutableByteSpan data, size_t offset, T v) {
  static_assert(std::is_arithmetic_v<T>);
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) v = bytes_detail::ByteSwap(v);
  std::memcpy(data.data() + offset, &v, sizeof(T));
  return true;
}
template <typename T> inline bool StoreBE(MutableByteSpan data, size_t offset, T v) {
  static_assert(std::is_arithmetic_v<T>);
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  if constexpr (std::endian::native == std::endian::little && sizeof(T) > 1) v = bytes_detail::ByteSwap(v);
  std::memcpy(data.data() + offset, &v, sizeof(T));
  return true;
}

// Sequential reader. A read past the end yields 0 and leaves the reader
// failed for good, so a parser can read a whole record and test Ok() once.
class ByteReader {
public:
  explicit ByteReader(ByteSpan data, size_t pos = 0) : data_(data), pos_(pos), ok_(pos <= data.size()) {}
  ByteReader(const std::vector<uint8_t> &v) : ByteReader(ByteSpan(v)) {}

  bool Ok() const { return ok_; }
  size_t Pos() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Remaining() const { return ok_ && pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  void Seek(size_t pos) {
    if (pos > data_.size()) ok_ = false;
    else pos_ = pos;
  }
  void Skip(size_t n) {
    if (n > Remaining()) ok_ = false;
    else pos_ += n;
  }

  uint8_t U8() { return Le<uint8_t>(); }
  int8_t I8() { return Le<int8_t>(); }
  uint16_t U16() { return Le<uint16_t>(); }
  int16_t I16() { return Le<int16_t>(); }
  uint32_t U32() { return Le<uint32_t>(); }
  int32_t I32() { return Le<int32_t>(); }
  uint64_t U64() { return Le<uint64_t>(); }
  int64_t I64() { return Le<int64_t>(); }
  float F32() { return Le<float>(); }
  double F64() { return Le<double>(); }
  uint16_t U16BE() { return Be<uint16_t>(); }
  int16_t I16BE() { return Be<int16_t>(); }
  uint32_t U32BE() { return Be<uint32_t>(); }
  int32_t I32BE() { return Be<int32_t>(); }
  float F32BE() { return Be<float>(); }
  double F64BE() { return Be<double>(); }

  // n bytes from the current position, or an empty span when fewer remain.
  ByteSpan Bytes(size_t n) {
    if (n > Remaining()) {
      ok_ = false;
      return {};
    }
    ByteSpan s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::string Text(size_t n) {
    ByteSpan s = Bytes(n);
    return std::string(reinterpret_cast<const char *>(s.data()), s.size());
  }

  template <typename T> T Le() {
    T v{};
    if (ok_ && LoadLE(data_, pos_, v)) pos_ += sizeof(T);
    else ok_ = false;
    return ok_ ? v : T{};
  }
  template <typename T> T Be() {
    T v{};
    if (ok_ && LoadBE(data_, pos_, v)) pos_ += sizeof(T);
    else ok_ = false;
    return ok_ ? v : T{};
  }

private:
  ByteSpan data_;
  size_t pos_;
  bool ok_;
};

// Appending writer over a growing byte vector.
class ByteWriter {
public:
  explicit ByteWriter(std::vector<uint8_t> &out) : out_(out) {}

  void U8(uint8_t v) { out_.push_back(v); }
  void I8(int8_t v) { out_.push_back(uint8_t(v)); }
  void U16(uint16_t v) { Le(v); }
  void I16(int16_t v) { Le(v); }
  void U32(uint32_t v) { Le(v); }
  void I32(int32_t v) { Le(v); }
  void U64(uint64_t v) { Le(v); }
  void I64(int64_t v) { Le(v); }
  void F32(float v) { Le(v); }
  void F64(double v) { Le(v); }
  void U16BE(uint16_t v) { Be(v); }
  void U32BE(uint32_t v) { Be(v); }
  void F64BE(double v) { Be(v); }
  void Bytes(ByteSpan s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void Text(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void Fill(size_t n, uint8_t v = 0) { out_.insert(out_.end(), n, v); }
  size_t Size() const { return out_.size(); }

  template <typename T> void Le(T v) {
    const size_t at = out_.size();
    out_.resize(at + sizeof(T));
    StoreLE(MutableByteSpan(out_), at, v);
  }
  template <typename T> void Be(T v) {
    const size_t at = out_.size();
    out_.resize(at + sizeof(T));
    StoreBE(MutableByteSpan(out_), at, v);
  }

private:
  std::vector<uint8_t> &out_;
};

inline ByteSpan AsBytes(std::string_view s) { return ByteSpan(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }
inline std::string_view AsText(ByteSpan s) { return std::string_view(reinterpret_cast<const char *>(s.data()), s.size()); }
