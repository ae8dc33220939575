#pragma once
// The INS on the wire: an InsModel reached over TCP (a server for any number
// of connections, as the INS takes them) and over a pseudo-terminal (the
// serial line), both on the thread that made it. Every line that arrives is
// answered on the way it came; while running free the INS sends its chosen
// message at the free rate on every way. The TCP server can be stopped and
// started again (the INS switched off and on), and the line unplugged.

#include "tools/headsim/Pty.h"
#include "tools/inssim/InsModel.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace inssim {

class InsEmulator : public QObject {
  Q_OBJECT

public:
  explicit InsEmulator(QObject *parent = nullptr);
  ~InsEmulator() override;

  // Listens on address:port (0: a free port); false when it cannot.
  bool ListenTcp(uint16_t port = 0, const QHostAddress &address = QHostAddress::LocalHost);
  uint16_t TcpPort() const;
  // Closes the server and every connection.
  void StopTcp();
  // Opens the pseudo-terminal; false with the reason in Error().
  bool StartPty();
  const std::string &PtyPath() const;
  void UnplugPty();
  const std::string &Error() const { return error_; }

  // The free-running rate (Start Free): messages a second.
  void SetFreeRate(int hz);
  // Raw bytes on every way (the terminal and each connection).
  void WriteRaw(const std::string &bytes);

  InsModel model;
  // Connections accepted so far (reachability probes count too).
  int Connections() const { return connections_; }
  int OpenConnections() const;
  // Every byte received, by way.
  std::string tcpIn, ptyIn;

private:
  struct TWay;
  void Received(TWay &way, const QByteArray &bytes);
  void Write(TWay &way, const std::string &bytes);
  void PumpPty();
  void FreeTick();

  QTcpServer server_;
  std::vector<std::unique_ptr<TWay>> ways_;
  std::unique_ptr<headsim::Pty> pty_;
  std::unique_ptr<QSocketNotifier> ptyRead_, ptyWrite_;
  std::string ptyOut_;
  TWay *ptyWay_ = nullptr;
  QTimer freeTimer_;
  int connections_ = 0;
  std::string error_;
};

} // namespace inssim
