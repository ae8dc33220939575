/*
 * Times a TCP connect with a socket and a timer of its own for each probe, driven by the event
 * loop. Connection, error and time-out all lead to one closure, which reports the first of them
 * and ignores the rest.
 */
#include "platform/Reachability.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace platform {

namespace {

class TcpConnectProbe : public Reachability {
public:
  void Probe(const std::string &host, uint16_t port, int timeoutMs, QObject *context,
             std::function<void(int ms)> done) override {
    // The socket lives with the context, so no answer outlives the asker.
    auto *socket = new QTcpSocket(context);
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    auto clock = std::make_shared<QElapsedTimer>();
    auto finish = [socket, done = std::move(done), clock](bool answered) {
      // The mark sits on the socket because each connection below holds its own copy of this
      // closure. It is set before abort(), so a signal raised by closing finds it.
      if (socket->property("finished").toBool()) return;
      socket->setProperty("finished", true);
      const int ms = answered ? int(clock->elapsed()) : -1;
      socket->abort();
      // Deferred, since this runs inside a signal of the socket or its timer.
      socket->deleteLater();
      if (done) done(ms);
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [finish] { finish(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(false); });
    QObject::connect(timer, &QTimer::timeout, socket, [finish] { finish(false); });
    // Started before connecting, so the time includes looking up the host name.
    clock->start();
    timer->start(timeoutMs);
    socket->connectToHost(QString::fromStdString(host), port);
  }
};

TcpConnectProbe defaultProbe;
Reachability *activeProbe = nullptr;

} // namespace

Reachability &ActiveReachability() { return activeProbe ? *activeProbe : defaultProbe; }

void SetActiveReachability(Reachability *probe) { activeProbe = probe; }

} // namespace platform
