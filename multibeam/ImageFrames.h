// Image frames of profiler and Yub-class heads: a frame comes in two parts
// ('P' intensities, 'R' second values) that are joined in one of eight
// slots into the frame record the host receives: the 44-byte header of the
// 'P' part, then one 8-byte entry per beam (24-bit value, 16-bit value,
// flag byte, sector marker).
#pragma once

#include "multibeam/Bytes.h"
#include "multibeam/Sync.h"

#include <array>
#include <cstdint>
#include <vector>

namespace talmira {

constexpr size_t kFrameHeader = 44;
constexpr size_t kFrameEntry = 8;
constexpr size_t kRPartHeader = 20;
// More beams than any head has: parts announcing more are cut here.
constexpr uint32_t kMaxFrameBeams = 1024;
constexpr int kFrameSlots = 8;
constexpr int kFrameRequests = 6;

// Header flags word (offset 40) as delivered.
enum FrameFlags : uint32_t {
  kFrameResent = 1,
  kFrameGainBitA = 2,
  kFrameGainBitB = 4,
  kFrameRollApplied = 8,
  kFrameBeyondBeams = 16,
};

// Entries of a frame record, read and written at their offsets.
inline size_t EntryOffset(uint32_t beam) { return kFrameHeader + kFrameEntry * beam; }

// Beams a 'P' or 'R' part carries, from its length (capped).
uint32_t FramePartBeams(ByteView d, bool first);

} // namespace talmira

// One frame slot.
struct CDMGBuf {
  uint32_t FrameNumber = 0;
  int Requests = talmira::kFrameRequests;
  uint32_t BeamCount = 0;
  bool HasP = false, HasR = false;
  bool Processed = false;
  std::vector<uint8_t> Frame; // 44 + 8 x beams

  void Clear() {
    Frame.clear();
    Frame.shrink_to_fit();
    BeamCount = 0;
    HasP = HasR = false;
    Requests = talmira::kFrameRequests;
  }
  // Stores a part into the slot; false when it cannot be placed.
  bool Store(talmira::ByteView d, bool first);
};

// The eight slots of a sonar, one lock for the set.
struct CDMGBufSet {
  talmira::TimedRecursiveMutex Mutex;
  std::array<CDMGBuf, talmira::kFrameSlots> Slots;
  int Current = 0;
};
