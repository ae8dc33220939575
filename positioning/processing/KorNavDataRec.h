#pragma once
// The 184-byte navigation record of the positioning head (body of message
// type 52): one fix as the head node builds it from a USBL result, or as an
// oscilloscope receiver sends it. Little-endian at fixed offsets.

#include "core/base/Bytes.h"

#include <array>
#include <cstdint>

namespace kornavrec {
constexpr size_t Kind = 4;           // byte: 30 USBL fix, 0 no fix
constexpr size_t Theta2 = 5;         // single, rad
constexpr size_t Theta3 = 9;         // single
constexpr size_t Theta1 = 13;        // single
constexpr size_t ErrorEstimate = 17; // single, m
constexpr size_t Quality = 21;       // single
constexpr size_t Spread = 25;        // single, m
constexpr size_t Variances = 29;     // 3 singles
constexpr size_t XdcrRoll = 45;      // double, degrees
constexpr size_t XdcrPitch = 53;     // double
constexpr size_t XdcrHeading = 61;   // double
constexpr size_t UnitId = 70;        // uint16
constexpr size_t UnitPos = 72;       // 3 doubles, unit frame
constexpr size_t Sigmas = 96;        // 3 singles
constexpr size_t CovXY = 112;        // single
constexpr size_t VOSWater = 116;     // single
constexpr size_t SlantRange = 120;   // double, m
constexpr size_t VesselPos = 128;    // 3 doubles, vessel frame (x starboard, y forward, z up)
constexpr size_t Longitude = 152;    // double
constexpr size_t Latitude = 160;     // double
constexpr size_t Height = 168;       // double
constexpr size_t TimeStamp = 176;    // double, day count of the raw block
constexpr uint8_t kUSBLFix = 30;
} // namespace kornavrec

struct TKorNavDataRec {
  static constexpr size_t kSize = 184;
  std::array<uint8_t, kSize> Bytes{};

  template <typename T> T Get(size_t offset) const { return GetLE<T>(ByteSpan(Bytes), offset); }
  template <typename T> void Set(size_t offset, T value) { StoreLE(MutableByteSpan(Bytes), offset, value); }

  uint8_t Kind() const { return Bytes[kornavrec::Kind]; }
  uint16_t UnitId() const { return Get<uint16_t>(kornavrec::UnitId); }
  double SlantRange() const { return Get<double>(kornavrec::SlantRange); }
  double VesselX() const { return Get<double>(kornavrec::VesselPos); }
  double VesselY() const { return Get<double>(kornavrec::VesselPos + 8); }
  double VesselZ() const { return Get<double>(kornavrec::VesselPos + 16); }
  double TimeStamp() const { return Get<double>(kornavrec::TimeStamp); }
  bool operator==(const TKorNavDataRec &) const = default;
};
