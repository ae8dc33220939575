#pragma once
// The fixed link that reaches heads over Ethernet. It listens on a UDP port
// (setting "UdpPort" of its key, 52920 by default), turns every datagram
// into a node message for its link exchange, learns the address and port
// each head speaks from, and sends the commands the link group passes to it
// as datagrams to that head. A datagram is the V4 frame without its text
// header and line feed (EncodeV4Body): the length word L = message length
// - 7, source, destination, count, and the message from its type byte on.
//
// Only one start of the program may listen: the link asks the program's
// single-instance check (SetSingleProgramCheck) before it opens the socket.
//
// One datagram re-points nothing that belongs elsewhere. A datagram about a
// head that another link of the group serves is dropped (counted), so it
// neither takes that head's route nor reaches its nodes. A head (and a
// proxy in front of heads) keeps the address it was learnt at while it is
// heard there: a datagram about it from another address is dropped until
// it has been silent at its own for kAddressHoldMs. A relayed datagram
// (source byte other than the node byte) remaps the head's commands to the
// proxy only under the same rules, and the remap ends when the head talks
// directly again.

#include "core/exchange/ConNode.h"

#include <QHostAddress>
#include <algorithm>
#include <array>
#include <limits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QUdpSocket;

class TConQelUDPV4 : public TConNode {
  Q_OBJECT
  Q_PROPERTY(TNodes Node READ Node WRITE SetNode)
  Q_PROPERTY(TPriority Priority READ Priority WRITE SetPriority)
  Q_PROPERTY(AppEnums::TAppClasses ConClass READ ConClass WRITE SetConClass)

public:
  static constexpr uint16_t kDefaultPort = 52920;
  // A datagram must reach the node byte of its message (datagram offset 7);
  // one longer than this would make a message whose length word overflows.
  static constexpr size_t kMinDatagram = 8;
  static constexpr size_t kMaxDatagram = 0xFFFF - 7;
  // A learnt head or proxy keeps its address while heard there within this.
  static constexpr int64_t kAddressHoldMs = 5000;

  explicit TConQelUDPV4(QObject *owner = nullptr);
  ~TConQelUDPV4() override;

  // On: reads the settings and, when Ethernet is enabled, starts listening;
  // registers either way. Off: saves the settings and stops listening.
  void SetActive(bool value) override;
  // Commands: a datagram to the head's learnt address, when it has one.
  void Write(const TConMsg &msg) override;

  void LoadSettings();
  void SaveSettings();
  // Clears the seen and remap tables and, when this is the only start of
  // the program, opens the socket.
  void Start();

  // Answers whether this process is the one running start of the program;
  // without one the link never listens.
  void SetSingleProgramCheck(std::function<bool()> check) { singleProgram_ = std::move(check); }
  // The address listened on (every IPv4 interface unless set).
  void SetListenAddress(const QHostAddress &address) { listenAddress_ = address; }

  // A datagram from peer:port (the socket's read handler).
  void Datagram(ByteSpan data, const QHostAddress &peer, uint16_t port);

  struct TPeer {
    std::string ip; // dotted IPv4 text
    uint16_t port = 0;
    TNodes node = 0;
  };
  const std::vector<TPeer> &Peers() const { return peers_; }
  const TPeer *PeerOf(TNodes nd) const;
  bool Listening() const;
  uint16_t ListeningPort() const;
  bool EthernetEnabled() const { return ethernetEnabled_; }
  TNodes LastSourceNode() const { return lastSource_; }
  uint64_t BadDatagrams() const { return badDatagrams_; }
  // Well-formed datagrams dropped because they named a head another link
  // serves, or came from another address than the one a head was learnt at.
  uint64_t RefusedDatagrams() const { return refusedDatagrams_; }
  // Commands for nd go to this node (0: none), a proxy in front of it.
  TNodes Remap(TNodes nd) const { return remap_[nd]; }
  // At most this many datagrams are handled in one turn of the event loop;
  // what else arrived in that turn is dropped and counted.
  static constexpr int kDatagramsPerTurn = 200;
  void SetDatagramsPerTurn(int n) { datagramsPerTurn_ = std::max(n, 1); }
  uint64_t DroppedDatagrams() const { return droppedDatagrams_; }

private:
  void ReadPending();
  // False when the datagram is dropped (counted as bad or refused).
  bool Deliver(ByteSpan data, const std::string &ip, uint16_t port);
  void Learn(TNodes s, const std::string &ip, uint16_t port);
  // Whether a datagram from ip may speak for nd: no other link serves nd,
  // and nd has no address yet, has this one, or has been silent at its own.
  bool MaySpeakFor(TNodes nd, const TPeer *home, const std::string &ip, int64_t nowMs) const;
  const TPeer *HomeOf(TNodes nd) const;
  void AnswerLinkSearch(TNodes s, uint32_t address);
  bool HeadListensAt(TNodes nd) const;

  QUdpSocket *socket_;
  QHostAddress listenAddress_ = QHostAddress(QHostAddress::AnyIPv4);
  std::function<bool()> singleProgram_;
  std::vector<TPeer> peers_;
  bool ready_ = false;
  bool ethernetEnabled_ = true;
  uint16_t port_ = kDefaultPort;
  TNodes lastSource_ = 0;
  std::array<uint8_t, 256> seen_{};
  std::array<TNodes, 256> remap_{};
  // When a datagram about each node (as head or proxy) was last taken.
  // (kNeverHeard: not since the link started; a clock may start at 0.)
  static constexpr int64_t kNeverHeard = std::numeric_limits<int64_t>::min();
  std::array<int64_t, 256> heardMs_ = [] {
    std::array<int64_t, 256> a;
    a.fill(kNeverHeard);
    return a;
  }();
  uint64_t badDatagrams_ = 0;
  uint64_t refusedDatagrams_ = 0;
  int datagramsPerTurn_ = kDatagramsPerTurn;
  uint64_t droppedDatagrams_ = 0;
};
