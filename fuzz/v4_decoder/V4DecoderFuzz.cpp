// Fuzz target: the V4 frame decoder. The first input byte sets the mode
// (bit 0 V4 frames, bit 1 line feed after frames); after it, each control
// byte gives the length of the next chunk (bits 0-5, plus one) and how far
// the clock moves before it arrives (bits 6-7, 600 ms steps), so that split
// frames and both time-outs are reached. Every frame handed on must carry a
// length word equal to its size within the frame limits, decode to a node
// message and encode back to the same bytes; sentences and binary messages
// must be whole; the buffer must stay bounded.

#include "links/V4Codec.h"

#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  TV4Decoder dec;
  dec.V4Mode = data[0] & 1;
  dec.UseEventChar = data[0] & 2;
  int64_t now = 1000;

  dec.OnRx = [&](std::string_view d) {
    Require(!d.empty());
    switch (dec.LastKind()) {
    case TV4RxKind::Frame: {
      Require(dec.V4Mode);
      Require(d.size() >= TV4Decoder::kMinFrameLen && d.size() <= TV4Decoder::kMaxFrameLen);
      Require(size_t(uint8_t(d[0]) | (uint8_t(d[1]) << 8)) == d.size());
      TConMsg msg;
      Require(V4BodyToMsg(d, 0.0, msg));
      Require(msg.Len() == d.size() + 7);
      const std::string body = EncodeV4Body(msg);
      // The count byte is carried, not checked: all but it must survive.
      Require(body.size() == d.size());
      Require(std::memcmp(body.data(), d.data(), 4) == 0);
      Require(std::memcmp(body.data() + 5, d.data() + 5, d.size() - 5) == 0);
      break;
    }
    case TV4RxKind::Sentence:
      Require(d.size() >= 4 && d[0] == '$' && d.back() == dec.EventChar);
      break;
    case TV4RxKind::Binary: {
      Require(d.size() >= 5 && uint8_t(d[0]) == 0xFA && uint8_t(d[1]) == 0xFF);
      const size_t need =
          uint8_t(d[3]) == 255 ? ((size_t(uint8_t(d[4])) << 8) | uint8_t(d[5])) + 7 : size_t(uint8_t(d[3])) + 5;
      Require(d.size() == need);
      break;
    }
    case TV4RxKind::Line:
      Require(!dec.V4Mode && d.back() == dec.EventChar);
      break;
    default:
      Require(false);
    }
  };

  size_t at = 1;
  while (at < size) {
    const uint8_t ctl = data[at++];
    const size_t n = std::min<size_t>((ctl & 0x3F) + 1, size - at);
    now += int64_t(ctl >> 6) * 600;
    dec.RxData(std::string_view(reinterpret_cast<const char *>(data + at), n), now);
    at += n;
    // A frame or binary message waits for at most 64 KiB and a bit.
    Require(dec.Buffered() <= 65542 + 64);
    Require(dec.LastError() == errNone);
  }
  dec.PortTimeout();
  Require(dec.Buffered() == 0);
  return 0;
}
