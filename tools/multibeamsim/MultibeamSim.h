// A multibeam sonar on loopback UDP, speaking the device side of the
// multibeam protocol: status messages, pings (head, lines, tail) or image
// frames (two parts each, in one slot or several) on request or
// free-running, resends for retry and frame requests, and the
// acknowledgements and replies of the device: flash blocks, table blocks,
// and as a Yub-class head the coefficient blocks of up to four processors.
// Switches drop, duplicate and reorder what it sends, withhold chosen
// acknowledgements and silence chosen processors.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "multibeam/Bytes.h"

namespace multibeamsim {

// Distinct UDP ports that nothing is bound to now, for a host and an
// emulator in one test or benchmark.
std::vector<uint16_t> FreeUdpPorts(size_t count);

struct Options {
  uint16_t Id = 7;
  // The device side: where it listens for commands.
  std::string BindAddress = "127.0.0.2";
  uint16_t CommandPort = 52901;
  // The host side: where its data goes.
  std::string HostAddress = "127.0.0.1";
  uint16_t DataPort = 52900;

  uint16_t Beams = 256; // samples per line
  uint16_t Lines = 256; // lines of a ping after compression
  bool OneByte = true;  // else two bytes a sample, most significant first
  bool RunLength = false;
  uint8_t Compression = 0; // code 0 to 4

  int StatusIntervalMs = 100;
  // Pings a second when free-running; 0: one ping per ping configuration.
  double PingRate = 0;

  // Fractions of the ping traffic (heads, lines, tails, resends).
  double Loss = 0;
  double Duplication = 0;
  double Reordering = 0;
  uint32_t Seed = 1;

  // Image frames instead of pings: 0 none, 1 one slot per frame (profiler
  // heads), 2 frames of several slots (Yub-class heads).
  int Frames = 0;
  uint16_t FrameBeams = 256;
  // Gain-state bits in every frame's flags (bits 1 and 2).
  uint8_t FrameGainBits = 0;

  // A Yub-class head: coefficient blocks are acknowledged by each addressed
  // processor of this mask (bits 2, 4, 8, 16).
  bool YubClass = false;
  uint8_t Processors = 30;
};

// What a frame's parts carry, so that a host can check what it got.
uint32_t FrameValue(uint32_t frame, uint16_t beam);
uint8_t FrameFlag(uint32_t frame, uint16_t beam);
uint16_t FrameIntensity(uint32_t frame, uint16_t beam);

struct Counters {
  std::atomic<uint64_t> Pings{0}, Lines{0}, LinesResent{0}, TailsResent{0}, Dropped{0}, Duplicated{0}, Reordered{0},
      RetryRequests{0}, PingConfigs{0}, StayAlives{0}, Commands{0}, Frames{0}, FramesResent{0}, FrameRequests{0},
      AcksWithheld{0};
};

class Emulator {
public:
  explicit Emulator(const Options &options);
  ~Emulator();
  Emulator(const Emulator &) = delete;
  Emulator &operator=(const Emulator &) = delete;

  // False when its socket cannot be bound.
  bool Start();
  void Stop();

  // One ping now, on the sender thread.
  void TriggerPing();
  // A sonar cut off for a while (its cable pulled): while paused nothing
  // goes out and what arrives is dropped; pings asked before are not sent.
  void Pause(bool on);
  // The sample a host must see for this ping, line and beam.
  static uint8_t Sample(uint8_t ping, uint16_t line, uint16_t beam, bool runLength);

  const Counters &Stats() const { return Stats_; }
  // Every command type received so far, with its count.
  std::map<uint8_t, uint64_t> CommandTypes() const;
  // The last datagram of a type the emulator received.
  std::vector<uint8_t> LastCommand(uint8_t type) const;
  uint8_t PingNumber() const { return PingNumber_.load(); }
  uint32_t FrameNumber() const { return FrameNumber_.load(); }
  // The next count acknowledgements of a type ('D', 'E', 'T', 'W', 'X', '[',
  // 0xD9, 0xDA) are not sent; with after, only once that many more have
  // gone (a transfer held at a known point, whatever the machine's load).
  void WithholdAcks(uint8_t ackType, int count, int after = 0);
  // Processors (bits 2, 4, 8, 16) that acknowledge nothing.
  void SilenceProcessors(uint8_t mask) { Silent_.store(mask); }
  // Acknowledge coefficient blocks with the previous block's sequence.
  void StaleSequences(bool on) { StaleSequences_.store(on); }
  // Serial data from one of the sonar's ports (0 'H', 1 'Y'), as a device
  // byte 1 sonar sends it: the bytes from offset 8.
  void SendSerialData(int port, const std::vector<uint8_t> &bytes);
  // The bytes relayed to a sonar port so far (relay data messages, each
  // counted once by its sequence number).
  std::vector<uint8_t> RelayedBytes(int port) const;
  // Every datagram of a type received so far, in order.
  std::vector<std::vector<uint8_t>> Received(uint8_t type) const;

private:
  void ReceiveLoop();
  void SendLoop();
  void SendPing();
  void HandleCommand(const std::vector<uint8_t> &d);
  // Ping traffic through the switches; Flush sends a held-back datagram.
  void SendThroughSwitches(const std::vector<uint8_t> &d);
  void Flush();
  void SendRaw(const std::vector<uint8_t> &d);
  std::vector<uint8_t> Status() const;
  std::vector<uint8_t> PingHeadMessage(uint8_t ping) const;
  std::vector<uint8_t> LineMessage(uint8_t ping, uint16_t line, bool resent) const;
  std::vector<uint8_t> TailMessage(uint8_t ping, bool final) const;
  std::vector<uint8_t> FramePart(uint32_t frame, bool first, bool resent) const;
  void SendFrame();
  // Sends an acknowledgement unless it is to be withheld.
  void Acknowledge(const std::vector<uint8_t> &d);
  void AcknowledgeCoefficients(const talmira::ByteView &v);

  Options Options_;
  Counters Stats_;
  int Fd_ = -1;
  int WakeFd_ = -1;
  std::atomic<bool> Run_{false};
  std::atomic<bool> Paused_{false};
  std::thread Receiver_, Sender_;

  std::mutex SendLock_; // the switches' state and held-back datagram
  std::mt19937 Random_;
  std::vector<uint8_t> Held_;

  std::mutex PingLock_;
  std::condition_variable PingWake_;
  int PingsAsked_ = 0;
  std::atomic<uint8_t> PingNumber_{0};
  std::atomic<uint32_t> FrameNumber_{0};
  std::atomic<uint8_t> Silent_{0};
  std::atomic<bool> StaleSequences_{false};

  mutable std::mutex CommandLock_;
  std::map<uint8_t, uint64_t> CommandTypes_;
  std::map<uint8_t, std::vector<uint8_t>> LastCommand_;
  std::map<uint8_t, std::vector<std::vector<uint8_t>>> Received_;
  std::map<uint8_t, int> Withheld_;
  std::map<uint8_t, int> PassedBeforeWithholding_;
  std::array<std::vector<uint8_t>, 2> Relayed_;
  std::array<int, 2> LastRelaySequence_{-1, -1};
  std::map<uint32_t, std::array<uint8_t, 1024>> Flash_;
};

} // namespace multibeamsim
