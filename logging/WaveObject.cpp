/*
 * Converts a wave format to and from its bytes and wraps samples in a complete file image.
 * FromBytes and AppendTo rely on the same field order and widths, 18 bytes in all, so they must
 * change together.
 */
#include "logging/WaveObject.h"

TWaveFormat TWaveFormat::FromBytes(ByteSpan b) {
  TWaveFormat f;
  f.formatTag = GetLE<uint16_t>(b, 0);
  f.channels = GetLE<uint16_t>(b, 2);
  f.samplesPerSec = GetLE<uint32_t>(b, 4);
  f.avgBytesPerSec = GetLE<uint32_t>(b, 8);
  f.blockAlign = GetLE<uint16_t>(b, 12);
  f.bitsPerSample = GetLE<uint16_t>(b, 14);
  f.extraSize = GetLE<uint16_t>(b, 16);
  return f;
}

void TWaveFormat::AppendTo(std::vector<uint8_t> &out) const {
  ByteWriter w(out);
  w.U16(formatTag);
  w.U16(channels);
  w.U32(samplesPerSec);
  w.U32(avgBytesPerSec);
  w.U16(blockAlign);
  w.U16(bitsPerSample);
  w.U16(extraSize);
}

std::vector<uint8_t> BuildWaveFile(const TWaveFormat &format, ByteSpan samples) {
  std::vector<uint8_t> out;
  out.reserve(kWaveFileHeaderLen + samples.size());
  ByteWriter w(out);
  w.Text("RIFF");
  // This size leaves out the first 8 bytes, the tag and the size itself: 100 sample bytes give
  // 138.
  w.U32(uint32_t(kWaveFileHeaderLen - 8 + samples.size()));
  w.Text("WAVE");
  w.Text("fmt ");
  w.U32(uint32_t(kWaveFormatLen));
  format.AppendTo(out);
  w.Text("data");
  w.U32(uint32_t(samples.size()));
  w.Bytes(samples);
  return out;
}
