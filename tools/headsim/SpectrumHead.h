#pragma once
// A simulated head swept as a spectrum analyser. It takes the sweep command
// (head command 6: start, step and stop as DDS words of the 32 MHz clock,
// gains, second channel) and answers each data request with one spectrum
// reply: for every step the minimum, maximum and average raw level of a
// synthetic spectrum, a flat floor with one tone. Level(hz) is the average
// the head reports at a frequency.

#include "tools/headsim/HeadSim.h"

namespace headsim {

const HeadKind &SpectrumKind(); // "spectrum", node 2

class SpectrumSim : public HeadSim {
public:
  explicit SpectrumSim(TNodes node = 0, QObject *parent = nullptr);
  SpectrumSim(TNodes node, HeadLine &line, QObject *parent = nullptr);

  static constexpr uint32_t kIntermediateHz = 455000;
  // The tone (Hz, as the window shows frequencies), its half width and
  // level, and the floor.
  double toneHz = 150000;
  double toneHalfWidthHz = 2000;
  uint8_t toneLevel = 240;
  uint8_t floorLevel = 100;

  uint8_t Level(double hz) const;
  // The sweep last commanded (words as sent); none before a command.
  bool HasSweep() const { return hasSweep_; }
  uint32_t startWord = 0, stepWord = 0, stopWord = 0;
  uint8_t gain = 0;
  int sweeps = 0;

  std::vector<TConMsg> DataReply() override;
  // Takes a command without a terminal, as from the line.
  void Command(const TConMsg &cmd) { Handle(cmd); }

protected:
  void Handle(const TConMsg &cmd) override;

private:
  bool hasSweep_ = false;
};

} // namespace headsim
