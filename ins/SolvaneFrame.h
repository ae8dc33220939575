#pragma once
// The INS frame: the envelope of every message to and from the inertial
// navigation unit, on its serial line or TCP connection.
//
//   0  check word (big-endian)      5  destination address
//   2  escape byte                  6  source address
//   3  message identifier (BE)      7  sequence number
//                                   8  format byte (1)
//                                   9  payload length n
//  10  n payload bytes: big-endian doubles
//  10+n line feed
//
// A frame is n + 11 bytes with its line feed. The line feed ends the frame
// on the wire, so no other byte of it may be 0x0A: the sender replaces every
// 0x0A before the line feed by the escape byte (a value that occurs nowhere
// in the frame) and the receiver puts them back before it checks the word.
// The check word is SolvaneCrc16 (core/base/SysDefs.h) over the n + 11
// bytes with bytes 0-2 zero.
//
// The link and the INS node build and read frames only here; so does the
// INS emulator of tools/.

#include "core/base/Bytes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace solvane {

constexpr uint8_t kInsAddress = 16; // destination of what the system sends
constexpr uint8_t kHostAddress = 0; // source of what the system sends
constexpr uint8_t kFormat = 1;
constexpr size_t kHeaderLen = 10; // bytes before the payload
constexpr size_t kOverhead = 11;  // header and the line feed
constexpr uint16_t kFirstMessage = 512, kLastMessage = 778;
// Identifier of a data request: one double, the identifier of the message
// asked for.
constexpr uint16_t kRequest = 256;
// The longest received frame the link reads (n at most 239) and the INS
// node's frame slot (n at most 237).
constexpr size_t kLinkFrameMax = 250, kNodeFrameMax = 248;

enum TFrameOffset : size_t {
  kOffCheck = 0,
  kOffEscape = 2,
  kOffId = 3,
  kOffDest = 5,
  kOffSrc = 6,
  kOffSeq = 7,
  kOffFormat = 8,
  kOffLength = 9,
  kOffPayload = 10,
};

// The most payload bytes a frame is built with (30 values). The limits on
// received frames (kLinkFrameMax, kNodeFrameMax) are the readers' buffers,
// not this.
constexpr size_t kMaxBuiltPayload = 240;

// The bytes of a frame to the INS (destination 16, source 0, format 1),
// escaped and ended by its line feed: n + 11 bytes with n = 8 x the number
// of values. Empty for more than 30 values: a frame is never sent cut.
std::string BuildFrame(uint16_t id, uint8_t seq, std::span<const double> values);
// A frame with any addresses and payload, as the INS and the emulator of it
// build theirs: n + 11 bytes for the payload given; empty for a payload
// longer than kMaxBuiltPayload.
std::string BuildFrameBytes(uint16_t id, uint8_t dest, uint8_t src, uint8_t seq, ByteSpan payload);
// A data request for message `message`: identifier 256, the one double.
std::string RequestFrame(uint16_t message, uint8_t seq);
// The escape byte for a frame of n + 11 bytes whose bytes 0-2 are zero: the
// smallest value that occurs nowhere in it, the line feed that ends it
// counted too, so that the escape byte is never a line feed itself.
uint8_t EscapeFor(ByteSpan frame);

// What reading a received frame found, in the order it is checked.
enum class TFrameCheck : uint8_t {
  Good,
  Short,      // fewer than 11 bytes, or the stated length runs past the line
  TooLong,    // the stated length does not fit the reader's buffer
  BadCheck,   // the check word does not match
  ZeroCheck,  // a check word of 0
  BadAddress, // destination not 0, or source below 16
  BadId,      // identifier outside 512..778
};
const char *FrameCheckName(TFrameCheck check);

// A received frame with the escape undone.
struct TFrame {
  TFrameCheck Check = TFrameCheck::Short;
  uint16_t Id = 0;
  uint8_t Escape = 0, Dest = 0, Src = 0, Seq = 0, Length = 0;
  uint16_t Received = 0, Computed = 0; // check words
  // The n + 11 bytes with the line feeds put back and bytes 0-2 as received
  // (the check word and escape byte).
  std::vector<uint8_t> Bytes;

  bool Good() const { return Check == TFrameCheck::Good; }
  ByteSpan Payload() const {
    return Bytes.size() >= kOverhead ? ByteSpan(Bytes).subspan(kOffPayload, Length) : ByteSpan();
  }
};

// Which way a frame travels: from the INS (destination 0, source 16 or
// more, identifier 512..778) or to it (destination 16, source 0,
// identifier 0..778).
enum class TDirection : uint8_t { FromIns, ToIns };

// Reads the frame at the start of a received line (the line as it arrived,
// its line feed included; bytes after the stated length are not read). A
// stated length beyond the line or beyond maxLen is refused before anything
// is read past the line.
TFrame ReadFrame(ByteSpan line, size_t maxLen, TDirection direction = TDirection::FromIns);

// Payload field i as a double (big-endian, 8 bytes); 0 when the payload
// holds no whole field i.
double PayloadDouble(ByteSpan payload, size_t i);
// The number of whole 8-byte fields in a payload.
inline size_t PayloadFields(ByteSpan payload) { return payload.size() / 8; }

} // namespace solvane
