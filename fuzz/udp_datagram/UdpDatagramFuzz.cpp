// Fuzz target: datagrams that the UDP link receives, through its link
// exchange and the link group to nodes at the head addresses 1..63, and the
// commands written back to whatever the link learnt.
//
// The input is a series of records: a peer byte (bits 0-2 the sender's
// address 10.0.0.1..8, bit 3 its port, bit 7: write a command to node
// (byte & 0x3F) afterwards), a length byte (the datagram's length, or with
// 255 the next two bytes little-endian), then the datagram.
//
// Every message that reaches the main exchange must be a whole node message
// whose length word is its size; every learnt head must be a head (never 0
// or 255) at one of the senders.

#include "core/exchange/ConExchange.h"
#include "fuzz/FuzzSupport.h"
#include "links/ConQelGroup.h"
#include "links/ConQelUDPV4.h"
#include "links/QelLinks.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzz_support::Require;

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_udp_datagram"); }

// A head node that checks what reaches it.
using Head = fuzz_support::TWholeMessageNode;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureApplication();
  TBasicConExchange main;
  // Never the one start of the program: the link does not open a socket.
  TQelLinks links([] { return false; });
  TConQelGroup group(nullptr, &main, nullptr, nullptr, nullptr, &links);
  group.SetActive(true);
  Require(group.IsMaster());
  auto *udp = qobject_cast<TConQelUDPV4 *>(group.FixedLink(TQelFixedLink::Udp));
  Require(udp != nullptr);
  std::vector<std::unique_ptr<Head>> heads;
  for (TNodes nd = 1; nd < 64; ++nd) heads.push_back(std::make_unique<Head>(&main, nd));
  group.OnSendConMsg = [](TConQelGroup *, TNodes, const TConMsg &m) {
    Require(m.Size() >= kMsgHdrLen);
    Require(m.Len() == m.Size());
  };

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
    const QHostAddress from(quint32(0x0A000001u + (peer & 7)));
    udp->Datagram(ByteSpan(data + at, n), from, uint16_t(5000 + ((peer >> 3) & 1)));
    at += n;
    if (peer & 0x80) {
      TConMsg cmd(kMsgHdrLen);
      InitMsg(TNodes(peer & 0x3F), cmd, uint16_t(kMsgHdrLen));
      InitMsgType(TNodes(peer & 0x3F), cmd, mtSendVersion);
      main.Send(heads.front().get(), nodes::Link, cmd, false);
    }
  }
  for (const TConQelUDPV4::TPeer &p : udp->Peers()) {
    // A head, or the proxy in front of one.
    Require(p.node != nodes::All && p.node != nodes::Link);
    Require(p.port == 5000 || p.port == 5001);
    Require(p.ip.rfind("10.0.0.", 0) == 0);
  }
  return 0;
}
