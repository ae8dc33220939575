// Fuzz target: what a serial card line in the V3 protocol receives. Lines
// from the head go through the decoder in line mode, the link's V3 reply
// handling, its link exchange and the link group to the nodes at 1..15;
// between them the input writes commands to the link (so that replies meet
// every command and pending state), ticks the idle poll and lets the reply
// time-out fire.
//
// Each record starts with a control byte: bits 6-7 choose the record (0 and
// 1: line bytes, 2: a command, 3: a tick, or with bit 5 the reply time-out);
// for line bytes bits 0-5 give the chunk length minus one; a command takes
// the next byte as its message type, the one after as the body length, then
// the body.
//
// Every message that reaches the main exchange must be a whole node message
// whose length word is its size.

#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "links/QelConExchange.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzz_support::Require;

void EnsureApplication() {
  if (fuzz_support::EnsureApplication("fuzz_v3_reply")) platform::SetDefaultRegistry(platform::Registry::OpenMemory());
}

using Head = fuzz_support::TWholeMessageNode;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureApplication();
  TRegistryCtrl reg;
  reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  reg.WriteBool("Comms\\V3", "ComV3Mode", true);
  TBasicConExchange main;
  TConQelGroup group(nullptr, &main, nullptr, nullptr, nullptr);
  group.SetActive(true);
  Require(group.IsMaster());
  std::vector<std::unique_ptr<Head>> heads;
  for (TNodes nd = 1; nd < 16; ++nd) heads.push_back(std::make_unique<Head>(&main, nd));

  // The line, without a port: its decoder is fed directly.
  auto *x = new TQelConExchange(&group);
  auto *link = new TConQelCom(&group);
  link->SetConnection(x);
  link->SetRegCtrl(&reg);
  link->SetKey("Comms\\V3");
  link->LoadSettings();
  Require(link->V3Mode());
  TV4Decoder &dec = link->Codec().Decoder();
  dec.V4Mode = false;
  dec.OnRx = [link](std::string_view line) { link->Receive(line); };

  size_t at = 0;
  while (at < size) {
    const uint8_t control = data[at++];
    switch (control >> 6) {
    case 0:
    case 1: {
      const size_t n = std::min<size_t>((control & 0x3F) + 1, size - at);
      dec.RxData(ByteSpan(data + at, n), 0);
      at += n;
      break;
    }
    case 2: {
      if (at + 2 > size) return 0;
      const uint8_t type = data[at];
      const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
      at += 2;
      TConMsg cmd(kMsgHdrLen + n);
      InitMsg(2, cmd, uint16_t(kMsgHdrLen + n));
      InitMsgType(2, cmd, type);
      std::copy_n(data + at, n, cmd.Data() + kMsgHdrLen);
      at += n;
      link->TranslateToV3(cmd);
      break;
    }
    default:
      if (control & 0x20) {
        if (auto *t = link->findChild<QTimer *>("V3ReplyTimer"); t && t->isActive()) {
          QTimerEvent e(t->timerId());
          QCoreApplication::sendEvent(t, &e);
        }
      } else {
        link->Tick();
      }
      break;
    }
  }
  heads.clear();
  delete link;
  delete x;
  return 0;
}
