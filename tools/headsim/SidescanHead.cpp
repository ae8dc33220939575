/*
 * Plays the sidescan and sub-bottom heads on top of the scanning sonar's command handling.
 * Commands still land in the base's parameter record; DataReply calls NextLine, which reads the
 * control bits to choose the side or both, and Build turns that choice into a message with samples
 * from Level. The motor is never stepped here: the bearing in a line only names the side. Besides
 * the parameters, nextSide_ and lines_ carry state from one request to the next.
 */
#include "tools/headsim/SidescanHead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace headsim {

using namespace prm;

namespace {

constexpr uint8_t kDetectionTag = 5;
constexpr size_t kDetectionLen = 91;
constexpr size_t kMaxDetections = 20;
constexpr uint16_t kSectionsFollow = 0x80; // header byte: sections after the samples

} // namespace

const HeadKind &SidescanKind() {
  static const HeadKind kind = {"sidescan", 10, 15, 3, 0x23, 0x9000, 0x3C3C, 248, 0, 1};
  return kind;
}

// The profiler sends both frequencies in one interleaved line, so its user
// record names a head type that can interleave: one that cannot has its
// interleaved scan turned into ping-pong when the record arrives.
const HeadKind &SubBottomKind() {
  static const HeadKind kind = {"sub-bottom", 15, 15, 25, 0x24, 0x9000, 0x4B4B, 248, 0, 1};
  return kind;
}

SidescanSim::SidescanSim(const HeadKind &kind, TNodes node, QObject *parent) : ScanningSonarSim(kind, node, parent) {
  Configure();
}

SidescanSim::SidescanSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent)
    : ScanningSonarSim(kind, node, line, parent) {
  Configure();
}

void SidescanSim::Configure() {
  // The kind's name picks the picture, so a kind with any other name gets the sidescan targets and
  // no detection section.
  if (std::string(Kind().name) == SubBottomKind().name) {
    sideTargets = {{0, 10.0, 0.4, 230}, {1, 10.0, 0.25, 250}, {0, 14.0, 0.4, 180}};
    detections = {10.0};
  } else {
    sideTargets = {{0, 5.0, 0.3, 200}, {0, 12.0, 0.3, 220}, {1, 8.0, 0.3, 210}, {1, 20.0, 0.3, 240}};
  }
}

// Hides the base's Level rather than overriding it: the first argument is a channel here and a
// bearing there. A call through a ScanningSonarSim reference reads the base's targets instead.
uint8_t SidescanSim::Level(int channel, uint32_t sample, uint16_t adInterval) const {
  const double range = (sample + 0.5) * adInterval * 0.64e-6 * vos / 2.0;
  uint8_t level = kBackground;
  for (const SideTarget &t : sideTargets)
    if (t.channel == channel && std::fabs(range - t.rangeM) <= t.halfDepthM) level = std::max(level, t.level);
  return level;
}

TConMsg SidescanSim::Build(uint16_t ctrls, int bearing, bool both, int channel) const {
  const std::array<uint8_t, kParamsLen> &p = Params();
  const bool eightBit = ctrls & kAdc8On;
  const uint16_t bins = U16(p, kPrmBins);
  const uint16_t interval = U16(p, kPrmAdInterval);
  // Bytes of one channel's samples.
  const size_t perChannel = eightBit ? bins : (size_t(bins) + 1) / 2;
  const size_t dataBytes = both ? 2 * perChannel : perChannel;
  const size_t sections = detections.empty() ? 0 : kDetectionLen;
  TConMsg m = Reply(mtHeadData, kReplyHdr + dataBytes + sections);
  const MutableByteSpan b = m.MutableBytes().subspan(kMsgHdrLen);
  StoreLE<uint16_t>(b, 0, uint16_t(kReplyHdr + dataBytes + sections));
  b[2] = p[kPrmHeadType] ? p[kPrmHeadType] : 3;
  if (sections) b[3] = uint8_t(b[3] | kSectionsFollow);
  StoreLE<uint16_t>(b, 5, ctrls);
  StoreLE<uint16_t>(b, 7, U16(p, kPrmRange));
  StoreLE<uint32_t>(b, 9, U32(p, kPrmTxFreq + 4 * size_t(channel)));
  b[13] = p[kPrmGain + size_t(channel)];
  StoreLE<uint16_t>(b, 14, U16(p, kPrmSlope + 2 * size_t(channel)));
  b[16] = p[kPrmAdSpan + size_t(channel)];
  b[17] = p[kPrmAdLow + size_t(channel)];
  StoreLE<uint16_t>(b, 18, interval);
  StoreLE<uint16_t>(b, 22, 1600);
  StoreLE<uint16_t>(b, 24, 4800);
  b[26] = p[kPrmStep];
  StoreLE<uint16_t>(b, 27, uint16_t(bearing));
  // Counts the samples only, while the length at byte 0 includes the detection section, which
  // therefore starts this many bytes after the header.
  StoreLE<uint16_t>(b, 29, uint16_t(dataBytes));
  uint8_t *s = b.data() + kReplyHdr;
  for (uint32_t i = 0; i < bins; ++i) {
    if (both && eightBit) {
      s[2 * i] = Level(0, i, interval);
      s[2 * i + 1] = Level(1, i, interval);
    } else if (both) {
      // One byte a sample pair: channel 0 in the high nibble, channel 1 in
      // the low one.
      const uint8_t l0 = Level(0, i, interval) >> 4, l1 = Level(1, i, interval) >> 4;
      // At 10 m the default profiler picture has levels 230 and 250, nibbles 14 and 15, sent as
      // 0xEF. An odd bin count leaves the last byte unfilled: 5 bins reserve 6 bytes and use 5.
      if (i < dataBytes) s[i] = uint8_t(l0 << 4 | l1);
    } else if (eightBit) {
      s[i] = Level(channel, i, interval);
    } else {
      const uint8_t l = Level(channel, i, interval) >> 4;
      s[i / 2] |= uint8_t(i % 2 == 0 ? l << 4 : l);
    }
  }
  if (sections) {
    uint8_t *d = s + dataBytes;
    d[0] = kDetectionTag;
    // The section keeps its full length whatever the count: 11 bytes and 20 values of 4 bytes make
    // 91. A longer list is cut so that the writes stay inside it.
    const size_t n = std::min(detections.size(), kMaxDetections);
    StoreLE<uint16_t>(MutableByteSpan(d, kDetectionLen), 9, uint16_t(n));
    for (size_t k = 0; k < n; ++k) {
      // A range goes out as two-way time in counts of 640 ns: 10 m at 1500 m/s is 13.33 ms, or
      // 20833.
      const double counts = detections[k] * 2 / vos / 0.64e-6;
      StoreLE<uint32_t>(MutableByteSpan(d, kDetectionLen), 11 + 4 * k, uint32_t(std::lround(counts)));
    }
  }
  return m;
}

TConMsg SidescanSim::NextLine() {
  const uint16_t ctrls = U16(Params(), kPrmControls);
  // Interleaving wins when the ping-pong bit is set as well, and leaves nextSide_ as it was. The
  // header then carries channel 0's frequency and gain for both.
  if (ctrls & kToggleAdcMux) return Build(ctrls, 0, true, 0);
  if (ctrls & kPingPong) {
    const int side = nextSide_;
    nextSide_ = 1 - nextSide_;
    // The channel bit is rewritten for each line, so the header names the side sent even though
    // the commanded bit stays the same.
    const uint16_t c = uint16_t(side ? ctrls | kChan2 : ctrls & ~kChan2);
    return Build(c, side ? 4800 : 1600, false, side);
  }
  const int side = (ctrls & kChan2) ? 1 : 0;
  return Build(ctrls, side ? 4800 : 1600, false, side);
}

std::vector<TConMsg> SidescanSim::DataReply() {
  std::vector<TConMsg> out{NextLine()};
  // lines_ advances only while aux sending is on, since the earlier tests cut the condition short.
  // With auxEvery 3 the record follows the third line, then the sixth.
  if (auxEvery > 0 && !auxText.empty() && ++lines_ % auxEvery == 0) out.push_back(AuxMessage(Node(), auxText));
  return out;
}

} // namespace headsim
