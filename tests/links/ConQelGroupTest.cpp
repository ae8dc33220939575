// The link group and its link exchanges: links built from the channel
// settings, routes learnt from traffic, commands routed back byte for byte
// over real pseudo-terminals, direct responders on several lines, the
// hand-controller status of several lines, and device lines as generic data.
#include "QelLineSupport.h"
#include "links/QelConExchange.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace links_test;
using testing_support::FakeClock;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::ToHex;

namespace {


class ReplayLogger : public TExchangeLogger {
public:
  bool IsLogging() const override { return false; }
  bool IsReplaying() const override { return replaying; }
  int ReplayFormat() const override { return 32; }
  void LogRecord(const TConMsg &) override {}
  void StoreVersionRecord(TNodes, const TConMsg &) override {}
  void StoreBBUserRecord(TNodes, const TConMsg &) override {}
  bool replaying = false;
};

struct GroupFixture : ::testing::Test {
  PortTableScope ports;
  MessageRecorder boxes;
  TempSettings settings;
  TBasicConExchange main;
  ReplayLogger logger;
  FakeLinkFactory factory;
  std::unique_ptr<TConQelGroup> group;
  std::vector<std::unique_ptr<RecordingNode>> heads;

  GroupFixture() { main.SetLogger(&logger); }
  ~GroupFixture() override {
    heads.clear();
    group.reset();
  }
  void Start() {
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr, &factory);
    group->SetActive(true);
    ASSERT_TRUE(group->IsMaster());
  }
  RecordingNode &Head(TNodes nd) {
    heads.push_back(std::make_unique<RecordingNode>(&main, nd, 1));
    return *heads.back();
  }
  TConQelCom *Line(size_t i) { return group->QelComs().at(i); }
};

// Two serial card lines, A on COM11 and B on COM12.
struct TwoLines : GroupFixture {
  CardLine a{11}, b{12};
  TwoLines() {
    AddCardChannel(settings.reg, "A", 11);
    AddCardChannel(settings.reg, "B", 12);
    Start();
  }
  TConQelCom *LineNamed(const std::string &key) {
    for (TConQelCom *c : group->QelComs())
      if (c->Key() == "Comms\\" + key) return c;
    return nullptr;
  }
};

} // namespace

// Each kind of channel builds its link at its node; kinds the table does not
// know, and disabled channels (but for the INS link), build nothing. Off
// frees what was built and forgets the routes.
TEST_F(GroupFixture, ChannelKindsBuildTheirLinks) {
  auto add = [&](const std::string &name, int kind, bool enabled) {
    settings.reg.WriteByte("Comms\\" + name, "ComDevice", uint8_t(kind));
    settings.reg.WriteBool("Comms\\" + name, "Enabled", enabled);
  };
  add("GPS", 2, true);
  add("Nav Beacon_3", 13, true);
  add("Nav Beacon_2", 13, true);
  add("Nav Beacon", 13, true);
  add("Depth", 12, false); // disabled: nothing
  add("INS", 21, false);   // disabled, still built
  settings.reg.WriteInteger("Comms\\INS", "Node", 121);
  add("Scope", 7, true);
  add("Odd", 99, true);
  add("Null", 0, true);
  AddCardChannel(settings.reg, "Line", 11); // nothing at COM11: waits for its device
  Start();

  std::vector<uint8_t> kinds = factory.kinds;
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<uint8_t>{2, 7, 13, 13, 13, 21}));
  std::vector<TNodes> deviceNodes;
  for (TConNode *d : group->DeviceNodes()) deviceNodes.push_back(d->Node());
  std::sort(deviceNodes.begin(), deviceNodes.end());
  EXPECT_EQ(deviceNodes, (std::vector<TNodes>{216, 217, 218, 245}));
  for (TNodes nd : {216, 217, 218, 245}) {
    ASSERT_NE(group->GetNodeLink(nd), nullptr) << int(nd);
    EXPECT_EQ(group->GetNodeLink(nd)->Node(), nd);
  }
  EXPECT_EQ(group->GetNodeLink(245)->Key(), "Comms\\GPS");
  ASSERT_EQ(group->InsLinkCount(), 1);
  EXPECT_EQ(group->GetNodeLink(121), group->GetInsLink(0));
  EXPECT_EQ(group->GetInsLink(1), nullptr);
  ASSERT_NE(group->GetNodeLink(137), nullptr); // the scope stand-in's own node
  EXPECT_EQ(group->GetNodeLink(137)->Key(), "Comms\\Scope");
  EXPECT_TRUE(group->HasGps());
  EXPECT_FALSE(group->HasBarometer());
  group->ShowGpsDiagnostic();
  group->ShowBarometerDiagnostic();
  EXPECT_EQ(factory.diagnostics, (std::vector<TNodes>{245}));

  ASSERT_EQ(group->QelComs().size(), 1u);
  TConQelCom *line = Line(0);
  EXPECT_TRUE(line->Active()); // registered though its port is still missing
  EXPECT_TRUE(line->Codec().ComPort().Lost());
  EXPECT_EQ(line->Connection()->FirstNodeAt(nodes::Link), line);
  EXPECT_TRUE(group->AnyCardLinkActive());

  QPointer<TConNode> gps = group->GetNodeLink(245);
  group->SetActive(false);
  EXPECT_EQ(group->GetNodeLink(245), nullptr);
  EXPECT_TRUE(group->QelComs().empty());
  EXPECT_EQ(group->InsLinkCount(), 0);
  FreeDeferred();
  EXPECT_TRUE(gps.isNull());
  EXPECT_FALSE(group->AnyCardLinkActive());
}

// A command for a node nobody has heard goes to every fixed link in order,
// then to every serial card line; one for node 76 to the serial lines only.
// Once a node has talked on a line, its commands go to that line alone, byte
// for byte.
TEST_F(TwoLines, CommandsFollowTheRoutesLearntFromTraffic) {
  LineNamed("A")->OnWrite = [&](TConNode *, const TConMsg &) { factory.journal += " A"; };
  LineNamed("B")->OnWrite = [&](TConNode *, const TConMsg &) { factory.journal += " B"; };
  RecordingNode &head20 = Head(20);

  const TConMsg cmd = CommandTo(20, mtSendVersion);
  main.Send(&head20, nodes::Link, cmd, false);
  EXPECT_EQ(factory.journal, "card0 card1 isa multibeam udp A B");
  ASSERT_TRUE(a.WaitForBytes(Frame(cmd).size()));
  ASSERT_TRUE(b.WaitForBytes(Frame(cmd).size()));
  EXPECT_EQ(a.in, Frame(cmd));
  EXPECT_EQ(b.in, Frame(cmd));

  factory.journal.clear();
  TConMsg to76 = CommandTo(76, mtSendVersion);
  to76.SetNode(77); // routed by destination; the line looks at the node byte
  main.Send(&head20, nodes::Link, to76, false);
  EXPECT_EQ(factory.journal, " A B");
  ASSERT_TRUE(a.WaitForBytes(Frame(cmd).size() + Frame(to76).size()));
  ASSERT_TRUE(b.WaitForBytes(Frame(cmd).size() + Frame(to76).size()));

  // Node 20 talks on line B.
  a.in.clear();
  b.in.clear();
  const TConMsg alive = HeadMsg(20, nodes::Link, mtAlive, {0, 0, 0, 0, 0, 0, 0, 0x80});
  b.Send(alive);
  ASSERT_TRUE(WaitFor([&] { return head20.received.size() == 1; }));
  EXPECT_EQ(HexFrom(head20.received[0], kMsgOffSrc), HexFrom(alive, kMsgOffSrc));
  EXPECT_NE(head20.received[0].Stamp(), 0.0);
  EXPECT_EQ(group->GetNodeLink(20), LineNamed("B"));

  factory.journal.clear();
  const TConMsg data = CommandTo(20, mtSendData, 19);
  main.Send(&head20, nodes::Link, data, false);
  ASSERT_TRUE(b.WaitForBytes(Frame(data).size()));
  EXPECT_EQ(b.in, Frame(data));
  EXPECT_EQ(factory.journal, " B");
  a.Read();
  EXPECT_TRUE(a.in.empty());
}

// A direct responder on each of two lines: the first keeps 85, the second is
// known as 86, and commands to 86 reach the second line's responder as 85.
TEST_F(TwoLines, SecondDirectResponderTakesTheNextSlot) {
  RecordingNode &r85 = Head(85);
  RecordingNode &r86 = Head(86);
  const TConMsg alive = HeadMsg(85, nodes::Link, mtAlive, std::vector<uint8_t>(11, 0));
  a.Send(alive);
  ASSERT_TRUE(WaitFor([&] { return r85.received.size() == 1; }));
  b.Send(alive);
  ASSERT_TRUE(WaitFor([&] { return r86.received.size() == 1; }));
  EXPECT_EQ(r85.received.size(), 1u);
  EXPECT_EQ(r86.received[0].Src(), 86);
  EXPECT_EQ(group->GetNodeLink(85), LineNamed("A"));
  EXPECT_EQ(group->GetNodeLink(86), LineNamed("B"));
  EXPECT_EQ(LineNamed("B")->NodeRemap(86), 85);
  // The same line keeps its slot.
  b.Send(alive);
  ASSERT_TRUE(WaitFor([&] { return r86.received.size() == 2; }));
  EXPECT_EQ(group->GetNodeLink(87), nullptr);

  const TConMsg ping = CommandTo(86, mtResponderPing);
  main.Send(&r86, nodes::Link, ping, false);
  TConMsg expect = ping;
  expect.SetDest(85);
  expect.SetNode(85);
  ASSERT_TRUE(b.WaitForBytes(Frame(expect).size()));
  EXPECT_EQ(b.in, Frame(expect));
  a.Read();
  EXPECT_TRUE(a.in.empty());
}

// Hand controllers on both lines: a time-out on one is dropped while the
// other still has its controller; the status changes only when both lost it.
TEST_F(TwoLines, HandControllerStatusCombinesTheLines) {
  RecordingNode &yerk = Head(253);
  std::vector<uint8_t> statuses;
  group->OnYerkStatus = [&](TConQelGroup *g) { statuses.push_back(g->LastYerkStatus()); };
  a.Send(HeadMsg(253, nodes::Link, mtAlive, std::vector<uint8_t>(8)));
  b.Send(HeadMsg(253, nodes::Link, mtYerkData, std::vector<uint8_t>(22)));
  ASSERT_TRUE(WaitFor([&] { return yerk.received.size() == 2; }));
  EXPECT_EQ(statuses, (std::vector<uint8_t>{2, 2}));

  const TConMsg timeout = HeadMsg(253, nodes::Link, mtTimeout);
  a.Send(timeout);
  ASSERT_TRUE(WaitFor([&] { return LineNamed("A")->YerkStatus() == 1; }));
  EXPECT_EQ(group->LastYerkStatus(), 2);
  b.Send(timeout);
  ASSERT_TRUE(WaitFor([&] { return yerk.received.size() == 3; }));
  EXPECT_EQ(yerk.received.back().Type(), mtTimeout);
  EXPECT_EQ(group->LastYerkStatus(), 1);
  EXPECT_EQ(statuses, (std::vector<uint8_t>{2, 2, 1}));
}

// While a log is replayed the group is not master: nothing a line receives
// reaches the heads and no command reaches a line.
TEST_F(TwoLines, NothingPassesWhileReplaying) {
  RecordingNode &head20 = Head(20);
  logger.replaying = true;
  a.Send(HeadMsg(20, nodes::Link, mtAlive, std::vector<uint8_t>(8)));
  ASSERT_TRUE(WaitFor([&] { return LineNamed("A")->Codec().Decoder().Counters().frames == 1; }));
  main.Send(&head20, nodes::Link, CommandTo(20, mtSendVersion), false);
  logger.replaying = false;
  const TConMsg marker = HeadMsg(21, nodes::Link, mtAlive, std::vector<uint8_t>(8));
  RecordingNode &head21 = Head(21);
  a.Send(marker);
  ASSERT_TRUE(WaitFor([&] { return head21.received.size() == 1; }));
  EXPECT_TRUE(head20.received.empty());
  EXPECT_EQ(group->GetNodeLink(20), nullptr);
  a.Read();
  EXPECT_TRUE(a.in.empty());
  EXPECT_EQ(factory.fixed[0]->received.size(), 0u);
}

// The link exchange stamps what arrives unstamped, keeps a stamp it is
// given, learns no route from a link that opts out, and passes an
// invalidation on to the main exchange.
TEST_F(GroupFixture, LinkExchangeStampsAndLearns) {
  FakeClock clock;
  Start();
  RecordingNode &head30 = Head(30);
  TQelConExchange x(group.get());
  RecordingNode link(&x, nodes::Link, 1);
  link.SetKey("Comms\\X");

  TConMsg m = HeadMsg(30, nodes::Link, mtAlive, std::vector<uint8_t>(8));
  x.Send(&link, 30, m, false);
  ASSERT_EQ(head30.received.size(), 1u);
  EXPECT_NEAR(head30.received[0].Stamp(), Now(), 1e-6);
  EXPECT_EQ(group->GetNodeLink(30), &link);
  m.SetStamp(12345.5);
  x.Send(&link, 30, m, false);
  EXPECT_EQ(head30.received[1].Stamp(), 12345.5);

  RecordingNode quiet(&x, nodes::Link, 0);
  quiet.SetNoRoute(true);
  x.Send(&quiet, 31, HeadMsg(31, nodes::Link, mtAlive), false);
  EXPECT_EQ(group->GetNodeLink(31), nullptr);

  std::vector<TNodes> sent;
  group->OnSendConMsg = [&](TConQelGroup *, TNodes nd, const TConMsg &) { sent.push_back(nd); };
  x.Send(&link, 30, m, false);
  EXPECT_EQ(sent, (std::vector<TNodes>{30}));

  struct Inv : RecordingNode {
    using RecordingNode::RecordingNode;
    void Invalidate(TNodes nd) override { invalidated.push_back(nd); }
    std::vector<TNodes> invalidated;
  } inv(&main, 40, 1);
  x.InvalidateNode(40);
  EXPECT_EQ(inv.invalidated, (std::vector<TNodes>{40}));
}

// Device lines become generic-data messages at the device's node; depth
// gauge lines also reach the auxiliary device as its own kind.
TEST_F(GroupFixture, DeviceLinesBecomeGenericData) {
  FakeClock clock;
  Start();
  RecordingNode gauge(nullptr, 227);
  RecordingNode &at227 = Head(227);
  RecordingNode &at248 = Head(248);
  group->SendGenericLine(&gauge, "D12.5\r\n");
  ASSERT_EQ(at227.received.size(), 1u);
  ASSERT_EQ(at248.received.size(), 1u);
  // length 26, stamp, 227 -> 255, type 36, seq 0x80, node 227, data length 7, type 12.
  EXPECT_EQ(HexFrom(at227.received[0], kMsgOffSrc), "E3 FF 24 80 E3 07 00 0C 00 44 31 32 2E 35 0D 0A");
  EXPECT_EQ(at227.received[0].Len(), 26);
  EXPECT_EQ(HexFrom(at248.received[0], kMsgOffSrc), "F8 FF 24 80 F8 07 00 08 00 44 31 32 2E 35 0D 0A");
  EXPECT_NEAR(at227.received[0].Stamp(), Now(), 1e-6);

  // Too long, or nobody listening: dropped.
  group->SendGenericLine(&gauge, std::string(1001, 'x'));
  RecordingNode gps(nullptr, nodes::GPS);
  group->SendGenericLine(&gps, "$GPGGA\r\n");
  EXPECT_EQ(at227.received.size(), 1u);
  group->SendGenericLine(&gauge, std::string(1000, 'x'));
  EXPECT_EQ(at227.received.size(), 2u);
}
