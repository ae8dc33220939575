#pragma once
// The message exchange: one node list per address, the one delivery rule of
// the system, the master decision, change notifications and the hooks
// through which nodes reach the logger.
//
// TBasicConExchange is the router. TConExchange is the program's main
// exchange; it also relays nodes that live on other computers (through one
// TRemoteConExchange each) and runs the TCP server through which other
// computers attach peers. The link group's exchange derives from
// TBasicConExchange and overrides Send.
//
// Delivery is synchronous and re-entrant: a Write may send, register or
// unregister nodes, or destroy nodes. Lists emptied while any delivery or
// notification walk is running are kept until the outermost walk returns,
// so no walk ever reads a freed list. Exceptions thrown by a Write are
// caught and traced; they never reach the sender.

#include "core/exchange/ConNode.h"
#include "core/exchange/ConNodeList.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/exchange/ExchangePeers.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBasicConExchange;
class TConExchange;
class TRemoteConExchange;
class TConRemoteClientBase;
class TRegistryCtrl;

using TConConnectEvent = std::function<void(TBasicConExchange *Sender, bool Connected)>;
using TConChangedEvent = std::function<void(TBasicConExchange *Sender, TNodes nd)>;
using TOnRemoteConnectEvent = std::function<void(TConExchange *Sender, TNodes nd, TAppClasses &RemoteClass,
                                                 TRemoteConnectTypes &RemoteConnectType)>;

class TBasicConExchange : public TComponent {
  Q_OBJECT
  Q_PROPERTY(TTimeNow *TimeNow READ TimeNow WRITE SetTimeNow)
  Q_PROPERTY(TTimerList *TimerList READ TimerList WRITE SetTimerList)

public:
  explicit TBasicConExchange(QObject *owner = nullptr);
  ~TBasicConExchange() override;

  // --- Virtual operations ---
  // False deactivates every registered node (each list from its last node
  // to its first); True only marks the exchange active.
  virtual void SetActive(bool value);
  // Node is first in its address list with a non-zero priority, and no log
  // is replaying.
  virtual bool IsMaster(const TConNode *node) const;
  // Removes the node from every address list.
  virtual void RemoveNode(TConNode *node);
  virtual void AddNode(TConNode *node, TNodes nd) { InsertNode(node, nd); }
  // Writes msg to every node of nd except the sender, in list order, each
  // node listed when the delivery begins once while it stays listed;
  // FirstOnly considers the head of the list only. nd = 0 sends to every
  // address 1..255 in turn (without FirstOnly).
  virtual void Send(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly);
  // As Send for nd exactly, but only remote-peer nodes get the message.
  virtual void SendToClientSockets(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly);
  virtual void InvalidateNode(TNodes nd);
  virtual void DisconnectRemotes() {}

  bool Active() const { return active_; }

  // --- List maintenance ---
  // Registers node at nd; a slave profiler of priority 0 (odd address 21..39)
  // takes the priority of the first node at nd - 1.
  void InsertNode(TConNode *node, TNodes nd);
  // Changes the priority of a node within the list of its own address.
  bool ChangePriority(TConNode *node, TPriority priority);
  // Moves node to the front of nd's list; nothing while a log replays.
  void MoveToFront(TConNode *node, TNodes nd);
  // Fires OnConNodeListChanged, then ConNodeListChanged on every node of nd
  // from the last to the first.
  void ListChanged(TNodes nd);
  // Fires OnConNodeConnected, then ConnectedState on every node, addresses
  // ascending, each list from its last node to its first.
  void BroadcastConnected(bool connected);
  void InvalidateAllExcept(TConNode *node);
  // Write on every head node of priority 0 at nd except the sender.
  void WriteToPassiveHeads(TConNode *sender, TNodes nd, const TConMsg &msg);

  // --- Queries ---
  TConNode *FirstNodeAt(TNodes nd) const;
  TConNodeList *NodeListAt(TNodes nd) const { return lists_[nd].get(); }
  // ConClass of the first node at nd; atNull when none.
  TAppClasses FirstNodeClass(TNodes nd) const;
  // ConClass of the first node at nd with a non-zero class; atNull when none.
  TAppClasses ClassAt(TNodes nd) const;
  // That node; the last node of the list when none has a class; nil for no list.
  TConNode *FirstClassedNodeAt(TNodes nd) const;
  // 256 comma-separated decimal numbers: ClassAt(a) & 0x7F for a = 0..255.
  std::string ClassList() const;
  // Node is in the list of its own address.
  bool IsRegistered(const TConNode *node) const;
  // Node is in the list of its own address and not last.
  bool NodeHasSlaves(const TConNode *node) const;

  // --- Logger hooks ---
  TExchangeLogger *Logger() const { return logger_; }
  // The logger attaches itself when it is given this exchange.
  void SetLogger(TExchangeLogger *logger) { logger_ = logger; }
  // The sender of the message being delivered now (the innermost delivery);
  // null outside a delivery or for a message sent without a sender.
  const TConNode *DeliveringSender() const { return delivering_; }
  // The time stamp of the message being delivered now (the innermost
  // delivery), which is when its input reached this program or, replayed,
  // when it reached the program that logged it; 0 outside a delivery.
  TDateTime DeliveringStamp() const { return deliveringStamp_; }
  // The message being delivered to a node at address `at` comes from a peer
  // of another computer and claims a source it may not speak as: the link
  // group's 255 (or the broadcast 0), an address where a node of this
  // program lives, or an address whose master is another node (here or a
  // peer of yet another computer). Such a message may not pass for one of
  // that source's own, unless the peer is the master of `at`: the master's
  // commands to its head carry source 255 wherever the master runs, and a
  // master peer relays them to the nodes of its address as a local master
  // would.
  bool PeerClaimsLocalSource(const TConMsg &msg, TNodes at) const;
  // The same judgement for a message that `sender` sends to `at`. At the
  // link side (255) a peer's relay of source 0 or 255 is no claim: stream
  // peers and peers that are master of their own address pass commands on
  // to the heads that way.
  bool ClaimsLocalSource(const TConNode *sender, const TConMsg &msg, TNodes at) const;
  // Hands msg to the logger while it logs. A message being delivered is
  // logged once however many nodes of its address hand it on (an
  // instrument's device node and its head node, two windows of one
  // device): a replay sends every record to all of them again.
  void LogMsg(const TConMsg &msg);
  // Hand a node's 26-byte version and 265-byte user-configuration records to
  // the logger, keyed by the record's source node; nothing while replaying.
  void LogVersionRec(const TConMsg &rec);
  void LogBBUserRec(const TConMsg &rec);
  bool IsReplaying() const { return logger_ && logger_->IsReplaying(); }
  // The format number of the replayed log; 32 when not replaying.
  int LogFormat() const { return IsReplaying() ? logger_->ReplayFormat() : 32; }

  ::TTimeNow *TimeNow() const { return timeNow_; }
  void SetTimeNow(::TTimeNow *value) { timeNow_ = value; }
  ::TTimerList *TimerList() const { return timerList_; }
  void SetTimerList(::TTimerList *value) { timerList_ = value; }
  // Nodes tell everyone when they come and go (false in a remote exchange).
  bool ReportConnects() const { return reportConnects_; }

  // Which nodes of a list a delivery writes to (the sender never).
  enum class TDeliverTo { Every, Peers, PassiveHeads };

  // Calls node->Write(msg), catching and tracing anything it throws.
  static void WriteTo(TConNode *node, const TConMsg &msg) noexcept;

  TConConnectEvent OnConNodeConnected;
  TConChangedEvent OnConNodeListChanged;

protected:
  void SetReportConnects(bool value) { reportConnects_ = value; }
  // A head command (sonar command) that a peer sends to `nd` under a
  // source it may not claim: it reaches no node at nd, so that what one
  // receiver would refuse changes nothing anywhere (no other computer's
  // window, no ghost, no head).
  bool RefusedClaim(const TConNode *sender, TNodes nd, const TConMsg &msg) const;
  // A peer that is not the master of a head passes a head command on to the
  // link side: the head will hold settings its master never gave. Once it
  // has them, the nodes of the head's address hear their list again, so
  // that its master, here or on another computer, hands its own settings
  // over anew and the head and every window agree again. The head's
  // address, or 0 when nothing needs putting right.
  TNodes HeadToPutRight(const TConNode *sender, TNodes nd, const TConMsg &msg) const;
  // Step 3 of Send for nd exactly, to the nodes `to` names.
  void Deliver(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly, TDeliverTo to);

  // Keeps emptied lists alive while any walk over the lists runs.
  class Walk {
  public:
    explicit Walk(const TBasicConExchange &x) : x_(const_cast<TBasicConExchange &>(x)) { ++x_.walking_; }
    ~Walk() {
      if (--x_.walking_ == 0 && !x_.retired_.empty()) x_.retired_.clear();
    }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

  private:
    TBasicConExchange &x_;
  };

private:
  // Calls each node of a list from the last to the first; the caller holds
  // a Walk.
  template <class Call> void ForEachLastFirst(TConNodeList *list, Call call);
  // Frees the list of nd if it is empty (later, while a walk runs).
  void DropIfEmpty(TNodes nd);
  void FreeNodeMap();

  bool active_ = false;
  bool reportConnects_ = true;
  int walking_ = 0;
  std::array<std::unique_ptr<TConNodeList>, 256> lists_;
  std::vector<std::unique_ptr<TConNodeList>> retired_;
  QPointer<TExchangeLogger> logger_;
  TConNode *delivering_ = nullptr;
  TDateTime deliveringStamp_ = 0;
  // The messages being delivered now, innermost first, each with whether
  // it has been logged.
  struct TDeliveryLog {
    const TConMsg *Msg;
    bool Logged;
    TDeliveryLog *Outer;
  };
  TDeliveryLog *deliveryLog_ = nullptr;
  // Puts a message on that list for as long as it lives.
  class DeliveryLogScope {
  public:
    DeliveryLogScope(TBasicConExchange &x, const TConMsg &msg) : x_(x), entry_{&msg, false, x.deliveryLog_} {
      x_.deliveryLog_ = &entry_;
    }
    ~DeliveryLogScope() { x_.deliveryLog_ = entry_.Outer; }
    DeliveryLogScope(const DeliveryLogScope &) = delete;
    DeliveryLogScope &operator=(const DeliveryLogScope &) = delete;

  private:
    TBasicConExchange &x_;
    TDeliveryLog entry_;
  };
  QPointer<::TTimeNow> timeNow_;
  QPointer<::TTimerList> timerList_;
};

// The program's main exchange.
// The hosts besides this computer that a server of this program accepts:
// the comma text of the "System" value named, or, while that value does
// not exist, the other computers the settings already name ("Locations").
std::vector<std::string> AllowedHostsSetting(TRegistryCtrl &Reg, const char *ValueName);

class TConExchange : public TBasicConExchange {
  Q_OBJECT
  Q_PROPERTY(bool AllowRemoteConnects READ AllowRemoteConnects WRITE SetAllowRemoteConnects)
  Q_PROPERTY(TRegistryCtrl *RegCtrl READ RegCtrl WRITE SetRegCtrl)

public:
  explicit TConExchange(QObject *owner = nullptr);
  ~TConExchange() override;

  void SetActive(bool value) override;
  // Registers locally, or relays the node through a remote exchange when
  // its IP_Addr names another computer (or ForceRemote is set).
  void AddNode(TConNode *node, TNodes nd) override;
  // Closes the server's connections and the server; deactivates and frees
  // every remote exchange.
  void DisconnectRemotes() override;

  TRemoteConExchange *RemoteExchanges(int index) const;
  int RemoteExchangeCount() const { return int(remotes_.size()); }

  bool AllowRemoteConnects() const { return allowRemoteConnects_; }
  void SetAllowRemoteConnects(bool value) { allowRemoteConnects_ = value; }
  // This computer's first IPv4 address and its host name in capitals,
  // looked up on first need.
  const std::string &LocalAddress();
  const std::string &LocalHostName();

  // --- The exchange server and the relays ---
  // The socket side (server and relay clients); not owned. Without it the
  // exchange opens no server and relays nothing to other computers.
  TExchangePeerFactory *PeerFactory() const { return peers_; }
  void SetPeerFactory(TExchangePeerFactory *peers) { peers_ = peers; }
  // Settings (key "System"): "ExchangePort", the port of the server here and
  // of the servers of other computers (default 4000); "ExchangeHosts", the
  // hosts besides this computer that may attach (comma text; when missing,
  // the hosts named under "Locations"). Read when the exchange opens.
  TRegistryCtrl *RegCtrl() const;
  void SetRegCtrl(TRegistryCtrl *value);
  void LoadServerSettings();
  // The port the server listens on (0: any free port) and the port a
  // relayed node's client connects to.
  int ServerPort() const { return serverPort_; }
  void SetServerPort(int port) { serverPort_ = port; }
  int RemotePort() const { return remotePort_; }
  void SetRemotePort(int port) { remotePort_ = port; }
  const std::vector<std::string> &AllowedHostNames() const { return allowedHostNames_; }
  void SetAllowedHostNames(const std::vector<std::string> &hosts) { allowedHostNames_ = hosts; }
  // The server, once the exchange has opened it; nullptr before.
  TExchangeServer *ServerSocket() const { return server_; }

  // A line for the event log (the logger wires it); traced when unset.
  std::function<void(const std::string &line)> OnEventLog;
  void LogEvent(const std::string &line);

  TOnRemoteConnectEvent OnRemoteConnect;

protected:
  // Opens the server (a port that cannot be had leaves the exchange
  // without remote peers); CloseServer closes every connection and stops
  // listening.
  virtual void OpenServer();
  virtual void CloseServer();

private:
  friend class TRemoteConExchange;
  void LookUpLocal();
  // A remote exchange tells its owner when it goes.
  void ForgetRemote(TRemoteConExchange *remote);

  std::vector<TRemoteConExchange *> remotes_;
  TExchangePeerFactory *peers_ = nullptr;
  TExchangeServer *server_ = nullptr;
  QPointer<TRegistryCtrl> regCtrl_;
  int serverPort_ = 4000;
  int remotePort_ = 4000;
  std::vector<std::string> allowedHostNames_;
  bool allowRemoteConnects_ = true;
  bool localKnown_ = false;
  std::string localAddress_;
  std::string localHostName_;
  std::vector<std::string> localAddresses_;
};

// A private exchange that relays one node to another computer: the node
// sits at its own address, the client node at 255, and everything the node
// sends to 255 goes over TCP to that computer's exchange server.
class TRemoteConExchange : public TBasicConExchange {
  Q_OBJECT

public:
  // owner is the main exchange; node is registered here at nd.
  TRemoteConExchange(TBasicConExchange *owner, TConNode *node, TNodes nd);
  ~TRemoteConExchange() override;

  // The master state that the other computer last reported for the relayed
  // node; false for a nil node or without a client node at 255.
  bool IsMaster(const TConNode *node) const override;
  // Removing the relayed node gives it back to the main exchange and frees
  // this exchange.
  void RemoveNode(TConNode *node) override;

  TConNode *RelayedNode() const { return relayed_; }
  TBasicConExchange *PreviousConnection() const { return previous_; }
  TConRemoteClientBase *ClientSocket() const { return socket_; }

private:
  // The client node that carries the relayed node's traffic to the other
  // computer's exchange server (from the main exchange's peer factory).
  TConRemoteClientBase *CreateClientSocket();

  QPointer<TBasicConExchange> main_;
  QPointer<TConNode> relayed_;
  QPointer<TBasicConExchange> previous_;
  TConRemoteClientBase *socket_ = nullptr;
  bool freeing_ = false;
};
