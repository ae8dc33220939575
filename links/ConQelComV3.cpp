// The older V3 protocol of a serial interface-card line. The heads and the
// rest of the program still see V4 node messages only: every command written
// to the link is repacked as a V3 command record ("*" and hex, one line),
// one command is outstanding at a time (a 1000 ms reply timer), what cannot
// go yet waits as pending, and every reply line becomes the message a V4
// head would have sent. Command 32 moves the head to V4, and the link
// follows when it may switch modes.

#include "links/ConQelCom.h"

#include "core/exchange/ConExchange.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t kV3HeaderLen = 5;
constexpr size_t kParamRecordBytes = 52; // parameter block bytes sent with code 1
constexpr size_t kCmd12RecordBytes = 9;  // command-12 block bytes sent with code 12
constexpr size_t kAuxTextMax = TConQelCom::kV3AuxBlockLen - 3;
// Reply layout: byte 3 the head's node, byte 5 the code, payload from 6.
constexpr size_t kReplyOffNode = 3;
constexpr size_t kReplyOffCode = 5;
constexpr size_t kReplyOffPayload = 6;
constexpr size_t kVersionBodyLen = 11;
constexpr size_t kBBUserBodyLen = 250;
constexpr size_t kAuxReplyBodyLen = 103;
constexpr uint8_t kComV3ParamsWanted = 0x40;
constexpr uint8_t kComV3Configured = 0x80;

enum : uint8_t {
  kV3Poll = 0,
  kV3Params = 1,
  kV3Version = 2,
  kV3Reboot = 3,
  kV3BBUser = 4,
  kV3GetData = 10,
  kV3Cmd12 = 12,
  kV3Cmd15 = 15,
  kV3Aux = 17,
  kV3ToV4 = 32,
};

enum : uint8_t {
  kReplyHeadData = 1,
  kReplyVersion = 3,
  kReplyBusy = 4,
  kReplyAck = 5,
  kReplyNak = 6,
  kReplyBBUser = 8,
  kReplyAux = 10,
};

std::string WithCode(const char *format, int code) {
  char text[96];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

// Copies up to n bytes of src from `from`, as far as src reaches.
template <size_t N> void CopyFrom(std::array<uint8_t, N> &dest, size_t destAt, ByteSpan src, size_t from, size_t n) {
  if (from >= src.size() || destAt >= N) return;
  n = std::min({n, src.size() - from, N - destAt});
  std::copy_n(src.begin() + ptrdiff_t(from), n, dest.begin() + ptrdiff_t(destAt));
}

} // namespace

// --- State ---

void TConQelCom::PrepareV3() {
  v3ReplyTimer_->stop();
  v3Pending_.params = v3Pending_.cmd12 = v3Pending_.getData = v3Pending_.aux = false;
  v3Waiting_ = false;
  v3AliveFlags_ = kComV3ParamsWanted;
  v3Partial_.clear();
}

void TConQelCom::V3Unexpected(const std::string &what) { DebugLog("TConQelCom V3: " + what); }

// --- Commands ---

bool TConQelCom::SendV3Record(const std::vector<uint8_t> &record) {
  codec_.WriteString(EncodeV3Frame(record));
  v3Waiting_ = true;
  v3LastCmd_ = record[kV3HeaderLen];
  v3ReplyTimer_->start();
  return true;
}

std::vector<uint8_t> TConQelCom::V3Record(size_t argBytes) const {
  std::vector<uint8_t> r(kV3HeaderLen + argBytes, 0);
  StoreLE<uint16_t>(MutableByteSpan(r), 0, uint16_t(r.size()));
  r[2] = 1;
  r[3] = v3Address_;
  r[4] = 1;
  return r;
}

bool TConQelCom::V3Ready(const char *caller) {
  if (!v3Mode_) {
    DebugLog(std::string(caller) + " : Mode Must be V3");
    return false;
  }
  if (v3Waiting_) {
    DebugLog(WithCode("Send Command Failed, Waiting for Reply to cmd %d", v3LastCmd_));
    return false;
  }
  return true;
}

bool TConQelCom::SendCommandV3(uint8_t code) {
  if (!V3Ready("SendCommandV3")) return false;
  std::vector<uint8_t> r = V3Record(1);
  r[kV3HeaderLen] = code;
  const bool sent = SendV3Record(r);
  // The head now speaks V4: so does the line, when it may switch.
  if (code == kV3ToV4) SetV3Mode(false);
  return sent;
}

bool TConQelCom::SendHeadCommandV3(const uint8_t *bytes, size_t count) {
  if (!V3Ready("SendHeadCommandV3")) return false;
  std::vector<uint8_t> r = V3Record(count);
  std::copy_n(bytes, count, r.begin() + kV3HeaderLen);
  return SendV3Record(r);
}

bool TConQelCom::SendGetDataV3(uint32_t argument) {
  if (!V3Ready("SendGetDataV3")) return false;
  std::vector<uint8_t> r = V3Record(5);
  r[kV3HeaderLen] = kV3GetData;
  StoreLE<uint32_t>(MutableByteSpan(r), kV3HeaderLen + 1, argument);
  return SendV3Record(r);
}

// The writers that wait as pending while a reply is awaited.

void TConQelCom::V3SendParams() {
  if (v3Waiting_) {
    v3Pending_.params = true;
    return;
  }
  if (v3Pending_.cmd12) {
    // A command-12 block still waiting travels inside the parameters.
    std::copy_n(v3Cmd12_.begin() + 1, 4, v3Params_.begin() + 28);
    std::copy_n(v3Cmd12_.begin() + 5, 4, v3Params_.begin() + 32);
    v3Pending_.cmd12 = false;
  }
  v3Pending_.params = false;
  SendHeadCommandV3(v3Params_.data(), kParamRecordBytes);
}

void TConQelCom::V3SendCmd12() {
  if (v3Waiting_) {
    v3Pending_.cmd12 = true;
    return;
  }
  v3Pending_.cmd12 = false;
  SendHeadCommandV3(v3Cmd12_.data(), kCmd12RecordBytes);
}

void TConQelCom::V3SendAux() {
  if (v3Waiting_) {
    v3Pending_.aux = true;
    return;
  }
  v3Pending_.aux = false;
  // The text's own length word, held to what the block carries.
  const size_t n = std::min<size_t>(GetLE<uint16_t>(ByteSpan(v3Aux_), 1), kAuxTextMax);
  std::vector<uint8_t> bytes(3 + n);
  bytes[0] = kV3Aux;
  StoreLE<uint16_t>(MutableByteSpan(bytes), 1, uint16_t(n));
  std::copy_n(v3Aux_.begin() + 3, n, bytes.begin() + 3);
  SendHeadCommandV3(bytes.data(), bytes.size());
}

void TConQelCom::V3SendGetData() {
  if (v3Waiting_) {
    v3Pending_.getData = true;
    return;
  }
  v3Pending_.getData = false;
  SendGetDataV3(v3GetDataArg_);
}

void TConQelCom::V3SendPlain(uint8_t code, bool &pending) {
  if (v3Waiting_) {
    pending = true;
    return;
  }
  pending = false;
  SendCommandV3(code);
}

void TConQelCom::V3SendNextPending() {
  if (v3Waiting_) return;
  if (v3Pending_.params)
    V3SendParams();
  else if (v3Pending_.cmd12)
    V3SendCmd12();
  else if (v3Pending_.aux)
    V3SendAux();
  else if (v3Pending_.getData)
    V3SendGetData();
  else if (v3Pending_.cmd15)
    V3SendPlain(kV3Cmd15, v3Pending_.cmd15);
  else if (v3Pending_.cmd32)
    V3SendPlain(kV3ToV4, v3Pending_.cmd32);
}

// --- Translation of what the group writes ---

void TConQelCom::TranslateToV3(const TConMsg &msg) {
  if (msg.Size() < kMsgHdrLen || msg.Len() < kMsgHdrLen) return;
  const ByteSpan body = msg.Body();
  switch (msg.Type()) {
  case mtAuxData:
    v3Aux_.fill(0);
    v3Aux_[0] = kV3Aux;
    CopyFrom(v3Aux_, 1, body, 0, kV3AuxBlockLen - 1);
    V3SendAux();
    break;
  case mtReBoot:
    v3Address_ = msg.Node();
    SendCommandV3(kV3Reboot);
    break;
  case mtHeadCommand:
    V3HeadCommand(body);
    break;
  case mtSendVersion:
    SendCommandV3(kV3Version);
    break;
  case mtSendBBUser:
    SendCommandV3(kV3BBUser);
    break;
  case mtSendData:
    V3SendNextPending();
    v3GetDataArg_ = GetLE<uint32_t>(body, 0);
    V3SendGetData();
    break;
  default:
    V3Unexpected("unexpected message type " + std::to_string(msg.Type()));
    break;
  }
}

void TConQelCom::V3HeadCommand(ByteSpan body) {
  const uint8_t command = GetLE<uint8_t>(body, 0);
  switch (command) {
  case 1:
  case 29:
    v3Params_.fill(0);
    CopyFrom(v3Params_, 0, body, 0, kV3BlockLen);
    if (command == 29) v3Params_[0] = 1;
    V3SendParams();
    break;
  case 12:
    v3Cmd12_.fill(0);
    CopyFrom(v3Cmd12_, 0, body, 0, kV3BlockLen);
    V3SendCmd12();
    break;
  case 30: {
    auto b = [&](size_t i) { return GetLE<uint8_t>(body, i); };
    for (size_t i = 0; i < 4; ++i) v3Cmd12_[5 + i] = b(9 + i);
    const size_t k = (v3Params_[1] & 0x80) ? 1 : 0;
    if (v3Params_[3] == 5) {
      for (size_t i = 0; i < 4; ++i) v3Cmd12_[1 + i] = b(1 + 2 * i + k);
    } else {
      v3Cmd12_[1] = b(1 + k);
      v3Cmd12_[2] = b(3 + k);
      v3Cmd12_[3] = b(5);
      v3Cmd12_[4] = b(6);
    }
    v3Cmd12_[0] = kV3Cmd12;
    V3SendCmd12();
    break;
  }
  case 15:
    V3SendPlain(kV3Cmd15, v3Pending_.cmd15);
    break;
  case 32:
    V3SendPlain(kV3ToV4, v3Pending_.cmd32);
    break;
  default:
    V3Unexpected("Unexpected Head Command");
    break;
  }
}

// --- Replies ---

void TConQelCom::CommsRxV3(std::string_view line) {
  if (line.size() > kV3ReplyBufLen) {
    DebugLog("TConQelCom.CommsRxV3, Message too long");
    return;
  }
  // A reply is taken by its length word (the bytes before its line feed),
  // not by the line: a data byte 0x0A ends the line early, and the rest of
  // the reply follows as further lines. A reply begun more than a second
  // ago is not waited for any more.
  const int64_t nowMs = platform::ActiveClock().MonotonicNs() / 1000000;
  if (!v3Partial_.empty() && nowMs - v3PartialSinceMs_ > kV3PartialWaitMs) {
    ++badFrames_;
    v3Partial_.clear();
  }
  std::string_view reply = line;
  if (!v3Partial_.empty()) {
    v3Partial_.append(line);
    reply = v3Partial_;
  }
  const size_t want = GetLE<uint16_t>(AsBytes(reply), 0);
  // A reply too short to carry a reply code answers nothing.
  if (reply.size() <= kReplyOffCode || want <= kReplyOffCode) {
    if (reply.size() > 1) ++badFrames_; // not a lone line feed
    v3Partial_.clear();
    return;
  }
  if (reply.size() < want + 1) {
    // The line feed was the reply's own data: wait for the rest.
    if (v3Partial_.empty()) {
      v3Partial_.assign(line);
      v3PartialSinceMs_ = nowMs;
    }
    return;
  }
  // A line longer than its reply: the reply is what its word says.
  if (reply.size() > want + 1) ++badFrames_;
  const std::string whole(reply.substr(0, want));
  v3Partial_.clear();
  v3Idle_ = false;
  v3ReplyTimer_->stop();
  v3Waiting_ = false;
  if (Connection()) V3Reply(AsBytes(whole));
  V3SendNextPending();
}

void TConQelCom::V3Post(TNodes a, uint8_t type, ByteSpan body) {
  // A reply names its head: never every address (0) or the link side (255),
  // where the message would reach every node or come back as a command.
  if (a == nodes::All || a == nodes::Link) {
    V3Unexpected("reply from node " + std::to_string(a) + " dropped");
    return;
  }
  // A message holds at most 65535 bytes: a longer one would wrap its length
  // word and be read as a short message followed by garbage.
  if (kMsgHdrLen + body.size() > 0xFFFF) {
    ++badFrames_;
    V3Unexpected("reply of " + std::to_string(body.size()) + " bytes too long for a message, dropped");
    return;
  }
  TConMsg msg(kMsgHdrLen + body.size());
  msg.SetStamp(CurrentTime());
  msg.SetSrc(a);
  msg.SetDest(nodes::Link);
  ::InitMsgType(a, msg, type);
  std::copy(body.begin(), body.end(), msg.Data() + kMsgHdrLen);
  if (TBasicConExchange *x = Connection()) x->Send(this, proxyQel_ ? msg.Dest() : a, msg, false);
}

void TConQelCom::V3Reply(ByteSpan line) {
  const TNodes a = line[kReplyOffNode];
  const uint8_t code = line[kReplyOffCode];
  const ByteSpan payload = line.subspan(kReplyOffPayload);
  // A fixed-size record from a short line keeps zeros where the line ends.
  auto fixed = [&](size_t n) {
    std::vector<uint8_t> body(n, 0);
    std::copy_n(payload.begin(), std::min(n, payload.size()), body.begin());
    return body;
  };
  switch (code) {
  case kReplyHeadData: {
    const size_t n = std::min<size_t>(GetLE<uint16_t>(payload, 0), payload.size());
    V3Post(a, mtHeadData, payload.first(n));
    break;
  }
  case kReplyVersion:
    DebugLog("Post Version");
    V3Post(a, mtVersionData, fixed(kVersionBodyLen));
    break;
  case kReplyBusy:
    DebugLog(WithCode("BusyRep, LC=%d", v3LastCmd_));
    if (v3LastCmd_ == kV3GetData) v3Pending_.getData = true;
    break;
  case kReplyAck:
    DebugLog(WithCode("AckRep, LC=%d", v3LastCmd_));
    if (v3LastCmd_ == kV3Params) v3AliveFlags_ &= uint8_t(~kComV3ParamsWanted);
    break;
  case kReplyNak:
    DebugLog(WithCode("NakRep, LC=%d", v3LastCmd_));
    if (v3LastCmd_ == kV3Poll) {
      std::vector<uint8_t> body(8, 0);
      body[7] = v3AliveFlags_;
      DebugLog("Post Alive");
      V3Post(a, mtAlive, body);
    }
    break;
  case kReplyBBUser: {
    std::vector<uint8_t> body = fixed(kBBUserBodyLen);
    MutableByteSpan b(body);
    if (GetLE<uint16_t>(b, 88) == 0) {
      // An older head leaves its transducer values out: the line's own.
      std::fill(body.begin() + 82, body.begin() + 88, 0);
      for (size_t at : {88, 90, 92, 94}) StoreLE<uint16_t>(b, at, uint16_t(v3Txf_));
      for (size_t at : {96, 98}) StoreLE<uint16_t>(b, at, uint16_t(v3Slope_));
      std::fill(body.begin() + 100, body.begin() + 178, 0);
    }
    V3Post(a, mtBBUserData, body);
    v3AliveFlags_ |= kComV3Configured;
    DebugLog("Post BBUser");
    break;
  }
  case kReplyAux:
    DebugLog("Post AuxRep");
    V3Post(a, mtAuxData, fixed(kAuxReplyBodyLen));
    V3SendGetData();
    break;
  default:
    V3Unexpected("unexpected reply code " + std::to_string(code));
    break;
  }
}

void TConQelCom::V3ReplyTimeout() {
  v3Partial_.clear();
  v3AliveFlags_ = kComV3ParamsWanted;
  v3ReplyTimer_->stop();
  v3Waiting_ = false;
  codec_.ClearRx();
  DebugLog(WithCode("V3 TMO, No Reply to cmd %d", v3LastCmd_));
}

void TConQelCom::V3IdlePoll() {
  if (v3Idle_ && !v3Waiting_) SendCommandV3(kV3Poll);
  v3Idle_ = true;
}
