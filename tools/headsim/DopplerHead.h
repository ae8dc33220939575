#pragma once
// A simulated four-beam Doppler log. Each data request is answered with one
// ping record whose counts are made from a chosen velocity and altitude by
// running the log's formulas backwards: the radial speed along each beam
// gives the Doppler-shifted frequency, the frequency the clock counts over
// the valid cycles, and the slant range the echo's detection time. Its
// user configuration carries the default parameter block, so the program
// decodes with the geometry and constants the counts were made with.

#include "instruments/doppler/DopplerProcessor.h"
#include "tools/headsim/HeadSim.h"

#include <array>

namespace headsim {

const HeadKind &DopplerLogKind(); // "doppler-log", node 70

class DopplerSim : public HeadSim {
public:
  explicit DopplerSim(TNodes node = 70, QObject *parent = nullptr);
  DopplerSim(TNodes node, HeadLine &line, QObject *parent = nullptr);

  // Velocity of the log (x, y, z as the solver gives them, m/s), height
  // above the seabed (m), the first message time (ms of the day) and the
  // step between pings (ms).
  std::array<double, 3> velocity{0, 0, 0};
  double altitude = 10;
  uint32_t msgTime = 0;
  uint32_t stepMs = 250;
  // Beams without bottom (their bottom counts zero).
  std::array<bool, 4> noBottom{};
  TDopplerParamBlock params = TDopplerParamBlock::Defaults();

  // The next ping record (the message time advances).
  TDopplerData NextRecord();
  std::vector<TConMsg> DataReply() override;
  // Parameter blocks the program sent (type 28).
  int paramsReceived = 0;

protected:
  // A parameter block (type 28) becomes the head's own.
  void Handle(const TConMsg &cmd) override;

private:
  void Init();
};

} // namespace headsim
