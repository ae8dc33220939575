// Coefficient tables to the up to four processors of a Yub-class head, in
// 1024-byte blocks that every addressed processor must acknowledge: each
// block goes to all processors still waiting for it, laggards get it again,
// a processor silent for its third time-out is dropped for the rest of the
// transfer (which then reports failure) and the others go on.
#pragma once

#include "multibeam/Bytes.h"
#include "multibeam/Sync.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// A message held by an object of its own.
class CQynNetMsg {
public:
  explicit CQynNetMsg(talmira::Message m) : Message_(std::move(m)) {}
  virtual ~CQynNetMsg() = default;
  const talmira::Message &Bytes() const { return Message_; }

protected:
  talmira::Message Message_;
};

class CQynCoefficientsPacket : public CQynNetMsg {
public:
  using CQynNetMsg::CQynNetMsg;
  virtual uint8_t GetSequenceNumber() const { return Message_.Get8(8); }
  virtual void SetSequenceNumber(uint8_t s) { Message_.U8(8, s); }
  // Block data from offset 9; the rest of the 1024 bytes is zeroed.
  void SetData(const uint8_t *data, size_t size);
};

// One coefficient block message (1033 bytes) of type 0xC1, 0xC4 or 0xC0.
class CGainCoefficientsPacket : public CQynCoefficientsPacket {
public:
  static constexpr size_t kLength = 1033;
  explicit CGainCoefficientsPacket(uint8_t type);
};

class TransferCoefficients {
public:
  // Sends the packet with the destination bits as its kind byte.
  using SendFunction = std::function<void(const talmira::Message &, uint8_t bits)>;
  static constexpr std::chrono::milliseconds kAckWait{3000};

  TransferCoefficients(SendFunction send, CQynCoefficientsPacket &packet, uint8_t mask,
                       std::chrono::milliseconds wait = kAckWait);
  virtual ~TransferCoefficients() = default;
  TransferCoefficients(const TransferCoefficients &) = delete;
  TransferCoefficients &operator=(const TransferCoefficients &) = delete;

  // Blocks the caller until every block reached every destination (true),
  // or a destination was dropped or the transfer aborted (false).
  bool Transfer(const uint8_t *data, size_t length);
  // A processor's acknowledgement ('W', 'X' or '['): byte 7 its bit, byte 8
  // the sequence number.
  void Acknowledge(talmira::ByteView reply);
  // Ends the transfer at once with failure.
  void Abort();

private:
  struct Destination {
    uint8_t Bit = 0;
    int Index = 0;
    uint32_t LastSent = 0;
    int Timeouts = 0;
    bool Active = false;
    bool Acknowledged = false;
  };
  uint8_t WaitingBits(bool belowLimitOnly);

  std::array<Destination, 4> Destinations_;
  std::vector<Destination *> Waiting_;
  std::mutex Lock_;
  talmira::AutoResetEvent AllAcknowledged_;
  uint8_t Mask_;
  CQynCoefficientsPacket &Packet_;
  SendFunction Send_;
  std::chrono::milliseconds Wait_;
  std::atomic<bool> Abort_{false};
};
