#pragma once
// The INS link as the program builds it: a main exchange with the link group
// at 255, whose "Comms" entry of kind 21 gives an INS link (the program's
// link factory with the INS maker), an INS emulator on a pseudo-terminal
// and on TCP, and the shared tick in the test's hands. The link's timers
// are stopped once it runs; tests fire them, and wait for the real I/O.

#include "InsTestSupport.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "ins/ConSolvaneComms.h"
#include "ins/SolvaneFrame.h"
#include "links/ComPortMap.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "tools/inssim/InsEmulator.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <memory>

namespace ins_test {

using testing_support::WaitFor;

struct InsLinkRig {
  static constexpr uint32_t kComPort = 71;
  static constexpr const char *kComms = "Comms\\INS";

  TConGlobals globals;
  testing_support::TempSettings settings;
  TTimerList timers;
  TTimeNow timeNow;
  TBasicConExchange x;
  TQelLinks links;
  std::unique_ptr<TConQelGroup> group;
  inssim::InsEmulator ins;
  std::unique_ptr<RecordingNode> at120;
  TConSolvaneComms *link = nullptr;

  InsLinkRig() {
    timers.SetExternalTicks(true);
    links.SetLinkMaker(21, NewInsLink);
  }
  ~InsLinkRig() {
    group.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TComPortMap::Instance().SetPath(kComPort, std::string());
  }

  // The "Comms" entry: serial on the emulator's terminal, or TCP to its port.
  void Configure(bool ethernet, bool disableInit = false) {
    TRegistryCtrl &r = settings.reg;
    r.WriteByte(kComms, "ComDevice", 21);
    r.WriteBool(kComms, "Enabled", true);
    if (ethernet) {
      EXPECT_TRUE(ins.ListenTcp());
      r.WriteInteger(kComms, "Port", 0);
      r.WriteString(kComms, "IPAddress", "127.0.0.1");
      r.WriteInteger(kComms, "IPPort", ins.TcpPort());
    } else {
      EXPECT_TRUE(ins.StartPty()) << ins.Error();
      TComPortMap::Instance().SetPath(kComPort, ins.PtyPath());
      r.WriteInteger(kComms, "Port", int32_t(kComPort));
    }
    r.WriteBool("Heads\\PellixINS 120", "IsEthernet", ethernet);
    r.WriteBool("Heads\\PellixINS 120", "DisableInit", disableInit);
  }

  // The group (and with it the link) switched on; a recording node at 120
  // unless the test puts the INS node there.
  void Start(bool recorder = true) {
    if (recorder) at120 = std::make_unique<RecordingNode>(&x, 120, TPriority(1));
    group = std::make_unique<TConQelGroup>(nullptr, &x, &settings.reg, &timers, &timeNow, &links);
    group->SetActive(true);
    link = qobject_cast<TConSolvaneComms *>(group->GetInsLink(0));
    ASSERT_NE(link, nullptr);
    Timer("DataTimer")->stop();
    Timer("ConnectTimer")->stop();
  }
  QTimer *Timer(const char *name) const { return link->findChild<QTimer *>(name); }

  // Messages of a type that reached the recorder at 120.
  std::vector<TConMsg> At120(uint8_t type) const {
    std::vector<TConMsg> out;
    for (const TConMsg &m : at120->received)
      if (m.Type() == type) out.push_back(m);
    return out;
  }
  // The frames that arrived at 120 as INS data, read as the node reads them.
  std::vector<solvane::TFrame> Frames() const {
    std::vector<solvane::TFrame> out;
    for (const TConMsg &m : At120(mtSolvaneData)) out.push_back(solvane::ReadFrame(m.Body(), solvane::kNodeFrameMax));
    return out;
  }
  // Waits until the emulator has received `count` codes in all.
  bool WaitForCodes(size_t count) {
    return WaitFor([&] { return ins.model.codes.size() >= count; });
  }
  // Lets the link's paced writes go out and the replies come in.
  void Settle(int ms = 300) {
    WaitFor([] { return false; }, ms);
  }
};

} // namespace ins_test
