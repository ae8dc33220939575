#pragma once
// The TCP server shared by the node-exchange server and the application
// command server: one packet processor per connection, TCP no-delay, one
// policy for socket errors, traces, and an allow-list of the hosts that may
// connect at all (a server that lets another computer command this program
// must not take connections from anywhere).

#include "core/base/Component.h"
#include "core/remote/SocketPacketProcessor.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <functional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class TEventLogThrottle;

// Socket error events, in the order of their values.
enum TErrorEvent : uint8_t { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };
constexpr int kErrorEventCount = 7;
// "General", "Send", ... as the traces print them.
extern const char *const ErrorEventNames[kErrorEventCount];

using TSocketNotifyEvent = std::function<void(QObject *Sender, QTcpSocket *Socket)>;
using TSocketErrorEvent =
    std::function<void(QObject *Sender, QTcpSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode)>;
using TSocketRefusedEvent = std::function<void(QObject *Sender, const std::string &Address)>;
using TSocketDroppedEvent = std::function<void(QObject *Sender, const std::string &Address, const std::string &Reason)>;
using TSocketEventLogEvent = std::function<void(const std::string &Line)>;

// The error event of a socket error; false when the "error" is the normal
// end of a connection (the remote side closed it), which is a disconnect.
// `connected`: the socket had completed its connection.
bool SocketErrorEventOf(QAbstractSocket::SocketError Error, bool Connected, TErrorEvent &Event);

// The error policy of every TCP component: traces the event and the
// error's text, then clears the code where the error is ignored. Returns
// true when the socket is to be closed. No error is ever raised: where the
// class library would have raised one (General, Accept), the error is
// traced, the code kept for the handler, and the connection closed.
bool ApplySocketErrorPolicy(TErrorEvent Event, int &ErrorCode, const std::string &ErrorText);

// The peer's address as text, IPv4 peers of a dual-stack listener in
// dotted form.
std::string PeerAddressText(const QAbstractSocket *Socket);

// Closes a socket at once: what was written goes out first as far as the
// system takes it without waiting.
void CloseSocketNow(QAbstractSocket *Socket);

class TBasicServerSocket : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Port READ Port WRITE SetPort)

public:
  // The limits by default (see SetMaxConnections and the three after it).
  static constexpr int kDefaultMaxConnections = 64;
  static constexpr int kDefaultMaxConnectionsPerHost = 16;
  static constexpr size_t kDefaultMaxWriteBacklog = size_t(16) << 20;
  static constexpr int kDefaultFrameTimeoutMs = 30000;

  explicit TBasicServerSocket(QObject *Owner = nullptr);
  // Closes every connection without firing the component's events.
  // Descendants that override the connection operations call CloseAll()
  // in their own destructor, while their overrides still run.
  ~TBasicServerSocket() override;

  int Port() const { return port_; }
  // Changes the listening port only while the server is not open.
  void SetPort(int Port);
  // The port actually listened on (differs from Port() when that is 0).
  int ListeningPort() const;

  // Starts listening: on every interface when the allow-list names another
  // computer, on the loopback interface otherwise. False when the port
  // cannot be had (traced).
  virtual bool Open();
  bool Active() const;
  // Closes every connection, from the last to the first, then stops
  // listening.
  void CloseAll();

  // The open connections, in the order they were accepted.
  int ActiveConnections() const { return int(connections_.size()); }
  QTcpSocket *Connection(int Index) const;
  const std::vector<QTcpSocket *> &Connections() const { return connections_; }
  QTcpServer *ServerSocket() const { return server_; }

  // The allow-list: the hosts given, and this computer (its loopback and
  // its own interface addresses) unless left out. The default is this
  // computer only. Takes effect at the next Open() for the interface
  // listened on and at once for new connections.
  void SetAllowedHosts(const QList<QHostAddress> &Hosts, bool ThisComputer = true);
  const QList<QHostAddress> &AllowedHosts() const { return allowedHosts_; }
  // The hosts that may connect besides this computer, as the settings name
  // them: dotted (or IPv6) addresses are taken at once, host names are
  // looked up in the background and taken when the answer comes. A list
  // that names another computer opens the server on every interface.
  void SetAllowedHostNames(const std::vector<std::string> &Hosts);
  const std::vector<std::string> &AllowedHostNames() const { return hostNames_; }
  bool AllowThisComputer() const { return allowThisComputer_; }
  // True when the list names a host that is not this computer.
  bool AllowsOtherHosts() const;
  virtual bool IsHostAllowed(const QHostAddress &Host) const;
  static bool IsThisComputer(const QHostAddress &Host);

  // What a connection may make this program hold, so that no peer, however
  // it behaves, holds memory without bound. 0 lifts a limit.
  // Connections beyond the largest number are closed as they come.
  void SetMaxConnections(int Count) { maxConnections_ = Count; }
  int MaxConnections() const { return maxConnections_; }
  // The connections one host (one address) may hold at once, so that no
  // host, however many connections it keeps alive, takes every slot.
  // Connections beyond it are closed as they come.
  void SetMaxConnectionsPerHost(int Count) { maxPerHost_ = Count; }
  int MaxConnectionsPerHost() const { return maxPerHost_; }
  // The open connections from one address.
  int ConnectionsFrom(const QHostAddress &Host) const;
  // The write backlog a connection may build before it is dropped
  // (TSocketPacketProcessor::SetMaxWriteBacklog); applies at once.
  void SetMaxWriteBacklog(size_t Bytes);
  size_t MaxWriteBacklog() const { return maxWriteBacklog_; }
  // A connection is dropped when it has not completed a frame within this
  // time: after connecting, or since the first byte of a frame begun.
  // Checked once a second (the child timer "FrameTimer", running while
  // there are connections) against the active clock; the same tick frees
  // the connections' empty receive rings.
  void SetFrameTimeoutMs(int Ms) { frameTimeoutMs_ = Ms; }
  int FrameTimeoutMs() const { return frameTimeoutMs_; }

  TSocketNotifyEvent OnClientConnect;
  TSocketNotifyEvent OnClientDisconnect;
  TSocketErrorEvent OnClientError;
  // A connection from a host not on the allow-list was closed (the
  // exchange server writes its event-log line from here).
  TSocketRefusedEvent OnClientRefused;
  // A connection was closed for going past a limit: one too many, a write
  // backlog over its bound, or no complete frame in time.
  TSocketDroppedEvent OnClientDropped;
  // The event-log lines of refused and dropped connections ("<name> refused
  // from <address>", "<name> from <address> dropped: <reason>"), at most one
  // a host and reason per minute with the count of the rest
  // (core/remote/EventLogThrottle.h). None assigned: the lines are traced.
  TSocketEventLogEvent OnEventLog;
  // The words that begin those lines ("Remote connection" unless set).
  void SetEventLogName(const std::string &Name) { eventLogName_ = Name; }
  TEventLogThrottle &EventLogThrottle() { return *throttle_; }

protected:
  virtual TSocketPacketProcessor *CreateProcessor(QTcpSocket *Socket);
  virtual void FreeProcessor(QTcpSocket *Socket);
  virtual void ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Message);
  virtual void DataReceived(TSocketPacketProcessor *Processor, TConMsg &Message);
  virtual void ClientConnect(QObject *Sender, QTcpSocket *Socket);
  virtual void ClientDisconnect(QObject *Sender, QTcpSocket *Socket);
  virtual void ClientError(QObject *Sender, QTcpSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode);
  virtual void ClientRefused(QObject *Sender, QTcpSocket *Socket);
  virtual void ClientDropped(QObject *Sender, QTcpSocket *Socket, const std::string &Reason);
  // Where a refusal or drop line goes once the throttle lets it through:
  // OnEventLog (or a trace) unless a descendant sends it elsewhere.
  virtual void LogEventLine(const std::string &Line);
  void ClientRead(QObject *Sender, QTcpSocket *Socket);

private:
  void Accept();
  void AcceptError(QAbstractSocket::SocketError Error);
  void SocketDisconnected(QTcpSocket *Socket);
  void SocketError(QTcpSocket *Socket, QAbstractSocket::SocketError Error);
  // Drops the connections that have kept a frame incomplete too long and
  // frees the receive rings that are empty.
  void FrameTimerTick();
  void AddAllowed(const QList<QHostAddress> &Hosts);

  QTcpServer *server_;
  QTimer *frameTimer_;
  QTimer *resumeTimer_; // takes connections again after a failed accept
  int port_ = 0;
  std::vector<QTcpSocket *> connections_;
  QList<QHostAddress> allowedHosts_;
  bool allowThisComputer_ = true;
  std::vector<std::string> hostNames_;
  QList<QHostAddress> allowedNamed_;
  int lookups_ = 0; // host-name lookups of the current list (stale answers are ignored)
  bool acceptedSinceError_ = false;
  int maxConnections_ = kDefaultMaxConnections;
  int maxPerHost_ = kDefaultMaxConnectionsPerHost;
  TEventLogThrottle *throttle_;
  std::string eventLogName_ = "Remote connection";
  size_t maxWriteBacklog_ = kDefaultMaxWriteBacklog;
  int frameTimeoutMs_ = kDefaultFrameTimeoutMs;
};
