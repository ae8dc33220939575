#pragma once
// One named value of a byte record as a configuration dialog edits it: where
// it lies (offset), how it is stored (width and signedness, IEEE float, or a
// group of bits of a wider value), how it is shown (shown = stored x Scale)
// and which shown values may be stored (limits; refused beyond them, or
// clamped when the field says so). Multi-byte values are little-endian.
//
// Fields are written as constants of a dialog's table:
//
//   rec::S16(100).Named("PRF Cal (Chan 0)")
//   rec::U16(16).Scaled(0.0001).Limits(0, 1)   // alpha shading x 10000
//   rec::U8(184).Limits(0, 100).Clamped()      // axis gain, held to 0..100
//   rec::U8(122).Bits(0x04)                    // one flag of a flag byte
//   rec::U32(54).Inverse(1e6)                  // a length in us shown as Hz
//   rec::U8(64).InLength()                     // only in records that long
//   rec::F32(110).Shown("%1.7f")               // the text of a grid cell
//
// A value is never stored beyond what the field can hold: no silent loss of
// high bits, no wrap of a signed value.

#include "core/base/Bytes.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

enum class TFieldType : uint8_t { U8, S8, U16, S16, U32, S32, F32, F64 };

// A shown value that cannot be stored; the text says which field and why.
class ERecordValue : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TRecordField {
  static constexpr double kNoLimit = std::numeric_limits<double>::quiet_NaN();

  uint16_t Offset = 0;
  TFieldType Type = TFieldType::U8;
  // The bits of the stored value that hold the field (0: all of them); the
  // field's value is those bits shifted down to bit 0.
  uint32_t Mask = 0;
  double Scale = 1;
  double Min = kNoLimit;
  double Max = kNoLimit;
  bool Clamp = false;
  // Non-zero: the shown value is Reciprocal / stored value (a length shown
  // as a rate); a stored 0 has no shown value.
  double Reciprocal = 0;
  // The field exists only in records whose length word (bytes 4-5) covers
  // it: a newer firmware's field, absent from an older head's record.
  bool OnlyInLength = false;
  // printf format of the shown value in texts (grid cells, line edits);
  // none: whole numbers, or the general format for floating-point fields.
  const char *Format = nullptr;
  // How refusals name the field.
  const char *Name = "";

  constexpr TRecordField Bits(uint32_t mask) const {
    TRecordField f = *this;
    f.Mask = mask;
    return f;
  }
  constexpr TRecordField Scaled(double scale) const {
    TRecordField f = *this;
    f.Scale = scale;
    return f;
  }
  constexpr TRecordField Limits(double lo, double hi) const {
    TRecordField f = *this;
    f.Min = lo;
    f.Max = hi;
    return f;
  }
  constexpr TRecordField Clamped() const {
    TRecordField f = *this;
    f.Clamp = true;
    return f;
  }
  constexpr TRecordField Inverse(double k) const {
    TRecordField f = *this;
    f.Reciprocal = k;
    return f;
  }
  constexpr TRecordField InLength() const {
    TRecordField f = *this;
    f.OnlyInLength = true;
    return f;
  }
  constexpr TRecordField Shown(const char *format) const {
    TRecordField f = *this;
    f.Format = format;
    return f;
  }
  constexpr TRecordField Named(const char *name) const {
    TRecordField f = *this;
    f.Name = name;
    return f;
  }

  size_t Size() const;
  bool IsFloat() const { return Type == TFieldType::F32 || Type == TFieldType::F64; }
  // The stored values the field holds.
  double RawMin() const;
  double RawMax() const;
  // The shown values that may be stored: the limits, else what the stored
  // form holds.
  double ShownMin() const;
  double ShownMax() const;

  // Whether the record holds the field: always, or for an InLength field
  // when the record's length word reaches past its last byte.
  bool Present(ByteSpan record) const;

  // The stored value (0 when the record is too short to hold it).
  double ReadRaw(ByteSpan record) const;
  // The shown value; NaN when there is none (a stored 0 of an Inverse
  // field, a floating-point field holding no number).
  double Read(ByteSpan record) const;
  // The stored value for a shown one: checked against the limits (or held
  // to them when Clamp), scaled, rounded to a whole number for integer
  // fields (halves to even) and checked against what the field holds.
  // Throws ERecordValue for a value that cannot be stored.
  double ToRaw(double shown) const;
  // Writes a stored value (held to what the field holds); the other bits of
  // a bit field keep their values. Nothing when the record is too short.
  void WriteRaw(MutableByteSpan record, double raw) const;
  void Write(MutableByteSpan record, double shown) const { WriteRaw(record, ToRaw(shown)); }

  // "Tx F (Chan 1): " or "" for an unnamed field.
  std::string Prefix() const;
};

// The fields of a record by type, at a byte offset.
namespace rec {
constexpr TRecordField Field(uint16_t offset, TFieldType type) {
  TRecordField f;
  f.Offset = offset;
  f.Type = type;
  return f;
}
constexpr TRecordField U8(uint16_t offset) { return Field(offset, TFieldType::U8); }
constexpr TRecordField S8(uint16_t offset) { return Field(offset, TFieldType::S8); }
constexpr TRecordField U16(uint16_t offset) { return Field(offset, TFieldType::U16); }
constexpr TRecordField S16(uint16_t offset) { return Field(offset, TFieldType::S16); }
constexpr TRecordField U32(uint16_t offset) { return Field(offset, TFieldType::U32); }
constexpr TRecordField S32(uint16_t offset) { return Field(offset, TFieldType::S32); }
constexpr TRecordField F32(uint16_t offset) { return Field(offset, TFieldType::F32); }
constexpr TRecordField F64(uint16_t offset) { return Field(offset, TFieldType::F64); }
} // namespace rec
