// Two exchanges in one process, joined over a real loopback connection: a
// node of one ("far") is relayed to the other ("near"), whose exchange
// server attaches a peer for it.

#include "ExchangeFixtures.h"
#include "PeeredExchange.h"
#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "core/remote/ConBasicClientSocket.h"
#include "core/remote/ConBasicRemoteClientSocket.h"
#include "core/remote/ConExchangeServerSocket.h"
#include "core/exchange/LanProcessor.h"

#include <gtest/gtest.h>

using socket_test::WaitUntil;

namespace {

struct RelayFixture : ::testing::Test {
  PeeredExchange nearX; // has the server
  PeeredExchange farX;  // relays its node to nearX
  Journal j;
  int port = 0;

  void SetUp() override {
    nearX.SetServerPort(0);
    nearX.SetActive(true);
    port = nearX.ServerSocket()->ServerPort();
    ASSERT_GT(port, 0);
    farX.SetAllowRemoteConnects(false); // needs no server of its own
    farX.SetRemotePort(port);
    farX.SetActive(true);
  }
  void TearDown() override {
    farX.SetActive(false);
    nearX.SetActive(false);
  }

  // A node of farX served by nearX's computer (this one, on loopback).
  void Relay(TestNode &n) {
    n.SetIP_Addr("127.0.0.1");
    n.SetForceRemote(true);
    n.SetActive(true);
    ASSERT_EQ(farX.RemoteExchangeCount(), 1);
    auto *client = static_cast<TConBasicRemoteClientSocket *>(farX.RemoteExchanges(0)->ClientSocket());
    client->Client()->SetRetryInterval(20); // two ticks of 20 ms instead of two seconds
  }
  TConBasicRemoteClientSocket *Client() {
    return static_cast<TConBasicRemoteClientSocket *>(farX.RemoteExchanges(0)->ClientSocket());
  }
};

TConMsg Message(size_t size, uint8_t type, TNodes src, TNodes dest) {
  TConMsg m = Record(size, type, src);
  m.SetDest(dest);
  for (size_t i = kMsgHdrLen; i < size; ++i) m[i] = uint8_t(i * 7);
  return m;
}

} // namespace

TEST_F(RelayFixture, RelayedNodeSendsReceivesAndHearsItsMastership) {
  TestNode listener("Listener", &j, 10, 0, &nearX); // on the near computer
  std::vector<TConMsg> heard;
  listener.onWrite = [&](const TConMsg &m) { heard.push_back(m); };
  listener.SetConClass(atSonar); // a classed peer attaches only where its class is served
  listener.SetActive(true);
  TestNode far("Far", &j, 10, 200, &farX);
  far.SetConClass(atSonar);
  std::vector<bool> connected;
  far.OnConnectedState = [&](TConNode *, TNodes, bool c) { connected.push_back(c); };
  std::vector<TConMsg> received;
  far.onWrite = [&](const TConMsg &m) { received.push_back(m); };
  Relay(far);
  EXPECT_FALSE(far.IsMaster());

  // Attached on the near side as a plain relay of priority 200: master.
  ASSERT_TRUE(WaitUntil([&] { return far.IsMaster(); }));
  ASSERT_TRUE(WaitUntil([&] { return !connected.empty() && connected.back(); }));
  ASSERT_NE(nearX.NodeListAt(10), nullptr);
  auto *peer = qobject_cast<TConBasicClientSocket *>(nearX.FirstNodeAt(10));
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->Priority(), 200);
  EXPECT_EQ(peer->ConClass(), atSonar);

  // What the relayed node sends to the links crosses to its address there.
  const TConMsg command = Message(40, mtHeadCommand, 10, 255);
  farX.RemoteExchanges(0)->Send(&far, 255, command, false);
  ASSERT_TRUE(WaitUntil([&] { return heard.size() == 1; }));
  EXPECT_EQ(heard[0], command);

  // Traffic of its address over there comes back to it.
  TestNode link("Link", &j, 255, 0, &nearX);
  link.SetActive(true);
  const TConMsg reply = Message(300, mtHeadData, 10, 255);
  nearX.Send(&link, 10, reply, false);
  ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received.back(), reply);

  // A local node of higher priority takes the address: the far node hears
  // that it is no longer master, and again when it leaves.
  TestNode boss("Boss", &j, 10, 250, &nearX);
  boss.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return !far.IsMaster(); }));
  boss.SetActive(false);
  ASSERT_TRUE(WaitUntil([&] { return far.IsMaster(); }));

  // A long multibeam message crosses in parts that a reassembler joins.
  TConMsg big = Message(70000, mtTalmiraData, 10, 255);
  heard.clear();
  farX.RemoteExchanges(0)->Send(&far, 255, big, false);
  ASSERT_TRUE(WaitUntil([&] { return heard.size() == 2; }));
  TLanProcessor lan;
  EXPECT_FALSE(lan.AddPart(heard[0]));
  ASSERT_TRUE(lan.AddPart(heard[1]));
  EXPECT_EQ(lan.Msg().Vector(), big.Vector());
  EXPECT_EQ(heard[0].Seq(), 0);
  EXPECT_EQ(heard[1].Seq(), 0x81);

  link.SetActive(false);
  listener.SetActive(false);
  far.SetActive(false);
}

TEST_F(RelayFixture, ClientReconnectsAfterTheServerRestarts) {
  TestNode listener("Listener", &j, 11, 0, &nearX);
  listener.SetActive(true);
  TestNode far("Far", &j, 11, 100, &farX);
  std::vector<bool> connected;
  far.OnConnectedState = [&](TConNode *, TNodes, bool c) { connected.push_back(c); };
  Relay(far);
  ASSERT_TRUE(WaitUntil([&] { return far.IsMaster(); }));

  // The near exchange goes down: the far node loses its master state.
  nearX.SetActive(false);
  ASSERT_TRUE(WaitUntil([&] { return !far.IsMaster(); }));
  EXPECT_FALSE(connected.back());
  EXPECT_FALSE(Client()->Connected());

  // Up again on the same port: the client finds it and attaches again.
  nearX.SetServerPort(port);
  nearX.SetActive(true);
  ASSERT_EQ(nearX.ServerSocket()->ServerPort(), port);
  listener.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return far.IsMaster(); }));
  EXPECT_TRUE(connected.back());
  j.text.clear();
  farX.RemoteExchanges(0)->Send(&far, 255, Message(20, mtHeadCommand, 11, 255), false);
  ASSERT_TRUE(WaitUntil([&] { return j.text == "Listener"; }));

  // Switched off, the far node detaches: its peer over there goes.
  far.SetActive(false);
  EXPECT_EQ(farX.RemoteExchangeCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return nearX.NodeListAt(11)->Count() == 1; }));
  listener.SetActive(false);
}

TEST_F(RelayFixture, PropertiesOfARemoteNodeAreAskedThroughTheRelay) {
  TestNode target("Target", &j, 12, 0, &nearX);
  target.SetActive(true);
  TestNode far("Far", &j, 12, 0, &farX);
  std::string info;
  far.OnRemotePropertyInfo = [&](TConNode *, TNodes nd, const std::string &s) { info = std::to_string(nd) + ":" + s; };
  Relay(far);
  ASSERT_TRUE(WaitUntil([&] { return Client()->Connected() && nearX.NodeListAt(12)->Count() == 2; }));
  auto *p = static_cast<TConSocketProcessor *>(Client()->Client()->Processor());
  SendControlText(p, concmd::SetProperty, 12, "Range,12.5");
  SendControlText(p, concmd::GetProperty, 12, "Range");
  ASSERT_TRUE(WaitUntil([&] { return !info.empty(); }));
  EXPECT_EQ(info, "12:Range,12.5,tkFloat");
  EXPECT_EQ(target.Range(), 12.5);
  far.SetActive(false);
  target.SetActive(false);
}
