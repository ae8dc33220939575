#pragma once
// The client node through which a relayed node reaches another computer.
// A remote exchange registers it at 255 of its private exchange: every
// command the relayed node sends to 255 goes over TCP to the other
// computer's exchange server, where the client attaches a peer at the
// relayed node's address; whatever that peer passes back is sent to the
// relayed node. The connection is retried about two seconds after every
// drop, and the attach is made again on every connect.

#include "core/remote/BasicClientSocket.h"
#include "core/exchange/ConPeerBase.h"

class TConBasicRemoteClientSocket : public TConRemoteClientBase {
  Q_OBJECT

public:
  static constexpr int kDefaultPort = 4000;

  explicit TConBasicRemoteClientSocket(QObject *owner = nullptr);
  ~TConBasicRemoteClientSocket() override;

  // True: enabled only with a host (IP_Addr), an address of its own and a
  // relayed node; registers, then connects. False: detaches from the other
  // computer, unregisters and closes the connection.
  void SetActive(bool value) override;
  // Everything the relayed node sends to 255 goes to the other computer.
  void Write(const TConMsg &msg) override;

  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }
  TBasicClientSocket *Client() const;
  // The connection to the other computer is open.
  bool Connected() const;

private:
  class TcpClient;
  friend class TcpClient;
  void ClientConnected();
  void ClientDisconnected();
  void ClientData(const TConMsg &msg);
  void ClientControl(ByteSpan record);

  TcpClient *client_;
  int port_ = kDefaultPort;
};
