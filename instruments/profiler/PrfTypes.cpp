/*
 * Packs the head-installation and gate-alarm records into little-endian byte blocks and reads the
 * former back. Each field sits at a fixed offset, the one-byte field at 0 and the four-byte ones
 * from 1 on, so struct padding never enters the bytes.
 */
#include "instruments/profiler/PrfTypes.h"

std::array<uint8_t, TPrfHeadRec::kSize> TPrfHeadRec::Bytes() const {
  std::array<uint8_t, kSize> b{};
  const MutableByteSpan s(b);
  b[0] = Node;
  StoreLE(s, 1, X);
  StoreLE(s, 5, Y);
  StoreLE(s, 9, Rotation);
  StoreLE(s, 13, TimeCoor);
  return b;
}

bool TPrfHeadRec::Load(ByteSpan data) {
  if (data.size() < kSize) return false;
  Node = data[0];
  X = GetLE<int32_t>(data, 1);
  Y = GetLE<int32_t>(data, 5);
  Rotation = GetLE<float>(data, 9);
  TimeCoor = GetLE<int32_t>(data, 13);
  return true;
}

std::array<uint8_t, TGateAlarmRec::kSize> TGateAlarmRec::Bytes() const {
  std::array<uint8_t, kSize> b{};
  const MutableByteSpan s(b);
  b[0] = DetectionInside ? 1 : 0;
  StoreLE(s, 1, DetectionThreshold);
  StoreLE(s, 5, TotalPoints);
  StoreLE(s, 9, PointsOutside);
  return b;
}
