/*
 * Carries one relayed node's traffic over a TCP connection. Messages written to this node go out
 * as frames, and data that comes back is sent to the relayed node's address. The nested client
 * builds the processor of a connection and routes its events back here, so the connection drives
 * the rest: opening it sends the attach record, control records then set the master state or
 * deliver property texts, and a drop clears the master state. Code that sends looks up the current
 * processor first and sends nothing without one.
 */
#include "core/remote/ConBasicRemoteClientSocket.h"

#include "core/remote/ConBasicClientSocket.h"
#include "core/exchange/ConExchange.h"
#include "platform/Trace.h"

#include <QTcpSocket>

// The TCP client, whose connections speak the exchange's control records.
class TConBasicRemoteClientSocket::TcpClient : public TBasicClientSocket {
public:
  explicit TcpClient(TConBasicRemoteClientSocket *node) : TBasicClientSocket(node), node_(node) {
    OnConnect = [this](QObject *, QTcpSocket *) { node_->ClientConnected(); };
    OnDisconnect = [this](QObject *, QTcpSocket *) { node_->ClientDisconnected(); };
  }

  // The cast holds because CreateProcessor below makes no other kind of processor; without a
  // connection the result is null, which callers test.
  TConSocketProcessor *ConProcessor() const { return static_cast<TConSocketProcessor *>(Processor()); }

protected:
  TSocketPacketProcessor *CreateProcessor(QTcpSocket *Socket) override {
    auto *p = new TConSocketProcessor(this, Socket);
    p->OnControlRec = [this](TSocketPacketProcessor *, ByteSpan record) { node_->ClientControl(record); };
    p->OnData = [this](TSocketPacketProcessor *, TConMsg &msg) { node_->ClientData(msg); };
    return p;
  }

private:
  TConBasicRemoteClientSocket *node_;
};

TConBasicRemoteClientSocket::TConBasicRemoteClientSocket(QObject *owner)
    : TConRemoteClientBase(owner), client_(new TcpClient(this)) {}

TConBasicRemoteClientSocket::~TConBasicRemoteClientSocket() {
  BeginDestroy();
  // Both events are cleared before SetActive(false) closes the connection, so the close cannot
  // call ClientDisconnected on a node that is being destroyed.
  client_->OnConnect = nullptr;
  client_->OnDisconnect = nullptr;
  SetActive(false);
}

TBasicClientSocket *TConBasicRemoteClientSocket::Client() const { return client_; }

bool TConBasicRemoteClientSocket::Connected() const { return client_->Processor() != nullptr; }

void TConBasicRemoteClientSocket::SetActive(bool value) {
  if (value) {
    if (Active()) return;
    client_->SetPort(port_);
    client_->SetHost(IP_Addr());
    SetEnabled(!IP_Addr().empty() && Node() != 0 && RelayedNode() != 0);
    TConNode::SetActive(true);
    // Follows Active() rather than the request, so a node that did not become active opens no
    // connection.
    client_->SetActive(Active());
  } else {
    if (!Active()) return;
    // The detach record needs the open connection, so it goes out before the client is closed.
    if (TConSocketProcessor *p = client_->ConProcessor()) {
      TConControlRec rec = MakeControlRec(RelayedNode(), concmd::Detach);
      p->SendControlRec(rec);
    }
    TConNode::SetActive(false);
    client_->SetActive(false);
  }
}

void TConBasicRemoteClientSocket::Write(const TConMsg &msg) {
  if (TConSocketProcessor *p = client_->ConProcessor()) SendNodeMessage(p, msg);
  TConNode::Write(msg);
}

void TConBasicRemoteClientSocket::ClientConnected() {
  TConSocketProcessor *p = client_->ConProcessor();
  if (!p) return;
  TConControlRec rec = MakeControlRec(RelayedNode(), concmd::Attach, RelayedPriority());
  rec[kCtlOffAppClass] = uint8_t(ConClass());
  rec[kCtlOffConnectType] = uint8_t(RemoteConnectType());
  p->SendControlRec(rec);
}

void TConBasicRemoteClientSocket::ClientDisconnected() {
  // Cleared before the list change is announced, so nodes that react to it already find the remote
  // master gone.
  SetRemoteMaster(false);
  if (TBasicConExchange *x = Connection()) {
    x->ListChanged(RelayedNode());
    x->BroadcastConnected(false);
  }
}

void TConBasicRemoteClientSocket::ClientData(const TConMsg &msg) {
  if (TBasicConExchange *x = Connection()) x->Send(this, RelayedNode(), msg, false);
}

void TConBasicRemoteClientSocket::ClientControl(ByteSpan record) {
  if (record.size() <= kCtlOffCommand) return;
  TBasicConExchange *x = Connection();
  if (!x) return;
  const TNodes nd = record[kCtlOffNode];
  switch (record[kCtlOffCommand]) {
  case concmd::Connected:
    x->BroadcastConnected(true);
    break;
  case concmd::MasterState:
    // A record too short to hold the value byte counts as not master.
    SetRemoteMaster(record.size() > kCtlOffValue && record[kCtlOffValue] != 0);
    x->ListChanged(RelayedNode());
    break;
  case concmd::PropertyNames:
  case concmd::PropertyInfo: {
    TConNode *target = x->FirstNodeAt(nd);
    if (!target) break;
    // A local copy is called, so the handler may replace the target's event while it runs.
    TConNodeStringEvent handler =
        record[kCtlOffCommand] == concmd::PropertyNames ? target->OnRemotePropertyNames : target->OnRemotePropertyInfo;
    if (handler) handler(target, target->Node(), ReadControlText(record));
    break;
  }
  default:
    break; // the class query's answer needs nothing
  }
}
