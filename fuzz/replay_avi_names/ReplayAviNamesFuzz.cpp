// Fuzz target: the names replay moves through at the end of an AVI file.
// The input is a log's path, the name of the file being replayed and the
// set of part numbers that exist beside the log (from the file's names or
// from anywhere), split at the first two zero bytes, then the flags. The
// next name must be the camera's first file or the part after the current
// one, and an existing file; the part read from a name never goes below 1,
// and a later part's name reads back as its number.

#include "video/VideoLogNames.h"

#include "../FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view all(reinterpret_cast<const char *>(data), size);
  const size_t a = all.find('\0');
  if (a == std::string_view::npos) return 0;
  const size_t b = all.find('\0', a + 1);
  if (b == std::string_view::npos) return 0;
  const std::string log(all.substr(0, a)), current(all.substr(a + 1, b - a - 1));
  const std::string_view flags = all.substr(b + 1);
  const bool second = !flags.empty() && (flags[0] & 1);
  // Bit n of the remaining bytes: part n + 1 exists.
  const auto exists = [&](const std::string &name) {
    const int part = VideoLogPartOf(name);
    if (name != VideoLogAviName(log, second, part)) return false;
    const size_t bit = size_t(part - 1);
    return bit / 8 + 1 < flags.size() && (flags[1 + bit / 8] >> (bit % 8)) & 1;
  };

  const int part = VideoLogPartOf(current);
  Require(part >= 1);
  const std::string first = VideoLogAviName(log, second, 1);
  const std::string next = NextReplayAviName(log, second, current, exists);
  if (next != first) {
    Require(exists(next));
    const int from = current == first ? 1 : part;
    Require(next == VideoLogAviName(log, second, from + 1));
  }
  // The name of a later part reads back as that part, whatever the log is
  // called (the first file's name carries no number of its own).
  if (part >= 2) Require(VideoLogPartOf(VideoLogAviName(log, second, part)) == part);
  return 0;
}
