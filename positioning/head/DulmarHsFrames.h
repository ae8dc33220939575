#pragma once
// Frames of the navigation hub's fast serial output: "!", the payload
// length L as eight upper-case hexadecimal digits, then the L payload bytes,
// whose first four are L again (little-endian). The payload is a raw
// hydrophone block. The decoder takes the stream as it arrives and hands
// out whole payloads; the encoder is the hub's side (simulator and tests).
//
// The decoder guards itself against what a damaged line can say: a stated
// length above MaxPayload is no frame (its marker is dropped and the search
// goes on), and a frame left incomplete by one look (one per read of the
// line) when more than TimeoutMs pass before the next loses its marker the
// same way and is counted, whatever the new bytes would make of it: the
// line was cut, and they begin the next frame, searched for at once. A long
// frame whose bytes keep coming is never broken up.
//
// Each frame taken out carries the time its first bytes came in: a block
// is the record of a ping that was over before the hub began to send it,
// and a large block takes the line a good part of a second or more.

#include "core/base/Bytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDulmarHsFrameDecoder {
public:
  static constexpr size_t kHeaderLen = 9;
  static constexpr size_t kDefaultMaxPayload = 8u << 20; // 8 MiB
  static constexpr uint32_t kDefaultTimeoutMs = 10000;

  size_t MaxPayload = kDefaultMaxPayload;
  uint32_t TimeoutMs = kDefaultTimeoutMs;

  // Bytes as they came in, and when (a day count; 0 when not known).
  void Append(ByteSpan bytes, double arrived = 0);
  void Append(const std::string &bytes, double arrived = 0) { Append(AsBytes(bytes), arrived); }
  // Takes the next whole frame out of the buffer into payload; false when
  // none is complete yet (what is left waits for more bytes). nowMs is the
  // tick counter's reading.
  bool DecodeFrame(std::vector<uint8_t> &payload, uint32_t nowMs);
  // When the first bytes of the frame last taken out came in.
  double FrameArrived() const { return frameArrived_; }
  void Clear();

  // Bytes held: the frame in hand and what follows it.
  size_t Buffered() const { return buffer_.size() - start_; }
  // Counts of what was thrown away.
  uint32_t BadMatches = 0;       // bytes before a marker were dropped
  uint32_t LengthMismatches = 0; // hexadecimal and binary lengths differ
  uint32_t Oversize = 0;         // a stated length above MaxPayload
  uint32_t Expired = 0;          // incomplete across a gap of more than TimeoutMs
  // Debug lines ("TConKorNavDulmarHsComms : ...").
  std::function<void(const std::string &)> OnTrace;

private:
  void DropFirst(size_t n);
  void Trace(const std::string &text) const {
    if (OnTrace) OnTrace(text);
  }
  // When the bytes came in, by the stream position that ends each read
  // (positions count every byte ever appended).
  struct TArrival {
    uint64_t End;
    double Time;
  };
  std::vector<TArrival> arrivals_;
  size_t firstArrival_ = 0; // arrivals before it end before the buffer's front
  uint64_t front_ = 0;      // stream position of buffer_[start_]
  double frameArrived_ = 0;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;       // consumed bytes at the front of buffer_
  uint32_t frameTick_ = 0; // tick of the last look that found the frame at the front incomplete
  bool frameTimed_ = false;
};

// One frame around a payload.
std::string EncodeDulmarHsFrame(ByteSpan payload);
