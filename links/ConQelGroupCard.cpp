// The link group plays the interface card at node 255 while a PCI/ISA card
// link is active: it acknowledges reboot, erase and program commands, keeps
// the card's user-configuration record in the settings ("QelBBUser" of
// "System") and replaces it when block 768 is programmed, answers version
// and user-configuration requests with its own records, sends an alive once
// a second and reads the card's two analogue inputs.

#include "links/ConQelGroup.h"

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConPeerBase.h"
#include "links/ConQelWdm.h"

#include <QTimer>
#include <algorithm>

namespace {

constexpr size_t kCardRecordLen = 78;
constexpr size_t kAliveLen = 23;
constexpr size_t kFpgaVersionLen = 29;
constexpr size_t kPrgAckLen = 18;
constexpr uint16_t kCardCfgBlock = 768;
constexpr size_t kBlockLen = 128;
// A program block: header, block number, 128 data bytes.
constexpr size_t kProgBlockMsgLen = kMsgHdrLen + 2 + kBlockLen;
constexpr uint8_t kAckErase = 1;
constexpr uint8_t kAckBlock = 2;
constexpr uint8_t kGroupCardConfigured = 128;

// The record written when the settings hold none.
constexpr uint8_t kDefaultCardRecord[kCardRecordLen] = {
    0xff, 0x00, 0x34, 0x12, 0x4e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x04, 0x00,
    0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x03, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x21, 0x00, 0x00, 0x00, 0xa0, 0x86, 0x01, 0x00};

TConMsg CardMsg(size_t size, uint8_t type) {
  TConMsg m(size);
  m.SetSrc(nodes::Link);
  m.SetDest(nodes::Link);
  ::InitMsgType(nodes::Link, m, type);
  return m;
}

} // namespace

void TConQelGroup::BuildCardRecords() {
  cardAlive_ = CardMsg(kAliveLen, mtAlive);
  cardUserCfg_ = CardMsg(kBBUserRecLen, mtBBUserData);
  cardUserCfg_[kMsgHdrLen + 54] = 1;
  cardVersion_ = CardMsg(kVersionRecLen, mtVersionData);
  cardVersion_[kMsgHdrLen + 10] = 255;
  cardFpgaVersion_ = CardMsg(kFpgaVersionLen, mtFpgaVersion);
}

void TConQelGroup::LoadQelBBUser() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg) return;
  uint8_t *body = cardUserCfg_.Data() + kMsgHdrLen;
  if (reg->ValueExists("System", "QelBBUser")) {
    reg->ReadBinary("System", "QelBBUser", body, kCardRecordLen);
    return;
  }
  std::copy(std::begin(kDefaultCardRecord), std::end(kDefaultCardRecord), body);
  SaveQelBBUser();
}

void TConQelGroup::SaveQelBBUser() {
  if (TRegistryCtrl *reg = RegCtrl())
    reg->WriteBinary("System", "QelBBUser", cardUserCfg_.Data() + kMsgHdrLen, kCardRecordLen);
}

bool TConQelGroup::CardLinkActive() const {
  for (TQelFixedLink which : {TQelFixedLink::Card0, TQelFixedLink::Card1, TQelFixedLink::OlderIsa})
    if (TConNode *l = FixedLink(which); l && l->Active()) return true;
  return false;
}

TConQelWdm *TConQelGroup::ActiveCard(TQelFixedLink which) const {
  auto *card = qobject_cast<TConQelWdm *>(FixedLink(which));
  return card && card->Active() ? card : nullptr;
}

void TConQelGroup::SendAsCard(TConMsg &msg) {
  TBasicConExchange *x = Connection();
  if (!x || !IsMaster()) return;
  msg.SetStamp(CurrentTime());
  x->Send(this, Node(), msg, false);
}

void TConQelGroup::SendPrgAck(uint8_t kind, uint16_t value) {
  TConMsg ack = CardMsg(kPrgAckLen, mtPrgAck);
  ack[kMsgHdrLen] = kind;
  StoreLE<uint16_t>(ack.MutableBytes(), kMsgHdrLen + 1, value);
  SendAsCard(ack);
}

bool TConQelGroup::SenderIsLocal() const {
  const TBasicConExchange *x = Connection();
  const TConNode *sender = x ? x->DeliveringSender() : nullptr;
  return sender && !sender->IsPeerNode() && !qobject_cast<const TConRemoteClientBase *>(sender);
}

void TConQelGroup::CardCommand(const TConMsg &msg) {
  if (!CardLinkActive()) return;
  const ByteSpan body = msg.Body();
  switch (msg.Type()) {
  case mtReBoot:
    cardAlive_[kMsgHdrLen + 7] = 0;
    SendAsCard(cardAlive_);
    break;
  case mtEraseSector:
    SendPrgAck(kAckErase, GetLE<uint16_t>(body, 0));
    break;
  case mtProgBlock: {
    const uint16_t block = GetLE<uint16_t>(body, 0);
    if (block != kCardCfgBlock) {
      SendPrgAck(kAckBlock, block);
      break;
    }
    // The card's own record: only a whole block from a node of this
    // program replaces it, and the links restart once this call is over.
    if (msg.Len() != kProgBlockMsgLen || msg.Size() < kProgBlockMsgLen || !SenderIsLocal()) {
      DebugLog("TConQelGroup: card configuration block refused (size " + std::to_string(msg.Len()) +
               (SenderIsLocal() ? ")" : ", not from this program)"));
      break;
    }
    std::copy_n(body.begin() + 2, kBlockLen, cardUserCfg_.Data() + kMsgHdrLen);
    SaveQelBBUser();
    SendPrgAck(kAckBlock, block);
    if (Active()) QTimer::singleShot(0, this, [this] { RestartLinks(); });
    break;
  }
  case mtSendVersion: {
    TConQelWdm *card0 = ActiveCard(TQelFixedLink::Card0);
    if (card0) cardVersion_[kMsgHdrLen] = uint8_t(card0->DriverVersion() & 0xFF);
    SendAsCard(cardVersion_);
    if (card0) {
      std::fill(cardFpgaVersion_.Data() + kMsgHdrLen, cardFpgaVersion_.Data() + kMsgHdrLen + 9, 0);
      cardFpgaVersion_[kMsgHdrLen + 9] = uint8_t(card0->FpgaVersion() & 0xFF);
      SendAsCard(cardFpgaVersion_);
    }
    break;
  }
  case mtSendBBUser:
    SendAsCard(cardUserCfg_);
    cardAlive_[kMsgHdrLen + 7] = kGroupCardConfigured;
    break;
  default:
    break;
  }
}

void TConQelGroup::RestartLinks() {
  if (!Active()) return;
  SetLinksActive(false);
  // Switching off frees the links built from the settings: build them again.
  BuildLinksFromRegistry();
  SetLinksActive(true);
}

void TConQelGroup::Tick() {
  if (CardLinkActive()) SendAsCard(cardAlive_);
  TConQelWdm *card = ActiveCard(TQelFixedLink::Card0);
  if (!card) card = ActiveCard(TQelFixedLink::Card1);
  uint32_t adc = 0;
  if (card && card->ReadAdc(adc) && OnAdc) OnAdc(this, adc);
}
