// Fuzz target: datagrams that the UDP link receives, through its link
// exchange and the link group to nodes at the head addresses 1..63, and the
// commands written back to whatever the link learnt.
//
// The exchange, the group (with the program's link maker), a link exchange
// and the heads are made once per process; each input gets a UDP link of its
// own on that link exchange, so that no input inherits what another taught.
// Heads 50..57 are served by another link of the group throughout: no
// datagram may take their route.
//
// The input is a series of records: a peer byte (bits 0-2 the sender's
// address 10.0.0.1..8, bit 3 its port, bit 6: the clock moves on by five
// seconds first, bit 7: write a command to node (byte & 0x3F) afterwards), a
// length byte (the datagram's length, or with 255 the next two bytes
// little-endian), then the datagram.
//
// Every message that reaches the main exchange must be a whole node message
// whose length word is its size; every learnt head must be a head (never 0
// or 255) at one of the senders, every remap must lead to a learnt proxy.

#include "core/exchange/ConExchange.h"
#include "fuzz/FuzzSupport.h"
#include "links/ConQelGroup.h"
#include "links/ConQelUDPV4.h"
#include "links/QelConExchange.h"
#include "links/QelLinks.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzz_support::Require;

// A head node that checks what reaches it.
using Head = fuzz_support::TWholeMessageNode;

// The clock the link reads, moved by the input.
class StepClock : public platform::Clock {
public:
  uint32_t TickCount() const override { return uint32_t(ms); }
  int64_t UtcMs() const override { return 1767225600000 + ms; }
  int32_t UtcOffsetSeconds(int64_t) const override { return 0; }
  int64_t MonotonicNs() const override { return ms * 1000000; }
  int64_t ms = 1000;
};

constexpr TNodes kFirstForeign = 50, kLastForeign = 57;

// Everything that lives as long as the process.
struct World {
  StepClock clock;
  TBasicConExchange main;
  // Never the one start of the program: no link opens a socket.
  TQelLinks links{[] { return false; }};
  TConQelGroup group{nullptr, &main, nullptr, nullptr, nullptr, &links};
  TQelConExchange x{&group}; // the link exchange of each input's UDP link
  TConNode foreign;          // the link that serves the foreign heads
  std::vector<std::unique_ptr<Head>> heads;

  World() {
    platform::SetActiveClock(&clock);
    group.SetActive(true);
    Require(group.IsMaster());
    for (TNodes nd = 1; nd < 64; ++nd) heads.push_back(std::make_unique<Head>(&main, nd));
    group.OnSendConMsg = [](TConQelGroup *, TNodes, const TConMsg &m) {
      Require(m.Size() >= kMsgHdrLen);
      Require(m.Len() == m.Size());
    };
  }
  // Before each input: the foreign heads on their link again, the clock at
  // its start.
  void Reset() {
    clock.ms = 1000;
    for (int nd = 0; nd < 256; ++nd) group.SetRoute(TNodes(nd), nullptr);
    for (TNodes nd = kFirstForeign; nd <= kLastForeign; ++nd) group.SetRoute(nd, &foreign);
  }
};

World &TheWorld() {
  fuzz_support::EnsureApplication("fuzz_udp_datagram");
  static World *world = new World; // lives to the end of the process
  return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  World &w = TheWorld();
  w.Reset();
  TConQelUDPV4 udp;
  udp.SetConnection(&w.x);
  udp.SetActive(true);
  Require(udp.IsMaster() && !udp.Listening());

  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t peer = data[at++];
    size_t n = data[at++];
    if (n == 255) {
      if (at + 2 > size) break;
      n = size_t(data[at]) | (size_t(data[at + 1]) << 8);
      at += 2;
    }
    n = std::min(n, size - at);
    if (peer & 0x40) w.clock.ms += TConQelUDPV4::kAddressHoldMs;
    const QHostAddress from(quint32(0x0A000001u + (peer & 7)));
    udp.Datagram(ByteSpan(data + at, n), from, uint16_t(5000 + ((peer >> 3) & 1)));
    at += n;
    if (peer & 0x80) {
      TConMsg cmd(kMsgHdrLen);
      InitMsg(TNodes(peer & 0x3F), cmd, uint16_t(kMsgHdrLen));
      InitMsgType(TNodes(peer & 0x3F), cmd, mtSendVersion);
      w.main.Send(w.heads.front().get(), nodes::Link, cmd, false);
    }
    for (TNodes nd = kFirstForeign; nd <= kLastForeign; ++nd) Require(w.group.GetNodeLink(nd) == &w.foreign);
  }
  for (const TConQelUDPV4::TPeer &p : udp.Peers()) {
    // A head, or the proxy in front of one.
    Require(p.node != nodes::All && p.node != nodes::Link);
    Require(p.port == 5000 || p.port == 5001);
    Require(p.ip.rfind("10.0.0.", 0) == 0);
    Require(p.node < kFirstForeign || p.node > kLastForeign);
  }
  for (int nd = 0; nd < 256; ++nd)
    if (const TNodes proxy = udp.Remap(TNodes(nd)); proxy != 0) Require(udp.PeerOf(proxy) != nullptr);
  udp.SetActive(false);
  return 0;
}
