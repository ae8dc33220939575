// Firmware images for the devices' flash: the flash region of an image tag
// by head family and FPGA type, and the reading of an image file (plain or
// scrambled ".tfb" Xilinx bitstreams) into the bytes that are programmed.
// Only the regions of the table are programmed; a "start,size" tag must lie
// inside one of them, boot regions need an explicit confirmation, and a
// bitstream must name a part of the head's family and declare the length
// it carries.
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
  // Refusals of images that would not be safe to program.
  kFpgaImageTooLarge = 35,
  kFpgaHeaderNotValid = 36,
  kFpgaBootNotConfirmed = 37,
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
  bool Boot = false;       // a boot loader region
};

// The region of a tag. A "start,size" tag (two hexadecimal numbers) is taken
// only inside one of the family's named regions (and counts as a boot
// region when it reaches into one).
FlashRegion RegionFor(const std::string &tag, int headType, int fpgaType);

// The configuration area of a head family (0 for none).
uint32_t ConfigurationBase(int headType);

// The bitstream's header fields.
struct BitstreamHeader {
  std::string Design, Part, Date, Time;
  uint32_t DataLength = 0;
  size_t HeaderLength = 0;
};
// Reads a Xilinx bitstream header; false when it is not one.
bool ParseBitstreamHeader(const std::vector<uint8_t> &file, BitstreamHeader &out);
// Whether a part belongs to a head family (and FPGA type for Yub-class).
bool PartFitsHead(const std::string &part, int headType, int fpgaType);

struct LoadedImage {
  int Code = 0; // 0 loaded, else the code of the refusal
  std::vector<uint8_t> Bytes;
  uint32_t Blocks = 0; // 1024-byte pieces
  BitstreamHeader Header;
};
// The bytes of a file as it is read: descrambled when scrambled (name with
// ".tfb"), header checked and skipped when the region asks, size checked
// against the region, multiboot patch, bit order of every byte reversed.
LoadedImage LoadImage(const std::vector<uint8_t> &file, bool scrambled, const FlashRegion &region, int headType,
                      int fpgaType, const std::string &key);
LoadedImage LoadImageFile(const std::string &path, const FlashRegion &region, int headType, int fpgaType,
                          const std::string &key);

} // namespace talmira
