// Fuzz target: what the interface-card drivers hand to the card links. Both
// card links run against a driver whose every answer (LAN and auxiliary
// messages, pending lengths, statuses, hand-controller data, SDLC frames,
// the older driver's read records) comes from the input, through the links,
// their link exchanges and the link group to the nodes at 1..31 and 253; the
// input also writes commands back to the cards.
//
// Records: a control byte, then the answer bytes the driver gives to the
// reads that the record's event makes (each answer: a length byte, 255 for
// a 16-bit length that follows, then that many bytes). Control bits 0-3:
// the event number of the current driver (1..12), or 13: an event message
// of the older driver (the next byte its code, the one after its waiting
// length), 14: a command to the node in the next byte, 15: a tick of the
// group. Bit 4: the ISA card instead of the PCI card.
//
// Every message that reaches the main exchange must be a whole node message
// whose length word is its size, and none names node 0 or 255.

#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "links/ConQelGroup.h"
#include "links/ConQelVxdIsa.h"
#include "links/ConQelWdm.h"
#include "links/QelLinks.h"
#include "platform/CardDriver.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzz_support::Require;

void EnsureApplication() {
  if (fuzz_support::EnsureApplication("fuzz_card_driver"))
    platform::SetDefaultRegistry(platform::Registry::OpenMemory());
}

// The input, read as the driver's answers.
struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::vector<uint8_t> Answer() {
    size_t n = Byte();
    if (n == 255) n = size_t(Byte()) | (size_t(Byte()) << 8);
    n = std::min(n, size - at);
    std::vector<uint8_t> out(data + at, data + at + n);
    at += n;
    return out;
  }
};

class Drivers : public platform::CardDrivers {
public:
  explicit Drivers(Input &in) : in_(in) { platform::SetActiveCardDrivers(this); }
  ~Drivers() override { platform::SetActiveCardDrivers(nullptr); }
  bool Installed() const override { return true; }
  bool OldFamily() const override { return true; }
  std::unique_ptr<platform::CardDevice> OpenDevice(const std::string &) override {
    struct Device : platform::CardDevice {
      Input &in;
      bool opened = false;
      explicit Device(Input &i) : in(i) {}
      bool Control(uint32_t code, const std::vector<uint8_t> &, std::vector<uint8_t> &out, size_t &returned) override {
        std::vector<uint8_t> answer;
        if (code == 0x222400)
          answer = {2, 0, 0x51, 0};
        else if (code == 0x222000 || code == 0x22205C || code == 0x222008 || code == 0x222014 || code == 0x222020 ||
                 code == 0x222048)
          answer = {};
        else
          answer = in.Answer();
        returned = std::min(answer.size(), out.size());
        std::copy_n(answer.begin(), returned, out.begin());
        return true;
      }
    };
    return std::make_unique<Device>(in_);
  }
  std::unique_ptr<platform::VxdDevice> LoadVxd(const std::string &, platform::VxdPost, int &) override {
    struct Device : platform::VxdDevice {
      Input &in;
      explicit Device(Input &i) : in(i) {}
      bool Control(uint32_t code, std::vector<uint8_t> &r) override {
        if (code != 0x1007) return true;
        const uint8_t cmd = r[4];
        if (cmd == 1) {
          r[0] = 1;
          r[41] = 1;
        } else if (cmd == 2) {
          std::fill_n(r.begin(), 4, 0);
        } else if (cmd == 4 || cmd == 8 || cmd == 10 || cmd == 12 || cmd == 18 || cmd == 24) {
          // The driver's answer: source, destination, the message from its
          // type byte on, with its length as delivered.
          const std::vector<uint8_t> a = in.Answer();
          r[5] = a.size() > 0 ? a[0] : 0;
          r[6] = a.size() > 1 ? a[1] : 0;
          const size_t n = a.size() > 2 ? std::min<size_t>(a.size() - 2, 253) : 0;
          r[7] = uint8_t(n);
          r[8] = uint8_t(n >> 8);
          if (n > 0) std::copy_n(a.begin() + 2, n, r.begin() + 9);
        }
        return true;
      }
    };
    return std::make_unique<Device>(in_);
  }
  void UnloadVxd(const std::string &) override {}

private:
  Input &in_;
};

using Head = fuzz_support::TWholeMessageNode;

// The program's makers for the three card links; the group's other fixed
// links (the UDP and the multibeam link, whose frame buffers take megabytes)
// play no part here and are left out, so that an input costs what its
// records do.
class CardLinksOnly : public TQelLinkFactory {
public:
  TConNode *CreateFixedLink(TConQelGroup &group, TQelFixedLink which) override {
    const bool card =
        which == TQelFixedLink::Card0 || which == TQelFixedLink::Card1 || which == TQelFixedLink::OlderIsa;
    return card ? links_.CreateFixedLink(group, which) : nullptr;
  }
  TConNode *CreateLink(TConQelGroup &group, uint8_t comDevice) override { return links_.CreateLink(group, comDevice); }
  void ShowDiagnostic(TConNode &deviceNode) override { links_.ShowDiagnostic(deviceNode); }

private:
  TQelLinks links_{[] { return false; }};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureApplication();
  Input in{data, size};
  Drivers drivers(in);
  TRegistryCtrl reg;
  reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  reg.WriteInteger("System", "Irq", 5);
  TBasicConExchange main;
  CardLinksOnly links;
  TConQelGroup group(nullptr, &main, &reg, nullptr, nullptr, &links);
  group.SetActive(true);
  auto *pci = qobject_cast<TConQelWdm *>(group.FixedLink(TQelFixedLink::Card0));
  auto *isa = qobject_cast<TConQelWdm *>(group.FixedLink(TQelFixedLink::Card1));
  auto *vxd = qobject_cast<TConQelVxdIsa *>(group.FixedLink(TQelFixedLink::OlderIsa));
  Require(pci && isa && vxd && pci->Active() && isa->Active() && vxd->Active());
  // What the links deliver never names every node (0) or the link side (255).
  group.OnSendConMsg = [](TConQelGroup *, TNodes nd, const TConMsg &m) {
    Require(nd != nodes::All && nd != nodes::Link);
    Require(m.Src() != nodes::All && m.Src() != nodes::Link);
  };
  std::vector<std::unique_ptr<Head>> heads;
  for (TNodes nd = 1; nd < 32; ++nd) heads.push_back(std::make_unique<Head>(&main, nd));
  heads.push_back(std::make_unique<Head>(&main, 253));
  uint8_t seq = 0;
  while (in.More()) {
    const uint8_t control = in.Byte();
    TConQelWdm *card = (control & 0x10) ? isa : pci;
    const uint8_t what = control & 0x0F;
    if (what >= 1 && what <= 12) {
      card->DriverEvent(what);
    } else if (what == 13) {
      const uint8_t code = in.Byte();
      const uint8_t waiting = in.Byte();
      TNodeMessage m{TConQelVxdIsa::kEventMessage, uintptr_t(code) | (uintptr_t(seq++) << 8), intptr_t(waiting)};
      vxd->WndProc(m);
    } else if (what == 14) {
      const TNodes to = in.Byte();
      TConMsg cmd(kMsgHdrLen + 2);
      InitMsg(to, cmd, uint16_t(kMsgHdrLen + 2));
      InitMsgType(to, cmd, mtSendVersion);
      main.Send(heads.front().get(), nodes::Link, cmd, false);
    } else if (what == 15) {
      group.Tick();
    }
  }
  heads.clear();
  return 0;
}
