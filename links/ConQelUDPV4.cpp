#include "links/ConQelUDPV4.h"

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConPeerBase.h"
#include "links/ConQelGroup.h"
#include "links/QelConExchange.h"
#include "links/V4Codec.h"
#include "platform/Clock.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>

namespace {

constexpr uint8_t kHasAddress = 64;
constexpr uint8_t kConfigured = 128;
constexpr size_t kAliveBodyLen = 8;

// a.b.c.d as a * 2^24 + b * 2^16 + c * 2^8 + d; 0 unless the text has four
// numeric parts.
uint32_t DottedToNumber(const std::string &text) {
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char('.'));
  if (parts.size() != 4) return 0;
  uint32_t v = 0;
  for (const QString &p : parts) {
    bool ok = false;
    const uint n = p.toUInt(&ok);
    if (!ok || n > 255) return 0;
    v = (v << 8) | n;
  }
  return v;
}

} // namespace

TConQelUDPV4::TConQelUDPV4(QObject *owner) : TConNode(owner), socket_(new QUdpSocket(this)) {
  SetNode(nodes::Link);
  SetPriority(128);
  SetConClass(atQel);
  // The link registers whether or not it may listen.
  SetEnabled(true);
  connect(socket_, &QUdpSocket::readyRead, this, [this] { ReadPending(); });
}

TConQelUDPV4::~TConQelUDPV4() {
  BeginDestroy();
  TConQelUDPV4::SetActive(false);
}

// --- Settings and activation ---

void TConQelUDPV4::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  ethernetEnabled_ = reg->ReadBool(Key(), "EthernetEnabled", true);
  port_ = uint16_t(std::clamp(reg->ReadInteger(Key(), "UdpPort", kDefaultPort), 0, 0xFFFF));
  SetPriority(TPriority(reg->ReadInteger(Key(), "Priority", 128)));
  SetConClass(atQel);
  ready_ = ethernetEnabled_;
}

void TConQelUDPV4::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  reg->WriteBool(Key(), "EthernetEnabled", ethernetEnabled_);
}

void TConQelUDPV4::SetActive(bool value) {
  if (value) {
    if (Active()) return;
    LoadSettings();
    if (ready_) Start();
    TConNode::SetActive(true);
    return;
  }
  if (!Active()) return;
  SaveSettings();
  // The socket closes at once: there is no server thread to wait for.
  socket_->close();
  TConNode::SetActive(false);
}

void TConQelUDPV4::Start() {
  seen_.fill(0);
  remap_.fill(0);
  if (!singleProgram_ || !singleProgram_()) {
    DebugLog("TConQelUDPV4.Start: another start of the program holds its lock; the UDP link stays idle");
    return;
  }
  if (Listening()) return;
  if (!socket_->bind(listenAddress_, port_, QAbstractSocket::DontShareAddress)) {
    DebugLog("TConQelUDPV4.Start: cannot bind UDP port " + std::to_string(port_) + ": " +
             socket_->errorString().toStdString());
    return;
  }
}

bool TConQelUDPV4::Listening() const { return socket_->state() == QAbstractSocket::BoundState; }

uint16_t TConQelUDPV4::ListeningPort() const { return Listening() ? socket_->localPort() : 0; }

// --- Receiving ---

void TConQelUDPV4::ReadPending() {
  // What has arrived is taken off the socket, but only so many datagrams
  // are handled in one turn of the event loop: a flood on this link must
  // not starve the servers and windows of the main thread. The rest of the
  // turn's datagrams are dropped and counted.
  int handled = 0;
  uint64_t dropped = 0;
  while (socket_->hasPendingDatagrams()) {
    const QNetworkDatagram d = socket_->receiveDatagram();
    if (!Listening()) continue;
    if (handled >= datagramsPerTurn_) {
      ++dropped;
      continue;
    }
    ++handled;
    const QByteArray bytes = d.data();
    Datagram(ByteSpan(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), d.senderAddress(),
             uint16_t(d.senderPort()));
  }
  if (dropped == 0) return;
  if (droppedDatagrams_ == 0)
    DebugLog("TConQelUDPV4: more than " + std::to_string(datagramsPerTurn_) +
             " datagrams in one turn; the excess is dropped and counted");
  droppedDatagrams_ += dropped;
}

void TConQelUDPV4::Datagram(ByteSpan data, const QHostAddress &peer, uint16_t port) {
  if (data.empty()) return;
  bool ok = false;
  const quint32 v4 = peer.toIPv4Address(&ok);
  // The sender in dotted form, made directly: this runs for every datagram.
  std::string ip;
  if (ok)
    ip = std::to_string(v4 >> 24) + '.' + std::to_string((v4 >> 16) & 0xFF) + '.' + std::to_string((v4 >> 8) & 0xFF) +
         '.' + std::to_string(v4 & 0xFF);
  Deliver(data, ip, port);
}

const TConQelUDPV4::TPeer *TConQelUDPV4::PeerOf(TNodes nd) const {
  for (const TPeer &p : peers_)
    if (p.node == nd) return &p;
  return nullptr;
}

// Where a head is reached: its own entry when it talked directly, else its
// proxy's.
const TConQelUDPV4::TPeer *TConQelUDPV4::HomeOf(TNodes nd) const {
  if (remap_[nd] != 0)
    if (const TPeer *proxy = PeerOf(remap_[nd])) return proxy;
  return PeerOf(nd);
}

bool TConQelUDPV4::HeadListensAt(TNodes nd) const {
  TBasicConExchange *x = Connection();
  if (auto *lx = qobject_cast<TQelConExchange *>(x)) x = lx->Group() ? lx->Group()->Connection() : nullptr;
  return x && x->FirstNodeAt(nd);
}

bool TConQelUDPV4::MaySpeakFor(TNodes nd, const TPeer *home, const std::string &ip, int64_t nowMs) const {
  if (auto *lx = qobject_cast<TQelConExchange *>(Connection()); lx && lx->ServedElsewhere(nd, this)) return false;
  if (!home || home->ip == ip) return true;
  return heardMs_[nd] == kNeverHeard || nowMs - heardMs_[nd] >= kAddressHoldMs;
}

// Entries are keyed by node; address and port move together.
void TConQelUDPV4::Learn(TNodes s, const std::string &ip, uint16_t port) {
  if (s == nodes::All || s == nodes::Link || ip.empty()) return;
  for (TPeer &p : peers_)
    if (p.node == s) {
      p.ip = ip;
      p.port = port;
      return;
    }
  peers_.push_back({ip, port, s});
}

bool TConQelUDPV4::Deliver(ByteSpan data, const std::string &ip, uint16_t port) {
  TBasicConExchange *x = Connection();
  if (!x) return false;
  const size_t n = data.size();
  const TNodes s = n > 2 ? data[2] : 0;
  TConMsg msg;
  const std::string_view body(reinterpret_cast<const char *>(data.data()), n);
  // A message may come from a head, never from every address (0) or from
  // the link side (255): delivered at those it would reach every node, or
  // come back to the link group as a command for the heads.
  if (n < kMinDatagram || n > kMaxDatagram || s == nodes::Link || s == nodes::All ||
      !V4BodyToMsg(body, CurrentTime(), msg) || msg.Node() == nodes::All || msg.Node() == nodes::Link) {
    ++badDatagrams_;
    return false;
  }
  const TNodes node = msg.Node();
  const bool relayed = s != node;
  // A relayed message: the head behind the proxy is known by its node byte.
  const TNodes to = node;
  const int64_t now = platform::ActiveClock().MonotonicNs() / 1000000;
  // The head's address: its own when it talks directly and has one (so that
  // its direct word ends a remap), else where its commands go now.
  const TPeer *home = !relayed && PeerOf(to) ? PeerOf(to) : HomeOf(to);
  if (ip.empty() || !MaySpeakFor(to, home, ip, now) || (relayed && !MaySpeakFor(s, PeerOf(s), ip, now))) {
    ++refusedDatagrams_;
    return false;
  }
  lastSource_ = s;
  seen_[s] = 1;
  if (relayed) msg.SetSrc(node);
  // A link search is answered with the address the sender was known at
  // before this datagram (none for a newcomer).
  const bool linkSearch = msg.Type() == mtLinkSearch;
  const TPeer *known = linkSearch ? PeerOf(s) : nullptr;
  const uint32_t knownAddress = known ? DottedToNumber(known->ip) : 0;
  // Only a head whose message reaches a node of this program is learnt, so
  // that stray datagrams fill no table.
  if (HeadListensAt(to)) {
    Learn(s, ip, port);
    heardMs_[s] = heardMs_[to] = now;
    remap_[to] = relayed ? s : 0;
  } else if (!relayed) {
    remap_[to] = 0;
  }
  x->Send(this, to, msg, false);
  if (linkSearch) AnswerLinkSearch(s, knownAddress);
  return true;
}

void TConQelUDPV4::AnswerLinkSearch(TNodes s, uint32_t address) {
  TBasicConExchange *x = Connection();
  if (!x) return;
  TConMsg alive(kMsgHdrLen + kAliveBodyLen);
  alive.SetStamp(CurrentTime());
  alive.SetSrc(s);
  alive.SetDest(nodes::Link);
  ::InitMsgType(s, alive, mtAlive);
  MutableByteSpan b = alive.MutableBytes().subspan(kMsgHdrLen);
  b[0] = kHasAddress;
  StoreLE<uint32_t>(b, 1, address);
  b[7] = kConfigured;
  x->Send(this, s, alive, false);
}

// --- Commands ---

void TConQelUDPV4::Write(const TConMsg &msg) {
  if (!IsMaster()) return;
  const TConMsg *out = &msg;
  TConMsg changed;
  if (const TNodes to = remap_[msg.Node()]; to != 0) {
    changed = msg;
    changed.SetDest(to);
    out = &changed;
  }
  if (const TPeer *p = PeerOf(out->Dest()); p && Listening()) {
    const std::string datagram = EncodeV4Body(*out);
    if (!datagram.empty())
      socket_->writeDatagram(datagram.data(), qint64(datagram.size()), QHostAddress(QString::fromStdString(p->ip)),
                             p->port);
  }
  TConNode::Write(msg);
}
