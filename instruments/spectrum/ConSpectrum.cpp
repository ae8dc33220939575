#include "instruments/spectrum/ConSpectrum.h"

#include "core/base/Bytes.h"
#include "core/base/ProgramImage.h"
#include "core/exchange/ConExchange.h"

namespace {
constexpr int kSpectrumBoard = 0; // any board but 3: the 32 MHz clock
} // namespace

// Hears every head address at priority 0 and passes on the alives of heads
// other than the selected one.
class TSpectrumListener : public TConNode {
public:
  explicit TSpectrumListener(TConSpectrum *owner) : owner_(owner) {
    SetPriority(0);
    SetEnabled(true);
  }
  void Write(const TConMsg &msg) override {
    if (msg.Type() == mtAlive && msg.Src() != owner_->Node()) owner_->OtherAlive(msg);
  }

private:
  TConSpectrum *owner_;
};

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

TConSpectrum::TConSpectrum(QObject *owner) : TConHead(owner), listener_(std::make_unique<TSpectrumListener>(this)) {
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
  // A controller of the selected head like any window's head node; it
  // takes over no other head.
  SetPriority(128);
  SetPoints(100);
}

TConSpectrum::~TConSpectrum() { SetActive(false); }

uint32_t TConSpectrum::Word(size_t offset) const { return GetLE<uint32_t>(request_.Bytes(), offset); }

void TConSpectrum::ListenEverywhere(bool on) {
  TBasicConExchange *x = Connection();
  if (!x) return;
  if (on) {
    listener_->SetConnection(x);
    for (int a = kFirstHead; a <= kLastHead; ++a) x->AddNode(listener_.get(), TNodes(a));
  } else {
    x->RemoveNode(listener_.get());
  }
}

void TConSpectrum::SetActive(bool value) {
  if (!Connection() || value == on_) return;
  on_ = value;
  if (value) {
    // Registered at the selected head only (none at first).
    SetEnabled(Node() != 0);
    TConHead::SetActive(true);
    ListenEverywhere(true);
  } else {
    ListenEverywhere(false);
    TConHead::SetActive(false);
  }
}

void TConSpectrum::SetNode(TNodes value) {
  if (value == Node()) return;
  if (on_ && Active()) TConHead::SetActive(false);
  TConHead::SetNode(value);
  if (on_) {
    SetEnabled(value != 0);
    TConHead::SetActive(true);
  }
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

void TConSpectrum::Alive(const TConMsg &msg, ByteSpan body) {
  if (msg.Src() == Node()) TConHead::Alive(msg, body);
}

void TConSpectrum::OtherAlive(const TConMsg &msg) {
  // Every live head is offered; none but the selected one is ever reset.
  if (OnAlive) OnAlive(this, msg.Src(), msg.Body());
}

void TConSpectrum::HeadData(TConMsg &msg) {
  // The selected head still scanning: restart it into the sweep.
  if (msg.Src() == Node() && Node() != 0) ResetHead(Node());
}

void TConSpectrum::TestData(const TConMsg &msg) {
  if (msg.Src() == Node() && Node() != 0) ResetHead(Node());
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
