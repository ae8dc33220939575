// Fuzz target: the Intel-hex loader of FPGA images. Any text must either be
// refused with a reason (and, unless only a checksum failed, no image) or
// give an image of whole blocks, 0xFF where no record wrote, never larger
// than a programming run can number.

#include "heads/programming/IntelHex.h"

#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const TIntelHexImage image = LoadIntelHexText(text);
  Require(image.BlockSize > 0);
  Require(image.Bytes.size() <= kMaxHexImageSize);
  if (!image.Ok()) {
    Require(!image.ErrorText.empty());
    if (image.Error != THexError::Checksum) Require(image.Bytes.empty());
    return 0;
  }
  Require(image.Bytes.size() % image.BlockSize == 0);
  // Every data byte came from two hexadecimal digits of the text.
  size_t digits = 0;
  for (char c : text) digits += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  size_t written = 0;
  for (uint8_t b : image.Bytes) written += b != 0xFF;
  Require(written * 2 <= digits);
  Require(image.BlockCount() * kHexProgBlockLen >= image.Bytes.size());
  return 0;
}
