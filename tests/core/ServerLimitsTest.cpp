// The exchange server's limits over real loopback connections: what a peer
// can make the server hold is bounded, whatever the peer does. Time-outs
// run in virtual time.

#include "ExchangeFixtures.h"
#include "RemoteProgram.h"
#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "WidgetTestUtil.h"
#include "core/remote/ConExchangeServerSocket.h"
#include "core/settings/RegistryCtrl.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using socket_test::RawPeer;
using socket_test::WaitUntil;

namespace {

// A class query as it travels: "#0017" and the 23-byte record.
std::string QueryFrame(TNodes nd) {
  const TConControlRec rec = MakeControlRec(nd, concmd::QueryClass);
  return "#0017" + std::string(rec.begin(), rec.end());
}

// A server of an exchange whose settings the test writes, listening on a
// free port; every event-log line is kept.
struct LimitsFixture : ::testing::Test {
  TRegistryCtrl store;
  TConExchange x;
  std::unique_ptr<TConExchangeServerSocket> server;
  std::vector<std::string> events;

  LimitsFixture() {
    store.SetRegistry(platform::Registry::OpenMemory());
    store.SetRegPath("\\SOFTWARE\\Test");
    x.SetRegCtrl(&store);
    x.OnEventLog = [this](const std::string &line) { events.push_back(line); };
  }
  void Open() {
    server = std::make_unique<TConExchangeServerSocket>(&x, nullptr);
    server->SetPort(0);
    ASSERT_TRUE(server->Open());
  }
  int Port() const { return server->ListeningPort(); }
  bool Logged(const std::string &line) const { return std::count(events.begin(), events.end(), line) > 0; }
};

} // namespace

TEST_F(LimitsFixture, LimitsComeFromTheSettings) {
  struct Case {
    const char *name;
    int connections, perHost, backlogKB, timeoutS; // written; -2: not written
    int wantConnections, wantPerHost;
    size_t wantBacklog;
    int wantTimeoutMs;
  } cases[] = {
      {"missing: the defaults", -2, -2, -2, -2, 64, 16, size_t(16) << 20, 30000},
      {"set", 3, 2, 64, 5, 3, 2, 65536, 5000},
      {"zero or less: the defaults", 0, 0, -1, 0, 64, 16, size_t(16) << 20, 30000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::pair<const char *, int> values[] = {{"ExchangeMaxConnections", c.connections},
                                                   {"ExchangeMaxConnectionsPerHost", c.perHost},
                                                   {"ExchangeMaxBacklogKB", c.backlogKB},
                                                   {"ExchangeFrameTimeout", c.timeoutS}};
    for (const auto &[name, v] : values) {
      if (v == -2)
        store.DeleteValue("System", name);
      else
        store.WriteInteger("System", name, v);
    }
    Open();
    EXPECT_EQ(server->MaxConnections(), c.wantConnections);
    EXPECT_EQ(server->MaxConnectionsPerHost(), c.wantPerHost);
    EXPECT_EQ(server->MaxWriteBacklog(), c.wantBacklog);
    EXPECT_EQ(server->FrameTimeoutMs(), c.wantTimeoutMs);
  }
}

TEST_F(LimitsFixture, PeerThatNeverReadsIsDroppedPastItsBacklog) {
  store.WriteInteger("System", "ExchangeMaxBacklogKB", 64);
  Open();
  RawPeer peer(Port(), 4096);
  ASSERT_TRUE(peer.Connected());
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 1; }));
  // Small system buffers on the server's side too, so that its own backlog
  // starts soon.
  server->Connection(0)->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);

  std::string batch;
  for (int i = 0; i < 200; ++i) batch += QueryFrame(9);
  qint64 most = 0;
  size_t sent = 0;
  size_t at = 0;
  while (server->ActiveConnections() > 0 && sent < (size_t(64) << 20)) {
    const long n = peer.Send(batch.data() + at, batch.size() - at);
    if (n < 0) break;
    sent += size_t(n);
    at = (at + size_t(n)) % batch.size();
    QCoreApplication::processEvents();
    if (QTcpSocket *s = server->Connection(0)) most = std::max(most, s->bytesToWrite());
  }
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 0; }));
  EXPECT_TRUE(Logged("Remote connection from 127.0.0.1 dropped: write backlog over 65536 bytes"));
  // Never more than the bound and the one answer that found it passed.
  EXPECT_GT(most, 0);
  EXPECT_LE(most, 65536 + 28);
}

TEST_F(LimitsFixture, ConnectionsPastTheLimitAreClosed) {
  store.WriteInteger("System", "ExchangeMaxConnections", 2);
  Open();
  RawPeer a(Port()), b(Port());
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 2; }));
  RawPeer c(Port());
  ASSERT_TRUE(c.Connected()); // the listen queue took it
  ASSERT_TRUE(WaitUntil([&] { return c.ClosedByServer(); }));
  EXPECT_EQ(server->ActiveConnections(), 2);
  EXPECT_TRUE(Logged("Remote connection from 127.0.0.1 dropped: already 2 connections"));
  EXPECT_FALSE(a.ClosedByServer());

  // Room again once one goes.
  a.Close();
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 1; }));
  RawPeer d(Port());
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 2; }));
  EXPECT_FALSE(d.ClosedByServer());
}

// One host keeping connections alive cannot take every slot: past its own
// share its connections are closed as they come, while other hosts still
// get in.
TEST_F(LimitsFixture, OneHostHoldsNoMoreThanItsShare) {
  store.WriteInteger("System", "ExchangeMaxConnectionsPerHost", 2);
  Open();
  RawPeer a(Port(), 0, "127.0.0.2"), b(Port(), 0, "127.0.0.2");
  ASSERT_TRUE(a.Connected() && b.Connected());
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 2; }));
  RawPeer c(Port(), 0, "127.0.0.2");
  ASSERT_TRUE(WaitUntil([&] { return c.ClosedByServer(); }));
  EXPECT_TRUE(Logged("Remote connection from 127.0.0.2 dropped: already 2 connections from this host"));
  RawPeer d(Port(), 0, "127.0.0.3"), e(Port());
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 4; }));
  EXPECT_FALSE(a.ClosedByServer() || d.ClosedByServer() || e.ClosedByServer());
  EXPECT_EQ(server->ConnectionsFrom(QHostAddress("127.0.0.2")), 2);
}

// A host refused again and again adds one line at once and, at the end of
// the minute, one line with the count of the rest; each host has its own.
// Once a host has been quiet for a minute its next refusal is written at
// once again.
TEST_F(LimitsFixture, RefusalLinesAreRateLimitedPerHost) {
  testing_support::FakeClock clock;
  Open();
  server->SetAllowedHosts({QHostAddress("127.0.0.3")}, false);
  QTimer *timer = server->findChild<QTimer *>("EventLogThrottleTimer");
  ASSERT_NE(timer, nullptr);
  auto refuse = [&](const char *from, int times) {
    for (int i = 0; i < times; ++i) {
      RawPeer p(Port(), 0, from);
      ASSERT_TRUE(p.Connected());
      ASSERT_TRUE(WaitUntil([&] { return p.ClosedByServer(); }));
    }
  };
  refuse("127.0.0.2", 40);
  refuse("127.0.0.1", 3);
  EXPECT_EQ(events, (std::vector<std::string>{"Remote connection refused from 127.0.0.2",
                                              "Remote connection refused from 127.0.0.1"}));
  ASSERT_TRUE(timer->isActive());
  clock.Advance(59000);
  widget_test::TimerDriver::Fire(timer);
  EXPECT_EQ(events.size(), 2u);
  clock.Advance(1000);
  widget_test::TimerDriver::Fire(timer);
  EXPECT_EQ(events, (std::vector<std::string>{"Remote connection refused from 127.0.0.2",
                                              "Remote connection refused from 127.0.0.1",
                                              "Remote connection refused from 127.0.0.1 (and 2 more times in 60 s)",
                                              "Remote connection refused from 127.0.0.2 (and 39 more times in 60 s)"}));
  // A quiet minute: forgotten, and the next one is written at once.
  clock.Advance(60000);
  widget_test::TimerDriver::Fire(timer);
  EXPECT_FALSE(timer->isActive());
  events.clear();
  refuse("127.0.0.2", 1);
  EXPECT_EQ(events, std::vector<std::string>{"Remote connection refused from 127.0.0.2"});
}

TEST_F(LimitsFixture, ConnectionsThatCompleteNoFrameInTimeAreDropped) {
  testing_support::FakeClock clock;
  store.WriteInteger("System", "ExchangeFrameTimeout", 5);
  Open();
  QTimer *timer = server->findChild<QTimer *>("FrameTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive()); // no connections, no ticks

  RawPeer idle(Port()); // connects and says nothing
  RemoteProgram attached(Port());
  ASSERT_TRUE(attached.Open());
  attached.Attach(30, 10, 0, rctBasic); // a whole frame, then silence
  RawPeer slow(Port());                 // a whole frame, then one byte of the next a second
  const std::string frame = QueryFrame(9);
  ASSERT_EQ(slow.Send(frame), long(frame.size()));
  ASSERT_TRUE(WaitUntil([&] { return server->ActiveConnections() == 3 && x.NodeListAt(30) != nullptr; }));
  ASSERT_TRUE(timer->isActive());
  QTcpSocket *slowSide = nullptr;
  for (QTcpSocket *s : server->Connections())
    if (s->peerPort() == slow.LocalPort()) slowSide = s;
  ASSERT_NE(slowSide, nullptr);
  TSocketPacketProcessor *slowProc = TSocketPacketProcessor::FromSocket(slowSide);
  ASSERT_TRUE(WaitUntil([&] { return slowProc->BytesReceived() == frame.size(); }));

  std::vector<int> idleGone, slowGone;
  for (int second = 1; second <= 8; ++second) {
    clock.Advance(1000);
    if (slowGone.empty()) {
      ASSERT_EQ(slow.Send(frame.substr(size_t(second - 1), 1)), 1);
      ASSERT_TRUE(WaitUntil([&] { return slowProc->BytesReceived() == frame.size() + size_t(second); }));
    }
    widget_test::TimerDriver::Fire(timer);
    QCoreApplication::processEvents(); // the drops, queued by the tick
    if (idle.ClosedByServer() && idleGone.empty()) idleGone.push_back(second);
    if (slow.ClosedByServer() && slowGone.empty()) slowGone.push_back(second);
  }
  // Connected at 0 without a frame: gone once more than 5 s have passed.
  // The slow one's second frame began at 1 s.
  EXPECT_EQ(idleGone, std::vector<int>{6});
  EXPECT_EQ(slowGone, std::vector<int>{7});
  EXPECT_EQ(server->ActiveConnections(), 1);
  EXPECT_NE(x.NodeListAt(30), nullptr); // a silent attached peer stays
  // and holds no receive ring after a tick.
  const TSocketPacketProcessor *left = TSocketPacketProcessor::FromSocket(server->Connection(0));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->RingCapacity(), 0u);
  EXPECT_TRUE(Logged("Remote connection from 127.0.0.1 dropped: no complete frame within 5 s"));
  attached.SetActive(false);
}
