#pragma once
// The link group: the one node at 255 in the main exchange that stands for
// every instrument link. It owns the links (five fixed ones and those built
// from the channel settings under "Comms"), gives each its own link
// exchange, and routes both ways: commands from head nodes go to the link
// that last carried traffic from their destination (or to all links), and
// what the links receive reaches the main exchange through their link
// exchanges, which learn the routes on the way. Lines of plain serial
// devices become generic-data messages at the device's fixed node.
//
// Routes are held as guarded handles: an entry whose link is freed reads
// as no route.

#include "core/exchange/ConNode.h"
#include "links/V4Codec.h"

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TConQelCom;
class TConQelGroup;
class TConQelWdm;
class TQelConExchange;

using TQelNodeNotifyEvent = std::function<void(TConQelGroup *Sender)>;
using TQelConMsgNotifyEvent = std::function<void(TConQelGroup *Sender, TNodes nd, const TConMsg &msg)>;
using TQelAdcNotifyEvent = std::function<void(TConQelGroup *Sender, uint32_t Adc)>;
using TGroupComErrorEvent = std::function<void(TConQelCom *Sender, TV4SerError err)>;

// The five fixed links, in the order the group switches and writes them.
enum class TQelFixedLink : int { Card0, Card1, OlderIsa, Multibeam, Udp };
constexpr int kQelFixedLinkCount = 5;

// Builds the link kinds that live in their own units: the card-driver,
// multibeam and UDP links, and the registry-built serial device nodes,
// oscilloscope receivers, navigation-hub and INS links. Each method may
// answer nullptr while that kind is not available; the group then runs
// without it. A link made here is owned by the group; the factory wires the
// link's own events to the group (SendGenericLine, YerkStatus, LanStatus,
// TouchNode).
class TQelLinkFactory {
public:
  virtual ~TQelLinkFactory() = default;
  virtual TConNode *CreateFixedLink(TConQelGroup &group, TQelFixedLink which) = 0;
  // A link for a "Comms" entry of the given kind (any kind but 1, the serial
  // interface-card link, which the group builds itself).
  virtual TConNode *CreateLink(TConQelGroup &group, uint8_t comDevice) = 0;
  // Opens the serial diagnostic window on a serial device node's port.
  virtual void ShowDiagnostic(TConNode &deviceNode) = 0;
};

class TConQelGroup : public TConNode {
  Q_OBJECT
  Q_PROPERTY(TNodes Node READ Node WRITE SetNode)
  Q_PROPERTY(TPriority Priority READ Priority WRITE SetPriority)
  Q_PROPERTY(AppEnums::TAppClasses ConClass READ ConClass WRITE SetConClass)

public:
  // Everything the group uses: the main exchange, the application settings
  // store (links read their "Comms" keys from it), the shared tick and
  // clock, and the maker of the link kinds built elsewhere (may be null).
  // The group's Key is "System".
  TConQelGroup(QObject *owner, TBasicConExchange *connection, TRegistryCtrl *settings, ::TTimerList *timerList,
               ::TTimeNow *timeNow, TQelLinkFactory *links = nullptr);
  explicit TConQelGroup(QObject *owner = nullptr) : TConQelGroup(owner, nullptr, nullptr, nullptr, nullptr) {}
  ~TConQelGroup() override;

  // On: builds the links from the settings, switches them on and registers
  // at 255. Off: switches the links off and frees the registry-built ones.
  void SetActive(bool value) override;
  // Commands for the instruments (sent to 255, or to 0).
  void Write(const TConMsg &msg) override;
  // Once a second: the card's alive and its analogue inputs.
  void Tick() override;

  void BuildLinksFromRegistry();
  // The interface card's record, value "QelBBUser" of "System" (78 bytes);
  // loading writes the default record when the settings hold none.
  void LoadQelBBUser();
  void SaveQelBBUser();
  // The card's records as the group serves them.
  const TConMsg &CardUserCfg() const { return cardUserCfg_; }
  const TConMsg &CardAlive() const { return cardAlive_; }
  void SetLinksActive(bool active);
  // Switches off and on every serial interface-card link on a hub or
  // control-unit port (a new device arrived).
  void RestartHubLinks();

  // The link that serves nd; null when none.
  TConNode *GetNodeLink(TNodes nd) const { return routes_[nd]; }
  int InsLinkCount() const { return int(insLinks_.size()); }
  TConNode *GetInsLink(int index) const;
  void SetInsLink(int index, TConNode *link);
  bool HasGps() const;
  bool HasCompass() const;
  bool HasAuxDevice() const;
  bool HasBarometer() const;
  void ShowGpsDiagnostic();
  void ShowCompassDiagnostic();
  void ShowAuxDiagnostic();
  void ShowBarometerDiagnostic();
  bool AnyCardLinkActive() const;

  // --- What links and their exchanges call ---
  // A line from the serial device node Sender becomes generic data at its node.
  void SendGenericLine(TConNode *sender, const std::string &line);
  // Hand-controller status V (0 not known, 1 none, 2 present) from link
  // number L (1 the older ISA card, 2 and 3 the PCI/ISA cards, 4 any serial
  // card line).
  void YerkStatus(uint8_t linkNumber, uint8_t value);
  // LAN status V from link number L.
  void LanStatus(uint8_t linkNumber, uint8_t value);
  // Traffic for nd was seen: its head resets its time-out count.
  void TouchNode(TNodes nd) { TouchMaster(this, nd); }
  // The multibeam link's FPGA programming reports (28-byte records) go to
  // every listener (the programming nodes of the setup and update windows);
  // a listener leaves with its owner.
  void FpgaProgress(ByteSpan record);
  void AddFpgaProgressListener(QObject *owner, std::function<void(ByteSpan record)> listener);
  // A link still reports the hand controller present.
  bool AnyYerkPresent() const;
  void SetRoute(TNodes nd, TConNode *link) { routes_[nd] = link; }
  // Link exchanges forward to the main exchange through this (and fire
  // OnSendConMsg); the caller has checked mastership.
  void ForwardFromLink(TConNode *link, TNodes nd, const TConMsg &msg, bool firstOnly);

  // --- The links ---
  TConNode *FixedLink(TQelFixedLink which) const { return fixed_[size_t(which)]; }
  const std::vector<TConQelCom *> &QelComs() const { return qelComs_; }
  const std::vector<TConNode *> &DeviceNodes() const { return devices_; }
  uint8_t LastYerkStatus() const { return yerkStatus_; }
  uint8_t LastLanStatus() const { return lanStatus_; }
  uint32_t LanResetCount() const { return lanResetCount_; }

  TGroupComErrorEvent OnComError;
  TQelNodeNotifyEvent OnYerkStatus;
  TQelNodeNotifyEvent OnNetStatus;
  TQelConMsgNotifyEvent OnSendConMsg;
  TQelAdcNotifyEvent OnAdc;

private:
  struct Built {
    TConNode *link;
    TQelConExchange *exchange;
  };
  TQelConExchange *NewExchange();
  void Attach(TConNode *link, TQelConExchange *x, const std::string &key);
  void FreeRegistryLinks();
  TConNode *DeviceNodeAt(TNodes nd) const;
  bool DeviceActive(TNodes nd) const;
  void ShowDeviceDiagnostic(TNodes nd);
  // The interface card's own commands (messages for 255 or 0), answered
  // while a card-driver link runs (ConQelGroupCard.cpp).
  void CardCommand(const TConMsg &msg);
  void BuildCardRecords();
  bool CardLinkActive() const;
  TConQelWdm *ActiveCard(TQelFixedLink which) const;
  void SendAsCard(TConMsg &msg);
  void SendPrgAck(uint8_t kind, uint16_t value);
  // The message being handled came from a node of this program.
  bool SenderIsLocal() const;
  // Every link off and on again, the channels rebuilt from the settings.
  void RestartLinks();
  TNodes InsNode(TConNode *link);

  TQelLinkFactory *factory_ = nullptr;
  std::array<QPointer<TConNode>, kQelFixedLinkCount> fixed_{};
  std::array<TQelConExchange *, kQelFixedLinkCount> fixedExchanges_{};
  std::vector<TConQelCom *> qelComs_;
  std::vector<TConNode *> devices_;
  std::vector<TConNode *> scopes_;
  std::vector<TConNode *> hubLinks_;
  std::vector<TConNode *> insLinks_;
  std::vector<Built> built_; // every registry-built link with its exchange
  std::array<QPointer<TConNode>, 256> routes_{};
  std::array<uint8_t, 6> yerkFlags_{};
  uint8_t yerkStatus_ = 0;
  uint8_t lanStatus_ = 0;
  uint32_t lanResetCount_ = 0;
  TConMsg cardAlive_;
  TConMsg cardUserCfg_;
  TConMsg cardVersion_;
  TConMsg cardFpgaVersion_;
  std::vector<std::pair<QPointer<QObject>, std::function<void(ByteSpan)>>> fpgaProgress_;
};
