/*
 * Carries a HeadSim over one UDP socket: Send writes each encoded message as a datagram, and
 * readyRead leads through ReadPending to Received.
 */
#include "tools/headsim/UdpHead.h"

#include <QNetworkDatagram>

namespace headsim {

UdpHeadSim::UdpHeadSim(const HeadKind &kind, TNodes node, QObject *parent) : HeadSim(kind, node, parent) {
  connect(&socket_, &QUdpSocket::readyRead, this, [this] { ReadPending(); });
}

bool UdpHeadSim::Start(const QHostAddress &linkAddress, uint16_t linkPort) {
  link_ = linkAddress;
  linkPort_ = linkPort;
  // A bound socket is kept, so calling this again changes the target but not the local port.
  return socket_.state() == QAbstractSocket::BoundState || socket_.bind(linkAddress, 0);
}

void UdpHeadSim::Send(const TConMsg &msg) {
  if (faults.silent || socket_.state() != QAbstractSocket::BoundState) return;
  const std::string d = EncodeV4Body(msg);
  if (!d.empty()) socket_.writeDatagram(d.data(), qint64(d.size()), link_, linkPort_);
}

void UdpHeadSim::ReadPending() {
  // One readyRead can stand for several datagrams, so the queue is emptied.
  while (socket_.hasPendingDatagrams()) {
    const QByteArray d = socket_.receiveDatagram().data();
    rawIn.append(d.constData(), size_t(d.size()));
    TConMsg cmd;
    if (V4BodyToMsg(std::string_view(d.constData(), size_t(d.size())), 0.0, cmd)) Received(cmd);
  }
}

} // namespace headsim
