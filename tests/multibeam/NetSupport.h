// Real-socket helpers of the multibeam tests: a private network namespace
// for the test process where the system allows one (so that nothing a fault
// sends can leave the machine), and a UDP endpoint standing in for the
// device side of a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace netsupport {

// Moves the process into a network namespace of its own with loopback up.
// Safe to call more than once; false when the system refuses.
bool IsolateNetwork();

class UdpEndpoint {
public:
  // Bound to address:port (port 0: any free port).
  UdpEndpoint(const std::string &address, uint16_t port);
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint &) = delete;
  UdpEndpoint &operator=(const UdpEndpoint &) = delete;

  uint16_t Port() const { return Port_; }
  void SendTo(const std::string &address, uint16_t port, const std::vector<uint8_t> &bytes) const;
  std::optional<std::vector<uint8_t>> Receive(std::chrono::milliseconds timeout) const;
  // The next datagram whose first byte is type, skipping others.
  std::optional<std::vector<uint8_t>> ReceiveType(uint8_t type, std::chrono::milliseconds timeout) const;
  // Everything that arrives within the quiet time after the last datagram.
  std::vector<std::vector<uint8_t>> Drain(std::chrono::milliseconds quiet) const;

private:
  int Fd_ = -1;
  uint16_t Port_ = 0;
};

} // namespace netsupport
