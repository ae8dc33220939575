#pragma once
// The base component of every device driver, link, service, remote peer and
// global-state object. A node registers at its address with an exchange,
// receives messages through its virtual Write, sends through the exchange
// and counts time in ticks of the shared timer list. Descendants override
// the virtual operations below.
//
// Published properties are Q_PROPERTYs. The base publishes Connection,
// TimeNow, TimerList, RegCtrl and Key; descendants placed on forms derive
// from TConPublishedNode, which also publishes Node, Priority, ForceRemote,
// IP_Addr and ConClass. Remote peers read and write published properties by name
// (GetRemoteProperty, SetRemoteProperty).

#include "core/exchange/AppClasses.h"
#include "core/base/Component.h"
#include "core/exchange/ConMsg.h"
#include "core/settings/RegistryCtrl.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/binding/TypeKinds.h"

#include <QMetaProperty>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

class TBasicConExchange;
class TConNode;
Q_MOC_INCLUDE("core/exchange/ConExchange.h")

using TConMsgEvent = std::function<void(TConNode *Sender, const TConMsg &Msg)>;
using TConNodeEvent = std::function<void(TConNode *Sender, TNodes nd)>;
using TConNodeConnectEvent = std::function<void(TConNode *Sender, TNodes nd, bool Connected)>;
using TConNodeStringEvent = std::function<void(TConNode *Sender, TNodes nd, const std::string &Str)>;

// A message queued to a node's own window procedure (WndProc).
struct TNodeMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
};

// Log-state values that the logger passes to every node.
enum TLogState : int {
  lsAboutToLog = 0,
  lsLogStarted = 1,
  lsAboutToClose = 2,
  lsLogClosed = 3,
  lsReplayStarted = 4,
  lsReplayEnded = 5
};

class TConNode : public TComponent {
  Q_OBJECT
  Q_PROPERTY(TBasicConExchange *Connection READ Connection WRITE SetConnection)
  Q_PROPERTY(TTimeNow *TimeNow READ TimeNow WRITE SetTimeNow)
  Q_PROPERTY(TTimerList *TimerList READ TimerList WRITE SetTimerList)
  Q_PROPERTY(TRegistryCtrl *RegCtrl READ RegCtrl WRITE SetRegCtrl)
  Q_PROPERTY(std::string Key READ Key WRITE SetKey)

public:
  explicit TConNode(QObject *owner = nullptr);
  ~TConNode() override;

  // --- Virtual operations, in the order descendants know them ---
  // Registers with the exchange and starts ticking (True), or the reverse.
  virtual void SetActive(bool value);
  // Once per shared tick while active.
  virtual void Tick() {}
  // Touch on the first node registered at nd (links call it on themselves
  // when traffic for nd arrives).
  virtual void TouchMaster(TConNode *sender, TNodes nd);
  // Heads reset their time-out count here.
  virtual void Touch() {}
  // Handles messages queued with PostNodeMessage.
  virtual void WndProc(TNodeMessage &message);
  // The list of address nd changed; fires OnConNodeListChanged.
  virtual void ConNodeListChanged(TNodes nd);
  virtual void SetNode(TNodes value) { node_ = value; }
  // Forced master, else the exchange's decision; false without an exchange.
  virtual bool IsMaster();
  // Fires OnConnectedState.
  virtual void ConnectedState(bool connected);
  // On lsAboutToLog hands the node's version and user-configuration records
  // to the exchange's logger hooks.
  virtual void LogStateChanged(int state);
  // A message for this node. Called synchronously from the sender's Send;
  // the message belongs to the caller, so copy what must outlive the call.
  virtual void Write(const TConMsg &msg);
  virtual void Invalidate(TNodes nd) { (void)nd; }
  // The node's last user-configuration (265 bytes) and version (26 bytes)
  // records; a zero length word means none.
  virtual void GetBBUserRec(TConMsg &rec);
  virtual void GetVersionRec(TConMsg &rec);
  // A published property as text; empty for a name that is not a published
  // property of a remote kind, or that cannot be read.
  virtual std::string GetRemoteProperty(const std::string &name);
  // Sets a published property from text; false (nothing written) for a
  // name that is not published, a read-only property or text that does not
  // convert to the property's type.
  virtual bool SetRemoteProperty(const std::string &name, const std::string &value);

  // --- Published properties ---
  TBasicConExchange *Connection() const;
  void SetConnection(TBasicConExchange *value);
  ::TTimeNow *TimeNow() const { return timeNow_; }
  void SetTimeNow(::TTimeNow *value) { timeNow_ = value; }
  ::TTimerList *TimerList() const { return timerList_; }
  void SetTimerList(::TTimerList *value);
  TRegistryCtrl *RegCtrl() const { return regCtrl_; }
  void SetRegCtrl(TRegistryCtrl *value) { regCtrl_ = value; }
  std::string Key() const { return key_; }
  void SetKey(const std::string &value) { key_ = value; }

  // Published by descendants.
  TNodes Node() const { return node_; }
  TPriority Priority() const { return priority_; }
  // Stores the priority; on a registered node the exchange re-sorts the
  // address list, so that the list stays in priority order.
  void SetPriority(TPriority value);
  bool ForceRemote() const { return forceRemote_; }
  void SetForceRemote(bool value) { forceRemote_ = value; }
  TAppClasses ConClass() const { return conClass_; }
  void SetConClass(TAppClasses value) { conClass_ = value; }
  std::string IP_Addr() const { return ipAddr_; }
  // Ignored while the node is registered in its address list.
  void SetIP_Addr(const std::string &value);
  TRemoteConnectTypes RemoteConnectType() const { return remoteConnectType_; }
  void SetRemoteConnectType(TRemoteConnectTypes value) { remoteConnectType_ = value; }

  // --- State flags ---
  bool Active() const { return active_; }
  // Set by a descendant before activation; SetActive(True) does nothing
  // while it is false.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  // Registers with the local exchange even when IP_Addr names another computer.
  bool LocalOnly() const { return localOnly_; }
  void SetLocalOnly(bool value) { localOnly_ = value; }
  // IsMaster answers true regardless of the list.
  bool ForcedMaster() const { return forcedMaster_; }
  void SetForcedMaster(bool value) { forcedMaster_ = value; }
  // Traffic through this link does not teach the link group its route.
  bool NoRoute() const { return noRoute_; }
  void SetNoRoute(bool value) { noRoute_ = value; }
  // Class identity of head nodes and remote-peer nodes (set by their bases).
  bool IsHeadNode() const { return isHead_; }
  bool IsPeerNode() const { return isPeer_; }

  // --- Non-virtual operations ---
  // The shared clock's time, or the local system time without a clock.
  TDateTime CurrentTime() const;
  // The shared clock's milliseconds of the day; 0 without a clock.
  uint32_t MsOfDay() const;
  void StampMsg(TConMsg &msg) const { ::StampMsg(msg, CurrentTime()); }
  void InitMsg(TConMsg &msg, uint16_t length) const { ::InitMsg(node_, msg, length); }
  void InitMsgType(TConMsg &msg, uint8_t type) const { ::InitMsgType(node_, msg, type); }
  void MakeRebootMsg(TConMsg &msg) const { ::MakeRebootMsg(msg, CurrentTime()); }
  // Queues a message to WndProc; dropped when the node is destroyed first.
  void PostNodeMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  // IP_Addr from the value Name under the settings key "Locations"; "LOCAL"
  // clears it. Nothing without a settings store.
  void SetLocation(const std::string &name);
  // The component's name followed by name when Tag is non-zero, name alone
  // otherwise: lets several nodes of one class share a settings key.
  std::string RegValueName(const std::string &name) const;
  void DebugLog(const std::string &text) const;
  // Registered in the list of its own address with its exchange.
  bool IsRegistered() const;
  // In its address list and not the last element.
  bool HasSlaves() const;
  // Master with slaves: sends msg to the node's own address (the exchange
  // skips the sender), to its remote peers only, or to its passive heads.
  void SendToSlaves(const TConMsg &msg);
  void SendToSlaveSockets(const TConMsg &msg);
  void SendToPassiveHeads(const TConMsg &msg);
  // A head node of priority 1 in its list: bit 0 of its configuration state.
  bool PrimaryHeadFlag() const;
  // The exchange reports connected-state changes.
  bool ReportsConnects() const;

  TConNodeConnectEvent OnConnectedState;
  TConMsgEvent OnWrite;
  TConNodeEvent OnConNodeListChanged;
  TConNodeStringEvent OnRemotePropertyNames;
  TConNodeStringEvent OnRemotePropertyInfo;

protected:
  TTimerClient *TimerClient() const { return timerClient_; }

private:
  friend class TConNodeList;
  friend class TBasicConExchange;
  friend class TConExchange;
  friend class TConHeadBase;
  friend class TConPeerBase;

  QPointer<TBasicConExchange> connection_;
  QPointer<::TTimeNow> timeNow_;
  QPointer<::TTimerList> timerList_;
  TTimerClient *timerClient_ = nullptr;
  QPointer<TRegistryCtrl> regCtrl_;
  std::string key_;
  bool enabled_ = false;
  bool active_ = false;
  bool forceRemote_ = false;
  TAppClasses conClass_ = atNull;
  TRemoteConnectTypes remoteConnectType_ = rctBasic;
  std::string ipAddr_;
  TNodes node_ = 0;
  TPriority priority_ = 0;
  bool localOnly_ = false;
  bool forcedMaster_ = false;
  bool noRoute_ = false;
  bool isHead_ = false;
  bool isPeer_ = false;
};

// A node placed on a form: it also publishes its address, priority, remote
// flag, the computer it lives on and its class.
class TConPublishedNode : public TConNode {
  Q_OBJECT
  Q_PROPERTY(TNodes Node READ Node WRITE SetNode)
  Q_PROPERTY(TPriority Priority READ Priority WRITE SetPriority)
  Q_PROPERTY(bool ForceRemote READ ForceRemote WRITE SetForceRemote)
  Q_PROPERTY(std::string IP_Addr READ IP_Addr WRITE SetIP_Addr)
  Q_PROPERTY(AppEnums::TAppClasses ConClass READ ConClass WRITE SetConClass)

public:
  using TConNode::TConNode;
};
