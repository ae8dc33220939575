#pragma once
// Joins the numbered parts of a long instrument reply into one node message
// again. Each part is a complete message with its own header; bit 7 of the
// sequence byte marks the last part, the low seven bits count parts from 0,
// and 255 aborts. The buffer is reused from message to message and grows
// only when it must.

#include "core/exchange/ConMsg.h"

#include <cstdint>
#include <functional>
#include <string>

class TLanProcessor {
public:
  TLanProcessor();

  // Part counter 0, length word 0, nothing appended; the buffer is kept.
  void Reset();
  // Adds one live part; true when it completed a message (then in Msg()).
  bool AddPart(const TConMsg &part);
  // Adds a part read back from a log of the given format. A multibeam
  // message logged in one part whose length word lies above the format's
  // threshold is 65 536 bytes longer than its length word says.
  bool AddLoggedPart(const TConMsg &part, bool multibeam, int format);
  // Extends the message in the buffer by raw bytes.
  void AppendRaw(const uint8_t *data, size_t length);

  // The message being built or just completed: the first part's header,
  // then every body appended so far (Size() is 15 + Total()). Valid until
  // the next call that changes it; a receiver that keeps it copies it.
  const TConMsg &Msg() const { return buffer_; }
  uint32_t Total() const { return total_; }
  uint32_t Capacity() const { return capacity_; }
  // The part number expected next.
  uint8_t PartCounter() const { return counter_; }

  // Diagnostics (out-of-sequence parts, aborts, malformed parts).
  std::function<void(TLanProcessor *Sender, const std::string &Text)> OnError;

  // Logged multibeam messages are split into parts of this many body bytes.
  static constexpr uint32_t kLoggedPartBody = 64000;
  // Threshold above which a one-part logged multibeam length word has
  // wrapped: 64 015 for format 32, 4111 for every other format.
  static uint32_t MultibeamThreshold(int format) { return format == 32 ? 64015u : 4111u; }

private:
  bool Add(const TConMsg &part, size_t length, bool multibeam, int format);
  void Grow(uint32_t lengthWord, uint32_t bytes, bool multibeam, int format);
  void Error(const std::string &text) {
    if (OnError) OnError(this, text);
  }

  TConMsg buffer_;
  uint8_t counter_ = 0;
  uint32_t total_ = 0;
  uint32_t capacity_ = 0;
};
