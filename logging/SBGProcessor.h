#pragma once
// The byte stream of an SBG AHRS cut into binary frames:
//   0xFF 0x02, message id, payload length (u16 big-endian, at most 504),
//   payload, CRC (u16 big-endian), end byte 0x03.
// Frames are taken off the front of the buffer while they are complete and
// their CRC matches; a frame that stays incomplete for more than a second
// between deliveries loses its first byte so that the reader can find the
// next sync. The frames' contents are not interpreted yet: HandleFrame is
// the place for that.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/globals/GlobalRecords.h"

#include <cstdint>
#include <string>

namespace platform {
class Clock;
}

// The frame check: CRC-16 with the reflected CCITT polynomial (0x8408),
// initial value 0, no final XOR.
uint16_t SBGCrc16(ByteSpan data);

class TSBGProcessor {
public:
  static constexpr size_t MaxPayload = 504;
  static constexpr uint32_t WaitLimitMs = 1000;
  // A frame that fails its check stops the cutting until the next
  // delivery. Should a noisy line keep bad frames coming faster than that,
  // the oldest bytes beyond this many are dropped rather than kept for ever.
  static constexpr size_t MaxBuffered = 64 * 1024;

  enum : uint8_t { ssNone = 0, ssSkipped = 1, ssBadHeader = 2, ssIncompleteDropped = 3 };

  // clock: where the millisecond tick comes from; nullptr uses the active
  // clock of the program.
  explicit TSBGProcessor(platform::Clock *clock = nullptr) : clock_(clock) {}
  virtual ~TSBGProcessor() = default;

  void ProcessData(ByteSpan data, TDateTime time);
  void ProcessData(const std::string &data, TDateTime time) { ProcessData(AsBytes(data), time); }
  bool HasFrame() const { return HasFrameFlag; }

  const std::string &Buffer() const { return buffer_; }
  const std::string &LastFrame() const { return lastFrame_; }
  uint8_t SyncState() const { return syncState_; }
  uint32_t WaitSince() const { return waitSince_; }

  bool HasFrameFlag = false;
  // The heading and attitude of the last decoded frame (what a decoder's
  // HandleFrame fills when it sets HasFrameFlag).
  TCompassRec Rec;

  // The header of the frame being examined.
  uint8_t Sync1 = 0, Sync2 = 0, MessageId = 0;
  uint16_t Length = 0;

protected:
  // Called for every complete frame whose CRC matches. Nothing is decoded
  // from this device yet.
  virtual void HandleFrame(const std::string &) {}

private:
  uint32_t Now() const;

  platform::Clock *clock_;
  std::string buffer_;
  std::string lastFrame_;
  uint8_t syncState_ = ssNone;
  uint32_t waitSince_ = 0;
};
