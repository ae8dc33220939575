/*
 * Plays the multibeam device on one UDP socket: a receiver thread answers the host's commands, a
 * sender thread sends the status and the pings. A ping is a head, its lines and a tail, or a frame
 * in two parts when Frames is set. These and their repeats pass through SendThroughSwitches, which
 * may drop, double or swap them, and end with Flush; status and acknowledgements avoid those
 * switches. Contents are computed from ping or frame number, line and beam, so repeats need no
 * stored data. PingLock_ guards the sender's schedule, CommandLock_ the record of commands, and
 * SendLock_ the random source and the held message.
 */
#include "MultibeamSim.h"

#include "SimSupport.h"
#include "multibeam/Bytes.h"
#include "multibeam/Protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace multibeamsim {
namespace {

using talmira::Message;

void Put16(std::vector<uint8_t> &d, size_t at, uint16_t v) { talmira::StoreLE16(d.data(), d.size(), at, v); }
void Put32(std::vector<uint8_t> &d, size_t at, uint32_t v) { talmira::StoreLE32(d.data(), d.size(), at, v); }

} // namespace

// The mask keeps the value within the three bytes FramePart has for it. Frame 1, beam 2 gives 131
// + 14 + 65536 = 65681.
uint32_t FrameValue(uint32_t frame, uint16_t beam) { return (frame * 131u + beam * 7u + 0x10000u) & 0xFFFFFFu; }
uint8_t FrameFlag(uint32_t frame, uint16_t beam) { return uint8_t(frame + beam); }
uint16_t FrameIntensity(uint32_t frame, uint16_t beam) { return uint16_t(frame * 3u + beam * 11u + 1u); }

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. Each
// socket is closed before the next is opened, so a port may come up twice and is then skipped. The
// ports are free when found but not reserved for the caller.
std::vector<uint16_t> FreeUdpPorts(size_t count) {
  std::vector<uint16_t> ports;
  while (ports.size() < count) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = SimAddress("0.0.0.0", 0);
    socklen_t len = sizeof sa;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0) {
      const uint16_t port = ntohs(sa.sin_port);
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    if (fd >= 0) close(fd);
  }
  return ports;
}

Emulator::Emulator(const Options &options) : Options_(options), Random_(options.Seed) {}

Emulator::~Emulator() { Stop(); }

uint8_t Emulator::Sample(uint8_t ping, uint16_t line, uint16_t beam, bool runLength) {
  if (!runLength) return uint8_t(ping * 7 + line + beam);
  // Runs of zeros and values the run-length code carries as they are (2-255).
  if ((line + beam) % 5 < 2) return 0;
  return uint8_t(2 + (ping + line + beam) % 250);
}

bool Emulator::Start() {
  if (Run_.load()) return true;
  Fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Asks for 16 MiB each way, so that bursts of lines fit. The forced options need a privilege; if
  // they are refused, the default sizes stay and Start goes on.
  int size = 16 << 20;
  setsockopt(Fd_, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
  setsockopt(Fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  const sockaddr_in sa = SimAddress(Options_.BindAddress, Options_.CommandPort);
  if (Fd_ < 0 || bind(Fd_, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
    if (Fd_ >= 0) close(Fd_);
    Fd_ = -1;
    return false;
  }
  WakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Run_.store(true);
  Receiver_ = std::thread([this] { ReceiveLoop(); });
  Sender_ = std::thread([this] { SendLoop(); });
  return true;
}

void Emulator::Stop() {
  if (!Run_.exchange(false)) return;
  // The receiver sleeps in poll and the sender on the condition variable, so each needs a wake-up
  // of its own before the joins.
  const uint64_t one = 1;
  (void)write(WakeFd_, &one, sizeof one);
  PingWake_.notify_all();
  Receiver_.join();
  Sender_.join();
  close(Fd_);
  close(WakeFd_);
  Fd_ = WakeFd_ = -1;
}

void Emulator::TriggerPing() {
  {
    std::lock_guard<std::mutex> lock(PingLock_);
    // A count rather than a flag: three calls before the sender gets to them give three pings.
    ++PingsAsked_;
  }
  PingWake_.notify_all();
}

void Emulator::Pause(bool on) {
  {
    std::lock_guard<std::mutex> lock(PingLock_);
    Paused_.store(on);
    // Pings asked for but not yet sent are dropped, both on pausing and on resuming, so no backlog
    // goes out afterwards.
    PingsAsked_ = 0;
  }
  PingWake_.notify_all();
}

std::map<uint8_t, uint64_t> Emulator::CommandTypes() const {
  std::lock_guard<std::mutex> lock(CommandLock_);
  return CommandTypes_;
}

std::vector<std::vector<uint8_t>> Emulator::Received(uint8_t type) const {
  std::lock_guard<std::mutex> lock(CommandLock_);
  auto it = Received_.find(type);
  return it == Received_.end() ? std::vector<std::vector<uint8_t>>() : it->second;
}

void Emulator::SendSerialData(int port, const std::vector<uint8_t> &bytes) {
  // Port 0 uses one message type and any other port the second. The bytes go out past the loss
  // switches.
  std::vector<uint8_t> d = SimHeader(port == 0 ? talmira::kRelayIn0 : talmira::kRelayIn1, 8, Options_.Id);
  d.insert(d.end(), bytes.begin(), bytes.end());
  SendRaw(d);
}

std::vector<uint8_t> Emulator::RelayedBytes(int port) const {
  std::lock_guard<std::mutex> lock(CommandLock_);
  return Relayed_[size_t(port & 1)];
}

// Lets the next "after" acknowledgements of this type pass, then holds back "count" of them. With
// count 2 and after 1, the first goes out, the second and third do not, and the fourth does. A new
// call replaces both numbers.
void Emulator::WithholdAcks(uint8_t ackType, int count, int after) {
  std::lock_guard<std::mutex> lock(CommandLock_);
  Withheld_[ackType] = count;
  PassedBeforeWithholding_[ackType] = after;
}

// The counters are looked up by the type of the reply, not of the command it answers. Flash data
// passes through here too, so it can be withheld in the same way.
void Emulator::Acknowledge(const std::vector<uint8_t> &d) {
  {
    std::lock_guard<std::mutex> lock(CommandLock_);
    auto it = Withheld_.find(d[0]);
    auto passing = PassedBeforeWithholding_.find(d[0]);
    if (passing != PassedBeforeWithholding_.end() && passing->second > 0) {
      --passing->second;
    } else if (it != Withheld_.end() && it->second > 0) {
      --it->second;
      Stats_.AcksWithheld.fetch_add(1);
      return;
    }
  }
  SendRaw(d);
}

std::vector<uint8_t> Emulator::LastCommand(uint8_t type) const {
  std::lock_guard<std::mutex> lock(CommandLock_);
  auto it = LastCommand_.find(type);
  return it == LastCommand_.end() ? std::vector<uint8_t>() : it->second;
}

// --- what the device sends -----------------------------------------------------

std::vector<uint8_t> Emulator::Status() const {
  std::vector<uint8_t> d = SimHeader(talmira::kStatus, 112, Options_.Id);
  Put16(d, 10, Options_.Id);
  Put16(d, 24, 0x0200); // firmware word
  Put32(d, 68, 0x105);  // configured
  // VDSL link, running; bit 3 (the boot loader running) clear.
  Put16(d, 94, 0x0003);
  // The alternative address in use (the one it answers on) and its mask.
  in_addr a{};
  // inet_pton gives the address in network order, and the four bytes are copied as they stand. An
  // address it cannot parse leaves the field as SimHeader made it.
  if (inet_pton(AF_INET, Options_.BindAddress.c_str(), &a) == 1) std::memcpy(d.data() + 16, &a, 4);
  d[58] = d[59] = d[60] = 255;
  d[96] = d[97] = d[98] = d[99] = 27; // about 98 Mbit/s
  d[106] = d[107] = d[108] = d[109] = 27;
  return d;
}

std::vector<uint8_t> Emulator::PingHeadMessage(uint8_t ping) const {
  std::vector<uint8_t> d = SimHeader(talmira::kPingHead, 46, Options_.Id);
  d[8] = ping;
  Put16(d, 10, Options_.OneByte ? 4 : 0);
  Put16(d, 20, 0);
  // The head gives the line count before compression: 100 lines at compression 2 are announced as
  // 400, though 100 line messages follow.
  Put16(d, 22, uint16_t(Options_.Lines << Options_.Compression));
  Put16(d, 28, Options_.Beams);
  Put16(d, 42, 15000);
  d[44] = Options_.RunLength ? 1 : 0;
  d[45] = Options_.Compression;
  return d;
}

std::vector<uint8_t> Emulator::LineMessage(uint8_t ping, uint16_t line, bool resent) const {
  std::vector<uint8_t> d = SimHeader(talmira::kPingLine, talmira::kLineSamplesOffset, Options_.Id);
  d[9] = ping;
  Put16(d, 10, uint16_t(line | (resent ? 0x8000 : 0)));
  // Bit 0x40 is set on the last line alone.
  Put16(d, 14, uint16_t(line + 1 == Options_.Lines ? 0x40 : 0));
  const bool rle = Options_.RunLength && Options_.OneByte;
  d.reserve(d.size() + 2u * Options_.Beams);
  if (!rle && Options_.OneByte) {
    for (uint16_t beam = 0; beam < Options_.Beams; ++beam) d.push_back(Sample(ping, line, beam, false));
    return d;
  }
  for (uint16_t beam = 0; beam < Options_.Beams;) {
    const uint8_t v = Sample(ping, line, beam, rle);
    if (!Options_.OneByte) {
      // A two-byte sample repeats its value in both bytes, 0x12 giving 0x1212, so it reads the
      // same in either byte order.
      d.push_back(v);
      d.push_back(v);
      ++beam;
    } else if (!rle || v != 0) {
      d.push_back(v);
      ++beam;
    } else {
      // A run of zeros becomes a zero and its length: 0, 0, 9 is sent as 0, 2, 9. The length is
      // one byte, so a run is cut at 255 and the next pass of the outer loop codes the rest. At
      // least one zero is counted, as v was zero.
      uint16_t run = 0;
      while (beam < Options_.Beams && run < 255 && Sample(ping, line, beam, rle) == 0) {
        ++run;
        ++beam;
      }
      d.push_back(0);
      d.push_back(uint8_t(run));
    }
  }
  return d;
}

std::vector<uint8_t> Emulator::TailMessage(uint8_t ping, bool final) const {
  std::vector<uint8_t> d = SimHeader(talmira::kPingTail, 12, Options_.Id);
  d[8] = ping;
  // SendPing leaves this bit clear; the tail sent in answer to a retry request has it set.
  d[9] = final ? 0x80 : 0;
  Put16(d, 10, Options_.Lines);
  return d;
}

std::vector<uint8_t> Emulator::FramePart(uint32_t frame, bool first, bool resent) const {
  const uint16_t beams = Options_.FrameBeams;
  const uint16_t partFlags = Options_.Frames == 2 ? 1 : 0;
  // Bit 0 marks a repeat, so the mask lets the gain bits reach bits 1 and 2 only: gain bits 7 give
  // 6, or 7 in a repeated frame.
  const uint32_t flags = (resent ? 1u : 0u) | (uint32_t(Options_.FrameGainBits) & 6u);
  if (first) {
    std::vector<uint8_t> d = SimHeader(talmira::kFramePart1, 44 + 4u * beams, Options_.Id);
    Put32(d, 12, frame);
    Put16(d, 16, partFlags);
    talmira::StoreLE64(d.data(), d.size(), 20, uint64_t(frame) * 100000u);
    // Frame mode, start and end range, speed of sound.
    d[28] = 1;
    Put16(d, 30, 0);
    Put16(d, 32, 500);
    Put16(d, 34, 15000);
    Put32(d, 40, flags);
    for (uint16_t b = 0; b < beams; ++b) {
      const uint32_t v = FrameValue(frame, b);
      // Four bytes per beam, the value low byte first and then the flag: 65681, or 0x010091, goes
      // out as 91 00 01.
      d[44 + 4 * b] = uint8_t(v);
      d[45 + 4 * b] = uint8_t(v >> 8);
      d[46 + 4 * b] = uint8_t(v >> 16);
      d[47 + 4 * b] = FrameFlag(frame, b);
    }
    return d;
  }
  std::vector<uint8_t> d = SimHeader(talmira::kFramePart2, 20 + 2u * beams, Options_.Id);
  Put32(d, 12, frame);
  Put16(d, 16, partFlags);
  Put16(d, 18, uint16_t(flags));
  for (uint16_t b = 0; b < beams; ++b) Put16(d, 20 + 2u * b, FrameIntensity(frame, b));
  return d;
}

void Emulator::SendFrame() {
  const uint32_t frame = FrameNumber_.load() + 1;
  // Stored before sending, since HandleCommand refuses a retry for any frame above this number and
  // the request may come while the parts are still going out.
  FrameNumber_.store(frame);
  SendThroughSwitches(FramePart(frame, true, false));
  SendThroughSwitches(FramePart(frame, false, false));
  Flush();
  Stats_.Frames.fetch_add(1);
}

// --- sending ---------------------------------------------------------------------

void Emulator::SendRaw(const std::vector<uint8_t> &d) {
  const sockaddr_in sa = SimAddress(Options_.HostAddress, Options_.DataPort);
  (void)sendto(Fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
}

// Both threads send through here, hence the lock. Loss is decided first, so a dropped message does
// not release the held one. At most one is held: with A held, B goes out as B, A, or as B, A, B if
// B is doubled.
void Emulator::SendThroughSwitches(const std::vector<uint8_t> &d) {
  std::lock_guard<std::mutex> lock(SendLock_);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (Options_.Loss > 0 && chance(Random_) < Options_.Loss) {
    Stats_.Dropped.fetch_add(1);
    return;
  }
  const bool twice = Options_.Duplication > 0 && chance(Random_) < Options_.Duplication;
  if (Held_.empty() && Options_.Reordering > 0 && chance(Random_) < Options_.Reordering) {
    // Held back, to go out after the next one.
    Held_ = d;
    Stats_.Reordered.fetch_add(1);
  } else {
    SendRaw(d);
    if (!Held_.empty()) {
      SendRaw(Held_);
      Held_.clear();
    }
  }
  if (twice) {
    SendRaw(d);
    Stats_.Duplicated.fetch_add(1);
  }
}

// Without this, a message held at the end of a ping would wait until the next one was sent.
void Emulator::Flush() {
  std::lock_guard<std::mutex> lock(SendLock_);
  if (Held_.empty()) return;
  SendRaw(Held_);
  Held_.clear();
}

void Emulator::SendPing() {
  if (Options_.Frames) return SendFrame();
  // The ping number is one byte and goes from 255 back to 0. It is stored first because retry
  // answers are built from it.
  const uint8_t ping = uint8_t(PingNumber_.load() + 1);
  PingNumber_.store(ping);
  SendThroughSwitches(PingHeadMessage(ping));
  for (uint16_t line = 0; line < Options_.Lines; ++line) {
    SendThroughSwitches(LineMessage(ping, line, false));
    Stats_.Lines.fetch_add(1);
  }
  SendThroughSwitches(TailMessage(ping, false));
  Flush();
  Stats_.Pings.fetch_add(1);
}

void Emulator::SendLoop() {
  using Clock = std::chrono::steady_clock;
  auto nextStatus = Clock::now();
  auto nextPing = Clock::now();
  const auto pingPeriod =
      Options_.PingRate > 0
          ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / Options_.PingRate))
          : Clock::duration::zero();
  // The lock is held while the schedule is examined and released around every send, so TriggerPing
  // and Pause need not wait for a whole ping.
  std::unique_lock<std::mutex> lock(PingLock_);
  while (Run_.load()) {
    if (Paused_.load()) {
      PingWake_.wait(lock, [this] { return !Run_.load() || !Paused_.load(); });
      // Both times start afresh after a pause: a status goes out at once, and pings missed
      // meanwhile are not made up.
      nextStatus = nextPing = Clock::now();
      continue;
    }
    const auto now = Clock::now();
    if (now >= nextStatus) {
      lock.unlock();
      SendRaw(Status());
      lock.lock();
      nextStatus = now + std::chrono::milliseconds(Options_.StatusIntervalMs);
    }
    bool ping = false;
    // Pings asked for come before timed ones and leave the timed schedule as it is.
    if (PingsAsked_ > 0) {
      --PingsAsked_;
      ping = true;
    } else if (Options_.PingRate > 0 && now >= nextPing) {
      // Adding the period to the due time, not to now, keeps the average rate. When the sender is
      // far behind, the schedule jumps: at a period of 100 ms, a ping due at 0 but sent at 350
      // makes the next due at 350, without a burst for 100, 200 and 300.
      nextPing += pingPeriod;
      if (nextPing < now) nextPing = now;
      ping = true;
    }
    if (ping) {
      lock.unlock();
      SendPing();
      lock.lock();
      // Goes round again without waiting, so queued pings follow one another, with the status
      // still checked in between.
      continue;
    }
    auto wake = nextStatus;
    if (Options_.PingRate > 0 && nextPing < wake) wake = nextPing;
    PingWake_.wait_until(lock, wake, [this] { return !Run_.load() || PingsAsked_ > 0 || Paused_.load(); });
  }
}

// --- what the device receives ----------------------------------------------------

void Emulator::ReceiveLoop() {
  std::vector<uint8_t> buffer(65536);
  while (Run_.load()) {
    pollfd fds[2] = {{Fd_, POLLIN, 0}, {WakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || !Run_.load()) continue;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = recv(Fd_, buffer.data(), buffer.size(), 0);
    // Dropping short datagrams lets HandleCommand read the header fields without checks. While
    // paused, commands are read and thrown away, so none is left to be answered on resuming.
    if (n < int(talmira::kHeaderLength) || Paused_.load()) continue;
    HandleCommand(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
  }
}

void Emulator::HandleCommand(const std::vector<uint8_t> &d) {
  const talmira::ByteView v(d.data(), d.size());
  const uint8_t type = d[0];
  Stats_.Commands.fetch_add(1);
  {
    // Recorded before the id is compared, so the lists also hold commands for other devices.
    std::lock_guard<std::mutex> lock(CommandLock_);
    ++CommandTypes_[type];
    LastCommand_[type] = d;
    Received_[type].push_back(d);
  }
  if (v.LE16(2) != Options_.Id) return;
  const uint16_t id = Options_.Id;
  // In this class each addressed processor answers for itself. Otherwise a gain table gets a
  // single reply below, and the third coefficient block gets none.
  if (Options_.YubClass &&
      (type == talmira::kGainTable1 || type == talmira::kGainTable2 || type == talmira::kCoefficientBlock3)) {
    AcknowledgeCoefficients(v);
    return;
  }
  switch (type) {
  case talmira::kFrameRetryRequest: {
    Stats_.FrameRequests.fetch_add(1);
    const uint32_t frame = v.LE32(8);
    // Only frames already sent can be asked for. The repeat passes through the switches again, so
    // it may be lost as well.
    if (frame == 0 || frame > FrameNumber_.load()) break;
    SendThroughSwitches(FramePart(frame, true, true));
    SendThroughSwitches(FramePart(frame, false, true));
    Flush();
    Stats_.FramesResent.fetch_add(1);
    break;
  }
  case talmira::kStayAlive:
    Stats_.StayAlives.fetch_add(1);
    break;
  case talmira::kPingConfig:
    Stats_.PingConfigs.fetch_add(1);
    // With no ping rate set, the host sets the pace: each ping configuration brings one ping.
    if (Options_.PingRate <= 0) TriggerPing();
    break;
  case talmira::kRetryRequest: {
    Stats_.RetryRequests.fetch_add(1);
    const uint16_t retry = v.LE16(8), first = v.LE16(10), count = v.LE16(12);
    const uint8_t ping = PingNumber_.load();
    if (retry == talmira::kRetryLines) {
      // Counting in 32 bits keeps the end from wrapping: first 65000 and count 1000 end at 66000,
      // not 464. Lines the ping does not have are left out.
      for (uint32_t line = first; line < uint32_t(first) + count && line < Options_.Lines; ++line) {
        SendThroughSwitches(LineMessage(ping, uint16_t(line), true));
        Stats_.LinesResent.fetch_add(1);
      }
    } else if (retry == talmira::kRetryTail) {
      SendThroughSwitches(TailMessage(ping, true));
      Stats_.TailsResent.fetch_add(1);
    }
    Flush();
    break;
  }
  case talmira::kDiagnosticRequest: {
    std::vector<uint8_t> r = SimHeader(talmira::kVersionInfo, 20, id);
    const uint16_t words[6] = {1, 8, 1000, 1632, 1120, 32};
    for (int i = 0; i < 6; ++i) Put16(r, 8 + 2 * i, words[i]);
    SendRaw(r);
    break;
  }
  case talmira::kTransferBlockWrite: {
    // Sixteen bytes precede the 1024 of the block; a shorter message is neither stored nor
    // acknowledged.
    if (d.size() < 1040) break;
    std::array<uint8_t, 1024> block;
    std::memcpy(block.data(), d.data() + 16, 1024);
    {
      std::lock_guard<std::mutex> lock(CommandLock_);
      Flash_[v.LE32(8)] = block;
    }
    std::vector<uint8_t> r = SimHeader(talmira::kFlashAck, 16, id);
    Put32(r, 8, v.LE32(8));
    Acknowledge(r);
    break;
  }
  case talmira::kTransferReadRequest: {
    std::vector<uint8_t> r = SimHeader(talmira::kFlashData, 1040, id);
    Put32(r, 8, v.LE32(8));
    {
      std::lock_guard<std::mutex> lock(CommandLock_);
      // A block that was never written reads as 0xFF throughout, as erased flash does.
      auto it = Flash_.find(v.LE32(8));
      if (it != Flash_.end())
        std::memcpy(r.data() + 16, it->second.data(), 1024);
      else
        std::memset(r.data() + 16, 0xFF, 1024);
    }
    Acknowledge(r);
    break;
  }
  case talmira::kModifierBlock: {
    std::vector<uint8_t> r = SimHeader(talmira::kModifierAck, 10, id);
    Put16(r, 8, v.LE16(8));
    Acknowledge(r);
    break;
  }
  case talmira::kGainTable1:
  case talmira::kGainTable2: {
    std::vector<uint8_t> r = SimHeader(type == talmira::kGainTable1 ? talmira::kTableAckW : talmira::kTableAckX, 9, id);
    r[8] = v.U8(8);
    Acknowledge(r);
    break;
  }
  case talmira::kBmgRescaleCurve: {
    std::vector<uint8_t> r = SimHeader(talmira::kBmgAck, 9, id);
    r[8] = v.U8(8);
    Acknowledge(r);
    break;
  }
  case talmira::kBeamTableBlock: {
    std::vector<uint8_t> r = SimHeader(talmira::kBeamTableAck, 9, id);
    r[8] = v.U8(8);
    Acknowledge(r);
    break;
  }
  case talmira::kRelayData0:
  case talmira::kRelayData1: {
    const int port = type == talmira::kRelayData0 ? 0 : 1;
    {
      std::lock_guard<std::mutex> lock(CommandLock_);
      // A message sent again after a lost acknowledgement is taken once.
      if (d.size() >= 10 && LastRelaySequence_[size_t(port)] != d[9]) {
        // Only the latest sequence byte of each port is kept, so a repeat is recognised when it
        // directly follows the message it repeats.
        LastRelaySequence_[size_t(port)] = d[9];
        Relayed_[size_t(port)].insert(Relayed_[size_t(port)].end(), d.begin() + 10, d.end());
      }
    }
    // A repeat is acknowledged too, or the host would keep sending it. The reply names the relay
    // type and sequence it answers.
    std::vector<uint8_t> r = SimHeader(talmira::kRelayAck, 10, id);
    r[8] = type;
    r[9] = v.U8(9);
    Acknowledge(r);
    break;
  }
  default:
    break;
  }
}

void Emulator::AcknowledgeCoefficients(const talmira::ByteView &v) {
  static constexpr uint8_t kReply[3] = {'W', 'X', '['};
  const uint8_t type = v.U8(0);
  const uint8_t reply = kReply[type == talmira::kGainTable1 ? 0 : type == talmira::kGainTable2 ? 1 : 2];
  // A processor answers if its bit is set in the command's byte 6 and in Processors but not in
  // Silent_: 0x1E, 0x06 and 0x02 leave 0x04, one reply.
  const uint8_t addressed = uint8_t(v.U8(6) & Options_.Processors & ~Silent_.load());
  // A stale reply carries the sequence before the one asked for; 0 becomes 255.
  const uint8_t sequence = uint8_t(v.U8(8) - (StaleSequences_.load() ? 1 : 0));
  for (uint8_t bit : {2, 4, 8, 16}) {
    if (!(addressed & bit)) continue;
    std::vector<uint8_t> r = SimHeader(reply, 9, Options_.Id);
    r[7] = bit;
    r[8] = sequence;
    // Each processor's reply counts singly towards WithholdAcks, so one can be held back while the
    // others go out.
    Acknowledge(r);
  }
}

} // namespace multibeamsim
