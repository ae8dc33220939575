#pragma once
// The records the profiler's node, plotter and window share, and the layout
// of a profiler line as the plotter reads it.
//
// TPrfHeadRec (17 bytes) is a head's installation as the application
// command server carries it; TGateAlarmRec (13 bytes) the gate alarm pushed
// to its clients; TPrfHeadPos (24 bytes) a head's position as the plot keeps
// and stores it. All travel or are stored as little-endian byte blocks
// without padding, read and written at their offsets.

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"

#include <array>
#include <cstdint>
#include <string>

// Head index of the plot: 0 and 1 the primary pair's master and slave, 2 and
// 3 the secondary pair's.
using TPlotHeads = int;
constexpr int kPrfPlotHeads = 4;

struct TPrfHeadRec {
  static constexpr size_t kSize = 17;
  uint8_t Node = 0;
  int32_t X = 0;      // millimetres
  int32_t Y = 0;      // millimetres
  float Rotation = 0; // degrees
  int32_t TimeCoor = 0;
  bool operator==(const TPrfHeadRec &) const = default;

  std::array<uint8_t, kSize> Bytes() const;
  // False (the record unchanged) for fewer than 17 bytes.
  bool Load(ByteSpan data);
};

struct TGateAlarmRec {
  static constexpr size_t kSize = 13;
  bool DetectionInside = false;
  int32_t DetectionThreshold = 0;
  int32_t TotalPoints = 0;
  int32_t PointsOutside = 0;
  bool operator==(const TGateAlarmRec &) const = default;

  std::array<uint8_t, kSize> Bytes() const;
};

struct TPrfHeadPos {
  static constexpr size_t kSize = 24;
  int32_t X = 0;        // millimetres
  int32_t Y = 0;        // millimetres
  double Rotation = 0;  // degrees added to every bearing of the head
  int32_t TimeCoor = 0; // microseconds added to every raw time of the head
  bool operator==(const TPrfHeadPos &) const = default;
};

// Offsets of a profiler line (a head-data reply of kind 5), from the start
// of the message; the body starts at kMsgHdrLen.
namespace prfline {
constexpr size_t Length = kMsgHdrLen;     // u16, bytes of the body
constexpr size_t Kind = kMsgHdrLen + 2;   // 5
constexpr size_t Header = kMsgHdrLen + 3; // the 24-byte line header
constexpr size_t HeaderLen = 24;
constexpr size_t Flags = Header + 2;       // bit 2 bearings increase, bit 6 tenths
constexpr size_t Range = Header + 4;       // u16 range word
constexpr size_t StartUp = Header + 15;    // u16 start bearing with bit 2 set
constexpr size_t StartDown = Header + 17;  // u16 start bearing with bit 2 clear
constexpr size_t Step = Header + 19;       // bearing step, never 0
constexpr size_t Count = Header + 22;      // u16 points, 1..800
constexpr size_t Points = kMsgHdrLen + 27; // u16 raw two-way times
constexpr int MaxPoints = 800;
// Header offsets (relative to the header's start).
constexpr size_t HdrFlags = 2, HdrRange = 4, HdrStartUp = 15, HdrStartDown = 17, HdrStep = 19, HdrCount = 22;
constexpr uint8_t FlagIncreasing = 1u << 2;
constexpr uint8_t FlagTenths = 1u << 6;
} // namespace prfline

using TPrfLineHdr = std::array<uint8_t, prfline::HeaderLen>;

// The start bearing of a line header for its direction.
inline uint16_t PrfStartBearing(const TPrfLineHdr &h) {
  return GetLE<uint16_t>(h, (h[prfline::HdrFlags] & prfline::FlagIncreasing) ? prfline::HdrStartUp
                                                                             : prfline::HdrStartDown);
}
