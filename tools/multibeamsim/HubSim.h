// A hub of the multibeam line on loopback UDP, with a KOLT device behind it:
// the hub sends its status, takes port configurations and serial commands
// (acknowledged, or withheld on request), streams time-stamped serial bytes
// of its ports, and passes KOLT retry requests to the KOLT device, which
// answers its broadcasts and sends numbered packet transfers from an
// address ending in .202 (with loss on request).
#pragma once

#include "multibeam/Bytes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace multibeamsim {

struct HubOptions {
  uint16_t Id = 3;
  std::string BindAddress = "127.0.0.2";
  uint16_t CommandPort = 52903; // the hubs' command port
  std::string HostAddress = "127.0.0.1";
  uint16_t DataPort = 52902; // the host's hub data port
  int StatusIntervalMs = 100;
  uint32_t StatusWord = 0x105;

  // The KOLT device.
  uint16_t KoltId = 9;
  std::string KoltAddress = "127.0.0.202";
  uint16_t KoltCommandPort = 52901; // where its broadcasts come
  uint16_t SonarDataPort = 52900;   // the host's sonar data port
  uint32_t KoltPackets = 6;
  double KoltLoss = 0;
  uint32_t Seed = 3;
};

class HubEmulator {
public:
  explicit HubEmulator(const HubOptions &options);
  ~HubEmulator();
  HubEmulator(const HubEmulator &) = delete;
  HubEmulator &operator=(const HubEmulator &) = delete;

  bool Start();
  void Stop();

  void SetStatusWord(uint32_t w) { StatusWord_.store(w); }
  // Stops or resumes the status messages.
  void SetSilent(bool on) { Silent_.store(on); }
  // The next count serial command acknowledgements are not sent.
  void WithholdCommandAcks(int count) { WithholdCommands_.store(count); }
  // Serial data (0xA1): one 8-byte record per byte (port, byte, 48-bit stamp).
  void SendSerialBytes(uint8_t port, const std::vector<uint8_t> &bytes, uint64_t firstStamp, uint64_t step);
  // A KOLT transfer of the configured packet count, sent from the KOLT
  // address: the announcement, the packets (some lost), the end marker.
  void SendKoltTransfer();
  // Packets lost from now on (by number), for the next transfers.
  void LoseKoltPackets(const std::vector<uint32_t> &packets);

  std::vector<std::vector<uint8_t>> Received(uint8_t type) const;
  std::vector<std::vector<uint8_t>> KoltReceived() const;

private:
  void ReceiveLoop();
  void StatusLoop();
  void Handle(const std::vector<uint8_t> &d, bool kolt);
  void SendToHost(const std::vector<uint8_t> &d);
  void SendKolt(const std::vector<uint8_t> &d);
  std::vector<uint8_t> KoltPacket(uint32_t n, bool resent) const;

  HubOptions Options_;
  int Fd_ = -1, KoltFd_ = -1, WakeFd_ = -1;
  std::atomic<bool> Run_{false}, Silent_{false};
  std::atomic<uint32_t> StatusWord_;
  std::atomic<int> WithholdCommands_{0};
  std::thread Receiver_, Status_;
  mutable std::mutex Lock_;
  std::map<uint8_t, std::vector<std::vector<uint8_t>>> Received_;
  std::vector<std::vector<uint8_t>> KoltReceived_;
  std::vector<uint32_t> Lost_;
};

} // namespace multibeamsim
