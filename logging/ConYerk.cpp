/*
 * Connects a control panel node to the message exchange. Alive messages and timeouts trigger a
 * prepared request record, and panel reports are decoded into knob, key and key-state callbacks.
 * Requests go out only once the node has been activated and has a connection, and the first one
 * sent carries a start flag that later ones lack.
 */
#include "logging/ConYerk.h"

#include "core/exchange/ConExchange.h"
#include "core/base/SysDefs.h"

namespace {

// Body offsets of a panel report.
constexpr size_t kOffSync = 0;
constexpr size_t kOffKeyStat = 2;
constexpr size_t kOffKeyDn = 4;
constexpr size_t kOffKeyUp = 6;
// Knob k is a signed 16-bit step count at 8 + 2k, so knob 3 starts at byte 14.
constexpr size_t kOffKnobs = 8;
// Knob steps: direction and width move four units per click.
constexpr int kKnobFactor[kReportedKnobs] = {1, 1, 1, 4, 4};

// Body byte of an alive message whose bit 0x40 asks for the request record.
constexpr size_t kAliveFlagsOff = kMsgHdrLen + 7;
constexpr uint8_t kAliveWantsRequest = 0x40;

// Body byte of the request that is 1 only in the first request sent.
constexpr size_t kRequestStartFlag = 6;

} // namespace

TConYerk::TConYerk(QObject *owner) : TConPublishedNode(owner), request_(kRequestLen) {
  SetNode(kYerkNode);
  SetPriority(128);
  SetConClass(atYerk);
  SetEnabled(true);

  ::InitMsg(kYerkNode, request_, uint16_t(kRequestLen));
  ::InitMsgType(kYerkNode, request_, mtYerkReq);
  MutableByteSpan body = request_.MutableBytes().subspan(kMsgHdrLen);
  StoreLE<uint16_t>(body, 0, 0x0300);
  body[2] = 15;
  StoreLE<uint16_t>(body, 3, 0x0FFF);
  body[5] = 1;
  body[kRequestStartFlag] = 1;
  const uint16_t steps[7] = {4, 4, 4, 4, 4, 1, 1};
  for (size_t i = 0; i < 7; ++i) StoreLE<uint16_t>(body, 7 + 2 * i, steps[i]);
  // Must follow the last change to the body; SendRequest repeats it because the start flag changes
  // later.
  SetYerkChecksum(body);
}

TConYerk::~TConYerk() { SetActive(false); }

void TConYerk::SetActive(bool value) {
  // Deactivating does not clear this, so it records that the node was active at least once.
  if (value) armed_ = true;
  TConNode::SetActive(value);
}

void TConYerk::Write(const TConMsg &msg) {
  switch (msg.Type()) {
  case mtAlive:
    // The size is tested before the flag byte is read.
    if (msg.Size() > kAliveFlagsOff && (msg[kAliveFlagsOff] & kAliveWantsRequest)) SendRequest();
    break;
  case mtYerkData:
    ProcessPanelData(msg);
    break;
  case mtTimeout:
    if (OnTimeout) OnTimeout(this);
    SendRequest();
    break;
  default:
    break;
  }
  // The base class sees each message, including those handled above.
  TConNode::Write(msg);
}

void TConYerk::SendRequest() {
  TBasicConExchange *x = Connection();
  // Leaving here keeps the start flag at 1 for the first request that really goes out.
  if (!armed_ || !x) return;
  MutableByteSpan body = request_.MutableBytes().subspan(kMsgHdrLen);
  SetYerkChecksum(body);
  x->Send(this, nodes::Link, request_, false);
  body[kRequestStartFlag] = 0;
}

void TConYerk::MakeActive() {
  if (TBasicConExchange *x = Connection()) x->MoveToFront(this, Node());
}

void TConYerk::ProcessPanelData(const TConMsg &msg) {
  // A short report is dropped whole, before the key words are read.
  if (msg.Size() < kMsgHdrLen + kPanelDataLen) {
    DebugLog("TConYerk: short panel data");
    return;
  }
  const ByteSpan body = msg.Body();
  const TButCodeSet keyStat = GetLE<uint16_t>(body, kOffKeyStat);
  const TButCodeSet keyDn = GetLE<uint16_t>(body, kOffKeyDn);
  const TButCodeSet keyUp = GetLE<uint16_t>(body, kOffKeyUp);

  if (GetLE<uint16_t>(body, kOffSync) != kPanelSync) {
    DebugLog("TConHead:Bad Yerk Sync");
  } else {
    bool knobsMoved = false;
    for (size_t i = 0; i < 2 * kReportedKnobs; ++i) knobsMoved |= body[kOffKnobs + i] != 0;
    if (keyDn != 0 || keyUp != 0 || knobsMoved) {
      if (OnYerkKnob)
        for (int k = 0; k < kReportedKnobs; ++k) {
          // A step of -2 on knob 3 is reported as -8.
          const int16_t change = int16_t(GetLE<int16_t>(body, kOffKnobs + 2 * size_t(k)) * kKnobFactor[k]);
          if (change != 0) OnYerkKnob(this, TPotCodes(k), change);
        }
      // One call per set bit, lowest first: 0x0005 reports codes 0 and 2. Presses come before
      // releases.
      if (OnYerkKey)
        for (int b = 0; b < kButCodeCount; ++b)
          if (keyDn & (1u << b)) OnYerkKey(this, TButCodes(b));
      if (OnYerkKeyUp)
        for (int b = 0; b < kButCodeCount; ++b)
          if (keyUp & (1u << b)) OnYerkKeyUp(this, TButCodes(b));
    }
  }
  // Also called when no key or knob changed.
  if (OnYerkKeyState) OnYerkKeyState(this, keyStat, keyDn, keyUp);
}
