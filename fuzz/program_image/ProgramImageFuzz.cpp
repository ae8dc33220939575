// Fuzz target: the firmware image loader. The first input byte picks the
// image format (and, in its top bit, whether the header merge clears the
// flag); the rest is the firmware file. The image must either refuse the file
// or hand out exactly its bytes in an even number of 128-byte blocks, and a
// header merge must stay inside the image.

#include "core/base/ProgramImage.h"

#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const ImageFormat format = ImageFormat(data[0] % 6);
  const bool clearFlag = data[0] & 0x80;
  const std::span<const uint8_t> file(data + 1, size - 1);

  TProgramImage image(file, format);
  if (!image.Loaded()) {
    Require(!image.ErrorText().empty());
    Require(image.Size() == 0 && image.BlockCount() == 0);
    Require(file.size() > TProgramImage::MaxSize || file.size() < TProgramImage::MinSizeOf(format) || file.empty());
    TProgramImage::Block block;
    Require(!image.ReadBlock(block));
    return 0;
  }
  Require(image.Size() == file.size() && image.Size() <= TProgramImage::MaxSize);
  Require(image.HeaderOffset() + (format == 4 ? 0 : TVersionInfo::Size) <= image.Size());

  // The head's header: the file's first 11 bytes, as good as any.
  const TVersionInfo head = TVersionInfo::FromBytes(file);
  for (int pass = 0; pass < 2; ++pass) {
    TProgramImage::Block block;
    size_t blocks = 0, offset = 0;
    while (image.ReadBlock(block)) {
      Require(++blocks <= 386u);
      const size_t n =
          std::min<size_t>(TProgramImage::BlockSize, image.Size() - std::min(offset, size_t(image.Size())));
      Require(std::memcmp(block.data(), image.Bytes().data() + offset, n) == 0);
      for (size_t i = n; i < block.size(); ++i) Require(block[i] == 0);
      offset += n;
    }
    Require(blocks % 2 == 0 && blocks >= image.BlockCount() && blocks <= size_t(image.BlockCount()) + 1);
    image.UpdateHeader(head, clearFlag);
    image.Reset();
  }
  return 0;
}
