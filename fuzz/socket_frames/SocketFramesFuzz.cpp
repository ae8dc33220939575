// Fuzz target: the framing that cuts node messages and control records out
// of the TCP stream of an exchange connection (TConSocketProcessor), fed by
// a stand-in socket that hands the bytes over in chunks as the network
// would. The first input byte sets the handlers: bit 0 data is taken, bit 1
// control records are taken. After it, each control byte gives the length
// of the next chunk (bits 0-5, plus one; times 512 with bit 6) and, with bit
// 7, lets the queued delivery of data messages run after it.
//
// Every message handed on must be whole: its size is its length word, a
// data message at least a node message's header; no more is delivered than
// was received; the receive ring stays within its largest size.

#include "core/remote/SocketPacketProcessor.h"
#include "fuzz/FuzzSupport.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using fuzz_support::Require;

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_socket_frames"); }

// A connected socket whose received bytes are what the input gives it.
class StreamSocket : public QAbstractSocket {
public:
  StreamSocket() : QAbstractSocket(TcpSocket, nullptr) {
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    setSocketState(ConnectedState);
  }
  void Arrive(const uint8_t *bytes, size_t n) { pending_.append(reinterpret_cast<const char *>(bytes), n); }
  qint64 bytesAvailable() const override { return qint64(pending_.size() - at_); }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const size_t n = std::min(size_t(maxSize), pending_.size() - at_);
    std::memcpy(data, pending_.data() + at_, n);
    at_ += n;
    return qint64(n);
  }
  qint64 writeData(const char *, qint64 size) override { return size; }

private:
  std::string pending_;
  size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  EnsureApplication();
  StreamSocket socket;
  auto processor = std::make_unique<TConSocketProcessor>(nullptr, &socket);
  uint64_t fed = 0, delivered = 0;
  if (data[0] & 1) {
    processor->OnData = [&](TSocketPacketProcessor *, TConMsg &msg) {
      Require(msg.Size() >= kMsgHdrLen);
      Require(msg.Len() == msg.Size());
      delivered += kFrameHdrLen + msg.Size();
    };
  }
  if (data[0] & 2) {
    processor->OnControlRec = [&](TSocketPacketProcessor *, ByteSpan rec) {
      Require(rec.size() >= 2);
      Require(GetLE<uint16_t>(rec, 0) == rec.size());
      (void)ReadControlText(rec);
      delivered += kFrameHdrLen + rec.size();
    };
  }
  size_t at = 1;
  while (at < size) {
    const uint8_t control = data[at++];
    size_t n = size_t(control & 0x3F) + 1;
    if (control & 0x40) n *= 512;
    n = std::min(n, size - at);
    socket.Arrive(data + at, n);
    at += n;
    fed += n;
    processor->AddMessageToRing(&socket);
    if (control & 0x80) QCoreApplication::sendPostedEvents();
    Require(processor->RingCount() <= processor->RingCapacity());
    Require(processor->RingCapacity() <= kSocketRingSize);
    Require(delivered <= fed);
  }
  QCoreApplication::sendPostedEvents();
  Require(delivered <= fed);
  processor->ReleaseRing();
  processor.reset();
  return 0;
}
