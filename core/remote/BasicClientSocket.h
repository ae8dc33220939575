#pragma once
// The TCP client a relayed node uses to reach another computer's exchange
// server: one packet processor per connection, TCP no-delay, the shared
// error policy, and a new attempt about two seconds after the connection
// drops (or an attempt fails), for as long as the client stays active.

#include "core/remote/BasicServerSocket.h"
#include "core/base/Component.h"
#include "core/remote/SocketPacketProcessor.h"

#include <QTimer>
#include <string>

class QTcpSocket;

class TBasicClientSocket : public TComponent {
  Q_OBJECT
  Q_PROPERTY(bool Active READ Active WRITE SetActive)
  Q_PROPERTY(int Port READ Port WRITE SetPort)

public:
  static constexpr int kDefaultPort = 4000;
  static constexpr int kRetryTicks = 2;

  explicit TBasicClientSocket(QObject *Owner = nullptr);
  ~TBasicClientSocket() override;

  bool Active() const { return active_; }
  // True: connects to the host (this computer's name when the host is
  // empty). False: stops retrying and closes the connection.
  void SetActive(bool Value);
  const std::string &Host() const { return host_; }
  void SetHost(const std::string &Host) { host_ = Host; }
  int Port() const { return port_; }
  void SetPort(int Port) { port_ = Port; }

  // The packet processor of the open connection, or nullptr.
  TSocketPacketProcessor *Processor() const;
  QTcpSocket *Socket() const { return socket_; }
  bool Connected() const { return connected_; }

  // The retry timer's tick (once a second while a retry is pending).
  void RetryTick();
  bool RetryPending() const { return retryTimer_.isActive(); }
  int RetryInterval() const { return retryTimer_.interval(); }
  void SetRetryInterval(int Ms) { retryTimer_.setInterval(Ms); }

  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;
  TSocketErrorEvent OnError;

protected:
  virtual TSocketPacketProcessor *CreateProcessor(QTcpSocket *Socket);
  virtual void FreeProcessor(QTcpSocket *Socket);
  virtual void ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Message);
  virtual void DataReceived(TSocketPacketProcessor *Processor, TConMsg &Message);
  virtual void Connect(QObject *Sender, QTcpSocket *Socket);
  virtual void Disconnect(QObject *Sender, QTcpSocket *Socket);
  virtual void Error(QObject *Sender, QTcpSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode);
  void ClientRead(QObject *Sender, QTcpSocket *Socket);
  void StartRetry();

private:
  void OpenSocket();
  void SocketConnected();
  void SocketDisconnected();
  void SocketError(QAbstractSocket::SocketError Error);

  QTcpSocket *socket_;
  QTimer retryTimer_;
  int retryCount_ = 0;
  bool active_ = false;
  bool connected_ = false;
  std::string host_;
  int port_ = kDefaultPort;
};
