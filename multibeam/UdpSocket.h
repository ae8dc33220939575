// POSIX UDP sockets of the library: receive sockets on a port of every local
// address, send sockets bound to the local address that best matches the
// devices' subnet, and the rebind check made before each send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talmira {

// An IPv4 address in memory order (a0.a1.a2.a3).
using Ipv4 = std::array<uint8_t, 4>;

constexpr int kNoSocket = -1;
constexpr int kReceiveBufferBytes = 0xFFFFFF;

// The local IPv4 addresses of this machine, in interface order.
std::vector<Ipv4> LocalAddresses();
// The address whose leading bytes match a.b.c best (0 to 3 equal leading
// bytes); the first of the best wins. False when the list is empty.
bool BestMatchingAddress(const std::vector<Ipv4> &addresses, uint8_t a, uint8_t b, uint8_t c, Ipv4 &out);

// Each returns kNoSocket on failure. Sockets are non-blocking.
int OpenReceiveSocket(uint16_t port);
// With a of 127 the socket is left unbound; otherwise it is bound at port to
// the best-matching local address. Broadcast is enabled.
int OpenSendSocket(uint16_t port, uint8_t a, uint8_t b, uint8_t c);
void CloseSocket(int &fd);

// False for the broadcast address; true when the socket's local address
// cannot be read, is unset, or differs from address in its first three bytes.
bool SocketNeedsRebind(int fd, const Ipv4 &address);
bool LocalAddressOf(int fd, Ipv4 &address, uint16_t &port);

// One datagram; errors are cleared and ignored.
void SendDatagram(int fd, const uint8_t *data, size_t size, const Ipv4 &address, uint16_t port);

} // namespace talmira
