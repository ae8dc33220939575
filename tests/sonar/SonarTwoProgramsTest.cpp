// Two programs on one sonar, as two computers on a vessel have them, here
// in one test process: program A with the head on a pseudo-terminal, its
// exchange server and a sonar window; program B with an exchange of its
// own and a sonar window on "Sonar 2", which lives on A's computer and is
// reached through A's exchange server over a real loopback connection.
// B's settings sit in another tree of the same store.
#include "SonarRoad.h"

#include "core/remote/ConExchangeServerSocket.h"
#include "core/remote/ConSonarGhostClientSocket.h"
#include "core/remote/SocketExchangePeers.h"
#include "logging/SonarProcessor.h"
#include "tests/core/RemoteProgram.h"
#include "tests/heads/PauseRoad.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace sonar_test;
using namespace sonar_road_test;
using testing_support::WaitFor;

namespace sonar_two_programs {

const char *const kWindow = "Apps\\Deck\\Sonar";

// A sonar window on "Sonar 2" at a priority. On B the head lives on the
// computer named "Deck" ("localhost": this computer, but not by its own
// name, so the node is relayed as to another computer) and is reached as
// the connect type says.
void SonarSettings(TRegistryCtrl &reg, int priority, int connectType = -1) {
  WriteSonarSettings(reg, "Heads\\Sonar 2");
  reg.WriteInteger("Heads\\Sonar 2", "Priority", priority);
  reg.WriteString(kWindow, "Head", "Sonar 2");
  if (connectType < 0) return;
  reg.WriteString("Locations", "Deck", "localhost");
  reg.WriteString("Heads\\Sonar 2", "Location", "Deck");
  reg.WriteByte("Heads\\Sonar 2", "RemoteConnectType", uint8_t(connectType));
}

// The socket side as the data module wires it: the server's ghosts take a
// line only when the program's decoder reads it as a scan line.
struct ProgramPeers : TSocketExchangePeers {
  ProgramPeers() {
    SetGhostScanLineCheck([](TConMsg &msg) {
      TSonarProcessor decoder;
      return decoder.ParseReply(msg);
    });
  }
};

// What a window has painted: lines and the highest peak.
struct Painted {
  int lines = 0;
  int highest = 0;
  void Watch(TSonPlot &plot) {
    plot.OnPeak = [this](TSonPlot *, int peak, int) {
      ++lines;
      highest = std::max(highest, peak);
    };
  }
};

// Program B: no server, no links; its sonar node relayed to A's server.
struct OtherProgram {
  TRegistryCtrl reg;
  TSocketExchangePeers peers;
  TConExchange x;
  TTimerList timers;
  std::unique_ptr<TbaSonarForm> form;
  Painted painted;

  OtherProgram(int port, int priority, int connectType, TConGlobals &globals) {
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\DrosnaOther");
    SonarSettings(reg, priority, connectType);
    x.SetPeerFactory(&peers);
    x.SetAllowRemoteConnects(false);
    x.SetRemotePort(port);
    x.SetActive(true);
    timers.SetExternalTicks(true);
    TSonarFormContext context;
    context.Connection = &x;
    context.TimerList = &timers;
    context.Globals = &globals;
    form = ShowSonarWindow(reg, kWindow, context, false);
    painted.Watch(*form->SonPlotter());
  }
  ~OtherProgram() {
    form.reset();
    x.SetActive(false);
  }
  TConSonar &Node() const { return *form->SonClient(); }
};

class SonarTwoPrograms : public ::testing::Test, protected RoadScene {
protected:
  ~SonarTwoPrograms() override {
    b.reset();
    form.reset();
  }

  // The head on its terminal and the link group; the head talks from now on.
  void StartRoad() {
    // As the data module wires it: the peers tick with the program.
    road.main.SetTimerList(&road.timers);
    ASSERT_NE(road.main.ServerSocket(), nullptr);
    port = road.main.ServerSocket()->ServerPort();
    ASSERT_GT(port, 0);
    road.Start(settings.reg, dir);
    ASSERT_FALSE(HasFatalFailure());
    road.head->StartAlives(40);
  }
  // A's window at a priority.
  void OpenA(int priority) {
    SonarSettings(settings.reg, priority);
    form = road.Window(settings.reg, kWindow);
    painted.Watch(*form->SonPlotter());
  }
  void StartA(int priority) {
    StartRoad();
    ASSERT_FALSE(HasFatalFailure());
    OpenA(priority);
    ASSERT_TRUE(WaitFor([&] { return painted.lines >= 20; })) << "A's window paints the head";
  }
  void StartB(int priority, int connectType) {
    b = std::make_unique<OtherProgram>(port, priority, connectType, globals);
    ASSERT_EQ(b->x.RemoteExchangeCount(), 1) << "B's node is relayed to the deck computer";
  }
  // The peer that B's node has here, at the head's address.
  TConNode *PeerOfB() const {
    const TConNodeList *list = road.main.NodeListAt(kSonar);
    for (int i = 0; list && i < list->Count(); ++i)
      if (list->GetNode(i)->IsPeerNode()) return list->GetNode(i);
    return nullptr;
  }
  TConSonar &NodeOfA() const { return *form->SonClient(); }
  int RangeAtHead() const { return headsim::prm::U16(road.head->Params(), headsim::prm::kPrmRange); }
  int GainAtHead() const { return road.head->Params()[headsim::prm::kPrmGain]; }

  void GhostDraws(bool bFirst);
  void ThirdClientClaims(TConSonar &master);

  ProgramPeers peers;
  LiveRoad road{globals, &peers};
  std::unique_ptr<TbaSonarForm> form;
  Painted painted;
  std::unique_ptr<OtherProgram> b;
  int port = 0;
};

// B reaches the head through a ghost (connect type 2) at A's head address:
// B's window draws the head's scan lines, the picture that A's window
// draws, while A's window stays the head's master.
void SonarTwoPrograms::GhostDraws(bool bFirst) {
  // The ghost says it is alive on the exchange's tick.
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [this] { road.timers.Tick(); });
  ticker.start(100);
  if (bFirst) {
    StartRoad();
    ASSERT_FALSE(HasFatalFailure());
    StartB(1, rctSonarGhost);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return PeerOfB() != nullptr; }));
    OpenA(1);
  } else {
    StartA(1);
    ASSERT_FALSE(HasFatalFailure());
    StartB(1, rctSonarGhost);
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_TRUE(WaitFor([&] { return PeerOfB() != nullptr; }));
  auto *ghost = qobject_cast<TConSonarGhostClientSocket *>(PeerOfB());
  ASSERT_NE(ghost, nullptr);
  // A's window crosses the targets (a sweep of the sector is 100 lines);
  // B's window draws them too.
  ASSERT_TRUE(WaitFor([&] { return painted.lines >= 150; }));
  const int target = painted.highest;
  ASSERT_TRUE(WaitFor([&] { return b->painted.lines >= 20 && b->painted.highest >= target; }))
      << "B painted " << b->painted.lines << " lines, its highest peak " << b->painted.highest << " of " << target
      << "; the ghost: configuration seen " << ghost->ConfigSeen() << ", head state " << int(ghost->HeadState())
      << ", requests " << ghost->PendingRequests() << ", lines queued " << ghost->QueuedLines() << ", bins asked "
      << GetLE<uint16_t>(ghost->RemoteParams(), 39) << "; B's node configured " << b->Node().ConfigValid
      << ", parameters pending " << b->Node().ParamsPending;
  EXPECT_TRUE(b->Node().IsMaster());
  EXPECT_TRUE(NodeOfA().IsMaster());
  EXPECT_EQ(GetLE<uint16_t>(ghost->RemoteParams(), 21), b->Node().Params().RangeWord());
  EXPECT_EQ(GetLE<uint16_t>(ghost->LocalParams(), 21), NodeOfA().Params().RangeWord());
  EXPECT_TRUE(boxes.messages.empty());
}

// The third client: a stream peer at an address of its own, master of
// nothing, that relays whatever source its messages name. It sends a
// range of 100 m and a gain byte of 200: first claiming the head's node 2,
// then as the link group (255) to the link side. The first is refused
// wherever it would go; the second reaches the head, whose master then
// hands its own settings over again. Afterwards the head and both windows
// are where the master put them.
void SonarTwoPrograms::ThirdClientClaims(TConSonar &master) {
  TConSonar &a = NodeOfA();
  TConSonar &other = b->Node();
  const int rangeIdx = master.GetRangeIdx(), gain = master.ChannelGain(0);
  const uint16_t rangeWord = master.Params().RangeWord();
  ASSERT_TRUE(WaitFor([&] {
    return other.Params().RangeWord() == rangeWord && a.Params().RangeWord() == rangeWord && RangeAtHead() == rangeWord;
  })) << "head and windows agree before the claims";
  const int headGain = GainAtHead();

  RemoteProgram client(port);
  ASSERT_TRUE(client.Open());
  client.Attach(77, 0, 0, rctStream);
  ASSERT_TRUE(client.WaitRecord(concmd::Connected));
  testing_support::RecordingNode watcher(&road.main, 78);
  TConMsg mark(16);
  mark.SetSrc(78);
  mark.SetType(mtAlive);
  mark.SetSeq(kSeqLast);
  TSonarParamRec claim = master.Params();
  claim.SetRangeWord(1000);
  claim.SetGain(0, 200);
  claim.SetGain(1, 200);

  auto unchanged = [&](const std::string &when) {
    for (TConSonar *n : {&a, &other}) {
      const std::string who = when + (n == &a ? ", A" : ", B");
      EXPECT_EQ(n->GetRangeIdx(), rangeIdx) << who;
      EXPECT_EQ(n->Params().RangeWord(), rangeWord) << who;
      EXPECT_EQ(n->ChannelGain(0), gain) << who;
    }
  };

  // Claiming node 2. Once the mark behind it has arrived here, A has
  // handled the claim; once B has painted lines sent after it, so has B.
  testing_support::TraceRecorder traces;
  client.Send(ParamsCommand(claim, kSonar));
  client.Send(mark);
  ASSERT_TRUE(WaitFor([&] { return watcher.received.size() == 1; }));
  EXPECT_TRUE(traces.Contains("Sonar command 29 from a remote peer claiming node 2"));
  const int bLines = b->painted.lines;
  ASSERT_TRUE(WaitFor([&] { return b->painted.lines >= bLines + 20; }));
  unchanged("after the claim of node 2");
  EXPECT_EQ(RangeAtHead(), rangeWord);
  EXPECT_EQ(GainAtHead(), headGain);

  // As the link group, to the link side: the head takes it, then the
  // master's own settings again.
  const int given = road.head->ParamsReceived();
  client.Send(ParamsCommand(claim, nodes::Link));
  ASSERT_TRUE(WaitFor([&] {
    return road.head->ParamsReceived() >= given + 2 && RangeAtHead() == rangeWord && GainAtHead() == headGain;
  })) << "the head stays at range word "
      << RangeAtHead() << " after " << road.head->ParamsReceived() - given << " parameter commands";
  unchanged("after the relay to the head");
  for (TbaSonarForm *f : {form.get(), b->form.get()})
    EXPECT_TRUE(WaitFor([&] { return f->SonPlotter()->Range() == rangeWord; })) << f->SonPlotter()->Range();
}

} // namespace sonar_two_programs

using namespace sonar_two_programs;

// The parameter command exactly as the sonar node builds it (83 bytes) gives
// a ghost both parameter blocks, from the local head's traffic and from the
// remote program alike: the record as it stands and a 0 for the byte past
// its end. With them the ghost answers a data request with the head's line.
TEST(SonarGhostCommand, TheGhostTakesTheSonarNodesOwnParameterCommand) {
  Rig<> rig;
  rig.BringUp();
  TConMsg command;
  for (const TConMsg &m : rig.Flush())
    if (m[kMsgHdrLen] == sonarcmd::Params) command = m;
  ASSERT_EQ(command.Size(), sonarcmd::ParamsLen);
  const TSonarParamRec &rec = rig.node->Params();
  ASSERT_GT(rec.Bins(), 0);

  TConSonarGhostClientSocket ghost;
  ghost.Write(command);
  ghost.SocketData(command);
  TConSonarGhostClientSocket::TParams expect{};
  std::copy_n(command.Data() + sonarcmd::BodyOffset, TSonarParamRec::kSize, expect.begin());
  EXPECT_TRUE(std::equal(rec.Bytes.begin(), rec.Bytes.end(), expect.begin()));
  EXPECT_EQ(ghost.LocalParams(), expect);
  EXPECT_EQ(ghost.RemoteParams(), expect);
  EXPECT_EQ(ghost.HeadState() & 0x40, 0) << "the remote program's parameters are taken";
  EXPECT_EQ(ghost.StepThreshold(), rec.StepSize());

  // The head's line at a bearing inside the sector, shaped by the same
  // command, becomes a reply of the remote program's bins and range.
  rig.head.Command(command);
  rig.head.SetBearing(3200);
  rig.head.targets = {{1.0, 3200, 48, 0.3, 200}};
  TConMsg line = rig.head.ScanLine();
  ghost.Write(line);
  ASSERT_EQ(ghost.QueuedLines(), 1u);
  ASSERT_TRUE(ghost.ComposeReply());
  const TConMsg &reply = ghost.Reply();
  ASSERT_EQ(reply.Size(), 46u + rec.Bins());
  EXPECT_EQ(GetLE<uint16_t>(reply.Bytes(), 44), rec.Bins());
  EXPECT_EQ(GetLE<uint16_t>(reply.Bytes(), 22), rec.RangeWord());
  EXPECT_EQ(GetLE<uint16_t>(reply.Bytes(), 42), 3200);
  EXPECT_TRUE(std::equal(reply.Data() + 46, reply.Data() + reply.Size(), line.Data() + 46))
      << "the line's samples, one reply bin each";
}

TEST_F(SonarTwoPrograms, TheOtherProgramDrawsTheHeadThroughAGhostStartedAfterTheHeadsWindow) { GhostDraws(false); }

TEST_F(SonarTwoPrograms, TheOtherProgramDrawsTheHeadThroughAGhostStartedBeforeTheHeadsWindow) { GhostDraws(true); }

// A's window, beside the head, is master.
TEST_F(SonarTwoPrograms, AClaimOverTheWireChangesNothingWithTheMasterBesideTheHead) {
  StartA(2);
  ASSERT_FALSE(HasFatalFailure());
  StartB(1, rctHead);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return PeerOfB() != nullptr && b->painted.lines >= 20; }));
  ASSERT_TRUE(NodeOfA().IsMaster());
  ThirdClientClaims(NodeOfA());
}

// B's window, on the other computer, is master.
TEST_F(SonarTwoPrograms, AClaimOverTheWireChangesNothingWithTheMasterOnTheOtherComputer) {
  StartA(1);
  ASSERT_FALSE(HasFatalFailure());
  StartB(2, rctHead);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return PeerOfB() != nullptr && b->Node().IsMaster() && b->painted.lines >= 20; }));
  EXPECT_FALSE(NodeOfA().IsMaster());
  ThirdClientClaims(b->Node());
}

// The head's computer shows no window of the head: beside the link group
// its exchange has only an instrument of another address (the watcher at
// 78 stands for it). B's window on the other computer is the head's master
// through the server. A third client, a stream peer at the head's address
// and master of nothing, speaks as node 2: a range of 100 m with a gain
// byte of 200, and the gain byte alone. Both are refused here and reach
// neither B's window nor the head. B's own range step, clicked on its
// panel, still reaches the head and, as the master's copy, the third
// client at the head's address.
TEST_F(SonarTwoPrograms, AClaimOverTheWireChangesNothingWithNoWindowBesideTheHead) {
  StartRoad();
  ASSERT_FALSE(HasFatalFailure());
  StartB(1, rctHead);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return PeerOfB() != nullptr && b->Node().IsMaster() && b->painted.lines >= 20; }));
  ASSERT_EQ(road.main.FirstNodeAt(kSonar), PeerOfB()) << "the head's computer has no node at the head's address";
  TConSonar &master = b->Node();
  const int rangeIdx = master.GetRangeIdx(), gain = master.ChannelGain(0);
  const uint16_t rangeWord = master.Params().RangeWord();
  const uint8_t gainByte = master.Params().Gain(0);
  ASSERT_NE(gainByte, 200);
  ASSERT_TRUE(WaitFor([&] { return RangeAtHead() == rangeWord; })) << "the head takes its master's range";
  const int headGain = GainAtHead();

  RemoteProgram client(port);
  ASSERT_TRUE(client.Open());
  client.Attach(kSonar, 0, 0, rctStream);
  ASSERT_TRUE(client.WaitRecord(concmd::Connected));
  ASSERT_TRUE(client.WaitRecord(concmd::MasterState));
  EXPECT_EQ(client.LastMaster(), 0);
  testing_support::RecordingNode watcher(&road.main, 78);
  TConMsg mark(16);
  mark.SetSrc(78);
  mark.SetType(mtAlive);
  mark.SetSeq(kSeqLast);

  TSonarParamRec claim = master.Params();
  claim.SetRangeWord(1000);
  claim.SetGain(0, 200);
  claim.SetGain(1, 200);
  TConMsg gainOnly(sonarcmd::GainLen);
  gainOnly.SetSrc(kSonar);
  gainOnly.SetDest(kSonar);
  gainOnly.SetType(mtHeadCommand);
  gainOnly.SetSeq(kSeqLast);
  gainOnly[kMsgHdrLen] = sonarcmd::Gain;
  std::copy_n(claim.Bytes.begin() + TSonarParamRec::kGainOffset, TSonarGainRec::kSize,
              gainOnly.Data() + sonarcmd::BodyOffset);

  // Once the mark behind the claims has arrived here, this exchange has
  // judged them; once B has painted lines sent after them, B has had
  // whatever was passed on to it.
  testing_support::TraceRecorder traces;
  client.Send(ParamsCommand(claim, kSonar, kSonar));
  client.Send(gainOnly);
  client.Send(mark);
  ASSERT_TRUE(WaitFor([&] { return watcher.received.size() == 1; }));
  EXPECT_TRUE(traces.Contains("Sonar command 29 from a remote peer claiming node 2"));
  EXPECT_TRUE(traces.Contains("Sonar command 30 from a remote peer claiming node 2"));
  const int bLines = b->painted.lines;
  ASSERT_TRUE(WaitFor([&] { return b->painted.lines >= bLines + 20; }));
  EXPECT_EQ(master.GetRangeIdx(), rangeIdx);
  EXPECT_EQ(master.Params().RangeWord(), rangeWord);
  EXPECT_EQ(master.ChannelGain(0), gain);
  EXPECT_EQ(master.Params().Gain(0), gainByte);
  EXPECT_EQ(RangeAtHead(), rangeWord);
  EXPECT_EQ(GainAtHead(), headGain);

  // The master's own step: to the head, and its copy to the third client.
  b->form->resize(640, 400);
  THeadSpinPanel *range = b->form->SpRange();
  ASSERT_TRUE(range->isEnabled());
  pause_road::Click(range, QPoint(range->width() - 3, range->height() / 2));
  ASSERT_EQ(master.GetRangeIdx(), rangeIdx + 1) << "the settings offer a further range";
  const uint16_t stepped = master.Params().RangeWord();
  ASSERT_NE(stepped, rangeWord);
  EXPECT_TRUE(WaitFor([&] { return RangeAtHead() == stepped; })) << "the head stays at range word " << RangeAtHead();
  EXPECT_TRUE(WaitFor([&] {
    return std::any_of(client.data.begin(), client.data.end(), [&](const TConMsg &m) {
      return m.Type() == mtHeadCommand && m.Size() == sonarcmd::ParamsLen && m[kMsgHdrLen] == sonarcmd::Params &&
             GetLE<uint16_t>(m.Bytes(), sonarcmd::BodyOffset + sonarparam::RangeWord) == stepped;
    });
  })) << "the master's copy reaches the third client at the head's address";
  EXPECT_TRUE(boxes.messages.empty());
}
