/*
 * Opens, checks and closes the library's non-blocking IPv4 sockets and sends datagrams through
 * them. OpenSendSocket picks its local address by running LocalAddresses through
 * BestMatchingAddress, and SocketNeedsRebind later compares that bound address with a target.
 * Failures come back as kNoSocket or false; every failing path after a socket is created closes it
 * first.
 */
#include "multibeam/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talmira {
namespace {

// Ipv4 is already in network byte order, so its bytes are copied as they are and only the port is
// swapped.
sockaddr_in MakeAddress(const Ipv4 &a, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, a.data(), 4);
  return sa;
}

// Both calls may fail without harm to the caller: the socket then keeps the system's buffer size.
void SetReceiveBuffer(int fd) {
  int size = kReceiveBufferBytes;
  // The forced form passes the system's cap when the process may do so.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

int NewSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

} // namespace

std::vector<Ipv4> LocalAddresses() {
  std::vector<Ipv4> out;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs *i = list; i; i = i->ifa_next) {
    // getifaddrs lists interfaces without an address too, with a null ifa_addr.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    Ipv4 a;
    std::memcpy(a.data(), &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr, 4);
    out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

bool BestMatchingAddress(const std::vector<Ipv4> &addresses, uint8_t a, uint8_t b, uint8_t c, Ipv4 &out) {
  int best = -1;
  for (const Ipv4 &x : addresses) {
    int score = 0;
    if (x[0] == a) {
      ++score;
      if (x[1] == b) {
        ++score;
        if (x[2] == c) ++score;
      }
    }
    if (score > best) {
      best = score;
      out = x;
    }
  }
  return best >= 0;
}

int OpenReceiveSocket(uint16_t port) {
  char host[256];
  if (gethostname(host, sizeof host) != 0) return kNoSocket;
  int fd = NewSocket();
  if (fd == kNoSocket) return fd;
  const sockaddr_in sa = MakeAddress(Ipv4{0, 0, 0, 0}, port);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
    CloseSocket(fd);
    return kNoSocket;
  }
  SetReceiveBuffer(fd);
  return fd;
}

int OpenSendSocket(uint16_t port, uint8_t a, uint8_t b, uint8_t c) {
  int fd = NewSocket();
  if (fd == kNoSocket) return fd;
  if (a != 127) {
    Ipv4 local;
    if (!BestMatchingAddress(LocalAddresses(), a, b, c, local)) {
      CloseSocket(fd);
      return kNoSocket;
    }
    const sockaddr_in sa = MakeAddress(local, port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
      CloseSocket(fd);
      return kNoSocket;
    }
  }
  SetReceiveBuffer(fd);
  const int on = 1;
  // Without this option the system refuses a send to a broadcast address.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    CloseSocket(fd);
    return kNoSocket;
  }
  return fd;
}

// Takes the descriptor by reference and resets it, so a second call does nothing.
void CloseSocket(int &fd) {
  if (fd != kNoSocket) close(fd);
  fd = kNoSocket;
}

bool LocalAddressOf(int fd, Ipv4 &address, uint16_t &port) {
  if (fd == kNoSocket) return false;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0 || sa.sin_family != AF_INET) return false;
  std::memcpy(address.data(), &sa.sin_addr.s_addr, 4);
  port = ntohs(sa.sin_port);
  return true;
}

bool SocketNeedsRebind(int fd, const Ipv4 &address) {
  if (address == Ipv4{255, 255, 255, 255}) return false;
  Ipv4 local;
  uint16_t port = 0;
  if (!LocalAddressOf(fd, local, port)) return true;
  if (local == Ipv4{0, 0, 0, 0}) return true;
  return local[0] != address[0] || local[1] != address[1] || local[2] != address[2];
}

void SendDatagram(int fd, const uint8_t *data, size_t size, const Ipv4 &address, uint16_t port) {
  if (fd == kNoSocket || !data) return;
  const sockaddr_in sa = MakeAddress(address, port);
  // The caller's errno survives a failed send, including one refused because the non-blocking
  // socket's buffer is full; that datagram is dropped.
  const int saved = errno;
  (void)sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
  errno = saved;
}

} // namespace talmira
