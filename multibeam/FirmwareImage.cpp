#include "multibeam/FirmwareImage.h"

#include "multibeam/HeadTypes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace talmira {
namespace {

constexpr uint8_t kSync[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66, 0x20, 0x00, 0x00, 0x00};
constexpr size_t kPiece = 1024;
constexpr size_t kBitFileLead = 13;
constexpr size_t kBitFileFields = 4;
constexpr size_t kBitFileDataField = 5;

// A hexadecimal number of the tag: blanks around it, an optional 0x.
bool ParseHex(const char *&p, const char *end, uint32_t &out) {
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t v = 0;
  const char *first = p;
  for (; p < end && std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    v = v * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
    if (v > 0xFFFFFFFFu) return false;
  }
  if (p == first) return false;
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  out = uint32_t(v);
  return true;
}

uint8_t Reversed(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Where the bitstream begins after the file header, or 0 when the file
// ends inside the header.
size_t BitstreamStart(const std::vector<uint8_t> &f, size_t at) {
  at += kBitFileLead;
  for (size_t i = 0; i < kBitFileFields; ++i) {
    if (at + 3 > f.size()) return 0;
    at += 3 + (size_t(f[at + 1]) << 8 | f[at + 2]);
  }
  at += kBitFileDataField;
  return at <= f.size() ? at : 0;
}

// Overwrites the 16 bytes after the first piece's sync word and NOOP with a
// write of the warm-boot start address and the IPROG command.
bool PatchMultiboot(std::vector<uint8_t> &image, uint32_t address) {
  const size_t window = std::min(kPiece, image.size());
  for (size_t i = 0; i + sizeof kSync <= window; ++i) {
    if (std::memcmp(image.data() + i, kSync, sizeof kSync) != 0) continue;
    // clang-format off
    const uint8_t words[16] = {
        0x30, 0x02, 0x00, 0x01, // a type 1 write of one word to WBSTAR
        uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
        0x30, 0x00, 0x80, 0x01, // a type 1 write of one word to CMD
        0x00, 0x00, 0x00, 0x0F, // IPROG
    };
    // clang-format on
    const size_t at = i + sizeof kSync;
    std::memcpy(image.data() + at, words, std::min(sizeof words, image.size() - at));
    return true;
  }
  return false;
}

LoadedImage Failed(int code) {
  LoadedImage out;
  out.Code = code;
  return out;
}

} // namespace

HeadFamily FamilyOf(int t) {
  if (t == 0 || t == 1) return kFamilyA;
  if ((t >= 2 && t <= 7) || t == 128 || t == 129 || t == 208) return kFamilyB;
  if (IsYubClassType(t)) return kFamilyYub;
  return kFamilyNone;
}

FlashRegion RegionFor(const std::string &tag, int headType, int fpgaType) {
  const HeadFamily family = FamilyOf(headType);
  const bool yubType = fpgaType == 2 || fpgaType == 4 || fpgaType == 8 || fpgaType == 16;
  if (tag == "MAIN") {
    if (family == kFamilyA) return {0x400000, 0x400000, true, 0};
    if (family == kFamilyB) return {0x800000, 0x800000, true, 0};
    if (family == kFamilyYub && yubType) return {0xC00000, 0xC00000, true, 0};
    return {};
  }
  if (tag == "BOOT") {
    if (family == kFamilyA) return {0, 0x400000, true, 0};
    if (family == kFamilyB) return {0, 0x800000, true, 0};
    if (family == kFamilyYub && fpgaType == 2) return {0, 0xBC0000, true, 0x5F0000};
    if (family == kFamilyYub && yubType) return {0x20000, 0xBE0000, true, 0};
    return {};
  }
  if (tag == "BOOTHEADER") {
    if (family == kFamilyYub && fpgaType == 2) return {0xBE0000, 0x20000, false, 0};
    if (family == kFamilyYub && yubType) return {0, 0x20000, false, 0};
    return {};
  }
  // Any other text: start and size, separated by a comma.
  const char *p = tag.data(), *end = tag.data() + tag.size();
  uint32_t start = 0, size = 0;
  if (!ParseHex(p, end, start) || p >= end || *p != ',') return {};
  ++p;
  if (!ParseHex(p, end, size) || p != end) return {};
  // The pieces' addresses are 32-bit: a region past the top would wrap to
  // the bottom of the flash, where the boot images are.
  if (uint64_t(start) + size > 0x100000000ull) return {};
  return {start, size, true, 0};
}

uint32_t ConfigurationBase(int headType) {
  switch (FamilyOf(headType)) {
  case kFamilyA: return 0x760000;
  case kFamilyB: return 0xF60000;
  case kFamilyYub: return 0x18A0000;
  case kFamilyNone: break;
  }
  return 0;
}

LoadedImage LoadImage(const std::vector<uint8_t> &file, bool scrambled, const FlashRegion &region,
                      const std::string &key) {
  std::vector<uint8_t> f = file;
  size_t begin = 0;
  if (scrambled) {
    // The key index starts at 0 with every load and counts every byte.
    if (!key.empty())
      for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(f[i] ^ uint8_t(key[i % key.size()]));
    if (f.size() < kScrambledLead) return Failed(kFpgaFileNotOpened);
    begin = kScrambledLead;
  }
  if (region.SkipHeader) {
    begin = BitstreamStart(f, begin);
    if (begin == 0) return Failed(kFpgaFileNotOpened);
  }
  // The image buffer is the region's size: an image that does not fit its
  // region is not programmed (cut, it would be a broken image).
  if (f.size() - begin > region.Size) return Failed(kFpgaNoRegion);
  LoadedImage out;
  out.Bytes.assign(f.begin() + std::ptrdiff_t(begin), f.end());
  if (region.Multiboot && !PatchMultiboot(out.Bytes, region.Multiboot)) return Failed(kFpgaNoSyncWord);
  for (uint8_t &b : out.Bytes) b = Reversed(b);
  out.Blocks = uint32_t((out.Bytes.size() + kPiece - 1) / kPiece);
  return out;
}

LoadedImage LoadImageFile(const std::string &path, const FlashRegion &region, const std::string &key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failed(kFpgaFileNotOpened);
  // Never more than the region, a header and a scrambled file's lead can
  // use: a longer file is refused without being read whole.
  const uint64_t limit = uint64_t(region.Size) + kScrambledLead + (region.SkipHeader ? kMaxBitstreamHeader : 0);
  std::vector<uint8_t> file;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    file.insert(file.end(), buffer, buffer + in.gcount());
    if (file.size() > limit) return Failed(kFpgaNoRegion);
  }
  if (in.bad()) return Failed(kFpgaFileNotOpened);
  return LoadImage(file, path.find(".tfb") != std::string::npos, region, key);
}

} // namespace talmira
