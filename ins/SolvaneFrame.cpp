/*
 * Builds and reads the escaped frames that carry big-endian doubles to and from the INS. Requests
 * and value frames go through BuildFrameBytes, which lays out the header, stores the check word,
 * picks an escape byte and only then replaces line feeds. ReadFrame bounds the stated length
 * first, undoes the escape in its own copy and returns a TFrame whose Check gives the verdict. No
 * state is kept between calls.
 */
#include "ins/SolvaneFrame.h"

#include "core/base/SysDefs.h"

#include <algorithm>
#include <array>

namespace solvane {

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr size_t kMaxValues = kMaxBuiltPayload / 8;

} // namespace

uint8_t EscapeFor(ByteSpan frame) {
  std::array<bool, 256> seen{};
  for (uint8_t b : frame) seen[b] = true;
  // The frame's own line feed is on the wire too.
  seen[kLineFeed] = true;
  // Byte 2 of a frame being built is still zero here, so 0 counts as seen and the search gives 1
  // or more.
  for (size_t v = 0; v < seen.size(); ++v)
    if (!seen[v]) return uint8_t(v);
  // A frame of n + 11 bytes holds at most n + 9 distinct values besides the
  // line feed: never all of them for a payload that may be built.
  return 0;
}

std::string BuildFrameBytes(uint16_t id, uint8_t dest, uint8_t src, uint8_t seq, ByteSpan payload) {
  if (payload.size() > kMaxBuiltPayload) return {};
  const size_t n = payload.size();
  std::vector<uint8_t> f(n + kOverhead, 0);
  const MutableByteSpan b(f);
  StoreBE<uint16_t>(b, kOffId, id);
  f[kOffDest] = dest;
  f[kOffSrc] = src;
  f[kOffSeq] = seq;
  f[kOffFormat] = kFormat;
  f[kOffLength] = uint8_t(n);
  std::copy_n(payload.begin(), n, f.begin() + kOffPayload);
  StoreBE<uint16_t>(b, kOffCheck, SolvaneCrc16(ByteSpan(f)));
  // Chosen after the check word is stored, because that word's bytes may be 0x0A too and must not
  // equal the escape byte.
  const uint8_t escape = EscapeFor(ByteSpan(f).first(n + kOverhead - 1));
  f[kOffEscape] = escape;
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == kLineFeed) f[i] = escape;
  f.back() = kLineFeed;
  return std::string(f.begin(), f.end());
}

std::string BuildFrame(uint16_t id, uint8_t seq, std::span<const double> values) {
  if (values.size() > kMaxValues) return {};
  const size_t count = values.size();
  std::vector<uint8_t> payload(count * 8);
  for (size_t i = 0; i < count; ++i) StoreBE<double>(MutableByteSpan(payload), 8 * i, values[i]);
  return BuildFrameBytes(id, kInsAddress, kHostAddress, seq, ByteSpan(payload));
}

std::string RequestFrame(uint16_t message, uint8_t seq) {
  // A uint16_t is exact as a double: 512 travels as 40 80 and six zero bytes, in a 19-byte frame.
  const double value = message;
  return BuildFrame(kRequest, seq, std::span<const double>(&value, 1));
}

const char *FrameCheckName(TFrameCheck check) {
  switch (check) {
  case TFrameCheck::Good:
    return "good";
  case TFrameCheck::Short:
    return "short";
  case TFrameCheck::TooLong:
    return "too long";
  case TFrameCheck::BadCheck:
    return "bad check word";
  case TFrameCheck::ZeroCheck:
    return "check word 0";
  case TFrameCheck::BadAddress:
    return "bad address";
  case TFrameCheck::BadId:
    return "bad identifier";
  }
  return "";
}

TFrame ReadFrame(ByteSpan line, size_t maxLen, TDirection direction) {
  TFrame f;
  if (line.size() < kOverhead) return f;
  // A payload of whole doubles has a length divisible by 8, never 10 (0x0A), so this byte needs no
  // unescaping first.
  f.Length = line[kOffLength];
  const size_t total = size_t(f.Length) + kOverhead;
  // Check is still Short by default and Bytes stays empty, so Payload() gives an empty span.
  if (total > line.size()) return f;
  if (total > maxLen) {
    f.Check = TFrameCheck::TooLong;
    return f;
  }
  f.Escape = line[kOffEscape];
  f.Bytes.assign(line.begin(), line.begin() + ptrdiff_t(total));
  for (uint8_t &b : f.Bytes)
    if (b == f.Escape) b = kLineFeed;
  const MutableByteSpan b(f.Bytes);
  // Read after unescaping, since either byte of the word may have been replaced on the wire.
  f.Received = GetBE<uint16_t>(b, kOffCheck);
  b[0] = b[1] = b[2] = 0;
  f.Computed = SolvaneCrc16(ByteSpan(f.Bytes));
  StoreBE<uint16_t>(b, kOffCheck, f.Received);
  b[kOffEscape] = f.Escape;
  f.Id = GetBE<uint16_t>(b, kOffId);
  f.Dest = b[kOffDest];
  f.Src = b[kOffSrc];
  f.Seq = b[kOffSeq];
  // ZeroCheck is reached only when both words are 0. A request (256) passes for ToIns but is BadId
  // for FromIns.
  if (f.Received != f.Computed)
    f.Check = TFrameCheck::BadCheck;
  else if (f.Received == 0)
    f.Check = TFrameCheck::ZeroCheck;
  else if (direction == TDirection::FromIns ? (f.Dest != kHostAddress || f.Src < kInsAddress)
                                            : (f.Dest != kInsAddress || f.Src != kHostAddress))
    f.Check = TFrameCheck::BadAddress;
  else if ((direction == TDirection::FromIns && f.Id < kFirstMessage) || f.Id > kLastMessage)
    f.Check = TFrameCheck::BadId;
  else
    f.Check = TFrameCheck::Good;
  return f;
}

double PayloadDouble(ByteSpan payload, size_t i) { return GetBE<double>(payload, 8 * i); }

} // namespace solvane
