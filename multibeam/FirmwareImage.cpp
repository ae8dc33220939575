#include "multibeam/FirmwareImage.h"

#include "multibeam/HeadTypes.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>

namespace talmira {
namespace {

constexpr uint8_t kBitMagic[13] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
constexpr uint8_t kSync[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66, 0x20, 0x00, 0x00, 0x00};
// Bytes a scrambled file begins with, read and discarded.
constexpr size_t kScrambledLead = 9;

// The named regions of a family and FPGA type.
std::vector<std::pair<std::string, FlashRegion>> NamedRegions(int headType, int fpgaType) {
  std::vector<std::pair<std::string, FlashRegion>> r;
  switch (FamilyOf(headType)) {
  case kFamilyA:
    r.push_back({"MAIN", {0x400000, 0x400000, true, 0, false}});
    r.push_back({"BOOT", {0, 0x400000, true, 0, true}});
    break;
  case kFamilyB:
    r.push_back({"MAIN", {0x800000, 0x800000, true, 0, false}});
    r.push_back({"BOOT", {0, 0x800000, true, 0, true}});
    break;
  case kFamilyYub:
    if (fpgaType == 2 || fpgaType == 4 || fpgaType == 8 || fpgaType == 16)
      r.push_back({"MAIN", {0xC00000, 0xC00000, true, 0, false}});
    if (fpgaType == 2) {
      r.push_back({"BOOT", {0, 0xBC0000, true, 0x5F0000, true}});
      r.push_back({"BOOTHEADER", {0xBE0000, 0x20000, false, 0, true}});
    } else if (fpgaType == 4 || fpgaType == 8 || fpgaType == 16) {
      r.push_back({"BOOT", {0x20000, 0xBE0000, true, 0, true}});
      r.push_back({"BOOTHEADER", {0, 0x20000, false, 0, true}});
    }
    break;
  case kFamilyNone: break;
  }
  return r;
}

bool ParseHex(const char *&p, const char *end, uint32_t &out) {
  while (p < end && *p == ' ') ++p;
  const auto r = std::from_chars(p, end, out, 16);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  while (p < end && *p == ' ') ++p;
  return true;
}

uint8_t Reversed(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

HeadFamily FamilyOf(int t) {
  if (t == 0 || t == 1) return kFamilyA;
  if ((t >= 2 && t <= 7) || t == 128 || t == 129 || t == 208) return kFamilyB;
  if (IsYubClassType(t)) return kFamilyYub;
  return kFamilyNone;
}

FlashRegion RegionFor(const std::string &tag, int headType, int fpgaType) {
  const auto named = NamedRegions(headType, fpgaType);
  for (const auto &[name, region] : named)
    if (name == tag) return region;
  // "start,size": inside a named region only.
  const char *p = tag.data(), *end = tag.data() + tag.size();
  uint32_t start = 0, size = 0;
  if (!ParseHex(p, end, start) || p >= end || *p != ',') return {};
  ++p;
  if (!ParseHex(p, end, size) || p != end || size == 0) return {};
  const uint64_t last = uint64_t(start) + size;
  FlashRegion out;
  for (const auto &[name, r] : named) {
    if (start >= r.Start && last <= uint64_t(r.Start) + r.Size) {
      out.Start = start;
      out.Size = size;
      out.SkipHeader = true;
    }
  }
  if (out.Size == 0) return {};
  for (const auto &[name, r] : named)
    if (r.Boot && start < uint64_t(r.Start) + r.Size && last > r.Start) out.Boot = true;
  return out;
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

bool ParseBitstreamHeader(const std::vector<uint8_t> &f, BitstreamHeader &out) {
  if (f.size() < sizeof kBitMagic || std::memcmp(f.data(), kBitMagic, sizeof kBitMagic) != 0) return false;
  size_t at = sizeof kBitMagic;
  std::string *fields[4] = {&out.Design, &out.Part, &out.Date, &out.Time};
  for (int i = 0; i < 4; ++i) {
    if (at + 3 > f.size() || f[at] != uint8_t('a' + i)) return false;
    const size_t length = size_t(f[at + 1]) << 8 | f[at + 2];
    at += 3;
    if (length > f.size() - at) return false;
    const char *text = reinterpret_cast<const char *>(f.data() + at);
    fields[i]->assign(text, strnlen(text, length));
    at += length;
  }
  if (at + 5 > f.size() || f[at] != 'e') return false;
  out.DataLength = uint32_t(f[at + 1]) << 24 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 8 | f[at + 4];
  out.HeaderLength = at + 5;
  return true;
}

// The parts this library programs for each head family. A bitstream for a
// part of another family is refused.
bool PartFitsHead(const std::string &part, int headType, int fpgaType) {
  auto starts = [&](const char *prefix) { return part.rfind(prefix, 0) == 0; };
  switch (FamilyOf(headType)) {
  case kFamilyA: return starts("3s1400a");
  case kFamilyB: return starts("6slx100");
  case kFamilyYub: return fpgaType == 2 ? starts("7k160t") : starts("7a200t");
  case kFamilyNone: break;
  }
  return false;
}

LoadedImage LoadImage(const std::vector<uint8_t> &file, bool scrambled, const FlashRegion &region, int headType,
                      int fpgaType, const std::string &key) {
  LoadedImage out;
  std::vector<uint8_t> f = file;
  if (scrambled) {
    if (key.empty()) {
      out.Code = kFpgaHeaderNotValid;
      return out;
    }
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(f[i] ^ uint8_t(key[i % key.size()]));
    f.erase(f.begin(), f.begin() + long(std::min(kScrambledLead, f.size())));
  }
  size_t begin = 0, length = f.size();
  if (region.SkipHeader) {
    if (!ParseBitstreamHeader(f, out.Header) || !PartFitsHead(out.Header.Part, headType, fpgaType)) {
      out.Code = kFpgaHeaderNotValid;
      return out;
    }
    begin = out.Header.HeaderLength;
    // The declared length must be there.
    if (out.Header.DataLength > f.size() - begin) {
      out.Code = kFpgaHeaderNotValid;
      return out;
    }
    length = out.Header.DataLength;
  }
  if (length > region.Size) {
    out.Code = kFpgaImageTooLarge;
    return out;
  }
  out.Bytes.assign(f.begin() + long(begin), f.begin() + long(begin + length));
  if (region.Multiboot) {
    const size_t window = std::min<size_t>(1024, out.Bytes.size());
    bool patched = false;
    for (size_t i = 0; i + sizeof kSync + 16 <= window && !patched; ++i) {
      if (std::memcmp(out.Bytes.data() + i, kSync, sizeof kSync) != 0) continue;
      const uint32_t a = region.Multiboot;
      const uint8_t words[16] = {0x30, 0x02, 0x00, 0x01, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
                                 0x30, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x0F};
      std::memcpy(out.Bytes.data() + i + sizeof kSync, words, sizeof words);
      patched = true;
    }
    if (!patched) {
      out.Code = kFpgaNoSyncWord;
      out.Bytes.clear();
      return out;
    }
  }
  for (uint8_t &b : out.Bytes) b = Reversed(b);
  out.Blocks = uint32_t((out.Bytes.size() + 1023) / 1024);
  return out;
}

LoadedImage LoadImageFile(const std::string &path, const FlashRegion &region, int headType, int fpgaType,
                          const std::string &key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LoadedImage out;
    out.Code = kFpgaFileNotOpened;
    return out;
  }
  // Never more than the region and a header can use: a longer file is
  // refused without being read whole.
  const size_t limit = size_t(region.Size) + 65536;
  std::vector<uint8_t> file;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    file.insert(file.end(), buffer, buffer + in.gcount());
    if (file.size() > limit) {
      LoadedImage out;
      out.Code = kFpgaImageTooLarge;
      return out;
    }
  }
  return LoadImage(file, path.find(".tfb") != std::string::npos, region, headType, fpgaType, key);
}

} // namespace talmira
