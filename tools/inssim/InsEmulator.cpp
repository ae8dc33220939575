/*
 * Carries an InsModel's frames between the model and the wire. Bytes from a TCP connection or the
 * terminal gather in that way's own buffer until a line feed completes a line; the model's answers
 * then go back on the same way. Socket output is left to Qt, while terminal output passes through
 * one queue that a write notifier drains. A timer sends the model's free-running message on each
 * way. Everything runs from the event loop of one thread, so the shared state has no lock.
 */
#include "tools/inssim/InsEmulator.h"

namespace inssim {

// One way in: a TCP connection or the terminal, with its unfinished line.
struct InsEmulator::TWay {
  QPointer<QTcpSocket> socket; // none for the terminal
  std::string line;
};

InsEmulator::InsEmulator(QObject *parent) : QObject(parent), server_(this), freeTimer_(this) {
  freeTimer_.setObjectName(QStringLiteral("FreeTimer"));
  freeTimer_.setInterval(500);
  connect(&freeTimer_, &QTimer::timeout, this, &InsEmulator::FreeTick);
  freeTimer_.start();
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    // Ways whose connection is gone (their socket freed) go first.
    std::erase_if(ways_, [this](const std::unique_ptr<TWay> &w) { return w.get() != ptyWay_ && !w->socket; });
    while (QTcpSocket *s = server_.nextPendingConnection()) {
      ++connections_;
      auto way = std::make_unique<TWay>();
      way->socket = s;
      TWay *w = way.get();
      ways_.push_back(std::move(way));
      // The captured pointer outlives growth of the vector, which holds pointers to the ways and
      // not the ways themselves.
      connect(s, &QTcpSocket::readyRead, this, [this, w] {
        if (w->socket) Received(*w, w->socket->readAll());
      });
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

InsEmulator::~InsEmulator() {
  StopTcp();
  UnplugPty();
}

bool InsEmulator::ListenTcp(uint16_t port, const QHostAddress &address) {
  // A server that already listens keeps its port and address; the arguments are then ignored.
  if (server_.isListening()) return true;
  if (!server_.listen(address, port)) {
    error_ = server_.errorString().toStdString();
    return false;
  }
  return true;
}

uint16_t InsEmulator::TcpPort() const { return server_.serverPort(); }

void InsEmulator::StopTcp() {
  server_.close();
  for (auto &w : ways_)
    if (w->socket) w->socket->abort();
  std::erase_if(ways_, [this](const std::unique_ptr<TWay> &w) { return w.get() != ptyWay_; });
}

int InsEmulator::OpenConnections() const {
  int n = 0;
  for (const auto &w : ways_)
    if (w->socket && w->socket->state() == QAbstractSocket::ConnectedState) ++n;
  return n;
}

bool InsEmulator::StartPty() {
  // A second call replaces the terminal, its way and any output still queued.
  UnplugPty();
  pty_ = std::make_unique<headsim::Pty>();
  if (!pty_->Ok()) {
    error_ = pty_->Error();
    pty_.reset();
    return false;
  }
  auto way = std::make_unique<TWay>();
  ptyWay_ = way.get();
  ways_.push_back(std::move(way));
  ptyRead_ = std::make_unique<QSocketNotifier>(pty_->Master(), QSocketNotifier::Read);
  connect(ptyRead_.get(), &QSocketNotifier::activated, this, [this] {
    const std::string bytes = pty_ ? pty_->ReadAvailable() : std::string();
    if (!bytes.empty() && ptyWay_) Received(*ptyWay_, QByteArray::fromStdString(bytes));
  });
  // Resumes writing once the terminal has room again: the program reads on
  // the same thread, so the line never waits for it.
  ptyWrite_ = std::make_unique<QSocketNotifier>(pty_->Master(), QSocketNotifier::Write);
  // A terminal with room is writable nearly all the time, so the notifier would fire without pause
  // if it were left on.
  ptyWrite_->setEnabled(false);
  connect(ptyWrite_.get(), &QSocketNotifier::activated, this, [this] {
    // Must come before PumpPty, which returns at once while this notifier is enabled.
    ptyWrite_->setEnabled(false);
    PumpPty();
  });
  return true;
}

const std::string &InsEmulator::PtyPath() const {
  static const std::string none;
  return pty_ ? pty_->SlavePath() : none;
}

void InsEmulator::UnplugPty() {
  // The notifiers watch the terminal's descriptor, so they go before it is closed.
  ptyRead_.reset();
  ptyWrite_.reset();
  if (pty_) pty_->Close();
  pty_.reset();
  ptyOut_.clear();
  if (ptyWay_) std::erase_if(ways_, [this](const std::unique_ptr<TWay> &w) { return w.get() == ptyWay_; });
  ptyWay_ = nullptr;
}

// The interval is in whole milliseconds: 3 Hz gives 333, while 0 is raised to 1 Hz and gives 1000.
void InsEmulator::SetFreeRate(int hz) { freeTimer_.setInterval(1000 / std::clamp(hz, 1, 50)); }

// A read may hold part of a line or several lines; each complete one is answered in order and the
// rest waits for the next read.
void InsEmulator::Received(TWay &way, const QByteArray &bytes) {
  (way.socket ? tcpIn : ptyIn).append(bytes.constData(), size_t(bytes.size()));
  way.line.append(bytes.constData(), size_t(bytes.size()));
  size_t lf;
  while ((lf = way.line.find('\n')) != std::string::npos) {
    const std::string line = way.line.substr(0, lf + 1);
    way.line.erase(0, lf + 1);
    for (const std::string &reply : model.Answer(line)) Write(way, reply);
  }
  // An unfinished line longer than 4096 bytes is dropped, so input without line feeds cannot grow
  // the buffer without end.
  if (way.line.size() > 4096) way.line.clear();
}

void InsEmulator::Write(TWay &way, const std::string &bytes) {
  if (way.socket) {
    if (way.socket->state() == QAbstractSocket::ConnectedState) way.socket->write(bytes.data(), qint64(bytes.size()));
    return;
  }
  ptyOut_ += bytes;
  PumpPty();
}

void InsEmulator::PumpPty() {
  // While the notifier is enabled, new bytes only join the queue and keep their order behind the
  // unsent ones.
  if (!pty_ || ptyOut_.empty() || (ptyWrite_ && ptyWrite_->isEnabled())) return;
  const long n = pty_->WriteSome(ptyOut_);
  // A negative count gives up the queue; zero keeps it whole and waits for room.
  if (n < 0) {
    ptyOut_.clear();
    return;
  }
  ptyOut_.erase(0, size_t(n));
  if (!ptyOut_.empty()) ptyWrite_->setEnabled(true);
}

void InsEmulator::WriteRaw(const std::string &bytes) {
  for (auto &w : ways_) Write(*w, bytes);
}

void InsEmulator::FreeTick() {
  if (!model.freeMessage || model.faults.silent) return;
  for (auto &w : ways_) {
    // Built anew for each way, so each copy takes its own sequence number and counts towards the
    // fault switches.
    const std::string m = model.Message(model.freeMessage);
    if (!m.empty()) Write(*w, m);
  }
}

} // namespace inssim
