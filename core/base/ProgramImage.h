#pragma once
// Firmware images and head firmware files.
//
// A head is reprogrammed from a firmware file held in the program's firmware
// folder. TProgramImage is that file in memory: at most 49,152 bytes, an
// 11-byte version header at a place that depends on the file's format, and
// a reader that hands the code out in 128-byte blocks. The free functions
// below name each head's firmware file in the settings and check whether the
// code in a head matches its file.

#include "core/exchange/ConMsg.h"

class TRegistryCtrl;

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The 11-byte version header: the head's version reply and the header inside
// a firmware image share this little-endian layout.
//   0  4  version word: bits 0..7 program version, 8..11 board type, bit 12
//         set by SetImageKind
//   4  4  code size in bytes
//   8  2  checksum
//  10  1  flag byte
struct TVersionInfo {
  static constexpr size_t Size = 11;

  uint32_t Version = 0;
  uint32_t CodeSize = 0;
  uint16_t Checksum = 0;
  uint8_t Flag = 0;

  // Reads the 11 bytes at offset; an all-zero header when they do not fit.
  static TVersionInfo FromBytes(std::span<const uint8_t> data, size_t offset = 0);
  std::array<uint8_t, Size> ToBytes() const;
  bool operator==(const TVersionInfo &) const = default;
};

// Board types (bits 8..11 of the version word) and their names; empty for
// the types that have none.
extern const std::array<std::string_view, 16> BoardTypeNames;

// Generic boards (board type 15) told apart by byte 46 of the head's
// user-configuration record.
constexpr uint8_t GenericBoardType = 15;
constexpr size_t UserCfgGenericBoardOffset = 46;
constexpr size_t UserCfgSonarVariantOffset = 76;
// Generic boards programmed from their head-code file.
constexpr std::array<uint8_t, 3> HdFileBoards = {39, 40, 44};

// Where the header lies in a firmware file: 1 the last 11 bytes, 2 offset 5,
// 3 offset 144 (size, flag and checksum completed at load), 4 no header in
// the file (made at load), any other value offset 0.
using ImageFormat = uint8_t;

// Kinds of head firmware file, 0..17, with the value name under "System"
// that holds each kind's file name and the image format of the kind.
using FirmwareFileKind = uint8_t;
constexpr FirmwareFileKind FirmwareFileKindCount = 18;
extern const std::array<std::string_view, FirmwareFileKindCount> BinFileKindNames;
extern const std::array<ImageFormat, FirmwareFileKindCount> BinFileKindFormats;

// Version word.
uint32_t ImageKindOf(uint32_t versionWord);
uint32_t SetImageKind(uint32_t versionWord, uint32_t type);

// DDS tuning words: the clock is 20 MHz on board 3, 32 MHz on any other.
uint32_t DdsClockOf(int board);
uint32_t FreqToDdsWord(uint32_t frequency, int board);
uint32_t DdsWordToFreq(uint32_t word, int board);

// Merges the header a head reports into an image's header: the result is the
// head's header with the image's code size and a checksum corrected for every
// byte that differs from the image's. Boards 10, 11 and 15 keep the image's
// program version; clearFlag zeroes the flag byte.
TVersionInfo MergeImageHeader(const TVersionInfo &image, const TVersionInfo &head, bool clearFlag);

class TProgramImage {
public:
  static constexpr uint32_t MaxSize = 0xC000; // 49,152 bytes
  static constexpr uint32_t BlockSize = 128;
  using Block = std::array<uint8_t, BlockSize>;

  // Loads the file. A missing, unreadable or refused file (too short for its
  // header, larger than MaxSize) leaves an empty image that is not loaded,
  // and ErrorText() says why.
  TProgramImage(const std::string &fileName, ImageFormat format);
  // Loads the same way from bytes already in memory.
  TProgramImage(std::span<const uint8_t> fileBytes, ImageFormat format);

  // Hands out the next block (zero-padded). After the last data block one
  // more all-zero block follows when the block count is odd, so the blocks
  // handed out always come to an even number; then false.
  bool ReadBlock(Block &buffer);
  // Rewinds the reader.
  void Reset();
  // Merges the head's header into the image header and writes the merged
  // 11 bytes into the image at the header offset.
  void UpdateHeader(const TVersionInfo &head, bool clearFlag);

  bool Loaded() const { return loaded_; }
  uint32_t Size() const { return size_; }
  uint16_t BlockCount() const { return blockCount_; }
  const TVersionInfo &Header() const { return header_; }
  uint32_t HeaderOffset() const { return headerOffset_; }
  ImageFormat Format() const { return format_; }
  // The loaded bytes (Size() of them).
  std::span<const uint8_t> Bytes() const { return {image_.data(), size_}; }
  // Why the image is not loaded; empty when it is.
  const std::string &ErrorText() const { return error_; }

  // Smallest file that holds the header of a format (0 for format 4).
  static uint32_t MinSizeOf(ImageFormat format);

private:
  void Load(std::span<const uint8_t> fileBytes);
  bool Refuse(const std::string &fileName, uint64_t fileSize);

  uint32_t position_ = 0;
  uint32_t remaining_ = 0;
  ImageFormat format_ = 0;
  bool endFlag_ = false;
  bool loaded_ = false;
  uint32_t size_ = 0;
  uint16_t blockCount_ = 0;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(MaxSize); // the file's bytes, zero beyond them
  TVersionInfo header_;
  uint32_t headerOffset_ = 0;
  std::string error_;
};

// Head firmware files. Each takes the head's node address, its last version
// reply and its user-configuration record (bytes past its end read as 0);
// the name routines also take the settings store (sections "System" and
// "System\Generic\<key>" below its path), and with none they answer the
// empty name and write nothing.
FirmwareFileKind BinFileKindOf(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg);
ImageFormat BinFileImageFormat(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg);
std::string GenericHeadKeyName(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                               TRegistryCtrl *store);
std::string ReadHeadBinFileName(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                                TRegistryCtrl *store);
void WriteHeadBinFileName(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                          TRegistryCtrl *store, const std::string &fileName);
std::string ReadHeadHdFileName(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                               TRegistryCtrl *store);
// True when the head's code is current or cannot be compared, false when the
// head needs programming. folder is the firmware folder; the names read from
// the settings are taken relative to it.
bool CheckHeadFirmwareFile(const std::string &folder, TNodes node, const TVersionInfo &version,
                           std::span<const uint8_t> userCfg, TRegistryCtrl *store);
