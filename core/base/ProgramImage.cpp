/*
 * Loads firmware files into memory, completes or merges their version headers, and decides whether
 * a head's code matches its file. Both constructors check the size through Refuse and then hand
 * the bytes to Load, which places the header by format and rewinds the reader; UpdateHeader and
 * ReadBlock work on that same buffer. The free functions turn a head's version word, node and
 * configuration bytes into a file kind, and from there into a settings name and an image format.
 * CheckHeadFirmwareFile joins the two halves without changing the image or the settings.
 */
#include "core/base/ProgramImage.h"

#include "core/base/Bytes.h"
#include "core/settings/RegistryCtrl.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

// Indexed by board type; sixteen entries cover every value the four bits from ImageKindOf can
// take.
const std::array<std::string_view, 16> BoardTypeNames = {
    "Qel",   "Sonar",       "Bathy",       "ZephEcho",        "V4Bathy", "Attitude", "SplitHead", "",
    "Plint", "IPAQControl", "Transponder", "TransponderRevC", "",        "",         "",          "Generic"};

const std::array<std::string_view, FirmwareFileKindCount> BinFileKindNames = {
    "",
    "BinUserHead",
    "BinBootHead",
    "BinUserOEMSon",
    "BinUserJBox",
    "BinUserFrell",
    "BinBootFrell",
    "BinUserV3Qel",
    "BinBootV3Qel",
    "BinUserAttitude",
    "BinUserDoppler",
    "BinUserPlint",
    "BinBootPlint",
    "BinUserGeneric",
    "BinBootGeneric",
    "BinUserBathy",
    "BinUserXPonder",
    "BinUserXPonderRevC",
};

// Runs parallel to BinFileKindNames: an entry inserted in one table must go to the same position
// in the other, and the numbers returned by BinFileKindOf must follow.
const std::array<ImageFormat, FirmwareFileKindCount> BinFileKindFormats = {0, 2, 1, 3, 2, 2, 1, 2, 1,
                                                                           2, 2, 2, 1, 2, 1, 2, 3, 3};

// ---------------------------------------------------------------------------
// Version header

TVersionInfo TVersionInfo::FromBytes(std::span<const uint8_t> data, size_t offset) {
  TVersionInfo v;
  // The offset is tested first because the unsigned subtraction would wrap for an offset past the
  // end; subtracting also avoids an overflow in offset + Size.
  if (offset > data.size() || data.size() - offset < Size) return v;
  v.Version = GetLE<uint32_t>(data, offset);
  v.CodeSize = GetLE<uint32_t>(data, offset + 4);
  v.Checksum = GetLE<uint16_t>(data, offset + 8);
  v.Flag = data[offset + 10];
  return v;
}

std::array<uint8_t, TVersionInfo::Size> TVersionInfo::ToBytes() const {
  std::array<uint8_t, Size> b{};
  StoreLE<uint32_t>(b, 0, Version);
  StoreLE<uint32_t>(b, 4, CodeSize);
  StoreLE<uint16_t>(b, 8, Checksum);
  b[10] = Flag;
  return b;
}

uint32_t ImageKindOf(uint32_t versionWord) { return (versionWord >> 8) & 0xF; }

// Replaces only bits 8..11 and sets bit 12, so the program version survives: word 0x0005 with type
// 15 becomes 0x1F05.
uint32_t SetImageKind(uint32_t versionWord, uint32_t type) {
  return (versionWord & ~0xF00u) | ((type & 0xF) << 8) | 0x1000u;
}

uint32_t DdsClockOf(int board) { return board == 3 ? 20000000u : 32000000u; }

// The word is the frequency's share of the clock in units of 1/2^32, rounded down: 16 MHz on a 32
// MHz clock gives 0x80000000. The frequency must stay below the clock, or the quotient no longer
// fits in 32 bits and loses its top.
uint32_t FreqToDdsWord(uint32_t frequency, int board) {
  // (2^32 - 1) * 2^32 still fits in 64 bits.
  return uint32_t((uint64_t(frequency) << 32) / DdsClockOf(board));
}

// The added 1 makes up for rounding down twice when the division in FreqToDdsWord left a
// remainder: 1 Hz at 32 MHz gives word 134, which scales back to 0 and is returned as 1.
uint32_t DdsWordToFreq(uint32_t word, int board) { return uint32_t((uint64_t(DdsClockOf(board)) * word) >> 32) + 1; }

// The checksum is adjusted by byte differences instead of being summed anew, so the code itself is
// not needed. With an image version of 0x1005, a head version of 0x1107, equal flags and an image
// checksum of 100, the differences 2 and 1 give 103. Arithmetic wraps at 16 bits.
TVersionInfo MergeImageHeader(const TVersionInfo &image, const TVersionInfo &head, bool clearFlag) {
  TVersionInfo merged = head;
  uint16_t s = image.Checksum;
  for (int i = 0; i < 4; ++i) {
    const uint8_t h = uint8_t(head.Version >> (8 * i));
    const uint8_t m = uint8_t(image.Version >> (8 * i));
    s = uint16_t(s + h - m);
  }
  // The head's board type decides, not the image's.
  const uint32_t board = ImageKindOf(head.Version);
  if (board == 10 || board == 11 || board == 15) {
    const uint8_t h = uint8_t(head.Version);
    const uint8_t m = uint8_t(image.Version);
    // Takes back the loop's correction for byte 0, since the merged version keeps the image's low
    // byte.
    s = uint16_t(s + m - h);
    merged.Version = (head.Version & ~0xFFu) | m;
  }
  // A cleared flag gets no correction; the kinds for which CheckHeadFirmwareFile asks for this are
  // loaded with a flag of 0 already.
  if (clearFlag) {
    merged.Flag = 0;
  } else {
    s = uint16_t(s + head.Flag - image.Flag);
  }
  merged.Checksum = s;
  merged.CodeSize = image.CodeSize;
  return merged;
}

// ---------------------------------------------------------------------------
// Image

namespace {

// The 32-bit sum cannot overflow for an image of at most MaxSize bytes; only its low 16 bits are
// kept.
uint16_t Sum16(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return uint16_t(sum);
}

std::string Quoted(const std::string &fileName) { return "\"" + fileName + "\""; }

} // namespace

// The result is where the header ends: 16 bytes for format 2, 155 for format 3. Load relies on it
// when it computes header offsets.
uint32_t TProgramImage::MinSizeOf(ImageFormat format) {
  switch (format) {
  case 1:
    return TVersionInfo::Size;
  case 2:
    return 5 + TVersionInfo::Size;
  case 3:
    return 144 + TVersionInfo::Size;
  case 4:
    return 0;
  default:
    return TVersionInfo::Size;
  }
}

TProgramImage::TProgramImage(const std::string &fileName, ImageFormat format) : format_(format) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(fileName);
  if (fileName.empty() || !fs::exists(path, ec)) {
    error_ = "Firmware file " + Quoted(fileName) + " not found";
    return;
  }
  // Anything that is not a regular file, such as a folder, takes the same error value that
  // file_size returns on failure.
  const uintmax_t fileSize = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : uintmax_t(-1);
  if (ec || fileSize == uintmax_t(-1)) {
    error_ = "Firmware file " + Quoted(fileName) + " cannot be read";
    return;
  }
  // Size checks come before any byte is read.
  if (Refuse(fileName, fileSize)) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
  std::ifstream in(path, std::ios::binary);
  if (in) in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
  // A file that shrank after its size was taken gives a short read and is refused, not loaded in
  // part.
  if (!in || uint64_t(in.gcount()) != fileSize) {
    error_ = "Firmware file " + Quoted(fileName) + " cannot be read";
    return;
  }
  Load(bytes);
}

TProgramImage::TProgramImage(std::span<const uint8_t> fileBytes, ImageFormat format) : format_(format) {
  if (Refuse("", fileBytes.size())) return;
  Load(fileBytes);
}

// Returns true when the size is unacceptable, with error_ filled in. The test for an empty file
// stands apart from the minimum because format 4 has a minimum of 0, and Load subtracts 1 from the
// size for that format.
bool TProgramImage::Refuse(const std::string &fileName, uint64_t fileSize) {
  const std::string name = fileName.empty() ? std::string("Firmware file") : "Firmware file " + Quoted(fileName);
  if (fileSize > MaxSize) {
    error_ = name + " is " + std::to_string(fileSize) + " bytes, more than the " + std::to_string(MaxSize) +
             " bytes a firmware image can hold";
  } else if (fileSize == 0) {
    error_ = name + " is empty";
  } else if (fileSize < MinSizeOf(format_)) {
    error_ = name + " is " + std::to_string(fileSize) + " bytes, too short for its " +
             std::to_string(TVersionInfo::Size) + "-byte header (format " + std::to_string(format_) + " needs " +
             std::to_string(MinSizeOf(format_)) + " bytes)";
  } else {
    return false;
  }
  return true;
}

// Expects a size that Refuse has passed: the copy into the fixed buffer and the header offsets are
// not checked again here.
void TProgramImage::Load(std::span<const uint8_t> fileBytes) {
  size_ = uint32_t(fileBytes.size());
  std::copy(fileBytes.begin(), fileBytes.end(), image_.begin());
  loaded_ = true;
  // Rounds up, so a partly filled last block counts: 300 bytes make 3 blocks.
  blockCount_ = uint16_t(size_ / BlockSize + (size_ % BlockSize ? 1 : 0));

  const std::span<uint8_t> image(image_.data(), size_);
  switch (format_) {
  case 1:
    // Cannot wrap, as format 1 needs at least the 11 header bytes.
    headerOffset_ = size_ - TVersionInfo::Size;
    break;
  case 2:
    headerOffset_ = 5;
    break;
  case 3:
    headerOffset_ = 144;
    break;
  default:
    headerOffset_ = 0;
    break;
  }

  if (format_ == 3) {
    header_ = TVersionInfo::FromBytes(image, headerOffset_);
    // The code size becomes that of the whole file, header included, and replaces whatever the
    // file held.
    header_.CodeSize = size_;
    header_.Flag = 0;
    auto bytes = header_.ToBytes();
    // Size and flag must be in the image before the sum below, which covers the header bytes too.
    std::copy(bytes.begin(), bytes.end(), image.begin() + headerOffset_);
    // Summed with the checksum field still holding the file's value.
    header_.Checksum = uint16_t(-Sum16(image));
    bytes = header_.ToBytes();
    // Written a second time so that the blocks handed out carry the new checksum.
    std::copy(bytes.begin(), bytes.end(), image.begin() + headerOffset_);
  } else if (format_ == 4) {
    header_ = TVersionInfo{};
    header_.CodeSize = size_;
    // The last byte stays out of the sum. The header lives only in header_ here; the image bytes
    // are left as loaded.
    header_.Checksum = Sum16(image.first(size_ - 1));
  } else {
    header_ = TVersionInfo::FromBytes(image, headerOffset_);
  }
  Reset();
}

void TProgramImage::Reset() {
  position_ = 0;
  remaining_ = size_;
  endFlag_ = false;
}

// An image of 300 bytes gives blocks of 128, 128 and 44 bytes, the last padded, then one zero
// block, then false until Reset. An image that is not loaded has no blocks and gives false at
// once.
bool TProgramImage::ReadBlock(Block &buffer) {
  buffer.fill(0);
  if (remaining_ > 0) {
    const uint32_t n = std::min(remaining_, BlockSize);
    std::copy_n(image_.begin() + position_, n, buffer.begin());
    position_ += n;
    remaining_ -= n;
    return true;
  }
  // endFlag_ limits the filler block to one; without it an odd count would never end.
  if (!endFlag_ && (blockCount_ & 1)) {
    endFlag_ = true;
    return true;
  }
  endFlag_ = true;
  return false;
}

// Call it before reading blocks: a block already handed out keeps the old header bytes. The merge
// starts from the current header_, so a second call builds on the result of the first.
void TProgramImage::UpdateHeader(const TVersionInfo &head, bool clearFlag) {
  header_ = MergeImageHeader(header_, head, clearFlag);
  const auto bytes = header_.ToBytes();
  // The header offset always leaves room for the header inside the image.
  std::copy(bytes.begin(), bytes.end(),
            image_.begin() + std::min<uint32_t>(headerOffset_, MaxSize - TVersionInfo::Size));
}

// ---------------------------------------------------------------------------
// Head firmware files

namespace {

uint8_t UserCfgByte(std::span<const uint8_t> userCfg, size_t offset) {
  return offset < userCfg.size() ? userCfg[offset] : 0;
}

bool IsGeneric(const TVersionInfo &version) { return ImageKindOf(version.Version) == GenericBoardType; }

uint8_t GenericBoardOf(std::span<const uint8_t> userCfg) { return UserCfgByte(userCfg, UserCfgGenericBoardOffset); }

// The board byte is consulted only for type 15, so another head with 39 in that byte is not
// mistaken for one of these boards.
bool IsHdFileBoard(const TVersionInfo &version, std::span<const uint8_t> userCfg) {
  if (!IsGeneric(version)) return false;
  const uint8_t board = GenericBoardOf(userCfg);
  return std::find(HdFileBoards.begin(), HdFileBoards.end(), board) != HdFileBoards.end();
}

const std::string GenericSection = "System\\Generic";

// Accepts either separator at the end of the folder; an empty folder leaves the name relative to
// the working directory.
std::string JoinFolder(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

} // namespace

// The node address matters for board type 0 alone, and the configuration record for type 1 alone.
// Kind 0 is the answer for a board type or node without a kind of its own.
FirmwareFileKind BinFileKindOf(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg) {
  switch (ImageKindOf(version.Version)) {
  case 0:
    if (node == 255) return 7;
    if (node == 254 || node == 249) return 5;
    return 0;
  case 1:
    return UserCfgByte(userCfg, UserCfgSonarVariantOffset) == 8 ? 3 : 1;
  case 2:
  case 4:
    return 15;
  case 5:
    return 9;
  case 6:
    return 4;
  case 8:
    return 11;
  case 10:
    return 16;
  case 11:
    return 17;
  case 15:
    return 13;
  default:
    return 0;
  }
}

ImageFormat BinFileImageFormat(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg) {
  // Generic heads bypass the format table, because one file kind (13) covers boards with different
  // layouts: 39 and 40 have no header in the file, the others have it at offset 144.
  if (IsGeneric(version)) {
    const uint8_t board = GenericBoardOf(userCfg);
    return board == 39 || board == 40 ? 4 : 3;
  }
  return BinFileKindFormats[BinFileKindOf(node, version, userCfg)];
}

// First of two lookups for a generic head: board 39 reads the value "39" under System\Generic, and
// the text found there names the subsection holding its file names.
std::string GenericHeadKeyName(TNodes, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                               TRegistryCtrl *store) {
  if (!store || !IsGeneric(version)) return {};
  return store->ReadString(GenericSection, std::to_string(GenericBoardOf(userCfg)), "");
}

std::string ReadHeadBinFileName(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                                TRegistryCtrl *store) {
  if (!store) return {};
  if (IsGeneric(version)) {
    // Without a key there is no subsection to read, so the lookup ends here.
    const std::string key = GenericHeadKeyName(node, version, userCfg, store);
    if (key.empty()) return {};
    return store->ReadString(GenericSection + "\\" + key, "BinFile", "");
  }
  return store->ReadString("System", std::string(BinFileKindNames[BinFileKindOf(node, version, userCfg)]), "");
}

// Follows the same path as ReadHeadBinFileName, so a name written here is the one read back for
// the same head. The key itself is not created: a generic board without one writes nothing.
void WriteHeadBinFileName(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                          TRegistryCtrl *store, const std::string &fileName) {
  if (!store) return;
  if (IsGeneric(version)) {
    const std::string key = GenericHeadKeyName(node, version, userCfg, store);
    if (key.empty()) return;
    store->WriteString(GenericSection + "\\" + key, "BinFile", fileName);
    return;
  }
  store->WriteString("System", std::string(BinFileKindNames[BinFileKindOf(node, version, userCfg)]), fileName);
}

std::string ReadHeadHdFileName(TNodes node, const TVersionInfo &version, std::span<const uint8_t> userCfg,
                               TRegistryCtrl *store) {
  if (!store || !IsGeneric(version)) return {};
  const std::string key = GenericHeadKeyName(node, version, userCfg, store);
  if (key.empty()) return {};
  return store->ReadString(GenericSection + "\\" + key, "HdFile", "");
}

// Compares in stages: first whether there is anything to compare, then the code size, and last the
// checksum, which is skipped for boards programmed from their head-code file.
bool CheckHeadFirmwareFile(const std::string &folder, TNodes node, const TVersionInfo &version,
                           std::span<const uint8_t> userCfg, TRegistryCtrl *store) {
  if (!store) return false;
  // A head reporting no code size offers nothing to compare.
  if (version.CodeSize == 0) return true;

  const bool hdFileBoard = IsHdFileBoard(version, userCfg);
  std::string path;
  if (hdFileBoard) {
    const std::string name = ReadHeadHdFileName(node, version, userCfg, store);
    if (name.empty()) return true;
    path = JoinFolder(folder, name);
  } else {
    const std::string name = ReadHeadBinFileName(node, version, userCfg, store);
    if (name.empty()) return true;
    path = JoinFolder(folder, name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
  }
  const TProgramImage image(path, BinFileImageFormat(node, version, userCfg));
  const TVersionInfo &header = image.Header();
  // An image that failed to load keeps an all-zero header, so it ends here as a mismatch.
  if (header.CodeSize == 0 || header.CodeSize != version.CodeSize) return false;
  if (hdFileBoard) return true;
  const FirmwareFileKind kind = BinFileKindOf(node, version, userCfg);
  // These kinds load through format 3 or 4, both of which leave the image's flag at 0.
  const bool clearFlag = kind == 3 || kind == 13 || kind == 16 || kind == 17;
  // The image's own checksum cannot be compared directly, as the head's header differs from the
  // file's. This is the checksum UpdateHeader would store for this head.
  return MergeImageHeader(header, version, clearFlag).Checksum == version.Checksum;
}
