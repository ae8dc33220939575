#pragma once
// What the two card-driver links share: the link of the newer PCI/ISA driver
// (links/ConQelWdm.h) and the one of the older ISA driver
// (links/ConQelVxdIsa.h). Both stand at node 255 for the maker's interface
// card, read the card's settings from "System", keep its LAN and
// hand-controller status with their events, learn a channel per node and
// forget the LAN nodes when the LAN resets.
//
// Both check every message they receive before they learn from it or
// deliver it, as every other link does: a source or node byte of 0 (a
// message at 0 reaches every node) or 255 (it would come back into the
// group as a command, and pass for one of this program's own nodes) is
// dropped and counted.

#include "core/exchange/ConNode.h"

#include <array>
#include <cstdint>
#include <functional>

class TConQelCard;
class TRegistryCtrl;

using TQelCardNotifyEvent = std::function<void(TConQelCard *Sender)>;

class TConQelCard : public TConNode {
  Q_OBJECT

public:
  // Channel codes both links use; each names its others.
  static constexpr uint8_t kChannelUnknown = 0;
  static constexpr uint8_t kChannelLan = 1;
  // The LAN status of a LAN reset.
  static constexpr uint8_t kLanReset = 7;
  static constexpr size_t kCardRecordLen = 78;

  ~TConQelCard() override;

  uint8_t LanStatus() const { return lanStatus_; }
  uint32_t LanErrorCount() const { return lanErrorCount_; }
  // 0 not known, 1 lost, 2 present.
  uint8_t YerkStatus() const { return yerkStatus_; }
  // The card's user configuration: its 78-byte record from "QelBBUser" in
  // the body of an mtBBUserData message.
  const TConMsg &UserCfg() const { return userCfg_; }
  // Messages dropped: their length does not fit the card's limits or the
  // bytes the driver gave, or they name node 0 or 255.
  uint64_t BadMessages() const { return badMessages_; }

  TQelCardNotifyEvent OnYerkStatus;
  TQelCardNotifyEvent OnLanStatus;

protected:
  // lanResetEachTime: a LAN reset fires OnLanStatus every time it is
  // reported, not only when the status changes (the newer driver's rule).
  TConQelCard(QObject *owner, bool lanResetEachTime);

  // The settings of "System", present when "Irq" exists: "LanEnabled",
  // "QelBBUser" into the user configuration, "Priority", and what the link
  // reads besides (ReadDriverSettings). Missing: "Missing Registry
  // <path>\System, Run Setup" is shown. Answers whether they were found.
  bool ReadSettings();
  virtual void ReadDriverSettings(TRegistryCtrl &) {}
  bool SettingsFound() const { return settingsFound_; }
  bool LanEnabled() const { return lanEnabled_; }

  // A reset counts in LanErrorCount; a change fires OnLanStatus.
  void SetLanStatus(uint8_t s);
  // A change fires OnYerkStatus.
  void SetYerkStatus(uint8_t s);
  // At every open: no hand controller known, no LAN errors counted.
  void ResetStatus();

  // A received message that names src and node may be learnt from and
  // delivered; false (the message counted as bad) for 0 or 255 in either.
  bool AcceptNodes(TNodes src, TNodes node);
  void CountBadMessage() { ++badMessages_; }

  // When master: every node learnt on the LAN is unknown again, and the
  // link exchange is told it became invalid.
  void ForgetLanNodes();
  // A node forgotten by ForgetLanNodes (the link drops what else it holds).
  virtual void LanNodeForgotten(TNodes) {}

  uint8_t Channel(TNodes nd) const { return channel_[nd]; }
  void SetChannel(TNodes nd, uint8_t channel) { channel_[nd] = channel; }
  TConMsg &MutableUserCfg() { return userCfg_; }

private:
  bool lanResetEachTime_;
  bool settingsFound_ = false;
  bool lanEnabled_ = true;
  uint8_t lanStatus_ = 0;
  uint8_t yerkStatus_ = 0;
  uint32_t lanErrorCount_ = 0;
  uint64_t badMessages_ = 0;
  std::array<uint8_t, 256> channel_{};
  TConMsg userCfg_;
};
