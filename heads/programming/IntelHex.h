#pragma once
// FPGA images held as Intel-hex files in the firmware folder. The loader
// turns a file into the byte image that is programmed block by block: sized
// to a whole number of blocks (512 bytes unless an "FF" record says
// otherwise) and filled with 0xFF where the file has no data.
//
// The file is outside input and the image goes into an instrument, so the
// loader refuses anything it cannot read exactly: a line that is not a
// record, a character that is not a hexadecimal digit, a record whose length
// disagrees with its byte count, two records that write the same byte,
// segment addressing (which would move the data), an image larger than the
// programming messages can number, a block size of 0, and a file without an
// end-of-file record. A record with a wrong checksum makes the load fail
// too, but reading goes on, so the first such line is reported while the
// image is still built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Programming messages number 128-byte blocks with 16 bits, 0xFFFF marking
// the end: no image may be larger than 65535 blocks.
constexpr uint32_t kHexProgBlockLen = 128;
constexpr uint32_t kMaxHexImageSize = 0xFFFFu * kHexProgBlockLen; // 8,388,480 bytes
// No legal file is larger (the largest image written one byte a record).
constexpr uint64_t kMaxHexFileSize = 256ull << 20;
constexpr uint32_t kDefaultHexBlockSize = 512;

enum class THexError : uint8_t {
  None,
  Missing,        // no such file
  Unreadable,     // cannot be opened or read, or larger than kMaxHexFileSize
  Checksum,       // a record's bytes do not sum to 0 modulo 256
  NotHex,         // a character that is not a hexadecimal digit
  Malformed,      // not a record (no ":", odd digits, too short, bad address record)
  RecordLength,   // the byte count disagrees with the record's length
  Overlap,        // a byte written twice
  TooLarge,       // the image would pass kMaxHexImageSize
  BlockSize,      // an "FF" record of 0
  SegmentAddress, // record type 02
  NoEnd,          // no end-of-file record
};

struct TIntelHexImage {
  // The image (empty when the file could not be read to its end record).
  std::vector<uint8_t> Bytes;
  uint32_t BlockSize = kDefaultHexBlockSize;
  THexError Error = THexError::None;
  size_t ErrorLine = 0; // 1-based line of the first error; 0 for the file itself
  std::string ErrorText;

  bool Ok() const { return Error == THexError::None; }
  // 128-byte programming blocks, a short last one counted.
  uint32_t BlockCount() const {
    return uint32_t(Bytes.size() / kHexProgBlockLen + (Bytes.size() % kHexProgBlockLen ? 1 : 0));
  }
  // The 16-bit sum of every image byte.
  uint16_t Sum16() const;
};

TIntelHexImage LoadIntelHexText(std::string_view text);
TIntelHexImage LoadIntelHexFile(const std::string &path);

// The value of a text of hexadecimal digits in 8 bits (upper or lower case);
// none when a character is not a digit.
std::optional<uint8_t> HexStrToByte(std::string_view text);
