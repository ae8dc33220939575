/*
 * Builds links for a link group and wires their events back to it, so that card status, touched
 * nodes, text lines and FPGA progress reach the group as direct calls. CreateFixedLink picks from
 * a fixed set, while CreateLink asks the registered makers first and then falls back to a plain
 * serial node. The callbacks hold the group's bare address, so the group must outlive the links'
 * events.
 */
#include "links/QelLinks.h"

#include "links/ConCom.h"
#include "links/ConQelTalmira.h"
#include "links/ConQelUDPV4.h"
#include "links/ConQelVxdIsa.h"
#include "links/ConQelWdm.h"

namespace {

// "Comms" kinds that are serial device nodes.
bool IsDeviceKind(uint8_t kind) {
  // Values left out, such as 1, 7, 8 and 21, make CreateLink return null unless a maker is
  // registered for them.
  switch (kind) {
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
  case 9:
  case 10:
  case 11:
  case 12:
  case 13:
  case 14:
  case 15:
  case 16:
  case 17:
  case 18:
  case 19:
  case 20:
  case 22:
  case 23:
    return true;
  default:
    return false;
  }
}

} // namespace

TQelLinks::TQelLinks(std::function<bool()> singleProgram, std::unique_ptr<TMultibeamLibrary> multibeam)
    : singleProgram_(std::move(singleProgram)), multibeam_(std::move(multibeam)) {}

TQelLinks::~TQelLinks() = default;

// The binding is made on first use unless the constructor was given one, and later multibeam links
// get the same object.
TMultibeamLibrary &TQelLinks::MultibeamLibrary() {
  if (!multibeam_) multibeam_ = std::make_unique<TMultibeamLibrary>();
  return *multibeam_;
}

TConNode *TQelLinks::CreateFixedLink(TConQelGroup &group, TQelFixedLink which) {
  switch (which) {
  case TQelFixedLink::Card0:
  case TQelFixedLink::Card1: {
    // Card 0 is the PCI card (link number 2), card 1 the ISA card (3).
    const bool pci = which == TQelFixedLink::Card0;
    const uint8_t number = pci ? 2 : 3;
    auto *card = new TConQelWdm(pci, &group);
    card->OnYerkStatus = [g = &group, number](TConQelCard *c) { g->YerkStatus(number, c->YerkStatus()); };
    card->OnLanStatus = [g = &group, number](TConQelCard *c) { g->LanStatus(number, c->LanStatus()); };
    card->OnAux1Activity = card->OnAux2Activity = [g = &group](TConQelWdm *, TNodes nd) { g->TouchNode(nd); };
    return card;
  }
  case TQelFixedLink::OlderIsa: {
    auto *isa = new TConQelVxdIsa(&group);
    isa->OnYerkStatus = [g = &group](TConQelCard *c) { g->YerkStatus(1, c->YerkStatus()); };
    isa->OnLanStatus = [g = &group](TConQelCard *c) { g->LanStatus(1, c->LanStatus()); };
    return isa;
  }
  case TQelFixedLink::Udp: {
    auto *udp = new TConQelUDPV4(&group);
    udp->SetSingleProgramCheck(singleProgram_);
    return udp;
  }
  case TQelFixedLink::Multibeam: {
    auto *multibeam = new TConQelTalmira(&group, &MultibeamLibrary());
    multibeam->OnFpgaProgress = [g = &group](const QByteArray &r) {
      g->FpgaProgress(ByteSpan(reinterpret_cast<const uint8_t *>(r.constData()), size_t(r.size())));
    };
    return multibeam;
  }
  default:
    return nullptr;
  }
}

// An empty maker is erased and never stored, so CreateLink can call what it finds without testing
// it.
void TQelLinks::SetLinkMaker(uint8_t comDevice, TQelLinkMaker maker) {
  if (maker)
    makers_[comDevice] = std::move(maker);
  else
    makers_.erase(comDevice);
}

// A registered maker wins even for a serial kind: with one set for 5, no TConCom is made here for
// 5.
TConNode *TQelLinks::CreateLink(TConQelGroup &group, uint8_t comDevice) {
  if (auto it = makers_.find(comDevice); it != makers_.end()) return it->second(group);
  if (!IsDeviceKind(comDevice)) return nullptr;
  auto *com = new TConCom(&group);
  com->SetPostMsg(false);
  auto line = [g = &group](QObject *sender, const std::string &s) {
    // The cast is unchecked, so the sender must be the TConCom that raised the event.
    g->SendGenericLine(static_cast<TConCom *>(sender), s);
  };
  com->OnRxStr = line;
  com->OnRxRemoteStr = line;
  return com;
}

void TQelLinks::ShowDiagnostic(TConNode &deviceNode) {
  if (auto *com = qobject_cast<TConCom *>(&deviceNode)) com->ComPort().ShowDiagnostic();
}
