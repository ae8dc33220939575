#pragma once
// A simulated mechanically scanning imaging sonar: a digital two-channel
// sonar head that takes the sonar command messages (parameters, gain,
// reverse scan) and answers each data request with one scan line at its
// current bearing, then steps its motor. The picture is known: a few point
// targets at set ranges and bearings over a flat low background, so tests of
// the node and of the plotters can say exactly which samples are bright.
//
// The head reads the parameter record at its own offsets (it is the far end
// of the protocol, written from the record's table, not from the node's
// code).

#include "tools/headsim/HeadSim.h"

#include <array>
#include <cstdint>
#include <vector>

namespace headsim {

// The parameter record the program sends, at the offsets of its table.
namespace prm {
constexpr size_t kPrmControls = 0, kPrmHeadType = 2, kPrmTxFreq = 3, kPrmRange = 21, kPrmLeft = 23, kPrmRight = 25,
                 kPrmStep = 36, kPrmAdInterval = 37, kPrmBins = 39, kPrmAdSpan = 51, kPrmAdLow = 53, kPrmGain = 55,
                 kPrmSlope = 59, kPrmGainSection = 51, kGainSectionLen = 16;
// Head-control bits the heads act on.
constexpr uint16_t kAdc8On = 1u << 0, kCont = 1u << 1, kMotOff = 1u << 4, kToggleAdcMux = 1u << 6, kChan2 = 1u << 7,
                   kPingPong = 1u << 11;
// Bytes of a scan reply's body before the samples.
constexpr size_t kReplyHdr = 31;
inline uint16_t U16(const std::array<uint8_t, 67> &p, size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }
inline uint32_t U32(const std::array<uint8_t, 67> &p, size_t at) {
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}
} // namespace prm

// The kind this head plays: board 15, configuration head type 1.
const HeadKind &ScanningSonarKind();

struct SonarTarget {
  double rangeM;     // centre range, metres
  int32_t bearing;   // 1/6400 turn
  int32_t halfWidth; // bearings either side that see it
  double halfDepthM; // range either side that sees it
  uint8_t level;     // 8-bit sample level
};

class ScanningSonarSim : public HeadSim {
public:
  static constexpr size_t kParamsLen = 67;
  static constexpr uint8_t kBackground = 10;

  explicit ScanningSonarSim(TNodes node = 0, QObject *parent = nullptr);
  ScanningSonarSim(TNodes node, HeadLine &line, QObject *parent = nullptr);

  // The picture: the default has three targets (5 m at 800, 10 m at 3200,
  // 20 m at 5600).
  std::vector<SonarTarget> targets;
  // The head's speed of sound, m/s.
  double vos = 1500;

  // The record the program last gave (all zero before any).
  const std::array<uint8_t, kParamsLen> &Params() const { return params_; }
  int ParamsReceived() const { return paramsReceived_; }
  int GainsReceived() const { return gainsReceived_; }
  int32_t Bearing() const { return bearing_; }
  void SetBearing(int32_t b) { bearing_ = b; }

  // The 8-bit level of sample i of a line at a bearing, for an AD interval
  // in counts of 640 ns.
  uint8_t Level(int32_t bearing, uint32_t sample, uint16_t adInterval) const;
  // The scan line the head sends at its bearing now, without moving.
  TConMsg ScanLine() const;
  // A command handed over directly (a test without a terminal): the head
  // acts on it as on one read from its line.
  void Command(const TConMsg &cmd) { Handle(cmd); }

  std::vector<TConMsg> DataReply() override;

protected:
  // A head of another kind that takes the same commands.
  ScanningSonarSim(const HeadKind &kind, TNodes node, QObject *parent);
  ScanningSonarSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent);
  void Handle(const TConMsg &cmd) override;

private:
  void Configure();
  void Step();

  std::array<uint8_t, kParamsLen> params_{};
  int paramsReceived_ = 0;
  int gainsReceived_ = 0;
  int32_t bearing_ = 0;
  int dir_ = 1;
};

} // namespace headsim
