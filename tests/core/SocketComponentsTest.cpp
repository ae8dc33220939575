// The TCP server and client components over real loopback connections on
// free ports of 127.0.0.1.

#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "WidgetTestUtil.h"
#include "core/remote/BasicClientSocket.h"
#include "core/remote/BasicServerSocket.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using socket_test::WaitUntil;
using testing_support::Hex;
using Bytes = std::vector<uint8_t>;

namespace {

// A server that records what its connections deliver.
class RecordingServer : public TBasicServerSocket {
public:
  using TBasicServerSocket::TBasicServerSocket;
  // Copies of the raw bytes in order of arrival, with the connections of this server mixed in one
  // list.
  std::vector<Bytes> data, control;
  // Runs after the record is stored, so a test that closes the connection here still finds the
  // record in control.
  std::function<void(TSocketPacketProcessor *, ByteSpan)> onControl;

protected:
  void DataReceived(TSocketPacketProcessor *, TConMsg &m) override { data.push_back(m.Vector()); }
  void ControlReceived(TSocketPacketProcessor *p, ByteSpan m) override {
    control.emplace_back(m.begin(), m.end());
    if (onControl) onControl(p, m);
  }
};

class RecordingClient : public TBasicClientSocket {
public:
  using TBasicClientSocket::TBasicClientSocket;
  std::vector<Bytes> data, control;
  int connects = 0, disconnects = 0;
  std::vector<TErrorEvent> errors;

  explicit RecordingClient(QObject *owner = nullptr) : TBasicClientSocket(owner) {
    OnConnect = [this](QObject *, QTcpSocket *) { ++connects; };
    OnDisconnect = [this](QObject *, QTcpSocket *) { ++disconnects; };
    // The code comes by reference but is left unchanged here; only the kind of error is kept.
    OnError = [this](QObject *, QTcpSocket *, TErrorEvent e, int &) { errors.push_back(e); };
  }

protected:
  void DataReceived(TSocketPacketProcessor *, TConMsg &m) override { data.push_back(m.Vector()); }
  void ControlReceived(TSocketPacketProcessor *, ByteSpan m) override { control.emplace_back(m.begin(), m.end()); }
};

// Builds a message of len bytes whose body counts up by position: byte 300 of a 1500-byte message
// holds 300 - 256 = 44. A lost or shifted byte then shows when the two ends are compared. The
// length is passed on as 16 bits, so len has to stay below 65536.
TConMsg NodeMessage(size_t len, uint8_t type) {
  TConMsg m(len);
  InitMsg(9, m, uint16_t(len));
  InitMsgType(9, m, type);
  for (size_t i = kMsgHdrLen; i < len; ++i) m[i] = uint8_t(i);
  return m;
}

// Lowers this process's limit of open files to the files open now, so
// that no new one (an accepted connection) can be had; the limit comes back
// when the guard goes.
class NoMoreFiles {
public:
  NoMoreFiles() {
    if (getrlimit(RLIMIT_NOFILE, &old_) != 0) return;
    // POSIX hands out the lowest free descriptor, so every number below this one is in use.
    // Closing it again frees the number but tells where the limit has to go.
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC); // the number a new file would get
    if (next < 0) return;
    ::close(next);
    // Copied so that the hard limit stays as it was; lowering that too would keep an ordinary
    // process from raising the soft limit again.
    rlimit lowered = old_;
    // The limit is one more than the highest number allowed. If the next file would be 12, a limit
    // of 12 allows up to 11, and those are all taken.
    lowered.rlim_cur = rlim_t(next);
    active_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~NoMoreFiles() {
    // Restored only if it was really lowered; after a failed getrlimit old_ holds zeros, which
    // must not be set as limits.
    if (active_) setrlimit(RLIMIT_NOFILE, &old_);
  }
  // A copy would put the limit back when it goes, while the first guard is still meant to hold it
  // down.
  NoMoreFiles(const NoMoreFiles &) = delete;
  NoMoreFiles &operator=(const NoMoreFiles &) = delete;
  bool Active() const { return active_; }

private:
  rlimit old_{};
  // Stays false when any step of the constructor fails, so a test has to check Active before it
  // relies on the shortage.
  bool active_ = false;
};

// Gives each test a listening server on loopback and a client that is pointed at it but not yet
// switched on, so that a test can change either one before they connect.
struct ComponentsFixture : ::testing::Test {
  RecordingServer server;
  RecordingClient client;
  int serverConnects = 0, serverDisconnects = 0;

  void SetUp() override {
    server.OnClientConnect = [this](QObject *, QTcpSocket *) { ++serverConnects; };
    server.OnClientDisconnect = [this](QObject *, QTcpSocket *) { ++serverDisconnects; };
    server.SetPort(0); // a free port
    ASSERT_TRUE(server.Open());
    client.SetHost("127.0.0.1");
    // Read after Open, since the system picks the real port only then.
    client.SetPort(server.ListeningPort());
  }

  bool ConnectClient() {
    client.SetActive(true);
    // Both ends are checked: the system completes a TCP connection before the server accepts it,
    // so the client can be connected while the server still counts none.
    return WaitUntil([&] { return client.Connected() && server.ActiveConnections() == 1; });
  }
};

TEST_F(ComponentsFixture, ConnectExchangeBothWaysAndDisconnect) {
  ASSERT_TRUE(ConnectClient());
  EXPECT_EQ(serverConnects, 1);
  EXPECT_EQ(client.connects, 1);
  QTcpSocket *accepted = server.Connection(0);
  ASSERT_NE(accepted, nullptr);
  // Both ends have no-delay set and a processor.
  EXPECT_EQ(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
  EXPECT_EQ(client.Socket()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
  TSocketPacketProcessor *serverSide = TSocketPacketProcessor::FromSocket(accepted);
  ASSERT_NE(serverSide, nullptr);
  ASSERT_NE(client.Processor(), nullptr);

  const TConMsg small = NodeMessage(64, mtHeadData);
  const TConMsg large = NodeMessage(1500, mtHeadData);
  const Bytes ctl = Hex("05 00 11 22 33");
  client.Processor()->SendData(small);
  client.Processor()->SendControl(ByteSpan(ctl));
  client.Processor()->SendData(large);
  serverSide->SendData(large);
  serverSide->SendControl(ByteSpan(ctl));
  // The server's control list is not part of the wait. Its record was sent between the two data
  // messages on one ordered stream, so it is there once the second message is.
  ASSERT_TRUE(
      WaitUntil([&] { return server.data.size() == 2 && client.data.size() == 1 && client.control.size() == 1; }));
  EXPECT_EQ(server.data[0], small.Vector());
  EXPECT_EQ(server.data[1], large.Vector());
  ASSERT_EQ(server.control.size(), 1u);
  EXPECT_EQ(server.control[0], ctl);
  EXPECT_EQ(client.data[0], large.Vector());
  EXPECT_EQ(client.control[0], ctl);

  // Switching the client off closes the connection; no retry follows.
  client.SetActive(false);
  // Each end learns of the close through its own events, so the test waits for both.
  ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 0 && client.disconnects == 1; }));
  EXPECT_EQ(serverDisconnects, 1);
  EXPECT_EQ(client.Processor(), nullptr);
  EXPECT_FALSE(client.RetryPending());
}

TEST_F(ComponentsFixture, ClientReconnectsAfterTheServerRestarts) {
  ASSERT_TRUE(ConnectClient());
  // Kept before the server closes: it was opened on port 0, and must come back on the very port
  // the client goes on trying.
  const int port = server.ListeningPort();
  server.CloseAll(); // the server goes away: connections dropped, not listening
  ASSERT_TRUE(WaitUntil([&] { return client.disconnects == 1; }));
  EXPECT_TRUE(client.RetryPending());
  // The first new attempt finds nobody; the client keeps trying.
  ASSERT_TRUE(WaitUntil([&] { return !client.errors.empty(); }));
  EXPECT_EQ(client.errors[0], eeConnect);
  EXPECT_FALSE(client.Connected());
  server.SetPort(port);
  ASSERT_TRUE(server.Open());
  // Has a time limit of its own, because an attempt that has just failed is followed by a whole
  // countdown before the next one.
  ASSERT_TRUE(WaitUntil([&] { return client.Connected() && server.ActiveConnections() == 1; }, 20000));
  // Counts connections made, not attempts, so the failed attempts in between do not show.
  EXPECT_EQ(client.connects, 2);
  // The new connection carries data.
  client.Processor()->SendData(NodeMessage(64, mtAlive));
  EXPECT_TRUE(WaitUntil([&] { return server.data.size() == 1; }));
}

TEST_F(ComponentsFixture, DroppedByTheServerRetriesAboutTwoSecondsLater) {
  ASSERT_TRUE(ConnectClient());
  // The server goes on listening, so the first new attempt can succeed, unlike after CloseAll.
  server.Connection(0)->abort(); // the server side drops this one connection
  ASSERT_TRUE(WaitUntil([&] { return client.disconnects == 1; }));
  EXPECT_TRUE(client.RetryPending());
  // This is the length of one tick; the client opens again on the second, hence 2 x 1000 ms.
  EXPECT_EQ(client.RetryInterval(), 1000);
  ASSERT_TRUE(WaitUntil([&] { return client.Connected() && server.ActiveConnections() == 1; }));
  EXPECT_EQ(client.connects, 2);
  // A close by the other side is reported as a disconnect and not as an error, and the one new
  // attempt met a listening server.
  EXPECT_TRUE(client.errors.empty());
}

TEST_F(ComponentsFixture, DeactivatedBeforeTheRetryDoesNotReconnect) {
  ASSERT_TRUE(ConnectClient());
  server.Connection(0)->abort();
  ASSERT_TRUE(WaitUntil([&] { return client.disconnects == 1; }));
  ASSERT_TRUE(client.RetryPending());
  // Switching off cancels the countdown that the drop has started.
  client.SetActive(false);
  EXPECT_FALSE(client.RetryPending());
  // Even a late tick of the retry timer opens nothing.
  client.RetryTick();
  client.RetryTick();
  EXPECT_EQ(client.Socket()->state(), QAbstractSocket::UnconnectedState);
}

TEST_F(ComponentsFixture, RetryTickCountsDownTwoTicks) {
  ASSERT_TRUE(ConnectClient());
  server.Connection(0)->abort();
  ASSERT_TRUE(WaitUntil([&] { return client.disconnects == 1; }));
  // The ticks are called by hand with no event handling between them, so the real timer cannot add
  // one of its own. The count goes from 2 to 1 here and the next call uses it up.
  client.RetryTick(); // one tick left
  EXPECT_EQ(client.Socket()->state(), QAbstractSocket::UnconnectedState);
  EXPECT_TRUE(client.RetryPending());
  client.RetryTick(); // opens again
  EXPECT_FALSE(client.RetryPending());
  // The attempt has only begun, which is why the state is compared with unconnected and the
  // connection itself is waited for below. The retry stops pending when the attempt starts, not
  // when it succeeds.
  EXPECT_NE(client.Socket()->state(), QAbstractSocket::UnconnectedState);
  EXPECT_TRUE(WaitUntil([&] { return client.Connected(); }));
}

TEST_F(ComponentsFixture, EmptyHostConnectsToThisComputer) {
  // Replaces the address from SetUp before the client is switched on.
  client.SetHost("");
  ASSERT_TRUE(ConnectClient());
  // Once the client has connected, Host gives this computer's name in capitals in place of the
  // empty text.
  EXPECT_EQ(client.Host(), QHostInfo::localHostName().toUpper().toStdString());
}

TEST_F(ComponentsFixture, RequestCloseFromAControlHandlerClosesTheConnection) {
  // The exchange server refuses an attach this way: the connection closes
  // once the handler has returned, and its processor is freed.
  server.onControl = [](TSocketPacketProcessor *p, ByteSpan) { p->RequestClose(); };
  ASSERT_TRUE(ConnectClient());
  const Bytes detach = Hex("17 00 05 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  client.Processor()->SendControl(ByteSpan(detach));
  ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 0 && client.disconnects == 1; }));
  // The record was stored before the handler asked for the close, so it outlasts its connection.
  EXPECT_EQ(server.control.size(), 1u);
  EXPECT_EQ(serverDisconnects, 1);
  // The client is still active after being dropped and would connect again; this ends its retries.
  client.SetActive(false);
}

TEST_F(ComponentsFixture, ServerDestroyedWithOpenConnections) {
  testing_support::TraceRecorder traces;
  // On the heap, so that the test decides when it is destroyed, and apart from the fixture's own
  // server, which stays open.
  auto *owned = new RecordingServer;
  owned->SetName("ExchangeServer");
  ASSERT_TRUE(owned->Open());
  // Moves the client from the fixture's server to this one.
  client.SetPort(owned->ListeningPort());
  client.SetActive(true);
  // The server has to have accepted the connection before it is deleted, or the trace below would
  // not count 1.
  ASSERT_TRUE(WaitUntil([&] { return client.Connected() && owned->ActiveConnections() == 1; }));
  delete owned;
  EXPECT_TRUE(traces.Contains("TBasicServerSocket Destroy ExchangeServer, Active Connections 1"));
  // The client outlives the server and must see the lost connection as an ordinary disconnect.
  EXPECT_TRUE(WaitUntil([&] { return client.disconnects == 1; }));
  client.SetActive(false);
}

TEST_F(ComponentsFixture, FailedAcceptPausesTheServerUntilItsResumeTimer) {
  testing_support::TraceRecorder traces;
  std::vector<std::pair<TErrorEvent, int>> errors;
  server.OnClientError = [&](QObject *, QTcpSocket *s, TErrorEvent e, int &code) {
    // No connection came about, so there is no socket to hand over.
    EXPECT_EQ(s, nullptr);
    errors.emplace_back(e, code);
  };
  // Opened before the limit is lowered, because the peer needs a file of its own. The system
  // completes the connection without the server having accepted it.
  socket_test::RawPeer peer(server.ListeningPort()); // waits in the listen queue
  ASSERT_TRUE(peer.Connected());
  {
    NoMoreFiles limit; // the accepted connection would need a file
    ASSERT_TRUE(limit.Active());
    // Event handling runs here with the limit in force, so the server's attempt to accept fails.
    // The guard goes at the end of the block, and later accepts can have files again.
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  }
  EXPECT_EQ(errors[0], std::make_pair(eeAccept, int(QAbstractSocket::SocketResourceError)));
  EXPECT_TRUE(traces.Contains("TBasicClientSocket Err EV=Accept"));
  // A pause stops only the accepting; the server still counts as active.
  EXPECT_TRUE(server.Active());
  EXPECT_EQ(server.ActiveConnections(), 0);

  // Paused: the waiting connection is taken once the resume timer fires.
  QTimer *resume = server.findChild<QTimer *>("ResumeAcceptTimer");
  ASSERT_NE(resume, nullptr);
  ASSERT_TRUE(resume->isActive());
  EXPECT_EQ(resume->interval(), 1000);
  // From here the test fires it: on a loaded machine its second may pass
  // before the next line runs.
  resume->start(std::chrono::hours(1));
  // Files can be had again by now, so a server that was not paused would take the waiting peer
  // here.
  QCoreApplication::processEvents();
  EXPECT_EQ(server.ActiveConnections(), 0);
  widget_test::TimerDriver::Fire(resume);
  ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 1; }));
  EXPECT_EQ(serverConnects, 1);
  // From now on connections come in at once, with no error and no pause.
  socket_test::RawPeer next(server.ListeningPort());
  ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 2; }));
  // Checked after a further connection was accepted, to show that the pause was over for good and
  // not just for one connection.
  EXPECT_FALSE(resume->isActive());
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ComponentsFixture, HostsNotOnTheAllowListAreRefused) {
  testing_support::TraceRecorder traces;
  std::vector<std::string> refused;
  server.OnClientRefused = [&](QObject *, const std::string &address) { refused.push_back(address); };
  // Only 127.0.0.2 may connect; this computer as such is not on the list.
  server.SetAllowedHosts({QHostAddress("127.0.0.2")}, false);
  EXPECT_FALSE(server.AllowsOtherHosts()); // 127.0.0.2 is still this computer

  client.SetActive(true); // connects from 127.0.0.1
  ASSERT_TRUE(WaitUntil([&] { return !refused.empty(); }));
  EXPECT_EQ(refused[0], "127.0.0.1");
  EXPECT_TRUE(traces.Contains("TBasicServerSocket.Refused 127.0.0.1"));
  EXPECT_EQ(server.ActiveConnections(), 0);
  EXPECT_EQ(serverConnects, 0);
  // At least one, not exactly one: the client does connect before it is closed, and as long as it
  // is active it tries again and is refused again.
  EXPECT_TRUE(WaitUntil([&] { return client.disconnects >= 1; })); // closed at once
  // Ends the retries, since each would add a refusal and the count checked at the end has to
  // remain 1.
  client.SetActive(false);

  QTcpSocket allowed;
  // Binding first fixes the address the connection comes from; port 0 leaves the port to the
  // system. Without it the system would choose the source address.
  ASSERT_TRUE(allowed.bind(QHostAddress("127.0.0.2"), 0));
  allowed.connectToHost(QHostAddress::LocalHost, quint16(server.ListeningPort()));
  ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 1; }));
  EXPECT_EQ(refused.size(), 1u);
  EXPECT_EQ(serverConnects, 1);
}

TEST(SocketAllowList, DefaultIsThisComputer) {
  TBasicServerSocket server;
  EXPECT_TRUE(server.AllowThisComputer());
  EXPECT_FALSE(server.AllowsOtherHosts());
  // The whole 127 range counts as this computer, as do the IPv6 loopback address and an IPv4
  // loopback address written in its IPv6-mapped form.
  const struct {
    const char *address;
    bool allowed;
  } cases[] = {{"127.0.0.1", true},        {"127.1.2.3", true},   {"::1", true},
               {"::ffff:127.0.0.1", true}, {"192.0.2.77", false}, {"2001:db8::5", false}};
  for (const auto &c : cases) EXPECT_EQ(server.IsHostAllowed(QHostAddress(c.address)), c.allowed) << c.address;

  server.SetAllowedHosts({QHostAddress("192.0.2.77")});
  EXPECT_TRUE(server.AllowsOtherHosts()); // opens on every interface then
  // The mapped form matches the plain IPv4 entry, so it does not matter in which form a peer's
  // address is reported.
  EXPECT_TRUE(server.IsHostAllowed(QHostAddress("::ffff:192.0.2.77")));
  EXPECT_TRUE(server.IsHostAllowed(QHostAddress("127.0.0.1")));
  // One number away from the entry: it stands for a single address, not for its network.
  EXPECT_FALSE(server.IsHostAllowed(QHostAddress("192.0.2.78")));
}

TEST(SocketAllowList, ListensOnLoopbackForThisComputerOnly) {
  TBasicServerSocket server;
  ASSERT_TRUE(server.Open());
  EXPECT_EQ(server.ServerSocket()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
  server.SetPort(4321); // ignored while open
  // Port gives the number that was set, still 0 here, while ListeningPort gives the one the system
  // chose.
  EXPECT_EQ(server.Port(), 0);
}

TEST(SocketErrorPolicy, EventsAndActions) {
  // Error code cleared? Socket closed? No event is ever raised.
  const struct {
    TErrorEvent event;
    // cleared means that the code was set to 0 through its reference; closed is the value
    // returned. They vary independently: a send error clears the code and keeps the socket, an
    // accept error does the opposite.
    bool cleared, closed;
  } cases[] = {{eeGeneral, false, true},   {eeSend, true, false},   {eeReceive, true, false}, {eeConnect, true, true},
               {eeDisconnect, true, true}, {eeAccept, false, true}, {eeLookup, true, false}};
  testing_support::TraceRecorder traces;
  for (const auto &c : cases) {
    // Starts at a nonzero value in each round, so that a cleared code can be told from one left
    // alone.
    int code = 10054;
    EXPECT_EQ(ApplySocketErrorPolicy(c.event, code, "reset"), c.closed) << ErrorEventNames[c.event];
    EXPECT_EQ(code == 0, c.cleared) << ErrorEventNames[c.event];
  }
  // One trace line for each of the seven cases, in their order, so index 1 is the send error.
  EXPECT_EQ(traces.lines.size(), 7u);
  EXPECT_EQ(traces.lines[1], "TBasicClientSocket Err EV=Send, EC=reset");

  // Which event a socket error is.
  const struct {
    QAbstractSocket::SocketError error;
    // The same error can mean different events: a network error is a failed connect before the
    // connection is up and a failed receive after it.
    bool connected;
    bool isError;
    TErrorEvent event;
  } map[] = {
      {QAbstractSocket::ConnectionRefusedError, false, true, eeConnect},
      {QAbstractSocket::HostNotFoundError, false, true, eeLookup},
      {QAbstractSocket::NetworkError, false, true, eeConnect},
      {QAbstractSocket::NetworkError, true, true, eeReceive},
      {QAbstractSocket::RemoteHostClosedError, true, false, eeGeneral},
      {QAbstractSocket::SocketResourceError, true, true, eeGeneral},
  };
  for (const auto &m : map) {
    TErrorEvent e = eeGeneral;
    EXPECT_EQ(SocketErrorEventOf(m.error, m.connected, e), m.isError) << int(m.error);
    // A close by the remote host is no error, so for that row the event has no meaning and is not
    // compared.
    if (m.isError) {
      EXPECT_EQ(e, m.event) << int(m.error);
    }
  }
}

TEST(SocketClient, RefusedConnectionIsRetried) {
  // Nobody listens on the port: the attempt fails as a connect error, and
  // the client tries again while it stays active.
  QTcpServer probe;
  // The probe only finds a port number that was free a moment ago; it has to be closed again so
  // that the connection is refused.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  RecordingClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  client.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return !client.errors.empty(); }));
  EXPECT_EQ(client.errors[0], eeConnect);
  // The client was never connected, so a failed attempt must not be reported as a disconnect.
  EXPECT_EQ(client.disconnects, 0);
  EXPECT_TRUE(client.RetryPending());
  client.SetActive(false);
  EXPECT_FALSE(client.RetryPending());
}

} // namespace
