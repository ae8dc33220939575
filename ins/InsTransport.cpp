/*
 * Carries bytes between the INS link and either a serial port or a TCP socket. Arrivals go out
 * through OnBytes: the serial side reads on each receive event, the TCP side in chunks that pass
 * the reading and held flags. When a chunk leaves more behind, or a hold is released, the next
 * read is queued on the event loop.
 */
#include "ins/InsTransport.h"

#include "links/DcComPort.h"

TInsSerialTransport::TInsSerialTransport(TDcComPort &port) : port_(port) {
  port_.OnRxChar = [this](QObject *, uint32_t count) { RxChar(count); };
}

TInsSerialTransport::~TInsSerialTransport() { port_.OnRxChar = nullptr; }

bool TInsSerialTransport::IsOpen() const { return port_.IsOpen(); }

bool TInsSerialTransport::Write(std::string_view bytes) {
  if (!port_.IsOpen()) return false;
  // A short write counts as a failure, though part of the bytes may have gone out.
  return port_.WriteString(bytes) == int32_t(bytes.size());
}

void TInsSerialTransport::RxChar(uint32_t count) {
  if (count == 0) return;
  std::string s;
  // A negative result from Read becomes length 0, so a failed read hands on no bytes, while OnRead
  // still reports the announced count.
  s.resize(size_t(std::max(port_.Read(s, count), 0)));
  if (OnRead) OnRead(count);
  if (!s.empty() && OnBytes) OnBytes(s);
}

TInsTcpTransport::TInsTcpTransport(QObject *parent) : QObject(parent), socket_(this), connectTimer_(this) {
  socket_.setReadBufferSize(kReadChunk);
  connectTimer_.setObjectName(QStringLiteral("ConnectTimeoutTimer"));
  connectTimer_.setSingleShot(true);
  connect(&connectTimer_, &QTimer::timeout, this, [this] {
    if (socket_.state() != QAbstractSocket::ConnectedState) socket_.abort();
  });
  connect(&socket_, &QTcpSocket::connected, this, [this] {
    connectTimer_.stop();
    // Each connection starts unsuspended and unheld, whatever the last one left behind.
    reading_ = true;
    held_ = false;
    ++connects_;
    if (OnConnected) OnConnected();
    ReadyRead();
  });
  connect(&socket_, &QTcpSocket::disconnected, this, [this] {
    if (OnDisconnected) OnDisconnected();
  });
  connect(&socket_, &QTcpSocket::readyRead, this, &TInsTcpTransport::ReadyRead);
  connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
    if (OnError) OnError(socket_.errorString().toStdString());
  });
}

TInsTcpTransport::~TInsTcpTransport() {
  // The handlers go first, because abort() can report a disconnection and would call into an owner
  // that may be going away itself.
  OnConnected = nullptr;
  OnDisconnected = nullptr;
  OnError = nullptr;
  OnBytes = nullptr;
  socket_.abort();
}

bool TInsTcpTransport::Connecting() const {
  const auto s = socket_.state();
  return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState;
}

void TInsTcpTransport::Connect(const std::string &host, uint16_t port, int timeoutMs) {
  if (socket_.state() != QAbstractSocket::UnconnectedState) return;
  connectTimer_.start(timeoutMs);
  socket_.connectToHost(QString::fromStdString(host), port);
}

void TInsTcpTransport::Disconnect() {
  connectTimer_.stop();
  if (socket_.state() == QAbstractSocket::UnconnectedState) return;
  // abort() drops what was not read and reports the disconnection.
  socket_.abort();
}

bool TInsTcpTransport::Write(std::string_view bytes) {
  if (!Connected()) return false;
  return socket_.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

void TInsTcpTransport::SetReading(bool on) {
  reading_ = on;
  if (on) ReadyRead();
}

void TInsTcpTransport::SetHeld(bool on) {
  if (held_ == on) return;
  held_ = on;
  // Reading through the queue keeps OnBytes from running inside the caller's SetHeld.
  if (!on) QueueRead();
}

void TInsTcpTransport::QueueRead() {
  // One queued read is enough, since ReadyRead queues the next itself.
  if (readQueued_) return;
  readQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        readQueued_ = false;
        ReadyRead();
      },
      Qt::QueuedConnection);
}

void TInsTcpTransport::ReadyRead() {
  // OnBytes may suspend or hold the transport, so both flags are tested again after the chunk is
  // handed over.
  if (!reading_ || held_ || socket_.bytesAvailable() <= 0) return;
  const QByteArray bytes = socket_.read(kReadChunk);
  if (OnBytes && !bytes.isEmpty()) OnBytes(bytes.toStdString());
  // More than one chunk waiting: the rest in a later turn.
  if (reading_ && !held_ && socket_.bytesAvailable() > 0) QueueRead();
}
