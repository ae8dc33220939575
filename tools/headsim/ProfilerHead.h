#pragma once
// A simulated profiling sonar head (head type 5) and its slave: a head that
// takes the profiler's parameter and gain messages and answers each data
// request with one profile line of a known scene, a flat floor at a depth
// below the surface reference and a pipe of known diameter lying on it.
//
// The scene is in the vessel frame in metres: x to the right, y downwards.
// The head sits at its mounting position and sweeps from the parameters'
// left limit to their right limit in steps of their step size (bearings in
// 1/6400 turn; bearing 0 points up, 1600 left, 3200 down, 4800 right, as
// the profile plot draws them). Each point is the two-way time to the
// nearest surface along the ray, in microseconds, or in units of 10
// microseconds (header flag bit 6) when a time would not fit 16 bits.
// A line carries a timing section; every n-th line can report a ping or a
// scan synchronisation error there, and the head can send aux text. The
// vessel can be rolled about a point of its frame: the head moves with the
// roll and its beams turn with it, and the lines can carry the roll as the
// roll sensor reads it.

#include "tools/headsim/HeadSim.h"

#include <array>
#include <functional>
#include <string>

namespace headsim {

const HeadKind &ProfilerKind();      // "profiler", node 20
const HeadKind &ProfilerSlaveKind(); // "profiler-slave", node 21

struct ProfilerScene {
  double floorDepthM = 10.0;
  bool pipe = true;
  double pipeXM = 0.0;        // centre, metres right of the reference
  double pipeDiameterM = 1.0; // lies on the floor
};

// What a profiler line carries, for building one field by field (tests
// build damaged lines from it too).
struct ProfilerLineSpec {
  TNodes src = 20;
  uint16_t controls = 0x0004; // header word: bit 2 bearings increase, bit 6 tenths
  uint16_t rangeWord = 20;
  uint16_t startUp = 0, startDown = 0; // start bearing with bit 2 set / clear
  uint8_t step = 16;
  std::vector<uint16_t> times;
  bool timing = true;
  int32_t startMs = 0, endMs = 0;
  uint8_t timingFlags = 0;         // bit 0 ping sync error, bit 1 scan sync error
  std::vector<int16_t> rolls;      // a roll section (1/100 degree) when not empty
  std::vector<uint16_t> pingTimes; // a ping-time section when not empty
};
TConMsg BuildProfilerLine(const ProfilerLineSpec &spec);

class ProfilerSim : public HeadSim {
public:
  static constexpr size_t kParamsLen = 67;

  explicit ProfilerSim(const HeadKind &kind = ProfilerKind(), TNodes node = 0, QObject *parent = nullptr);
  ProfilerSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent = nullptr);

  ProfilerScene scene;
  double mountXM = 0, mountYM = 0; // the head in the vessel frame
  double vos = 1475;
  int syncErrorEvery = 0;
  std::string auxText;
  int auxEvery = 0;
  int32_t msOfDay = 36000000; // the first line's start; each line takes lineMs
  int32_t lineMs = 200;
  // The line's start (milliseconds of the day) from this clock when set:
  // heads pinging in step stamp their lines from one clock.
  std::function<int32_t()> lineClock;
  // The vessel rolled rollDeg, starboard down, about (rollCentreXM,
  // rollCentreYM) of its frame; rollSection: each line carries the roll.
  double rollDeg = 0, rollCentreXM = 0, rollCentreYM = 0;
  bool rollSection = false;
  // Lines sent for each data request: more than one puts a head's lines out
  // of turn with its partner's, as a busy pair's lines arrive.
  int linesPerRequest = 1;

  const std::array<uint8_t, kParamsLen> &Params() const { return params_; }
  int ParamsReceived() const { return paramsReceived_; }
  int GainsReceived() const { return gainsReceived_; }
  // The range in metres along a bearing of the head to the scene, the head
  // and its beams rolled with the vessel (0: nothing within 200 m).
  double RangeAt(int32_t bearing) const;
  TConMsg NextLine();
  std::vector<TConMsg> DataReply() override;
  void Command(const TConMsg &cmd) { Handle(cmd); }

protected:
  void Handle(const TConMsg &cmd) override;

private:
  void Configure();
  std::array<uint8_t, kParamsLen> params_{};
  int paramsReceived_ = 0;
  int gainsReceived_ = 0;
  int lines_ = 0;
};

} // namespace headsim
