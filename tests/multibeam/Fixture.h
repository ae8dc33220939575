// Golden-byte fixtures for the multibeam protocol tests: a datagram written
// out as (offset, bytes) runs over a zeroed block, straight from the
// protocol's tables, so that no expected value comes from the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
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

} // namespace fixture
