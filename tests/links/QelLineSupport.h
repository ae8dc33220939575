#pragma once
// The link group on a main exchange, with serial card lines on real
// pseudo-terminals whose far ends the tests play, and stand-ins for the link
// kinds built elsewhere.

#include "LinkTestSupport.h"
#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "tools/headsim/Pty.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QTimerEvent>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace links_test {

using testing_support::RecordingNode;

// Builds the stand-ins: fixed links that record what they are given, and
// device, oscilloscope, hub and INS links that are plain recording nodes.
class FakeLinkFactory : public TQelLinkFactory {
public:
  TConNode *CreateFixedLink(TConQelGroup &, TQelFixedLink which) override {
    static const char *const names[] = {"card0", "card1", "isa", "multibeam", "udp"};
    auto *n = new RecordingNode(nullptr, nodes::Link, 1, false);
    n->SetName(names[int(which)]);
    n->onWrite = [this, n](const TConMsg &) { journal += (journal.empty() ? "" : " ") + n->Name(); };
    fixed.push_back(n);
    return n;
  }
  TConNode *CreateLink(TConQelGroup &, uint8_t comDevice) override {
    kinds.push_back(comDevice);
    auto *n = new RecordingNode(nullptr, comDevice == 7 || comDevice == 8 ? TNodes(130 + comDevice) : 0, 1, false);
    n->SetName("kind" + std::to_string(comDevice));
    if (comDevice == 8 || comDevice == 21) n->SetNoRoute(true);
    return n;
  }
  void ShowDiagnostic(TConNode &node) override { diagnostics.push_back(node.Node()); }

  std::string journal;
  std::vector<RecordingNode *> fixed;
  std::vector<uint8_t> kinds;
  std::vector<TNodes> diagnostics;
};

// One serial interface-card line: a pseudo-terminal at COM n.
struct CardLine {
  headsim::Pty pty;
  std::string in; // every byte the link wrote

  explicit CardLine(uint32_t port) { TComPortMap::Instance().SetPath(port, pty.SlavePath()); }
  void Send(const TConMsg &msg) { pty.Write(EncodeV4Frame(msg, true)); }
  // Written as the line takes it: the port reads on this thread, so a burst
  // larger than the terminal's buffer needs the event loop between pieces.
  // A line that stops taking bytes fails the test instead of holding it.
  bool SendRaw(std::string_view bytes) {
    QElapsedTimer stalled;
    stalled.start();
    while (!bytes.empty()) {
      const long n = pty.WriteSome(bytes);
      if (n < 0) return false;
      if (n > 0) {
        bytes.remove_prefix(size_t(n));
        stalled.restart();
      } else if (stalled.elapsed() > kStallMs) {
        ADD_FAILURE() << "the line took nothing for " << kStallMs << " ms, " << bytes.size() << " bytes unsent";
        return false;
      }
      if (!bytes.empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  static constexpr int kStallMs = 15000;
  const std::string &Read() {
    in += pty.ReadAvailable();
    return in;
  }
  // Waits until the link has written `bytes` in all.
  bool WaitForBytes(size_t bytes) {
    return WaitFor([&] { return Read().size() >= bytes; });
  }
};

// A message as a head sends it: header, then the body.
inline TConMsg HeadMsg(TNodes src, TNodes dest, uint8_t type, const std::vector<uint8_t> &body = {}, TNodes node = 0) {
  TConMsg m(kMsgHdrLen + body.size());
  m.SetSrc(src);
  m.SetDest(dest);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(node ? node : src);
  if (!body.empty()) std::memcpy(m.Data() + kMsgHdrLen, body.data(), body.size());
  return m;
}

// A command from the surface to `node`.
inline TConMsg CommandTo(TNodes node, uint8_t type, size_t len = kMsgHdrLen) {
  TConMsg m(len);
  InitMsg(node, m, uint16_t(len));
  InitMsgType(node, m, type);
  return m;
}

// A channel key for a serial interface-card line.
inline void AddCardChannel(TRegistryCtrl &reg, const std::string &name, uint32_t port, uint8_t baud = 12,
                           uint8_t type = 0) {
  const std::string k = "Comms\\" + name;
  reg.WriteByte(k, "ComDevice", 1);
  reg.WriteBool(k, "Enabled", true);
  reg.WriteInteger(k, "Port", int32_t(port));
  reg.WriteByte(k, "Baud", baud);
  reg.WriteBool(k, "ComUseEventChar", true);
  reg.WriteByte(k, "Type", type);
}

// Fires a running timer once, as its interval passing would.
inline void FireTimer(QTimer *t) {
  ASSERT_TRUE(t && t->isActive());
  QTimerEvent e(t->timerId());
  QCoreApplication::sendEvent(t, &e);
}

// Frees what was given to deleteLater.
inline void FreeDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace links_test
