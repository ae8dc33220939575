/*
 * Connects a node on a remote computer to the local exchange, so that it takes part like a local
 * one. CreatePeer fills the node from the attach record, hooks the packet processor's callbacks
 * and activates the peer. From then on Write carries exchange messages out, SocketData brings
 * received ones in, and ControlReceived answers control records. The classes at the end change
 * which messages pass in either direction, or how the peer attaches. The processor is borrowed:
 * its release ends the peer through SocketDisconnected, and DetachProcessor must clear the
 * callbacks before the peer goes, because they capture it.
 */
#include "core/remote/ConBasicClientSocket.h"

#include "core/exchange/ConExchange.h"
#include "core/base/Text.h"
#include "platform/Trace.h"

#include <QHostAddress>
#include <QMetaProperty>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Message parts are numbered in seven bits, and part 127 marked as the last would
// read as the abort value: at most 127 parts.
constexpr size_t kMaxSocketParts = 127;
} // namespace

// Sends a message whole when it fits one frame, otherwise as parts that each repeat the header and
// carry a slice of the body. False means not everything was handed over; parts sent before a
// failure are not taken back.
bool SendNodeMessage(TSocketPacketProcessor *Processor, const TConMsg &Msg) {
  if (!Processor) return false;
  if (Msg.Size() <= kMaxFrameMsgLen) return Processor->SendData(Msg);
  const size_t body = Msg.Size() - kMsgHdrLen;
  // Rounds up: a body of 2 * kSocketPartBody + 1 bytes makes 3 parts, the last holding 1 byte.
  const size_t parts = (body + kSocketPartBody - 1) / kSocketPartBody;
  if (parts > kMaxSocketParts) {
    platform::Trace("SendNodeMessage: message of " + std::to_string(Msg.Size()) + " bytes too long to send");
    return false;
  }
  for (size_t k = 0; k < parts; ++k) {
    const size_t at = k * kSocketPartBody;
    const size_t n = std::min(kSocketPartBody, body - at);
    TConMsg part(kMsgHdrLen + n);
    std::memcpy(part.Data(), Msg.Data(), kMsgHdrLen);
    // The copied header still describes the whole message, so length and sequence are set anew for
    // each part.
    part.SetLen(uint16_t(kMsgHdrLen + n));
    // Parts count from 0 and the last also carries kSeqLast: three parts go out as 0, 1 and 2 |
    // kSeqLast.
    part.SetSeq(uint8_t(k | (k + 1 == parts ? kSeqLast : 0)));
    std::memcpy(part.Data() + kMsgHdrLen, Msg.Data() + kMsgHdrLen + at, n);
    if (!Processor->SendData(part)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TConBasicClientSocket

TConBasicClientSocket::TConBasicClientSocket(QObject *owner) : TConPeerBase(owner) {}

// The processor is let go before deactivation, so nothing that SetActive(false) sets off can send
// through it or be called back from it.
TConBasicClientSocket::~TConBasicClientSocket() {
  BeginDestroy();
  DetachProcessor();
  SetActive(false);
}

// Takes node, priority, class, connection type and key from the attach record. The local copy
// starts zeroed, so fields a short record lacks read as 0, and bytes beyond a control record are
// ignored.
void TConBasicClientSocket::CreatePeer(TConSocketProcessor *Processor, TConExchange *Exchange, ByteSpan AttachRecord) {
  TConControlRec rec{};
  std::memcpy(rec.data(), AttachRecord.data(), std::min(AttachRecord.size(), rec.size()));
  SetNode(rec[kCtlOffNode]);
  SetPriority(rec[kCtlOffValue]);
  // Kept as received: the server's range checks decide only the kind of
  // peer and the class check.
  SetConClass(TAppClasses(rec[kCtlOffAppClass]));
  SetRemoteConnectType(TRemoteConnectTypes(rec[kCtlOffConnectType]));
  std::memcpy(key_.data(), rec.data() + kCtlOffKey, kCtlKeyLen);

  SetConnection(Exchange);
  if (Exchange) {
    SetTimerList(Exchange->TimerList());
    SetTimeNow(Exchange->TimeNow());
  }
  processor_ = Processor;
  if (processor_) {
    processor_->OnData = [this](TSocketPacketProcessor *, TConMsg &msg) { SocketData(msg); };
    processor_->OnControlRec = [this](TSocketPacketProcessor *p, ByteSpan r) { ControlReceived(p, r); };
    processor_->OnFree = [this](TSocketPacketProcessor *p, QAbstractSocket *s) { SocketDisconnected(p, s); };
  }

  // Goes out before activation: Write forwards only while the peer is active, so the remote side
  // hears that it is connected, and the class at its node, ahead of forwarded messages.
  SendControlRecord(Node(), concmd::Connected, Exchange ? uint8_t(Exchange->ClassAt(Node())) : 0);
  SetEnabled(true);
  SetActive(true);
  // Activation may not take effect, so the state is read back before the connection is announced.
  if (Active() && Exchange) Exchange->BroadcastConnected(true);
}

// Drops the callbacks and the pointer without closing or freeing the processor. May be called
// repeatedly; afterwards the send methods return false.
void TConBasicClientSocket::DetachProcessor() {
  if (!processor_) return;
  processor_->OnData = nullptr;
  processor_->OnControlRec = nullptr;
  processor_->OnFree = nullptr;
  processor_ = nullptr;
}

void TConBasicClientSocket::SocketDisconnected(TSocketPacketProcessor *, QAbstractSocket *Socket) {
  platform::Trace("BasicServerClient: Disconnected from " +
                  (Socket ? Socket->peerAddress().toString().toStdString() : std::string()));
  SetActive(false);
  if (TBasicConExchange *x = Connection()) x->BroadcastConnected(false);
  DetachProcessor();
  // Later rather than now: this runs inside the processor's release, and
  // whoever released it may still be on the stack.
  deleteLater();
}

// False without a processor, or when SendNodeMessage could not hand over the whole message.
bool TConBasicClientSocket::SendToRemote(const TConMsg &msg) { return processor_ && SendNodeMessage(processor_, msg); }

bool TConBasicClientSocket::SendControlRecord(TNodes nd, uint8_t command, uint8_t value) {
  if (!processor_) return false;
  TConControlRec rec = MakeControlRec(nd, command, value);
  return processor_->SendControlRec(rec);
}

// The filter Write asks before forwarding. The base lets everything through; descendants narrow
// it.
bool TConBasicClientSocket::PassesToRemote(const TConMsg &) const { return true; }

void TConBasicClientSocket::Write(const TConMsg &msg) {
  if (Active() && processor_ && PassesToRemote(msg)) SendToRemote(msg);
  // Runs whether or not the message was forwarded, and a failed send does not stop it.
  TConNode::Write(msg);
}

// Tells the remote side on each list change whether its node is now master, since SocketData here
// drops what a node that is not master sends.
void TConBasicClientSocket::ConNodeListChanged(TNodes nd) {
  SendControlRecord(Node(), concmd::MasterState, IsMaster() ? 1 : 0);
  TConNode::ConNodeListChanged(nd);
}

void TConBasicClientSocket::SocketData(const TConMsg &Msg) {
  TBasicConExchange *x = Connection();
  if (x && IsMaster()) x->Send(this, Msg.Src(), Msg, false);
}

// Finds the local node that remote property requests are meant for: the last one in this node's
// list that is not itself a peer. Null without an exchange, a list or such a node.
TConNode *TConBasicClientSocket::TargetNode() const {
  const TBasicConExchange *x = Connection();
  const TConNodeList *list = x ? x->NodeListAt(Node()) : nullptr;
  if (!list) return nullptr;
  for (int i = list->Count() - 1; i >= 0; --i) {
    TConNode *n = list->GetNode(i);
    if (n && !n->IsPeerNode()) return n;
  }
  return nullptr;
}

namespace {
// The published properties of a node: those its classes declare beyond
// QObject's own.
std::vector<QMetaProperty> PublishedProperties(const QObject *obj) {
  std::vector<QMetaProperty> out;
  const QMetaObject *mo = obj->metaObject();
  // Qt numbers inherited properties first, so starting at QObject's count leaves out objectName.
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) out.push_back(mo->property(i));
  return out;
}
} // namespace

// Builds the class name followed by the property names, sorted without regard to case, such as
// "TSample,Alpha,beta".
std::string TConBasicClientSocket::PropertyNamesText(const TConNode *node) {
  if (!node) return {};
  std::vector<QMetaProperty> props = PublishedProperties(node);
  std::stable_sort(props.begin(), props.end(), [](const QMetaProperty &a, const QMetaProperty &b) {
    return UpperCase(a.name()) < UpperCase(b.name());
  });
  std::string text = node->metaObject()->className();
  for (const QMetaProperty &p : props) {
    text += ',';
    text += p.name();
  }
  return text;
}

// Builds "name,value,kind", and for an object property a fourth item with the class of the object
// held, left empty when there is none. The name is matched without regard to case but returned as
// declared. An unknown name gives an empty text, which ControlReceived does not send.
std::string TConBasicClientSocket::PropertyInfoText(TConNode *node, const std::string &name) {
  if (!node) return {};
  for (const QMetaProperty &p : PublishedProperties(node)) {
    if (!SameText(p.name(), name)) continue;
    const TTypeKind kind = PropertyKind(p);
    std::string text = std::string(p.name()) + "," + node->GetRemoteProperty(p.name()) + "," + TypeKindNames[kind];
    if (kind == tkClass) {
      QObject *held = p.isReadable() ? p.read(node).value<QObject *>() : nullptr;
      text += ",";
      if (held) text += held->metaObject()->className();
    }
    return text;
  }
  return {};
}

// Handles requests from the remote side and its answers to property queries. A record too short to
// hold a command is ignored, a missing value reads as 0, and unknown commands do nothing.
void TConBasicClientSocket::ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Record) {
  if (Record.size() <= kCtlOffCommand) return;
  const TNodes nd = Record[kCtlOffNode];
  const uint8_t value = Record.size() > kCtlOffValue ? Record[kCtlOffValue] : 0;
  TBasicConExchange *x = Connection();
  switch (Record[kCtlOffCommand]) {
  case concmd::QueryClass:
    // The answer carries the node asked about, not this peer's own, with class 0 when there is no
    // exchange.
    SendControlRecord(nd, concmd::QueryClass, x ? uint8_t(x->FirstNodeClass(nd)) : 0);
    break;
  case concmd::ChangePriority:
    if (x) x->ChangePriority(this, value);
    break;
  case concmd::Detach:
    platform::Trace("TConBasicClientSocket: Detached from Node " + std::to_string(nd));
    // Only asks for the close; the peer itself is taken down in SocketDisconnected, when the
    // processor reports its release.
    if (Processor) Processor->RequestClose();
    break;
  case concmd::GetPropertyNames:
    if (TConNode *target = TargetNode())
      SendControlText(processor_, concmd::PropertyNames, Node(), PropertyNamesText(target));
    break;
  case concmd::GetProperty:
    if (TConNode *target = TargetNode()) {
      const std::string info = PropertyInfoText(target, ReadControlText(Record));
      if (!info.empty()) SendControlText(processor_, concmd::PropertyInfo, Node(), info);
    }
    break;
  case concmd::SetProperty:
    if (TConNode *target = TargetNode()) {
      const std::vector<std::string> items = SplitCommaText(ReadControlText(Record));
      // Needs a name and a value; further items are ignored.
      if (items.size() >= 2) target->SetRemoteProperty(items[0], items[1]);
    }
    break;
  case concmd::PropertyNames:
    if (TConNode *target = TargetNode(); target && target->OnRemotePropertyNames) {
      // Called through a copy, so a handler that replaces or clears the event does not destroy the
      // function it is running in.
      TConNodeStringEvent handler = target->OnRemotePropertyNames;
      handler(target, target->Node(), ReadControlText(Record));
    }
    break;
  case concmd::PropertyInfo:
    if (TConNode *target = TargetNode(); target && target->OnRemotePropertyInfo) {
      TConNodeStringEvent handler = target->OnRemotePropertyInfo;
      handler(target, target->Node(), ReadControlText(Record));
    }
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------
// Kinds

void TConHeadClientSocket::SocketData(const TConMsg &Msg) {
  TBasicConExchange *x = Connection();
  if (!x) return;
  if (IsMaster()) {
    if (Msg.Src() != 0) x->Send(this, Msg.Src(), Msg, false);
    if (Msg.Dest() != 0) x->Send(this, Msg.Dest(), Msg, false);
  } else if (Msg.Src() == 0 && Msg.Dest() == 0) {
    x->Send(this, Node(), Msg, true);
  }
}

// Holds back this one type from the remote side; Write still hands it to TConNode.
bool TConKorNavClientSocket::PassesToRemote(const TConMsg &msg) const { return msg.Type() != mtKorNavDulmarHsData; }

// Unlike the base, does not require this node to be master, only active.
void TConStreamClientSocket::SocketData(const TConMsg &Msg) {
  if (Active() && Connection()) Connection()->Send(this, Msg.Src(), Msg, false);
}

void TConQelClientSocket::SocketData(const TConMsg &Msg) {
  if (Active() && Connection()) Connection()->Send(this, Msg.Src(), Msg, true);
}

TConLogClientSocket::TConLogClientSocket(QObject *owner)
    : TConBasicClientSocket(owner), version_(kVersionRecLen), user_(kBBUserRecLen) {}

// The headers of both records are completed before the base call, because that call can make the
// peer active. Each is a single-part message, hence part 0 with kSeqLast.
void TConLogClientSocket::CreatePeer(TConSocketProcessor *Processor, TConExchange *Exchange, ByteSpan AttachRecord) {
  const TNodes nd = AttachRecord.size() > kCtlOffNode ? AttachRecord[kCtlOffNode] : 0;
  for (TConMsg *rec : {&version_, &user_}) {
    rec->SetSrc(nd);
    rec->SetDest(nd);
    rec->SetSeq(kSeqLast);
    rec->SetNode(nd);
  }
  version_.SetType(mtVersionData);
  user_.SetType(mtBBUserData);
  TConBasicClientSocket::CreatePeer(Processor, Exchange, AttachRecord);
}

// Received messages go to the exchange's log instead of being sent on to nodes.
void TConLogClientSocket::SocketData(const TConMsg &Msg) {
  if (Active() && Connection()) Connection()->LogMsg(Msg);
}

// Forwards only messages whose body begins with the key given at attach. The size is checked first
// so that the comparison stays inside the message.
bool TConLogClientSocket::PassesToRemote(const TConMsg &msg) const {
  constexpr size_t keyAt = kMsgHdrLen;
  return msg.Size() >= keyAt + kCtlKeyLen && std::memcmp(msg.Data() + keyAt, AttachKey().data(), kCtlKeyLen) == 0;
}

// Attaches with priority 0 whatever the remote side asked for, by clearing the value byte in a
// copy that the base then reads.
void TServerGhostClient::CreatePeer(TConSocketProcessor *Processor, TConExchange *Exchange, ByteSpan AttachRecord) {
  TConControlRec rec{};
  std::memcpy(rec.data(), AttachRecord.data(), std::min(AttachRecord.size(), rec.size()));
  rec[kCtlOffValue] = 0;
  TConBasicClientSocket::CreatePeer(Processor, Exchange, ByteSpan(rec));
}
