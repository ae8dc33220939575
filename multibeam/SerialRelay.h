// The relay of one sonar serial port: a host serial port, a ring of 20
// messages going to the sonar and a ring of 20 blocks that came from it.
// The rings never overwrite: a message that finds no free slot is refused
// and counted, as is sonar data that finds the receive ring full.
#pragma once

#include "multibeam/Bytes.h"
#include "multibeam/SerialPort.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class SerialportHandler {
public:
  static constexpr int kSlots = 20;
  static constexpr size_t kSlotBytes = 2048;
  // Data bytes of one relay message.
  static constexpr size_t kMessageData = 1024;

  virtual ~SerialportHandler();

  // Opens the host port at 8 data bits, no parity, one stop bit, no
  // handshaking, non-blocking reads; unknown baud rates give 9600. Raw and
  // forward count only when exactly 1. Returns whether the port is open.
  bool Open(const std::string &device, int baud, int raw, int forward);
  void Close();
  bool PortOpen() const { return PortOpen_.load(); }
  bool Raw() const { return Raw_.load(); }
  bool Forward() const { return Forward_.load(); }
  static int BaudOrDefault(int baud);

  // Queues bytes for the sonar, 1024 to a slot; all of them or none. The
  // number of bytes queued (0 when refused).
  size_t Queue(const uint8_t *data, size_t length);
  // The relay message of the slot at the read index (type and sequence in
  // place; header stamped at send), if the ring holds one; marks it sent.
  bool BuildRelayMessage(uint8_t type, talmira::Message &out);
  // The 1 ms send pass: the message to send now, if any.
  bool SendPass(uint8_t type, talmira::Message &out);
  // The sonar acknowledged a sequence number.
  bool Acknowledge(uint8_t sequence);

  // Sonar data ('H' or 'Y'): form 1 or 2 (the device byte), records flag
  // (time-stamped serial data). accept may be cleared (a repeat); the
  // result is accept.
  bool StoreReceived(talmira::ByteView d, int form, bool records, bool accept);

  // The 25 ms pass: the next block for the host port, if any. Taken when
  // written (or when the port is closed); a block whose write failed three
  // passes in a row is dropped and counted.
  bool NextForHost(std::vector<uint8_t> &out);
  void HostWriteDone(bool ok);
  // The 10 ms pass's read of the host port (non-blocking).
  size_t ReadHost(uint8_t *buffer, size_t length);
  // A synchronous write to the host port: its error code, or -2 when the
  // port is not open.
  int32_t WriteHost(const void *data, size_t length);

  uint32_t SendRetries() const { return SendRetries_.load(); }
  uint32_t ReceiveRepeats() const { return ReceiveRepeats_.load(); }
  uint32_t SendRefused() const { return SendRefused_.load(); }
  uint32_t ReceiveDropped() const { return ReceiveDropped_.load(); }
  int32_t LastReceived() const;
  uint8_t NextSequence() const;

private:
  struct SendSlot {
    uint16_t Length = 0;
    int State = 0;
    uint8_t Sequence = 0;
    std::array<uint8_t, kSlotBytes> Data{};
  };
  struct ReceiveSlot {
    uint16_t Length = 0;
    std::array<uint8_t, kSlotBytes> Data{};
  };

  mutable std::mutex Lock_; // rings and indices
  std::mutex PortLock_;     // the host port
  CSerial Port_;
  std::atomic<bool> Raw_{false}, Forward_{false}, PortOpen_{false};
  uint32_t SendSequence_ = 0;
  int32_t LastReceived_ = -1;
  int SendWrite_ = 0, SendRead_ = 0;
  int ReceiveWrite_ = 0, ReceiveRead_ = 0;
  int HostFailures_ = 0;
  std::atomic<uint32_t> SendRetries_{0}, ReceiveRepeats_{0}, SendRefused_{0}, ReceiveDropped_{0};
  std::array<SendSlot, kSlots> Send_{};
  std::array<ReceiveSlot, kSlots> Receive_{};
};
