/*
 * Copies the fields of a navigation coordinate to and from a fixed 104-byte record, with Store and
 * Load using the same offsets, so a change to one must be made in the other.
 */
#include "core/globals/NavCoord.h"

#include <algorithm>

void TNAVCoord::Store(MutableByteSpan out) const {
  if (out.size() < kSize) return;
  // Clears the bytes no field covers: 4 to 7, 16 to 23 and 77 to 79.
  std::fill(out.begin(), out.begin() + kSize, uint8_t(0));
  StoreLE(out, 0, IdCode);
  StoreLE(out, 8, Time);
  StoreLE(out, 24, Geo.Lat);
  StoreLE(out, 32, Geo.Lon);
  StoreLE(out, 40, Geo.Height);
  StoreLE(out, 48, Easting);
  StoreLE(out, 56, Northing);
  StoreLE(out, 64, GridHeight);
  StoreLE(out, 72, Zone);
  out[76] = uint8_t(ZoneLetter);
  StoreLE(out, 80, Roll);
  StoreLE(out, 88, Pitch);
  StoreLE(out, 96, Heading);
}

bool TNAVCoord::Load(ByteSpan data) {
  // Checked before the first assignment, so short input changes no field.
  if (data.size() < kSize) return false;
  IdCode = GetLE<int32_t>(data, 0);
  Time = GetLE<double>(data, 8);
  Geo.Lat = GetLE<double>(data, 24);
  Geo.Lon = GetLE<double>(data, 32);
  Geo.Height = GetLE<double>(data, 40);
  Easting = GetLE<double>(data, 48);
  Northing = GetLE<double>(data, 56);
  GridHeight = GetLE<double>(data, 64);
  Zone = GetLE<int32_t>(data, 72);
  ZoneLetter = char(data[76]);
  Roll = GetLE<double>(data, 80);
  Pitch = GetLE<double>(data, 88);
  Heading = GetLE<double>(data, 96);
  return true;
}
