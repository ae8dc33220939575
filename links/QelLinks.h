#pragma once
// The program's maker of the link kinds that the link group does not build
// itself: the serial device nodes of the "Comms" channels and the fixed
// links. Each link it makes has its events wired to the group. Kinds that
// belong to later parts of the program (oscilloscope receivers,
// navigation-hub and INS links) are made by the makers the data module
// hands in (SetLinkMaker); without one such a kind is absent. The multibeam
// link uses the program's one binding of the multibeam library, which this
// maker holds.

#include "links/ConQelGroup.h"
#include "links/MultibeamLibrary.h"

#include <functional>
#include <map>
#include <memory>

// A link of a kind built by a later part of the program, owned by the group.
using TQelLinkMaker = std::function<TConNode *(TConQelGroup &group)>;

class TQelLinks : public TQelLinkFactory {
public:
  // singleProgram answers whether this process is the one running start of
  // the program (the UDP link listens only then); multibeam is the binding
  // the multibeam link uses (the library beside the program unless another
  // is given).
  explicit TQelLinks(std::function<bool()> singleProgram = {}, std::unique_ptr<TMultibeamLibrary> multibeam = nullptr);
  ~TQelLinks() override;
  TMultibeamLibrary &MultibeamLibrary();
  // The maker of the links of one "ComDevice" kind (an empty maker removes it).
  void SetLinkMaker(uint8_t comDevice, TQelLinkMaker maker);

  TConNode *CreateFixedLink(TConQelGroup &group, TQelFixedLink which) override;
  TConNode *CreateLink(TConQelGroup &group, uint8_t comDevice) override;
  void ShowDiagnostic(TConNode &deviceNode) override;

private:
  std::function<bool()> singleProgram_;
  std::unique_ptr<TMultibeamLibrary> multibeam_;
  std::map<uint8_t, TQelLinkMaker> makers_;
};
