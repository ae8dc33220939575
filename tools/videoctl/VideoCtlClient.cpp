/*
 * Builds video-control commands and sends them over a client socket. TWorldItems collects tagged
 * items in a byte buffer, the command functions wrap such bytes or a world name in a message, and
 * TVideoCtlClient carries it. Open must succeed before Send has a connection to use, and Flush
 * then waits for the socket to empty. Open and Flush run the Qt event loop while they wait, so
 * other handlers can run inside them.
 */
#include "VideoCtlClient.h"

#include "core/base/Bytes.h"
#include "core/remote/SocketPacketProcessor.h"
#include "video/VideoControlMsgs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

namespace videoctl {

void TWorldItems::I32(int32_t v) {
  uint8_t b[4];
  StoreLE(MutableByteSpan(b, 4), 0, v);
  bytes_.insert(bytes_.end(), b, b + 4);
}

void TWorldItems::F32(float v) {
  uint8_t b[4];
  StoreLE(MutableByteSpan(b, 4), 0, v);
  bytes_.insert(bytes_.end(), b, b + 4);
}

// The comma operator keeps the order of writing: tag, number, then three vectors, 1 + 4 + 36 = 41
// bytes. Items carry no length, so a reader depends on exactly this layout. Returning *this lets
// calls be chained.
TWorldItems &TWorldItems::MobilePose(int32_t mobile, TVec3f position, TVec3f direction, TVec3f up) {
  Tag(1), I32(mobile), Vec(position), Vec(direction), Vec(up);
  return *this;
}
TWorldItems &TWorldItems::CameraPose(int32_t mobile, int32_t camera, TVec3f position, TVec3f direction, TVec3f up,
                                     float field) {
  Tag(2), I32(mobile), I32(camera), Vec(position), Vec(direction), Vec(up), F32(field);
  return *this;
}
TWorldItems &TWorldItems::MobileLight(int32_t mobile, int32_t light, float intensity) {
  Tag(3), I32(mobile), I32(light), F32(intensity);
  return *this;
}
TWorldItems &TWorldItems::WorldLight(float intensity) {
  Tag(4), F32(intensity);
  return *this;
}
TWorldItems &TWorldItems::SelectMobileCamera(int32_t mobile, int32_t camera) {
  Tag(5), I32(mobile), I32(camera);
  return *this;
}
TWorldItems &TWorldItems::SelectMobile(int32_t mobile) {
  Tag(6), I32(mobile);
  return *this;
}
// The flag takes a single byte, which makes the item 14 bytes long; the cast of colour keeps its
// 32 bits.
TWorldItems &TWorldItems::Fog(bool enabled, float start, float end, uint32_t colour) {
  Tag(7), bytes_.push_back(enabled ? 1 : 0), F32(start), F32(end), I32(int32_t(colour));
  return *this;
}
TWorldItems &TWorldItems::Particles(bool enabled, int32_t density) {
  Tag(8), bytes_.push_back(enabled ? 1 : 0), I32(density);
  return *this;
}

namespace {
TConMsg VideoCommand(TNodes src, TNodes dest, uint8_t subType, const std::vector<uint8_t> &payload) {
  TConMsg m(kVideoCmdOffPayload + payload.size());
  m.SetSrc(src);
  m.SetDest(dest);
  m.SetType(mtVideoControlCommand);
  m.SetSeq(kSeqLast);
  m[kVideoCmdOffSubType] = subType;
  for (size_t i = 0; i < payload.size(); ++i) m[kVideoCmdOffPayload + i] = payload[i];
  return m;
}
} // namespace

// The name goes without a closing zero; its end is the end of the message.
TConMsg LoadSimulationCommand(TNodes src, TNodes dest, const std::string &worldName) {
  return VideoCommand(src, dest, vcLoadSimulation, std::vector<uint8_t>(worldName.begin(), worldName.end()));
}

TConMsg BackToVideoCommand(TNodes src, TNodes dest) { return VideoCommand(src, dest, vcBackToVideo, {}); }

TConMsg WorldUpdateCommand(TNodes src, TNodes dest, const TWorldItems &items) {
  // Works on a copy, so the closing 0 does not end up in items, which can be extended and sent
  // again. Item tags start at 1 and cannot be mistaken for it.
  std::vector<uint8_t> payload = items.Bytes();
  payload.push_back(0);
  return VideoCommand(src, dest, vcWorldUpdate, payload);
}

TVideoCtlClient::TVideoCtlClient(const std::string &host, int port, TNodes ownNode) : own_(ownNode) {
  SetHost(host);
  SetPort(port);
}

// Open casts the processor to TConSocketProcessor without a check, so the type made here and that
// cast must change together.
TSocketPacketProcessor *TVideoCtlClient::CreateProcessor(QTcpSocket *socket) {
  return new TConSocketProcessor(this, socket);
}

bool TVideoCtlClient::Open(int timeoutMs) {
  SetActive(true);
  const QDeadlineTimer deadline(timeoutMs);
  while (!Processor() && !deadline.hasExpired()) {
    // The connection is made by Qt events, so waiting without processing them would never see a
    // processor appear.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  auto *con = static_cast<TConSocketProcessor *>(Processor());
  if (!con) return false;
  // A head peer at our own node, master there, routes our messages to
  // their destination.
  TConControlRec rec = MakeControlRec(own_, concmd::Attach, 255);
  // Must be set before the record is sent. Open does not wait for an answer to it: true means
  // connected, with the attach request handed over.
  rec[kCtlOffConnectType] = rctHead;
  con->SendControlRec(rec);
  return true;
}

// Without a connection the message is dropped and the caller is not told.
void TVideoCtlClient::Send(const TConMsg &msg) {
  if (auto *p = Processor()) p->SendData(msg);
}

bool TVideoCtlClient::Flush(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // Socket() is asked again each round, since the events handled in the loop may end the
  // connection.
  while (Socket() && Socket()->bytesToWrite() > 0 && !deadline.hasExpired()) {
    Socket()->waitForBytesWritten(20);
    QCoreApplication::processEvents();
  }
  // True also when there is no socket. It says that Qt's write buffer is empty, not that the
  // window has received the commands.
  return !Socket() || Socket()->bytesToWrite() == 0;
}

} // namespace videoctl
