#pragma once
// The V4 serial framing between an interface card (or a head) and a link.
//
// A frame carries one node message without its time stamp:
//   "@", L = message length - 7 as four upper-case hex digits, L as a
//   16-bit word, source, destination, count (length - 12 below 266, else 0),
//   the message from its type byte on, and a line feed when the port cuts
//   its reads at the event character.
// The same port may carry NMEA-style sentences ("$PR", "$HC", "$PH") or
// Xsens MT binary messages (FA FF ...) from a sensor; these are handed on
// whole. The older V3 protocol is line based ("*" + hex command records).
//
// TV4Decoder is the receive side as a pure class: bytes and a monotonic
// millisecond clock go in, frames, sentences, binary messages and framing
// errors come out through its handlers. It owns no port and no timer, so it
// runs the same under a real port, a test, a fuzzer and a benchmark.

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum TV4SerError : int { errNone = 0, errV4BadSync = 1, errBadHdr = 2, errTMO = 3 };

// "OK", "BadSync", "BadHdr", "TMO"; "?" for a value outside the enumeration.
const char *V4SerErrorName(int err);

// What the last successful DecodeV4 / ExtractLine took out of the buffer.
enum class TV4RxKind { None, Frame, Sentence, Binary, Line };

// Running totals, for diagnostics and tests.
struct TV4Counters {
  uint64_t frames = 0;       // V4 frames handed on
  uint64_t sentences = 0;    // sensor sentences handed on
  uint64_t binaries = 0;     // Xsens binary messages handed on
  uint64_t lines = 0;        // lines handed on in line mode
  uint64_t badSync = 0;      // errV4BadSync reports
  uint64_t badHdr = 0;       // errBadHdr reports for a hex/binary length mismatch
  uint64_t shortFrames = 0;  // headers whose length is below the frame header
  uint64_t longFrames = 0;   // headers whose length is above the largest message (or overlong lines)
  uint64_t timeouts = 0;     // incomplete frames given up (errTMO), and port time-outs
  uint64_t droppedBytes = 0; // bytes thrown away without being handed on
};

class TV4Decoder {
public:
  // Frame length limits. A frame shorter than the length word, the two node
  // bytes and the count byte cannot hold a message; one longer than this
  // would make a message whose 16-bit length word overflows.
  static constexpr size_t kMinFrameLen = 5;
  static constexpr size_t kMaxFrameLen = 0xFFFF - 7;
  // An incomplete frame is given up when more than this passes between two
  // looks at it.
  static constexpr int64_t kPartialTimeoutMs = 1000;
  // A sensor sentence still waiting for its end is not kept beyond this.
  static constexpr size_t kMaxSentenceLen = 1024;
  // A line-mode buffer without an event character is not kept beyond this.
  static constexpr size_t kMaxLineLen = 65536;

  // One frame, sentence, binary message or line; the view is valid only
  // during the call.
  std::function<void(std::string_view data)> OnRx;
  std::function<void(TV4SerError err)> OnV4Error;
  // Bytes of a frame or binary message are arriving.
  std::function<void()> OnV4Activity;

  bool V4Mode = false;
  bool UseEventChar = false;
  char V4SyncChar = '@';
  char EventChar = '\n';
  // Upper bound on L accepted from a header (at most kMaxFrameLen).
  size_t MaxFrameLen = kMaxFrameLen;

  // A receive event: appends the bytes, hands on everything complete, and
  // afterwards reports errNone once when an error is standing.
  void RxData(ByteSpan bytes, int64_t nowMs);
  void RxData(std::string_view bytes, int64_t nowMs) { RxData(AsBytes(bytes), nowMs); }
  // The port saw no event for its time-out: errTMO and an empty buffer.
  void PortTimeout();

  // The steps RxData is made of.
  void Append(ByteSpan bytes);
  void ProcessRx(int64_t nowMs);
  // True when one frame or one sensor message was taken out of the buffer
  // into LastFrame.
  bool DecodeV4(int64_t nowMs);
  // True when one line (up to and including the event character) was taken out.
  bool ExtractLine();

  void ClearRx();
  void ReportError(TV4SerError err);

  // Valid until the next Append, RxData or ClearRx.
  std::string_view LastFrame() const { return last_; }
  TV4RxKind LastKind() const { return lastKind_; }
  TV4SerError LastError() const { return lastError_; }
  // Set once a sensor sentence or binary message was recognised; never cleared.
  bool SensorSeen() const { return sensorSeen_; }
  size_t Buffered() const { return buf_.size() - head_; }
  std::string_view Pending() const { return std::string_view(Data(), Buffered()); }
  const TV4Counters &Counters() const { return counters_; }

private:
  enum class Sensor { None, Complete, Incomplete, Undecided };

  const char *Data() const { return buf_.data() + head_; }
  size_t Find(char c, size_t limit) const;
  void Drop(size_t n);
  void Take(size_t n, TV4RxKind kind);
  void ClearBuffer();
  Sensor DetectSensor(int64_t nowMs, size_t limit, bool waitForEnd);

  std::vector<char> buf_;
  size_t head_ = 0; // bytes before head_ have been consumed
  std::string_view last_;
  TV4RxKind lastKind_ = TV4RxKind::None;
  TV4SerError lastError_ = errNone;
  bool sensorSeen_ = false;
  bool partialSet_ = false; // a partial-frame time is held
  int64_t partialMs_ = 0;
  TV4Counters counters_;
};

// The V4 frame of a node message (length word M, 12 <= M <= its block size);
// empty when the message cannot be framed.
std::string EncodeV4Frame(const TConMsg &msg, bool withLineFeed);
// The frame without "@", the hex digits and the line feed: the L bytes the
// decoder hands on, which is also the UDP datagram.
std::string EncodeV4Body(const TConMsg &msg);
// The V3 command frame: "*", two upper-case hex digits per byte, a line feed.
std::string EncodeV3Frame(ByteSpan record);

// Builds the node message carried by a frame the decoder handed on (the L
// bytes from the length word on): length L + 7, the given stamp, source,
// destination, then message bytes 12 onward. False (msg untouched) when the
// length word disagrees with the data or is outside the frame limits.
bool V4BodyToMsg(std::string_view body, TDateTime stamp, TConMsg &msg);
