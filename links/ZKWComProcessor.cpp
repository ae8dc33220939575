/*
 * Cuts a byte stream into binary messages through a ring. AddChunk splits its input into pieces
 * that fit, AddMessageToRing stores a piece, and MessageReady and TakeMessage then alternate until
 * no whole message is left. TakeMessage relies on the header that MessageReady has just read, so
 * it may only follow a true result.
 */
#include "links/ZKWComProcessor.h"

#include "platform/Trace.h"

uint8_t TZKWComProcessor::MessageLength(uint8_t code) {
  switch (code) {
  case 1:
    return 7;
  case 2:
    return 5;
  case 3:
    return 5;
  case 4:
    return 4;
  case 5:
    return 5;
  case 6:
    return 4;
  case 7:
    return 4;
  case 8:
    return 5;
  case 9:
    return 14;
  case 18:
    return 5;
  case 19:
    return 14;
  case 20:
    return 3;
  case 32:
    return 4;
  case 33:
    return 11;
  case 34:
    return 7;
  case 35:
    return 3;
  default:
    return 0;
  }
}

bool TZKWComProcessor::AddMessageToRing(std::string_view s, std::vector<std::string> &out) {
  for (char c : s) {
    ring_[wr_] = uint8_t(c);
    wr_ = (wr_ + 1) % kRingSize;
  }
  count_ += uint32_t(s.size());
  // The bytes are already written here, so unread ones have been overwritten and the rest is
  // useless: 4000 held and 200 added drop 4200.
  if (count_ > kRingSize) {
    dropped_ += count_;
    count_ = wr_ = rd_ = 0;
    waiting_ = false;
    platform::Trace("AddMessageToRing : Overrun, Flushed Ring");
    return false;
  }
  bool taken = false;
  while (MessageReady()) {
    last_ = TakeMessage();
    out.push_back(last_);
    taken = true;
  }
  return taken;
}

bool TZKWComProcessor::AddChunk(std::string_view s, std::vector<std::string> &out) {
  bool taken = false;
  while (!s.empty()) {
    const uint32_t room = count_ < kRingSize - 1 ? kRingSize - 1 - count_ : 0;
    if (room == 0) {
      dropped_ += s.size();
      break;
    }
    const std::string_view piece = s.substr(0, room);
    s.remove_prefix(piece.size());
    taken = AddMessageToRing(piece, out) || taken;
  }
  return taken;
}

// Skips bytes that do not start a known message (all of them, so that a
// message behind junk is found in the same receive event).
bool TZKWComProcessor::MessageReady() {
  waiting_ = false;
  while (count_ >= 2) {
    header_ = {At(0), At(1)};
    const uint8_t length = header_[1];
    // An unknown code gives 0, so without the zero test the bytes 0, 0 would be taken out as an
    // empty message without end.
    if (length != 0 && length == MessageLength(header_[0])) {
      waiting_ = count_ < length;
      return !waiting_;
    }
    // Only one byte goes, since the next may be a code: 5, 1, 7 loses the 5 and then matches code
    // 1.
    --count_;
    rd_ = (rd_ + 1) % kRingSize;
  }
  return false;
}

std::string TZKWComProcessor::TakeMessage() {
  const uint8_t length = header_[1];
  std::string m(length, '\0');
  for (uint32_t i = 0; i < length; ++i) m[i] = char(At(i));
  rd_ = (rd_ + length) % kRingSize;
  count_ -= length;
  return m;
}
