// Golden-byte fixtures for the multibeam protocol tests: a datagram written
// out as (offset, bytes) runs over a zeroed block, straight from the
// protocol's tables, so that no expected value comes from the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

inline Bytes Block(size_t length, std::initializer_list<std::pair<size_t, Bytes>> runs, uint8_t fill = 0) {
  Bytes b(length, fill);
  for (const auto &[offset, bytes] : runs)
    for (size_t i = 0; i < bytes.size(); ++i) b.at(offset + i) = bytes[i];
  return b;
}

// Readable difference of two blocks: the first differing offsets.
inline std::string Diff(const Bytes &expected, const Bytes &actual) {
  std::string out;
  if (expected.size() != actual.size())
    out += "length " + std::to_string(actual.size()) + " != " + std::to_string(expected.size()) + "; ";
  int shown = 0;
  for (size_t i = 0; i < expected.size() && i < actual.size() && shown < 8; ++i)
    if (expected[i] != actual[i]) {
      out += "[" + std::to_string(i) + "] " + std::to_string(actual[i]) + " != " + std::to_string(expected[i]) + "; ";
      ++shown;
    }
  return out;
}

// A Xilinx bitstream file: the 13-byte header, fields a to d (design,
// part, date, time), then 'e' with the data length and the data.
inline Bytes Bitstream(const std::string &part, const Bytes &data, int32_t declared = -1) {
  Bytes f = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
  const std::string fields[4] = {"design.ncd", part, "2024/01/02", "03:04:05"};
  for (int i = 0; i < 4; ++i) {
    f.push_back(uint8_t('a' + i));
    const size_t n = fields[i].size() + 1;
    f.push_back(uint8_t(n >> 8));
    f.push_back(uint8_t(n));
    f.insert(f.end(), fields[i].begin(), fields[i].end());
    f.push_back(0);
  }
  const uint32_t length = declared < 0 ? uint32_t(data.size()) : uint32_t(declared);
  f.push_back('e');
  for (int k = 3; k >= 0; --k) f.push_back(uint8_t(length >> (8 * k)));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// A file of the given bytes in /tmp, named with the suffix, gone with the
// object.
class TempFile {
public:
  TempFile(const Bytes &bytes, const std::string &suffix) {
    char name[] = "/tmp/talmira-image-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::remove(name);
    Path = std::string(name) + suffix;
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
  }
  ~TempFile() { std::remove(Path.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  std::string Path;
};

} // namespace fixture
