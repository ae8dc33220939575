#pragma once
// What the multibeam library's data and progress callbacks fill, on the
// library's own threads: the pings of up to ten sonars assembled line by
// line, the beam set and the acoustic-zoom ping, each handed whole to the
// main thread. A completed frame is copied into a block of its own and
// queued to the one receiver; at most two frames wait there, further ones
// are announced by a small notice instead, so a slow main thread sheds
// pings rather than queueing them.
//
// The callbacks take no context, so the receiving state is installed
// process-wide (Install); it must be uninstalled, and the library's network
// stopped, before it goes away. Everything a callback reads from outside
// (sonar ids, flags, counters) is an atomic or taken under the state's own
// lock, which is never held while the library is called.

#include "multibeam/TalmiraComms.h"

#include <QByteArray>
#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The nine hand-overs to the main thread.
enum class TMultibeamPost : uint8_t {
  Status,       // "Talmira Status message": the 112-byte status
  Bearing,      // "Talmira Bearing message": a beam frame
  Line,         // "Talmira Line message": a sonar's line frame
  Dummy,        // "Talmira Dummy message": a line or beam frame dropped
  ZoomDummy,    // "Talmira Zoom Dummy message": a zoom frame dropped
  Zoom,         // "Talmira Zoom message": the zoom frame
  PortA,        // "TalmiraMk2 PortA message": serial relay, first port
  PortB,        // "TalmiraMk2 PortB message": serial relay, second port
  FpgaProgress, // "Talmira Fpga Program Status message"
};

// Layouts of the records the callbacks build (little-endian).
namespace mbframe {
constexpr int kSonars = 10;
constexpr int kMaxLines = 2501;
constexpr int kMaxLineSamples = 512;
constexpr size_t kLineBlock = 528;  // a received line as kept: 16-byte header, 512 samples
constexpr size_t kLineRecord = 536; // LineRecord
constexpr size_t kLineSamples = 24; // samples in a LineRecord
constexpr size_t kLineFrame = kLineRecord * kMaxLines;
constexpr int kBeams = 256;
constexpr int kMaxBeamSamples = 1500;
constexpr int kResampledBeam = 1476;
constexpr size_t kBeamRecord = 1514;
constexpr size_t kBeamSamples = 14;
constexpr size_t kBeamFrame = kBeamRecord * kBeams;
constexpr size_t kZoomRecord = 592;
constexpr size_t kZoomSamples = 76;
constexpr size_t kZoomFrame = kZoomRecord * kMaxLines;
constexpr size_t kPingHeader = 46;
constexpr size_t kZoomHeader = 50;
constexpr size_t kZoomWindow = 37;
constexpr size_t kStatus = 112;
constexpr size_t kPortA = 810;
constexpr size_t kPortB = 808;
constexpr size_t kDummy = 9;
constexpr size_t kFpgaProgress = 28;
// Line flags: the last line of a ping.
constexpr uint16_t kLastLineFlag = 0x40;
} // namespace mbframe

// The range-compression factor of a ping header's code byte: the low four
// bits when bit 5 is set, else 2 to the power of the code.
double RangeCompressionFactor(uint8_t code);

class TMultibeamFrames {
public:
  // Receives the hand-overs on the main thread. block is the receiver's;
  // length is the lParam of the hand-over (the frame size, or the length
  // the library gave for serial data).
  using TSink = std::function<void(TMultibeamPost kind, const QByteArray &block, int length)>;

  TMultibeamFrames();
  ~TMultibeamFrames();
  TMultibeamFrames(const TMultibeamFrames &) = delete;
  TMultibeamFrames &operator=(const TMultibeamFrames &) = delete;

  // Makes this state the callbacks' target, handing over to sink in the
  // thread of context (the main thread). Uninstall (also by the destructor)
  // waits for a callback in progress and drops later ones.
  void Install(QObject *context, TSink sink);
  void Uninstall();
  bool Installed() const;

  // The library's callbacks (C calling convention). The data handler is
  // registered as the library's sized handler: every length is a count
  // (bytes of a message passed as it came), never -1.
  static void DataHandler(int type, int length, const void *data);
  static void ProgressHandler(int code, int a, int b, int c, int d, int e);

  // One delivery, as the data callback passes it on (tests and the fuzz
  // target call it directly).
  void Deliver(int type, int length, const void *data);
  void Progress(int code, int a, int b, int c, int d, int e);

  // --- Shared with the node (main thread) ---
  // The sonar id held by node record i (0 = free); the callbacks look
  // sonars up here.
  void SetSonarId(int index, uint32_t id);
  uint32_t SonarId(int index) const { return sonarIds_[size_t(index)].load(); }
  // Index of the record holding id, or -1.
  int IndexOf(uint32_t id) const;
  // The first record whose sonar id is 0, or -1.
  int FirstFree() const;
  uint16_t SosWord(int index) const { return sosWords_[size_t(index)].load(); }
  void SetSosWord(int index, uint16_t w) { sosWords_[size_t(index)].store(w); }
  // Pings triggered since the sonar's last ping header.
  std::atomic<int32_t> &PingWait(int index) { return pingWait_[size_t(index)]; }
  // Record i's sonar's next complete line frame goes out as a dummy notice
  // (its sector changed under the frame in flight); clears itself.
  std::atomic<bool> &ForceDummy(int index) { return forceDummy_[size_t(index)]; }
  // Acoustic zoom: the sonar's zoom lines are taken while set.
  void SetZoomActive(int index, bool on) { zoomActive_[size_t(index)].store(on); }
  bool ZoomActive(int index) const { return zoomActive_[size_t(index)].load(); }
  // Record i's sonar's last acoustic-zoom window (37 bytes); bytes 9..36 go
  // into every zoom line of that sonar.
  void SetZoomWindow(int index, const uint8_t *window);
  // The ping statistics of record i's sonar: its last value and its two
  // running sums.
  uint32_t LastStatistics(int index) const { return lastStatistics_[size_t(index)].load(); }
  uint16_t StatisticsSum1(int index) const { return statisticsSum1_[size_t(index)].load(); }
  uint16_t StatisticsSum2(int index) const { return statisticsSum2_[size_t(index)].load(); }

  std::atomic<int32_t> PostCount{0};
  std::atomic<int32_t> OutstandingFrames{0};
  std::atomic<int32_t> DummyCount{0};
  std::atomic<int32_t> RxIdleTicks{0};
  std::atomic<bool> Closing{false};
  std::atomic<uint8_t> LastRangeCode{0};
  std::atomic<uint8_t> FpgaTargetNode{0};
  // Milliseconds (monotonic) of the node's last ping trigger, for the trace
  // of the time from trigger to posted frame.
  std::atomic<int64_t> PingTimeRefMs{0};
  // Small hand-overs (status, serial, notices, progress) waiting at the
  // receiver; beyond the limit they are dropped and counted.
  static constexpr int kMaxSmallPosts = 64;
  std::atomic<int32_t> SmallPosts{0};
  std::atomic<uint64_t> SmallPostsDropped{0};

  // New network: the post counters start again.
  void ResetNetworkCounters();

  // The stored ping header of record i (46 bytes), for tests.
  std::array<uint8_t, mbframe::kPingHeader> PingHeader(int index) const;

private:
  void Status(int length, const uint8_t *d);
  void PingHeaderArrived(int length, const uint8_t *d);
  void Line(int length, const uint8_t *d);
  void Beam(int length, const uint8_t *d);
  void Statistics(int length, const uint8_t *d);
  void ZoomHeaderArrived(int length, const uint8_t *d);
  void ZoomLine(int length, const uint8_t *d);
  void Serial(int length, const uint8_t *d);
  // A completed frame: posted whole, or a notice when two wait already.
  void FrameDone(TMultibeamPost kind, const uint8_t *frame, size_t size, bool forceDummy, uint8_t pingId,
                 int lineNumber);
  // Queues a block to the receiver; false when nothing is installed.
  bool Post(TMultibeamPost kind, QByteArray block, int length, bool small);

  mutable std::mutex lock_; // the buffers and the tables below
  std::array<std::array<uint8_t, mbframe::kPingHeader>, mbframe::kSonars> pingHeaders_{};
  std::array<std::array<uint8_t, mbframe::kZoomHeader>, mbframe::kSonars> zoomHeaders_{};
  std::vector<std::vector<uint8_t>> lineFrames_;
  std::vector<uint8_t> beamFrame_;
  std::vector<uint8_t> zoomFrame_;
  std::array<std::array<uint8_t, mbframe::kZoomWindow>, mbframe::kSonars> zoomWindows_{};

  std::array<std::atomic<uint32_t>, mbframe::kSonars> sonarIds_{};
  std::array<std::atomic<uint16_t>, mbframe::kSonars> sosWords_{};
  std::array<std::atomic<bool>, mbframe::kSonars> forceDummy_{};
  std::array<std::atomic<uint32_t>, mbframe::kSonars> lastStatistics_{};
  std::array<std::atomic<uint16_t>, mbframe::kSonars> statisticsSum1_{};
  std::array<std::atomic<uint16_t>, mbframe::kSonars> statisticsSum2_{};
  std::array<std::atomic<int32_t>, mbframe::kSonars> pingWait_{};
  std::array<std::atomic<bool>, mbframe::kSonars> zoomActive_{};

  // The receiver, changed only under postLock_, which a callback holds
  // while it posts.
  mutable std::mutex postLock_;
  QObject *context_ = nullptr;
  TSink sink_;
};
