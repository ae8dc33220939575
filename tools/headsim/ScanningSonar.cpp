/*
 * Plays a scanning sonar head: commands change a stored parameter record, and data requests are
 * answered from that record and the known picture. Handle copies parameters and gains into params_
 * and then passes the command on to HeadSim. DataReply builds a line with ScanLine, which asks
 * Level for each sample, and only then lets Step move bearing_, so a line carries the bearing it
 * was taken at. Before the first parameter record params_ is zero, so a line has no samples and
 * the motor stays put.
 */
#include "tools/headsim/ScanningSonar.h"

#include <algorithm>
#include <cmath>

namespace headsim {

namespace {

using namespace prm;
// Sonar command sub-types.
constexpr uint8_t kSubParams = 29, kSubGain = 30, kSubReverse = 15;

// The % operator keeps the sign of the dividend, so a turn is added before the second one: -100
// stays -100, then becomes 6300.
int32_t Wrap6400(int32_t b) { return ((b % 6400) + 6400) % 6400; }

} // namespace

const HeadKind &ScanningSonarKind() {
  static const HeadKind kind = {"scanning-sonar", 2, 15, 1, 0x21, 0x9000, 0x5A5A, 248, 0, 1};
  return kind;
}

ScanningSonarSim::ScanningSonarSim(TNodes node, QObject *parent) : HeadSim(ScanningSonarKind(), node, parent) {
  Configure();
}

ScanningSonarSim::ScanningSonarSim(TNodes node, HeadLine &line, QObject *parent)
    : HeadSim(ScanningSonarKind(), node, line, parent) {
  Configure();
}

ScanningSonarSim::ScanningSonarSim(const HeadKind &kind, TNodes node, QObject *parent) : HeadSim(kind, node, parent) {
  Configure();
}

ScanningSonarSim::ScanningSonarSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent)
    : HeadSim(kind, node, line, parent) {
  Configure();
}

// Not virtual: the sidescan heads' own Configure runs after this one and sets only their picture,
// so the bands and fitted flags written here hold for them too.
void ScanningSonarSim::Configure() {
  targets = {{5.0, 800, 48, 0.3, 200}, {10.0, 3200, 48, 0.3, 220}, {20.0, 5600, 48, 0.3, 240}};
  auto put32 = [this](size_t at, uint32_t v) { StoreLE<uint32_t>(MutableByteSpan(userCfg_), at, v); };
  auto put16 = [this](size_t at, uint16_t v) { StoreLE<uint16_t>(MutableByteSpan(userCfg_), at, v); };
  // Receive and transmit bands of the two channels (675 and 325 kHz).
  put32(47, 670000);
  put32(51, 680000);
  put32(76, 670000);
  put32(80, 680000);
  put32(90, 320000);
  put32(94, 330000);
  put32(119, 320000);
  put32(123, 330000);
  put32(98, 1);   // second channel fitted
  put16(65, 120); // slopes
  put16(108, 140);
  put16(145, 1); // tilt fitted
}

void ScanningSonarSim::Handle(const TConMsg &cmd) {
  if (cmd.Type() == mtHeadCommand && cmd.Size() > kMsgHdrLen) {
    const ByteSpan body = cmd.Body();
    switch (body[0]) {
    case kSubParams:
      if (body.size() >= 1 + kParamsLen) {
        std::copy_n(body.begin() + 1, kParamsLen, params_.begin());
        ++paramsReceived_;
        // A bearing outside the new sector starts again at its left end.
        const int32_t left = U16(params_, kPrmLeft), right = U16(params_, kPrmRight);
        const int32_t span = Wrap6400(right - left), off = Wrap6400(bearing_ - left);
        // Left 6000 and right 400 span 800 across zero; a bearing of 3200 is 3600 past the left
        // end, so it moves to 6000. A continuous scan has no sector to leave and keeps its
        // bearing.
        if (!(U16(params_, kPrmControls) & kCont) && off > span) bearing_ = left;
      }
      break;
    case kSubGain:
      if (body.size() >= 1 + kGainSectionLen) {
        // Overwrites bytes 51 to 66, the end of the stored record; the parameters before them stay
        // as the last full record set them.
        std::copy_n(body.begin() + 1, kGainSectionLen, params_.begin() + kPrmGainSection);
        ++gainsReceived_;
      }
      break;
    case kSubReverse:
      dir_ = -dir_;
      break;
    default:
      break;
    }
  }
  HeadSim::Handle(cmd);
}

// With an interval of 100 at 1500 m/s, sample 104 lies at 104.5 * 64 us * 750 m/s = 5.016 m,
// inside the default 5 m target. Where targets overlap the brightest wins.
uint8_t ScanningSonarSim::Level(int32_t bearing, uint32_t sample, uint16_t adInterval) const {
  // Sample i is centred on the two-way time (i + 0.5) intervals of 640 ns.
  const double range = (sample + 0.5) * adInterval * 0.64e-6 * vos / 2.0;
  uint8_t level = kBackground;
  for (const SonarTarget &t : targets) {
    // Bearings 6390 and 10 differ by 6380 here; the next step takes the short way round, 20.
    int32_t d = std::abs(Wrap6400(bearing) - Wrap6400(t.bearing));
    d = std::min(d, 6400 - d);
    if (d <= t.halfWidth && std::fabs(range - t.rangeM) <= t.halfDepthM) level = std::max(level, t.level);
  }
  return level;
}

TConMsg ScanningSonarSim::ScanLine() const {
  const uint16_t ctrls = U16(params_, kPrmControls);
  const bool eightBit = ctrls & kAdc8On;
  const int ch = (ctrls & kChan2) ? 1 : 0;
  const uint16_t bins = U16(params_, kPrmBins);
  const uint16_t interval = U16(params_, kPrmAdInterval);
  // Two 4-bit samples share a byte, rounded up: 5 bins take 3 bytes.
  const size_t dataBytes = eightBit ? bins : (size_t(bins) + 1) / 2;
  TConMsg m = Reply(mtHeadData, kReplyHdr + dataBytes);
  const MutableByteSpan b = m.MutableBytes().subspan(kMsgHdrLen);
  StoreLE<uint16_t>(b, 0, uint16_t(kReplyHdr + dataBytes));
  b[2] = params_[kPrmHeadType] ? params_[kPrmHeadType] : 17;
  StoreLE<uint16_t>(b, 5, ctrls);
  StoreLE<uint16_t>(b, 7, U16(params_, kPrmRange));
  StoreLE<uint32_t>(b, 9, U32(params_, kPrmTxFreq + 4 * size_t(ch)));
  b[13] = params_[kPrmGain + size_t(ch)];
  StoreLE<uint16_t>(b, 14, U16(params_, kPrmSlope + 2 * size_t(ch)));
  b[16] = params_[kPrmAdSpan + size_t(ch)];
  b[17] = params_[kPrmAdLow + size_t(ch)];
  StoreLE<uint16_t>(b, 18, interval);
  StoreLE<uint16_t>(b, 22, U16(params_, kPrmLeft));
  StoreLE<uint16_t>(b, 24, U16(params_, kPrmRight));
  b[26] = params_[kPrmStep];
  StoreLE<uint16_t>(b, 27, uint16_t(Wrap6400(bearing_)));
  StoreLE<uint16_t>(b, 29, uint16_t(dataBytes));
  // In 4-bit lines even samples take the high nibble. Both are OR-ed in, so the body must start
  // out zeroed. A level of 200 (0xC8) is sent as 12, the background of 10 as 0.
  for (uint32_t i = 0; i < bins; ++i) {
    const uint8_t level = Level(bearing_, i, interval);
    if (eightBit)
      b[kReplyHdr + i] = level;
    else
      b[kReplyHdr + i / 2] |= uint8_t(i % 2 == 0 ? (level >> 4) << 4 : level >> 4);
  }
  return m;
}

void ScanningSonarSim::Step() {
  const uint16_t ctrls = U16(params_, kPrmControls);
  const int32_t step = params_[kPrmStep];
  if ((ctrls & kMotOff) || step == 0) return;
  if (ctrls & kCont) {
    bearing_ = Wrap6400(bearing_ + dir_ * step);
    return;
  }
  // Working on the offset from the left end lets a sector lie across zero. With left 6000, right
  // 400 and step 32, a head at 380 goes from offset 780 to 812, is held at 800, stands at 400 and
  // turns back.
  const int32_t left = U16(params_, kPrmLeft);
  const int32_t span = Wrap6400(U16(params_, kPrmRight) - left);
  int32_t off = Wrap6400(bearing_ - left) + dir_ * step;
  if (off > span) {
    off = span;
    dir_ = -1;
  } else if (off < 0) {
    off = 0;
    dir_ = 1;
  }
  bearing_ = Wrap6400(left + off);
}

std::vector<TConMsg> ScanningSonarSim::DataReply() {
  std::vector<TConMsg> out{ScanLine()};
  Step();
  return out;
}

} // namespace headsim
