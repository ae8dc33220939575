#include "core/remote/SocketPacketProcessor.h"

#include "platform/Clock.h"
#include "platform/Trace.h"

#include <QAbstractSocket>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// The socket's data slot: a dynamic property holding the processor.
constexpr const char *kSlotName = "_drosnaSocketProcessor";

void TraceF(const char *format, long a, long b) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  platform::Trace(text);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

int64_t PacketClockMs() { return platform::ActiveClock().MonotonicNs() / 1000000; }
} // namespace

TSocketPacketProcessor::TSocketPacketProcessor(QObject *Owner, QAbstractSocket *Socket)
    : owner_(Owner), socket_(Socket), pendingSinceMs_(PacketClockMs()), alive_(std::make_shared<bool>(true)) {
  if (socket_) socket_->setProperty(kSlotName, QVariant::fromValue<quintptr>(quintptr(this)));
  platform::Trace("TSocketPacketProcessor Create");
}

TSocketPacketProcessor::~TSocketPacketProcessor() {
  NotifyFree();
  if (socket_ && FromSocket(socket_) == this) socket_->setProperty(kSlotName, QVariant());
  // window_ goes with the processor, and with it every queued 2024 and 2025.
  platform::Trace("TSocketPacketProcessor Destroy");
}

void TSocketPacketProcessor::NotifyFree() {
  if (freeNotified_) return;
  freeNotified_ = true;
  *alive_ = false;
  if (OnFree) {
    TSocketFreeEvent handler = OnFree;
    handler(this, socket_);
  }
}

TSocketPacketProcessor *TSocketPacketProcessor::FromSocket(const QAbstractSocket *Socket) {
  if (!Socket) return nullptr;
  const QVariant v = Socket->property(kSlotName);
  return v.isValid() ? reinterpret_cast<TSocketPacketProcessor *>(v.value<quintptr>()) : nullptr;
}

void TSocketPacketProcessor::ReadSocket(QAbstractSocket *Socket, const char *reader) {
  TSocketPacketProcessor *processor = FromSocket(Socket);
  if (!processor) {
    platform::Trace(std::string(reader) + ".ClientRead : SockProcessor Not Assigned");
    return;
  }
  processor->AddMessageToRing(Socket);
}

bool TSocketPacketProcessor::SendBuffer(ByteSpan Message, char Marker) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState || Dropping()) return false;
  if (maxWriteBacklog_ > 0 && uint64_t(socket_->bytesToWrite()) > maxWriteBacklog_) {
    Drop("write backlog over " + std::to_string(maxWriteBacklog_) + " bytes");
    return false;
  }
  const uint16_t len = GetLE<uint16_t>(Message, 0);
  // A frame carries exactly the length word's bytes: a block shorter than
  // that, or one longer than any length word can describe (a long multibeam
  // message must be split by its sender), cannot be framed faithfully.
  if (Message.size() < 2 || len < 2 || Message.size() < len || Message.size() > kMaxFrameMsgLen) {
    TraceF("TSockProcessor.SendBuffer Bad Length %ld, block %ld", long(len), long(Message.size()));
    return false;
  }
  const char header[kFrameHdrLen] = {Marker, kHexDigits[(len >> 12) & 15], kHexDigits[(len >> 8) & 15],
                                     kHexDigits[(len >> 4) & 15], kHexDigits[len & 15]};
  qint64 sent = socket_->write(header, qint64(kFrameHdrLen));
  if (sent != qint64(kFrameHdrLen)) {
    TraceF("TSockProcessor.SendBuffer SendBuf Failed Sent %ld, wanted %ld", long(sent), long(kFrameHdrLen));
    return false;
  }
  sent = socket_->write(reinterpret_cast<const char *>(Message.data()), qint64(len));
  if (sent != qint64(len)) {
    TraceF("TSockProcessor.SendBuffer SendBuf Failed Sent %ld, wanted %ld", long(sent), long(len));
    return false;
  }
  return true;
}

void TSocketPacketProcessor::AddMessageToRing(QAbstractSocket *Socket) {
  if (Socket && Socket != socket_) return;
  if (!socket_ || reading_) return;
  for (;;) {
    const uint64_t before = bytesReceived_;
    reading_ = true;
    ReadSocket();
    reading_ = false;
    if (!Deliver(Phase::ReadEvent)) return;
    if (bytesReceived_ == before || !socket_ || socket_->bytesAvailable() <= 0) return;
    if (count_ > 0 && count_ == ring_.size()) {
      // Full at its largest: the head is a data message waiting for its queued delivery,
      // which takes the rest from the socket when it has made room.
      if (dataPosted_) return;
      // Cannot happen while the ring holds two maximal frames; never spin.
      Flush();
      platform::Trace("AddMessageToRing : Overrun, Flushed Ring");
    }
  }
}

void TSocketPacketProcessor::ReadSocket() {
  while (socket_->bytesAvailable() > 0) {
    if (count_ == ring_.size() && !GrowRing()) return;
    const size_t room = std::min(ring_.size() - count_, ring_.size() - writePos_);
    const qint64 n = socket_->read(reinterpret_cast<char *>(ring_.data() + writePos_), qint64(room));
    if (n <= 0) return;
    writePos_ = Wrap(writePos_ + size_t(n));
    count_ += size_t(n);
    bytesReceived_ += uint64_t(n);
    NotePending();
  }
}

bool TSocketPacketProcessor::GrowRing() {
  if (ring_.size() >= kSocketRingSize) return false;
  // Room for what is waiting at once, rather than doubling step by step.
  const size_t want = count_ + size_t(std::max<qint64>(socket_->bytesAvailable(), 1));
  size_t size = std::max(kSocketRingStart, 2 * ring_.size());
  while (size < want && size < kSocketRingSize) size *= 2;
  size = std::min(size, kSocketRingSize);
  std::vector<uint8_t> bigger(size);
  const size_t n = count_;
  if (n > 0) CopyOut(bigger.data(), n);
  ring_.swap(bigger);
  readPos_ = 0;
  writePos_ = n;
  count_ = n;
  return true;
}

void TSocketPacketProcessor::ReleaseRing() {
  if (count_ > 0 || ring_.empty()) return;
  std::vector<uint8_t>().swap(ring_);
  Flush();
}

void TSocketPacketProcessor::NotePending() {
  if (pending_) return;
  pending_ = true;
  pendingSinceMs_ = PacketClockMs();
}

bool TSocketPacketProcessor::FramePending(int64_t &SinceMs) const {
  SinceMs = pendingSinceMs_;
  return pending_;
}

bool TSocketPacketProcessor::Deliver(Phase phase) {
  while (NextMessageReady()) {
    if (phase == Phase::ReadEvent && PeekByte(0) == uint8_t(dataMarker_)) {
      if (OnData) {
        PostData();
        return true;
      }
      Skip(kFrameHdrLen + (PeekByte(5) | PeekByte(6) << 8)); // nobody takes data
      continue;
    }
    if (!DeliverOne()) return false;
  }
  // What is left is the start of a frame still on its way.
  if (count_ > 0) NotePending();
  return true;
}

bool TSocketPacketProcessor::DeliverOne() {
  const size_t len = PeekByte(5) | PeekByte(6) << 8;
  std::shared_ptr<bool> alive = alive_;
  if (PeekByte(0) == uint8_t(dataMarker_)) {
    if (!OnData) {
      Skip(kFrameHdrLen + len);
      return true;
    }
    if (len < kMsgHdrLen) {
      // Shorter than a node message's header: nothing could read it safely.
      TraceF("TSocketPacketProcessor Short Data Message %ld, need %ld", long(len), long(kMsgHdrLen));
      Skip(kFrameHdrLen + len);
      return true;
    }
    TConMsg msg(len);
    GetMessageFromRing(msg.Data(), len);
    TSocketDataEvent handler = OnData; // a handler may replace the event
    handler(this, msg);
  } else {
    if (!OnControl) {
      Skip(kFrameHdrLen + len);
      return true;
    }
    std::vector<uint8_t> block(len);
    GetMessageFromRing(block.data(), len);
    TSocketControlEvent handler = OnControl;
    handler(this, ByteSpan(block));
  }
  return *alive;
}

void TSocketPacketProcessor::PostData() {
  if (dataPosted_) return;
  dataPosted_ = true;
  QMetaObject::invokeMethod(
      &window_, [this] { WndProc(WM_SOCKET_DATA); }, Qt::QueuedConnection);
}

void TSocketPacketProcessor::RequestClose() {
  QMetaObject::invokeMethod(
      &window_, [this] { WndProc(WM_SOCKET_CLOSE); }, Qt::QueuedConnection);
}

void TSocketPacketProcessor::Drop(const std::string &Reason) {
  if (Dropping()) return;
  dropReason_ = Reason.empty() ? std::string("dropped") : Reason;
  platform::Trace("TSocketPacketProcessor.Drop " + dropReason_);
  RequestClose();
}

void TSocketPacketProcessor::WndProc(int Msg) {
  switch (Msg) {
  case WM_SOCKET_DATA:
    dataPosted_ = false;
    // Control records behind the data go out in order too, rather than
    // waiting for more bytes that may never come.
    if (!Deliver(Phase::PostedData)) return;
    if (socket_ && socket_->bytesAvailable() > 0) AddMessageToRing(socket_);
    break;
  case WM_SOCKET_CLOSE:
    // May free this processor at once (the disconnect handler does):
    // nothing of it is touched afterwards. A dropped connection sends
    // nothing more: its backlog is what it is dropped for.
    if (QAbstractSocket *s = socket_) {
      if (Dropping())
        s->abort();
      else
        s->disconnectFromHost();
    }
    break;
  default:
    break;
  }
}

bool TSocketPacketProcessor::NextMessageReady() {
  for (;;) {
    while (count_ > 0 && PeekByte(0) != uint8_t(dataMarker_) && PeekByte(0) != uint8_t(controlMarker_)) Skip(1);
    if (count_ < kFrameHdrLen + 2) return false;
    const unsigned len = PeekByte(5) | PeekByte(6) << 8;
    // The digits must spell the length word exactly; a message shorter than
    // its own length word is no frame either.
    if (len >= 2 && PeekByte(1) == uint8_t(kHexDigits[(len >> 12) & 15]) &&
        PeekByte(2) == uint8_t(kHexDigits[(len >> 8) & 15]) && PeekByte(3) == uint8_t(kHexDigits[(len >> 4) & 15]) &&
        PeekByte(4) == uint8_t(kHexDigits[len & 15])) {
      if (count_ < len + kFrameHdrLen) return false;
      pending_ = false; // a frame is complete
      return true;
    }
    Skip(1);
  }
}

bool TSocketPacketProcessor::GetMessageFromRing(uint8_t *Block, size_t Size) {
  if (count_ < Size + kFrameHdrLen) {
    TraceF("GetMessageFrom Ring Asked for %ld Available %ld", long(Size), long(count_));
    return false;
  }
  const size_t len = PeekByte(5) | PeekByte(6) << 8;
  if (Size < len) {
    FlushNextMessage();
    return false;
  }
  Skip(kFrameHdrLen);
  CopyOut(Block, len);
  return true;
}

void TSocketPacketProcessor::FlushNextMessage() {
  platform::Trace("TSocketPacketProcessor.FlushNextMessage");
  if (count_ < kFrameHdrLen + 2) return;
  const size_t frame = kFrameHdrLen + (PeekByte(5) | PeekByte(6) << 8);
  if (count_ >= frame) Skip(frame);
}

void TSocketPacketProcessor::Skip(size_t n) {
  if (n >= count_) {
    Flush();
    return;
  }
  readPos_ = Wrap(readPos_ + n);
  count_ -= n;
}

void TSocketPacketProcessor::CopyOut(uint8_t *to, size_t n) {
  const size_t first = std::min(n, ring_.size() - readPos_);
  std::memcpy(to, ring_.data() + readPos_, first);
  if (n > first) std::memcpy(to + first, ring_.data(), n - first);
  Skip(n);
}

void TSocketPacketProcessor::Flush() { count_ = writePos_ = readPos_ = 0; }

// --- node-exchange control records ---

TConControlRec MakeControlRec(TNodes Node, uint8_t Command, uint8_t Value) {
  TConControlRec rec{};
  StoreLE(MutableByteSpan(rec), kCtlOffLen, uint16_t(kControlRecLen));
  rec[kCtlOffNode] = Node;
  rec[kCtlOffCommand] = Command;
  rec[kCtlOffValue] = Value;
  return rec;
}

TConSocketProcessor::TConSocketProcessor(QObject *Owner, QAbstractSocket *Socket)
    : TSocketPacketProcessor(Owner, Socket) {
  OnControl = [this](TSocketPacketProcessor *Sender, ByteSpan Record) { ControlHandler(Sender, Record); };
}

// The release handler (a peer detaching from it) still finds OnControlRec.
TConSocketProcessor::~TConSocketProcessor() { NotifyFree(); }

bool TConSocketProcessor::SendControlRec(TConControlRec &Record) {
  StoreLE(MutableByteSpan(Record), kCtlOffLen, uint16_t(kControlRecLen));
  return SendControl(ByteSpan(Record));
}

void TConSocketProcessor::ControlHandler(TSocketPacketProcessor *Sender, ByteSpan Record) {
  if (!OnControlRec) return;
  TConControlRecEvent handler = OnControlRec; // the handler may hand the processor on
  handler(Sender, Record);
}

bool SendControlText(TSocketPacketProcessor *Processor, uint8_t Command, TNodes Node, std::string_view Text) {
  if (!Processor || Text.empty() || Text.size() + kCtlOffText > kMaxFrameMsgLen) return false;
  std::vector<uint8_t> rec(Text.size() + kCtlOffText);
  StoreLE(MutableByteSpan(rec), kCtlOffLen, uint16_t(rec.size()));
  rec[kCtlOffNode] = Node;
  rec[kCtlOffCommand] = Command;
  std::memcpy(rec.data() + kCtlOffText, Text.data(), Text.size());
  return Processor->SendControl(ByteSpan(rec));
}

std::string ReadControlText(ByteSpan Record) {
  const size_t len = GetLE<uint16_t>(Record, kCtlOffLen);
  if (len <= kCtlOffText || Record.size() <= kCtlOffText) return {};
  const size_t n = std::min(len, Record.size()) - kCtlOffText;
  return std::string(reinterpret_cast<const char *>(Record.data() + kCtlOffText), n);
}

void SetNoDelay(QAbstractSocket *Socket, bool Enable) {
  if (Socket) Socket->setSocketOption(QAbstractSocket::LowDelayOption, Enable ? 1 : 0);
}
