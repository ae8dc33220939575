/*
 * Converts records to and from fixed little-endian byte layouts and picks the heading that an
 * inertial unit's state calls for. Each Load tests the length before its first assignment, so
 * short input leaves the record unchanged, and bytes beyond kSize are ignored. A Store and its
 * Load must use the same offsets.
 */
#include "core/globals/GlobalRecords.h"

#include <algorithm>

// The fields are packed without padding, 4 + 2 + 4 + 4 + 4 = 18 bytes, so Word6 starts at the
// unaligned offset 6.
bool TAttData::Load(ByteSpan data) {
  if (data.size() < kSize) return false;
  Time = GetLE<uint32_t>(data, 0);
  Word4 = GetLE<uint16_t>(data, 4);
  Word6 = GetLE<uint32_t>(data, 6);
  Roll = GetLE<int32_t>(data, 10);
  Pitch = GetLE<int32_t>(data, 14);
  return true;
}

void TAttData::Store(MutableByteSpan out) const {
  StoreLE(out, 0, Time);
  StoreLE(out, 4, Word4);
  StoreLE(out, 6, Word6);
  StoreLE(out, 10, Roll);
  StoreLE(out, 14, Pitch);
}

bool TCompassRec::Load(ByteSpan data) {
  if (data.size() < kSize) return false;
  Heading = GetLE<double>(data, 0);
  Roll = GetLE<double>(data, 8);
  Pitch = GetLE<double>(data, 16);
  Heave = GetLE<double>(data, 24);
  Flags = data[32];
  MagX = GetLE<double>(data, 40);
  MagY = GetLE<double>(data, 48);
  MagZ = GetLE<double>(data, 56);
  Temperature = GetLE<double>(data, 64);
  ErrorCode = GetLE<int32_t>(data, 72);
  return true;
}

void TCompassRec::Store(MutableByteSpan out) const {
  if (out.size() < kSize) return;
  // Clears the bytes no field covers, 33 to 39 and 76 to 87, so that equal records give equal
  // bytes.
  std::fill(out.begin(), out.begin() + kSize, uint8_t(0));
  StoreLE(out, 0, Heading);
  StoreLE(out, 8, Roll);
  StoreLE(out, 16, Pitch);
  StoreLE(out, 24, Heave);
  out[32] = Flags;
  StoreLE(out, 40, MagX);
  StoreLE(out, 48, MagY);
  StoreLE(out, 56, MagZ);
  StoreLE(out, 64, Temperature);
  StoreLE(out, 72, ErrorCode);
}

void TSonarPlotRec::Store(MutableByteSpan out) const {
  if (out.size() < kSize) return;
  std::fill(out.begin(), out.begin() + kSize, uint8_t(0));
  StoreLE(out, 0, Position.Lat);
  StoreLE(out, 8, Position.Lon);
  StoreLE(out, 16, Position.Height);
  StoreLE(out, 24, Range);
  out[28] = Units;
  StoreLE(out, 32, Heading);
  out[40] = HeadingFromCompass ? 1 : 0;
  StoreLE(out, 48, Sector1);
  StoreLE(out, 56, Sector2);
  StoreLE(out, 64, OffsetX);
  StoreLE(out, 68, OffsetY);
}

bool TSonarPlotRec::Load(ByteSpan data) {
  if (data.size() < kSize) return false;
  Position.Lat = GetLE<double>(data, 0);
  Position.Lon = GetLE<double>(data, 8);
  Position.Height = GetLE<double>(data, 16);
  Range = GetLE<int32_t>(data, 24);
  Units = data[28];
  Heading = GetLE<double>(data, 32);
  // Any nonzero byte counts as true, while Store writes 1, so a loaded 2 is stored back as 1.
  HeadingFromCompass = data[40] != 0;
  Sector1 = GetLE<double>(data, 48);
  Sector2 = GetLE<double>(data, 56);
  OffsetX = GetLE<int32_t>(data, 64);
  OffsetY = GetLE<int32_t>(data, 68);
  return true;
}

// The pointer refers into this object and lasts no longer than it does.
const TCompassRec *TINSHeadingState::Heading() const {
  if (!Present) return nullptr;
  // Index i answers to state 2i + 1: state 3 with Valid[1] gives Headings[1], while state 3
  // without it, or state 2, falls through to Default.
  for (size_t i = 0; i < Headings.size(); ++i)
    if (State == 2 * i + 1 && Valid[i]) return &Headings[i];
  return &Default;
}
