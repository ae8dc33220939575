// The library's second device family, the KOLT devices: they share the
// sonar ports, are reached by broadcast and through the first hub, and
// send numbered packet transfers whose missing packets the library asks for
// again. Also the small running-sum buffer of the survey output.
#pragma once

#include "multibeam/Bytes.h"
#include "multibeam/Protocol.h"
#include "multibeam/UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CTalmiraNetwork;

// One numbered packet transfer.
struct CKOLTRetry {
  virtual ~CKOLTRetry() = default;
  uint32_t PacketCount = 0;
  std::vector<int16_t> States; // retries left; -1 received
  int64_t LastInOrder = -1;
  bool Pending = false;
  bool Done = false;
  int Cycles = 0;
};

// The retry requests of the KOLT devices, gathered under the sonar receive
// lock and sent through the first hub once it is released.
struct KoltRequests {
  bool HubWanted = false; // the first hub is taken (made when there is none)
  std::vector<talmira::Message> Messages;
};

class CKOLT {
public:
  static constexpr int kHeadType = 8;
  // More packets than a transfer can name (the end marker is asked for by
  // its low 16 bits): an announcement of more is refused.
  static constexpr uint32_t kMaxPackets = 65535;

  CKOLT(CTalmiraNetwork &network, uint16_t id) : Network_(network), Id_(id) {}
  virtual ~CKOLT() = default;
  // "KOLT" for head type 8, else "Unknown"; at most len - 1 characters,
  // the rest of the buffer zero.
  virtual void DeviceName(char *dst, int len) const;

  uint16_t Id() const { return Id_; }
  int HeadType() const { return HeadType_.load(); }
  void SetHeadType(int t) { HeadType_.store(t); }
  talmira::Ipv4 Address() const;
  void SetAddress(const talmira::Ipv4 &a);
  // Retry type by the sender's last address byte: 202 gives 16, 203 17.
  uint16_t RetryType() const;

  // Code 21 and 22 messages (the caller holds the sonar receive lock and
  // sends the requests once it has released it).
  void StartTransfer(talmira::ByteView d);
  void TakePacket(talmira::ByteView d, KoltRequests &requests);
  // The 5 ms retry service (likewise).
  void RetryService(KoltRequests &requests);
  bool TransferPending() const { return Retry_.Pending && !Retry_.Done; }
  const CKOLTRetry &Transfer() const { return Retry_; }

private:
  void Request(uint32_t first, uint16_t count, KoltRequests &requests) const;

  CTalmiraNetwork &Network_;
  const uint16_t Id_;
  std::atomic<int> HeadType_{kHeadType};
  mutable std::mutex AddressLock_;
  talmira::Ipv4 Address_{0, 0, 0, 0};
  CKOLTRetry Retry_;
};

// A running sum over the last values added.
class CStatBuf {
public:
  explicit CStatBuf(size_t capacity) : Values_(capacity, 0.0) {}
  virtual ~CStatBuf() = default;
  void Add(double x);
  double Sum() const { return Sum_; }
  size_t Fill() const { return Fill_; }

private:
  std::vector<double> Values_;
  size_t Next_ = 0, Fill_ = 0;
  double Sum_ = 0;
};
