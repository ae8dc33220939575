/*
 * Turns received bytes into frames, lines or sensor messages, and turns messages into V4 or V3
 * frames for sending. RxData appends the bytes and ProcessRx decodes until nothing complete is
 * left, passing each item to OnRx as last_, a view into buf_ that the next Append or clear
 * invalidates. head_ marks the first unconsumed byte. partialSet_ and partialMs_ time the pauses
 * in an unfinished frame or binary message. The encoders and V4BodyToMsg keep no state.
 */
#include "links/V4Codec.h"

#include "platform/Trace.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The four upper-case hex digits of v match the characters at p.
bool HexMatches(const char *p, uint16_t v) {
  return p[0] == kHexDigits[(v >> 12) & 15] && p[1] == kHexDigits[(v >> 8) & 15] && p[2] == kHexDigits[(v >> 4) & 15] &&
         p[3] == kHexDigits[v & 15];
}

void AppendHex4(std::string &out, uint16_t v) {
  out.push_back(kHexDigits[(v >> 12) & 15]);
  out.push_back(kHexDigits[(v >> 8) & 15]);
  out.push_back(kHexDigits[(v >> 4) & 15]);
  out.push_back(kHexDigits[v & 15]);
}
} // namespace

const char *V4SerErrorName(int err) {
  switch (err) {
  case errNone:
    return "OK";
  case errV4BadSync:
    return "BadSync";
  case errBadHdr:
    return "BadHdr";
  case errTMO:
    return "TMO";
  default:
    return "?";
  }
}

size_t TV4Decoder::Find(char c, size_t limit) const {
  const size_t n = std::min(limit, Buffered());
  if (n == 0) return std::string_view::npos;
  const void *hit = std::memchr(Data(), c, n);
  return hit ? size_t(static_cast<const char *>(hit) - Data()) : std::string_view::npos;
}

// Consumed bytes stay in memory until the next Append, so that LastFrame
// remains valid while the frame is handed on.
void TV4Decoder::Drop(size_t n) { head_ += std::min(n, Buffered()); }

// Unlike Drop this does not clamp, so n must not exceed Buffered().
void TV4Decoder::Take(size_t n, TV4RxKind kind) {
  last_ = std::string_view(Data(), n);
  lastKind_ = kind;
  head_ += n;
}

void TV4Decoder::ClearBuffer() {
  buf_.clear();
  head_ = 0;
  partialSet_ = false;
}

void TV4Decoder::Append(ByteSpan bytes) {
  last_ = {};
  lastKind_ = TV4RxKind::None;
  // Consumed bytes are erased only once they fill at least half of the buffer, which avoids
  // shifting the rest for each small frame: of 100 bytes, 49 consumed stay and 50 go.
  if (head_ > 0 && (head_ == buf_.size() || head_ >= buf_.size() / 2)) {
    buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(head_));
    head_ = 0;
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

void TV4Decoder::ClearRx() {
  last_ = {};
  lastKind_ = TV4RxKind::None;
  ClearBuffer();
}

void TV4Decoder::ReportError(TV4SerError err) {
  lastError_ = err;
  if (OnV4Error) OnV4Error(err);
}

void TV4Decoder::PortTimeout() {
  ++counters_.timeouts;
  counters_.droppedBytes += Buffered();
  ReportError(errTMO);
  ClearRx();
}

void TV4Decoder::RxData(ByteSpan bytes, int64_t nowMs) {
  if (!bytes.empty()) {
    Append(bytes);
    ProcessRx(nowMs);
  }
  // An error raised while decoding is cleared at the end of the same call, so OnV4Error gets the
  // error and then errNone. An empty span does only this step.
  if (lastError_ != errNone) ReportError(errNone);
}

void TV4Decoder::ProcessRx(int64_t nowMs) {
  if (V4Mode) {
    while (DecodeV4(nowMs))
      if (OnRx) OnRx(last_);
  } else {
    while (ExtractLine())
      if (OnRx) OnRx(last_);
  }
}

bool TV4Decoder::ExtractLine() {
  const size_t e = Find(EventChar, Buffered());
  if (e == std::string_view::npos) {
    // A line that never ends is dropped whole past kMaxLineLen, which bounds the buffer.
    if (Buffered() > kMaxLineLen) {
      ++counters_.longFrames;
      counters_.droppedBytes += Buffered();
      ClearBuffer();
    }
    return false;
  }
  Take(e + 1, TV4RxKind::Line);
  ++counters_.lines;
  return true;
}

// Looks for a sensor message that starts before `limit`. May drop the bytes
// before its start. waitForEnd: no frame follows, so a sentence whose end has
// not arrived yet is waited for.
TV4Decoder::Sensor TV4Decoder::DetectSensor(int64_t nowMs, size_t limit, bool waitForEnd) {
  if (Buffered() == 0) return Sensor::None;
  const char *d = Data();
  size_t len = Buffered();

  const size_t q = Find('$', limit);
  bool sentence = false;
  if (q != std::string_view::npos) {
    if (len > q + 3) {
      const char a = d[q + 1], b = d[q + 2];
      sentence = (a == 'P' && b == 'R') || (a == 'H' && b == 'C') || (a == 'P' && b == 'H');
    } else if (waitForEnd) {
      // Too few bytes after "$" to tell yet.
      return Sensor::Undecided;
    }
  }
  if (sentence) {
    Drop(q);
    counters_.droppedBytes += q;
    const size_t e = Find(EventChar, Buffered());
    if (e == std::string_view::npos) {
      // A sentence without an end is given up when it is too long or a sync character follows it,
      // so it cannot hold back the frames behind it.
      if (waitForEnd && Buffered() <= kMaxSentenceLen) return Sensor::Incomplete;
      return Sensor::None;
    }
    Take(e + 1, TV4RxKind::Sentence);
    ++counters_.sentences;
    return Sensor::Complete;
  }

  // The limit bounds only where the message starts; its data may contain the sync character, since
  // the size comes from its own header.
  const size_t b = Find(char(0xFA), limit);
  if (b == std::string_view::npos || b + 1 >= len || uint8_t(d[b + 1]) != 0xFF) return Sensor::None;
  Drop(b);
  counters_.droppedBytes += b;
  d = Data();
  len = Buffered();
  if (len < 4) {
    if (len == 1 && d[0] == '\n') ClearBuffer();
    return Sensor::None;
  }
  size_t need;
  // A length byte of 10 needs 15 bytes in all. A length byte of 255 means a 16-bit big-endian
  // length follows at offset 4, so a length of 300 needs 307.
  if (uint8_t(d[3]) == 255) {
    if (len < 6) return Sensor::Incomplete;
    need = size_t(GetBE<uint16_t>(AsBytes(std::string_view(d, len)), 4)) + 7;
  } else {
    need = size_t(uint8_t(d[3])) + 5;
  }
  if (!partialSet_) {
    partialSet_ = true;
    partialMs_ = nowMs;
  }
  if (len >= need) {
    Take(need, TV4RxKind::Binary);
    partialSet_ = false;
    ++counters_.binaries;
    return Sensor::Complete;
  }
  const int64_t elapsed = nowMs - partialMs_;
  // Restarting the clock at each call makes this measure the pause between arrivals, not the
  // message's total time. A long pause is only traced and the bytes are kept.
  partialMs_ = nowMs;
  if (elapsed > kPartialTimeoutMs) {
    char text[96];
    std::snprintf(text, sizeof text, "V4SerialComms : XSens - TMO Error Incomplete Msg Need %zu", need);
    platform::Trace(text);
  } else if (OnV4Activity) {
    OnV4Activity();
  }
  return Sensor::Incomplete;
}

// True means one item is ready in last_; false ends the decoding until more bytes arrive. The loop
// repeats only after a bad header, which has cost one byte.
bool TV4Decoder::DecodeV4(int64_t nowMs) {
  const char sync = V4SyncChar;
  for (;;) {
    if (Buffered() == 0) return false;
    size_t p = Find(sync, Buffered());

    if (p == std::string_view::npos || p > 0) {
      // A single line feed before the sync can be the end of the previous frame, so it raises no
      // error.
      const bool lfOnly = p == 1 && Data()[0] == '\n';
      if (!lfOnly) {
        const bool noSync = p == std::string_view::npos;
        const Sensor s = DetectSensor(nowMs, noSync ? Buffered() : p, noSync);
        if (s == Sensor::Complete) {
          sensorSeen_ = true;
          if (OnV4Activity) OnV4Activity();
          return true;
        }
        if (s == Sensor::Incomplete) {
          sensorSeen_ = true;
          return false;
        }
        if (s == Sensor::Undecided) return false;
        // The detector may have dropped leading bytes.
        if (!noSync) p = Find(sync, Buffered());
      }
      if (p != std::string_view::npos && p > 0) {
        Drop(p);
        counters_.droppedBytes += p;
        // Once a sensor message has been seen, stray bytes before a frame still count as dropped
        // but are no longer reported as bad sync.
        if (!lfOnly && !sensorSeen_) {
          ++counters_.badSync;
          ReportError(errV4BadSync);
        }
      }
    }

    // Seven bytes hold the sync, four hex digits and the two-byte length that must repeat them: L
    // = 16 arrives as "0010" and then the bytes 0x10 0x00.
    if (Buffered() < 7) return false;
    const char *d = Data();
    if (d[0] != sync) {
      // Seven or more bytes, no sync character and no sensor message.
      counters_.droppedBytes += Buffered();
      ClearBuffer();
      return false;
    }
    const uint16_t L = GetLE<uint16_t>(AsBytes(std::string_view(d, Buffered())), 5);
    if (!HexMatches(d + 1, L)) {
      // Only the sync character goes, since a real frame may start within the bytes after it.
      Drop(1);
      ++counters_.droppedBytes;
      ++counters_.badHdr;
      ReportError(errBadHdr);
      continue;
    }
    if (L < kMinFrameLen || L > std::min(MaxFrameLen, kMaxFrameLen)) {
      Drop(1);
      ++counters_.droppedBytes;
      ++(L < kMinFrameLen ? counters_.shortFrames : counters_.longFrames);
      ReportError(errBadHdr);
      continue;
    }

    if (!partialSet_) {
      partialSet_ = true;
      partialMs_ = nowMs;
    }
    // L counts from its own binary field, so L = 13 takes 18 bytes, or 19 with the event
    // character.
    const size_t need = size_t(L) + (UseEventChar ? 6 : 5);
    if (Buffered() >= need) {
      last_ = std::string_view(d + 5, L);
      lastKind_ = TV4RxKind::Frame;
      head_ += need;
      partialSet_ = false;
      ++counters_.frames;
      return true;
    }
    const int64_t elapsed = nowMs - partialMs_;
    partialMs_ = nowMs;
    if (elapsed > kPartialTimeoutMs) {
      // After too long a pause the sync is given up, and the bytes behind it are tried at the next
      // RxData.
      Drop(1);
      ++counters_.droppedBytes;
      partialSet_ = false;
      ++counters_.timeouts;
      ReportError(errTMO);
      return false;
    }
    if (OnV4Activity) OnV4Activity();
    return false;
  }
}

std::string EncodeV4Body(const TConMsg &msg) {
  const size_t m = msg.Len();
  if (m < 12 || m > msg.Size()) return {};
  std::string out;
  out.reserve(m - 7);
  const uint16_t L = uint16_t(m - 7);
  out.push_back(char(L & 0xFF));
  out.push_back(char(L >> 8));
  out.push_back(char(msg.Src()));
  out.push_back(char(msg.Dest()));
  // The count byte holds at most 253; for a longer payload it is 0 and only L tells the size. A
  // 20-byte message has L = 13 and a count of 8.
  out.push_back(char(m < 266 ? m - 12 : 0));
  out.append(reinterpret_cast<const char *>(msg.Data()) + 12, m - 12);
  return out;
}

std::string EncodeV4Frame(const TConMsg &msg, bool withLineFeed) {
  const size_t m = msg.Len();
  // Tested here as well, since an empty body would otherwise leave a bare header.
  if (m < 12 || m > msg.Size()) return {};
  std::string out;
  out.reserve(m);
  out.push_back('@');
  AppendHex4(out, uint16_t(m - 7));
  out += EncodeV4Body(msg);
  if (withLineFeed) out.push_back('\n');
  return out;
}

std::string EncodeV3Frame(ByteSpan record) {
  std::string out;
  out.reserve(record.size() * 2 + 2);
  out.push_back('*');
  for (uint8_t b : record) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
  out.push_back('\n');
  return out;
}

// Reverses EncodeV4Body: a 13-byte body becomes a 20-byte message with 8 data bytes at offset 12.
// The count byte at body[4] is not read, and msg stays unchanged on failure.
bool V4BodyToMsg(std::string_view body, TDateTime stamp, TConMsg &msg) {
  if (body.size() < TV4Decoder::kMinFrameLen || body.size() > TV4Decoder::kMaxFrameLen) return false;
  const uint16_t L = GetLE<uint16_t>(AsBytes(body), 0);
  if (L != body.size()) return false;
  TConMsg m(size_t(L) + 7);
  m.SetLen(uint16_t(L + 7));
  m.SetStamp(stamp);
  m.SetSrc(uint8_t(body[2]));
  m.SetDest(uint8_t(body[3]));
  std::memcpy(m.Data() + 12, body.data() + 5, L - 5);
  msg = std::move(m);
  return true;
}
