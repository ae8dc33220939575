#pragma once
// The program's maker of the link kinds that the link group does not build
// itself: the serial device nodes of the "Comms" channels and the fixed
// links. Each link it makes has its events wired to the group. Kinds that
// belong to later parts of the program (oscilloscope receivers,
// navigation-hub and INS links, the multibeam link) are not made here.

#include "links/ConQelGroup.h"

#include <functional>

class TQelLinks : public TQelLinkFactory {
public:
  // singleProgram answers whether this process is the one running start of
  // the program (the UDP link listens only then).
  explicit TQelLinks(std::function<bool()> singleProgram = {}) : singleProgram_(std::move(singleProgram)) {}

  TConNode *CreateFixedLink(TConQelGroup &group, TQelFixedLink which) override;
  TConNode *CreateLink(TConQelGroup &group, uint8_t comDevice) override;
  void ShowDiagnostic(TConNode &deviceNode) override;

private:
  std::function<bool()> singleProgram_;
};
