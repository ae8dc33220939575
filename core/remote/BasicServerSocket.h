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

// Socket error events, in the order of their values.
enum TErrorEvent : uint8_t { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };
constexpr int kErrorEventCount = 7;
// "General", "Send", ... as the traces print them.
extern const char *const ErrorEventNames[kErrorEventCount];

using TSocketNotifyEvent = std::function<void(QObject *Sender, QTcpSocket *Socket)>;
using TSocketErrorEvent =
    std::function<void(QObject *Sender, QTcpSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode)>;
using TSocketRefusedEvent = std::function<void(QObject *Sender, const std::string &Address)>;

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

// Closes a socket at once: what was written goes out first as far as the
// system takes it without waiting.
void CloseSocketNow(QAbstractSocket *Socket);

class TBasicServerSocket : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Port READ Port WRITE SetPort)

public:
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
  bool Open();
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
  bool AllowThisComputer() const { return allowThisComputer_; }
  // True when the list names a host that is not this computer.
  bool AllowsOtherHosts() const;
  virtual bool IsHostAllowed(const QHostAddress &Host) const;
  static bool IsThisComputer(const QHostAddress &Host);

  TSocketNotifyEvent OnClientConnect;
  TSocketNotifyEvent OnClientDisconnect;
  TSocketErrorEvent OnClientError;
  // A connection from a host not on the allow-list was closed (the
  // exchange server writes its event-log line from here).
  TSocketRefusedEvent OnClientRefused;

protected:
  virtual TSocketPacketProcessor *CreateProcessor(QTcpSocket *Socket);
  virtual void FreeProcessor(QTcpSocket *Socket);
  virtual void ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Message);
  virtual void DataReceived(TSocketPacketProcessor *Processor, TConMsg &Message);
  virtual void ClientConnect(QObject *Sender, QTcpSocket *Socket);
  virtual void ClientDisconnect(QObject *Sender, QTcpSocket *Socket);
  virtual void ClientError(QObject *Sender, QTcpSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode);
  virtual void ClientRefused(QObject *Sender, QTcpSocket *Socket);
  void ClientRead(QObject *Sender, QTcpSocket *Socket);

private:
  void Accept();
  void AcceptError(QAbstractSocket::SocketError Error);
  void SocketDisconnected(QTcpSocket *Socket);
  void SocketError(QTcpSocket *Socket, QAbstractSocket::SocketError Error);

  QTcpServer *server_;
  int port_ = 0;
  std::vector<QTcpSocket *> connections_;
  QList<QHostAddress> allowedHosts_;
  bool allowThisComputer_ = true;
};
