#pragma once
// Navigation coordinates and offsets: a fix, the vessel reference point or a
// datum with its geographic and grid positions and an attitude, and the
// offset of a device from a reference point.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/globals/GlobalRecords.h"

#include <cstdint>
#include <string>

// Stored as 104 bytes: identifier (int32, 0), time (8), lat, lon, height
// (24..47), easting, northing, grid height (48..71), zone number (int32,
// 72), zone letter (76), roll, pitch, heading in degrees (80..103); bytes
// 16..23, an in-memory text reference where the name was kept, are 0.
struct TNAVCoord {
  static constexpr size_t kSize = 104;
  int32_t IdCode = 0;
  TDateTime Time = 0;
  std::string Name;
  TLLRec Geo;
  double Easting = 0;
  double Northing = 0;
  double GridHeight = 0;
  int32_t Zone = 0;
  char ZoneLetter = 0;
  double Roll = 0;
  double Pitch = 0;
  double Heading = 0;
  bool operator==(const TNAVCoord &) const = default;

  void Store(MutableByteSpan out) const;
  bool Load(ByteSpan data); // the name is not stored and stays as it is
};

// An offset of a device from a reference point (metres) with its alignment
// (degrees).
struct TNAVOffset {
  double X = 0;
  double Y = 0;
  double Z = 0;
  double Roll = 0;
  double Pitch = 0;
  double Heading = 0;
  bool operator==(const TNAVOffset &) const = default;
};
