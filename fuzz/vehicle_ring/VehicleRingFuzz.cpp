// Fuzz target: the vehicle message ring. Each control byte gives the length
// of the next chunk (bits 0-5, plus one, times 16 to the power of bits 6-7,
// so that chunks far larger than the ring come too), handed to the ring as
// the device node hands it. Every message taken out must be a known code
// with its own length; however the bytes are cut into chunks, the same
// messages come out as from the whole stream at once, and nothing is
// dropped; the ring's count never exceeds its size.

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
  std::string stream;
  std::vector<std::string> all;
  size_t at = 0;
  while (at < size) {
    const size_t n = (size_t(data[at] & 0x3F) + 1) << (4 * (data[at] >> 6));
    ++at;
    const std::string chunk(reinterpret_cast<const char *>(data) + at, std::min(n, size - at));
    at += chunk.size();
    stream += chunk;
    std::vector<std::string> out;
    const bool taken = ring.AddChunk(chunk, out);
    Require(taken == !out.empty());
    for (const std::string &m : out) {
      Require(m.size() >= 3);
      Require(uint8_t(m[1]) == m.size());
      Require(TZKWComProcessor::MessageLength(uint8_t(m[0])) == m.size());
    }
    Require(ring.Count() <= TZKWComProcessor::kRingSize);
    if (!out.empty()) Require(ring.LastMessage() == out.back());
    all.insert(all.end(), out.begin(), out.end());
  }
  Require(ring.Dropped() == 0);
  TZKWComProcessor whole;
  std::vector<std::string> once;
  whole.AddChunk(stream, once);
  Require(once == all);
  Require(whole.Dropped() == 0);
  return 0;
}
