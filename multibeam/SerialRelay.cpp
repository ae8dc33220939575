/*
 * Moves data between the host port and two rings, one for each direction. Queue cuts bytes into
 * numbered slots, SendPass offers only the oldest one, and Acknowledge frees it, so one message at
 * a time is under way. StoreReceived drops repeats and unpacks sonar data into the receive ring,
 * from which NextForHost copies a block that HostWriteDone must then release or keep. The rings
 * and the port have separate locks, and no method holds both, so a slow host write does not hold
 * up the rings.
 */
#include "multibeam/SerialRelay.h"

#include "multibeam/Protocol.h"

#include <algorithm>

using namespace talmira;

namespace {

// WriteHost keeps PortLock_ during this wait, so a Close or ReadHost can be held up as long.
constexpr uint32_t kHostWriteWaitMs = 1000;
constexpr int kHostWriteTries = 3;
// A sent slot has state 1 and gains one on each pass. Twelve passes bring it to 13, and the
// thirteenth after the send sends it again.
constexpr int kResendAfterPasses = 13;

// One slot stays empty so that equal indices always mean an empty ring; 19 are usable. With write
// 3 and read 18, (3 - 18 + 20) % 20 = 5 are used and 14 are free.
int Free(int write, int read) { return SerialportHandler::kSlots - 1 - (write - read + SerialportHandler::kSlots) % SerialportHandler::kSlots; }

} // namespace

SerialportHandler::~SerialportHandler() { Close(); }

int SerialportHandler::BaudOrDefault(int baud) {
  switch (baud) {
  case 2400:
  case 4800:
  case 14400:
  case 19200:
  case 38400:
  case 56000:
  case 57600:
  case 115200: return baud;
  default: return 9600;
  }
}

bool SerialportHandler::Open(const std::string &device, int baud, int raw, int forward) {
  std::lock_guard<std::mutex> lock(PortLock_);
  // Closed first, since CSerial refuses to open a port that is already open.
  Port_.Close();
  PortOpen_.store(false);
  Raw_.store(raw == 1);
  Forward_.store(forward == 1);
  // Opened with waits that end, so that a host port nobody reads can never
  // hold a relay worker (and with it a stop of the library) for good.
  bool ok = Port_.Open(device, 0, 0, true) == CSerial::kOk;
  ok = ok && Port_.Setup(BaudOrDefault(baud), 8, CSerial::kParityNone, CSerial::kOneStopBit) == CSerial::kOk;
  ok = ok && Port_.SetupReadTimeouts(CSerial::kNonBlocking) == CSerial::kOk;
  ok = ok && Port_.SetupHandshaking(CSerial::kHandshakeOff) == CSerial::kOk;
  // A port that opened but could not be set up is not left half configured.
  if (!ok) Port_.Close();
  PortOpen_.store(ok);
  return ok;
}

void SerialportHandler::Close() {
  std::lock_guard<std::mutex> lock(PortLock_);
  Port_.Close();
  PortOpen_.store(false);
}

size_t SerialportHandler::Queue(const uint8_t *data, size_t length) {
  if (!data || length == 0) return 0;
  // Rounds up: 2500 bytes need 3 slots, holding 1024, 1024 and 452. More than 19 * 1024 = 19456
  // bytes can never fit.
  const size_t slots = (length + kMessageData - 1) / kMessageData;
  std::lock_guard<std::mutex> lock(Lock_);
  if (slots > size_t(Free(SendWrite_, SendRead_))) {
    SendRefused_.fetch_add(1);
    return 0;
  }
  for (size_t at = 0; at < length; at += kMessageData) {
    SendSlot &s = Send_[size_t(SendWrite_)];
    const size_t n = std::min(kMessageData, length - at);
    std::copy_n(data + at, n, s.Data.begin());
    s.Length = uint16_t(n);
    s.State = 0;
    // The number is fixed when the data is queued, so a resend carries the same one.
    s.Sequence = uint8_t(SendSequence_);
    // Runs from 0 to 254 and then starts again at 0; 255 is not used.
    SendSequence_ = SendSequence_ >= 254 ? 0 : SendSequence_ + 1;
    SendWrite_ = (SendWrite_ + 1) % kSlots;
  }
  return length;
}

bool SerialportHandler::BuildRelayMessage(uint8_t type, Message &out) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (SendRead_ == SendWrite_) return false;
  SendSlot &s = Send_[size_t(SendRead_)];
  out = MakeMessage(type, 10 + size_t(s.Length));
  // Byte 8 is the data length plus one, modulo 256: 100 data bytes give 101, and 1024 give 1.
  out.U8(8, uint8_t((s.Length + 1) % 256)).U8(9, s.Sequence).Copy(10, s.Data.data(), s.Length);
  // Also restarts the count of passes after a resend.
  s.State = 1;
  return true;
}

bool SerialportHandler::SendPass(uint8_t type, Message &out) {
  {
    std::lock_guard<std::mutex> lock(Lock_);
    if (SendRead_ == SendWrite_) return false;
    SendSlot &s = Send_[size_t(SendRead_)];
    if (s.State >= 1 && s.State < kResendAfterPasses) {
      ++s.State;
      return false;
    }
    if (s.State >= kResendAfterPasses) SendRetries_.fetch_add(1);
  }
  // Called with the lock released, since it takes the same non-recursive mutex. An acknowledgement
  // may come in between, so it checks the ring again.
  return BuildRelayMessage(type, out);
}

bool SerialportHandler::Acknowledge(uint8_t sequence) {
  std::lock_guard<std::mutex> lock(Lock_);
  // Only the oldest message can be acknowledged; a late acknowledgement of an earlier one changes
  // nothing.
  if (SendRead_ == SendWrite_ || Send_[size_t(SendRead_)].Sequence != sequence) return false;
  SendRead_ = (SendRead_ + 1) % kSlots;
  return true;
}

bool SerialportHandler::StoreReceived(ByteView d, int form, bool records, bool accept) {
  std::lock_guard<std::mutex> lock(Lock_);
  std::array<uint8_t, kSlotBytes> bytes;
  size_t n = 0;
  const size_t size = std::min(d.Size(), kSlotBytes + 16);
  if (form == 1 && size >= 8) {
    if (records) {
      // Takes the last byte of each 8-byte record after the 8-byte header: a message of 32 bytes
      // gives bytes 15, 23 and 31.
      for (size_t at = 15; at < size && n < kSlotBytes; at += 8) bytes[n++] = d.U8(at);
    } else {
      for (size_t at = 8; at < size && n < kSlotBytes; ++at) bytes[n++] = d.U8(at);
    }
  } else if (form == 2 && size >= 10) {
    const int sequence = d.U8(9);
    // LastReceived_ starts at -1, so a first message numbered 0 is not taken for a repeat.
    if (sequence == LastReceived_) {
      ReceiveRepeats_.fetch_add(1);
      return false;
    }
    LastReceived_ = sequence;
    if (d.U8(8) & 1) {
      for (size_t at = 17; at < size && n < kSlotBytes; at += 8) bytes[n++] = d.U8(at);
    } else {
      // Takes the first byte of each pair: a message of 16 bytes gives bytes 10, 12 and 14.
      for (size_t k = 0; k < (size - 10) / 2 && n < kSlotBytes; ++k) bytes[n++] = d.U8(10 + 2 * k);
    }
  }
  if (!accept || !Forward_.load()) return accept;
  if (Free(ReceiveWrite_, ReceiveRead_) == 0) {
    ReceiveDropped_.fetch_add(1);
    return accept;
  }
  ReceiveSlot &slot = Receive_[size_t(ReceiveWrite_)];
  std::copy_n(bytes.begin(), n, slot.Data.begin());
  slot.Length = uint16_t(n);
  ReceiveWrite_ = (ReceiveWrite_ + 1) % kSlots;
  return accept;
}

bool SerialportHandler::NextForHost(std::vector<uint8_t> &out) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (ReceiveRead_ == ReceiveWrite_) return false;
  const ReceiveSlot &slot = Receive_[size_t(ReceiveRead_)];
  // Copied out so that the slow port write runs without the ring lock. The slot stays in place
  // until HostWriteDone.
  out.assign(slot.Data.begin(), slot.Data.begin() + slot.Length);
  return true;
}

void SerialportHandler::HostWriteDone(bool ok) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (ReceiveRead_ == ReceiveWrite_) return;
  // The first two failures keep the block at the head of the ring; the third drops it.
  if (!ok && ++HostFailures_ < kHostWriteTries) return;
  if (!ok) ReceiveDropped_.fetch_add(1);
  HostFailures_ = 0;
  ReceiveRead_ = (ReceiveRead_ + 1) % kSlots;
}

size_t SerialportHandler::ReadHost(uint8_t *buffer, size_t length) {
  std::lock_guard<std::mutex> lock(PortLock_);
  if (!Port_.IsOpen()) return 0;
  size_t n = 0;
  return Port_.Read(buffer, length, &n) == CSerial::kOk ? n : 0;
}

int32_t SerialportHandler::WriteHost(const void *data, size_t length) {
  std::lock_guard<std::mutex> lock(PortLock_);
  if (!Port_.IsOpen()) return -2;
  // Write accepts a finite time-out only because Open asked for the overlapped model.
  return Port_.Write(data, length, nullptr, false, kHostWriteWaitMs);
}

int32_t SerialportHandler::LastReceived() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return LastReceived_;
}

uint8_t SerialportHandler::NextSequence() const {
  std::lock_guard<std::mutex> lock(Lock_);
  // The number the next queued slot will get, not that of the next message to be sent.
  return uint8_t(SendSequence_);
}
