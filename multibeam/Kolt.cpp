/*
 * Follows one numbered packet transfer per device and works out which packets to ask for again. A
 * start message sets up a retry budget per packet, arriving packets mark theirs as received and
 * reveal gaps, and a periodic service asks for the end marker when the line goes quiet. Requests
 * are only gathered here; the caller sends them. A separate running-sum buffer closes the code.
 */
#include "multibeam/Kolt.h"

#include "multibeam/Protocol.h"
#include "multibeam/TalmiraNetwork.h"

#include <cstring>

using namespace talmira;

void CKOLT::DeviceName(char *dst, int len) const {
  if (!dst || len <= 0) return;
  std::memset(dst, 0, size_t(len));
  std::strncpy(dst, HeadType() == kHeadType ? "KOLT" : "Unknown", size_t(len - 1));
}

Ipv4 CKOLT::Address() const {
  std::lock_guard<std::mutex> lock(AddressLock_);
  return Address_;
}

void CKOLT::SetAddress(const Ipv4 &a) {
  std::lock_guard<std::mutex> lock(AddressLock_);
  Address_ = a;
}

uint16_t CKOLT::RetryType() const {
  const uint8_t last = Address()[3];
  return last == 202 ? 16 : last == 203 ? 17 : 0;
}

void CKOLT::Request(uint32_t first, uint16_t count, KoltRequests &requests) const {
  requests.HubWanted = true;
  requests.Messages.push_back(MakeRetryRequest(RetryType(), uint16_t(first), count));
}

void CKOLT::StartTransfer(ByteView d) {
  Retry_.Pending = true;
  Retry_.Done = false;
  Retry_.Cycles = 0;
  Retry_.LastInOrder = -1;
  Retry_.States.clear();
  Retry_.PacketCount = 0;
  // The count is the word at 33 less 8: a message too short for it, or a
  // word below 8 or above the bound, announces no packets.
  const uint32_t word = d.LE32(33);
  if (d.Has(33, 4) && word >= 8 && word - 8 <= kMaxPackets) {
    Retry_.PacketCount = word - 8;
    Retry_.States.assign(Retry_.PacketCount, 6);
  }
  Network_.RaiseHandler(QYN_MSG_KOLT_TRANSFER, int(d.Size()), d.Data());
}

void CKOLT::TakePacket(ByteView d, KoltRequests &requests) {
  if (!Retry_.Pending || Retry_.Done || !d.Has(16, 5)) return;
  if (Retry_.States.size() != Retry_.PacketCount) return;
  Retry_.Cycles = 0;
  requests.HubWanted = true;
  const uint32_t n = uint32_t(d.U8(16)) << 24 | uint32_t(d.U8(17)) << 16 | uint32_t(d.U8(18)) << 8 | d.U8(19);
  const uint32_t count = Retry_.PacketCount;
  if (n < count) {
    int16_t &state = Retry_.States[n];
    // A packet flagged as resent fills its gap without moving the in-order position; a repeat of
    // one already received is not raised to the host.
    if (d.U8(20) & 1) {
      if (state == -1) return;
      state = -1;
    } else {
      // A jump shows a gap: after packet 2, packet 5 has 3 and 4 requested, each dropping from 6
      // retries to 5.
      for (int64_t p = Retry_.LastInOrder + 1; p < int64_t(n); ++p) {
        int16_t &s = Retry_.States[size_t(p)];
        if (s > 0) {
          Request(uint32_t(p), 1, requests);
          --s;
        }
      }
      Retry_.LastInOrder = n;
      state = -1;
    }
  } else if (n == count) {
    // The number equal to the count is the end marker. While packets with retries left are
    // missing, they and the marker are requested again, so this check repeats. Done can therefore
    // also mean that some packets were given up.
    bool asked = false;
    for (uint32_t p = 0; p < count; ++p) {
      int16_t &s = Retry_.States[p];
      if (s > 0) {
        Request(p, 1, requests);
        --s;
        asked = true;
      }
    }
    if (asked) {
      Request(count & 0xFFFF, 1, requests);
      return;
    }
    Retry_.States.clear();
    Retry_.States.shrink_to_fit();
    Retry_.Done = true;
  } else {
    return;
  }
  Network_.RaiseHandler(QYN_MSG_KOLT_PACKET, int(d.Size()), d.Data());
}

void CKOLT::RetryService(KoltRequests &requests) {
  if (!Retry_.Pending || Retry_.Done) return;
  // Any valid packet resets the cycles, so 20 silent ones abandon the transfer.
  if (++Retry_.Cycles >= 20) {
    Retry_.Pending = false;
    return;
  }
  if (Retry_.Cycles >= 2) Request(Retry_.PacketCount & 0xFFFF, 1, requests);
}

void CStatBuf::Add(double x) {
  if (Values_.empty()) {
    Sum_ = x;
    return;
  }
  // Unfilled places hold 0, so subtracting the oldest value works from the start: with capacity 3,
  // adding 1, 2, 3, 4 leaves 9.
  Sum_ += x - Values_[Next_];
  Values_[Next_] = x;
  Next_ = (Next_ + 1) % Values_.size();
  if (Fill_ < Values_.size()) ++Fill_;
}
