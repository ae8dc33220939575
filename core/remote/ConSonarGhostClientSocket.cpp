/*
 * Answers a remote program in place of a sonar head, using what it overhears from the local one.
 * Write collects the local side: version, configuration, parameters and complete scan lines, which
 * go into a bounded queue. SocketData takes the remote side: its parameters, and its requests,
 * which are counted and start a timer. Each timer tick tries to build one reply from the queue
 * with ComposeReply and Merge, and Tick sends an alive message in periods without a reply. The two
 * parameter blocks stay separate, because the reply takes its shape from the remote one and its
 * sector from the local one.
 */
#include "core/remote/ConSonarGhostClientSocket.h"

#include "core/base/Arith.h"
#include "core/exchange/ConExchange.h"
#include "core/base/SysDefs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Offsets of a head-data reply that the ghost reads and writes.
constexpr size_t kOffBodyLen = 15;
constexpr size_t kOffControls = 20;
constexpr size_t kOffRange = 22;
constexpr size_t kOffLeftLim = 37;
constexpr size_t kOffRightLim = 39;
constexpr size_t kOffStep = 41;
constexpr size_t kOffBearing = 42;
constexpr size_t kOffBins = 44;
constexpr size_t kOffSamples = 46;

// Parameter block bytes.
constexpr size_t kParChannel = 0; // bit 7 the channel, bit 1 a display flag
constexpr size_t kParMerge = 1;   // bit 1: merge queued lines
constexpr size_t kParRange = 21;  // word
constexpr size_t kParLeft = 23;   // word, 1/16 gradian
constexpr size_t kParRight = 25;  // word
constexpr size_t kParStep = 36;
constexpr size_t kParBins = 39; // word
constexpr size_t kGainsAt = 51;
constexpr size_t kGainsLen = 16;

// Reads a low-byte-first word: bytes 0x34, 0x12 give 0x1234. The offset must leave room for the
// second byte.
uint16_t Word(const TConSonarGhostClientSocket::TParams &p, size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }

// The size is tested first so that the bin count at offset 44 can be read at all. A line of 200
// bins needs 246 bytes; one with no bins passes at 46.
bool BinsInsideMessage(TConMsg &m) {
  return m.Size() >= kOffSamples && m.Type() == mtHeadData &&
         kOffSamples + GetLE<uint16_t>(m.Bytes(), kOffBins) <= m.Size();
}

} // namespace

TConSonarGhostClientSocket::TConSonarGhostClientSocket(QObject *owner)
    : TServerGhostClient(owner), version_(kVersionRecLen), user_(kBBUserRecLen), reply_(kReplyHdrLen),
      alive_(kAliveLen) {
  // Only the parts of the reply that stay the same are set here; ComposeReply fills in the rest
  // for each reply.
  reply_.SetType(mtHeadData);
  reply_.SetDest(nodes::Link);
  reply_.SetSeq(kSeqLast);
  reply_[17] = 2;
  reply_[18] = 0x10;
  reply_[19] = 0;
  StoreLE(reply_.MutableBytes(), kOffControls, uint16_t(0x2007));
  alive_.SetType(mtAlive);
  alive_.SetSrc(nodes::Link);
  alive_.SetSeq(kSeqLast);
  replyTimer_.setSingleShot(false);
  connect(&replyTimer_, &QTimer::timeout, this, &TConSonarGhostClientSocket::ReplyTimerTick);
}

TConSonarGhostClientSocket::~TConSonarGhostClientSocket() {
  BeginDestroy();
  replyTimer_.stop();
  SetActive(false);
}

void TConSonarGhostClientSocket::SetActive(bool value) {
  // Stopped first, so no reply tick can come once the node is inactive.
  if (!value) replyTimer_.stop();
  TServerGhostClient::SetActive(value);
}

bool TConSonarGhostClientSocket::TakeParams(const TConMsg &msg, TParams &into) {
  // The sonar node's command holds its 67-byte record and ends one byte
  // short of the block: the high byte of the second word reads as 0.
  if (msg.Size() < kMinParamMsgLen) return false;
  // An 83-byte command gives 67 bytes and one zero; from 84 bytes on, the whole block is copied. A
  // shorter command is refused above and leaves the old block untouched.
  const size_t n = std::min(kParamLen, msg.Size() - kParamMsgOffset);
  std::memcpy(into.data(), msg.Data() + kParamMsgOffset, n);
  std::fill(into.begin() + std::ptrdiff_t(n), into.end(), uint8_t(0));
  return true;
}

void TConSonarGhostClientSocket::TakeGains(const TConMsg &msg, TParams &into) {
  // Needs 32 bytes: 16 before the gains and the 16 gains, which replace bytes 51 to 66 of the
  // block. A shorter message changes nothing.
  if (msg.Size() < kParamMsgOffset + kGainsLen) return;
  std::memcpy(into.data() + kGainsAt, msg.Data() + kParamMsgOffset, kGainsLen);
}

// Must run after either parameter block changes, since it combines both. Bit 1 of the controls
// word comes from the local block, so 0x2007 becomes 0x2005 when that bit is clear. The step
// threshold is the larger of the two steps: 8 and 16 give 16.
void TConSonarGhostClientSocket::RecomputeLimits() {
  uint16_t controls = GetLE<uint16_t>(reply_.Bytes(), kOffControls);
  controls = uint16_t((controls & ~0x0002u) | (p1_[kParChannel] & 0x02u));
  StoreLE(reply_.MutableBytes(), kOffControls, controls);
  stepThreshold_ = std::max(p2_[kParStep], p1_[kParStep]);
}

void TConSonarGhostClientSocket::Write(const TConMsg &msg) {
  switch (msg.Type()) {
  case mtVersionData:
    if (msg.Size() >= kVersionRecLen) std::memcpy(version_.Data(), msg.Data(), kVersionRecLen);
    break;
  case mtBBUserData:
    if (msg.Size() >= kBBUserRecLen) {
      std::memcpy(user_.Data(), msg.Data(), kBBUserRecLen);
      // Also the gate for version and data requests: the remote program gets none of these answers
      // before a full configuration record has been seen.
      configSeen_ = true;
    }
    break;
  case mtHeadCommand:
    if (msg.Size() <= kOffBodyLen) break;
    if (msg[kOffBodyLen] == kSubParams) {
      if (TakeParams(msg, p1_)) RecomputeLimits();
    } else if (msg[kOffBodyLen] == kSubGains) {
      TakeGains(msg, p1_);
    }
    break;
  case mtHeadData:
    // True once the parts received make up a whole message. The line is copied because the check
    // may change it.
    if (lan_.AddPart(msg)) {
      TConMsg line = lan_.Msg();
      // The check runs before the bin test, so the test sees the message as the check left it.
      if (scanLineCheck_ ? scanLineCheck_(line) && BinsInsideMessage(line) : BinsInsideMessage(line)) {
        // A full queue drops its oldest line, so memory stays bounded when the remote program asks
        // for nothing.
        if (queue_.size() >= kMaxQueued) queue_.pop_front();
        queue_.push_back(std::move(line));
      }
    }
    break;
  default:
    break;
  }
  // Calls the node's own Write and bypasses the relaying one of the basic peer, so local traffic
  // is not passed on to the remote program.
  TConNode::Write(msg);
}

void TConSonarGhostClientSocket::SocketData(const TConMsg &Msg) {
  switch (Msg.Type()) {
  case mtReBoot:
    // Back to the starting state: parameters wanted, no requests and no queued lines. The timer
    // may still run; its next tick finds nothing pending and stops it.
    headState_ = kStateParamsWanted;
    pending_ = 0;
    queue_.clear();
    break;
  case mtHeadCommand:
    if (Msg.Size() <= kOffBodyLen) break;
    if (Msg[kOffBodyLen] == kSubParams) {
      if (TakeParams(Msg, p2_)) {
        headState_ &= uint8_t(~kStateParamsWanted);
        RecomputeLimits();
      }
    } else if (Msg[kOffBodyLen] == kSubGains) {
      TakeGains(Msg, p1_); // as for the local head's traffic
    }
    break;
  case mtSendVersion:
    if (configSeen_) SendToRemote(version_);
    break;
  case mtSendBBUser:
    if (configSeen_) {
      SendToRemote(user_);
      // This value includes the parameters-wanted bit, so Tick reports the master state until a
      // parameter command arrives and leaves 0x80.
      headState_ = 0xC0;
    }
    break;
  case mtSendData:
    if (!configSeen_) break;
    // At most two requests are held, and further ones are absorbed, so a remote program that asks
    // faster than lines arrive builds up no backlog.
    pending_ = std::min(pending_ + 1, 2);
    if (!replyTimer_.isActive()) {
      // A zero range word would make the timer spin: one millisecond at least.
      replyTimer_.setInterval(std::max(1, Word(p2_, kParRange) / 10));
      replyTimer_.start();
    }
    break;
  default:
    break;
  }
}

void TConSonarGhostClientSocket::ReplyTimerTick() {
  // Nothing asked for (a reboot dropped the requests): no reply goes out.
  if (pending_ <= 0) {
    replyTimer_.stop();
    return;
  }
  // With nothing to send, the request stays pending and the timer keeps running, so the next tick
  // tries again.
  if (!ComposeReply()) return;
  // Tested before the count goes down: with two pending the timer runs on for the second reply,
  // with one it stops.
  if (pending_ < 2) replyTimer_.stop();
  --pending_;
  // Keeps the next Tick from sending an alive message.
  sent_ = true;
  SendToRemote(reply_);
}

// Resamples one line onto the reply's bins and keeps the larger value in each. The caller must
// have sized the reply for the bins and zeroed them before the first line.
void TConSonarGhostClientSocket::Merge(const TConMsg &line, uint16_t bins) {
  const uint32_t a = GetLE<uint16_t>(line.Bytes(), kOffBins);
  const uint32_t r = GetLE<uint16_t>(line.Bytes(), kOffRange);
  StoreLE(reply_.MutableBytes(), kOffBins, bins);
  if (r == 0 || bins == 0) return;
  // Source bins per reply bin. A line of 400 bins at range 100, asked for as 100 bins at range 50,
  // gives 50 * 400 / 100 / 100 = 2, so reply bin 10 reads source bin 20. At range 200 the step is
  // 8, and reply bins from 50 on lie past the line and read as 0.
  const float scale = float(double(Word(p2_, kParRange)) * a / r / bins);
  // Never past the line's own bins nor the message that holds them.
  const size_t avail = line.Size() > kOffSamples ? std::min<size_t>(a, line.Size() - kOffSamples) : 0;
  const uint8_t *src = line.Data() + kOffSamples;
  uint8_t *dst = reply_.Data() + kOffSamples;
  for (uint32_t i = 0; i < bins; ++i) {
    const int64_t index = Round(double(i) * double(scale));
    const uint8_t v = (index >= 0 && size_t(index) < avail) ? src[index] : 0;
    if (v > dst[i]) dst[i] = v;
  }
}

bool TConSonarGhostClientSocket::ComposeReply() {
  const uint16_t n = std::min(Word(p2_, kParBins), kMaxReplyBins);
  if (n == 0) return false;
  reply_.Resize(kReplyHdrLen + n);
  std::memset(reply_.Data() + kOffSamples, 0, n);

  bool merged = false;
  // Copies the values out, because the line is popped from the queue before the reply header is
  // written.
  auto remember = [this](const TConMsg &m) {
    lastBearing_ = GetLE<uint16_t>(m.Bytes(), kOffBearing);
    leftLimit_ = GetLE<uint16_t>(m.Bytes(), kOffLeftLim);
    rightLimit_ = GetLE<uint16_t>(m.Bytes(), kOffRightLim);
  };
  if (p2_[kParMerge] & 0x02) {
    const int32_t left = Word(p1_, kParLeft);
    const int32_t right = Word(p1_, kParRight);
    unsigned sum = 0;
    while (!queue_.empty()) {
      const TConMsg &m = queue_.front();
      if (!InCircularRange(left, right, GetLE<uint16_t>(m.Bytes(), kOffBearing))) {
        queue_.pop_front(); // outside the local head's sector: dropped
        continue;
      }
      sum += m[kOffStep];
      remember(m);
      Merge(m, n);
      queue_.pop_front();
      merged = true;
      // Lines are merged until their steps add up to the threshold: with 16 and lines of step 8,
      // two go into one reply. If the queue runs out earlier, what was merged is still sent.
      if (sum >= stepThreshold_) break;
    }
  } else if (!queue_.empty()) {
    const TConMsg &m = queue_.front();
    remember(m);
    // Without merging, one line makes the reply and its own controls word replaces the one kept in
    // the reply.
    StoreLE(reply_.MutableBytes(), kOffControls, GetLE<uint16_t>(m.Bytes(), kOffControls));
    Merge(m, n);
    queue_.pop_front();
    merged = true;
  }
  if (!merged) return false;

  // Channel 0 or 1 selects among paired fields of the remote block: for channel 1 the four bytes
  // from 7, bytes 52, 54 and 56, and the word at 61.
  const size_t c = p2_[kParChannel] >> 7;
  MutableByteSpan r = reply_.MutableBytes();
  reply_.SetSrc(Node());
  reply_.SetNode(Node());
  reply_.SetLen(uint16_t(n + kReplyHdrLen));
  // Counts from offset 15 to the end of the message: 46 - 15 = 31 header bytes plus the bins. The
  // cap on the bin count keeps both length words within 16 bits.
  StoreLE(r, kOffBodyLen, uint16_t(n + 31));
  StoreLE(r, kOffRange, Word(p2_, kParRange));
  std::memcpy(reply_.Data() + 24, p2_.data() + 3 + 4 * c, 4);
  reply_[28] = p2_[55 + c];
  StoreLE(r, 29, Word(p2_, 59 + 2 * c));
  reply_[31] = p2_[51 + c];
  reply_[32] = p2_[53 + c];
  StoreLE(r, 33, uint16_t(0));
  StoreLE(r, 35, Word(p2_, 37));
  StoreLE(r, kOffLeftLim, leftLimit_);
  StoreLE(r, kOffRightLim, rightLimit_);
  reply_[kOffStep] = stepThreshold_;
  StoreLE(r, kOffBearing, lastBearing_);
  StoreLE(r, kOffBins, n);
  StampMsg(reply_);
  return true;
}

void TConSonarGhostClientSocket::Tick() {
  if (!sent_) {
    alive_.SetDest(Node());
    alive_.SetNode(Node());
    alive_[15] = uint8_t(pending_);
    StoreLE(alive_.MutableBytes(), 16, MsOfDay());
    StoreLE(alive_.MutableBytes(), 20, uint16_t(0));
    alive_[22] = headState_;
    StampMsg(alive_);
    SendToRemote(alive_);
    // The address's nodes hear their list again, and the remote program its
    // master state, only while its parameters are wanted: a head node that
    // stays master after a list change hands its parameters over again
    // instead of asking for data, so a report every tick would keep the
    // remote program from ever asking.
    if (headState_ & kStateParamsWanted)
      if (TBasicConExchange *x = Connection()) x->ListChanged(Node());
  }
  // Reset on every tick, so a reply holds back the alive message for one tick only.
  sent_ = false;
}
