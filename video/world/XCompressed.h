#pragma once
// The compressed forms of X model files ("tzip" text, "bzip" binary): after
// the 16-byte header, the unpacked size (4 bytes, not relied on) and blocks
// of MSZIP: an unpacked size and a packed size (2 bytes each, the packed
// size counting the "CK" that starts the block), then raw deflate data
// that may refer to the 32 KB unpacked before it. Unpacked, the file goes
// on as its text or binary form.

#include "video/world/XObject.h"

#include <cstdint>
#include <memory>
#include <vector>

// The compressed data after the header, unpacked a block at a time as its
// reader asks for more: a reader that stops early (a file refused by its
// counts) unpacks no further.
class TXUnpacker {
public:
  // maxBytes: the most it unpacks (at most kXMaxFileBytes).
  TXUnpacker(const uint8_t *data, size_t size, size_t maxBytes = kXMaxFileBytes);
  ~TXUnpacker();
  TXUnpacker(const TXUnpacker &) = delete;
  TXUnpacker &operator=(const TXUnpacker &) = delete;

  // Appends the next block's bytes to out; false at the end of the blocks,
  // or when a block is cut short or damaged, or the whole would exceed
  // maxBytes (Failed then, and Larger for the last).
  bool Next(std::vector<uint8_t> &out);
  bool Failed() const { return failed_; }
  bool Larger() const { return larger_; }
  // Bytes unpacked so far (on failure too: more than maxBytes when that
  // stopped it).
  size_t Unpacked() const { return unpacked_; }

private:
  class Inflater;
  const uint8_t *data_;
  size_t size_, at_ = 4, maxBytes_, unpacked_ = 0; // after the whole's size, not needed
  bool failed_ = false, larger_ = false;
  std::unique_ptr<Inflater> inflater_;
  std::vector<uint8_t> history_; // the last 32 KB unpacked: what a block may refer to
};

// The unpacked bytes of the compressed data after the header, whole; false
// when a block is cut short or damaged, or the whole would exceed maxBytes
// (at most kXMaxFileBytes), or there is no block. `unpacked`, when given,
// counts the bytes unpacked, on failure too: more than maxBytes when that
// stopped it.
bool InflateXBlocks(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t *unpacked = nullptr,
                    size_t maxBytes = kXMaxFileBytes);
