/*
 * Builds the instrument links, switches them on and off and passes messages between them and the
 * main exchange. Activation loads the card record, builds links from the "Comms" settings, then
 * switches every link on and fills the route table. A command written to the group goes to the
 * routed link for its destination, or is offered to the fixed links and serial card lines when
 * there is no route. Status reports from several links are merged into one hand-controller state
 * and one LAN state. Switching off destroys the settings-built links, so they must be built again
 * before the next switch-on, while the fixed links last as long as the group.
 */
#include "links/ConQelGroup.h"

#include "core/exchange/GenericData.h"
#include "links/ConQelCom.h"
#include "links/QelConExchange.h"

#include <algorithm>

namespace {

// "Comms" entry kinds ("ComDevice").
enum : uint8_t {
  kNull = 0,
  kQel = 1,
  kScope = 7,
  kNavHub = 8,
  kNavBeacon = 13,
  kIns = 21,
  kLastKind = 23,
};

// The node of the serial device node built for a kind; 0 for the kinds that
// are not serial device nodes.
TNodes DeviceNodeOfKind(uint8_t kind, const std::string &keyName) {
  switch (kind) {
  case 2:
    return nodes::GPS;
  case 3:
    return nodes::ShipCompass;
  case 4:
    return nodes::PipeTracker;
  case 5:
    return nodes::AuxDevice;
  case 6:
    return 241; // the vehicle's serial line
  case 9:
    return nodes::Barometer;
  case 10:
    return nodes::ShipCompass; // attitude sensor
  case 11:
    return nodes::SubCompass;
  case 12:
    return nodes::DepthGauge;
  // The settings entry's name picks the beacon: a name ending in '2' gives NavBeacon2, '3' gives
  // NavBeacon3, and anything else, an empty name included, gives NavBeacon1. So "Beacon12" lands
  // on NavBeacon2.
  case kNavBeacon: {
    const char last = keyName.empty() ? '\0' : keyName.back();
    return last == '2' ? nodes::NavBeacon2 : last == '3' ? nodes::NavBeacon3 : nodes::NavBeacon1;
  }
  case 14:
    return 226; // altimeter
  case 15:
    return nodes::ShipAHRS;
  case 16:
    return nodes::SubAHRS;
  case 17:
    return nodes::VZKW;
  case 18:
    return nodes::Vehicle;
  case 19:
    return nodes::VehicleControl;
  case 20:
    return nodes::MarkerInput;
  case 22:
    return nodes::TMS;
  case 23:
    return nodes::Responder1;
  default:
    return 0;
  }
}

// Without a route, a message for this node skips the fixed links but is still offered to the
// serial card lines.
constexpr TNodes kNoRouteBroadcastNode = 76;
constexpr TNodes kDefaultInsNode = 120;
constexpr uint8_t kSerialCardLinkNumber = 4;
constexpr uint8_t kLanReset = 7;

} // namespace

TConQelGroup::TConQelGroup(QObject *owner, TBasicConExchange *connection, TRegistryCtrl *settings,
                           ::TTimerList *timerList, ::TTimeNow *timeNow, TQelLinkFactory *links)
    : TConNode(owner), factory_(links) {
  SetNode(nodes::Link);
  SetPriority(128);
  SetConClass(atQel);
  SetKey("System");
  SetConnection(connection);
  SetRegCtrl(settings);
  SetTimerList(timerList);
  SetTimeNow(timeNow);
  // The shared objects are set on the group before the loop below, because Attach copies them from
  // the group into each link.
  BuildCardRecords();
  for (int i = 0; i < kQelFixedLinkCount; ++i) {
    // The exchange is made even when the factory supplies no link, so a slot can hold an exchange
    // beside a null link.
    fixedExchanges_[size_t(i)] = NewExchange();
    TConNode *link = factory_ ? factory_->CreateFixedLink(*this, TQelFixedLink(i)) : nullptr;
    if (!link) continue;
    link->setParent(this);
    fixed_[size_t(i)] = link;
    Attach(link, fixedExchanges_[size_t(i)], Key());
  }
}

TConQelGroup::~TConQelGroup() {
  BeginDestroy();
  TConQelGroup::SetActive(false);
  // SetActive(false) returns early on an inactive group, yet BuildLinksFromRegistry is public and
  // may have built links without activation; this call covers that case.
  FreeRegistryLinks();
  for (int i = 0; i < kQelFixedLinkCount; ++i) {
    // The link goes before its exchange, since Attach gave it a pointer to that exchange.
    delete fixed_[size_t(i)].data();
    delete fixedExchanges_[size_t(i)];
  }
}

TQelConExchange *TConQelGroup::NewExchange() { return new TQelConExchange(this); }

void TConQelGroup::Attach(TConNode *link, TQelConExchange *x, const std::string &key) {
  link->SetRegCtrl(RegCtrl());
  link->SetKey(key);
  link->SetConnection(x);
  link->SetTimeNow(TimeNow());
  link->SetTimerList(TimerList());
}

// --- Activation ---

void TConQelGroup::SetActive(bool value) {
  if (value) {
    if (Active()) return;
    // Presence flags and the reset count start afresh, so nothing reported in an earlier active
    // period carries over.
    yerkFlags_.fill(0);
    lanResetCount_ = 0;
    LoadQelBBUser();
    BuildLinksFromRegistry();
    SetLinksActive(true);
    SetEnabled(true);
    TConNode::SetActive(true);
    return;
  }
  if (!Active()) return;
  SetLinksActive(false);
  TConNode::SetActive(false);
}

void TConQelGroup::BuildLinksFromRegistry() {
  // Existing links are released first, so a second call replaces the set instead of doubling it.
  // Without a settings store the group ends up with no settings-built links.
  FreeRegistryLinks();
  TRegistryCtrl *reg = RegCtrl();
  if (!reg) return;
  std::vector<std::string> names;
  reg->GetKeyNames("Comms", names);
  for (const std::string &name : names) {
    const std::string key = "Comms\\" + name;
    const uint8_t kind = reg->ReadByte(key, "ComDevice", 0);
    const bool enabled = reg->ReadBool(key, "Enabled", false);
    // Kinds 0 and above 23 are skipped, and so are disabled entries, except INS entries, which are
    // built whatever "Enabled" says.
    if (kind == kNull || kind > kLastKind || (!enabled && kind != kIns)) continue;
    TConNode *link = nullptr;
    if (kind == kQel) {
      auto *com = new TConQelCom(this);
      com->OnComError = [this](TConQelCom *sender, TV4SerError err) {
        if (OnComError) OnComError(sender, err);
      };
      // Each serial card line reports under the same number, 4, so YerkStatus has to ask the other
      // lines before it can clear that flag.
      com->OnYerkStatus = [this](TConQelCom *sender) { YerkStatus(kSerialCardLinkNumber, sender->YerkStatus()); };
      com->OnLanStatus = [this](TConQelCom *sender) { LanStatus(kSerialCardLinkNumber, sender->LanStatus()); };
      com->OnComActivity = [this](TConQelCom *, TNodes nd) { TouchNode(nd); };
      qelComs_.push_back(com);
      link = com;
    } else {
      link = factory_ ? factory_->CreateLink(*this, kind) : nullptr;
      if (!link) continue;
      link->setParent(this);
      if (kind == kScope)
        scopes_.push_back(link);
      else if (kind == kNavHub)
        hubLinks_.push_back(link);
      else if (kind == kIns)
        insLinks_.push_back(link);
      else {
        // The device's node is set before its link exchange is attached.
        link->SetNode(DeviceNodeOfKind(kind, name));
        devices_.push_back(link);
      }
    }
    TQelConExchange *x = NewExchange();
    Attach(link, x, key);
    built_.push_back({link, x});
  }
}

// The node comes from the link's own settings key each time links are switched, with 120 as the
// fallback.
TNodes TConQelGroup::InsNode(TConNode *link) {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg) return kDefaultInsNode;
  return TNodes(reg->ReadInteger(link->Key(), "Node", kDefaultInsNode));
}

void TConQelGroup::SetLinksActive(bool active) {
  // Learned routes are dropped along with the fixed assignments, so no command can follow a route
  // from before the switch.
  for (auto &r : routes_) r = nullptr;
  for (const auto &link : fixed_)
    if (link) link->SetActive(active);
  for (auto it = qelComs_.rbegin(); it != qelComs_.rend(); ++it) (*it)->SetActive(active);
  auto fix = [&](TConNode *link, TNodes nd) {
    link->SetActive(active);
    // When two links share a node, the one switched later takes the route. Kinds 3 and 10 both use
    // ShipCompass, so the later entry in devices_ receives its commands.
    routes_[nd] = active ? link : nullptr;
  };
  for (TConNode *d : devices_) fix(d, d->Node());
  for (TConNode *s : scopes_) fix(s, s->Node());
  // A hub's fast output only receives: a link of it that takes no route
  // leaves the route of its node to the hub's main link, where the head's
  // commands must go.
  for (TConNode *h : hubLinks_) {
    if (h->NoRoute())
      h->SetActive(active);
    else
      fix(h, h->Node());
  }
  for (TConNode *i : insLinks_) fix(i, InsNode(i));
  // After switching off, SetLinksActive(true) alone would bring back just the fixed links;
  // BuildLinksFromRegistry must run in between.
  if (!active) FreeRegistryLinks();
}

void TConQelGroup::FreeRegistryLinks() {
  std::vector<Built> built;
  // The lists are emptied before any link is switched off, so a call back into the group during
  // the loop finds nothing left to free twice.
  built.swap(built_);
  qelComs_.clear();
  devices_.clear();
  scopes_.clear();
  hubLinks_.clear();
  insLinks_.clear();
  // Freed once control is back in the event loop: a link may be switched
  // off from inside its own receive handler.
  for (const Built &b : built) {
    b.link->SetActive(false);
    b.exchange->deleteLater();
    b.link->deleteLater();
  }
}

void TConQelGroup::RestartHubLinks() {
  // Walks a copy so that a change to qelComs_ during a restart cannot invalidate the iteration.
  const std::vector<TConQelCom *> links = qelComs_;
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    TConQelCom *com = *it;
    if (com->PortType() <= 2) continue;
    com->SetActive(false);
    com->SetActive(true);
  }
}

// --- Commands ---

void TConQelGroup::Write(const TConMsg &msg) {
  TConNode::Write(msg);
  if (!IsMaster()) return;
  const TNodes d = msg.Dest();
  // A message for Link ends here, while one for All is handled as a card command and then
  // continues to the links.
  if (d == nodes::Link || d == nodes::All) {
    CardCommand(msg);
    if (d == nodes::Link) return;
  }
  if (TConNode *link = routes_[d]) {
    link->Write(msg);
    return;
  }
  if (d != kNoRouteBroadcastNode)
    for (const auto &link : fixed_)
      if (link) link->Write(msg);
  // A link may be switched off by what it is given: walk a copy.
  const std::vector<TConQelCom *> links = qelComs_;
  for (TConQelCom *com : links) com->Write(msg);
}

// --- What the links call ---

void TConQelGroup::ForwardFromLink(TConNode *link, TNodes nd, const TConMsg &msg, bool firstOnly) {
  if (TBasicConExchange *x = Connection()) {
    x->Send(link, nd, msg, firstOnly);
    SendToSlaveSockets(msg);
    SendToPassiveHeads(msg);
  }
  // The event fires even when there is no main exchange to send to.
  if (OnSendConMsg) OnSendConMsg(this, nd, msg);
}

void TConQelGroup::SendGenericLine(TConNode *sender, const std::string &line) {
  TBasicConExchange *x = Connection();
  if (!x || !sender || !IsMaster()) return;
  const TNodes nd = sender->Node();
  if (!x->FirstNodeAt(nd)) return;
  // An overlong line is dropped whole, not cut short.
  if (line.size() > kMaxGenericLine) return;
  TConMsg msg;
  if (!MakeGenericDataMsg(msg, nd, nodes::Link, nd, GenericTypeForNode(nd), AsBytes(line), Now())) return;
  x->Send(this, nd, msg, false);
  // The same message is relabelled in place and sent again at the auxiliary node, so this must
  // follow the first send.
  if (GenericCopiesToAuxDevice(nd)) {
    StoreLE(msg.MutableBytes(), kGenericOffType, gentype::AuxDevice);
    msg.SetSrc(nodes::AuxDevice);
    msg.SetNode(nodes::AuxDevice);
    x->Send(this, nodes::AuxDevice, msg, false);
  }
}

// Merges the reports so that one link losing the controller does not hide another that has it. If
// a serial line reports 1 while a second line still holds 2, flag 4 stays set and the function
// returns with the overall status unchanged. Once no flag is left, the 1 is stored and announced.
void TConQelGroup::YerkStatus(uint8_t linkNumber, uint8_t value) {
  bool present = value == 2;
  // Every serial card line shares one link number: the controller stays
  // present while any of them still has one.
  if (linkNumber == kSerialCardLinkNumber)
    present = present ||
              std::any_of(qelComs_.begin(), qelComs_.end(), [](const TConQelCom *c) { return c->YerkStatus() == 2; });
  if (linkNumber < yerkFlags_.size()) yerkFlags_[linkNumber] = present;
  if (value != 2 && AnyYerkPresent()) return;
  yerkStatus_ = value;
  if (OnYerkStatus) OnYerkStatus(this);
}

bool TConQelGroup::AnyYerkPresent() const {
  return std::any_of(yerkFlags_.begin(), yerkFlags_.end(), [](uint8_t f) { return f != 0; });
}

void TConQelGroup::LanStatus(uint8_t linkNumber, uint8_t value) {
  (void)linkNumber;
  lanStatus_ = value;
  // Any LAN report clears this byte of the alive record, not just a reset; it stays 0 until
  // CardCommand next answers a user-configuration request and sets it to 128.
  cardAlive_[kMsgHdrLen + 7] = 0;
  if (value == kLanReset) ++lanResetCount_;
  if (OnNetStatus) OnNetStatus(this);
}

void TConQelGroup::FpgaProgress(ByteSpan record) {
  // A listener may go while the reports are handed out.
  const auto listeners = fpgaProgress_;
  for (const auto &[owner, listener] : listeners)
    if (owner) listener(record);
  std::erase_if(fpgaProgress_, [](const auto &l) { return l.first.isNull(); });
}

void TConQelGroup::AddFpgaProgressListener(QObject *owner, std::function<void(ByteSpan record)> listener) {
  if (owner && listener) fpgaProgress_.emplace_back(owner, std::move(listener));
}

// --- Queries ---

TConNode *TConQelGroup::GetInsLink(int index) const {
  return index >= 0 && index < int(insLinks_.size()) ? insLinks_[size_t(index)] : nullptr;
}

void TConQelGroup::SetInsLink(int index, TConNode *link) {
  // Replaces the list entry alone: the route stays until links are next switched, and built_ still
  // owns the release of the link built from the settings.
  if (index >= 0 && index < int(insLinks_.size())) insLinks_[size_t(index)] = link;
}

// Returns the first match in build order, so where two devices share a node the later one is not
// seen by the queries below.
TConNode *TConQelGroup::DeviceNodeAt(TNodes nd) const {
  for (TConNode *d : devices_)
    if (d->Node() == nd) return d;
  return nullptr;
}

bool TConQelGroup::DeviceActive(TNodes nd) const {
  const TConNode *d = DeviceNodeAt(nd);
  return d && d->Active();
}

bool TConQelGroup::HasGps() const { return DeviceActive(nodes::GPS); }
bool TConQelGroup::HasCompass() const { return DeviceActive(nodes::ShipCompass) || DeviceActive(nodes::SubCompass); }
bool TConQelGroup::HasAuxDevice() const { return DeviceActive(nodes::AuxDevice); }
bool TConQelGroup::HasBarometer() const { return DeviceActive(nodes::Barometer); }

void TConQelGroup::ShowDeviceDiagnostic(TNodes nd) {
  TConNode *d = DeviceNodeAt(nd);
  // An inactive device opens no window, and neither does a group without a factory.
  if (d && d->Active() && factory_) factory_->ShowDiagnostic(*d);
}

void TConQelGroup::ShowGpsDiagnostic() { ShowDeviceDiagnostic(nodes::GPS); }
void TConQelGroup::ShowCompassDiagnostic() {
  ShowDeviceDiagnostic(nodes::ShipCompass);
  ShowDeviceDiagnostic(nodes::SubCompass);
}
void TConQelGroup::ShowAuxDiagnostic() { ShowDeviceDiagnostic(nodes::AuxDevice); }
void TConQelGroup::ShowBarometerDiagnostic() { ShowDeviceDiagnostic(nodes::Barometer); }

bool TConQelGroup::AnyCardLinkActive() const {
  // Covers all five fixed links, multibeam and UDP included, whereas CardLinkActive, which gates
  // card commands and the alive message, checks just Card0, Card1 and OlderIsa.
  return std::any_of(fixed_.begin(), fixed_.end(), [](const QPointer<TConNode> &l) { return l && l->Active(); });
}
