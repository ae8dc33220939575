/*
 * Plays a head used as a spectrum analyser. Handle keeps the words of the last sweep command, and
 * DataReply turns them into one spectrum, computed from Level and cut into numbered messages.
 * Until a usable sweep has been commanded, requests get the base's reply.
 */
#include "tools/headsim/SpectrumHead.h"

#include "core/base/Bytes.h"
#include "core/base/ProgramImage.h"

#include <cmath>

namespace headsim {

namespace {
constexpr size_t kSpectPartBytes = 900;
} // namespace

const HeadKind &SpectrumKind() {
  static const HeadKind kind = {"spectrum", 2, 15, 1, 0x21, 0x9000, 0x5A5A, 248, 0, 1};
  return kind;
}

SpectrumSim::SpectrumSim(TNodes node, QObject *parent) : HeadSim(SpectrumKind(), node, parent) {}
SpectrumSim::SpectrumSim(TNodes node, HeadLine &line, QObject *parent) : HeadSim(SpectrumKind(), node, line, parent) {}

uint8_t SpectrumSim::Level(double hz) const {
  return std::fabs(hz - toneHz) <= toneHalfWidthHz ? toneLevel : floorLevel;
}

void SpectrumSim::Handle(const TConMsg &cmd) {
  const ByteSpan body = cmd.Body();
  // The size is tested before the first byte is read, and a shorter sweep command leaves the last
  // sweep in force.
  if (cmd.Type() == mtHeadCommand && body.size() >= 20 && body[0] == 6) {
    startWord = GetLE<uint32_t>(body, 1);
    stepWord = GetLE<uint32_t>(body, 5);
    stopWord = GetLE<uint32_t>(body, 9);
    gain = body[17];
    hasSweep_ = true;
  }
  HeadSim::Handle(cmd);
}

std::vector<TConMsg> SpectrumSim::DataReply() {
  if (!hasSweep_ || stepWord == 0 || stopWord <= startWord) return HeadSim::DataReply();
  ++sweeps;
  // The stop frequency itself is not sampled, and a long sweep is capped at 4000 steps. A step
  // larger than the span gives no steps, and the reply is the 10-byte header alone.
  const uint32_t n = std::min<uint32_t>((stopWord - startWord) / stepWord, 4000);
  std::vector<uint8_t> body(10 + 3 * size_t(n));
  StoreLE<uint32_t>(MutableByteSpan(body), 0, startWord);
  StoreLE<uint32_t>(MutableByteSpan(body), 4, stepWord);
  StoreLE<uint16_t>(MutableByteSpan(body), 8, uint16_t(n));
  // The frequencies the window will read back: start and step as read,
  // each step added.
  double f = double(DdsWordToFreq(startWord, 0)) - kIntermediateHz;
  const double s = double(DdsWordToFreq(stepWord, 0));
  for (uint32_t i = 0; i < n; ++i, f += s) {
    const uint8_t avg = Level(f);
    body[10 + 3 * i] = uint8_t(avg - 5);
    body[11 + 3 * i] = uint8_t(std::min(255, avg + 5));
    body[12 + 3 * i] = avg;
  }
  std::vector<TConMsg> parts;
  // Rounds up: 300 steps make 910 bytes, sent as parts of 900 and 10. Only the final part carries
  // kSeqLast, which marks the spectrum as complete.
  const size_t count = (body.size() + kSpectPartBytes - 1) / kSpectPartBytes;
  for (size_t i = 0, at = 0; i < count; ++i) {
    const size_t len = std::min(kSpectPartBytes, body.size() - at);
    TConMsg m = Reply(mtSpectData, len);
    std::copy_n(body.begin() + ptrdiff_t(at), len, m.Data() + kMsgHdrLen);
    m.SetSeq(uint8_t(i | (i + 1 == count ? kSeqLast : 0)));
    parts.push_back(std::move(m));
    at += len;
  }
  return parts;
}

} // namespace headsim
