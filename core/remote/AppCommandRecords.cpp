/*
 * Turns remote command records into bytes and back, with whole numbers in little-endian order.
 * Each Load checks the size before it sets a field and returns false on short data, and the
 * matching Bytes, where there is one, writes the same layout. Those bytes carry no header;
 * AppCmdRecord can put one in front of them. The other AppCmd builders, save AppCmdAuxRecord, also
 * start from Record, which writes the header and leaves a zeroed payload to fill.
 */
#include "core/remote/AppCommandRecords.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t kMaxRecordLen = 65535; // bounded by the length word

MutableByteSpan Span(std::string &s) { return MutableByteSpan(reinterpret_cast<uint8_t *>(s.data()), s.size()); }

// A record of the code with room for a payload of n bytes (zeroed).
std::string Record(uint8_t code, size_t n) {
  std::string out(appcmd::kHdrLen + n, '\0');
  // The length counts the header too. The cast would wrap past 65535, so builders with a payload
  // of varying size cut it before they call here.
  StoreLE(Span(out), 0, uint16_t(out.size()));
  out[appcmd::kOffCode] = char(code);
  return out;
}

// The node and window position records: a byte, then four little-endian
// whole numbers (17 bytes).
constexpr size_t kByteAndFourLen = 17;

// The numbers sit at offsets 1, 5, 9 and 13, so the last ends at byte 17; bytes after that are
// ignored.
bool LoadByteAndFour(ByteSpan data, uint8_t &first, const std::array<int32_t *, 4> &values) {
  if (data.size() < kByteAndFourLen) return false;
  first = data[0];
  for (size_t i = 0; i < values.size(); ++i) *values[i] = GetLE<int32_t>(data, 1 + 4 * i);
  return true;
}

std::string ByteAndFourBytes(uint8_t first, const std::array<int32_t, 4> &values) {
  std::string out(kByteAndFourLen, '\0');
  out[0] = char(first);
  for (size_t i = 0; i < values.size(); ++i) StoreLE(Span(out), 1 + 4 * i, values[i]);
  return out;
}

} // namespace

// The shared helpers check and allocate kByteAndFourLen, not kSize, so a change to either record's
// size must stop the build here.
static_assert(TAppCmdNodePos::kSize == kByteAndFourLen && TAppCmdFormPos::kSize == kByteAndFourLen);

bool TAppCmdNodePos::Load(ByteSpan data) { return LoadByteAndFour(data, Node, {&X, &Y, &Value3, &Value4}); }

std::string TAppCmdNodePos::Bytes() const { return ByteAndFourBytes(Node, {X, Y, Value3, Value4}); }

bool TAppCmdFormPos::Load(ByteSpan data) { return LoadByteAndFour(data, WindowState, {&Left, &Top, &Width, &Height}); }

std::string TAppCmdFormPos::Bytes() const { return ByteAndFourBytes(WindowState, {Left, Top, Width, Height}); }

bool TAppCmdFormBorder::Load(ByteSpan data) {
  if (data.size() < kSize) return false;
  BorderStyle = data[0];
  BorderIcons = data[1];
  BorderWidth = GetLE<int32_t>(data, 2);
  return true;
}

std::string TAppCmdFormBorder::Bytes() const {
  std::string out(kSize, '\0');
  out[0] = char(BorderStyle);
  out[1] = char(BorderIcons);
  StoreLE(Span(out), 2, BorderWidth);
  return out;
}

bool TAppCmdMenu::Load(ByteSpan data) {
  if (data.size() < kSize) return false;
  std::memcpy(Flags, data.data(), kSize);
  return true;
}

std::string AppCmdAuxRecord(uint8_t node, std::string_view text) {
  std::string out(kAppCmdAuxSize, '\0');
  // The length has one byte to fit in: 300 characters are cut to 255. Shorter text leaves the rest
  // zero, and the record's size stays the same.
  const size_t n = std::min<size_t>(text.size(), 255);
  out[0] = char(node);
  out[1] = char(n);
  std::memcpy(out.data() + 2, text.data(), n);
  return out;
}

std::string AppCmdNone(uint8_t code) { return Record(code, 0); }

std::string AppCmdByte(uint8_t code, uint8_t value) {
  std::string out = Record(code, 1);
  out[appcmd::kOffPayload] = char(value);
  return out;
}

std::string AppCmdInteger(uint8_t code, int32_t value) {
  std::string out = Record(code, 4);
  StoreLE(Span(out), appcmd::kOffPayload, value);
  return out;
}

std::string AppCmdTwoIntegers(uint8_t code, int32_t first, int32_t second) {
  std::string out = Record(code, 8);
  StoreLE(Span(out), appcmd::kOffPayload, first);
  StoreLE(Span(out), appcmd::kOffPayload + 4, second);
  return out;
}

std::string AppCmdDouble(uint8_t code, double value) {
  std::string out = Record(code, 8);
  StoreLE(Span(out), appcmd::kOffPayload, value);
  return out;
}

std::string AppCmdText(uint8_t code, std::string_view text) {
  // One byte is kept back for a closing zero, which comes from Record's zero fill: "abc" takes 4
  // payload bytes, empty text 1.
  const size_t n = std::min(text.size(), kMaxRecordLen - appcmd::kHdrLen - 1);
  std::string out = Record(code, n + 1);
  std::memcpy(out.data() + appcmd::kOffPayload, text.data(), n);
  return out;
}

std::string AppCmdRecord(uint8_t code, std::string_view record) {
  // No closing zero is added here, so one byte more fits than in AppCmdText. What is past the
  // limit is dropped without any sign to the caller.
  const size_t n = std::min(record.size(), kMaxRecordLen - appcmd::kHdrLen);
  std::string out = Record(code, n);
  std::memcpy(out.data() + appcmd::kOffPayload, record.data(), n);
  return out;
}
