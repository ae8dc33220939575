/*
 * Appends the body of each part behind the first part's header and reports true once the last part
 * is in. Live and logged parts both pass through Add, which checks length and sequence, has Grow
 * reserve room and then copies. The header's length word is 16 bits and wraps on long messages, so
 * total_ holds the real body size.
 */
#include "core/exchange/LanProcessor.h"

#include <cstdio>
#include <cstring>

TLanProcessor::TLanProcessor() : buffer_(kMsgHdrLen) {
  buffer_.SetLen(0);
  capacity_ = uint32_t(kMsgHdrLen);
}

void TLanProcessor::Reset() {
  counter_ = 0;
  total_ = 0;
  buffer_.Resize(kMsgHdrLen);
  buffer_.SetLen(0);
}

bool TLanProcessor::AddPart(const TConMsg &part) { return Add(part, part.Len(), false, 32); }

bool TLanProcessor::AddLoggedPart(const TConMsg &part, bool multibeam, int format) {
  size_t length = part.Len();
  // A last part numbered 0 is the whole message. In a log of a format other than 32, a length word
  // of 5000 thus stands for 70536 bytes.
  if (multibeam && part.Seq() == kSeqLast && length > MultibeamThreshold(format)) length += 65536;
  return Add(part, length, multibeam, format);
}

bool TLanProcessor::Add(const TConMsg &part, size_t length, bool multibeam, int format) {
  char text[96];
  if (length < kMsgHdrLen) {
    Reset();
    return false;
  }
  // Never read past the part itself, whatever its length word claims.
  if (length > part.Size()) {
    std::snprintf(text, sizeof text, "Part shorter than its length, Len=%zu, Size=%zu", length, part.Size());
    Error(text);
    Reset();
    return false;
  }
  const uint8_t seq = part.Seq();
  const uint8_t s = seq & 0x7F;
  if (s != counter_) {
    std::snprintf(text, sizeof text, "Not in SEQ,  ABORTED Expect=%d, Got=%d", int(counter_), int(s));
    // The callback runs before Reset, so it can still look at the partial message and the expected
    // part number.
    Error(text);
    Reset();
    // A part 0 out of turn starts a new message; any other is dropped together with what was
    // collected.
    if (s != 0) return false;
  }
  if (seq == kSeqAbort) {
    std::snprintf(text, sizeof text, "SEQ ABORTED Cur=%d", int(counter_));
    Error(text);
    Reset();
    return false;
  }
  const uint32_t bodyLen = uint32_t(length - kMsgHdrLen);
  if (s == 0) {
    Reset();
    std::memcpy(buffer_.Data(), part.Data(), kMsgHdrLen);
  } else {
    buffer_.SetLen(uint16_t(buffer_.Len() + bodyLen));
  }
  // Must come before total_ is advanced, since Grow adds the new bytes to total_ itself.
  Grow(buffer_.Len(), bodyLen, multibeam, format);
  const size_t at = kMsgHdrLen + total_;
  buffer_.Resize(at + bodyLen);
  if (bodyLen) std::memcpy(buffer_.Data() + at, part.Data() + kMsgHdrLen, bodyLen);
  total_ += bodyLen;
  if (seq & kSeqLast) {
    buffer_.SetSeq(kSeqLast);
    // Only the counter goes back; total_ and the buffer stay for the receiver and for AppendRaw
    // until the next part 0 resets them.
    counter_ = 0;
    return true;
  }
  ++counter_;
  return false;
}

void TLanProcessor::AppendRaw(const uint8_t *data, size_t length) {
  if (!data || length == 0) return;
  buffer_.SetLen(uint16_t(buffer_.Len() + length));
  const bool multibeam = NodeTypeName(buffer_.Src()) == "Talmira";
  Grow(buffer_.Len(), uint32_t(length), multibeam, 32);
  const size_t at = kMsgHdrLen + total_;
  buffer_.Resize(at + length);
  std::memcpy(buffer_.Data() + at, data, length);
  total_ += uint32_t(length);
}

void TLanProcessor::Grow(uint32_t lengthWord, uint32_t bytes, bool multibeam, int format) {
  const uint64_t n = counter_;
  uint64_t size = capacity_;
  if (!multibeam) {
    if (lengthWord > capacity_) size = lengthWord;
  } else if (lengthWord > MultibeamThreshold(format) && n == 0) {
    // A one-part message whose length word has wrapped.
    if (uint64_t(lengthWord) + 65536 > capacity_) size = uint64_t(lengthWord) + 65536;
  } else if (lengthWord > capacity_ || n > 0) {
    // Every earlier part of a logged multibeam message held 64 000 bytes.
    size = n * kLoggedPartBody + kMsgHdrLen + bytes;
  }
  // The bytes really needed are the lower limit, whatever size the length word suggested.
  const uint64_t need = uint64_t(kMsgHdrLen) + total_ + bytes;
  if (size < need) size = need;
  // The buffer only ever grows; a smaller computed size keeps what is there.
  if (size > capacity_) {
    capacity_ = uint32_t(size);
    buffer_.Vector().reserve(capacity_);
  }
}
