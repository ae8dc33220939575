#pragma once
// The receive ring of the vehicle's binary serial messages. Bytes go in as
// they arrive; whole messages come out. A message is a code byte, a length
// byte (the whole message, these two bytes included) and the rest; each
// code has one fixed length, and a byte that does not start a known message
// is skipped. The ring holds 4096 bytes and keeps a partial message until
// the rest arrives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TZKWComProcessor {
public:
  static constexpr uint32_t kRingSize = 4096;

  // The length of a message with this code; 0 for an unknown code.
  static uint8_t MessageLength(uint8_t code);

  // Adds s to the ring and takes out every message it completes, in order,
  // appending each to out. True when at least one was taken. A chunk that
  // overfills the ring empties it (trace "AddMessageToRing : Overrun,
  // Flushed Ring").
  bool AddMessageToRing(std::string_view s, std::vector<std::string> &out);
  // What the device node hands in: a chunk of any size, fed to the ring in
  // pieces that fit (at most 4095 bytes held), every message each piece
  // completes taken out before the next. Since the ring holds less than one
  // message once the whole ones are out, nothing that forms a message is
  // lost however large the chunk; bytes that still found no room are
  // dropped and counted. True when at least one message was taken.
  bool AddChunk(std::string_view s, std::vector<std::string> &out);
  // Bytes dropped so far: by an overrun, or for want of room.
  uint64_t Dropped() const { return dropped_; }

  uint32_t Count() const { return count_; }
  // The header was valid and the rest of its message has not arrived yet.
  bool Waiting() const { return waiting_; }
  // The last message taken out.
  const std::string &LastMessage() const { return last_; }

private:
  uint8_t At(uint32_t offset) const { return ring_[(rd_ + offset) % kRingSize]; }
  bool MessageReady();
  std::string TakeMessage();

  uint32_t count_ = 0;
  uint32_t wr_ = 0;
  uint32_t rd_ = 0;
  std::array<uint8_t, kRingSize> ring_{};
  std::array<uint8_t, 2> header_{}; // code, length
  bool waiting_ = false;
  std::string last_;
  uint64_t dropped_ = 0;
};
