/*
 * Answers data requests with profile lines computed by tracing beams into a scene of a flat floor
 * and a pipe. Configure gives the head a usable sweep, and Handle overwrites it as parameter and
 * gain messages arrive. For each request DataReply calls NextLine, which reads the sweep from
 * params_, gets a range per bearing from RangeAt, turns ranges into two-way times and has
 * BuildProfilerLine lay out the bytes. The line count lines_ advances with every line and sets
 * both the time stamps and the periodic extras.
 */
#include "tools/headsim/ProfilerHead.h"

#include "core/base/Bytes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace headsim {

namespace {

constexpr uint8_t kPrfSubParams = 29, kPrfSubGain = 30;
constexpr size_t kPrfHdr = 3; // the line header in the body
constexpr double kPrfMaxRangeM = 200;

uint16_t PrfU16(const std::array<uint8_t, ProfilerSim::kParamsLen> &p, size_t at) {
  return uint16_t(p[at] | p[at + 1] << 8);
}

} // namespace

const HeadKind &ProfilerKind() {
  static const HeadKind kind = {"profiler", 20, 15, 5, 0x31, 0x8000, 0x3C3C, 248, 0, 1};
  return kind;
}

const HeadKind &ProfilerSlaveKind() {
  static const HeadKind kind = {"profiler-slave", 21, 15, 5, 0x31, 0x8000, 0x3C3C, 248, 0, 1};
  return kind;
}

TConMsg BuildProfilerLine(const ProfilerLineSpec &s) {
  const size_t n = s.times.size();
  // The size must match what is written below: 27 bytes up to the first point, two per point, then
  // the optional sections. Three points with timing take 27 + 6 + 10 = 43 bytes.
  size_t body = 27 + 2 * n;
  if (s.timing) body += 10;
  if (!s.pingTimes.empty()) body += 1 + 2 * s.pingTimes.size();
  if (!s.rolls.empty()) body += 1 + 2 * s.rolls.size();
  TConMsg msg = ReplyFrom(s.src, mtHeadData, std::vector<uint8_t>(body));
  const MutableByteSpan b = msg.MutableBytes().subspan(kMsgHdrLen);
  StoreLE(b, 0, uint16_t(body));
  b[2] = 5;
  StoreLE(b, kPrfHdr + 2, s.controls);
  StoreLE(b, kPrfHdr + 4, s.rangeWord);
  StoreLE(b, kPrfHdr + 15, s.startUp);
  StoreLE(b, kPrfHdr + 17, s.startDown);
  b[kPrfHdr + 19] = s.step;
  StoreLE(b, kPrfHdr + 22, uint16_t(n));
  size_t at = 27;
  for (uint16_t t : s.times) {
    StoreLE(b, at, t);
    at += 2;
  }
  if (s.timing) {
    b[at] = 1;
    StoreLE(b, at + 1, s.startMs);
    StoreLE(b, at + 5, s.endMs);
    b[at + 9] = s.timingFlags;
    at += 10;
  }
  if (!s.pingTimes.empty()) {
    b[at++] = 7;
    for (uint16_t t : s.pingTimes) {
      StoreLE(b, at, t);
      at += 2;
    }
  }
  if (!s.rolls.empty()) {
    // The section is an identifying byte followed by the values, with no count of its own;
    // NextLine supplies one roll per point.
    b[at++] = 13;
    for (int16_t r : s.rolls) {
      StoreLE(b, at, r);
      at += 2;
    }
  }
  return msg;
}

ProfilerSim::ProfilerSim(const HeadKind &kind, TNodes node, QObject *parent) : HeadSim(kind, node, parent) {
  Configure();
}

ProfilerSim::ProfilerSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent)
    : HeadSim(kind, node, line, parent) {
  Configure();
}

void ProfilerSim::Configure() {
  auto put32 = [this](size_t at, uint32_t v) { StoreLE<uint32_t>(MutableByteSpan(userCfg_), at, v); };
  // Two frequencies fitted (the head may switch channel), each a band of
  // two ends in hertz: channel 0 transmits and receives about 600 kHz,
  // channel 1 about 1100 kHz.
  put32(76, 590000);
  put32(80, 610000);
  put32(47, 590000);
  put32(51, 610000);
  put32(119, 1090000);
  put32(123, 1110000);
  put32(90, 1090000);
  put32(94, 1110000);
  put32(98, 1);
  // Until the program sends parameters the head sweeps 45 degrees either
  // side of straight down in steps of 8.
  StoreLE<uint16_t>(MutableByteSpan(params_), 0, 0x0004);
  params_[2] = 5;
  // 2400 and 4000 lie 800 units, or 45 degrees, either side of 3200. With a step of 8 the line has
  // 1600 / 8 + 1 = 201 points.
  StoreLE<uint16_t>(MutableByteSpan(params_), 23, 2400);
  StoreLE<uint16_t>(MutableByteSpan(params_), 25, 4000);
  params_[36] = 8;
}

void ProfilerSim::Handle(const TConMsg &cmd) {
  if (cmd.Type() == mtHeadCommand && cmd.Size() > kMsgHdrLen) {
    const ByteSpan body = cmd.Body();
    if (body[0] == kPrfSubParams && body.size() >= 1 + kParamsLen) {
      std::copy_n(body.begin() + 1, kParamsLen, params_.begin());
      ++paramsReceived_;
    } else if (body[0] == kPrfSubGain && body.size() >= 17) {
      // Gains replace the last 16 of the 67 parameter bytes, 51 to 66, so a later full parameter
      // message overwrites them again.
      std::copy_n(body.begin() + 1, 16, params_.begin() + 51);
      ++gainsReceived_;
    }
  }
  HeadSim::Handle(cmd);
}

double ProfilerSim::RangeAt(int32_t bearing) const {
  // Rolling turns the beams: a beam lies at its bearing less the roll. The
  // head turns with the vessel about the roll's centre (x right, y down).
  const double roll = rollDeg * std::numbers::pi / 180;
  // The minus signs on the next line make bearing 0 point up and 1600 left, since y grows
  // downwards.
  const double theta = bearing * 2 * std::numbers::pi / 6400.0 - roll;
  const double dx = -std::sin(theta), dy = -std::cos(theta);
  const double ax = mountXM - rollCentreXM, ay = mountYM - rollCentreYM;
  const double headX = rollCentreXM + ax * std::cos(roll) - ay * std::sin(roll);
  const double headY = rollCentreYM + ay * std::cos(roll) + ax * std::sin(roll);
  double best = 0;
  auto take = [&best](double r) {
    if (r > 1e-9 && r < kPrfMaxRangeM && (best == 0 || r < best)) best = r;
  };
  // Only a beam heading down can meet the floor; the small limit also keeps the division away from
  // zero.
  if (dy > 1e-12) take((scene.floorDepthM - headY) / dy);
  if (scene.pipe && scene.pipeDiameterM > 0) {
    const double rad = scene.pipeDiameterM / 2;
    const double cx = scene.pipeXM - headX, cy = scene.floorDepthM - rad - headY;
    // |t d - c|^2 = rad^2
    const double bq = dx * cx + dy * cy;
    // The direction has unit length, so the hits are at bq plus or minus the root of disc, and a
    // negative disc is a miss. Straight down from the origin to a 1 m pipe on a 10 m floor, bq is
    // 9.5 and disc 0.25, giving 9.0 m, which beats the floor's 10.
    const double disc = bq * bq - (cx * cx + cy * cy - rad * rad);
    if (disc >= 0) take(bq - std::sqrt(disc));
  }
  return best;
}

TConMsg ProfilerSim::NextLine() {
  ProfilerLineSpec s;
  s.src = Node();
  const uint16_t ctrls = PrfU16(params_, 0);
  const int32_t left = PrfU16(params_, 23), right = PrfU16(params_, 25);
  const uint8_t step = std::max<uint8_t>(params_[36], 1);
  // Wrapping lets a sweep cross bearing 0: from 6000 to 400 the span is 800, not -5600.
  const int32_t span = ((right - left) % 6400 + 6400) % 6400;
  const int count = std::min(span / step + 1, 800);
  // Bit 2 of the control word sweeps from the left limit upwards.
  const bool up = (ctrls & 0x0004) != 0;
  std::vector<double> ranges(static_cast<size_t>(count));
  double longest = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t b = up ? (left + i * step) % 6400 : ((right - i * step) % 6400 + 6400) % 6400;
    ranges[size_t(i)] = RangeAt(b);
    longest = std::max(longest, ranges[size_t(i)]);
  }
  // The longest time sets the unit for the whole line. At 1475 m/s, 60 m takes 81356 microseconds,
  // which does not fit 16 bits, so it is sent as 8136.
  const bool tenths = longest * 2 / vos * 1e6 > 65535;
  // Bit 6 is cleared first so that it reflects this line's unit, not what the parameters held.
  s.controls = uint16_t((ctrls & ~0x0040) | (tenths ? 0x0040 : 0));
  s.rangeWord = PrfU16(params_, 21);
  s.startUp = uint16_t(left);
  s.startDown = uint16_t(right);
  s.step = step;
  for (double r : ranges)
    s.times.push_back(uint16_t(std::min(65535.0, std::round(r * 2 / vos * 1e6 / (tenths ? 10 : 1)))));
  // lines_ is still the count of earlier lines here, so the first line starts at msOfDay itself.
  s.startMs = lineClock ? lineClock() : msOfDay + lines_ * lineMs;
  s.endMs = s.startMs + lineMs - 1;
  if (rollSection) s.rolls.assign(ranges.size(), int16_t(std::lround(rollDeg * 100)));
  ++lines_;
  if (syncErrorEvery > 0 && lines_ % syncErrorEvery == 0) s.timingFlags = 3;
  return BuildProfilerLine(s);
}

std::vector<TConMsg> ProfilerSim::DataReply() {
  std::vector<TConMsg> out{NextLine()};
  for (int i = 1; i < linesPerRequest; ++i) out.push_back(NextLine());
  if (auxEvery > 0 && lines_ % auxEvery == 0 && !auxText.empty()) {
    std::vector<uint8_t> body(2 + auxText.size());
    StoreLE(MutableByteSpan(body), 0, uint16_t(auxText.size()));
    std::copy(auxText.begin(), auxText.end(), body.begin() + 2);
    out.push_back(ReplyFrom(Node(), mtAuxData, body));
  }
  return out;
}

} // namespace headsim
