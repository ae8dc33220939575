// End to end over pseudo-terminals: simulated heads on serial interface-card
// lines, the link group with its link exchanges, the main exchange and a head
// node per head. The heads come up through the whole start-up, a silenced head
// times out and is rebooted when it returns, every command reaches its line
// byte for byte by the learnt routes, and an unplugged line that comes back
// resumes.
#include "HeadFixtures.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "tests/links/LinkTestSupport.h"
#include "tools/headsim/HeadSim.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <map>

using namespace heads_test;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::WaitFor;

namespace {

// A head node whose parameters go out as a head command, as the head
// descendants' parameter blocks do.
class LinkedHead : public TConHead {
public:
  LinkedHead(TBasicConExchange *x, TTimerList *timers, TNodes nd) {
    SetNode(nd);
    SetPriority(1);
    SetConnection(x);
    SetTimerList(timers);
    OnData = [this](TConHead *, TNodes, const TConMsg &) { ++lines; };
    OnTimeout = [this](TConHead *, TNodes) { ++timeouts; };
    OnWrite = [this](TConNode *, const TConMsg &) { ++received; };
  }
  ~LinkedHead() override { SetActive(false); }
  void DoParams() override {
    TConHead::DoParams();
    TConMsg params(kMsgHdrLen + 4);
    InitMsg(params, uint16_t(params.Size()));
    InitMsgType(params, mtHeadCommand);
    StoreLE<uint32_t>(params.MutableBytes(), kMsgHdrLen, 0x01020304);
    SendToLink(params);
  }
  int lines = 0;
  int timeouts = 0;
  int received = 0;
};

struct LinkedHeads : ::testing::Test {
  links_test::PortTableScope ports;
  MessageRecorder boxes;
  TempSettings settings;
  TConGlobals globals;
  TBasicConExchange main;
  TTimerList timers;
  headsim::HeadLine lineA, lineB;
  std::unique_ptr<headsim::HeadSim> sonar, echo, doppler;
  std::unique_ptr<TConQelGroup> group;
  std::unique_ptr<LinkedHead> h2, h10, h20;
  std::map<std::string, std::string> expected; // line key -> bytes the link must have written

  LinkedHeads() { timers.SetExternalTicks(true); }
  ~LinkedHeads() override {
    h2.reset();
    h10.reset();
    h20.reset();
    group.reset();
  }

  void Channel(const std::string &name, uint32_t port, headsim::HeadLine &line) {
    const std::string link = testing_support::TempDir() + "/tty" + name;
    ASSERT_TRUE(line.Start()) << line.Error();
    ASSERT_TRUE(line.LinkAs(link));
    TComPortMap::Instance().SetPath(port, link);
    const std::string k = "Comms\\" + name;
    settings.reg.WriteByte(k, "ComDevice", 1);
    settings.reg.WriteBool(k, "Enabled", true);
    settings.reg.WriteInteger(k, "Port", int32_t(port));
    settings.reg.WriteBool(k, "ComUseEventChar", true);
  }

  TConQelCom *LinkOf(const std::string &name) {
    for (TConQelCom *c : group->QelComs())
      if (c->Key() == "Comms\\" + name) return c;
    return nullptr;
  }

  void Start() {
    Channel("A", 21, lineA);
    Channel("B", 22, lineB);
    sonar = std::make_unique<headsim::HeadSim>(*headsim::FindHeadKind("sonar"), 2, lineA);
    echo = std::make_unique<headsim::HeadSim>(*headsim::FindHeadKind("echosounder"), 10, lineA);
    doppler = std::make_unique<headsim::HeadSim>(*headsim::FindHeadKind("doppler"), 20, lineB);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, &timers, nullptr);
    // What each command must put on each line: by its route at the moment it
    // is written, to every line while its head has not been heard yet.
    group->OnWrite = [this](TConNode *, const TConMsg &m) {
      const TConNode *route = group->GetNodeLink(m.Dest());
      for (TConQelCom *c : group->QelComs())
        if ((!route || route == c) && c->Codec().ComPort().IsOpen()) expected[c->Key()] += EncodeV4Frame(m, true);
    };
    group->SetActive(true);
    ASSERT_EQ(group->QelComs().size(), 2u);
    h2 = std::make_unique<LinkedHead>(&main, &timers, 2);
    h10 = std::make_unique<LinkedHead>(&main, &timers, 10);
    h20 = std::make_unique<LinkedHead>(&main, &timers, 20);
    h2->SetActive(true);
    h10->SetActive(true);
    h20->SetActive(true);
    for (auto *sim : {sonar.get(), echo.get(), doppler.get()}) sim->StartAlives(40);
  }

  bool Streaming(LinkedHead &h, int more = 3) {
    const int from = h.lines;
    return WaitFor([&] { return h.ConfigValid && h.lines >= from + more; });
  }

  // The bytes each line received are exactly the frames of the commands
  // routed to it. The streaming heads' data requests never stop (each
  // answer brings the next request), so there is always one on its way:
  // what was written up to now is what the line must have received first,
  // whatever came after it.
  void ExpectLinesByteForByte() {
    for (auto [name, line] : {std::pair{"A", &lineA}, std::pair{"B", &lineB}}) {
      const std::string want = expected["Comms\\" + std::string(name)];
      EXPECT_TRUE(WaitFor([&, line = line] { return line->rawIn.size() >= want.size(); }));
      EXPECT_TRUE(line->rawIn.compare(0, want.size(), want) == 0)
          << "line " << name << ": " << line->rawIn.size() << " bytes, " << want.size() << " expected first";
    }
  }

  // Waits until no message has reached h for quietMs.
  bool Quiet(LinkedHead &h, int quietMs = 200) {
    int last = h.received;
    QElapsedTimer since;
    since.start();
    return WaitFor([&] {
      if (h.received != last) {
        last = h.received;
        since.restart();
      }
      return since.elapsed() >= quietMs;
    });
  }

  // One shared tick, with traffic from each head that still talks in
  // between (on a busy machine one of them can lag the other by a tick).
  void TickWithTraffic() {
    const int from10 = h10->received, from20 = h20->received;
    ASSERT_TRUE(WaitFor([&] { return h10->received > from10 && h20->received > from20; }));
    timers.Tick();
  }
};

} // namespace

TEST_F(LinkedHeads, StartUpTimeOutRebootRoutesAndReplug) {
  Start();
  // Becoming master, each node rebooted its head; the heads came up through
  // version, configuration and parameters, and stream data.
  ASSERT_TRUE(Streaming(*h2));
  ASSERT_TRUE(Streaming(*h10));
  ASSERT_TRUE(Streaming(*h20));
  for (auto *sim : {sonar.get(), echo.get(), doppler.get()}) {
    EXPECT_EQ(sim->Reboots(), 1) << int(sim->Node());
    EXPECT_TRUE(sim->Configured());
    EXPECT_FALSE(sim->ParamsWanted());
    ASSERT_GE(sim->commands.size(), 5u);
    // Every command a head saw was addressed to it (or to every node).
    for (const TConMsg &c : sim->commands) EXPECT_TRUE(c.Dest() == sim->Node() || c.Dest() == 0);
  }
  EXPECT_EQ(sonar->commands[0].Type(), mtReBoot);
  EXPECT_EQ(group->GetNodeLink(2), LinkOf("A"));
  EXPECT_EQ(group->GetNodeLink(10), LinkOf("A"));
  EXPECT_EQ(group->GetNodeLink(20), LinkOf("B"));
  ExpectLinesByteForByte();

  // The sonar falls silent: three ticks later it has timed out, the others
  // have not.
  sonar->faults.silent = true;
  ASSERT_TRUE(Quiet(*h2));
  const int echoTimeouts = h10->timeouts;
  h2->timeouts = 0;
  for (int i = 0; i < 3; ++i) TickWithTraffic();
  EXPECT_EQ(h2->timeouts, 1);
  EXPECT_FALSE(h2->ConfigValid);
  EXPECT_EQ(h10->timeouts, echoTimeouts);
  EXPECT_TRUE(h10->ConfigValid);

  // It talks again, still configured: rebooted, and up again from the start.
  sonar->faults.silent = false;
  ASSERT_TRUE(WaitFor([&] { return sonar->Reboots() == 2; }));
  ASSERT_TRUE(Streaming(*h2));
  EXPECT_TRUE(sonar->Configured());
  ExpectLinesByteForByte();

  // Line B is unplugged: its port closes and waits for its device; plugged
  // back in behind the same name, the line opens again and its head resumes.
  TConQelCom *b = LinkOf("B");
  lineB.Unplug();
  ASSERT_TRUE(WaitFor([&] { return !b->Codec().ComPort().IsOpen(); }));
  EXPECT_TRUE(b->Codec().ComPort().Lost());
  EXPECT_TRUE(b->Active());
  ASSERT_TRUE(lineB.Replug());
  ASSERT_TRUE(WaitFor([&] { return b->Codec().ComPort().IsOpen(); }));
  EXPECT_TRUE(Streaming(*h20));
  EXPECT_TRUE(Streaming(*h2, 2)); // line A never stopped
  EXPECT_TRUE(boxes.messages.empty());
}
