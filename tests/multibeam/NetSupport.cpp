/*
 * Gives the tests real UDP sockets on a loopback interface that is private where the system
 * permits it. A global gtest environment switches the network namespace before the first test
 * runs; the order matters because a socket stays in the namespace it was created in. Endpoints
 * then bind, send and wait with poll, and the filtering and draining calls are both loops over the
 * single-datagram receive.
 */
#include "NetSupport.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netsupport {

bool IsolateNetwork() {
  // The static initializer runs once and keeps its result, so a repeated call doesn't move the
  // caller into yet another namespace.
  static const bool isolated = [] {
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    // A new namespace starts with loopback down; the flags were read first so that the others are
    // kept.
    ifr.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return up;
  }();
  return isolated;
}

namespace {
// Every test program of the library runs isolated where it can.
class IsolationEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (!IsolateNetwork()) std::fprintf(stderr, "note: no private network namespace; tests use loopback only\n");
  }
};
// gtest takes ownership of the environment and deletes it.
const auto *const kIsolation = ::testing::AddGlobalTestEnvironment(new IsolationEnvironment);

sockaddr_in Address(const std::string &address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}
} // namespace

UdpEndpoint::UdpEndpoint(const std::string &address, uint16_t port) {
  Fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  int size = 8 << 20;
  setsockopt(Fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  sockaddr_in sa = Address(address, port);
  if (bind(Fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) ADD_FAILURE() << "bind " << address << ":" << port;
  // Reads back the port the kernel chose when port 0 was asked for.
  socklen_t len = sizeof sa;
  getsockname(Fd_, reinterpret_cast<sockaddr *>(&sa), &len);
  Port_ = ntohs(sa.sin_port);
}

UdpEndpoint::~UdpEndpoint() { close(Fd_); }

void UdpEndpoint::SendTo(const std::string &address, uint16_t port, const std::vector<uint8_t> &bytes) const {
  const sockaddr_in sa = Address(address, port);
  sendto(Fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
}

std::optional<std::vector<uint8_t>> UdpEndpoint::Receive(std::chrono::milliseconds timeout) const {
  pollfd p{Fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
  std::vector<uint8_t> buffer(65536);
  const ssize_t n = recv(Fd_, buffer.data(), buffer.size(), 0);
  if (n < 0) return std::nullopt;
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::optional<std::vector<uint8_t>> UdpEndpoint::ReceiveType(uint8_t type, std::chrono::milliseconds timeout) const {
  // One fixed deadline: skipped datagrams use up the wait instead of restarting it.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto d = Receive(left);
    if (!d) return std::nullopt;
    if (!d->empty() && (*d)[0] == type) return d;
  }
}

std::vector<std::vector<uint8_t>> UdpEndpoint::Drain(std::chrono::milliseconds quiet) const {
  std::vector<std::vector<uint8_t>> out;
  while (auto d = Receive(quiet)) out.push_back(std::move(*d));
  return out;
}

} // namespace netsupport
