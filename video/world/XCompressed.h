#pragma once
// The compressed forms of X model files ("tzip" text, "bzip" binary): after
// the 16-byte header, the unpacked size (4 bytes, not relied on) and blocks
// of MSZIP: an unpacked size and a packed size (2 bytes each, the packed
// size counting the "CK" that starts the block), then raw deflate data
// that may refer to the 32 KB unpacked before it. Unpacked, the file goes
// on as its text or binary form.

#include <cstdint>
#include <vector>

// The unpacked bytes of the compressed data after the header; false when
// a block is cut short or damaged, or the whole would exceed kXMaxFileBytes.
// `unpacked`, when given, counts the bytes unpacked, on failure too.
bool InflateXBlocks(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t *unpacked = nullptr);
