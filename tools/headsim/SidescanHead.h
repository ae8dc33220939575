#pragma once
// A simulated sidescan head, and the dual-frequency sub-bottom profiler head
// (the same head with two frequencies looking down). It takes the sonar
// commands as the scanning sonar does and answers each data request with a
// line of a known picture:
//   - both sides interleaved in one line (head-control bit 6), the samples
//     of channel 0 and 1 alternating (8-bit) or packed as nibbles (4-bit);
//   - both sides as alternate lines (bit 11), port (bearing 1600) then
//     starboard (4800);
//   - one side (bit 7 chooses starboard).
// Targets sit at set ranges on each channel over a flat low background;
// Level(channel, sample, interval) is the expected sample. A line may carry
// a detection section (the first detection is the seabed, which gives the
// altitude), and the head can send aux text or binary aux records.

#include "tools/headsim/ScanningSonar.h"

#include <string>
#include <vector>

namespace headsim {

const HeadKind &SidescanKind();  // "sidescan", node 10, head type 3
const HeadKind &SubBottomKind(); // "sub-bottom", node 15, head type 3

struct SideTarget {
  int channel;       // 0 port / low frequency, 1 starboard / high frequency
  double rangeM;     // centre range, metres
  double halfDepthM; // range either side that sees it
  uint8_t level;     // 8-bit level
};

class SidescanSim : public ScanningSonarSim {
public:
  // The sub-bottom kind plays a profiler picture: the seabed on both
  // frequencies, a buried layer on the low one only.
  explicit SidescanSim(const HeadKind &kind = SidescanKind(), TNodes node = 0, QObject *parent = nullptr);
  SidescanSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent = nullptr);

  std::vector<SideTarget> sideTargets;
  // Ranges (metres) of the detections each line reports; empty: no section.
  std::vector<double> detections;

  uint8_t Level(int channel, uint32_t sample, uint16_t adInterval) const;
  // The next line the head sends (a side of alternate lines advances).
  TConMsg NextLine();
  // Sends an aux record (text or binary) as the head does.
  // The aux record sent after every n-th line (0: none).
  std::string auxText;
  int auxEvery = 0;

  std::vector<TConMsg> DataReply() override;

private:
  void Configure();
  TConMsg Build(uint16_t ctrls, int bearing, bool both, int channel) const;

  int nextSide_ = 0;
  int lines_ = 0;
};

} // namespace headsim
