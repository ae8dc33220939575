#pragma once
// A simulated head on the network: the same head as HeadSim, speaking one
// node message per UDP datagram (the V4 frame without its text header and
// line feed, EncodeV4Body) to the program's UDP link. It binds a free port
// of its own and sends to the link's address and port; commands come back
// to that port.

#include "tools/headsim/HeadSim.h"

#include <QHostAddress>
#include <QUdpSocket>

namespace headsim {

class UdpHeadSim : public HeadSim {
  Q_OBJECT

public:
  UdpHeadSim(const HeadKind &kind, TNodes node = 0, QObject *parent = nullptr);

  // Binds a free port on the link's address and sends to linkPort there;
  // false with the reason in SocketError().
  bool Start(const QHostAddress &linkAddress, uint16_t linkPort);
  uint16_t Port() const { return socket_.localPort(); }
  std::string SocketError() const { return socket_.errorString().toStdString(); }

  // One datagram per message.
  void Send(const TConMsg &msg) override;

private:
  void ReadPending();

  QUdpSocket socket_;
  QHostAddress link_;
  uint16_t linkPort_ = 0;
};

} // namespace headsim
