// The exchange server and its peer nodes, driven by a remote program over
// real loopback connections to a free port of 127.0.0.1.

#include "ExchangeFixtures.h"
#include "PeeredExchange.h"
#include "RemoteProgram.h"
#include "TestSupport.h"
#include "core/remote/ConBasicClientSocket.h"
#include "core/remote/ConExchangeServerSocket.h"
#include "core/remote/ConSonarGhostClientSocket.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using socket_test::WaitUntil;

namespace {

// Each test gets its own exchange, journal and port, since the framework builds a new fixture
// object for every test.
struct ServerFixture : ::testing::Test {
  PeeredExchange x;
  Journal j;
  int port = 0;

  void SetUp() override {
    // Port 0 lets the system pick a free port, so the number is known only once the server
    // listens. That is why it is read back after SetActive.
    x.SetServerPort(0);
    x.SetActive(true);
    ASSERT_NE(x.ServerSocket(), nullptr);
    port = x.ServerSocket()->ServerPort();
    ASSERT_GT(port, 0);
  }
  // Runs after the test body's local nodes and programs are destroyed, but before the exchange
  // itself is.
  void TearDown() override { x.SetActive(false); }

  std::unique_ptr<RemoteProgram> Program() {
    auto p = std::make_unique<RemoteProgram>(port);
    // An ASSERT macro returns without a value and would not compile in a function that returns
    // one, so a failed open is only recorded here.
    EXPECT_TRUE(p->Open());
    return p;
  }
  // The peer node registered at nd, if any.
  TConBasicClientSocket *PeerAt(TNodes nd) const {
    const TConNodeList *list = x.NodeListAt(nd);
    // The list is null when an address has no nodes. The cast skips local test nodes that share
    // the address with a peer.
    for (int i = 0; list && i < list->Count(); ++i)
      if (auto *p = qobject_cast<TConBasicClientSocket *>(list->GetNode(i))) return p;
    return nullptr;
  }
  bool WaitPeer(TNodes nd) {
    // An attach travels over a real socket, so the peer shows up only some time after the program
    // has sent its request.
    return WaitUntil([&] { return PeerAt(nd) != nullptr; });
  }
  bool WaitNoPeer(TNodes nd) {
    return WaitUntil([&] { return PeerAt(nd) == nullptr; });
  }
};

TConMsg Message(size_t size, uint8_t type, TNodes src, TNodes dest, uint8_t fill = 0) {
  TConMsg m = Record(size, type, src);
  m.SetDest(dest);
  // Each payload byte depends on its offset, so shifted or cut data fails a comparison. With fill
  // 7, byte 20 holds 27; sums above 255 wrap round.
  for (size_t i = kMsgHdrLen; i < size; ++i) m[i] = uint8_t(fill + i);
  return m;
}

} // namespace

TEST_F(ServerFixture, AttachCreatesThePeerKindAskedForAndDetachFreesIt) {
  struct Case {
    uint8_t type;
    const char *className;
    int priority; // as registered
  } cases[] = {
      {0, "TConBasicClientSocket", 40},     {1, "TConHeadClientSocket", 40},
      {2, "TConSonarGhostClientSocket", 0}, {3, "TConSidescanGhostClientSocket", 0},
      {4, "TConStreamClientSocket", 40},    {5, "TConLogClientSocket", 40},
      {6, "TConQelClientSocket", 40},       {7, "TConKorNavClientSocket", 40},
      {9, "TConBasicClientSocket", 40}, // unknown types give a plain relay
  };
  TestNode local("Local", &j, 12, 0, &x);
  // Has to match the class in the Attach calls below, because a peer asking for another class than
  // the one served is refused.
  local.SetConClass(atSonar);
  std::vector<bool> connected;
  local.OnConnectedState = [&](TConNode *, TNodes, bool c) { connected.push_back(c); };
  local.SetActive(true);
  // Every program asks for priority 40. The two ghost kinds are registered at 0 all the same,
  // which is why the table lists the priority separately.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.className);
    connected.clear();
    auto program = Program();
    program->Attach(12, 40, atSonar, c.type);
    ASSERT_TRUE(WaitPeer(12));
    TConBasicClientSocket *peer = PeerAt(12);
    EXPECT_STREQ(peer->metaObject()->className(), c.className);
    EXPECT_EQ(peer->Priority(), c.priority);
    EXPECT_EQ(peer->RemoteConnectType(), c.type); // the record as received
    // Asks for at least one "connected" report, not exactly one, so repeated reports do not fail
    // the test.
    EXPECT_TRUE(std::count(connected.begin(), connected.end(), true) >= 1);
    // The remote program hears "connected" with the class of the address.
    ASSERT_TRUE(program->WaitRecord(concmd::Connected));
    EXPECT_EQ(program->Records(concmd::Connected)[0][kCtlOffValue], atSonar);
    EXPECT_EQ(program->Records(concmd::Connected)[0][kCtlOffNode], 12);

    program->SendRec(12, concmd::Detach);
    // The next row attaches at the same address, so the old peer must be gone first or PeerAt(12)
    // could return it instead of the new one.
    ASSERT_TRUE(WaitNoPeer(12));
    EXPECT_EQ(connected.back(), false);
    program->SetActive(false);
  }
  local.SetActive(false);
}

TEST_F(ServerFixture, QueryAndClassCheckBeforeAttach) {
  TestNode sonar("Sonar", &j, 20, 0, &x);
  sonar.SetConClass(atSonar);
  sonar.SetActive(true);
  auto program = Program();
  program->SendRec(20, concmd::QueryClass);
  program->SendRec(21, concmd::QueryClass);
  // The answers are read in the order of the questions: address 20 gives the class of its node,
  // while 21, where no node is registered, gives 0.
  ASSERT_TRUE(program->WaitRecord(concmd::QueryClass, 2));
  EXPECT_EQ(program->Records(concmd::QueryClass)[0][kCtlOffValue], atSonar);
  EXPECT_EQ(program->Records(concmd::QueryClass)[1][kCtlOffValue], 0);
  // Data before an attach goes nowhere.
  program->Send(Message(20, mtHeadData, 20, 20));

  // A class other than the one served at the address is refused.
  program->Attach(20, 100, atBathy, rctBasic);
  // The program learns of the refusal by being disconnected. The early data went ahead on the same
  // connection, so by now an empty journal shows that it was not delivered.
  ASSERT_TRUE(WaitUntil([&] { return program->disconnects > 0; }));
  EXPECT_EQ(PeerAt(20), nullptr);
  EXPECT_TRUE(j.text.empty());
  program->SetActive(false);

  // A class beyond the table skips the check and is kept as received.
  auto other = Program();
  // This peer stays attached until the end of the test, and counts as one of the three nodes
  // expected at address 20 below.
  other->Attach(20, 0, 45, rctBasic);
  ASSERT_TRUE(WaitPeer(20));
  EXPECT_EQ(int(PeerAt(20)->ConClass()), 45);
  // The application may change what an attaching peer becomes; the record
  // itself stays as received.
  x.OnRemoteConnect = [](TConExchange *, TNodes, TAppClasses &cls, TRemoteConnectTypes &type) {
    // With the class changed to atSonar the request passes the check that refused atBathy above,
    // and the changed type decides which peer class is created.
    cls = atSonar;
    type = rctStream;
  };
  auto third = Program();
  third->Attach(20, 100, atBathy, rctBasic);
  // The three are the local node, the peer of class 45 and the new one. The new peer has the
  // highest priority, 100, and stands first in the list.
  ASSERT_TRUE(WaitUntil([&] { return x.NodeListAt(20)->Count() == 3; }));
  EXPECT_STREQ(x.NodeListAt(20)->GetNode(0)->metaObject()->className(), "TConStreamClientSocket");
  EXPECT_EQ(x.NodeListAt(20)->GetNode(0)->ConClass(), atBathy);
  sonar.SetActive(false);
}

TEST_F(ServerFixture, PlainPeerRelaysOnlyWhileMaster) {
  TestNode master("Master", &j, 10, 100, &x);
  TestNode src("Src", &j, 30, 0, &x);
  master.SetActive(true);
  src.SetActive(true);
  auto program = Program();
  program->Attach(10, 0, 0, rctBasic);
  ASSERT_TRUE(WaitPeer(10));
  ASSERT_TRUE(program->WaitRecord(concmd::MasterState));
  // Priority 0 lies below the local node's 100, so the peer starts out without mastership.
  EXPECT_EQ(program->LastMaster(), 0);

  // Behind a local master: remote messages stay out of the exchange.
  program->Send(Message(20, mtHeadData, 30, 255));
  // Local traffic of the address reaches the remote program all the same.
  x.Send(&master, 10, Message(24, mtHeadCommand, 255, 10, 7), false);
  // The local master is passed as the sender and does not get its own message back, so the journal
  // stays empty although address 10 was written to.
  ASSERT_TRUE(program->WaitData(1));
  EXPECT_EQ(program->data[0], Message(24, mtHeadCommand, 255, 10, 7));
  EXPECT_EQ(j.text, "");

  // Raised above the local master it becomes master and relays to the
  // message's source address.
  program->SendRec(10, concmd::ChangePriority, 255);
  ASSERT_TRUE(WaitUntil([&] { return program->LastMaster() == 1; }));
  EXPECT_TRUE(PeerAt(10)->IsMaster());
  program->Send(Message(20, mtHeadData, 30, 255, 3));
  ASSERT_TRUE(WaitUntil([&] { return !j.text.empty(); }));
  // The source field, 30, chose the receiver, although the program is attached at 10 and the
  // destination says 255.
  EXPECT_EQ(j.text, "Src");
  master.SetActive(false);
  src.SetActive(false);
}

TEST_F(ServerFixture, HeadPeerRoutesBySourceAndDestination) {
  // Head and Listener share address 40, with Head as master by priority 50 against 0. This lets
  // the journal tell delivery to the master alone from delivery to the whole address.
  TestNode head("Head", &j, 40, 50, &x);
  TestNode listener("Listener", &j, 40, 0, &x);
  TestNode dest("Dest", &j, 41, 0, &x);
  head.SetActive(true);
  listener.SetActive(true);
  dest.SetActive(true);
  auto program = Program();
  program->Attach(40, 0, 0, rctHead);
  ASSERT_TRUE(WaitPeer(40));
  // Not master: a header-less message goes to the master of its own address.
  program->Send(Message(20, mtAuxData, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return !j.text.empty(); }));
  EXPECT_EQ(j.text, "Head");
  j.text.clear();
  program->Send(Message(20, mtAuxData, 41, 0)); // anything else is dropped
  // Master: to the source, then to the destination address.
  program->SendRec(40, concmd::ChangePriority, 200);
  ASSERT_TRUE(WaitUntil([&] { return program->LastMaster() == 1; }));
  program->Send(Message(20, mtAuxData, 40, 41));
  // Dest is written last, so waiting for its name means that the journal is complete. The exact
  // text also covers the dropped message, which would have left an extra word.
  ASSERT_TRUE(WaitUntil([&] { return j.text.find("Dest") != std::string::npos; }));
  EXPECT_EQ(j.text, "Head Listener Dest");
  head.SetActive(false);
  listener.SetActive(false);
  dest.SetActive(false);
}

TEST_F(ServerFixture, StreamQelAndLogPeers) {
  TestLogger logger;
  logger.logging = true;
  x.SetLogger(&logger);
  TestNode a("A", &j, 50, 100, &x);
  TestNode b("B", &j, 50, 0, &x);
  a.SetActive(true);
  b.SetActive(true);

  auto stream = Program();
  stream->Attach(51, 0, 0, rctStream);
  auto qel = Program();
  qel->Attach(52, 0, 0, rctQel);
  // Only byte 3 of the 16-byte key is set, so a match depends on its position as well as its
  // value.
  std::vector<uint8_t> key(16, 0);
  key[3] = 9;
  auto log = Program();
  log->Attach(53, 0, 0, rctLog, key);
  auto kornav = Program();
  kornav->Attach(54, 0, 0, rctKorNav);
  ASSERT_TRUE(WaitPeer(51) && WaitPeer(52) && WaitPeer(53) && WaitPeer(54));

  stream->Send(Message(20, mtStreamData, 50, 0)); // to every node of 50
  // A comes before B because of its higher priority, 100 against 0. The Qel peer's message to the
  // same address then reaches A alone.
  ASSERT_TRUE(WaitUntil([&] { return j.text == "A B"; }));
  j.text.clear();
  qel->Send(Message(20, mtStreamData, 50, 0)); // to the first only
  ASSERT_TRUE(WaitUntil([&] { return j.text == "A"; }));

  // The log peer logs what it receives, and passes on only keyed messages.
  log->Send(Message(40, mtHeadData, 53, 255));
  ASSERT_TRUE(WaitUntil([&] { return logger.records.size() == 1; }));
  EXPECT_EQ(logger.records[0], Message(40, mtHeadData, 53, 255));
  TConMsg keyed = Message(40, mtAuxData, 255, 53);
  // The key is compared with message bytes 15 to 30, so key byte 3 belongs at 15 + 3 = 18. The
  // unkeyed copy differs only at byte 20, which is key byte 5, and a 30-byte message ends one byte
  // before the key does.
  std::fill(keyed.Data() + 15, keyed.Data() + 31, uint8_t(0));
  keyed[18] = 9;
  TConMsg unkeyed = keyed;
  unkeyed[20] = 1;
  TConMsg shortOne = Message(30, mtAuxData, 255, 53);
  x.Send(nullptr, 53, unkeyed, false);
  x.Send(nullptr, 53, shortOne, false);
  // The matching message goes last, so once it has arrived, either of the other two would have
  // been received before it and would show in the count checked below.
  x.Send(nullptr, 53, keyed, false);
  ASSERT_TRUE(log->WaitData(1));
  // Its empty records name the address for a log's head.
  TConMsg ver, user;
  PeerAt(53)->GetVersionRec(ver);
  PeerAt(53)->GetBBUserRec(user);
  EXPECT_EQ(std::vector<uint8_t>(ver.Vector().begin(), ver.Vector().begin() + 15),
            testing_support::Hex("1A00 0000000000000000 35 35 01 80 35"));
  EXPECT_EQ(user.Size(), 265u);
  EXPECT_EQ(user.Type(), mtBBUserData);

  // The navigation peer never passes high-rate navigation data on.
  x.Send(nullptr, 54, Message(20, mtKorNavDulmarHsData, 255, 54), false);
  x.Send(nullptr, 54, Message(21, mtKorNavData, 255, 54), false);
  ASSERT_TRUE(kornav->WaitData(1));
  // Gives a stray second message one more chance to arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(kornav->data.size(), 1u);
  EXPECT_EQ(kornav->data[0].Type(), mtKorNavData);
  EXPECT_EQ(log->data.size(), 1u);
  EXPECT_EQ(log->data[0], keyed);
  a.SetActive(false);
  b.SetActive(false);
  // The logger is local to this test while the exchange belongs to the fixture, so it is taken off
  // before it goes out of scope.
  x.SetLogger(nullptr);
}

TEST_F(ServerFixture, RemotePropertiesOfTheTargetNode) {
  TestNode target("Target", &j, 60, 0, &x);
  target.SetActive(true);
  auto program = Program();
  program->Attach(60, 0, 0, rctBasic);
  ASSERT_TRUE(WaitPeer(60));

  program->SendRec(60, concmd::GetPropertyNames);
  ASSERT_TRUE(program->WaitRecord(concmd::PropertyNames));
  // The class name leads, followed by the property names in alphabetical order, inherited and
  // read-only ones among them.
  EXPECT_EQ(ReadControlText(program->Records(concmd::PropertyNames)[0]),
            "TestNode,Big,Caption,ConClass,Connection,Flags,ForceRemote,Gain,IP_Addr,Key,Letter,Node,Priority,"
            "Range,ReadOnlyCount,RegCtrl,ScanMode,Tag,TimeNow,TimerList");

  // Names match whatever their case, and the answer comes back in the declared spelling, "Gain".
  program->SendText(60, concmd::SetProperty, "gain,42");
  program->SendText(60, concmd::GetProperty, "Nothing"); // not published: no answer
  program->SendText(60, concmd::GetProperty, "GAIN");
  program->SendText(60, concmd::GetProperty, "Connection");
  // The unknown name gives no answer, so the two records belong to GAIN and Connection. Both
  // requests follow the SetProperty on one connection, so the new gain is in place by now.
  ASSERT_TRUE(program->WaitRecord(concmd::PropertyInfo, 2));
  EXPECT_EQ(target.Gain(), 42);
  EXPECT_EQ(ReadControlText(program->Records(concmd::PropertyInfo)[0]), "Gain,42,tkInteger");
  // An object property is answered with an empty value field and its class as a fourth field.
  EXPECT_EQ(ReadControlText(program->Records(concmd::PropertyInfo)[1]), "Connection,,tkClass,TConExchange");

  // Answers from the remote program go to the target's events.
  std::string names;
  target.OnRemotePropertyNames = [&](TConNode *, TNodes nd, const std::string &s) {
    // The address is put in front of the text, so one comparison checks both arguments of the
    // event.
    names = std::to_string(nd) + ":" + s;
  };
  program->SendText(60, concmd::PropertyNames, "Remote,A,B");
  ASSERT_TRUE(WaitUntil([&] { return !names.empty(); }));
  EXPECT_EQ(names, "60:Remote,A,B");
  target.SetActive(false);
}

TEST_F(ServerFixture, HostsOffTheListAreRefusedWithAnEventLogLine) {
  std::vector<std::string> events;
  x.OnEventLog = [&](const std::string &line) { events.push_back(line); };
  x.Server()->SetAllowedHosts({}, false); // not even this computer
  // A bare socket is enough here, and Program() would not do because it expects the connection to
  // open normally.
  QTcpSocket raw;
  raw.connectToHost("127.0.0.1", quint16(port));
  ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0], "Remote connection refused from 127.0.0.1");
  // The system may complete the connection before the server turns it away, so the test waits for
  // the socket to be closed again.
  EXPECT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(x.Server()->ActiveConnections(), 0);
}

TEST_F(ServerFixture, DisconnectRemotesClosesEveryConnection) {
  auto program = Program();
  program->Attach(70, 10, 0, rctBasic);
  ASSERT_TRUE(WaitPeer(70));
  // A QPointer becomes null when its object is destroyed, so the test can see the deletion without
  // touching freed memory.
  QPointer<TConBasicClientSocket> peer = PeerAt(70);
  x.SetActive(false);
  EXPECT_EQ(x.NodeListAt(70), nullptr);
  EXPECT_FALSE(x.ServerSocket()->Listening());
  EXPECT_TRUE(WaitUntil([&] { return program->disconnects > 0; }));
  // Objects released with deleteLater are destroyed only when their deferred-delete event is
  // handled, so those events are sent explicitly before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(peer.isNull());
}

TEST(ExchangeServerSettings, PortAndAllowListComeFromTheSettings) {
  {
    // Declared before the exchange, so that it outlives the object that is given its address. The
    // memory registry keeps the machine's own settings out of the test.
    TRegistryCtrl store;
    store.SetRegistry(platform::Registry::OpenMemory());
    store.SetRegPath("\\SOFTWARE\\Test");
    store.WriteString("Locations", "Ship", "10.0.0.2");
    store.WriteString("Locations", "Rov", " rovpc ");
    store.WriteString("Locations", "Blank", "");
    TConExchange x;
    x.SetRegCtrl(&store);
    x.LoadServerSettings();
    // No port is stored yet, so both ports take the default, 4000. The hosts come from the
    // Locations entries, with blanks trimmed and the empty one left out.
    EXPECT_EQ(x.ServerPort(), 4000);
    EXPECT_EQ(x.RemotePort(), 4000);
    std::vector<std::string> hosts = x.AllowedHostNames();
    // Sorted so that the test does not depend on the order in which the entries are read.
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"10.0.0.2", "rovpc"}));

    store.WriteInteger("System", "ExchangePort", 4100);
    // Once this list exists it replaces the Locations hosts instead of adding to them. It is split
    // at the comma, trimmed and kept in order.
    store.WriteString("System", "ExchangeHosts", "192.168.1.5, bridge");
    x.LoadServerSettings();
    EXPECT_EQ(x.ServerPort(), 4100);
    EXPECT_EQ(x.RemotePort(), 4100);
    EXPECT_EQ(x.AllowedHostNames(), (std::vector<std::string>{"192.168.1.5", "bridge"}));
    // TCP ports end at 65535, so 70000 is rejected. The port goes back to the default 4000, not to
    // the 4100 loaded before.
    store.WriteInteger("System", "ExchangePort", 70000);
    x.LoadServerSettings();
    EXPECT_EQ(x.ServerPort(), 4000);
  }
}

TEST(ExchangeServerSettings, SwitchROpensNoServer) {
  PeeredExchange x;
  x.SetServerPort(0);
  x.SetAllowRemoteConnects(false);
  x.SetActive(true);
  // Either outcome will do: no server object at all, or one that does not listen.
  EXPECT_TRUE(x.ServerSocket() == nullptr || !x.ServerSocket()->Listening());
  x.SetActive(false);
}

TEST(ExchangeServerSettings, AnotherComputerOnTheListOpensEveryInterface) {
  PeeredExchange x;
  x.SetServerPort(0);
  x.SetAllowedHostNames({"localhost", "192.0.2.10"});
  x.SetActive(true);
  ASSERT_TRUE(x.ServerSocket()->Listening());
  // A dotted address of another computer makes it listen on every interface.
  EXPECT_TRUE(x.Server()->AllowsOtherHosts());
  EXPECT_EQ(x.Server()->ServerSocket()->serverAddress(), QHostAddress(QHostAddress::Any));
  // The exchange is closed before the list changes, so that the next activation opens the server
  // anew and picks its address from the new list.
  x.SetActive(false);
  x.SetAllowedHostNames({"localhost"});
  x.SetActive(true);
  EXPECT_FALSE(x.Server()->AllowsOtherHosts());
  // With only this computer on the list, the server binds to loopback and other machines cannot
  // reach the port.
  EXPECT_TRUE(x.Server()->ServerSocket()->serverAddress().isLoopback());
  x.SetActive(false);
}
