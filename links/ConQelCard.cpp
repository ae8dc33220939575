/*
 * Keeps the common state of a card's link node: its settings from the registry, the LAN and yerk
 * status, and the channel noted for each of the 256 node numbers. Status setters fire their events
 * on a change, and for repeated LAN resets if the constructor asked for that. When the settings
 * are missing, ReadSettings tells the user and returns false, leaving the earlier values in place.
 */
#include "links/ConQelCard.h"

#include "core/base/SysDefs.h"
#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Prompt.h"

#include <QString>
#include <algorithm>

TConQelCard::TConQelCard(QObject *owner, bool lanResetEachTime) : TConNode(owner), lanResetEachTime_(lanResetEachTime) {
  SetNode(nodes::Link);
  SetPriority(128);
  SetConClass(atQel);
  userCfg_ = TConMsg(kBBUserRecLen);
  InitMsg(userCfg_, uint16_t(kBBUserRecLen));
  InitMsgType(userCfg_, mtBBUserData);
}

TConQelCard::~TConQelCard() = default;

bool TConQelCard::ReadSettings() {
  settingsFound_ = false;
  TRegistryCtrl *reg = RegCtrl();
  if (reg && reg->ValueExists("System", "Irq")) {
    ReadDriverSettings(*reg);
    lanEnabled_ = reg->ReadBool("System", "LanEnabled", true);
    // Only the record after the message header is cleared, so nothing of an earlier read remains
    // if the store gives fewer bytes.
    std::fill(userCfg_.Data() + kMsgHdrLen, userCfg_.Data() + kMsgHdrLen + kCardRecordLen, 0);
    reg->ReadBinary("System", "QelBBUser", userCfg_.Data() + kMsgHdrLen, kCardRecordLen);
    SetPriority(TPriority(reg->ReadInteger("System", "Priority", 128)));
    SetConClass(atQel);
    settingsFound_ = true;
  } else {
    const std::string path = reg ? reg->RegPath() : std::string();
    platform::ShowMessage(QString::fromStdString("Missing Registry " + path + "\\System, Run Setup"));
  }
  return settingsFound_;
}

void TConQelCard::SetLanStatus(uint8_t s) {
  if (s == kLanReset) ++lanErrorCount_;
  // Three resets in a row after another status count three errors, but fire the event once, or
  // three times with lanResetEachTime_ set.
  if (s == lanStatus_ && !(s == kLanReset && lanResetEachTime_)) return;
  lanStatus_ = s;
  if (OnLanStatus) OnLanStatus(this);
}

void TConQelCard::SetYerkStatus(uint8_t s) {
  if (s == yerkStatus_) return;
  yerkStatus_ = s;
  if (OnYerkStatus) OnYerkStatus(this);
}

void TConQelCard::ResetStatus() {
  yerkStatus_ = 0;
  lanErrorCount_ = 0;
}

bool TConQelCard::AcceptNodes(TNodes src, TNodes node) {
  // Both must name one concrete node; All or Link in either place makes the message count as bad.
  if (src != nodes::All && src != nodes::Link && node != nodes::All && node != nodes::Link) return true;
  ++badMessages_;
  DebugLog("card message naming node " + std::to_string(src == nodes::All || src == nodes::Link ? src : node) +
           " dropped");
  return false;
}

void TConQelCard::ForgetLanNodes() {
  if (!IsMaster()) return;
  for (int n = 0; n < 256; ++n) {
    if (channel_[size_t(n)] != kChannelLan) continue;
    // Marked unknown first, so the calls below already find the new state.
    channel_[size_t(n)] = kChannelUnknown;
    LanNodeForgotten(TNodes(n));
    if (TBasicConExchange *x = Connection()) x->InvalidateNode(TNodes(n));
  }
}
