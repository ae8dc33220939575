// Fuzz target: the wave file reader. The input is a whole file; its chunks
// must hold only bytes that lie inside it, in order, a data chunk cut short
// or never closed must keep whole sample blocks of the format before it,
// and sizes in the file must never make the reader take more memory than
// the file holds.

#include "logging/WaveFileProcessor.h"

#include "../FuzzSupport.h"

#include <QBuffer>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  std::vector<TWaveChunk> chunks;
  const bool riff = ReadWaveChunks(in, chunks);
  Require(riff || chunks.empty());
  const auto is = [](const std::string &id, const char *name) {
    for (size_t i = 0; i < 4; ++i)
      if (std::tolower(uint8_t(id[i])) != name[i]) return false;
    return true;
  };
  size_t at = 12;
  uint16_t blockAlign = 0;
  for (const TWaveChunk &c : chunks) {
    Require(c.id.size() == 4);
    at += 8;
    Require(at + c.bytes.size() <= size);
    Require(std::equal(c.bytes.begin(), c.bytes.end(), data + at));
    if (is(c.id, "data") && c.bytes.size() != c.size && blockAlign > 0) Require(c.bytes.size() % blockAlign == 0);
    if (is(c.id, "fmt ") && c.bytes.size() >= 14) blockAlign = uint16_t(c.bytes[12] | c.bytes[13] << 8);
    at += c.bytes.size();
  }
  return 0;
}
