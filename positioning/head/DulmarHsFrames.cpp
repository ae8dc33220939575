#include "positioning/head/DulmarHsFrames.h"

#include "core/base/GccWarnings.h"
#include "core/base/Text.h"

#include <algorithm>

namespace {
int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1; // lower case is no match: the hub writes upper case
}
} // namespace

void TDulmarHsFrameDecoder::Append(ByteSpan bytes, double arrived) {
  if (bytes.empty()) return;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  arrivals_.push_back(TArrival{front_ + (buffer_.size() - start_), arrived});
}

void TDulmarHsFrameDecoder::Clear() {
  front_ += buffer_.size() - start_;
  buffer_.clear();
  start_ = 0;
  arrivals_.clear();
  firstArrival_ = 0;
  frameTimed_ = false;
}

void TDulmarHsFrameDecoder::DropFirst(size_t n) {
  start_ += n;
  front_ += n;
  while (firstArrival_ < arrivals_.size() && arrivals_[firstArrival_].End <= front_) ++firstArrival_;
  // The reads' list shrinks as the buffer does.
  if (firstArrival_ == arrivals_.size()) {
    arrivals_.clear();
    firstArrival_ = 0;
  } else if (firstArrival_ > 64 && firstArrival_ * 2 > arrivals_.size()) {
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + std::ptrdiff_t(firstArrival_));
    firstArrival_ = 0;
  }
  // Moving the tail down only once the consumed front is large keeps a
  // stream of small frames linear.
  if (start_ >= buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 65536 && start_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
    start_ = 0;
  }
}

bool TDulmarHsFrameDecoder::DecodeFrame(std::vector<uint8_t> &payload, uint32_t nowMs) {
  for (;;) {
    const size_t avail = buffer_.size() - start_;
    if (avail == 0) return false;
    const uint8_t *p = buffer_.data() + start_;
    const uint8_t *mark = std::find(p, p + avail, uint8_t('!'));
    if (mark == p + avail) {
      Clear();
      return false;
    }
    if (mark != p) {
      const size_t skipped = size_t(mark - p);
      ++BadMatches;
      Trace("TConKorNavDulmarHsComms : Bad Match, Match Found at " + std::to_string(skipped + 1));
      DropFirst(skipped);
      frameTimed_ = false;
      continue;
    }
    if (avail < kHeaderLen + 4) return false;
    uint64_t hex = 0;
    bool digits = true;
    for (size_t i = 1; i < kHeaderLen; ++i) {
      const int d = HexDigit(p[i]);
      if (d < 0) digits = false;
      hex = hex * 16 + uint64_t(d < 0 ? 0 : d);
    }
    const uint32_t length = GetLE<uint32_t>(ByteSpan(p, avail), kHeaderLen);
    if (!digits || hex != length) {
      ++LengthMismatches;
      DropFirst(1);
      frameTimed_ = false;
      continue;
    }
    if (length > MaxPayload || length < 4) {
      ++Oversize;
      Trace("TConKorNavDulmarHsComms : Frame Length " + std::to_string(length) + " Refused");
      DropFirst(1);
      frameTimed_ = false;
      continue;
    }
    const uint64_t need = uint64_t(length) + kHeaderLen;
    // The gap comes first: a frame left incomplete for more than TimeoutMs
    // was cut short (the hub stopped, a cable moved), and the bytes that
    // come after the silence begin the next frame, whatever length they
    // would make up together with it. The hub sends blocks of one size
    // every ping, so a cut frame "completed" by the next one's first bytes
    // would pass for a whole ping of the old time, and the next one would
    // be lost. A long frame whose bytes keep coming has no such gap and is
    // waited for however long it takes.
    if (frameTimed_ && uint32_t(nowMs - frameTick_) > TimeoutMs) {
      ++Expired;
      Trace("TConKorNavDulmarHsComms : TMO Error Incomplete Msg Need " + std::to_string(need));
      DropFirst(1);
      frameTimed_ = false;
      continue; // the new bytes are searched at once
    }
    if (avail >= need) {
      payload.assign(p + kHeaderLen, p + need);
      frameArrived_ = firstArrival_ < arrivals_.size() ? arrivals_[firstArrival_].Time : 0;
      DropFirst(size_t(need));
      frameTimed_ = false;
      return true;
    }
    // Still incomplete: the gap is measured from this look.
    frameTimed_ = true;
    frameTick_ = nowMs;
    return false;
  }
}

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string EncodeDulmarHsFrame(ByteSpan payload) {
  std::string frame = "!" + IntToHex(payload.size(), 8);
  frame.append(reinterpret_cast<const char *>(payload.data()), payload.size());
  return frame;
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END
