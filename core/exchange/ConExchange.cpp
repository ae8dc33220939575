/*
 * Routes messages between nodes listed under 256 addresses, where the first node of a list can be
 * its master. Send and its variants end in Deliver, which turns away certain claims by remote
 * peers and then writes to the nodes listed at that moment. Inserting, removing or reordering
 * nodes ends in ListChanged, whose callbacks may change the lists again, so these loops work on
 * snapshots under a Walk. TConExchange adds the server for remote peers and decides in AddNode
 * whether a node stays here or gets a TRemoteConExchange, which holds that node and a client
 * socket in lists of its own.
 */
#include "core/exchange/ConExchange.h"

#include "core/base/Text.h"
#include "core/exchange/ConPeerBase.h"
#include "platform/HostNames.h"
#include "platform/Trace.h"

#include <algorithm>
#include <exception>

// ---------------------------------------------------------------------------
// TBasicConExchange

TBasicConExchange::TBasicConExchange(QObject *owner) : TComponent(owner) {}

// Nodes are switched off first so that they can unregister; FreeNodeMap then reports those still
// listed. If a derived destructor has already switched the exchange off, SetActive returns at
// once.
TBasicConExchange::~TBasicConExchange() {
  BeginDestroy();
  platform::Trace(std::string(metaObject()->className()) + " Destroy " + Name());
  TBasicConExchange::SetActive(false);
  FreeNodeMap();
}

void TBasicConExchange::FreeNodeMap() {
  for (int a = 0; a < 256; ++a) {
    TConNodeList *list = lists_[a].get();
    if (!list) continue;
    if (!list->Empty()) {
      platform::Trace("TBasicConExchange.FreeNodeMap ERROR [" + std::to_string(a) +
                      "].Count=" + std::to_string(list->Count()) + " <> 0");
      for (int i = 0; i < list->Count(); ++i)
        platform::Trace("TBasicConExchange.FreeNodeMap ERROR [" + std::to_string(a) + "].Count=" +
                        std::to_string(list->Count()) + " Freeing " + list->GetNode(i)->metaObject()->className());
    }
    lists_[a].reset();
  }
  retired_.clear();
}

// Nothing may escape: Deliver restores delivering_ with plain assignments after its loop, and one
// failing node must not cost the others their message.
void TBasicConExchange::WriteTo(TConNode *node, const TConMsg &msg) noexcept {
  try {
    node->Write(msg);
  } catch (const std::exception &e) {
    // Building the trace text can throw as well, and an exception leaving a noexcept function ends
    // the program.
    try {
      platform::Trace(std::string(node->metaObject()->className()) + ".Write raised: " + e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      platform::Trace(std::string(node->metaObject()->className()) + ".Write raised an exception");
    } catch (...) {
    }
  }
}

template <class Call> void TBasicConExchange::ForEachLastFirst(TConNodeList *list, Call call) {
  if (!list) return;
  // As a delivery: the nodes listed as the walk begins, each once while it
  // is still listed.
  const TConNodeList::Snapshot nodes(*list);
  for (size_t i = nodes.Size(); i-- > 0;)
    if (TConNode *n = list->NodeOfSerial(nodes[i], i)) call(n);
}

void TBasicConExchange::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (value) return;
  // Every node unregisters itself as it is switched off. Queued node
  // messages need no flush here: they run in the normal event loop or are
  // dropped with their receiver.
  Walk walk(*this);
  // Nodes that unregister can empty the list being walked; the Walk above makes DropIfEmpty keep
  // it alive until the loop is done.
  for (int a = 0; a < 256; ++a)
    ForEachLastFirst(lists_[a].get(), [](TConNode *n) { n->SetActive(false); });
}

// Being first is not enough: a lone node of priority 0 is no master, and during a replay this test
// accepts none.
bool TBasicConExchange::IsMaster(const TConNode *node) const {
  if (!node) return false;
  const TConNodeList *list = lists_[node->Node()].get();
  return list && list->First() == node && node->Priority() != 0 && !IsReplaying();
}

// Every address is searched, because InsertNode can list a node under an address other than its
// own. ListChanged comes before DropIfEmpty so that the list is still in place while the change is
// announced; DropIfEmpty then looks at the slot afresh, as the callbacks may have filled or
// dropped it.
void TBasicConExchange::RemoveNode(TConNode *node) {
  if (!node) return;
  for (int a = 0; a < 256; ++a) {
    TConNodeList *list = lists_[a].get();
    if (list && list->Remove(node)) {
      ListChanged(TNodes(a));
      DropIfEmpty(TNodes(a));
    }
  }
}

// Moving the list out empties the slot at once, so a node inserted during the walk gets a new list
// that the running loop does not see.
void TBasicConExchange::DropIfEmpty(TNodes nd) {
  auto &list = lists_[nd];
  if (!list || !list->Empty()) return;
  // A walk may still hold this list: keep it until the outermost walk ends.
  if (walking_ > 0) retired_.push_back(std::move(list));
  list.reset();
}

void TBasicConExchange::Send(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly) {
  if (nd == 0) {
    // Through the virtual operation, so that overrides apply per address;
    // logged once, as one delivery.
    const DeliveryLogScope logOnce(*this, msg);
    // The list at address 0 itself is not served by a broadcast, and firstOnly is not passed on:
    // each address gets a full delivery.
    for (int a = 1; a <= 255; ++a) Send(sender, TNodes(a), msg, false);
    return;
  }
  Deliver(sender, nd, msg, firstOnly, TDeliverTo::Every);
}

// Goes straight to Deliver, so address 0 means the list at 0 here, not a broadcast.
void TBasicConExchange::SendToClientSockets(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly) {
  Deliver(sender, nd, msg, firstOnly, TDeliverTo::Peers);
}

namespace {
bool Wanted(const TConNode *n, TBasicConExchange::TDeliverTo to) {
  switch (to) {
  case TBasicConExchange::TDeliverTo::Peers:
    return n->IsPeerNode();
  case TBasicConExchange::TDeliverTo::PassiveHeads:
    return n->IsHeadNode() && n->Priority() == 0;
  default:
    return true;
  }
}
} // namespace

void TBasicConExchange::Deliver(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly, TDeliverTo to) {
  TConNodeList *list = lists_[nd].get();
  if (!list) return;
  if (RefusedClaim(sender, nd, msg)) return;
  const TNodes putRight = HeadToPutRight(sender, nd, msg);
  Walk walk(*this);
  // A Write may send again, so the outer sender and stamp are kept and put back;
  // PeerClaimsLocalSource depends on delivering_ naming the sender of the innermost delivery.
  TConNode *const outer = delivering_;
  const TDateTime outerStamp = deliveringStamp_;
  delivering_ = sender;
  deliveringStamp_ = msg.Stamp();
  const DeliveryLogScope logOnce(*this, msg);
  // Every node listed when the delivery begins and still listed when its
  // turn comes gets the message once, whatever the Writes before it change:
  // a node that leaves (itself or another) takes no one's turn with it, and
  // a node that comes meanwhile hears only later messages.
  const TConNodeList::Snapshot nodes(*list);
  // With firstOnly the count is fixed before the sender is skipped: if the sender itself is first,
  // nobody gets the message.
  const size_t count = firstOnly ? std::min<size_t>(nodes.Size(), 1) : nodes.Size();
  for (size_t i = 0; i < count; ++i) {
    TConNode *n = list->NodeOfSerial(nodes[i], i);
    if (n && n != sender && Wanted(n, to)) WriteTo(n, msg);
  }
  delivering_ = outer;
  deliveringStamp_ = outerStamp;
  // The sender may be gone by now: judged before the delivery.
  if (putRight != 0 && lists_[putRight]) ListChanged(putRight);
}

namespace {
bool IsPeerHeadCommand(const TConNode *sender, const TConMsg &msg) {
  return sender && sender->IsPeerNode() && msg.Type() == mtHeadCommand;
}
} // namespace

bool TBasicConExchange::RefusedClaim(const TConNode *sender, TNodes nd, const TConMsg &msg) const {
  if (!IsPeerHeadCommand(sender, msg) || !ClaimsLocalSource(sender, msg, nd)) return false;
  const std::string sub = msg.Size() > kMsgHdrLen ? std::to_string(msg[kMsgHdrLen]) : std::string("?");
  platform::Trace("Sonar command " + sub + " from a remote peer claiming node " + std::to_string(msg.Src()) +
                  ": refused at node " + std::to_string(nd));
  return true;
}

// A result of 0 means nothing to do. Otherwise a peer's head command sent to the link address
// names a head, and Deliver announces a list change at that head's address afterwards, although
// the list may be the same.
TNodes TBasicConExchange::HeadToPutRight(const TConNode *sender, TNodes nd, const TConMsg &msg) const {
  if (nd != nodes::Link || !IsPeerHeadCommand(sender, msg)) return 0;
  const TNodes head = msg.Dest();
  if (head == 0 || head == nodes::Link) return 0;
  // The master's own commands: nothing to put right.
  if (sender->Node() == head && IsMaster(sender)) return 0;
  return head;
}

void TBasicConExchange::InvalidateNode(TNodes nd) {
  if (TConNode *first = FirstNodeAt(nd)) first->Invalidate(nd);
}

// The inherited priority must be set before InsertByPriority picks the place. For example, a node
// of priority 0 inserted at 21 takes the priority of the first node at 20; with no node there it
// stays 0.
void TBasicConExchange::InsertNode(TConNode *node, TNodes nd) {
  if (!node) return;
  auto &list = lists_[nd];
  if (!list) list = std::make_unique<TConNodeList>(nd);
  // A slave profiler takes its master profiler's priority.
  if (nd % 2 == 1 && nd >= 21 && nd <= 39 && node->Priority() == 0)
    if (TConNode *master = FirstNodeAt(TNodes(nd - 1))) node->priority_ = master->Priority();
  list->InsertByPriority(node);
  ListChanged(nd);
}

bool TBasicConExchange::ChangePriority(TConNode *node, TPriority priority) {
  if (!node) return false;
  const TNodes nd = node->Node();
  TConNodeList *list = lists_[nd].get();
  if (!list || !list->ChangePriority(node, priority)) return false;
  ListChanged(nd);
  return true;
}

void TBasicConExchange::MoveToFront(TConNode *node, TNodes nd) {
  if (IsReplaying()) return;
  TConNodeList *list = lists_[nd].get();
  if (list && list->MoveToFront(node)) ListChanged(nd);
}

// The exchange's own handler runs first and may change the list, so the slot is read only
// afterwards. The nodes follow from last to first, which lets the front node hear of it last.
void TBasicConExchange::ListChanged(TNodes nd) {
  Walk walk(*this);
  if (OnConNodeListChanged) OnConNodeListChanged(this, nd);
  ForEachLastFirst(lists_[nd].get(), [nd](TConNode *n) { n->ConNodeListChanged(nd); });
}

void TBasicConExchange::BroadcastConnected(bool connected) {
  Walk walk(*this);
  if (OnConNodeConnected) OnConNodeConnected(this, connected);
  for (int a = 0; a < 256; ++a)
    ForEachLastFirst(lists_[a].get(), [connected](TConNode *n) { n->ConnectedState(connected); });
}

void TBasicConExchange::InvalidateAllExcept(TConNode *node) {
  for (int a = 0; a < 256; ++a) {
    TConNode *first = FirstNodeAt(TNodes(a));
    if (first && first != node) first->Invalidate(TNodes(a));
  }
}

void TBasicConExchange::WriteToPassiveHeads(TConNode *sender, TNodes nd, const TConMsg &msg) {
  Deliver(sender, nd, msg, false, TDeliverTo::PassiveHeads);
}

bool TBasicConExchange::PeerClaimsLocalSource(const TConMsg &msg, TNodes at) const {
  return ClaimsLocalSource(delivering_, msg, at);
}

// Asks whether a peer speaks for an address that is not its own. The master at the receiving
// address is exempt, and source 0 or the link address counts as a claim except at the link address
// itself. Otherwise the source's list decides: another node that is master there, or any node
// there that is no peer, makes it a claim.
bool TBasicConExchange::ClaimsLocalSource(const TConNode *sender, const TConMsg &msg, TNodes at) const {
  if (!sender || !sender->IsPeerNode()) return false;
  if (sender->Node() == at && IsMaster(sender)) return false;
  const TNodes src = msg.Src();
  if (src == 0 || src == nodes::Link) return at != nodes::Link;
  // An address with a master speaks through its master alone, wherever the
  // master lives: here or behind a peer of another computer.
  if (const TConNode *master = FirstNodeAt(src); master && master != sender && IsMaster(master)) return true;
  if (const TConNodeList *list = lists_[src].get())
    for (int i = 0; i < list->Count(); ++i)
      if (const TConNode *n = list->GetNode(i); n && !n->IsPeerNode()) return true;
  return false;
}

TConNode *TBasicConExchange::FirstNodeAt(TNodes nd) const {
  const TConNodeList *list = lists_[nd].get();
  return list ? list->First() : nullptr;
}

TAppClasses TBasicConExchange::FirstNodeClass(TNodes nd) const {
  const TConNode *first = FirstNodeAt(nd);
  return first ? first->ConClass() : atNull;
}

// Unlike FirstNodeClass, this passes over nodes without a class, so an unclassed node in front
// does not hide a classed one behind it.
TAppClasses TBasicConExchange::ClassAt(TNodes nd) const {
  const TConNodeList *list = lists_[nd].get();
  if (!list) return atNull;
  for (int i = 0; i < list->Count(); ++i)
    if (list->GetNode(i)->ConClass() != atNull) return list->GetNode(i)->ConClass();
  return atNull;
}

TConNode *TBasicConExchange::FirstClassedNodeAt(TNodes nd) const {
  const TConNodeList *list = lists_[nd].get();
  if (!list) return nullptr;
  for (int i = 0; i < list->Count(); ++i)
    if (list->GetNode(i)->ConClass() != atNull) return list->GetNode(i);
  return list->Last();
}

// The position in the text is the address: with only an atSonar node, at address 2, it starts
// 0,0,1,0. Classes go up to 40, so 256 entries of two digits and 255 commas make at most 767
// characters, within the space reserved.
std::string TBasicConExchange::ClassList() const {
  std::string out;
  out.reserve(256 * 3);
  for (int a = 0; a < 256; ++a) {
    if (a) out += ',';
    out += std::to_string(int(ClassAt(TNodes(a))) & 0x7F);
  }
  return out;
}

bool TBasicConExchange::IsRegistered(const TConNode *node) const {
  if (!node) return false;
  const TConNodeList *list = lists_[node->Node()].get();
  return list && list->Contains(node);
}

bool TBasicConExchange::NodeHasSlaves(const TConNode *node) const {
  if (!node) return false;
  const TConNodeList *list = lists_[node->Node()].get();
  if (!list) return false;
  const int i = list->IndexOf(node);
  return i >= 0 && i < list->Count() - 1;
}

// The message is recognised by its address in memory, not its contents, so an equal copy is logged
// separately.
void TBasicConExchange::LogMsg(const TConMsg &msg) {
  if (!logger_ || !logger_->IsLogging()) return;
  // Every delivery of this very message (one passed on within another) is
  // answered by this one record.
  for (const TDeliveryLog *d = deliveryLog_; d; d = d->Outer)
    if (d->Msg == &msg && d->Logged) return;
  // The outer records are marked too: in a broadcast, the one held by Send outlasts the delivery
  // to each address and keeps the next one from logging again.
  for (TDeliveryLog *d = deliveryLog_; d; d = d->Outer)
    if (d->Msg == &msg) d->Logged = true;
  logger_->LogRecord(msg);
}

void TBasicConExchange::LogVersionRec(const TConMsg &rec) {
  if (logger_ && !logger_->IsReplaying()) logger_->StoreVersionRecord(rec.Src(), rec);
}

void TBasicConExchange::LogBBUserRec(const TConMsg &rec) {
  if (logger_ && !logger_->IsReplaying()) logger_->StoreBBUserRecord(rec.Src(), rec);
}

// ---------------------------------------------------------------------------
// TConExchange

TConExchange::TConExchange(QObject *owner) : TBasicConExchange(owner) {}

// SetActive returns early on an exchange that is already off, so the remotes are disconnected here
// in any case. They have to go before the base destructor runs, since each reaches back into this
// object through ForgetRemote.
TConExchange::~TConExchange() {
  BeginDestroy();
  TConExchange::SetActive(false);
  DisconnectRemotes();
  // Its peers go with it while this exchange is still whole.
  delete server_;
  server_ = nullptr;
}

void TConExchange::SetActive(bool value) {
  if (value == Active()) return;
  if (value && regCtrl_) LoadServerSettings();
  TBasicConExchange::SetActive(value);
  if (!value)
    DisconnectRemotes();
  else if (allowRemoteConnects_)
    OpenServer();
}

TRegistryCtrl *TConExchange::RegCtrl() const { return regCtrl_; }

void TConExchange::SetRegCtrl(TRegistryCtrl *value) { regCtrl_ = value; }

void TConExchange::LoadServerSettings() {
  if (!regCtrl_) return;
  int port = regCtrl_->ReadInteger("System", "ExchangePort", 4000);
  // Values outside 1 to 65535 fall back, so 70000 gives 4000. Remote computers are dialled at the
  // same port number as the one served here.
  if (port <= 0 || port > 65535) port = 4000;
  serverPort_ = remotePort_ = port;
  allowedHostNames_ = AllowedHostsSetting(*regCtrl_, "ExchangeHosts");
}

// An existing value wins even when it is empty; only a missing one falls back to the hosts under
// Locations, with blank entries left out.
std::vector<std::string> AllowedHostsSetting(TRegistryCtrl &Reg, const char *ValueName) {
  if (Reg.ValueExists("System", ValueName)) return SplitCommaText(Reg.ReadString("System", ValueName, ""));
  std::vector<std::string> hosts, names;
  Reg.GetValueNames("Locations", names);
  for (const std::string &name : names) {
    const std::string host = Trim(Reg.ReadString("Locations", name, ""));
    if (!host.empty()) hosts.push_back(host);
  }
  return hosts;
}

void TConExchange::OpenServer() {
  if (!server_ && peers_) server_ = peers_->CreateServer(this);
  if (!server_ || server_->Listening()) return;
  // A port that cannot be had leaves the exchange without remote peers.
  if (!server_->OpenServer(serverPort_, allowedHostNames_)) platform::Trace("TConExchange: exchange server not open");
}

void TConExchange::CloseServer() {
  if (server_) server_->CloseServer();
}

void TConExchange::LogEvent(const std::string &line) {
  if (OnEventLog) {
    // Called through a copy, since the handler may replace or clear OnEventLog while it runs.
    auto handler = OnEventLog;
    handler(line);
  } else {
    platform::Trace("EventLog: " + line);
  }
}

void TConExchange::LookUpLocal() {
  platform::GetLocalHostNameAndIP(localHostName_, localAddress_);
  localAddresses_ = platform::LocalIPv4Addresses();
  localKnown_ = true;
}

const std::string &TConExchange::LocalAddress() {
  if (!localKnown_) LookUpLocal();
  return localAddress_;
}

const std::string &TConExchange::LocalHostName() {
  if (!localKnown_) LookUpLocal();
  return localHostName_;
}

void TConExchange::AddNode(TConNode *node, TNodes nd) {
  if (!node) return;
  // A replayed log never reaches other computers.
  if (IsReplaying()) node->SetLocalOnly(true);
  if ((node->IP_Addr().empty() && !node->ForceRemote()) || node->LocalOnly()) {
    InsertNode(node, nd);
    return;
  }
  if (!localKnown_) LookUpLocal();
  const std::string ip = node->IP_Addr();
  const bool dotted = platform::IsDottedIP(ip);
  // A forced remote node without an address is pointed at this computer, so it goes through a
  // remote exchange even here; the local test below is skipped for it.
  if (node->ForceRemote() && ip.empty()) node->ipAddr_ = localHostName_;
  if (!node->ForceRemote()) {
    // Any address of this computer counts as this computer.
    const bool local = dotted
                           ? std::find(localAddresses_.begin(), localAddresses_.end(), ip) != localAddresses_.end() ||
                                 ip == localAddress_
                           : UpperCase(ip) == localHostName_;
    if (local) {
      InsertNode(node, nd);
      return;
    }
  }
  remotes_.push_back(new TRemoteConExchange(this, node, nd));
}

void TConExchange::DisconnectRemotes() {
  CloseServer();
  // Switching a remote off can make it leave remotes_ or be deleted, so the loops use guarded
  // copies that turn null. All are switched off, newest first, before any is deleted here.
  std::vector<QPointer<TRemoteConExchange>> remotes(remotes_.begin(), remotes_.end());
  for (auto it = remotes.rbegin(); it != remotes.rend(); ++it)
    if (*it) (*it)->SetActive(false);
  for (auto &r : remotes) delete r.data();
  remotes_.clear();
}

TRemoteConExchange *TConExchange::RemoteExchanges(int index) const {
  return (index >= 0 && index < int(remotes_.size())) ? remotes_[size_t(index)] : nullptr;
}

void TConExchange::ForgetRemote(TRemoteConExchange *remote) {
  remotes_.erase(std::remove(remotes_.begin(), remotes_.end(), remote), remotes_.end());
}

// ---------------------------------------------------------------------------
// TRemoteConExchange

TRemoteConExchange::TRemoteConExchange(TBasicConExchange *owner, TConNode *node, TNodes nd)
    : TBasicConExchange(owner), main_(owner) {
  Q_ASSERT_X(owner, "TRemoteConExchange", "TRemoteConExchange must be owned by a TBasicConExchange");
  SetReportConnects(false);
  relayed_ = node;
  if (node) previous_ = node->Connection();
  if (owner) {
    SetLogger(owner->Logger());
    SetTimeNow(owner->TimeNow());
    SetTimerList(owner->TimerList());
  }
  if (node) {
    node->SetConnection(this);
    InsertNode(node, nd);
  }
  socket_ = CreateClientSocket();
  if (socket_ && node) {
    // Set up in full before SetActive: the socket sits at the link address but carries the relayed
    // node's own address, priority and class.
    socket_->SetConnection(this);
    socket_->SetIP_Addr(node->IP_Addr());
    socket_->SetNode(nodes::Link);
    socket_->SetPriority(128);
    socket_->SetRelayedNode(node->Node());
    socket_->SetRelayedPriority(node->Priority());
    socket_->SetConClass(node->ConClass());
    socket_->SetRemoteConnectType(node->RemoteConnectType());
    socket_->SetLocalOnly(true);
    socket_->SetActive(true);
  }
  SetActive(true);
}

TConRemoteClientBase *TRemoteConExchange::CreateClientSocket() {
  auto *m = qobject_cast<TConExchange *>(main_.data());
  return m && m->PeerFactory() ? m->PeerFactory()->CreateRemoteClient(this, m->RemotePort()) : nullptr;
}

TRemoteConExchange::~TRemoteConExchange() {
  BeginDestroy();
  // Keeps RemoveNode, which switching the node off below can reach, from scheduling a second
  // deletion.
  freeing_ = true;
  if (socket_) {
    socket_->SetActive(false);
    delete socket_;
    socket_ = nullptr;
  }
  // The relayed node goes back to the exchange it came from, switched off,
  // so that it is not left believing it is registered.
  if (relayed_) {
    // Copied, because switching the node off can reach RemoveNode, which clears relayed_.
    TConNode *node = relayed_;
    if (node->Connection() == this) node->SetActive(false);
    if (IsRegistered(node)) TBasicConExchange::RemoveNode(node);
    node->SetConnection(previous_ ? previous_.data() : main_.data());
    relayed_ = nullptr;
  }
  if (auto *m = qobject_cast<TConExchange *>(main_.data())) m->ForgetRemote(this);
}

// Local order and priority do not count here: the other side decides, as reported by the socket,
// and its word holds only while the socket is listed at the link address. The answer is the same
// for whichever node is asked about.
bool TRemoteConExchange::IsMaster(const TConNode *node) const {
  if (!node || !socket_) return false;
  const TConNodeList *list = NodeListAt(nodes::Link);
  return list && list->Contains(socket_) && socket_->RemoteMaster();
}

void TRemoteConExchange::RemoveNode(TConNode *node) {
  const bool isRelayed = node && node == relayed_;
  TBasicConExchange::RemoveNode(node);
  if (!isRelayed) return;
  node->SetConnection(main_ ? main_.data() : previous_.data());
  relayed_ = nullptr;
  if (freeing_) return;
  // The relayed node has left: this exchange has nothing more to carry.
  freeing_ = true;
  if (socket_) socket_->SetActive(false);
  if (auto *m = qobject_cast<TConExchange *>(main_.data())) m->ForgetRemote(this);
  // Deferred, since the call may come from the relayed node or from a walk over this exchange's
  // own lists that is still running.
  deleteLater();
}
