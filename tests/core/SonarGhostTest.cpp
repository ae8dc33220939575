// The sonar ghost: a remote program attached over a real loopback connection
// is given a local sonar as a head. Local traffic is sent through the
// exchange; the remote program's requests come over the socket, or are
// handed to the ghost directly where the order against its reply timer
// matters.

#include "ExchangeFixtures.h"
#include "PeeredExchange.h"
#include "RemoteProgram.h"
#include "TestSupport.h"
#include "core/remote/ConExchangeServerSocket.h"
#include "core/remote/ConSonarGhostClientSocket.h"

#include <gtest/gtest.h>
#include <memory>

using socket_test::WaitUntil;
using testing_support::Hex;
using Params = TConSonarGhostClientSocket::TParams;

namespace {

constexpr TNodes kSonar = 2;

TConMsg Cmd(uint8_t type, size_t size = 15) {
  TConMsg m(size);
  m.SetType(type);
  m.SetSrc(255);
  m.SetDest(kSonar);
  m.SetSeq(kSeqLast);
  m.SetNode(kSonar);
  return m;
}

TConMsg ParamCommand(const Params &p) {
  TConMsg m = Cmd(mtHeadCommand, 84);
  m[15] = 29;
  std::copy(p.begin(), p.end(), m.Data() + 16);
  return m;
}

void SetWord(Params &p, size_t at, uint16_t v) {
  p[at] = uint8_t(v);
  p[at + 1] = uint8_t(v >> 8);
}

// A scan line of `bins` samples over range word `range`.
TConMsg Line(uint16_t bins, uint16_t range, uint16_t bearing, uint8_t step, uint8_t base) {
  TConMsg m(46 + size_t(bins));
  m.SetType(mtHeadData);
  m.SetSrc(kSonar);
  m.SetDest(255);
  m.SetSeq(kSeqLast);
  m.SetNode(kSonar);
  StoreLE(m.MutableBytes(), 15, uint16_t(bins + 31));
  m[17] = 11;
  StoreLE(m.MutableBytes(), 20, uint16_t(0x1234));
  StoreLE(m.MutableBytes(), 22, range);
  StoreLE(m.MutableBytes(), 37, uint16_t(1000 + bearing));
  StoreLE(m.MutableBytes(), 39, uint16_t(2000 + bearing));
  m[41] = step;
  StoreLE(m.MutableBytes(), 42, bearing);
  StoreLE(m.MutableBytes(), 44, bins);
  for (size_t i = 0; i < bins; ++i) m[46 + i] = uint8_t(base + i);
  return m;
}

struct GhostFixture : ::testing::Test {
  PeeredExchange x;
  // The program's scan-line check as the ghost sees it; none accepts every line.
  TGhostScanLineCheck check;
  TTimerList timers;
  Journal j;
  std::unique_ptr<TestNode> link; // sends the local head's traffic
  std::unique_ptr<RemoteProgram> program;
  TConSonarGhostClientSocket *ghost = nullptr;

  void SetUp() override {
    timers.SetExternalTicks(true);
    x.SetTimerList(&timers);
    x.SetServerPort(0);
    x.peers.SetGhostScanLineCheck([this](TConMsg &m) { return !check || check(m); });
    x.SetActive(true);
    link = std::make_unique<TestNode>("Link", &j, 255, 0, &x);
    link->SetActive(true);
    program = std::make_unique<RemoteProgram>(x.ServerSocket()->ServerPort());
    ASSERT_TRUE(program->Open());
    program->Attach(kSonar, 90, 0, rctSonarGhost);
    ASSERT_TRUE(WaitUntil([&] { return x.FirstNodeAt(kSonar) != nullptr; }));
    ghost = qobject_cast<TConSonarGhostClientSocket *>(x.FirstNodeAt(kSonar));
    ASSERT_NE(ghost, nullptr);
  }
  void TearDown() override {
    program.reset();
    link->SetActive(false);
    x.SetActive(false);
  }

  void Local(const TConMsg &m) { x.Send(link.get(), kSonar, m, false); }
  // Waits until everything the remote program sent so far has been handled:
  // a class query behind it is answered only then.
  void Sync() {
    const size_t n = program->Records(concmd::QueryClass).size();
    program->SendRec(kSonar, concmd::QueryClass);
    ASSERT_TRUE(program->WaitRecord(concmd::QueryClass, n + 1));
  }
  void SeeConfiguration() {
    TConMsg user = Cmd(mtBBUserData, 265);
    user.SetSrc(kSonar);
    Local(user);
  }
  // The data messages of a type the remote program has received.
  std::vector<TConMsg> Received(uint8_t type) const {
    std::vector<TConMsg> out;
    for (const TConMsg &m : program->data)
      if (m.Type() == type) out.push_back(m);
    return out;
  }
};

} // namespace

TEST_F(GhostFixture, AnswersAsAHeadOnceTheConfigurationIsSeen) {
  EXPECT_EQ(ghost->Priority(), 0); // a listener, whatever the attach asked
  EXPECT_TRUE(ghost->IsMaster());
  // Before the local head's configuration: requests are ignored.
  program->Send(Cmd(mtSendVersion));
  program->Send(Cmd(mtSendData));
  Sync();
  TConMsg version = Cmd(mtVersionData, 26);
  version.SetSrc(kSonar);
  version[20] = 0x5A;
  Local(version);
  TConMsg user = Cmd(mtBBUserData, 265);
  user.SetSrc(kSonar);
  user[100] = 0xA5;
  Local(user);
  EXPECT_TRUE(ghost->ConfigSeen());
  EXPECT_EQ(ghost->PendingRequests(), 0);
  EXPECT_TRUE(program->data.empty()); // the ghost passes no local traffic on

  program->Send(Cmd(mtSendVersion));
  program->Send(Cmd(mtSendBBUser));
  ASSERT_TRUE(program->WaitData(2));
  EXPECT_EQ(program->data[0], version);
  EXPECT_EQ(program->data[1], user);
  EXPECT_EQ(ghost->HeadState(), 0xC0);

  // A tick without a reply sends the alive message and the master state.
  const size_t masterReports = program->Records(concmd::MasterState).size();
  timers.Tick();
  ASSERT_TRUE(program->WaitData(3));
  TConMsg alive = program->data[2];
  alive.SetStamp(0);
  EXPECT_EQ(alive.Vector(), Hex("1700 0000000000000000 FF 02 04 80 02 00 00000000 0000 C0"));
  ASSERT_TRUE(program->WaitRecord(concmd::MasterState, masterReports + 1));
  EXPECT_EQ(program->LastMaster(), 1);

  // The remote program's parameters clear bit 6; its reboot sets 0x40 again.
  program->Send(ParamCommand(Params{}));
  ASSERT_TRUE(WaitUntil([&] { return ghost->HeadState() == 0x80; }));
  program->Send(Cmd(mtReBoot));
  ASSERT_TRUE(WaitUntil([&] { return ghost->HeadState() == 0x40; }));
}

// The sonar node's parameter command is 83 bytes: what a command holds is
// taken, from the remote program and the local head's traffic alike, and
// the block's last byte reads as 0 when the command ends before it. A
// shorter command does not hold the record and is not taken.
TEST_F(GhostFixture, ParameterCommandsAreTakenFromTheSonarNodesLengthOn) {
  Params p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i + 1);
  for (size_t size : {82u, 83u, 84u}) {
    Local(ParamCommand(Params{}));
    ghost->SocketData(ParamCommand(Params{}));
    ghost->SocketData(Cmd(mtReBoot));
    TConMsg command = Cmd(mtHeadCommand, size);
    command[15] = 29;
    std::copy_n(p.begin(), size - 16, command.Data() + 16);
    Local(command);
    ghost->SocketData(command);
    Params expect{};
    if (size >= 83) {
      expect = p;
      if (size == 83) expect[67] = 0;
    }
    EXPECT_EQ(ghost->LocalParams(), expect) << size << " bytes";
    EXPECT_EQ(ghost->RemoteParams(), expect) << size << " bytes";
    EXPECT_EQ(ghost->HeadState(), size >= 83 ? 0x00 : 0x40) << size << " bytes";
  }
}

// The master state goes with the alive only while the remote program's
// parameters are wanted: a head node that hears it hands its parameters
// over again rather than asking for data, so once it has given them it
// must be left to ask.
TEST_F(GhostFixture, TheMasterStateGoesWithTheAliveOnlyWhileParametersAreWanted) {
  auto tick = [&](uint8_t state) {
    const size_t alives = Received(mtAlive).size(), reports = program->Records(concmd::MasterState).size();
    timers.Tick();
    EXPECT_TRUE(WaitUntil([&] { return Received(mtAlive).size() == alives + 1; }));
    EXPECT_EQ(Received(mtAlive).back()[22], state);
    Sync();
    return program->Records(concmd::MasterState).size() - reports;
  };
  SeeConfiguration();
  Sync(); // the master state of the attach is in
  EXPECT_EQ(tick(0x40), 1u);
  program->Send(Cmd(mtSendBBUser));
  Sync();
  EXPECT_EQ(tick(0xC0), 1u);
  program->Send(ParamCommand(Params{}));
  Sync();
  EXPECT_EQ(tick(0x80), 0u);
  EXPECT_EQ(tick(0x80), 0u);
  program->Send(Cmd(mtReBoot));
  Sync();
  EXPECT_EQ(tick(0x40), 1u);
}

TEST_F(GhostFixture, EachReplyCarriesOneLineResampledToTheRemoteBinCount) {
  SeeConfiguration();
  Params p1{};
  p1[36] = 5; // local step
  Local(ParamCommand(p1));
  Params p2{};
  for (size_t i = 0; i < p2.size(); ++i) p2[i] = uint8_t(i);
  p2[0] = 0x80; // channel 1
  p2[1] = 0;    // merge bit clear
  p2[36] = 3;
  SetWord(p2, 21, 100); // range word: also 10 ms between replies
  SetWord(p2, 39, 200); // bins
  ghost->SocketData(ParamCommand(p2));
  EXPECT_EQ(ghost->StepThreshold(), 5);

  // 100 bins over a range word of 50 into 200 bins over 100: scale 1.
  const TConMsg line = Line(100, 50, 777, 2, 1);
  Local(line);
  ASSERT_EQ(ghost->QueuedLines(), 1u);

  for (int i = 0; i < 3; ++i) ghost->SocketData(Cmd(mtSendData));
  EXPECT_EQ(ghost->PendingRequests(), 2); // the third is not counted
  ASSERT_TRUE(ghost->ReplyTimer().isActive());
  EXPECT_EQ(ghost->ReplyTimer().interval(), 10);

  ghost->ReplyTimerTick();
  EXPECT_EQ(ghost->PendingRequests(), 1);
  ghost->ReplyTimerTick(); // nothing queued: no reply, the timer keeps trying
  EXPECT_EQ(ghost->PendingRequests(), 1);
  EXPECT_TRUE(ghost->ReplyTimer().isActive());
  Local(Line(100, 50, 778, 2, 101));
  ghost->ReplyTimerTick();
  EXPECT_EQ(ghost->PendingRequests(), 0);
  EXPECT_FALSE(ghost->ReplyTimer().isActive());

  ASSERT_TRUE(program->WaitData(2));
  std::vector<TConMsg> replies = Received(mtHeadData);
  ASSERT_EQ(replies.size(), 2u);
  TConMsg expect(246);
  const std::vector<uint8_t> header = Hex("F600 0000000000000000 02 FF 02 80 02"
                                          "E700 02 10 00 3412 6400 0708090A 38 3D3E 34 36 0000 2526"
                                          "F106 D90A 05 0903 C800");
  std::copy(header.begin(), header.end(), expect.Data());
  for (size_t i = 0; i < 100; ++i) expect[46 + i] = uint8_t(1 + i);
  TConMsg first = replies[0];
  first.SetStamp(0);
  EXPECT_EQ(first.Vector(), expect.Vector());
  EXPECT_EQ(replies[1][46], 101);
  EXPECT_EQ(GetLE<uint16_t>(replies[1].Bytes(), 42), 778);
}

TEST_F(GhostFixture, MergingTakesOnlyLinesInsideTheLocalSector) {
  SeeConfiguration();
  Params p1{};
  SetWord(p1, 23, 100); // sector 100..200
  SetWord(p1, 25, 200);
  p1[36] = 4;
  Local(ParamCommand(p1));
  Params p2{};
  p2[1] = 0x02; // merge
  p2[36] = 2;
  SetWord(p2, 21, 100);
  SetWord(p2, 39, 4);
  ghost->SocketData(ParamCommand(p2));
  ASSERT_EQ(ghost->StepThreshold(), 4);

  auto lineWith = [](uint16_t bearing, std::vector<uint8_t> bins) {
    TConMsg m = Line(4, 100, bearing, 2, 0);
    std::copy(bins.begin(), bins.end(), m.Data() + 46);
    return m;
  };
  Local(lineWith(50, {90, 90, 90, 90}));  // outside: dropped
  Local(lineWith(120, {10, 40, 10, 0}));  // merged
  Local(lineWith(150, {20, 30, 5, 60}));  // merged: the steps reach 4
  Local(lineWith(180, {70, 70, 70, 70})); // left for the next reply
  ASSERT_TRUE(ghost->ComposeReply());
  EXPECT_EQ(Hex("14 28 0A 3C"),
            std::vector<uint8_t>(ghost->Reply().Vector().begin() + 46, ghost->Reply().Vector().end()));
  EXPECT_EQ(GetLE<uint16_t>(ghost->Reply().Bytes(), 42), 150);
  EXPECT_EQ(ghost->QueuedLines(), 1u);

  // A sector that wraps past zero takes a line at bearing 10.
  SetWord(p1, 23, 6000);
  SetWord(p1, 25, 20);
  Local(ParamCommand(p1));
  ghost->SocketData(Cmd(mtReBoot)); // empties the queue
  Local(lineWith(10, {1, 2, 3, 4}));
  ASSERT_TRUE(ghost->ComposeReply());
  EXPECT_EQ(ghost->Reply()[47], 2);

  // With the merge bit clear the sector plays no part.
  p2[1] = 0;
  ghost->SocketData(ParamCommand(p2));
  Local(lineWith(50, {9, 8, 7, 6}));
  ASSERT_TRUE(ghost->ComposeReply());
  EXPECT_EQ(ghost->Reply()[46], 9);
  // Nothing queued, or no bins asked for: no reply.
  EXPECT_FALSE(ghost->ComposeReply());
  SetWord(p2, 39, 0);
  ghost->SocketData(ParamCommand(p2));
  Local(lineWith(120, {1, 1, 1, 1}));
  EXPECT_FALSE(ghost->ComposeReply());
}

TEST_F(GhostFixture, QueueHoldsWholeLinesAndKeepsTheNewest) {
  // A line in two parts is queued once, whole.
  TConMsg whole = Line(10, 100, 5, 1, 0);
  TConMsg a(15 + 20), b(whole.Size() - 20);
  std::copy(whole.Data(), whole.Data() + 35, a.Data());
  a.SetLen(35);
  a.SetSeq(0);
  std::copy(whole.Data(), whole.Data() + 15, b.Data());
  std::copy(whole.Data() + 35, whole.Data() + whole.Size(), b.Data() + 15);
  b.SetLen(uint16_t(b.Size()));
  b.SetSeq(0x81);
  Local(a);
  EXPECT_EQ(ghost->QueuedLines(), 0u);
  Local(b);
  ASSERT_EQ(ghost->QueuedLines(), 1u);
  TConMsg joined = ghost->Queue().front();
  joined.SetLen(whole.Len());
  EXPECT_EQ(joined.Vector(), whole.Vector());

  // A line whose bins run past its end is never queued.
  TConMsg broken = Line(10, 100, 6, 1, 0);
  StoreLE(broken.MutableBytes(), 44, uint16_t(11));
  Local(broken);
  EXPECT_EQ(ghost->QueuedLines(), 1u);

  for (uint16_t i = 0; i < 150; ++i) Local(Line(4, 100, i, 1, 0));
  EXPECT_EQ(ghost->QueuedLines(), 101u);
  EXPECT_EQ(GetLE<uint16_t>(ghost->Queue().front().Bytes(), 42), 49);
  EXPECT_EQ(GetLE<uint16_t>(ghost->Queue().back().Bytes(), 42), 149);
}

TEST_F(GhostFixture, TheProgramsScanLineCheckDecidesWhatIsQueued) {
  check = [](TConMsg &m) { return m[17] != 11; };
  Local(Line(4, 100, 1, 1, 0)); // head type 11: refused
  TConMsg other = Line(4, 100, 2, 1, 0);
  other[17] = 12;
  Local(other);
  ASSERT_EQ(ghost->QueuedLines(), 1u);
  EXPECT_EQ(ghost->Queue().front()[17], 12);
}
