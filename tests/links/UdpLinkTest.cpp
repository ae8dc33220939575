// The UDP link over real sockets on the loopback network: datagrams become
// node messages byte for byte, heads are learnt by node (address and port
// together, only from well-formed messages that reach a node of the
// program), commands go back to the learnt address, a link search is
// answered with the head's address, and the link listens only as the one
// start of the program with Ethernet enabled. A simulated head on UDP comes
// up end to end.
#include "QelLineSupport.h"
#include "links/ConQelUDPV4.h"
#include "links/QelLinks.h"
#include "tools/headsim/UdpHead.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace links_test;
using testing_support::MessageRecorder;
using testing_support::TempSettings;

namespace {

// A head's end of the network: a socket on a loopback address.
struct UdpPeer {
  QUdpSocket socket;
  std::vector<std::string> in;
  explicit UdpPeer(const char *address = "127.0.0.1") {
    EXPECT_TRUE(socket.bind(QHostAddress(QString::fromLatin1(address)), 0));
    QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
      while (socket.hasPendingDatagrams()) in.push_back(socket.receiveDatagram().data().toStdString());
    });
  }
  uint16_t Port() const { return socket.localPort(); }
  std::string Address() const { return socket.localAddress().toString().toStdString(); }
  void SendTo(uint16_t port, const std::string &bytes) {
    socket.writeDatagram(bytes.data(), qint64(bytes.size()), QHostAddress::LocalHost, port);
  }
};

struct UdpLink : ::testing::Test {
  MessageRecorder boxes;
  TempSettings settings;
  TBasicConExchange main;
  bool onlyStart = true;
  TQelLinks links{[this] { return onlyStart; }};
  std::unique_ptr<TConQelGroup> group;
  std::vector<std::unique_ptr<RecordingNode>> heads;

  UdpLink() { settings.reg.WriteInteger("System", "UdpPort", 0); }
  ~UdpLink() override {
    heads.clear();
    group.reset();
  }
  void Start() {
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr, &links);
    Link()->SetListenAddress(QHostAddress::LocalHost);
    group->SetActive(true);
  }
  TConQelUDPV4 *Link() { return qobject_cast<TConQelUDPV4 *>(group->FixedLink(TQelFixedLink::Udp)); }
  RecordingNode &Head(TNodes nd) {
    heads.push_back(std::make_unique<RecordingNode>(&main, nd, 1));
    return *heads.back();
  }
  // A command from a head node at nd through the group.
  void Command(RecordingNode &head, uint8_t type) { head.SendTo(nodes::Link, CommandTo(head.Node(), type)); }
};

const std::string kAlive20 = Bytes("08 00 14 FF 03 04 80 14");

} // namespace

// The datagram of an alive from node 20 becomes the 15-byte message from 20;
// the head is learnt and a command to it goes back to its address and port
// as the same layout.
TEST_F(UdpLink, DatagramsBecomeMessagesAndCommandsGoBack) {
  Start();
  ASSERT_TRUE(Link()->Listening());
  RecordingNode &h20 = Head(20);
  UdpPeer head;
  head.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return !h20.received.empty(); }));
  const TConMsg &m = h20.received[0];
  EXPECT_EQ(m.Size(), 15u);
  EXPECT_EQ(HexFrom(m, 10), "14 FF 04 80 14");
  EXPECT_NE(m.Stamp(), 0.0);
  ASSERT_EQ(Link()->Peers().size(), 1u);
  EXPECT_EQ(Link()->Peers()[0].ip, "127.0.0.1");
  EXPECT_EQ(Link()->Peers()[0].port, head.Port());
  EXPECT_EQ(group->GetNodeLink(20), Link());

  Command(h20, mtSendVersion);
  ASSERT_TRUE(WaitFor([&] { return !head.in.empty(); }));
  EXPECT_EQ(HexOf(head.in[0]), "08 00 FF 14 03 17 80 14");
}

// A head heard from a new address moves there with its port. Malformed
// datagrams, a datagram naming another source from a head's address, and
// heads nobody in the program listens to re-point nothing.
TEST_F(UdpLink, HeadsAreKeyedByNodeAndLearntOnlyFromGoodMessages) {
  testing_support::FakeClock clock;
  Start();
  RecordingNode &h20 = Head(20);
  Head(21);
  UdpPeer a("127.0.0.1"), b("127.0.0.2"), c("127.0.0.3");
  a.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return h20.received.size() == 1; }));

  const struct {
    const char *what;
    std::string bytes;
  } bad[] = {
      {"seven bytes", Bytes("07 00 14 FF 03 04 80")},
      {"length word disagrees", Bytes("09 00 14 FF 03 04 80 14")},
      {"from the link side", Bytes("08 00 FF FF 03 04 80 14")},
      {"relayed as from the link side", Bytes("08 00 14 10 03 13 80 FF")},
      {"from every address", Bytes("08 00 00 FF 03 04 80 00")},
  };
  for (const auto &d : bad) {
    const uint64_t before = Link()->BadDatagrams();
    b.SendTo(Link()->ListeningPort(), d.bytes);
    ASSERT_TRUE(WaitFor([&] { return Link()->BadDatagrams() == before + 1; })) << d.what;
  }
  // Node 33 has no node in the program: delivered to nobody, not learnt.
  b.SendTo(Link()->ListeningPort(), Bytes("08 00 21 FF 03 04 80 21"));
  ASSERT_TRUE(WaitFor([&] { return Link()->LastSourceNode() == 33; }));
  // From 20's address, a message of node 21: 21 is learnt, 20 stays.
  a.SendTo(Link()->ListeningPort(), Bytes("08 00 15 FF 03 04 80 15"));
  ASSERT_TRUE(WaitFor([&] { return Link()->LastSourceNode() == 21; }));
  ASSERT_NE(Link()->PeerOf(20), nullptr);
  EXPECT_EQ(Link()->PeerOf(20)->port, a.Port());
  EXPECT_EQ(Link()->PeerOf(33), nullptr);
  EXPECT_EQ(h20.received.size(), 1u);

  // Another host speaks as head 20 while 20 is heard at its own address:
  // refused. Once 20 has been silent there for five seconds, it may have
  // moved: address and port move together.
  c.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return Link()->RefusedDatagrams() == 1; }));
  EXPECT_EQ(h20.received.size(), 1u);
  EXPECT_EQ(Link()->PeerOf(20)->ip, "127.0.0.1");
  clock.Advance(TConQelUDPV4::kAddressHoldMs);
  c.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return h20.received.size() == 2; }));
  EXPECT_EQ(Link()->PeerOf(20)->ip, "127.0.0.3");
  EXPECT_EQ(Link()->PeerOf(20)->port, c.Port());
  Command(h20, mtSendBBUser);
  ASSERT_TRUE(WaitFor([&] { return !c.in.empty(); }));
  EXPECT_EQ(HexOf(c.in[0]), "08 00 FF 14 03 18 80 14");
  EXPECT_TRUE(a.in.empty());
  EXPECT_TRUE(b.in.empty());
}

// A link search is answered with an alive that carries the head's address
// (0 before the head is known); a proxy's head is delivered under its node
// byte and its commands go to the proxy.
TEST_F(UdpLink, LinkSearchAndProxies) {
  Start();
  RecordingNode &h30 = Head(30);
  RecordingNode &h85 = Head(85);
  UdpPeer head("127.0.0.2");
  const std::string search = Bytes("08 00 1E FF 03 59 80 1E");
  head.SendTo(Link()->ListeningPort(), search);
  ASSERT_TRUE(WaitFor([&] { return h30.received.size() == 2; }));
  head.SendTo(Link()->ListeningPort(), search);
  ASSERT_TRUE(WaitFor([&] { return h30.received.size() == 4; }));
  for (size_t i : {1, 3}) {
    const TConMsg &alive = h30.received[i];
    EXPECT_EQ(alive.Size(), 23u);
    EXPECT_EQ(HexFrom(alive, 10),
              i == 1 ? "1E FF 04 80 1E 40 00 00 00 00 00 00 80" : "1E FF 04 80 1E 40 02 00 00 7F 00 00 80");
  }

  UdpPeer proxy;
  proxy.SendTo(Link()->ListeningPort(), Bytes("08 00 28 FF 03 04 80 55"));
  ASSERT_TRUE(WaitFor([&] { return !h85.received.empty(); }));
  EXPECT_EQ(h85.received[0].Src(), 85);
  Command(h85, mtSendVersion);
  ASSERT_TRUE(WaitFor([&] { return !proxy.in.empty(); }));
  EXPECT_EQ(HexOf(proxy.in[0]), "08 00 FF 28 03 17 80 55");
}

// A relayed datagram re-points a head's commands to its proxy only under
// the rules of the head's own address: not while the head is heard directly
// elsewhere, and the remap ends when the head talks directly again.
TEST_F(UdpLink, RelaysRemapOnlyFromWhereTheHeadIsKnown) {
  testing_support::FakeClock clock;
  Start();
  RecordingNode &h20 = Head(20);
  UdpPeer own("127.0.0.1"), proxy("127.0.0.2");
  own.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return h20.received.size() == 1; }));
  // "Node 20 behind proxy 40", from another host, while 20 talks directly.
  const std::string relayed = Bytes("08 00 28 FF 03 04 80 14");
  proxy.SendTo(Link()->ListeningPort(), relayed);
  ASSERT_TRUE(WaitFor([&] { return Link()->RefusedDatagrams() == 1; }));
  EXPECT_EQ(Link()->Remap(20), 0);
  EXPECT_EQ(Link()->PeerOf(40), nullptr);
  Command(h20, mtSendVersion);
  ASSERT_TRUE(WaitFor([&] { return own.in.size() == 1; }));

  // Silent at its own address for five seconds: the head may have moved
  // behind the proxy.
  clock.Advance(TConQelUDPV4::kAddressHoldMs);
  proxy.SendTo(Link()->ListeningPort(), relayed);
  ASSERT_TRUE(WaitFor([&] { return h20.received.size() == 2; }));
  EXPECT_EQ(Link()->Remap(20), 40);
  Command(h20, mtSendVersion);
  ASSERT_TRUE(WaitFor([&] { return proxy.in.size() == 1; }));
  EXPECT_EQ(HexOf(proxy.in[0]), "08 00 FF 28 03 17 80 14");
  // Its own old address cannot take it back by relaying...
  own.SendTo(Link()->ListeningPort(), Bytes("08 00 29 FF 03 04 80 14"));
  ASSERT_TRUE(WaitFor([&] { return Link()->RefusedDatagrams() == 2; }));
  // ...but the head talking directly ends the remap at once.
  own.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return h20.received.size() == 3; }));
  EXPECT_EQ(Link()->Remap(20), 0);
  Command(h20, mtSendBBUser);
  ASSERT_TRUE(WaitFor([&] { return own.in.size() == 2; }));
  EXPECT_EQ(proxy.in.size(), 1u);
}

// A head that a serial card line serves is not taken by datagrams: neither
// directly nor relayed does one take its route, reach its node or draw its
// commands onto the LAN.
TEST_F(UdpLink, DatagramsCannotTakeAHeadOfAnotherLink) {
  PortTableScope ports;
  CardLine line(41);
  AddCardChannel(settings.reg, "Card", 41);
  Start();
  RecordingNode &h30 = Head(30);
  ASSERT_EQ(group->QelComs().size(), 1u);
  TConQelCom *serial = group->QelComs()[0];
  line.Send(HeadMsg(30, nodes::Link, mtAlive, std::vector<uint8_t>(8)));
  ASSERT_TRUE(WaitFor([&] { return h30.received.size() == 1; }));
  ASSERT_EQ(group->GetNodeLink(30), serial);

  UdpPeer other("127.0.0.2");
  other.SendTo(Link()->ListeningPort(), Bytes("08 00 1E FF 03 04 80 1E"));
  other.SendTo(Link()->ListeningPort(), Bytes("08 00 28 FF 03 04 80 1E"));
  ASSERT_TRUE(WaitFor([&] { return Link()->RefusedDatagrams() == 2; }));
  EXPECT_EQ(h30.received.size(), 1u);
  EXPECT_EQ(group->GetNodeLink(30), serial);
  EXPECT_EQ(Link()->PeerOf(30), nullptr);
  EXPECT_EQ(Link()->Remap(30), 0);
  const size_t before = line.Read().size();
  Command(h30, mtSendVersion);
  ASSERT_TRUE(line.WaitForBytes(before + 1));
  QCoreApplication::processEvents();
  EXPECT_TRUE(other.in.empty());
}

// Another start of the program running, or Ethernet switched off: the link
// registers but never listens.
TEST_F(UdpLink, ListensOnlyAsTheOneStartWithEthernetEnabled) {
  onlyStart = false;
  Start();
  EXPECT_TRUE(Link()->Active());
  EXPECT_FALSE(Link()->Listening());
  group->SetActive(false);
  onlyStart = true;
  settings.reg.WriteBool("System", "EthernetEnabled", false);
  group->SetActive(true);
  EXPECT_FALSE(Link()->Listening());
  // Switching off writes the setting back as the link has it.
  group->SetActive(false);
  EXPECT_FALSE(settings.reg.ReadBool("System", "EthernetEnabled", true));
  settings.reg.WriteBool("System", "EthernetEnabled", true);
  group->SetActive(true);
  EXPECT_TRUE(Link()->Listening());
}

// A simulated head on UDP: its alives reach its node, and it answers the
// version and data requests that the node sends.
TEST_F(UdpLink, SimulatedHeadEndToEnd) {
  Start();
  RecordingNode &node = Head(2);
  headsim::UdpHeadSim head(*headsim::FindHeadKind("sonar"), 2);
  ASSERT_TRUE(head.Start(QHostAddress::LocalHost, Link()->ListeningPort()));
  head.StartAlives(20);
  ASSERT_TRUE(WaitFor([&] { return !node.received.empty(); }));
  EXPECT_EQ(node.received[0].Type(), mtAlive);
  Command(node, mtSendVersion);
  Command(node, mtSendData);
  ASSERT_TRUE(WaitFor([&] {
    bool version = false, data = false;
    for (const TConMsg &m : node.received) {
      version = version || m.Type() == mtVersionData;
      data = data || (m.Type() == mtHeadData && (m.Seq() & kSeqLast));
    }
    return version && data;
  }));
  ASSERT_GE(head.commands.size(), 2u);
  EXPECT_EQ(head.commands[0].Type(), mtSendVersion);
  EXPECT_EQ(head.commands[1].Type(), mtSendData);
}

// A flood of well-formed datagrams: one turn of the event loop handles a
// bounded number of them and counts the rest as dropped, so that the other
// sockets and windows of the main thread keep being served; ordinary
// traffic loses nothing.
TEST_F(UdpLink, AFloodIsHandledInBoundedTurnsWithCountedDrops) {
  Start();
  RecordingNode &h20 = Head(20);
  Link()->SetDatagramsPerTurn(50);
  UdpPeer head;
  for (int i = 0; i < 40; ++i) head.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return h20.received.size() == 40; }));
  EXPECT_EQ(Link()->DroppedDatagrams(), 0u);

  // 150 at once (they are in the socket before the loop turns): 50 handled,
  // 100 dropped, in one turn.
  h20.received.clear();
  for (int i = 0; i < 150; ++i) head.SendTo(Link()->ListeningPort(), kAlive20);
  ASSERT_TRUE(WaitFor([&] { return h20.received.size() + Link()->DroppedDatagrams() >= 150; }));
  EXPECT_EQ(h20.received.size(), 50u);
  EXPECT_EQ(Link()->DroppedDatagrams(), 100u);
}
