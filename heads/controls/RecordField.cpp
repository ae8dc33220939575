/*
 * Reads and writes one described field in a little-endian byte record. A value has two forms: raw,
 * as the bytes hold it, and shown, as the operator sees it. Read turns raw into shown by Scale or
 * Reciprocal; ToRaw goes the other way, checks the limits and rounds; WriteRaw puts the raw number
 * into the bytes. Raw values travel as double, which is exact for the integer types here.
 */
#include "heads/controls/RecordField.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

template <typename T> double Load(ByteSpan r, size_t at) { return double(GetLE<T>(r, at)); }

// Integers go through a 64-bit integer first, because converting a negative double straight to an
// unsigned type is undefined in C++.
template <typename T> void Store(MutableByteSpan r, size_t at, double v) {
  if constexpr (std::is_floating_point_v<T>)
    StoreLE<T>(r, at, T(v));
  else
    StoreLE<T>(r, at, T(ClampToInt64(v)));
}

// The position of the mask's lowest bit: 4 for 0x30. An empty mask would give 32, too far to shift
// a 32-bit word, so callers test Mask first.
unsigned Shift(uint32_t mask) { return unsigned(std::countr_zero(mask)); }

std::string Num(double v) { return FloatToStr(v); }

} // namespace

size_t TRecordField::Size() const {
  switch (Type) {
  case TFieldType::U8:
  case TFieldType::S8: return 1;
  case TFieldType::U16:
  case TFieldType::S16: return 2;
  case TFieldType::U32:
  case TFieldType::S32:
  case TFieldType::F32: return 4;
  case TFieldType::F64: return 8;
  }
  return 1;
}

double TRecordField::RawMin() const {
  // A bit field counts from 0 even in a signed type, since its bits are taken as an unsigned
  // number.
  if (Mask) return 0;
  switch (Type) {
  case TFieldType::U8:
  case TFieldType::U16:
  case TFieldType::U32: return 0;
  case TFieldType::S8: return INT8_MIN;
  case TFieldType::S16: return INT16_MIN;
  case TFieldType::S32: return INT32_MIN;
  // The lowest float is the negated maximum; numeric_limits::min() would be the smallest positive
  // one.
  case TFieldType::F32: return -double(std::numeric_limits<float>::max());
  case TFieldType::F64: return -std::numeric_limits<double>::max();
  }
  return 0;
}

double TRecordField::RawMax() const {
  // Mask 0x30 moved down by 4 is 3, the highest number its two bits hold.
  if (Mask) return double(Mask >> Shift(Mask));
  switch (Type) {
  case TFieldType::U8: return UINT8_MAX;
  case TFieldType::S8: return INT8_MAX;
  case TFieldType::U16: return UINT16_MAX;
  case TFieldType::S16: return INT16_MAX;
  case TFieldType::U32: return UINT32_MAX;
  case TFieldType::S32: return INT32_MAX;
  case TFieldType::F32: return double(std::numeric_limits<float>::max());
  case TFieldType::F64: return std::numeric_limits<double>::max();
  }
  return 0;
}

double TRecordField::ShownMin() const {
  // Not-a-number stands for a limit that was not set; the type's range then serves.
  if (!std::isnan(Min)) return Min;
  // A negative scale turns the range round: U8 with Scale -1 shows -255 .. 0, so the lowest shown
  // value comes from the highest raw one.
  return Scale < 0 ? RawMax() * Scale : RawMin() * Scale;
}

double TRecordField::ShownMax() const {
  if (!std::isnan(Max)) return Max;
  return Scale < 0 ? RawMin() * Scale : RawMax() * Scale;
}

double TRecordField::ReadRaw(ByteSpan r) const {
  double v = 0;
  switch (Type) {
  case TFieldType::U8: v = Load<uint8_t>(r, Offset); break;
  case TFieldType::S8: v = Load<int8_t>(r, Offset); break;
  case TFieldType::U16: v = Load<uint16_t>(r, Offset); break;
  case TFieldType::S16: v = Load<int16_t>(r, Offset); break;
  case TFieldType::U32: v = Load<uint32_t>(r, Offset); break;
  case TFieldType::S32: v = Load<int32_t>(r, Offset); break;
  case TFieldType::F32: v = Load<float>(r, Offset); break;
  case TFieldType::F64: v = Load<double>(r, Offset); break;
  }
  if (!Mask) return v;
  // Bits of the value as the unsigned word it is stored in.
  uint32_t word = 0;
  // Built from single bytes so that a signed type brings no sign bits along. A mask reaches the
  // first four bytes at most.
  for (size_t i = 0; i < std::min<size_t>(Size(), 4); ++i) word |= uint32_t(GetLE<uint8_t>(r, Offset + i)) << (8 * i);
  // Word 0x2A under mask 0x38 leaves 0x28, and moved down by 3 that is 5.
  return double((word & Mask) >> Shift(Mask));
}

bool TRecordField::Present(ByteSpan r) const {
  if (!OnlyInLength) return true;
  // The length word lies at bytes 4 and 5, so a record shorter than 6 bytes has none. A U16 at
  // offset 10 needs a length of at least 12.
  return r.size() >= 6 && size_t(GetLE<uint16_t>(r, 4)) >= size_t(Offset) + Size();
}

double TRecordField::Read(ByteSpan r) const {
  const double raw = ReadRaw(r);
  // With Reciprocal 1000 a raw 50 reads as 20. A raw 0 has no reciprocal and gives not-a-number,
  // which the number controls show as "N/A".
  if (Reciprocal != 0) return raw != 0 ? Reciprocal / raw : std::numeric_limits<double>::quiet_NaN();
  return raw * Scale;
}

std::string TRecordField::Prefix() const { return Name && *Name ? std::string(Name) + ": " : std::string(); }

double TRecordField::ToRaw(double shown) const {
  // Tested before the limits, because not-a-number compares false with both and would slip
  // through; Clamp does not help here.
  if (!std::isfinite(shown)) throw ERecordValue(Prefix() + Num(shown) + " is not a number");
  const double lo = ShownMin(), hi = ShownMax();
  if (shown < lo || shown > hi) {
    if (!Clamp)
      throw ERecordValue(Prefix() + Num(shown) + " is outside " + Num(lo) + " .. " + Num(hi));
    shown = std::clamp(shown, lo, hi);
  }
  // With Scale 0.1 a shown 2.5 becomes raw 25. A scale of 0 would divide by zero, so it gives 0.
  double raw = Scale != 0 ? shown / Scale : 0;
  if (Reciprocal != 0) {
    if (shown == 0) throw ERecordValue(Prefix() + "0 cannot be stored");
    raw = Reciprocal / shown;
  }
  // Rounding comes before the range test: 255.4 fits a U8 as 255, while 255.6 becomes 256 and does
  // not.
  if (!IsFloat()) raw = double(Round(raw));
  // Limits of 0 .. 300 on a U8 let 280 pass the first test; it is stopped here, or becomes 255
  // when clamped.
  if (raw < RawMin() || raw > RawMax()) {
    // The limits lie beyond what the field holds: still never wrap.
    if (!Clamp)
      throw ERecordValue(Prefix() + Num(shown) + " is outside " + Num(RawMin() * Scale) + " .. " +
                         Num(RawMax() * Scale));
    raw = std::clamp(raw, RawMin(), RawMax());
  }
  return raw;
}

void TRecordField::WriteRaw(MutableByteSpan r, double raw) const {
  // Offset is compared first, since the unsigned subtraction would wrap for an offset past the
  // end. A field that does not fit is skipped without an error.
  if (Offset > r.size() || r.size() - Offset < Size()) return;
  raw = std::clamp(raw, RawMin(), RawMax());
  if (Mask) {
    uint32_t word = 0;
    const size_t n = std::min<size_t>(Size(), 4);
    for (size_t i = 0; i < n; ++i) word |= uint32_t(r[Offset + i]) << (8 * i);
    // Only the masked bits change: raw 1 under mask 0x30 turns 0xFF into 0xCF | 0x10 = 0xDF, so
    // fields sharing the byte keep their bits.
    word = (word & ~Mask) | ((uint32_t(raw) << Shift(Mask)) & Mask);
    for (size_t i = 0; i < n; ++i) r[Offset + i] = uint8_t(word >> (8 * i));
    return;
  }
  switch (Type) {
  case TFieldType::U8: Store<uint8_t>(r, Offset, raw); break;
  case TFieldType::S8: Store<int8_t>(r, Offset, raw); break;
  case TFieldType::U16: Store<uint16_t>(r, Offset, raw); break;
  case TFieldType::S16: Store<int16_t>(r, Offset, raw); break;
  case TFieldType::U32: Store<uint32_t>(r, Offset, raw); break;
  case TFieldType::S32: Store<int32_t>(r, Offset, raw); break;
  case TFieldType::F32: Store<float>(r, Offset, raw); break;
  case TFieldType::F64: Store<double>(r, Offset, raw); break;
  }
}
