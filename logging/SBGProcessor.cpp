/*
 * Collects serial bytes in a buffer and cuts frames off its front: find the sync byte, check the
 * header, wait for the full length, compare the CRC, then pass the frame to HandleFrame. An
 * incomplete frame stays buffered for the next ProcessData call.
 */
#include "logging/SBGProcessor.h"

#include "platform/Clock.h"
#include "platform/Trace.h"

#include <string>

uint16_t SBGCrc16(ByteSpan data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  }
  return crc;
}

uint32_t TSBGProcessor::Now() const { return (clock_ ? *clock_ : platform::ActiveClock()).TickCount(); }

void TSBGProcessor::ProcessData(ByteSpan data, TDateTime) {
  HasFrameFlag = false;
  buffer_.append(AsText(data));
  if (buffer_.size() > MaxBuffered) buffer_.erase(0, buffer_.size() - MaxBuffered);
  for (;;) {
    if (buffer_.empty()) return;
    const size_t sync = buffer_.find('\xFF');
    if (sync == std::string::npos) {
      buffer_.clear();
      return;
    }
    if (sync > 0) {
      // A lone end byte of the previous frame is no loss of sync.
      if (!(sync == 1 && buffer_[0] == '\x03')) {
        syncState_ = ssSkipped;
        platform::Trace("SBGSerialComms : Bad Match, Match Found at " + std::to_string(sync + 1));
      }
      buffer_.erase(0, sync);
    }
    if (buffer_.size() < 5) return;

    const ByteSpan b = AsBytes(buffer_);
    Sync1 = b[0];
    Sync2 = b[1];
    MessageId = b[2];
    Length = GetBE<uint16_t>(b, 3);
    if (Sync1 != 0xFF || Sync2 != 0x02 || Length > MaxPayload) {
      buffer_.erase(0, 1);
      syncState_ = ssBadHeader;
      continue;
    }

    const uint32_t now = Now();
    if (waitSince_ == 0) waitSince_ = now;
    // Eight bytes surround the payload (two sync, id, two length, two CRC, end byte), so Length 10
    // makes an 18-byte frame.
    const size_t frameLength = size_t(Length) + 8;
    if (buffer_.size() < frameLength) {
      // Unsigned subtraction keeps the gap right when the tick counter wraps. A delivery within
      // the limit restarts the wait.
      if (uint32_t(now - waitSince_) <= WaitLimitMs) {
        waitSince_ = now;
        return;
      }
      buffer_.erase(0, 1);
      waitSince_ = 0;
      syncState_ = ssIncompleteDropped;
      return;
    }

    lastFrame_.assign(buffer_, 0, frameLength);
    buffer_.erase(0, frameLength);
    waitSince_ = 0;
    const ByteSpan f = AsBytes(lastFrame_);
    // The CRC covers id, length and payload: for Length 10, 13 bytes from offset 2, compared with
    // the word at offset 15.
    if (SBGCrc16(f.subspan(2, size_t(Length) + 3)) != GetBE<uint16_t>(f, 5 + Length)) return;
    HandleFrame(lastFrame_);
  }
}
