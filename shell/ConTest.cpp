/*
 * Keeps one test-parameter command as a byte image and sends it to the head under test. Setters
 * write their field straight into the message and mark it pending, and the next flush sends it, so
 * several changes in a row cost one message. Incoming traffic runs through Write, which passes on
 * just the selected head's messages. Test replies from it reach OnTest as decoded records, while
 * ordinary head or spectrum data gets it reset.
 */
#include "shell/ConTest.h"

#include "core/base/Bytes.h"
#include "core/base/ProgramImage.h"
#include "core/base/SysDefs.h"
#include "core/exchange/ConExchange.h"

#include <algorithm>

namespace {

constexpr uint8_t kTestCommand = 16;
constexpr int kDdsBoard = 0; // the 32 MHz clock
// Body offsets of the test-parameter command.
constexpr size_t kTx1 = kMsgHdrLen + 1, kTx2 = kMsgHdrLen + 5, kMix1 = kMsgHdrLen + 9, kMix2 = kMsgHdrLen + 13;
constexpr size_t kInterval = kMsgHdrLen + 17;
constexpr size_t kGainL = kMsgHdrLen + 29, kChan2 = kMsgHdrLen + 30, kTvg = kMsgHdrLen + 31, kTx = kMsgHdrLen + 34,
                 kGainR = kMsgHdrLen + 37;
// The head's two transmit frequencies (kHz) in its configuration.
constexpr size_t kCfgTx1 = 88, kCfgTx2 = 90;

uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi) { return std::clamp(v, lo, hi); }

} // namespace

// Needs 526 bytes: 6 of header, 500 samples, then five little-endian detection times from offset
// 506. A longer body is accepted and its tail ignored; a shorter one leaves out untouched.
bool TTestReplyRec::FromBody(ByteSpan body, TTestReplyRec &out) {
  if (body.size() < kSize) return false;
  std::copy_n(body.begin(), out.Header.size(), out.Header.begin());
  std::copy_n(body.begin() + 6, kSamples, out.Samples.begin());
  for (size_t i = 0; i < kDetects; ++i) out.Detects[i] = GetLE<uint32_t>(body, 6 + kSamples + 4 * i);
  return true;
}

TConTest::TConTest(QObject *owner) : TConHead(owner), msg_(kMsgLen) {
  AutoSend = true;
  msg_.SetSrc(nodes::Link);
  msg_.SetType(mtHeadCommand);
  msg_.SetSeq(kSeqLast);
  MutableByteSpan b = msg_.MutableBytes();
  b[kMsgHdrLen] = kTestCommand;
  SetFrequency(1, 325000);
  SetFrequency(2, 325000);
  StoreLE<uint16_t>(b, kInterval, uint16_t(CountsToTicks(500)));
  StoreLE<uint16_t>(b, kMsgHdrLen + 19, uint16_t(CountsToTicks(1000)));
  StoreLE<uint16_t>(b, kMsgHdrLen + 21, uint16_t(CountsToTicks(100)));
  StoreLE<uint16_t>(b, kMsgHdrLen + 23, uint16_t(CountsToTicks(100)));
  StoreLE<int16_t>(b, kMsgHdrLen + 25, 1600);
  StoreLE<int16_t>(b, kMsgHdrLen + 27, 4800);
  // The two SetFrequency calls above go through SendParameters, so the mark is cleared here and a
  // new node starts with nothing to send.
  pending_ = false;
}

TConTest::~TConTest() { SetActive(false); }

void TConTest::SetActive(bool value) {
  if (!value) {
    TConHead::SetActive(false); // leaves every address
    return;
  }
  if (!Connection() || Active()) return;
  SetEnabled(true);
  SetPriority(255);
  // Head 1 until the window picks one (no restart for it).
  TConHead::SetNode(1);
  msg_.SetDest(1);
  msg_.SetNode(1);
  TConHead::SetActive(true);
  // Behind every head's own node, so that it hears them all.
  for (int nd = 2; nd <= kLastHead; ++nd) Connection()->AddNode(this, TNodes(nd));
}

void TConTest::SetNode(TNodes value) {
  TConHead::SetNode(value);
  msg_.SetDest(value);
  msg_.SetNode(value);
  Reboot();
}

// Only the head under test is this node's head; the others are heard for
// their alives, which the window lists.
void TConTest::Write(const TConMsg &msg) {
  if (msg.Src() != Node()) {
    if (msg.Type() == mtAlive && OnAlive) OnAlive(this, msg.Src(), msg.Body());
    return;
  }
  TConHead::Write(msg);
}

// Changes at the other addresses are dropped, since this node listens there without being that
// head's node.
void TConTest::ConNodeListChanged(TNodes nd) {
  if (nd == Node()) TConHead::ConNodeListChanged(nd);
}

void TConTest::SetFrequency(int channel, uint32_t hz) {
  // A transmit frequency of 325000 Hz gives a mix of 780000 Hz. The mixing limits are the transmit
  // limits plus kMixOffset, so the two stay 455 kHz apart even at the ends of the range.
  const uint32_t tx = Clamp(hz, kMinTx, kMaxTx);
  const uint32_t mix = Clamp(tx + kMixOffset, kMinMix, kMaxMix);
  MutableByteSpan b = msg_.MutableBytes();
  StoreLE<uint32_t>(b, channel == 2 ? kTx2 : kTx1, FreqToDdsWord(tx, kDdsBoard));
  StoreLE<uint32_t>(b, channel == 2 ? kMix2 : kMix1, FreqToDdsWord(mix, kDdsBoard));
  SendParameters();
}

uint32_t TConTest::GetFrequency(int channel) const {
  return DdsWordToFreq(GetLE<uint32_t>(msg_.Bytes(), channel == 2 ? kTx2 : kTx1), kDdsBoard);
}

void TConTest::SetChannel2(bool on) {
  msg_.MutableBytes()[kChan2] = on ? 1 : 0;
  SendParameters();
}

void TConTest::SetGainLeft(uint8_t gain) {
  msg_.MutableBytes()[kGainL] = gain;
  SendParameters();
}

void TConTest::SetGainRight(uint8_t gain) {
  msg_.MutableBytes()[kGainR] = gain;
  SendParameters();
}

void TConTest::SetTvgOn(bool on) {
  msg_.MutableBytes()[kTvg] = on ? 1 : 0;
  SendParameters();
}

void TConTest::SetTxOn(bool on) {
  msg_.MutableBytes()[kTx] = on ? 1 : 0;
  SendParameters();
}

void TConTest::SetSampleInterval(int32_t counts) {
  // The command holds the ticks of counts / 500. Integer division drops the rest, so 1250 counts
  // are stored as the ticks of 2.
  StoreLE<uint16_t>(msg_.MutableBytes(), kInterval, uint16_t(CountsToTicks(counts / 500)));
  SendParameters();
}

int32_t TConTest::TimeScale() const { return TicksToCounts(GetLE<uint16_t>(msg_.Bytes(), kInterval)) * 500; }

uint32_t TConTest::ConfigFrequency(int channel) const {
  // Other image kinds get 0 as well, which makes ConfigChannels answer 1 for them. A stored 325
  // becomes 325000 Hz.
  if (ImageKindOf(VersionInfo().Version) != 1) return 0;
  return uint32_t(GetLE<uint16_t>(UserCfg(), channel == 2 ? kCfgTx2 : kCfgTx1)) * 1000;
}

int TConTest::ConfigChannels() const { return ConfigFrequency(2) != 0 ? 2 : 1; }

void TConTest::SendParameters() {
  if (!ConfigValid || !AutoSend || Node() == 0 || !IsMaster()) return;
  msg_.SetDest(Node());
  msg_.SetNode(Node());
  pending_ = true;
}

void TConTest::FlushPending() {
  TConHead::FlushPending();
  // A node that is not master keeps its mark here and sends on a later flush, once it is master.
  if (!IsMaster() || !pending_) return;
  pending_ = false;
  SendToLink(msg_);
  SendToSlaves(msg_);
}

void TConTest::BBUser(const TConMsg &msg, ByteSpan body) {
  // The base goes first because the frequencies are then read through UserCfg(), not from body.
  // SetFrequency raises a stored 0 to the 10000 Hz minimum.
  TConHead::BBUser(msg, body);
  if (ImageKindOf(VersionInfo().Version) != 1) return;
  const uint32_t f1 = ConfigFrequency(1), f2 = ConfigFrequency(2);
  SetFrequency(1, f1);
  SetFrequency(2, f2);
}

// Head data means the head is not in test mode: restart it. Only the head
// under test; the others belong to their own nodes.
void TConTest::ResetHeadUnderTest(TNodes src) {
  if (src == Node()) ResetHead(Node());
}

void TConTest::HeadData(TConMsg &msg) { ResetHeadUnderTest(msg.Src()); }

void TConTest::SpectrumData(const TConMsg &msg) { ResetHeadUnderTest(msg.Src()); }

void TConTest::TestData(const TConMsg &msg) {
  TTestReplyRec rec;
  // Nothing is decoded without a listener, and a body under 526 bytes is dropped.
  if (OnTest && TTestReplyRec::FromBody(msg.Body(), rec)) OnTest(this, msg.Src(), rec);
}
