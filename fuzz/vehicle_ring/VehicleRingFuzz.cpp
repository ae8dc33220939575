// Fuzz target: the vehicle message ring. Each control byte gives the length
// of the next chunk (bits 0-5, plus one); a chunk that would overfill the
// ring is dropped, as the device node does. Every message taken out must be
// a known code with its own length; the ring's count never exceeds its size.

#include "links/ZKWComProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TZKWComProcessor ring;
  size_t at = 0;
  while (at < size) {
    const size_t n = (data[at] & 0x3F) + 1;
    ++at;
    const std::string chunk(reinterpret_cast<const char *>(data) + at, std::min(n, size - at));
    at += chunk.size();
    if (chunk.size() + ring.Count() > TZKWComProcessor::kRingSize - 1) continue;
    std::vector<std::string> out;
    const bool taken = ring.AddMessageToRing(chunk, out);
    Require(taken == !out.empty());
    for (const std::string &m : out) {
      Require(m.size() >= 3);
      Require(uint8_t(m[1]) == m.size());
      Require(TZKWComProcessor::MessageLength(uint8_t(m[0])) == m.size());
    }
    Require(ring.Count() <= TZKWComProcessor::kRingSize);
    if (!out.empty()) Require(ring.LastMessage() == out.back());
  }
  return 0;
}
