/*
 * Keeps one outgoing TCP connection alive for as long as the client is active. A single socket
 * object serves every attempt; its signals lead to the virtual Connect, Disconnect and Error
 * methods, which create or free the packet processor and then call the owner's handlers. A drop or
 * a failed attempt ends in StartRetry, whose timer opens the socket again. The active flag decides
 * whether a retry may start, so it is cleared before the socket is closed.
 */
#include "core/remote/BasicClientSocket.h"

#include "core/base/Text.h"
#include "platform/Trace.h"

#include <QHostInfo>
#include <QTcpSocket>

TBasicClientSocket::TBasicClientSocket(QObject *Owner) : TComponent(Owner), socket_(new QTcpSocket(this)) {
  retryTimer_.setInterval(1000);
  connect(&retryTimer_, &QTimer::timeout, this, &TBasicClientSocket::RetryTick);
  connect(socket_, &QTcpSocket::connected, this, &TBasicClientSocket::SocketConnected);
  connect(socket_, &QTcpSocket::disconnected, this, &TBasicClientSocket::SocketDisconnected);
  connect(socket_, &QTcpSocket::errorOccurred, this, &TBasicClientSocket::SocketError);
  connect(socket_, &QTcpSocket::readyRead, this, [this] { ClientRead(this, socket_); });
  connect(socket_, &QTcpSocket::stateChanged, this, [](QAbstractSocket::SocketState s) {
    if (s == QAbstractSocket::ConnectingState) platform::Trace("TSockCon:Connecting");
  });
}

TBasicClientSocket::~TBasicClientSocket() {
  BeginDestroy();
  // A component coming apart reports nothing: its handlers may belong to
  // an owner that is coming apart too.
  OnConnect = nullptr;
  OnDisconnect = nullptr;
  OnError = nullptr;
  active_ = false;
  retryTimer_.stop();
  // Cut the signals before closing, or the abort would run Disconnect on an object being
  // destroyed. Since Disconnect no longer runs, the processor is deleted by hand below, while the
  // socket it is looked up from still exists.
  socket_->disconnect(this);
  CloseSocketNow(socket_);
  connected_ = false;
  delete TSocketPacketProcessor::FromSocket(socket_); // its own OnFree still runs
  delete socket_;
}

void TBasicClientSocket::SetActive(bool Value) {
  if (Value) {
    if (active_) return;
    // The name filled in here is kept, so Host() returns it afterwards. If the computer has no
    // name either, the client stays inactive.
    if (host_.empty()) host_ = UpperCase(QHostInfo::localHostName().toStdString());
    if (host_.empty()) return;
    active_ = true;
    OpenSocket();
  } else {
    if (!active_) return;
    // Cleared before the close: the disconnect that follows reaches StartRetry, which does nothing
    // for an inactive client.
    active_ = false;
    retryTimer_.stop();
    retryCount_ = 0;
    if (socket_->state() == QAbstractSocket::ConnectedState)
      socket_->disconnectFromHost(); // sends what is queued
    else
      socket_->abort();
  }
}

TSocketPacketProcessor *TBasicClientSocket::Processor() const {
  return connected_ ? TSocketPacketProcessor::FromSocket(socket_) : nullptr;
}

void TBasicClientSocket::OpenSocket() {
  // A socket still closing from an earlier SetActive(false) is left alone. If the client is active
  // again when that close ends, its disconnect starts the retry that opens it.
  if (socket_->state() != QAbstractSocket::UnconnectedState) return;
  // This computer named by its own name is reached through loopback, which
  // a server open to this computer only always listens on.
  QString target = QString::fromStdString(host_);
  if (SameText(host_, QHostInfo::localHostName().toStdString())) target = QStringLiteral("127.0.0.1");
  socket_->connectToHost(target, quint16(port_));
}

void TBasicClientSocket::StartRetry() {
  if (!active_ || retryTimer_.isActive()) return;
  platform::Trace("TSockCon:RetryDelay");
  // With the default interval of 1000 ms, the first tick lowers 2 to 1 and the second reaches 0
  // and opens the socket. A retry already pending is not prolonged.
  retryCount_ = kRetryTicks;
  retryTimer_.start();
}

void TBasicClientSocket::RetryTick() {
  if (retryCount_ > 0) --retryCount_;
  if (retryCount_ > 0) return;
  retryTimer_.stop();
  if (active_ && socket_->state() == QAbstractSocket::UnconnectedState) OpenSocket();
}

void TBasicClientSocket::SocketConnected() {
  connected_ = true;
  Connect(this, socket_);
}

void TBasicClientSocket::SocketDisconnected() {
  // Reports each established connection's end once.
  if (!connected_) return;
  connected_ = false;
  Disconnect(this, socket_);
}

void TBasicClientSocket::SocketError(QAbstractSocket::SocketError Error) {
  TErrorEvent event;
  if (!SocketErrorEventOf(Error, connected_, event)) return;
  int code = int(Error);
  this->Error(this, socket_, event, code);
}

void TBasicClientSocket::Connect(QObject *, QTcpSocket *Socket) {
  platform::Trace("TBasicClientSocket.Connect");
  SetNoDelay(Socket, true);
  // Created before the handler runs, so that the handler can already send through Processor().
  CreateProcessor(Socket);
  if (OnConnect) {
    // Calling a copy lets the handler replace or clear OnConnect while it is running.
    TSocketNotifyEvent handler = OnConnect;
    handler(this, Socket);
  }
}

void TBasicClientSocket::Disconnect(QObject *, QTcpSocket *Socket) {
  platform::Trace("TSockCon:Disconnected");
  FreeProcessor(Socket);
  if (OnDisconnect) {
    TSocketNotifyEvent handler = OnDisconnect;
    handler(this, Socket);
  }
  // Comes after the handler, so a handler that deactivates the client prevents the retry.
  StartRetry();
}

void TBasicClientSocket::Error(QObject *, QTcpSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode) {
  const bool close = ApplySocketErrorPolicy(ErrorEvent, ErrorCode, Socket->errorString().toStdString());
  // Closing an established connection runs Disconnect within this call, so OnDisconnect comes
  // before OnError.
  if (close) CloseSocketNow(Socket);
  if (OnError) {
    TSocketErrorEvent handler = OnError;
    handler(this, Socket, ErrorEvent, ErrorCode);
  }
  // A failed attempt is retried like a dropped connection, so that a
  // client whose server is down for a while finds it again.
  if (ErrorEvent == eeConnect || ErrorEvent == eeLookup) StartRetry();
}

void TBasicClientSocket::ClientRead(QObject *, QTcpSocket *Socket) {
  TSocketPacketProcessor::ReadSocket(Socket, "TBasicClientSocket");
}

TSocketPacketProcessor *TBasicClientSocket::CreateProcessor(QTcpSocket *Socket) {
  auto *p = new TSocketPacketProcessor(this, Socket);
  // The calls go through virtual methods, so a subclass receives messages by overriding them.
  p->OnControl = [this](TSocketPacketProcessor *Processor, ByteSpan Message) { ControlReceived(Processor, Message); };
  p->OnData = [this](TSocketPacketProcessor *Processor, TConMsg &Message) { DataReceived(Processor, Message); };
  return p;
}

void TBasicClientSocket::FreeProcessor(QTcpSocket *Socket) { delete TSocketPacketProcessor::FromSocket(Socket); }

void TBasicClientSocket::ControlReceived(TSocketPacketProcessor *, ByteSpan) {}

void TBasicClientSocket::DataReceived(TSocketPacketProcessor *, TConMsg &) {}
