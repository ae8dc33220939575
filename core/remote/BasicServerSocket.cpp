/*
 * Listens for TCP connections, admits them by host and by count, and gives each admitted one a
 * packet processor that passes its messages to virtual methods. Accept applies the checks and adds
 * the socket to the connection list; SocketDisconnected is the single way off that list and
 * releases the processor and the socket. One timer, running only while there are connections,
 * watches for frames that do not complete, and another resumes accepting after a failure. The
 * error helpers at the top are free functions of their own. The allow-list also decides whether
 * the listener binds to loopback or to every interface.
 */
#include "core/remote/BasicServerSocket.h"

#include "core/base/Text.h"
#include "core/remote/EventLogThrottle.h"
#include "platform/Clock.h"
#include "platform/Trace.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

// Indexed by the error event, so the order must follow the values of TErrorEvent.
const char *const ErrorEventNames[kErrorEventCount] = {"General",    "Send",   "Receive", "Connect",
                                                       "Disconnect", "Accept", "Lookup"};

namespace {
// After a failed accept the server pauses; it takes connections again
// after this delay rather than never (or in a tight loop).
constexpr int kResumeAcceptMs = 1000;

// IPv4 peers of a dual-stack listener show as ::ffff:a.b.c.d.
QHostAddress Normalised(const QHostAddress &a) {
  bool ok = false;
  const quint32 v4 = a.toIPv4Address(&ok);
  return ok ? QHostAddress(v4) : a;
}
} // namespace

// False means there is nothing to report, and Event is then left unset. A remote close is such a
// case, because the disconnected signal already covers it.
bool SocketErrorEventOf(QAbstractSocket::SocketError Error, bool Connected, TErrorEvent &Event) {
  if (Error == QAbstractSocket::RemoteHostClosedError) return false;
  // Before a connection exists, a failure can only concern the attempt: the name lookup or the
  // connect.
  if (!Connected) {
    Event = Error == QAbstractSocket::HostNotFoundError ? eeLookup : eeConnect;
    return true;
  }
  switch (Error) {
  case QAbstractSocket::NetworkError:
  case QAbstractSocket::SocketTimeoutError:
  case QAbstractSocket::TemporaryError:
    Event = eeReceive;
    break;
  default:
    Event = eeGeneral;
    break;
  }
  return true;
}

// Returns whether the caller should close the connection, and sets the code to 0 for the events
// treated as handled. A socket timeout on an open connection, for example, maps to eeReceive: the
// code becomes 0 and the connection stays open. General and accept errors keep their code.
bool ApplySocketErrorPolicy(TErrorEvent Event, int &ErrorCode, const std::string &ErrorText) {
  const char *name = Event < kErrorEventCount ? ErrorEventNames[Event] : "General";
  platform::Trace(std::string("TBasicClientSocket Err EV=") + name + ", EC=" + ErrorText);
  switch (Event) {
  case eeSend:
  case eeReceive:
  case eeLookup:
    ErrorCode = 0;
    return false;
  case eeConnect:
  case eeDisconnect:
    ErrorCode = 0;
    return true;
  case eeGeneral:
  case eeAccept:
  default:
    return true;
  }
}

std::string PeerAddressText(const QAbstractSocket *Socket) {
  return Socket ? Normalised(Socket->peerAddress()).toString().toStdString() : std::string();
}

void CloseSocketNow(QAbstractSocket *Socket) {
  if (!Socket) return;
  // abort discards unsent data, so what the system will take at once is written first. abort also
  // emits disconnected during the call, so lists of sockets may change before this returns.
  if (Socket->state() == QAbstractSocket::ConnectedState) Socket->flush();
  Socket->abort();
}

TBasicServerSocket::TBasicServerSocket(QObject *Owner)
    : TComponent(Owner), server_(new QTcpServer(this)), frameTimer_(new QTimer(this)), resumeTimer_(new QTimer(this)),
      throttle_(new TEventLogThrottle(this)) {
  throttle_->OnLine = [this](const std::string &line) { LogEventLine(line); };
  connect(server_, &QTcpServer::newConnection, this, &TBasicServerSocket::Accept);
  connect(server_, &QTcpServer::acceptError, this, &TBasicServerSocket::AcceptError);
  frameTimer_->setObjectName(QStringLiteral("FrameTimer"));
  frameTimer_->setInterval(1000);
  connect(frameTimer_, &QTimer::timeout, this, &TBasicServerSocket::FrameTimerTick);
  resumeTimer_->setObjectName(QStringLiteral("ResumeAcceptTimer"));
  resumeTimer_->setSingleShot(true);
  resumeTimer_->setInterval(kResumeAcceptMs);
  connect(resumeTimer_, &QTimer::timeout, this, [this] {
    // The server may have been closed during the delay.
    if (server_ && server_->isListening()) server_->resumeAccepting();
  });
}

TBasicServerSocket::~TBasicServerSocket() {
  BeginDestroy();
  char text[256];
  std::snprintf(text, sizeof text, "%s Destroy %s, Active Connections %d", metaObject()->className(), Name().c_str(),
                ActiveConnections());
  platform::Trace(text);
  // A component coming apart reports nothing to its handlers (they may
  // belong to an owner coming apart too); the processors' own release
  // still runs, so that what hangs on a connection is freed with it.
  OnClientConnect = nullptr;
  OnClientDisconnect = nullptr;
  OnClientError = nullptr;
  OnClientRefused = nullptr;
  OnClientDropped = nullptr;
  OnEventLog = nullptr;
  // Cleared along with the handlers because it leads to LogEventLine, which would report on behalf
  // of a server being destroyed.
  throttle_->OnLine = nullptr;
  CloseAll();
  delete server_;
  // Active() and CloseAll() test this pointer, so they still work once the listener is gone.
  server_ = nullptr;
}

void TBasicServerSocket::SetPort(int Port) {
  // A change while listening is ignored; close the listener first.
  if (!server_->isListening()) port_ = Port;
}

// The port really in use. It differs from the configured one when that is 0 and the system picks a
// free port.
int TBasicServerSocket::ListeningPort() const { return server_->isListening() ? server_->serverPort() : 0; }

bool TBasicServerSocket::Open() {
  if (server_->isListening()) return true;
  // The binding is decided at this moment from the allow-list, so an entry for another computer
  // has to be there before the listener opens. AddAllowed handles names that resolve later.
  const QHostAddress where =
      AllowsOtherHosts() ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
  if (!server_->listen(where, quint16(port_))) {
    platform::Trace("TBasicServerSocket.Listen Failed " + std::to_string(port_) + " " +
                    server_->errorString().toStdString());
    return false;
  }
  platform::Trace("TBasicServerSocket.Listen " + std::to_string(server_->serverPort()));
  return true;
}

bool TBasicServerSocket::Active() const { return server_ && server_->isListening(); }

void TBasicServerSocket::CloseAll() {
  // Closing a connection reports its disconnect at once, which takes it
  // off the list.
  while (!connections_.empty()) {
    // Taken from the back afresh on each pass, since a handler may close further connections. Each
    // pass removes at least this socket, so the loop ends.
    QTcpSocket *s = connections_.back();
    CloseSocketNow(s);
    if (!connections_.empty() && connections_.back() == s) SocketDisconnected(s); // already unconnected
  }
  if (server_) server_->close();
  // What was counted and not yet written goes now; a server coming apart
  // tells nobody (its handlers may be gone).
  if (!Destroying()) throttle_->Flush();
}

QTcpSocket *TBasicServerSocket::Connection(int Index) const {
  return Index >= 0 && Index < int(connections_.size()) ? connections_[size_t(Index)] : nullptr;
}

void TBasicServerSocket::SetMaxWriteBacklog(size_t Bytes) {
  // Kept for connections still to come, which get it in ClientConnect; the loop updates the
  // present ones.
  maxWriteBacklog_ = Bytes;
  for (QTcpSocket *s : connections_)
    if (TSocketPacketProcessor *p = TSocketPacketProcessor::FromSocket(s)) p->SetMaxWriteBacklog(Bytes);
}

void TBasicServerSocket::SetAllowedHosts(const QList<QHostAddress> &Hosts, bool ThisComputer) {
  allowedHosts_.clear();
  // Stored in the same form as the peers they are compared with, so an IPv4 host also matches when
  // it arrives through a dual-stack listener.
  for (const QHostAddress &h : Hosts) allowedHosts_.append(Normalised(h));
  allowThisComputer_ = ThisComputer;
}

void TBasicServerSocket::SetAllowedHostNames(const std::vector<std::string> &Hosts) {
  hostNames_ = Hosts;
  allowedNamed_.clear();
  // Marks the lookups of this call. If the list is set again while a lookup is running, the
  // counter moves from, say, 1 to 2, and the late answer carrying 1 is thrown away instead of
  // adding a host from the old list.
  const int generation = ++lookups_;
  const std::string ownName = QHostInfo::localHostName().toStdString();
  QList<QHostAddress> now;
  for (const std::string &h : Hosts) {
    const std::string host = Trim(h);
    // This computer needs no entry, because AddAllowed always admits it through the flag.
    if (host.empty() || SameText(host, ownName) || SameText(host, "localhost")) continue;
    QHostAddress a;
    if (a.setAddress(QString::fromStdString(host))) {
      now.append(a);
      continue;
    }
    // Passing this as the context means that Qt does not call back once the server is destroyed.
    QHostInfo::lookupHost(QString::fromStdString(host), this, [this, generation, host](const QHostInfo &info) {
      if (generation != lookups_) return;
      if (info.error() != QHostInfo::NoError) {
        platform::Trace("TBasicServerSocket: cannot resolve allowed host " + host);
        return;
      }
      AddAllowed(info.addresses());
    });
  }
  // Runs even when no literal address was found: it is what replaces the previous allow-list
  // straight away, before any lookup answers.
  AddAllowed(now);
}

void TBasicServerSocket::AddAllowed(const QList<QHostAddress> &Hosts) {
  // Read before the list is replaced; the comparison below needs the old state.
  const bool wasOpenToOthers = AllowsOtherHosts();
  // Lookups answer one at a time and SetAllowedHosts replaces the whole list, so the addresses
  // found so far are collected here.
  allowedNamed_.append(Hosts);
  SetAllowedHosts(allowedNamed_, true);
  // A host named by name turned out to be another computer while the server
  // listens on loopback only: listen again, on every interface.
  if (Active() && !wasOpenToOthers && AllowsOtherHosts()) {
    // Must be read before the close, after which ListeningPort returns 0. Setting it again keeps
    // the same port even if the system had chosen it. Accepted connections are not affected by
    // closing the listener.
    const int port = ListeningPort();
    ServerSocket()->close();
    SetPort(port);
    Open();
  }
}

bool TBasicServerSocket::AllowsOtherHosts() const {
  return std::any_of(allowedHosts_.begin(), allowedHosts_.end(),
                     [](const QHostAddress &h) { return !IsThisComputer(h); });
}

bool TBasicServerSocket::IsThisComputer(const QHostAddress &Host) {
  const QHostAddress h = Normalised(Host);
  if (h.isLoopback()) return true;
  // Covers a program on this computer that connects through one of its network addresses instead
  // of loopback.
  const QList<QHostAddress> own = QNetworkInterface::allAddresses();
  return std::any_of(own.begin(), own.end(), [&](const QHostAddress &a) { return Normalised(a).isEqual(h); });
}

bool TBasicServerSocket::IsHostAllowed(const QHostAddress &Host) const {
  const QHostAddress h = Normalised(Host);
  if (std::any_of(allowedHosts_.begin(), allowedHosts_.end(), [&](const QHostAddress &a) { return a.isEqual(h); }))
    return true;
  return allowThisComputer_ && IsThisComputer(h);
}

void TBasicServerSocket::Accept() {
  // One signal may stand for several waiting connections, so all of them are taken.
  while (QTcpSocket *socket = server_->nextPendingConnection()) {
    // Set for refused connections too: it records that accepting worked, which AcceptError relies
    // on.
    acceptedSinceError_ = true;
    const QHostAddress peer = socket->peerAddress();
    platform::Trace("TBasicServerSocket.Accept " + Normalised(peer).toString().toStdString());
    if (!IsHostAllowed(peer)) {
      ClientRefused(this, socket);
      // This socket never joined the list and has no signals connected, so it is released here and
      // not by SocketDisconnected.
      socket->abort();
      socket->deleteLater();
      continue;
    }
    if (maxConnections_ > 0 && int(connections_.size()) >= maxConnections_) {
      ClientDropped(this, socket, "already " + std::to_string(connections_.size()) + " connections");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The new socket is not in the list yet, so it is not counted. With a limit of 2 and 2 held,
    // the third is dropped; a limit of 0 switches the check off.
    if (const int held = ConnectionsFrom(peer); maxPerHost_ > 0 && held >= maxPerHost_) {
      ClientDropped(this, socket, "already " + std::to_string(held) + " connections from this host");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Listed and wired before ClientConnect, so that a handler closing the connection at once
    // still goes through SocketDisconnected.
    connections_.push_back(socket);
    if (!frameTimer_->isActive()) frameTimer_->start();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ClientRead(this, socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { SocketDisconnected(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError e) { SocketError(socket, e); });
    ClientConnect(this, socket);
    // Bytes that came with the connection itself are read now.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() > 0) ClientRead(this, socket);
  }
}

void TBasicServerSocket::AcceptError(QAbstractSocket::SocketError Error) {
  // Once an accept has failed, the listener's socket layer keeps reporting
  // that error when a later accept finds no more connections waiting (it
  // records only a socket's first error), so every burst of connections
  // would end in a false error and a pause. A failure right after
  // connections were taken is tried again at once: a real one fails again
  // with none taken in between and is reported then.
  if (acceptedSinceError_) {
    // Cleared so that a second failure with no connection taken in between goes on to the report
    // and the pause.
    acceptedSinceError_ = false;
    server_->resumeAccepting();
    return;
  }
  int code = int(Error);
  // The result is ignored because there is no connection to close.
  ApplySocketErrorPolicy(eeAccept, code, server_->errorString().toStdString());
  if (OnClientError) {
    TSocketErrorEvent handler = OnClientError;
    handler(this, nullptr, eeAccept, code);
  }
  // No connection came of it; the server stays up.
  resumeTimer_->start();
}

void TBasicServerSocket::SocketDisconnected(QTcpSocket *Socket) {
  auto it = std::find(connections_.begin(), connections_.end(), Socket);
  // The disconnected signal and CloseAll can both arrive here for one socket; only the first call
  // finds it in the list.
  if (it == connections_.end()) return;
  connections_.erase(it);
  if (connections_.empty()) frameTimer_->stop();
  // The reason lives in the processor, so it is read before ClientDisconnect frees it. A dropped
  // connection is therefore reported as dropped first and as disconnected second.
  if (const TSocketPacketProcessor *p = TSocketPacketProcessor::FromSocket(Socket); p && p->Dropping())
    ClientDropped(this, Socket, p->DropReason());
  ClientDisconnect(this, Socket);
  Socket->disconnect(this);
  // Deferred because this may be running inside a signal of the same socket.
  Socket->deleteLater();
}

void TBasicServerSocket::SocketError(QTcpSocket *Socket, QAbstractSocket::SocketError Error) {
  TErrorEvent event;
  // An accepted socket counts as connected, so lookup and connect events do not occur here.
  if (!SocketErrorEventOf(Error, true, event)) return;
  int code = int(Error);
  ClientError(this, Socket, event, code);
}

void TBasicServerSocket::ClientConnect(QObject *, QTcpSocket *Socket) {
  platform::Trace("TBasicServerSocket.ClientConnect");
  SetNoDelay(Socket, true);
  // An override may return nullptr, which leaves the connection without a processor.
  if (TSocketPacketProcessor *p = CreateProcessor(Socket)) p->SetMaxWriteBacklog(maxWriteBacklog_);
  if (OnClientConnect) {
    TSocketNotifyEvent handler = OnClientConnect;
    handler(this, Socket);
  }
}

void TBasicServerSocket::ClientDisconnect(QObject *, QTcpSocket *Socket) {
  platform::Trace("TBasicServerSocket.ClientDisconnect");
  // Freed before the handler runs, so OnClientDisconnect gets a socket without its processor.
  FreeProcessor(Socket);
  if (OnClientDisconnect) {
    TSocketNotifyEvent handler = OnClientDisconnect;
    handler(this, Socket);
  }
}

void TBasicServerSocket::ClientError(QObject *, QTcpSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode) {
  const bool close = ApplySocketErrorPolicy(ErrorEvent, ErrorCode, Socket ? Socket->errorString().toStdString() : "");
  // The close runs SocketDisconnected first, so OnClientDisconnect precedes OnClientError. The
  // socket passed on is still valid because its deletion is deferred.
  if (close) CloseSocketNow(Socket);
  if (OnClientError) {
    TSocketErrorEvent handler = OnClientError;
    handler(this, Socket, ErrorEvent, ErrorCode);
  }
}

void TBasicServerSocket::ClientRefused(QObject *, QTcpSocket *Socket) {
  const std::string address = PeerAddressText(Socket);
  platform::Trace("TBasicServerSocket.Refused " + address);
  // The event log line goes through the throttle, while the trace and the handler get every
  // refusal. Lines the throttle lets out come back through LogEventLine.
  throttle_->Report(address, eventLogName_ + " refused from " + address);
  if (OnClientRefused) {
    TSocketRefusedEvent handler = OnClientRefused;
    handler(this, address);
  }
}

void TBasicServerSocket::ClientDropped(QObject *, QTcpSocket *Socket, const std::string &Reason) {
  const std::string address = PeerAddressText(Socket);
  platform::Trace("TBasicServerSocket.Dropped " + address + ": " + Reason);
  throttle_->Report(address, eventLogName_ + " from " + address + " dropped: " + Reason);
  if (OnClientDropped) {
    TSocketDroppedEvent handler = OnClientDropped;
    handler(this, address, Reason);
  }
}

void TBasicServerSocket::LogEventLine(const std::string &Line) {
  if (OnEventLog) {
    TSocketEventLogEvent handler = OnEventLog;
    handler(Line);
  } else {
    platform::Trace("EventLog: " + Line);
  }
}

int TBasicServerSocket::ConnectionsFrom(const QHostAddress &Host) const {
  const QHostAddress h = Normalised(Host);
  return int(std::count_if(connections_.begin(), connections_.end(),
                           [&](const QTcpSocket *s) { return Normalised(s->peerAddress()).isEqual(h); }));
}

void TBasicServerSocket::FrameTimerTick() {
  // Nanoseconds to milliseconds, the unit of the timeout. The clock is monotonic, so setting the
  // system time does not expire a frame.
  const int64_t now = platform::ActiveClock().MonotonicNs() / 1000000;
  for (QTcpSocket *s : connections_) {
    TSocketPacketProcessor *p = TSocketPacketProcessor::FromSocket(s);
    if (!p) continue;
    p->ReleaseRing();
    // Filled in by FramePending with the time the unfinished frame is measured from. With a
    // timeout of 30000, a frame pending for 30500 ms is dropped at the next tick, so the limit is
    // accurate to about a second.
    int64_t since = 0;
    // Drop closes after this event: the list stays as it is meanwhile.
    if (frameTimeoutMs_ > 0 && !p->Dropping() && p->FramePending(since) && now - since > frameTimeoutMs_)
      p->Drop("no complete frame within " + std::to_string(frameTimeoutMs_ / 1000) + " s");
  }
}

void TBasicServerSocket::ClientRead(QObject *, QTcpSocket *Socket) {
  TSocketPacketProcessor::ReadSocket(Socket, "TBasicServerSocket");
}

TSocketPacketProcessor *TBasicServerSocket::CreateProcessor(QTcpSocket *Socket) {
  auto *p = new TSocketPacketProcessor(this, Socket);
  // Both callbacks go through virtual methods, so a derived server handles messages by overriding
  // ControlReceived or DataReceived.
  p->OnControl = [this](TSocketPacketProcessor *Processor, ByteSpan Message) { ControlReceived(Processor, Message); };
  p->OnData = [this](TSocketPacketProcessor *Processor, TConMsg &Message) { DataReceived(Processor, Message); };
  return p;
}

// Deleting nullptr does nothing, so a socket without a processor is fine here.
void TBasicServerSocket::FreeProcessor(QTcpSocket *Socket) { delete TSocketPacketProcessor::FromSocket(Socket); }

void TBasicServerSocket::ControlReceived(TSocketPacketProcessor *, ByteSpan) {}

void TBasicServerSocket::DataReceived(TSocketPacketProcessor *, TConMsg &) {}
