// Firmware images for the devices' flash: the flash region of an image tag
// by head family and FPGA type, and the reading of an image file (plain or
// scrambled ".tfb" Xilinx bitstreams) into the bytes that are programmed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talmira {

enum HeadFamily { kFamilyNone, kFamilyA, kFamilyB, kFamilyYub };
HeadFamily FamilyOf(int headType);

// Result and progress codes of the firmware and configuration transfers.
enum TransferCode {
  kFpgaStarted = 20,
  kFpgaPieceVerified = 21,
  kFpgaWriteError = 22,
  kFpgaFinished = 23,
  kFpgaRegionNotAligned = 24,
  kFpgaReadBackDiffers = 25,
  kFpgaTimeout = 26,
  kFpgaAborted = 27,
  kFpgaFileNotOpened = 29,
  kFpgaNoRegion = 30,
  kFpgaFailed = 31,
  kFpgaLoaded = 32,
  kFpgaNoSyncWord = 33,
  kFpgaWaiting = 34,
  kConfigNotRunning = 50,
  kConfigNoArea = 51,
  kConfigBadArgument = 52,
  kConfigWriteError = 53,
  kConfigReadBackDiffers = 54,
  kConfigWritten = 55,
  kConfigTimeout = 56,
  kConfigReadRepeated = 57,
  kConfigRead = 58,
};

struct FlashRegion {
  uint32_t Start = 0;
  uint32_t Size = 0; // 0: no region
  bool SkipHeader = true;
  uint32_t Multiboot = 0; // non-zero: patch the warm-boot address
};

// The region of a tag: a named region of the head family and FPGA type, or
// any other text as "start,size" (two hexadecimal numbers). A region that
// would run past the end of the 32-bit flash address space is none.
FlashRegion RegionFor(const std::string &tag, int headType, int fpgaType);

// The configuration area of a head family (0 for none).
uint32_t ConfigurationBase(int headType);

// Bytes a scrambled file begins with, read and discarded.
constexpr size_t kScrambledLead = 9;
// The longest bitstream file header: 13 bytes, four fields of a key byte,
// a 16-bit length and that many bytes, then the data field's key byte and
// 32-bit length.
constexpr size_t kMaxBitstreamHeader = 13 + 4 * (3 + 0xFFFF) + 5;

struct LoadedImage {
  int Code = 0; // 0 loaded, else the progress code of the failure
  std::vector<uint8_t> Bytes;
  uint32_t Blocks = 0; // 1024-byte pieces
};
// The bytes of a file as it is read: descrambled when scrambled (name with
// ".tfb"), the bitstream header skipped when the region asks, multiboot
// patch, bit order of every byte reversed. A file that ends inside what
// must be skipped cannot be read (29); an image larger than its region is
// refused (30).
LoadedImage LoadImage(const std::vector<uint8_t> &file, bool scrambled, const FlashRegion &region,
                      const std::string &key);
// The same from a file; a file that does not open or cannot be read gives
// 29. A file longer than its region and header can hold is refused without
// being read whole.
LoadedImage LoadImageFile(const std::string &path, const FlashRegion &region, const std::string &key);

} // namespace talmira
