// Fuzz target: firmware image files and flash tags as the library reads
// them. The first byte picks the head type, FPGA type and scrambling; a
// tag text runs to the first newline; the rest is the image file. An image
// that loads never exceeds its region and always has its whole pieces.
#include "multibeam/FirmwareImage.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static constexpr int kHeads[8] = {0, 1, 3, 128, 30, 33, 37, 99};
  static constexpr int kFpgas[4] = {0, 2, 4, 16};
  const int head = kHeads[data[0] & 7], fpga = kFpgas[(data[0] >> 3) & 3];
  const bool scrambled = (data[0] & 0x20) != 0;
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const size_t newline = rest.find('\n');
  const std::string tag = newline == std::string::npos ? rest : rest.substr(0, newline);
  const std::vector<uint8_t> file(rest.begin() + long(newline == std::string::npos ? rest.size() : newline + 1),
                                  rest.end());
  const talmira::FlashRegion region = talmira::RegionFor(tag, head, fpga);
  if (region.Size == 0) return 0;
  const std::string key(80, 'k');
  const talmira::LoadedImage image = talmira::LoadImage(file, scrambled, region, key);
  if (image.Code == 0) {
    if (image.Bytes.size() > region.Size || image.Bytes.size() > file.size()) std::abort();
    if (uint64_t(region.Start) + image.Bytes.size() > 0x100000000ull) std::abort();
    if (image.Blocks != (image.Bytes.size() + 1023) / 1024) std::abort();
  } else if (!image.Bytes.empty()) {
    std::abort();
  }
  return 0;
}
