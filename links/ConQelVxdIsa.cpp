/*
 * Drives the older interface card by exchanging fixed-size records with its driver. Opening yields
 * a port handle that is stamped into the records that follow. Driver events reach the link's own
 * thread as queued node messages; WndProc hands them to QelMessage, ReadChannel fetches the
 * waiting bytes, and Process checks the nodes, notes the channel the sender was heard on and
 * passes the message to the exchange. Write looks up that same channel map to choose the command,
 * so what is received decides where later commands go. LAN writes alone wait in lanQ_, which
 * LanStatusEvent moves on.
 */
#include "links/ConQelVxdIsa.h"

#include "core/base/SysDefs.h"
#include "core/exchange/ConExchange.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char *kDriverName = "\\\\.\\QELV4.VXD";
constexpr const char *kDriverFile = "\\\\.\\QELV4";
// Record layout.
constexpr size_t kOffHandle = 0;
// The data area holds 253 bytes from offset 9, so it ends at 261 and the two-byte tag at 262
// closes the 264-byte record.
constexpr size_t kOffCode = 4;
constexpr size_t kOffSrc = 5;
constexpr size_t kOffDest = 6;
constexpr size_t kOffLen = 7;
constexpr size_t kOffData = 9;
constexpr size_t kOffTag = 262;
// Read only from the answer to the open command; in other records this offset is ordinary data.
constexpr size_t kOffCardKind = 41;
constexpr uint16_t kWriteTag = 1000;
constexpr uint16_t kYerkTag = 27;

enum : uint8_t {
  cmdOpen = 1,
  cmdClose = 2,
  cmdLanWrite = 3,
  cmdLanRead = 4,
  cmdAdcWrite = 7,
  cmdAdcRead = 8,
  cmdYerkWrite = 9,
  cmdYerkRead = 10,
  cmdAuxWrite = 11,
  cmdAuxRead = 12,
  cmdAuxRxFlush = 16,
  cmdComWrite = 17,
  cmdComRead = 18,
  cmdComRxFlush = 22,
  cmdV3Write = 23,
  cmdV3Read = 24,
  cmdV3RxFlush = 25,
  cmdDataLength = 27,
};

// The table below is indexed directly by channel code, so its rows must keep the order of
// TChannel.
struct TChannelCommands {
  uint8_t write, read, flush; // flush 0: the read length becomes 0
};
// By channel code 0..6.
constexpr TChannelCommands kCommands[] = {
    {0, 0, 0},
    {cmdLanWrite, cmdLanRead, 0},
    {cmdAuxWrite, cmdAuxRead, cmdAuxRxFlush},
    {cmdComWrite, cmdComRead, cmdComRxFlush},
    {cmdYerkWrite, cmdYerkRead, 0},
    {cmdAdcWrite, cmdAdcRead, 0},
    {cmdV3Write, cmdV3Read, cmdV3RxFlush},
};

constexpr TNodes kRelayNode = 249;
constexpr TNodes kHandController = 253;
constexpr TNodes kAdcNode = 251;
constexpr TNodes kComNode = 250;
constexpr TNodes kSplitQel = 254;
constexpr uint16_t kYerkAliveWord = 0x5678;
constexpr uint8_t kLanTxTimeout = 8;
constexpr uint8_t kLanTxDone = 12;
constexpr size_t kYerkOutLen = 22;

std::string Hex(intptr_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(v));
  return text;
}

// Shared by all links of the process, so that successive opens pass different numbers.
uint32_t nextWindowId = 1;

} // namespace

// --- The LAN write queue ---

void TLanWriteQ::Add(const std::vector<uint8_t> &record) {
  // A size of one after the push means nothing was outstanding, so the record goes at once. A
  // second record only waits here until the status event for the first one sends it.
  q_.push_back({record, 0});
  if (q_.size() == 1) SendFirst();
}

// The record stays in the queue after sending, because a time-out may need it again; only
// RemoveFirst, Retry or Clear takes it out.
void TLanWriteQ::SendFirst() {
  if (!q_.empty()) send_(q_.front().record);
}

void TLanWriteQ::RemoveFirst() {
  if (!q_.empty()) q_.pop_front();
}

bool TLanWriteQ::Retry() {
  if (q_.empty()) return false;
  // The first five time-outs raise the count to 1..5 and send the record again; the sixth makes it
  // 6 and drops it. The next record then goes out at once with its own count at 0, so one
  // unreachable head cannot block the queue.
  if (++q_.front().retries > kMaxRetries) {
    q_.pop_front();
    SendFirst();
    return true;
  }
  SendFirst();
  return false;
}

// --- The link ---

TConQelVxdIsa::TConQelVxdIsa(QObject *owner)
    : TConQelCard(owner, false), lanQ_([this](std::vector<uint8_t> &r) { return SendCommand(r); }) {
  // Exactly fills the 22 bytes of yerkOut_. The byte at index 6 starts as 1 and is cleared by the
  // first SendYerkRecord.
  const uint8_t defaults[kYerkOutLen] = {0x00, 0x03, 15, 0xFF, 0x0F, 1, 1, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 1, 0, 1, 0, 0};
  std::copy(std::begin(defaults), std::end(defaults), yerkOut_.begin());
}

TConQelVxdIsa::~TConQelVxdIsa() {
  BeginDestroy();
  // SetActive(false) returns early when the link never became active, though a driver may be
  // loaded after a failed port open. The CloseDriver that follows covers that case and does
  // nothing when the driver is already gone.
  TConQelVxdIsa::SetActive(false);
  CloseDriver();
}

// The position in the list is the command code, so 16 gives AuxRxFlush; a code past the end gives
// an empty text.
const char *TConQelVxdIsa::CommandName(uint8_t code) {
  static const char *const names[] = {
      "Null",       "OpenQel",   "CloseQel", "LanWrite",      "LanRead",       "LanTA",      "LanRxArmed", "AdcWrite",
      "AdcRead",    "YerkWrite", "YerkRead", "AuxWrite",      "AuxRead",       "AuxRxCount", "AuxTxCount", "AuxTxFree",
      "AuxRxFlush", "ComWrite",  "ComRead",  "ComRxCount",    "ComTxCount",    "ComTxFree",  "ComRxFlush", "V3Write",
      "V3Read",     "V3RxFlush", "OpenCom",  "ComReadCaskel", "ComWriteCaskel"};
  return code < std::size(names) ? names[code] : "";
}

// Only keeps the two values; they reach the driver with the next open record.
void TConQelVxdIsa::ReadDriverSettings(TRegistryCtrl &reg) {
  irq_ = reg.ReadInteger("System", "Irq", 0);
  ioBase_ = reg.ReadInteger("System", "IoBase", 0);
}

// The port must be open before the link registers, since registering makes it a target for Write.
// On the way out the driver closes first, so that no further event is handled while the link
// leaves its exchange.
void TConQelVxdIsa::SetActive(bool value) {
  if (value) {
    if (Active() || !Connection()) return;
    // The older driver exists only on the older family of the system: on
    // any other the link stays off and says nothing.
    if (!platform::ActiveCardDrivers().OldFamily()) return;
    if (!ReadSettings() || !LanEnabled()) return;
    OpenDriver();
    if (!portOpen_) return;
    SetEnabled(true);
    TConNode::SetActive(true);
    if (!Active()) return;
    // Starts the hand controller cycle: Process sends the next record after each accepted message
    // on that channel.
    SendYerkRecord();
    SendAdcRequest();
    return;
  }
  if (!Active()) return;
  CloseDriver();
  TConNode::SetActive(false);
  SetEnabled(false);
}

// Everything not set here is zero, including handle, length and tag, so a caller fills in only
// what its command needs.
std::vector<uint8_t> TConQelVxdIsa::Record(uint8_t code, TNodes src, TNodes dest) const {
  std::vector<uint8_t> r(kRecordLen, 0);
  r[kOffCode] = code;
  r[kOffSrc] = src;
  r[kOffDest] = dest;
  return r;
}

// The driver answers in the same buffer: callers read the handle, card kind or delivered length
// from the record afterwards. The handle is stamped at the moment of sending, so a record that
// waited in lanQ_ carries the current one.
bool TConQelVxdIsa::SendCommand(std::vector<uint8_t> &record) {
  if (!driver_) return false;
  StoreLE<uint32_t>(MutableByteSpan(record), kOffHandle, portHandle_);
  if (driver_->Control(kCommandIo, record)) return true;
  const char *name = CommandName(record[kOffCode]);
  DebugLog(std::string("TQelCard.Write Failed Cmd = ") + name + ", " + name +
           ", TB=" + std::to_string(bytesAnnounced_));
  return false;
}

void TConQelVxdIsa::OpenDriver() {
  if (!SettingsFound()) {
    DebugLog("No Valid Settings in registry");
    return;
  }
  if (driver_) return;
  // Numbering restarts with each opening: the first event is expected to carry 0.
  expectedSeq_ = lastSeq_ = 0;
  ResetStatus();
  ++generation_;
  // The callback keeps the number of its own opening. If it was made at 3 and CloseDriver has
  // since moved the count to 4, its late events no longer match and are dropped.
  const uint32_t gen = generation_;
  // The queued call returns to the driver at once and runs WndProc later from the link's event
  // loop. With the link as context object, Qt discards calls still pending when it is destroyed.
  platform::VxdPost post = [this, gen](uint32_t msg, uintptr_t w, intptr_t l) {
    QMetaObject::invokeMethod(
        this,
        [this, gen, msg, w, l] {
          if (gen != generation_) {
            DebugLog("Wiped UM_QELMESSAGE");
            return;
          }
          TNodeMessage m{msg, w, l};
          WndProc(m);
        },
        Qt::QueuedConnection);
  };
  int error = 0;
  platform::CardDrivers &drivers = platform::ActiveCardDrivers();
  driver_ = drivers.LoadVxd(kDriverName, post, error);
  // Records left from an earlier opening must not go out on the new port.
  lanQ_.Clear();
  if (!driver_) {
    // A driver left loaded is removed, so that the next start loads afresh.
    if (error == 50) drivers.UnloadVxd(kDriverFile);
    return;
  }
  std::vector<uint8_t> version(2, 0);
  driver_->Control(kVersionIo, version);

  std::vector<uint8_t> open = Record(cmdOpen, nodes::Link, nodes::Link);
  MutableByteSpan w(open);
  const ByteSpan rec = UserCfg().Body();
  // Byte 52 of the user record chooses between two parameter sets that lie two bytes apart. With
  // the second set, bytes 24, 36 and 14 are taken instead of 22, 34 and 12; byte 20 serves both.
  const size_t set = rec[52] ? 1 : 0;
  StoreLE<uint16_t>(w, kOffLen, 56);
  StoreLE<uint32_t>(w, 9, nextWindowId++);
  // The driver hands this number back with its events, and WndProc recognises them by it.
  StoreLE<uint32_t>(w, 13, kEventMessage);
  StoreLE<uint32_t>(w, 17, uint32_t(ioBase_));
  StoreLE<uint32_t>(w, 21, uint32_t(irq_));
  StoreLE<uint32_t>(w, 25, rec[22 + 2 * set]);
  StoreLE<uint32_t>(w, 29, rec[34 + 2 * set]);
  StoreLE<uint32_t>(w, 33, rec[12 + 2 * set]);
  StoreLE<uint32_t>(w, 37, rec[20]);
  // SendCommand stamps this field, so the open record goes out with handle 0 and the answer brings
  // the real one back at the same offset. A handle still 0 counts as a failed open.
  portHandle_ = 0;
  const bool ok = SendCommand(open);
  portHandle_ = GetLE<uint32_t>(ByteSpan(open), kOffHandle);
  cardKind_ = open[kOffCardKind];
  // Card kind 1 has a channel of its own for each of these nodes; kind 2 puts all three on V3.
  // With any other kind they stay unknown, and Write tries the serial channels for them.
  auto byKind = [&](uint8_t forKind1) -> uint8_t {
    return cardKind_ == 1 ? forKind1 : cardKind_ == 2 ? uint8_t(chV3) : uint8_t(chUnknown);
  };
  SetChannel(0, byKind(chLan));
  SetChannel(kHandController, byKind(chYerk));
  SetChannel(kAdcNode, byKind(chAdc));
  SetChannel(kComNode, chCom);
  portOpen_ = ok && portHandle_ != 0;
  if (!portOpen_) DebugLog("open Port Failed");
}

void TConQelVxdIsa::CloseDriver() {
  if (!driver_) return;
  // Must come before the driver is released, because SendCommand does nothing without it.
  std::vector<uint8_t> close = Record(cmdClose, nodes::Link, nodes::Link);
  // The port stays open while the answer still holds a handle.
  const bool ok = SendCommand(close);
  if (!ok || GetLE<uint32_t>(ByteSpan(close), kOffHandle) != 0) DebugLog("Failed to Close Port");
  portOpen_ = false;
  portHandle_ = 0;
  driver_.reset();
  // Events the closed driver posted are wiped when they arrive.
  ++generation_;
}

void TConQelVxdIsa::SendYerkRecord() {
  std::vector<uint8_t> r = Record(cmdYerkWrite, nodes::Link, kHandController);
  MutableByteSpan w(r);
  // The length counts three leading bytes and the 22 of yerkOut_, 25 in all.
  StoreLE<uint16_t>(w, kOffLen, 25);
  r[kOffData] = mtYerkReq;
  r[kOffData + 1] = kSeqLast;
  r[kOffData + 2] = kHandController;
  // Computed on yerkOut_ itself before the copy, so that a byte changed since the last send is
  // covered.
  SetYerkChecksum(MutableByteSpan(yerkOut_));
  std::copy(yerkOut_.begin(), yerkOut_.end(), r.begin() + kOffData + 3);
  StoreLE<uint16_t>(w, kOffTag, kYerkTag);
  if (!SendCommand(r)) DebugLog("Write Yerk Failed");
  // Only the first record the link ever sends asks for it.
  yerkOut_[6] = 0;
}

void TConQelVxdIsa::SendAdcRequest() {
  std::vector<uint8_t> r = Record(cmdAdcWrite, nodes::Link, kAdcNode);
  MutableByteSpan w(r);
  // Three leading bytes and one two-byte word.
  StoreLE<uint16_t>(w, kOffLen, 5);
  r[kOffData] = mtAdcReq;
  r[kOffData + 1] = kSeqLast;
  r[kOffData + 2] = kAdcNode;
  StoreLE<uint16_t>(w, kOffData + 3, 1000);
  if (!SendCommand(r)) DebugLog("Write Adc Failed");
}

// --- Writing ---

void TConQelVxdIsa::Write(const TConMsg &msg) {
  if (!IsMaster() || !portOpen_) return;
  const size_t len = msg.Len();
  // A record carries the message from its type byte on: a whole header is
  // needed, and the card takes at most 250 bytes.
  if (len < kMinCardMsg || len > kMaxCardMsg || len > msg.Size()) {
    CountBadMessage();
    return;
  }
  const TNodes d = msg.Dest();
  const uint8_t ch = Channel(d);
  // For a node not heard yet, the map entry is set to each candidate in turn and Write calls
  // itself, which ends the recursion because the channel is then known. Node 7 gets the message on
  // Aux and Com, a broadcast on LAN as well. The entry returns to unknown, so only a received
  // message settles the channel.
  if (ch == chUnknown) {
    DebugLog("TQelCard.Write Unknown ComDev on node " + std::to_string(d));
    if (d == nodes::All) {
      SetChannel(d, chLan);
      Write(msg);
    }
    SetChannel(d, chAux);
    Write(msg);
    SetChannel(d, chCom);
    Write(msg);
    SetChannel(d, chUnknown);
    return;
  }
  std::vector<uint8_t> r = Record(kCommands[ch].write, msg.Src(), d);
  MutableByteSpan w(r);
  // The record has its own source, destination and length, so the first 12 message bytes are left
  // out. A 40-byte message gives length 28, its bytes 12..39 going to record offsets 9..36;
  // Process adds the 12 back.
  StoreLE<uint16_t>(w, kOffLen, uint16_t(len - 12));
  std::copy(msg.Data() + 12, msg.Data() + len, r.begin() + kOffData);
  StoreLE<uint16_t>(w, kOffTag, kWriteTag);
  if (ch == chLan) {
    if (relay_) {
      // Through the relay node: the real destination rides in the node byte.
      r[kOffDest] = kRelayNode;
      r[kOffData + 2] = d;
    }
    lanQ_.Add(r);
  } else {
    SendCommand(r);
  }
  TConNode::Write(msg);
}

// --- Driver events ---

void TConQelVxdIsa::WndProc(TNodeMessage &message) {
  if (message.Msg == kEventMessage) {
    QelMessage(message.WParam, message.LParam);
    return;
  }
  TConNode::WndProc(message);
}

void TConQelVxdIsa::QelMessage(uintptr_t wParam, intptr_t lParam) {
  if (!portOpen_) {
    DebugLog("Message from closed port");
    return;
  }
  // The low byte of wParam is the event code and the next one its number: 0x0501 is event 1,
  // number 5.
  const uint8_t code = uint8_t(wParam & 0xFF);
  const uint8_t seq = uint8_t((wParam >> 8) & 0xFF);
  if (seq != expectedSeq_) {
    char text[96];
    std::snprintf(text, sizeof text, "Error : Missed a PostMessage Expected %d, Got %d, Last %d", expectedSeq_, seq,
                  lastSeq_);
    DebugLog(text);
    // Takes up the received number, so that one gap is logged once and not again for every later
    // event.
    expectedSeq_ = seq;
  }
  // The cast wraps 255 to 0, in step with the one-byte number in the event.
  expectedSeq_ = uint8_t(expectedSeq_ + 1);
  lastSeq_ = seq;
  const uint32_t waiting = uint32_t(lParam) & 0xFFFF;
  switch (code) {
  case 1:
    SetLanStatus(1);
    ReadChannel(chLan, waiting);
    break;
  case 2:
    ReadChannel(chAux, waiting);
    break;
  case 3:
    ReadChannel(chYerk, waiting);
    break;
  case 4:
    ReadChannel(chCom, waiting);
    break;
  case 5:
    ReadChannel(chV3, waiting);
    break;
  case 6:
    ReadChannel(chAdc, waiting);
    break;
  case 7:
    if (LanEnabled()) LanStatusEvent(uint8_t(lParam & 0xFF));
    break;
  case 8:
    DebugLog("DoAuxStat Lp " + Hex(lParam));
    break;
  case 9:
    DebugLog("DoComStat Lp " + Hex(lParam));
    break;
  case 10: {
    // Answers with a record that carries no data, only the announced count in its length field.
    std::vector<uint8_t> r = Record(cmdDataLength, nodes::Link, nodes::Link);
    StoreLE<uint16_t>(MutableByteSpan(r), kOffLen, uint16_t(waiting));
    SendCommand(r);
    break;
  }
  default:
    DebugLog("Error : Unknown Code form VXD");
    break;
  }
}

void TConQelVxdIsa::ReadChannel(uint8_t channel, uint32_t waiting) {
  bytesAnnounced_ += waiting;
  const bool framed = channel == chAux || channel == chCom || channel == chV3;
  // On the framed channels the announced count is five more than what is delivered: 45 waiting
  // means 40 expected. It is signed because a count below five goes negative, which no delivered
  // length can equal.
  const int expected = framed ? int(waiting) - 5 : int(waiting);
  std::vector<uint8_t> r = Record(kCommands[channel].read, nodes::Link, nodes::Link);
  MutableByteSpan w(r);
  bool flushed = false;
  // An announcement of 300 on Aux expects 295, more than the 253 a record holds, so the flush
  // command replaces the read. LAN has no flush command and gets a read of length 0 instead.
  if (expected > int(kMaxRecordData)) {
    flushed = true;
    if (kCommands[channel].flush != 0)
      r[kOffCode] = kCommands[channel].flush;
    else
      waiting = 0;
    DebugLog("Read Lan : Expect too big, Flushed");
  }
  StoreLE<uint16_t>(w, kOffLen, uint16_t(waiting));
  const bool ok = SendCommand(r);
  // The driver has replaced the requested length with the number of bytes it delivered.
  const int delivered = GetLE<uint16_t>(ByteSpan(r), kOffLen);
  char text[64];
  if (!ok || flushed) {
    DebugLog("Read Msg Failed/Flushed, Read " + std::to_string(delivered));
  } else if (delivered != expected) {
    std::snprintf(text, sizeof text, "ExpectLen <> Len Ex%d Le%d", expected, delivered);
    DebugLog(text);
  } else if (delivered <= 3) {
    std::snprintf(text, sizeof text, "ReadMsg TooSmall Ex%d Le%d", expected, delivered);
    DebugLog(text);
  } else if (size_t(delivered) > kMaxRecordData) {
    CountBadMessage();
  } else {
    Process(channel, r);
  }
}

void TConQelVxdIsa::Process(uint8_t channel, const std::vector<uint8_t> &record) {
  TNodes src = record[kOffSrc];
  const TNodes dest = record[kOffDest];
  const size_t n = GetLE<uint16_t>(ByteSpan(record), kOffLen);
  const uint8_t type = record[kOffData];
  const TNodes nodeByte = record[kOffData + 2];
  // A LAN message from the relay node with another node byte comes from a head behind it: source
  // 249 with node byte 7 is handled as node 7.
  const bool relayed = src == kRelayNode && channel == chLan && nodeByte != kRelayNode;
  if (relayed) src = nodeByte;
  // Checked before anything is learnt from the message.
  if (!AcceptNodes(src, nodeByte)) return;
  // Tests the source byte of the record, since src may already be the head. A message of the relay
  // node about itself switches relaying off again for later LAN writes.
  if (record[kOffSrc] == kRelayNode) relay_ = relayed;
  // Later writes to this node use the channel it was last heard on.
  SetChannel(src, channel);
  if (IsMaster()) {
    TConMsg msg(n + 12);
    msg.SetLen(uint16_t(n + 12));
    msg.SetStamp(CurrentTime());
    msg.SetSrc(src);
    msg.SetDest(dest);
    std::copy_n(record.begin() + kOffData, n, msg.Data() + 12);
    if (channel == chAux && src == kSplitQel && type == mtAuxData) {
      // The split box's aux string goes out again on the Com channel.
      msg.SetSrc(nodes::Link);
      msg.SetDest(kComNode);
      Write(msg);
    } else if (channel == chYerk && type == mtYerkData && GetLE<uint16_t>(msg.Bytes(), kMsgHdrLen) != kYerkAliveWord) {
      SetYerkStatus(1);
    } else if (TBasicConExchange *x = Connection()) {
      x->Send(this, src, msg, channel == chYerk);
    }
  }
  if (channel == chYerk) {
    if (type == mtTimeout) SetYerkStatus(1);
    if (type == mtYerkData) SetYerkStatus(2);
    SendYerkRecord();
  }
}

void TConQelVxdIsa::LanStatusEvent(uint8_t status) {
  if (status == kLanTxDone) {
    // The finished record must leave first, or SendFirst would send it a second time.
    lanQ_.RemoveFirst();
    lanQ_.SendFirst();
    return;
  }
  if (status == kLanTxTimeout) {
    DebugLog("TMO");
    SetLanStatus(kLanTxTimeout);
    DebugLog("Error : Lan Tx TMO");
    // The card gets a few more tries, then the write is given up.
    if (lanQ_.Retry())
      DebugLog("Error : Lan write dropped after " + std::to_string(TLanWriteQ::kMaxRetries) + " time-outs");
    return;
  }
  SetLanStatus(status);
  if (LanStatus() == kLanReset) ForgetLanNodes();
}
