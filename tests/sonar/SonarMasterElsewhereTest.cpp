// Two programs joined over the exchange server, as two computers on a
// vessel have them: the head on a pseudo-terminal beside program A, whose
// sonar window shows it; program B (another process, here a worker of this
// test program) has a sonar window on the same head, relayed to A. Whichever
// window is master, the other follows its range and gain; a peer that is
// not master of the head's address still may not speak for A's link group
// or nodes.
#include "SonarRoad.h"

#include "core/remote/ConExchangeServerSocket.h"
#include "core/remote/SocketExchangePeers.h"
#include "tests/core/RemoteProgram.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <poll.h>
#include <unistd.h>

using namespace sonar_test;
using namespace sonar_road_test;
using testing_support::WaitFor;

namespace sonar_master_elsewhere {

// What the worker is told through its environment.
constexpr const char *kPortVar = "DROSNA_TEST_EXCHANGE_PORT";
constexpr const char *kPriorityVar = "DROSNA_TEST_SONAR_PRIORITY";
constexpr const char *kFollowVar = "DROSNA_TEST_FOLLOW"; // "rangeIdx,gain" to wait for; empty: master

const char *const kWindow = "Apps\\Deck\\Sonar";

// The range and gain that the master window sets: the list's 50 m and 40 %.
constexpr int kNewRangeIdx = 3, kNewRangeWord = 500, kNewGain = 40;

// The settings of a sonar window on "Sonar 2" at a priority; on B the head
// lives on the computer named "Deck" ("localhost": this computer, but not
// by its own name, so the node is relayed as to another computer).
void SonarSettings(TRegistryCtrl &reg, int priority, bool onDeck) {
  WriteSonarSettings(reg, "Heads\\Sonar 2");
  reg.WriteInteger("Heads\\Sonar 2", "Priority", priority);
  reg.WriteString(kWindow, "Head", "Sonar 2");
  if (!onDeck) return;
  reg.WriteString("Locations", "Deck", "localhost");
  reg.WriteString("Heads\\Sonar 2", "Location", "Deck");
}

void Say(const std::string &line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The worker's input has closed (the test is done with it).
bool InputClosed() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::read(STDIN_FILENO, &c, 1) <= 0;
}

// Program B: a sonar window whose head is on the other computer. As master
// it sets the range and gain once it knows it is master; as a follower it
// says when its window shows what it waits for.
DROSNA_TEST_WORKER(SonarWindowOnTheOtherComputer) {
  testing_support::TempSettings settings;
  TConGlobals globals;
  globals.SetVOS(1500);
  TScopedCurrentGlobals current(&globals);
  SonarSettings(settings.reg, qEnvironmentVariableIntValue(kPriorityVar), true);
  TSocketExchangePeers peers;
  TConExchange x;
  x.SetPeerFactory(&peers);
  x.SetAllowRemoteConnects(false); // B needs no server of its own
  x.SetRemotePort(qEnvironmentVariableIntValue(kPortVar));
  x.SetActive(true);
  TTimerList timers;
  timers.SetExternalTicks(true);
  TSonarFormContext context;
  context.Connection = &x;
  context.TimerList = &timers;
  context.Globals = &globals;
  auto form = ShowSonarWindow(settings.reg, kWindow, context);
  TConSonar &node = *form->SonClient();
  ASSERT_EQ(x.RemoteExchangeCount(), 1) << "the head's node is relayed to the deck computer";

  const QStringList follow = qEnvironmentVariable(kFollowVar).split(',', Qt::SkipEmptyParts);
  if (follow.isEmpty()) {
    ASSERT_TRUE(WaitFor([&] { return node.IsMaster(); })) << "B never became master";
    Say("master");
    node.RangeIdxProp()->SetValue(kNewRangeIdx);
    node.GainProp()->SetValue(kNewGain);
    Say("set");
  } else {
    ASSERT_EQ(follow.size(), 2);
    const int rangeIdx = follow[0].toInt(), gain = follow[1].toInt();
    const bool followed = WaitFor([&] {
      return node.GetRangeIdx() == rangeIdx && node.ChannelGain(0) == gain &&
             form->SonPlotter()->Range() == int(node.Params().RangeWord());
    });
    Say(followed
            ? "followed"
            : "stayed at range " + std::to_string(node.GetRangeIdx()) + " gain " + std::to_string(node.ChannelGain(0)));
    EXPECT_FALSE(node.IsMaster());
  }
  WaitFor(InputClosed, 120000);
  form.reset();
  x.SetActive(false);
}

// Program A: the exchange with its server, the link group and the head on a
// pseudo-terminal, and the sonar window beside the head.
class SonarMasterElsewhere : public ::testing::Test, protected RoadScene {
protected:
  ~SonarMasterElsewhere() override {
    if (b.state() != QProcess::NotRunning) {
      b.closeWriteChannel();
      if (!b.waitForFinished(testing_support::kWaitMs)) b.kill();
    }
    form.reset();
  }

  // A's window at a priority, painting the head's lines.
  void StartA(int priority) {
    SonarSettings(settings.reg, priority, false);
    ASSERT_NE(road.main.ServerSocket(), nullptr);
    port = road.main.ServerSocket()->ServerPort();
    ASSERT_GT(port, 0);
    road.Start(settings.reg, dir);
    ASSERT_FALSE(HasFatalFailure());
    form = road.Window(settings.reg, kWindow);
    form->SonPlotter()->OnPeak = [this](TSonPlot *, int, int) { ++painted; };
    road.head->StartAlives(40);
    ASSERT_TRUE(WaitFor([&] { return painted >= 20; })) << "A's window paints the head";
  }
  // Program B, following when follow names what it waits for.
  void StartB(int priority, const std::string &follow = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kPortVar, QString::number(port));
    env.insert(kPriorityVar, QString::number(priority));
    env.insert(kFollowVar, QString::fromStdString(follow));
    b.setProcessEnvironment(env);
    b.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    b.start(QCoreApplication::applicationFilePath(), testing_support::WorkerArguments("SonarWindowOnTheOtherComputer"));
    ASSERT_TRUE(b.waitForStarted(testing_support::kWaitMs));
  }
  // B's next line; A's exchange runs while it waits.
  std::string LineOfB() {
    WaitFor([&] { return b.canReadLine() || b.state() == QProcess::NotRunning; }, 60000);
    return b.canReadLine() ? b.readLine().trimmed().toStdString() : "(B ended: " + std::to_string(b.exitCode()) + ")";
  }
  // B's node attached here: A's peer at the head's address.
  TConNode *PeerOfB() const {
    const TConNodeList *list = road.main.NodeListAt(kSonar);
    for (int i = 0; list && i < list->Count(); ++i)
      if (list->GetNode(i)->IsPeerNode()) return list->GetNode(i);
    return nullptr;
  }
  int RangeAtHead() const { return headsim::prm::U16(road.head->Params(), headsim::prm::kPrmRange); }

  TSocketExchangePeers peers;
  LiveRoad road{globals, &peers};
  std::unique_ptr<TbaSonarForm> form;
  QProcess b;
  int port = 0;
  int painted = 0;
};

// B master (priority 2 against A's 1): B's range and gain reach the head,
// and A's window, beside it, follows: its node's parameters, the plot's
// range and the picture painted at the new range.
TEST_F(SonarMasterElsewhere, TheWindowBesideTheHeadFollowsTheMasterOnTheOtherComputer) {
  StartA(1);
  ASSERT_FALSE(HasFatalFailure());
  TConSonar &node = *form->SonClient();
  ASSERT_TRUE(node.IsMaster());
  StartB(2);
  ASSERT_EQ(LineOfB(), "master");
  EXPECT_FALSE(node.IsMaster());
  ASSERT_NE(PeerOfB(), nullptr);
  EXPECT_TRUE(road.main.IsMaster(PeerOfB()));
  ASSERT_EQ(LineOfB(), "set");

  ASSERT_TRUE(WaitFor([&] { return RangeAtHead() == kNewRangeWord; })) << "B's parameters reach the head";
  ASSERT_TRUE(WaitFor([&] { return node.GetRangeIdx() == kNewRangeIdx && node.ChannelGain(0) == kNewGain; }))
      << "A's window stays at range " << node.GetRangeIdx() << ", gain " << node.ChannelGain(0);
  EXPECT_EQ(node.Params().RangeWord(), kNewRangeWord);
  TSonPlot &plot = *form->SonPlotter();
  EXPECT_TRUE(WaitFor([&] { return plot.Range() == kNewRangeWord; })) << plot.Range();
  // Lines keep coming, painted at the new range.
  const int before = painted;
  EXPECT_TRUE(WaitFor([&] { return painted > before + 10; }));
  EXPECT_EQ(plot.Range(), kNewRangeWord);
  EXPECT_TRUE(boxes.messages.empty());
}

// A master (priority 2 against B's 1): B follows what A's window sets.
TEST_F(SonarMasterElsewhere, TheWindowOnTheOtherComputerFollowsTheMasterBesideTheHead) {
  StartA(2);
  ASSERT_FALSE(HasFatalFailure());
  TConSonar &node = *form->SonClient();
  StartB(1, std::to_string(kNewRangeIdx) + "," + std::to_string(kNewGain));
  ASSERT_TRUE(WaitFor([&] { return PeerOfB() != nullptr; }));
  EXPECT_TRUE(node.IsMaster());
  EXPECT_FALSE(road.main.IsMaster(PeerOfB()));
  node.RangeIdxProp()->SetValue(kNewRangeIdx);
  node.GainProp()->SetValue(kNewGain);
  EXPECT_EQ(LineOfB(), "followed");
  EXPECT_TRUE(WaitFor([&] { return RangeAtHead() == kNewRangeWord; }));
}

// Peers of programs that are not master of the head's address, on real
// connections: one behind A's master at the head's address and one at an
// address of its own, each relaying whatever source its messages name. A
// command that claims to come from A's own node is refused; the window
// keeps its range.
TEST_F(SonarMasterElsewhere, APeerThatIsNotMasterOfTheHeadMayNotSpeakForThisProgram) {
  StartA(1);
  ASSERT_FALSE(HasFatalFailure());
  TConSonar &node = *form->SonClient();
  const int rangeIdx = node.GetRangeIdx();
  TSonarParamRec rec = node.Params();
  rec.SetRangeWord(kNewRangeWord);
  // Stream peers pass what comes to the address it names as its source.
  RemoteProgram behind(port), aside(port);
  ASSERT_TRUE(behind.Open());
  ASSERT_TRUE(aside.Open());
  behind.Attach(kSonar, 0, 0, rctStream);
  aside.Attach(77, 0, 0, rctStream);
  ASSERT_TRUE(behind.WaitRecord(concmd::Connected));
  ASSERT_TRUE(aside.WaitRecord(concmd::Connected));
  ASSERT_TRUE(node.IsMaster());
  // Each claim is followed by a message to a watcher here: once both have
  // arrived, so have the claims.
  testing_support::RecordingNode watcher(&road.main, 78);
  testing_support::TraceRecorder traces;
  TConMsg mark(16);
  mark.SetSrc(78);
  mark.SetType(mtAlive);
  mark.SetSeq(kSeqLast);
  for (RemoteProgram *p : {&behind, &aside}) {
    p->Send(ParamsCommand(rec, kSonar));
    p->Send(mark);
  }
  ASSERT_TRUE(WaitFor([&] { return watcher.received.size() == 2; }));
  EXPECT_TRUE(traces.Contains("Sonar command 29 from a remote peer claiming node " + std::to_string(kSonar)));
  EXPECT_EQ(node.GetRangeIdx(), rangeIdx);
  EXPECT_NE(node.Params().RangeWord(), kNewRangeWord);
  EXPECT_TRUE(node.IsMaster());
}

} // namespace sonar_master_elsewhere
