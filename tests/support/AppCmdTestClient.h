#pragma once
// A client of the application command server for tests: it speaks the
// control framing by hand ("#", four hexadecimal digits, the record) over a
// real socket on 127.0.0.1 and keeps what it receives. Header-only, for test
// programs that link the core.

#include "TestSupport.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

class AppCmdTestClient {
public:
  explicit AppCmdTestClient(int port) {
    socket_.connectToHost(QHostAddress::LocalHost, quint16(port));
    socket_.waitForConnected(kWaitMs);
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { received_ += socket_.readAll().toStdString(); });
  }
  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  void Send(const std::string &record) {
    char hdr[6];
    std::snprintf(hdr, sizeof hdr, "#%04X", unsigned(record.size()));
    socket_.write(hdr, 5);
    socket_.write(record.data(), qint64(record.size()));
    socket_.flush();
  }
  // The records received so far, taken out of their frames.
  std::vector<std::string> Records() const {
    std::vector<std::string> out;
    size_t at = 0;
    while (at + 5 <= received_.size() && received_[at] == '#') {
      const size_t n = std::stoul(received_.substr(at + 1, 4), nullptr, 16);
      if (at + 5 + n > received_.size()) break;
      out.push_back(received_.substr(at + 5, n));
      at += 5 + n;
    }
    return out;
  }
  bool WaitRecords(size_t n) {
    return WaitFor([&] { return Records().size() >= n; });
  }
  void Clear() { received_.clear(); }

private:
  QTcpSocket socket_;
  std::string received_;
};

} // namespace testing_support
