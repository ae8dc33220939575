/*
 * Turns the blocks a sonar library hands to its callbacks into complete frames and short messages,
 * and queues them for a sink in the thread of a context object. The static handlers reach the one
 * installed object under installLock, and Deliver picks the method by message type. A ping header
 * has to precede its lines: it is kept per sonar, and the line methods check their ping id against
 * it and take their sample count from it. Lines and beams are laid into reused buffers under
 * lock_, and the one that completes a frame makes FrameDone queue a copy or, when the receiver
 * lags, a short notice.
 */
#include "links/MultibeamFrames.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/Text.h"
#include "platform/Trace.h"

#include <QMetaObject>
#include <chrono>
#include <cmath>
#include <cstring>

using namespace mbframe;

namespace {

// The state the callbacks fill, and the lock a callback holds for its whole
// run: Uninstall takes it, so no callback is inside the state when it goes.
std::mutex installLock;
TMultibeamFrames *installed = nullptr;

// Fields of the fixed-size records; every offset lies inside the record.
template <size_t N> uint16_t W16(const std::array<uint8_t, N> &a, size_t at) { return GetLE<uint16_t>(a, at); }
uint16_t R16(const uint8_t *record, size_t size, size_t at) { return GetLE<uint16_t>(ByteSpan(record, size), at); }
void Put16(uint8_t *record, size_t size, size_t at, uint16_t v) { StoreLE(MutableByteSpan(record, size), at, v); }

// A block the library handed over, as a fixed-size copy: what the library
// gave, zero-filled up to size, never more than size.
template <size_t N> std::array<uint8_t, N> CopyOf(const uint8_t *d, int length) {
  std::array<uint8_t, N> out{};
  if (d && length > 0) std::memcpy(out.data(), d, std::min<size_t>(size_t(length), N));
  return out;
}

// The ping id test of lines against their header: the header's word at 8,
// or that word without its two top bits, must name the line's ping.
bool SamePing(uint16_t headerWord, uint8_t pingId) { return headerWord == pingId || (headerWord & 0x3FFF) == pingId; }

// The line completing a ping of `lines` lines at the code's compression
// (-1 when no line does).
int CompressedLastLine(int lines, uint8_t code) {
  const int64_t factor = Round(RangeCompressionFactor(code));
  if (factor < 1) return -1;
  return int(lines / factor) - 1;
}

// Steady clock, so a change of the system time does not disturb the interval FrameDone traces;
// PingTimeRefMs has to be taken from the same clock.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

// With bit 0x20 set the low four bits are the factor itself (0x23 gives 3); otherwise the code is
// a power of two (3 gives 8).
double RangeCompressionFactor(uint8_t code) {
  if (code & 0x20) return double(code & 0x0F);
  return std::ldexp(1.0, code);
}

// Line frames are held one per sonar, while the beam frame and the zoom frame are single buffers
// shared by all sonars.
TMultibeamFrames::TMultibeamFrames()
    : lineFrames_(kSonars, std::vector<uint8_t>(kLineFrame, 0)), beamFrame_(kBeamFrame, 0), zoomFrame_(kZoomFrame, 0) {}

// Waits for a callback that is still running, because Uninstall needs the lock that callback
// holds.
TMultibeamFrames::~TMultibeamFrames() { Uninstall(); }

// There is one receiver at a time: a second object that installs itself takes the callbacks over
// from the first.
void TMultibeamFrames::Install(QObject *context, TSink sink) {
  std::lock_guard guard(installLock);
  context_ = context;
  sink_ = std::move(sink);
  installed = this;
}

void TMultibeamFrames::Uninstall() {
  std::lock_guard guard(installLock);
  // Another object may have installed itself since; its registration must survive this call.
  if (installed == this) installed = nullptr;
  context_ = nullptr;
  sink_ = nullptr;
}

bool TMultibeamFrames::Installed() const {
  std::lock_guard guard(installLock);
  return installed == this;
}

// Holds installLock through the whole delivery. The mutex is not recursive, so nothing called from
// here may call Install, Uninstall or Installed; the sink can, since Post queues it instead of
// calling it.
void TMultibeamFrames::DataHandler(int type, int length, const void *data) {
  std::lock_guard guard(installLock);
  if (installed) installed->Deliver(type, length, data);
}

void TMultibeamFrames::ProgressHandler(int code, int a, int b, int c, int d, int e) {
  std::lock_guard guard(installLock);
  if (installed) installed->Progress(code, a, b, c, d, e);
}

void TMultibeamFrames::SetSonarId(int index, uint32_t id) {
  if (index >= 0 && index < kSonars) sonarIds_[size_t(index)].store(id);
}

// Id 0 marks a free record, so looking up 0 finds the first free one. Methods that need a real
// sonar therefore have to test for id 0 themselves.
int TMultibeamFrames::IndexOf(uint32_t id) const {
  for (int i = 0; i < kSonars; ++i)
    if (sonarIds_[size_t(i)].load() == id) return i;
  return -1;
}

int TMultibeamFrames::FirstFree() const { return IndexOf(0); }

// The window must hold at least kZoomWindow bytes. ZoomLine copies it into each zoom line record,
// so a change shows from the next line on.
void TMultibeamFrames::SetZoomWindow(int index, const uint8_t *window) {
  if (index < 0 || index >= kSonars) return;
  std::lock_guard guard(lock_);
  std::memcpy(zoomWindows_[size_t(index)].data(), window, kZoomWindow);
}

void TMultibeamFrames::ResetNetworkCounters() {
  PostCount.store(0);
  // FrameDone sends notices instead of frames while this count is two or more, so clearing it lets
  // full frames through again.
  OutstandingFrames.store(0);
  DummyCount.store(0);
}

// Returns a copy made under the lock, so a header arriving meanwhile cannot mix with it. The index
// is not checked and must lie in 0..kSonars-1.
std::array<uint8_t, kPingHeader> TMultibeamFrames::PingHeader(int index) const {
  std::lock_guard guard(lock_);
  return pingHeaders_[size_t(index)];
}

// Queues the block for the sink and tells whether it was queued. Small messages are limited to
// kMaxSmallPosts waiting at once, and those beyond that are dropped and counted; full frames are
// limited by FrameDone instead. The queued call matters because FrameDone gets here with lock_
// held, and the sink must not run inside that.
bool TMultibeamFrames::Post(TMultibeamPost kind, QByteArray block, int length, bool small) {
  if (!context_ || !sink_) return false;
  if (small) {
    if (SmallPosts.load() >= kMaxSmallPosts) {
      ++SmallPostsDropped;
      return false;
    }
    ++SmallPosts;
  }
  QMetaObject::invokeMethod(
      context_,
      [this, kind, block = std::move(block), length, small] {
        // The slot is given back even when the sink has gone, otherwise messages queued before
        // Uninstall would use up the limit for good.
        if (small) --SmallPosts;
        if (sink_) sink_(kind, block, length);
      },
      Qt::QueuedConnection);
  return true;
}

// --- The data callback ---

void TMultibeamFrames::Deliver(int type, int length, const void *data) {
  // For line and beam messages the length counts samples, not the bytes of the block, so a length
  // of 0 is still passed on.
  if (Closing.load() || !data || length < 0) return;
  const auto *d = static_cast<const uint8_t *>(data);
  switch (type) {
  case QYN_MSG_STATUS:
    Status(length, d);
    break;
  case QYN_MSG_PING_HEAD:
    PingHeaderArrived(length, d);
    break;
  case QYN_MSG_PING_LINE:
    Line(length, d);
    break;
  case QYN_MSG_BEAM:
    Beam(length, d);
    break;
  case QYN_MSG_TAIL_STATISTICS:
    Statistics(length, d);
    break;
  case QYN_MSG_ZOOM_PING_HEAD:
    ZoomHeaderArrived(length, d);
    break;
  case QYN_MSG_ZOOM_PING_LINE:
    ZoomLine(length, d);
    break;
  case QYN_MSG_SERIAL_DATA:
    Serial(length, d);
    break;
  default:
    break;
  }
}

void TMultibeamFrames::Status(int length, const uint8_t *d) {
  RxIdleTicks.store(0);
  const auto s = CopyOf<kStatus>(d, length);
  Post(TMultibeamPost::Status, QByteArray(reinterpret_cast<const char *>(s.data()), int(s.size())), int(kStatus), true);
}

void TMultibeamFrames::PingHeaderArrived(int length, const uint8_t *d) {
  const auto h = CopyOf<kPingHeader>(d, length);
  const uint16_t id = W16(h, 2);
  const int index = IndexOf(id);
  if (index >= 0) SetSosWord(index, W16(h, 42));
  // Taken from each header, including those of sonars that have no record.
  LastRangeCode.store(h[45]);
  {
    std::lock_guard guard(lock_);
    if (index >= 0) {
      pingHeaders_[size_t(index)] = h;
      pingWait_[size_t(index)].store(0);
    } else if (const int free = FirstFree(); free >= 0) {
      // An unknown sonar's header waits in the first free record; when no
      // record is free it has nowhere to go.
      pingHeaders_[size_t(free)] = h;
    }
  }
  platform::Trace("Rx Ping Header, RangeComp = " + FormatFixed(RangeCompressionFactor(h[45]), 1));
}

// Builds one line record in the sonar's frame from the received line and the stored ping header,
// and hands the frame on when the line completes the ping. A line whose ping id does not match the
// header is dropped, since the header's sample count and line count would not apply to it.
void TMultibeamFrames::Line(int length, const uint8_t *d) {
  RxIdleTicks.store(0);
  // The library's record: a 16-byte header and `length` samples. At most
  // one line record's worth is kept.
  const auto b = CopyOf<kLineBlock>(d, int(std::min<int64_t>(int64_t(length) + 16, int64_t(kLineBlock))));
  const uint16_t id = W16(b, 2);
  const uint16_t line = W16(b, 10);
  const uint8_t ping = b[9];
  const int index = IndexOf(id);
  if (index < 0 || id == 0) return;

  bool done = false;
  {
    std::lock_guard guard(lock_);
    const auto &h = pingHeaders_[size_t(index)];
    if (!SamePing(W16(h, 8), ping)) {
      if (line == 0) platform::Trace("Header and Line Data IDs out of sync!!");
      return;
    }
    // A line number past the frame has no record.
    if (line >= kMaxLines) return;
    const int samples = std::min<int>(W16(h, 28), kMaxLineSamples);
    // The record states the header's sample count even when fewer samples arrived; the missing
    // ones read as 0.
    const int present = std::min<int>(samples, std::max(0, length));
    uint8_t *r = lineFrames_[size_t(index)].data() + size_t(line) * kLineRecord;
    std::memcpy(r, b.data(), 16);
    Put16(r, kLineRecord, 16, SosWord(index));
    Put16(r, kLineRecord, 18, W16(h, 20));
    Put16(r, kLineRecord, 20, W16(h, 22));
    Put16(r, kLineRecord, 22, uint16_t(samples));
    std::memcpy(r + kLineSamples, b.data() + 16, size_t(present));
    // The buffer is reused from ping to ping, so without this the end of a longer earlier line
    // would remain behind a shorter one.
    std::memset(r + kLineSamples + present, 0, size_t(kMaxLineSamples - present));
    if (R16(r, kLineRecord, 14) & kLastLineFlag) {
      done = true;
    } else if (int(line) == CompressedLastLine(W16(h, 22), h[45])) {
      // The library did not flag this line, so the flag is set in the record and a reader finds
      // the end of the ping the same way in both cases.
      Put16(r, kLineRecord, 14, uint16_t(R16(r, kLineRecord, 14) | kLastLineFlag));
      done = true;
    }
    if (done) {
      // The request is used up by the exchange: it replaces one completed frame with a notice, and
      // the next frame goes the normal way.
      const bool force = ForceDummy(index).exchange(false);
      FrameDone(TMultibeamPost::Line, lineFrames_[size_t(index)].data(), kLineFrame, force, ping, line);
    }
  }
}

void TMultibeamFrames::Beam(int length, const uint8_t *d) {
  RxIdleTicks.store(0);
  TQynBeamRecord rec;
  std::memcpy(&rec, d, sizeof rec);
  const uint16_t beam = rec.BeamNumber;
  if (beam >= kBeams) return;
  std::array<uint8_t, sizeof rec> header;
  std::memcpy(header.data(), &rec, sizeof rec);
  const uint16_t id = W16(header, 2);
  const int index = IndexOf(id);
  std::lock_guard guard(lock_);
  uint8_t *r = beamFrame_.data() + size_t(beam) * kBeamRecord;
  std::memcpy(r, header.data(), 8);
  Put16(r, kBeamRecord, 8, beam);
  // Beams of an unknown sonar are kept, unlike lines; they carry 0 in this word.
  Put16(r, kBeamRecord, 12, index >= 0 ? SosWord(index) : 0);
  uint8_t *out = r + kBeamSamples;
  const uint8_t *samples = rec.Samples;
  const int n = samples ? length : 0;
  if (n <= kMaxBeamSamples) {
    Put16(r, kBeamRecord, 10, uint16_t(n));
    if (n > 0) std::memcpy(out, samples, size_t(n));
  } else {
    // Resampled to 1476: output k (1..1476) is received sample
    // trunc(k x step) - 1, where sample -1 reads as 0.
    Put16(r, kBeamRecord, 10, uint16_t(kResampledBeam));
    // With n = 2952 the step is 2: output 1 takes samples[1] and output 2 takes samples[3].
    const float step = float(n) / float(kResampledBeam);
    for (int k = 1; k <= kResampledBeam; ++k) {
      const int64_t idx = Trunc(double(float(k) * step));
      if (idx < n) r[13 + k] = idx >= 1 ? samples[idx - 1] : 0;
    }
  }
  // The highest beam number closes the frame, whichever other beams arrived. The ping id and line
  // number passed here are placeholders, as FrameDone uses them just for the traces of line
  // frames.
  if (beam == kBeams - 1) FrameDone(TMultibeamPost::Bearing, beamFrame_.data(), kBeamFrame, false, 0, -1);
}

void TMultibeamFrames::Statistics(int length, const uint8_t *d) {
  const auto s = CopyOf<sizeof(TQynTailStatistics)>(d, length);
  // Each sonar's own figures: those of a sonar without a record are not
  // anyone's.
  const uint16_t id = W16(s, 2);
  // Id 0 would find a free record in IndexOf, so it is ruled out first.
  const int i = id ? IndexOf(id) : -1;
  if (i < 0) return;
  lastStatistics_[size_t(i)].store(GetLE<uint32_t>(s, 20));
  const uint16_t a = W16(s, 12), b = W16(s, 14);
  // The first sum gathers the word at 12 alone, the second both words: 5 and 3 add 5 to one and 8
  // to the other.
  auto &sum1 = statisticsSum1_[size_t(i)], &sum2 = statisticsSum2_[size_t(i)];
  if (sum1.load() < 65000) sum1.store(uint16_t(sum1.load() + a));
  if (sum2.load() < 65000) sum2.store(uint16_t(sum2.load() + a + b));
}

void TMultibeamFrames::ZoomHeaderArrived(int length, const uint8_t *d) {
  const auto h = CopyOf<kZoomHeader>(d, length);
  int index = IndexOf(W16(h, 2));
  // The header of an unknown sonar goes to the first free record, as with ping headers, but is
  // kept just when zoom is active for that record.
  if (index < 0) index = FirstFree();
  if (index < 0 || !ZoomActive(index)) return;
  std::lock_guard guard(lock_);
  zoomHeaders_[size_t(index)] = h;
}

void TMultibeamFrames::ZoomLine(int length, const uint8_t *d) {
  const auto b = CopyOf<kLineBlock>(d, int(std::min<int64_t>(int64_t(length) + 16, int64_t(kLineBlock))));
  const uint16_t id = W16(b, 2);
  const int index = IndexOf(id);
  if (index < 0 || id == 0 || !ZoomActive(index)) return;
  const uint16_t line = W16(b, 10) & 0x7FFF;
  const uint8_t ping = b[9];
  std::lock_guard guard(lock_);
  const auto &h = zoomHeaders_[size_t(index)];
  // A line with ping id 0 is accepted without comparing it to the header.
  if (ping != 0 && !SamePing(W16(h, 8), ping)) {
    if (line == 0) platform::Trace("AZ Header and Line Data IDs out of sync!!");
    return;
  }
  if (line >= kMaxLines) return;
  const int samples = std::min<int>(W16(h, 32), kMaxLineSamples);
  const int present = std::min<int>(samples, std::max(0, length));
  uint8_t *r = zoomFrame_.data() + size_t(line) * kZoomRecord;
  // Clears the whole record first, so the gaps between the fields and the samples that did not
  // arrive read as 0.
  std::memset(r, 0, kZoomRecord);
  std::memcpy(r, b.data(), 16);
  Put16(r, kZoomRecord, 16, W16(h, 10));
  Put16(r, kZoomRecord, 18, SosWord(index));
  std::memcpy(r + 24, h.data() + 12, 8);
  Put16(r, kZoomRecord, 32, W16(h, 20));
  Put16(r, kZoomRecord, 34, W16(h, 22));
  Put16(r, kZoomRecord, 36, W16(h, 24));
  Put16(r, kZoomRecord, 38, W16(h, 26));
  Put16(r, kZoomRecord, 40, uint16_t(samples));
  r[42] = h[49];
  std::memcpy(r + 48, zoomWindows_[size_t(index)].data() + 9, kZoomWindow - 9);
  std::memcpy(r + kZoomSamples, b.data() + 16, size_t(present));
  bool done = (R16(r, kZoomRecord, 14) & kLastLineFlag) != 0;
  if (!done && int(line) == CompressedLastLine(int(W16(h, 22)) - int(W16(h, 20)), h[49])) {
    Put16(r, kZoomRecord, 14, uint16_t(R16(r, kZoomRecord, 14) | kLastLineFlag));
    done = true;
  }
  if (done) FrameDone(TMultibeamPost::Zoom, zoomFrame_.data(), kZoomFrame, false, ping, line);
}

// The first byte tells the two ports apart, and data starting with another byte is dropped. The
// block posted always has the port's full size, zero-filled, while the length passed beside it
// says how many bytes really arrived.
void TMultibeamFrames::Serial(int length, const uint8_t *d) {
  RxIdleTicks.store(0);
  if (length < 1) return;
  if (d[0] == 'H') {
    const auto s = CopyOf<kPortA>(d, length);
    Post(TMultibeamPost::PortA, QByteArray(reinterpret_cast<const char *>(s.data()), int(s.size())),
         std::min(length, int(kPortA)), true);
  } else if (d[0] == 'Y') {
    const auto s = CopyOf<kPortB>(d, length);
    Post(TMultibeamPost::PortB, QByteArray(reinterpret_cast<const char *>(s.data()), int(s.size())),
         std::min(length, int(kPortB)), true);
  }
}

// Sends the completed frame, or just a notice with the frame's first 8 bytes while two frames are
// still outstanding or when a notice was asked for. Callers hold lock_, so the buffer cannot
// change while it is copied.
void TMultibeamFrames::FrameDone(TMultibeamPost kind, const uint8_t *frame, size_t size, bool forceDummy,
                                 uint8_t pingId, int lineNumber) {
  const bool zoom = kind == TMultibeamPost::Zoom;
  if (OutstandingFrames.load() >= 2 || forceDummy) {
    std::array<uint8_t, kDummy> notice{};
    std::memcpy(notice.data(), frame, 8);
    platform::Trace(zoom ? "Posted AZ Dummy Message" : "Posted Dummy Message");
    if (Post(zoom ? TMultibeamPost::ZoomDummy : TMultibeamPost::Dummy,
             QByteArray(reinterpret_cast<const char *>(notice.data()), int(notice.size())), int(kDummy), true))
      ++DummyCount;
    return;
  }
  // DummyCount thus tells how many notices were queued in a row since the last full frame was due.
  DummyCount.store(0);
  // A deep copy is needed: the buffer is filled with the next ping while this block still waits in
  // the queue.
  QByteArray block(reinterpret_cast<const char *>(frame), qsizetype(size));
  if (!Post(kind, std::move(block), int(size), false)) return;
  ++PostCount;
  ++OutstandingFrames;
  if (kind == TMultibeamPost::Line) {
    platform::Trace("Post Count = " + std::to_string(PostCount.load()) + ", PingID = " + std::to_string(pingId));
    platform::Trace("Time To Ping & Post New Frame = " + std::to_string(MonotonicMs() - PingTimeRefMs.load()));
    platform::Trace("Number of lines = " + std::to_string(lineNumber));
  }
}

// --- The progress callback ---

void TMultibeamFrames::Progress(int code, int a, int b, int c, int d, int e) {
  if (Closing.load()) return;
  // Block progress is passed on every tenth packet.
  if (code == 21 && b % 10 != 0) return;
  std::array<uint8_t, kFpgaProgress> r{};
  r[0] = FpgaTargetNode.load();
  const int values[6] = {code, a, b, c, d, e};
  // Byte 0 holds the target node; the six values follow as 32-bit integers at 4, 8, 12, 16, 20 and
  // 24, with the code first.
  for (size_t i = 0; i < 6; ++i) StoreLE(MutableByteSpan(r), 4 + 4 * i, int32_t(values[i]));
  Post(TMultibeamPost::FpgaProgress, QByteArray(reinterpret_cast<const char *>(r.data()), int(r.size())),
       int(kFpgaProgress), true);
}
