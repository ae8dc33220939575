/*
 * Turns the port's byte stream into exchange messages in three steps. RxChar reads what the port
 * holds and hands it to Receive, which feeds the decoder and drains each finished frame into
 * SendPayload, where the block is cut into numbered parts. The payload buffer and the part message
 * are members used again for every block, so a block is sent completely before the next frame is
 * decoded. Settings are read at each switch-on, before the port opens.
 */
#include "positioning/head/ConKorNavDulmarHsComms.h"

#include "positioning/head/KorNavMessages.h"

#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "links/ConQelGroup.h"
#include "links/DcComPort.h"
#include "platform/Clock.h"

#include <algorithm>

TConKorNavDulmarHsComms::TConKorNavDulmarHsComms(QObject *owner)
    : TConNode(owner), port_(new TDcComPort(this)), part_(kMsgHdrLen + kornavmsg::kMaxRawPart) {
  SetNode(kDefaultNode);
  SetPriority(128);
  SetConClass(atQel);
  SetNoRoute(true);
  port_->SetReadBufSize(32768);
  port_->SetWriteBufSize(32768);
  port_->FlowControl().ControlDtr = dtrEnable;
  port_->FlowControl().ControlRts = rtsEnable;
  port_->SetEvTimeout(1500);
  port_->SetRaiseErrors(false);
  port_->OnRxChar = [this](QObject *, uint32_t count) { RxChar(count); };
  decoder_.OnTrace = [this](const std::string &text) { DebugLog(text); };
}

TConKorNavDulmarHsComms::~TConKorNavDulmarHsComms() {
  TConKorNavDulmarHsComms::SetActive(false);
  // The handler captures this node, so it is detached before the last Close and cannot be called
  // during the rest of the teardown.
  port_->OnRxChar = nullptr;
  port_->Close();
}

// The return value only tells whether settings could be read. Whether the port may open is in
// settingsValid_, which needs both the Enabled entry and a nonzero port number.
bool TConKorNavDulmarHsComms::LoadSettings() {
  settingsValid_ = false;
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  const std::string &k = Key();
  const bool enabled = reg->ReadBool(k, "Enabled", false);
  SetNode(TNodes(reg->ReadInteger(k, "Node", kDefaultNode)));
  const uint32_t portNumber = port_->LoadSettings(*reg, k, br115200, 115200);
  SetPriority(TPriority(reg->ReadInteger(k, "Priority", 128)));
  // The largest block a frame may announce: what a damaged length can make
  // the link hold.
  const int32_t maxBlock = reg->ReadInteger(k, "MaxBlockSize", int32_t(TDulmarHsFrameDecoder::kDefaultMaxPayload));
  decoder_.MaxPayload = maxBlock > 0 ? size_t(maxBlock) : TDulmarHsFrameDecoder::kDefaultMaxPayload;
  SetConClass(atQel);
  settingsValid_ = enabled && portNumber != 0;
  return true;
}

void TConKorNavDulmarHsComms::SetActive(bool value) {
  if (value && !Active()) {
    LoadSettings();
    SetEnabled(settingsValid_);
    if (settingsValid_) {
      // Drops a frame left half received by an earlier session, which would otherwise be joined to
      // the new bytes.
      decoder_.Clear();
      port_->SetEvents(evRxChar | evError | evRx80Full);
      port_->Open();
    }
  } else if (!value && Active()) {
    port_->Close();
  }
  // Comes last because the tests above need Active() to still give the old state.
  TConNode::SetActive(value);
}

void TConKorNavDulmarHsComms::RxChar(uint32_t count) {
  if (count == 0) return;
  std::string bytes;
  const int32_t got = port_->Read(bytes, count);
  if (got <= 0) return;
  bytes.resize(size_t(got));
  Receive(bytes);
}

void TConKorNavDulmarHsComms::Receive(const std::string &bytes) {
  decoder_.Append(bytes, Now());
  // One delivery can complete several frames, or none, so the decoder is asked until it has no
  // whole frame left.
  while (decoder_.DecodeFrame(payload_, platform::ActiveClock().TickCount()))
    SendPayload(payload_, decoder_.FrameArrived());
}

void TConKorNavDulmarHsComms::SendPayload(const std::vector<uint8_t> &payload, TDateTime arrived) {
  TBasicConExchange *x = Connection();
  if (!x) return;
  const size_t partSize = kornavmsg::kMaxRawPart;
  if (payload.empty()) return;
  // Division rounded up, done before anything is sent so that the receiver never gets part of a
  // refused block. With 4096-byte parts, 524288 bytes make exactly 128 parts and pass; one byte
  // more makes 129 and is refused.
  if ((payload.size() + partSize - 1) / partSize > kMaxParts) {
    ++blocksRefused_;
    DebugLog("TConKorNavDulmarHsComms : Block of " + std::to_string(payload.size()) + " bytes Refused");
    return;
  }
  const TNodes nd = Node();
  const TDateTime stamp = arrived > 0 ? arrived : Now();
  part_.SetSrc(nd);
  part_.SetDest(nodes::Link);
  part_.SetType(mtKorNavDulmarHsData);
  part_.SetNode(nd);
  size_t at = 0;
  uint8_t number = 0;
  while (at < payload.size()) {
    const size_t n = std::min(partSize, payload.size() - at);
    part_.Resize(kMsgHdrLen + n);
    std::copy_n(payload.begin() + std::ptrdiff_t(at), n, part_.Data() + kMsgHdrLen);
    part_.SetLen(uint16_t(kMsgHdrLen + n));
    part_.SetStamp(stamp);
    const bool last = at + n >= payload.size();
    // A block of 10000 bytes goes out as 4096, 4096 and 1808 bytes with sequence bytes 0, 1 and
    // 0x82.
    part_.SetSeq(uint8_t(number | (last ? kSeqLast : 0)));
    x->Send(this, nd, part_, false);
    at += n;
    ++number;
  }
  ++blocksSent_;
}

TConNode *NewNavHubLink(TConQelGroup &group) { return new TConKorNavDulmarHsComms(&group); }
