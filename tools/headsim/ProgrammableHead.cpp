/*
 * Simulates a head whose program can be replaced, by putting a FlashModel in front of the ordinary
 * head. Handle answers version requests from the flash and offers it other commands before HeadSim
 * sees them. Init must run for each new FlashModel, as it loads the starting code and connects the
 * callbacks for replies and power cuts.
 */
#include "tools/headsim/ProgrammableHead.h"

#include "heads/programming/PrgMessages.h"

#include <QTimer>

namespace headsim {

ProgrammableHead::ProgrammableHead(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent)
    : HeadSim(kind, node, line, parent), flash_(Node(), kind.boardType, kind.headType) {
  Init();
}

ProgrammableHead::ProgrammableHead(const HeadKind &kind, TNodes node, QObject *parent)
    : HeadSim(kind, node, parent), flash_(Node(), kind.boardType, kind.headType) {
  Init();
}

void ProgrammableHead::Init() {
  // Version 0x31 on board type 15 gives the word 0x0F31.
  const uint32_t word = uint32_t(Kind().programVersion) | uint32_t(Kind().boardType & 15) << 8;
  const ImageFormat format = BinFileImageFormat(Node(), TVersionInfo{word, Kind().codeSize, Kind().codeSum, Node()},
                                                ByteSpan(userCfg_));
  flash_.LoadOldCode(word, Kind().codeSize, Kind().codeSum, format == 2 ? 5 : format == 3 ? 144 : 0);
  flash_.Reply = [this](const TConMsg &m) { Send(m); };
  flash_.OnPowerCut = [this] {
    // Until the timer fires, off_ drops incoming commands and silent stops what the head sends.
    // Having this as its context, the timer does not fire after the head is destroyed.
    ++powerCuts_;
    off_ = true;
    faults.silent = true;
    QTimer::singleShot(powerCutMs, this, [this] {
      off_ = false;
      faults.silent = false;
      Restart();
    });
  };
}

void ProgrammableHead::NewFlash() {
  flash_ = FlashModel(Node(), Kind().boardType, Kind().headType);
  Init();
}

// Power-up: the head starts unconfigured with what its flash holds.
void ProgrammableHead::Restart() {
  PowerUp();
  // Loaded after PowerUp; a flash without a configuration leaves userCfg_ as it was.
  if (flash_.HasUserCfg()) userCfg_ = flash_.UserCfg();
}

void ProgrammableHead::Handle(const TConMsg &cmd) {
  if (off_) return;
  switch (cmd.Type()) {
  case mtSendVersion: {
    TConMsg m = Reply(mtVersionData, TVersionInfo::Size);
    const auto v = flash_.Version().ToBytes();
    std::copy(v.begin(), v.end(), m.Data() + kMsgHdrLen);
    Send(m);
    return;
  }
  case mtSendFpgaVersion: {
    TConMsg m = Reply(mtFpgaVersion, 14);
    const auto v = flash_.FpgaVersion();
    std::copy(v.begin(), v.end(), m.Data() + kMsgHdrLen);
    Send(m);
    return;
  }
  case mtReBoot:
    HeadSim::Handle(cmd);
    Restart();
    return;
  default:
    // HeadSim gets only what the flash does not take.
    if (!flash_.Handle(cmd)) HeadSim::Handle(cmd);
  }
}

} // namespace headsim
