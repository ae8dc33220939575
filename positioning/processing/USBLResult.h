#pragma once
// The 928-byte result of one USBL fix, little-endian at fixed offsets: the
// positioning head node copies it whole and the navigation debug files keep
// it byte for byte. Offsets of the record, its three 64-byte baseline
// records, its 528-byte detection block and the block's four 96-byte
// channel records.

#include "core/base/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace usblres {
constexpr size_t TimeStamp = 0;      // double, day count of the raw record
constexpr size_t Valid = 8;          // byte, 1 when two channels or more detected
constexpr size_t SlantRange = 16;    // double, m
constexpr size_t ArrayPos = 24;      // 3 doubles, array frame
constexpr size_t UnitPos = 48;       // 3 doubles, unit frame (see USBLProcessor.h)
constexpr size_t VesselPos = 72;     // 3 doubles, vessel frame (see USBLProcessor.h)
constexpr size_t Alignment = 96;     // 3 doubles, A, B, C (rad)
constexpr size_t FirstArrival = 120; // int32
constexpr size_t Baselines = 128;    // 3 x 64 bytes, baselines 1, 2, 3
constexpr size_t Detection = 320;    // 528-byte detection block
constexpr size_t AbsThreshold = 848; // double
constexpr size_t BaseLevel = 856;    // double
constexpr size_t ArrivalCount = 864; // int32
constexpr size_t SpreadMetres = 872; // double
constexpr size_t Quality = 880;      // double
constexpr size_t Variances = 888;    // 3 singles, adjusted coordinate observations
constexpr size_t Sigmas = 904;       // 3 singles, sigma X, Y, Z (m)
constexpr size_t CovXY = 920;        // single
constexpr size_t VOSWater = 924;     // single

constexpr size_t BaselineSize = 64;
constexpr size_t blTheta = 8;     // double, direction angle (rad)
constexpr size_t blPhase = 16;    // double, phase difference (rad)
constexpr size_t blCrossRe = 24;  // double
constexpr size_t blCrossIm = 32;  // double
constexpr size_t blPhaseDeg = 40; // double
constexpr size_t blLength = 48;   // double, baseline length (m)
constexpr size_t blWeight = 56;   // double, sqrt(sin theta)

constexpr size_t DetectionSize = 528;
constexpr size_t dbFirstArrival = 0;      // int32
constexpr size_t dbFirstArrivalWork = 4;  // int32
constexpr size_t dbLevelAtF = 8;          // double
constexpr size_t dbFirstArrivalCopy = 16; // int32
constexpr size_t dbFinePeak = 24;         // double, largest over the channels
constexpr size_t dbFinePeakSample = 32;   // int32
constexpr size_t dbNoiseMax = 40;         // double, largest over the channels
constexpr size_t dbNoiseMaxSample = 48;   // int32
constexpr size_t dbMinSNR = 56;           // double, smallest positive (1e9 when none)
constexpr size_t dbSpreadTime = 64;       // double, s
constexpr size_t dbArrivalCount = 76;     // int32
constexpr size_t dbChannels = 80;         // 4 x 96 bytes
constexpr size_t dbRangeDiffs = 464;      // 4 doubles, m

constexpr size_t ChannelSize = 96;
constexpr size_t chArrival = 0;         // int32, -1 when none
constexpr size_t chLevel = 8;           // double, envelope at the arrival
constexpr size_t chPeakSample = 16;     // int32, relative to the arrival
constexpr size_t chPeakValue = 24;      // double
constexpr size_t chFinePeak = 32;       // double, I/Q magnitude peak
constexpr size_t chFinePeakSample = 40; // int32, absolute
constexpr size_t chNoiseMax = 48;       // double
constexpr size_t chNoiseMaxSample = 56; // int32
constexpr size_t chSNR = 64;            // double, dB
} // namespace usblres

struct TUSBLResult {
  static constexpr size_t kSize = 928;
  std::array<uint8_t, kSize> Bytes{};

  template <typename T> T Get(size_t offset) const { return GetLE<T>(ByteSpan(Bytes), offset); }
  template <typename T> void Set(size_t offset, T value) { StoreLE(MutableByteSpan(Bytes), offset, value); }
  void Clear() { Bytes.fill(0); }
  bool operator==(const TUSBLResult &) const = default;
};
