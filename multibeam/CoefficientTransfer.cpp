/*
 * Sends a table in numbered blocks and holds each one until its destinations have answered or run
 * out of time-outs. Transfer runs on the caller's thread and sleeps on an event; Acknowledge
 * removes answering destinations from the waiting set and raises the event once the set is empty.
 * Lock_ guards that set and the destination records shared by the two.
 */
#include "multibeam/CoefficientTransfer.h"

#include "multibeam/Protocol.h"

#include <algorithm>

using namespace talmira;

void CQynCoefficientsPacket::SetData(const uint8_t *data, size_t size) {
  // Clearing first keeps a short last block from carrying the tail of the block before it. The
  // nine header bytes stay as they are.
  Message_.Fill(9, 1024, 0).Copy(9, data, size < 1024 ? size : 1024);
}

CGainCoefficientsPacket::CGainCoefficientsPacket(uint8_t type) : CQynCoefficientsPacket(MakeMessage(type, kLength)) {
  Message_.U8(1, 1);
}

TransferCoefficients::TransferCoefficients(SendFunction send, CQynCoefficientsPacket &packet, uint8_t mask,
                                           std::chrono::milliseconds wait)
    : Mask_(mask), Packet_(packet), Send_(std::move(send)), Wait_(wait) {}

void TransferCoefficients::Abort() {
  // The flag is set before the event, so a woken Transfer finds it. Nothing clears it again: later
  // transfers of data on this object fail as well.
  Abort_.store(true);
  AllAcknowledged_.Set();
}

// The caller must hold Lock_.
uint8_t TransferCoefficients::WaitingBits(bool belowLimitOnly) {
  uint8_t bits = 0;
  for (Destination *d : Waiting_)
    if (!belowLimitOnly || d->Timeouts < 3) bits |= d->Bit;
  return bits;
}

void TransferCoefficients::Acknowledge(ByteView reply) {
  bool empty;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    const uint8_t bit = reply.U8(7), sequence = reply.U8(8);
    for (auto it = Waiting_.begin(); it != Waiting_.end(); ++it) {
      Destination *d = *it;
      if (d->Bit != bit) continue;
      // An answer from a waiting destination clears its time-out count whatever its sequence
      // number, but only the current number removes it from the set here.
      d->Timeouts = 0;
      d->Active = true;
      d->Acknowledged = true;
      if (sequence == d->LastSent) Waiting_.erase(it);
      break;
    }
    empty = Waiting_.empty();
  }
  if (empty) AllAcknowledged_.Set();
}

bool TransferCoefficients::Transfer(const uint8_t *data, size_t length) {
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    int index = 0;
    // Other mask bits are ignored: a mask of 6 addresses two destinations.
    const uint8_t bits[4] = {2, 4, 8, 16};
    for (int i = 0; i < 4; ++i) {
      Destination &d = Destinations_[size_t(i)];
      d = Destination{};
      if (Mask_ & bits[i]) {
        d.Bit = bits[i];
        d.Index = index++;
        d.Active = true;
        ++count;
      }
    }
    Waiting_.clear();
  }
  Packet_.SetSequenceNumber(0);
  int resends = 0;
  bool failed = false;
  // Null data counts as an empty table, which succeeds without sending.
  size_t position = 0, remaining = data ? length : 0;

  while (remaining > 0) {
    const size_t piece = std::min<size_t>(remaining, 1024);
    if (resends == 0) {
      Packet_.SetData(data + position, piece);
      position += piece;
    }
    uint8_t sendBits;
    {
      std::lock_guard<std::mutex> lock(Lock_);
      Waiting_.clear();
      for (auto &d : Destinations_)
        if (d.Bit && d.Active) {
          d.Acknowledged = false;
          d.LastSent = Packet_.GetSequenceNumber();
          Waiting_.push_back(&d);
        }
      sendBits = WaitingBits(false);
    }
    // A late acknowledgement of the last block must not count for this one.
    // The reset also clears an abort's wake-up: an abort that came before it
    // is seen here, not after a whole wait.
    AllAcknowledged_.Reset();
    if (Abort_.load()) return false;
    Send_(Packet_.Bytes(), sendBits);

    bool blockFailed = false;
    for (;;) {
      const bool signalled = AllAcknowledged_.WaitFor(Wait_);
      if (Abort_.load()) return false;
      std::unique_lock<std::mutex> lock(Lock_);
      if (signalled) {
        if (Waiting_.empty()) break;
        const uint8_t bits = WaitingBits(true);
        // Released before sending, because Acknowledge takes the same lock and may be called while
        // Send_ is still running.
        lock.unlock();
        if (bits) Send_(Packet_.Bytes(), bits);
        continue;
      }
      if (Waiting_.empty()) {
        blockFailed = true;
        break;
      }
      // Acknowledged destinations leave the set; the others count a
      // time-out, and one at its third is dropped. After each removal the
      // walk starts again from the start of the set.
      bool dropped = false;
      for (bool restart = true; restart;) {
        restart = false;
        for (auto it = Waiting_.begin(); it != Waiting_.end(); ++it) {
          Destination *d = *it;
          if (d->Acknowledged) {
            Waiting_.erase(it);
            restart = true;
            break;
          }
          if (++d->Timeouts >= 3) {
            d->Active = false;
            Waiting_.erase(it);
            dropped = true;
            restart = true;
            break;
          }
        }
      }
      if (dropped) {
        blockFailed = true;
        break;
      }
      const uint8_t bits = WaitingBits(true);
      lock.unlock();
      if (bits) Send_(Packet_.Bytes(), bits);
      ++resends;
    }

    // The number is one byte, so block 256 is numbered 0 again.
    Packet_.SetSequenceNumber(uint8_t(Packet_.GetSequenceNumber() + 1));
    remaining -= piece;
    if (blockFailed) {
      failed = true;
      // A lone destination that stays silent reaches 2 resends, is dropped at its third time-out
      // and makes this 3, which ends the loop below. With several, the count returns to 0 so that
      // the next block is loaded for those left.
      resends = count == 1 ? resends + 1 : 0;
    } else {
      resends = 0;
    }
    if (Abort_.load()) return false;
    if (resends >= 3) break;
  }
  std::lock_guard<std::mutex> lock(Lock_);
  Waiting_.clear();
  return !failed;
}
