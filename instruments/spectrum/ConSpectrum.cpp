#include "instruments/spectrum/ConSpectrum.h"

#include "core/base/Bytes.h"
#include "core/base/ProgramImage.h"
#include "core/exchange/ConExchange.h"

namespace {
constexpr int kSpectrumBoard = 0; // any board but 3: the 32 MHz clock
} // namespace

bool TSpectReplyRec::Read(ByteSpan body) {
  Points.clear();
  if (body.size() < 10) return false;
  StartWord = GetLE<uint32_t>(body, 0);
  StepWord = GetLE<uint32_t>(body, 4);
  Count = GetLE<uint16_t>(body, 8);
  const size_t fit = (body.size() - 10) / 3;
  const size_t n = std::min<size_t>(Count, fit);
  for (size_t i = 0; i < n; ++i) Points.push_back({body[10 + 3 * i], body[11 + 3 * i], body[12 + 3 * i]});
  return n == Count;
}

TConSpectrum::TConSpectrum(QObject *owner) : TConHead(owner) {
  request_ = TConMsg(kRequestLen);
  InitMsg(request_, kRequestLen);
  InitMsgType(request_, mtHeadCommand);
  request_.SetSrc(255);
  request_.SetSeq(0x80);
  MutableByteSpan b = request_.MutableBytes();
  b[kMsgHdrLen] = kSweepCommand;
  StoreLE<uint32_t>(b, 16, FreqToDdsWord(465000, kSpectrumBoard));
  StoreLE<uint32_t>(b, 24, FreqToDdsWord(2455000, kSpectrumBoard));
  StoreLE<uint32_t>(b, 20, (Word(24) - Word(16)) / 100);
  StoreLE<uint16_t>(b, 28, 31);
  StoreLE<uint16_t>(b, 30, 20);
  b[32] = 210;
  b[33] = 0;
  b[34] = 210;
  SetPoints(100);
}

TConSpectrum::~TConSpectrum() { SetActive(false); }

uint32_t TConSpectrum::Word(size_t offset) const { return GetLE<uint32_t>(request_.Bytes(), offset); }

void TConSpectrum::SetActive(bool value) {
  TBasicConExchange *x = Connection();
  if (!x || value == on_) return;
  on_ = value;
  if (!value) {
    // Out of every list: the heads' own nodes are their masters again.
    TConHead::SetActive(false);
    return;
  }
  SetPriority(kSweepPriority);
  // No head selected yet: the node stands at address 0, from where it
  // restarts the heads it hears.
  TConHead::SetNode(0);
  TConHead::SetActive(true);
  for (int a = kFirstHead; a <= kLastHead; ++a) x->AddNode(this, TNodes(a));
  TConHead::SetNode(0);
}

void TConSpectrum::SetNode(TNodes value) {
  if (value == Node()) return;
  // The node is registered at every head address already.
  TConHead::SetNode(value);
  // Selecting a head restarts it, so that it starts sweeping.
  if (value == 0) return;
  Reboot();
  DoParams();
}

void TConSpectrum::DoParams() {
  if (!Connection() || !IsRegistered() || Node() == 0 || !IsMaster()) return;
  request_.SetDest(Node());
  request_.SetNode(Node());
  pending_ = true;
}

void TConSpectrum::FlushPending() {
  TConHead::FlushPending();
  if (!IsMaster() || !pending_) return;
  pending_ = false;
  StampMsg(request_);
  SendToLink(request_);
  SendToSlaves(request_);
}

void TConSpectrum::Write(const TConMsg &msg) {
  const uint8_t type = msg.Type();
  if (type == mtHeadData || type == mtTestData) {
    // A head pinging during the sweep, the selected one still scanning
    // too: every head restarts (once for the reply, on its last part).
    if ((msg.Seq() & kSeqLast) && msg.Seq() != kSeqAbort) ResetHead(0);
    return;
  }
  if (Node() != 0 && msg.Src() == Node()) {
    TConHead::Write(msg);
    return;
  }
  // Nothing else of another head is the node's: its records and replies
  // would stand for the selected head's.
  if (type == mtAlive) Alive(msg, msg.Body());
}

void TConSpectrum::Alive(const TConMsg &msg, ByteSpan body) {
  if (Node() != 0 && msg.Src() == Node()) {
    TConHead::Alive(msg, body);
    return;
  }
  // Only the heads the node listens at, each by its own address.
  const TNodes src = msg.Src();
  if (src < kFirstHead || src > kLastHead || body.size() <= kAliveFlags) return;
  if (!(body[kAliveFlags] & kAliveParamsWanted)) {
    // Running: restarted, it comes back waiting for parameters.
    RebootOtherHead(src);
    return;
  }
  if (OnAlive) OnAlive(this, src, body);
}

void TConSpectrum::RebootOtherHead(TNodes nd) {
  TBasicConExchange *x = Connection();
  if (!x || NoReboot || !IsMaster() || x->FirstNodeAt(nd) != this) return;
  SendCommand(mtReBoot, nd);
}

void TConSpectrum::SpectrumData(const TConMsg &msg) {
  TSpectReplyRec rec;
  rec.Read(msg.Body());
  if (OnSpectrum) OnSpectrum(this, Node(), rec);
}

void TConSpectrum::SetStartFrequency(uint32_t hz) {
  StoreLE<uint32_t>(request_.MutableBytes(), 16, FreqToDdsWord(hz + kIntermediateHz, kSpectrumBoard));
}

void TConSpectrum::SetStopFrequency(uint32_t hz) {
  StoreLE<uint32_t>(request_.MutableBytes(), 24, FreqToDdsWord(hz + kIntermediateHz, kSpectrumBoard));
}

void TConSpectrum::SetPoints(uint32_t count) {
  if (count < 10) return;
  points_ = count;
  StoreLE<uint32_t>(request_.MutableBytes(), 20, (Word(24) - Word(16)) / count);
  DoParams();
}

void TConSpectrum::SetGain(int percent) {
  const uint8_t g = uint8_t(std::clamp(percent, 0, 100) * 255 / 100);
  request_.MutableBytes()[32] = g;
  request_.MutableBytes()[34] = g;
  DoParams();
}

void TConSpectrum::SetChannel2(bool on) {
  request_.MutableBytes()[33] = on ? 1 : 0;
  DoParams();
}
