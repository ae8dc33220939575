#pragma once
// Waiting on real sockets in tests: the shared event-loop wait, with a
// longer default bound, since real sockets need real event-loop time.

#include "TestSupport.h"

// Kept for the tests that drive the event loop themselves.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace socket_test {

constexpr int kWaitMs = 15000;

inline bool WaitUntil(const std::function<bool()> &pred, int timeoutMs = kWaitMs) {
  return testing_support::WaitFor(pred, timeoutMs);
}

// A peer on a plain socket of 127.0.0.1 that reads nothing unless asked:
// what it is sent piles up in the system's buffers and then in the
// sender's. Connects at once (the server's listen queue takes it before
// the server accepts); writes never block.
class RawPeer {
public:
  // receiveBuffer > 0 shrinks the peer's receive buffer, so that it fills
  // sooner. `from` (a loopback address such as 127.0.0.2) makes the peer
  // another host as the server counts hosts.
  explicit RawPeer(int port, int receiveBuffer = 0, const char *from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        Close();
        return;
      }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) Close();
  }
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer &) = delete;
  RawPeer &operator=(const RawPeer &) = delete;

  bool Connected() const { return fd_ >= 0; }
  // The port of this end, as the server sees the peer.
  int LocalPort() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    return fd_ >= 0 && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n) == 0 ? ntohs(a.sin_port) : 0;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Writes what the system takes now: the bytes written, 0 when it takes
  // none at the moment, -1 once the connection is gone.
  long Send(const void *data, size_t n) {
    if (fd_ < 0) return -1;
    const ssize_t r = ::send(fd_, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r >= 0) return long(r);
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
  long Send(const std::string &bytes) { return Send(bytes.data(), bytes.size()); }
  // True once the other side has closed the connection (and everything it
  // sent before has been read).
  bool ClosedByServer() {
    if (fd_ < 0) return true;
    char buf[4096];
    for (;;) {
      const ssize_t r = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) continue;
      return r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

private:
  int fd_ = -1;
};

} // namespace socket_test
