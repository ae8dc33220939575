#pragma once
// A simulated head that the program can reprogram: a HeadSim whose flash,
// sector store and FPGA are a FlashModel. It reports the version its code
// header (or version sector) holds, starts with the configuration last
// programmed into it, and, when a power cut is switched on, goes silent in
// the middle of a message and comes back unconfigured.

#include "tools/headsim/FlashModel.h"
#include "tools/headsim/HeadSim.h"

namespace headsim {

class ProgrammableHead : public HeadSim {
public:
  // The head's code starts as the kind's (its version word, code size and
  // sum in the header where its firmware format puts it).
  ProgrammableHead(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent = nullptr);
  explicit ProgrammableHead(const HeadKind &kind, TNodes node = 0, QObject *parent = nullptr);

  FlashModel &Flash() { return flash_; }
  // A new flash holding the kind's old code again (counts from 1, no
  // faults).
  void NewFlash();
  // How long the power stays off after a cut.
  int powerCutMs = 300;
  bool PoweredOff() const { return off_; }
  int PowerCuts() const { return powerCuts_; }

protected:
  void Handle(const TConMsg &cmd) override;

private:
  void Init();
  void Restart();

  FlashModel flash_;
  bool off_ = false;
  int powerCuts_ = 0;
};

} // namespace headsim
