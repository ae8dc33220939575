/*
 * Plays the hub and its KOLT device on two UDP sockets with two threads: one sends the status at
 * intervals, the other waits on both sockets and answers what comes in. Hub messages leave through
 * Fd_ and KOLT messages through KoltFd_, so each carries its own source address. Start binds both
 * sockets before either thread runs; Stop clears Run_, wakes and joins the threads, and only then
 * closes the descriptors they use. Lock_ guards the received messages and the loss list, which the
 * caller's threads share, while the switches are atomics.
 */
#include "HubSim.h"

#include "multibeam/Protocol.h"
#include "SimSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace multibeamsim {
namespace {


// Returns a bound UDP socket, which the caller must close, or -1 if the socket or the bind fails;
// nothing stays open on failure.
int Bound(const std::string &address, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in sa = SimAddress(address, port);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}


} // namespace

HubEmulator::HubEmulator(const HubOptions &options) : Options_(options), StatusWord_(options.StatusWord) {}

HubEmulator::~HubEmulator() { Stop(); }

bool HubEmulator::Start() {
  if (Run_.load()) return true;
  Fd_ = Bound(Options_.BindAddress, Options_.CommandPort);
  KoltFd_ = Bound(Options_.KoltAddress, Options_.KoltCommandPort);
  // Both sockets or neither: when one port cannot be had, the other is closed again and both
  // members return to -1, so that Start can be tried again.
  if (Fd_ < 0 || KoltFd_ < 0) {
    if (Fd_ >= 0) close(Fd_);
    if (KoltFd_ >= 0) close(KoltFd_);
    Fd_ = KoltFd_ = -1;
    return false;
  }
  WakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Must be set before the threads start, as both loops test it first and would end at once.
  Run_.store(true);
  Receiver_ = std::thread([this] { ReceiveLoop(); });
  Status_ = std::thread([this] { StatusLoop(); });
  return true;
}

void HubEmulator::Stop() {
  // The exchange lets one caller through, so the destructor does nothing after an explicit Stop.
  if (!Run_.exchange(false)) return;
  // Neither thread reads the eventfd, so this one write leaves it readable and ends the poll of
  // both, even of one that enters it later.
  const uint64_t one = 1;
  (void)write(WakeFd_, &one, sizeof one);
  Receiver_.join();
  Status_.join();
  close(Fd_);
  close(KoltFd_);
  close(WakeFd_);
  Fd_ = KoltFd_ = WakeFd_ = -1;
}

void HubEmulator::SendToHost(const std::vector<uint8_t> &d) {
  const sockaddr_in sa = SimAddress(Options_.HostAddress, Options_.DataPort);
  (void)sendto(Fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
}

void HubEmulator::SendKolt(const std::vector<uint8_t> &d) {
  const sockaddr_in sa = SimAddress(Options_.HostAddress, Options_.SonarDataPort);
  (void)sendto(KoltFd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
}

void HubEmulator::StatusLoop() {
  while (Run_.load()) {
    if (!Silent_.load()) {
      std::vector<uint8_t> s = SimHeader(talmira::kHubStatus, 56, Options_.Id);
      talmira::StoreLE32(s.data(), s.size(), 52, StatusWord_.load());
      SendToHost(s);
    }
    // This poll is the pause between two status messages; Stop cuts it short through the eventfd.
    pollfd p{WakeFd_, POLLIN, 0};
    (void)poll(&p, 1, Options_.StatusIntervalMs);
  }
}

void HubEmulator::ReceiveLoop() {
  std::vector<uint8_t> buffer(65536);
  while (Run_.load()) {
    pollfd fds[3] = {{Fd_, POLLIN, 0}, {KoltFd_, POLLIN, 0}, {WakeFd_, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0 || !Run_.load()) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (n > 0) Handle(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), i == 1);
    }
  }
}

void HubEmulator::Handle(const std::vector<uint8_t> &d, bool kolt) {
  if (kolt) {
    {
      std::lock_guard<std::mutex> lock(Lock_);
      KoltReceived_.push_back(d);
    }
    // The status request is answered with a code-17 message, the
    // interrogation with a code-18 one.
    if (d.size() == 8 && (d[0] == 1 || d[0] == 2)) {
      std::vector<uint8_t> r(24, 0);
      r[8] = d[0] == 2 ? 17 : 18;
      talmira::StoreLE16(r.data(), r.size(), 10, Options_.KoltId);
      SendKolt(r);
    }
    return;
  }
  if (d.size() < 8) return;
  const talmira::ByteView v(d.data(), d.size());
  {
    std::lock_guard<std::mutex> lock(Lock_);
    // Recorded before the id is compared, so Received also shows messages addressed to other hubs,
    // which get no answer.
    Received_[d[0]].push_back(d);
  }
  if (v.LE16(2) != Options_.Id) return;
  switch (d[0]) {
  case 0xB1: {
    // Each withheld command uses up one of the count: after WithholdCommandAcks(2) the third
    // command is answered again.
    if (WithholdCommands_.load() > 0) {
      WithholdCommands_.fetch_sub(1);
      break;
    }
    std::vector<uint8_t> r = SimHeader(0xA2, 16, Options_.Id);
    talmira::StoreLE16(r.data(), r.size(), 8, v.U8(8));
    talmira::StoreLE16(r.data(), r.size(), 10, v.LE16(12));
    SendToHost(r);
    break;
  }
  case talmira::kRetryRequest: {
    const uint16_t type = v.LE16(8);
    // The repeat comes from the KOLT socket and bypasses the loss list, so a packet dropped from a
    // transfer can still be fetched.
    if (type == 16 || type == 17) SendKolt(KoltPacket(v.LE16(10), true));
    break;
  }
  default: break;
  }
}

void HubEmulator::SendSerialBytes(uint8_t port, const std::vector<uint8_t> &bytes, uint64_t firstStamp,
                                  uint64_t step) {
  std::vector<uint8_t> d = SimHeader(talmira::kHubSerialData, 16 + 8 * bytes.size(), Options_.Id);
  talmira::StoreLE16(d.data(), d.size(), 10, uint16_t(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The stamp is split into its low 32 and next 16 bits. For i = 1 the record starts at 24: port
    // at 24, byte at 25, stamp at 26 to 31.
    const uint64_t stamp = firstStamp + step * i;
    d[16 + 8 * i] = port;
    d[17 + 8 * i] = bytes[i];
    talmira::StoreLE32(d.data(), d.size(), 18 + 8 * i, uint32_t(stamp));
    talmira::StoreLE16(d.data(), d.size(), 22 + 8 * i, uint16_t(stamp >> 32));
  }
  SendToHost(d);
}

// Everything follows from the number, so a repeat differs from the first sending in byte 20 alone.
// The number reads high byte first across bytes 16 to 19: 0x00010002 becomes 00 01 00 02.
std::vector<uint8_t> HubEmulator::KoltPacket(uint32_t n, bool resent) const {
  std::vector<uint8_t> d(32, 0);
  d[8] = 22;
  talmira::StoreLE16(d.data(), d.size(), 10, Options_.KoltId);
  talmira::StoreBE16(d.data(), d.size(), 16, uint16_t(n >> 16));
  talmira::StoreBE16(d.data(), d.size(), 18, uint16_t(n));
  d[20] = resent ? 1 : 0;
  for (size_t i = 21; i < d.size(); ++i) d[i] = uint8_t(n + i);
  return d;
}

void HubEmulator::LoseKoltPackets(const std::vector<uint32_t> &packets) {
  std::lock_guard<std::mutex> lock(Lock_);
  Lost_ = packets;
}

void HubEmulator::SendKoltTransfer() {
  std::vector<uint8_t> announce(40, 0);
  announce[8] = 21;
  talmira::StoreLE16(announce.data(), announce.size(), 10, Options_.KoltId);
  talmira::StoreLE32(announce.data(), announce.size(), 33, Options_.KoltPackets + 8);
  SendKolt(announce);
  std::vector<uint32_t> lost;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    // Copied so that the lock is not held while sending; a new list set meanwhile counts from the
    // next transfer.
    lost = Lost_;
  }
  // The upper bound is included: with KoltPackets at 6, the numbers 0 to 6 go out, less the lost
  // ones.
  for (uint32_t n = 0; n <= Options_.KoltPackets; ++n)
    if (std::find(lost.begin(), lost.end(), n) == lost.end()) SendKolt(KoltPacket(n, false));
}

std::vector<std::vector<uint8_t>> HubEmulator::Received(uint8_t type) const {
  std::lock_guard<std::mutex> lock(Lock_);
  auto it = Received_.find(type);
  return it == Received_.end() ? std::vector<std::vector<uint8_t>>() : it->second;
}

std::vector<std::vector<uint8_t>> HubEmulator::KoltReceived() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return KoltReceived_;
}

} // namespace multibeamsim
