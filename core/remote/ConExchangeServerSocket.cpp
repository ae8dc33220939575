/*
 * Accepts connections from other computers and turns each one that attaches into a peer node of
 * the local exchange. A new connection's processor first reports to this server, which answers
 * class queries and waits for an attach record. Attach then checks the record, creates the
 * matching peer and hands the processor over to it, after which the peer handles the traffic. The
 * exchange is held by a guarded pointer that turns null when the exchange is destroyed, so methods
 * test it before use.
 */
#include "core/remote/ConExchangeServerSocket.h"

#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/remote/ConSonarGhostClientSocket.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Trace.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

TConExchangeServerSocket::TConExchangeServerSocket(TConExchange *Exchange, QObject *Owner)
    : TBasicServerSocket(Owner), exchange_(Exchange) {
  // The assertion vanishes in builds without debug checks, so the null tests elsewhere must stay.
  Q_ASSERT_X(Exchange, "TConExchangeServerSocket", "TServerSoc Con must be a TConExchange");
  SetPort(kDefaultPort);
}

TConExchangeServerSocket::~TConExchangeServerSocket() {
  BeginDestroy();
  // While this class's overrides still run: each connection's peer hears
  // that it goes.
  CloseAll();
}

TConBasicClientSocket *TConExchangeServerSocket::NewPeer(TRemoteConnectTypes Kind, QObject *Owner) {
  switch (Kind) {
  case rctHead:
    return new TConHeadClientSocket(Owner);
  case rctSonarGhost:
    return new TConSonarGhostClientSocket(Owner);
  case rctSidescanGhost:
    return new TConSidescanGhostClientSocket(Owner);
  case rctStream:
    return new TConStreamClientSocket(Owner);
  case rctLog:
    return new TConLogClientSocket(Owner);
  case rctQel:
    return new TConQelClientSocket(Owner);
  case rctKorNav:
    return new TConKorNavClientSocket(Owner);
  case rctBasic:
  default:
    return new TConBasicClientSocket(Owner);
  }
}

bool TConExchangeServerSocket::Open() {
  // Read on each opening, so changed settings take effect when the server is next opened.
  LoadLimits();
  return TBasicServerSocket::Open();
}

void TConExchangeServerSocket::LoadLimits() {
  TRegistryCtrl *reg = exchange_ ? exchange_->RegCtrl() : nullptr;
  // Falls back to the default without a settings store or for a value of 0 or below, and caps
  // larger values at the given maximum.
  auto read = [reg](const char *name, int def, int most) {
    const int32_t v = reg ? reg->ReadInteger("System", name, def) : def;
    return v > 0 ? std::min(int(v), most) : def;
  };
  constexpr int most = std::numeric_limits<int>::max();
  SetMaxConnections(read("ExchangeMaxConnections", kDefaultMaxConnections, most));
  // The setting is in kilobytes and the limit in bytes, so the default is shifted down before the
  // read and the result shifted up again: 64 becomes 65536.
  SetMaxWriteBacklog(size_t(read("ExchangeMaxBacklogKB", int(kDefaultMaxWriteBacklog >> 10), most)) << 10);
  // The cap is divided by 1000 so that the conversion from seconds to milliseconds cannot overflow
  // an int; a setting of 30 gives 30000.
  SetFrameTimeoutMs(read("ExchangeFrameTimeout", kDefaultFrameTimeoutMs / 1000, most / 1000) * 1000);
  SetMaxConnectionsPerHost(read("ExchangeMaxConnectionsPerHost", kDefaultMaxConnectionsPerHost, most));
}

bool TConExchangeServerSocket::OpenServer(int Port, const std::vector<std::string> &AllowedHosts) {
  SetPort(Port);
  SetAllowedHostNames(AllowedHosts);
  return Open();
}

TSocketPacketProcessor *TConExchangeServerSocket::CreateProcessor(QTcpSocket *Socket) {
  auto *p = new TConSocketProcessor(this, Socket);
  // These handlers serve the time before the attach; CreatePeer later directs the events to the
  // peer.
  p->OnControlRec = [this](TSocketPacketProcessor *Processor, ByteSpan Record) { ControlReceived(Processor, Record); };
  p->OnData = [this](TSocketPacketProcessor *Processor, TConMsg &Message) { DataReceived(Processor, Message); };
  return p;
}

void TConExchangeServerSocket::DataReceived(TSocketPacketProcessor *, TConMsg &) {
  // Data before an attach has nowhere to go.
}

void TConExchangeServerSocket::ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Message) {
  if (Message.size() <= kCtlOffCommand) return;
  const TNodes nd = Message[kCtlOffNode];
  switch (Message[kCtlOffCommand]) {
  case concmd::QueryClass: {
    // The answer carries the class served at the queried address, or 0 when the exchange is gone.
    // A query leaves the connection unattached.
    TConControlRec rec = MakeControlRec(nd, concmd::QueryClass, exchange_ ? uint8_t(exchange_->ClassAt(nd)) : 0);
    if (auto *p = dynamic_cast<TConSocketProcessor *>(Processor)) p->SendControlRec(rec);
    break;
  }
  case concmd::Attach:
    if (auto *p = dynamic_cast<TConSocketProcessor *>(Processor)) Attach(p, Message);
    break;
  default:
    break; // nothing else means anything before an attach
  }
}

void TConExchangeServerSocket::Attach(TConSocketProcessor *Processor, ByteSpan Record) {
  // Zero-filled before the copy, so bytes missing from a short record read as 0, and a longer
  // record is cut to the fixed length.
  TConControlRec rec{};
  std::memcpy(rec.data(), Record.data(), std::min(Record.size(), rec.size()));
  const TNodes nd = rec[kCtlOffNode];
  char text[96];
  std::snprintf(text, sizeof text, "Server Command AttachToNode %d, Pri %d", int(nd), int(rec[kCtlOffValue]));
  platform::Trace(text);
  uint8_t cls = rec[kCtlOffAppClass];
  // Range-checked before the cast to the enumeration; an unknown class becomes 0, as does an
  // unknown connect type below.
  if (cls >= kAppClassCount) cls = 0;
  uint8_t type = rec[kCtlOffConnectType];
  if (type >= kRemoteConnectTypeCount) type = 0;
  if (!exchange_) {
    Processor->RequestClose();
    return;
  }
  TAppClasses remoteClass = TAppClasses(cls);
  TRemoteConnectTypes remoteType = TRemoteConnectTypes(type);
  if (exchange_->OnRemoteConnect) {
    // The handler is copied because it may destroy the exchange that holds it; the pointer is
    // tested again afterwards for the same reason. The event comes before the class check, so
    // nodes the handler adds at the address count there.
    TOnRemoteConnectEvent handler = exchange_->OnRemoteConnect;
    handler(exchange_, nd, remoteClass, remoteType);
    if (!exchange_) {
      Processor->RequestClose();
      return;
    }
  }
  // A peer may not claim an address for a class other than the one served
  // there already.
  if (remoteClass != atNull && exchange_->NodeListAt(nd) && exchange_->ClassAt(nd) != remoteClass) {
    platform::Trace("TConExchangeServerSocket: attach to node " + std::to_string(nd) + " refused, class " +
                    std::to_string(int(remoteClass)) + " <> " + std::to_string(int(exchange_->ClassAt(nd))));
    Processor->RequestClose();
    return;
  }
  TConBasicClientSocket *peer = NewPeer(remoteType, this);
  // Set before CreatePeer, which registers the ghost and so opens it to local scan lines. The cast
  // also matches the sidescan ghost, which derives from the sonar ghost.
  if (auto *ghost = qobject_cast<TConSonarGhostClientSocket *>(peer)) ghost->SetScanLineCheck(ghostCheck_);
  peer->CreatePeer(Processor, exchange_, ByteSpan(rec));
}

void TConExchangeServerSocket::LogEventLine(const std::string &Line) {
  if (exchange_)
    exchange_->LogEvent(Line);
  else
    TBasicServerSocket::LogEventLine(Line);
}
