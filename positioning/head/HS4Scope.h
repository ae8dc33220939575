#pragma once
// THS4_Scope: a four-channel USB oscilloscope reached through its vendor
// library, loaded at run time by name. The component configures the
// instrument, arms a capture and hands each finished record over; its
// capture thread (TScopeThread) waits for the record to complete.
//
// Threads. The capture thread polls the library's "ready" entry every
// millisecond until the record is complete or a stop is requested (an
// atomic flag the main thread sets), then reads the four channels into
// buffers of its own and hands them to the component: it leaves them in
// the component's mailbox (under its lock) and wakes the main thread
// through an event descriptor the component watches, after which it is
// idle again. Nothing of the toolkit's is touched from the thread. The main thread does everything else: the
// other library calls, the time-out timer, the component's buffers and the
// events. A record that arrives after a stop (a time-out) is dropped, and
// a queued record does not outlive the component.
//
// The library: one binding per process, loaded by the first component that
// opens and unloaded when the last one is gone. Every entry the component
// calls must be present, or it does not open.

#include "core/base/Component.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The library's entries, as a table of function pointers resolved by name.
struct THS4Entries;

// The process's binding of the library.
namespace hs4 {
// Every name the binding looks up, in binding order.
extern const char *const kEntryNames[93];
// The entries the component calls (all must resolve for it to open).
extern const char *const kCalledNames[29];
// Loads the library of that name (a QLibrary name or path) unless it is
// loaded; true when it is. A second name while one is loaded is refused.
bool LoadHS4Library(const std::string &name);
// Releases one user's hold; the library goes with the last.
void UnloadHS4Library();
bool HS4Loaded();
// Names the loaded library lacks.
std::vector<std::string> MissingEntries();
} // namespace hs4

class THS4_Scope;

class TScopeThread {
public:
  explicit TScopeThread(THS4_Scope &scope);
  ~TScopeThread();
  // Arms one poll of the armed capture; false when a capture is running.
  bool Resume(uint32_t recordLength, uint64_t captureId);
  // Ends the thread (and waits for it).
  void Terminate();
  bool Idle() const;

private:
  void Execute();
  THS4_Scope &scope_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool go_ = false;
  bool idle_ = true; // a Resume before the thread first waits is kept in go_
  bool terminated_ = false;
  uint32_t length_ = 0;
  uint64_t captureId_ = 0;
  std::thread thread_;
};

class THS4_Scope : public TComponent {
  Q_OBJECT

public:
  static constexpr size_t kBufferLength = 524289;
  static constexpr int kDefaultTimeoutMs = 300;
  // Open's status when the library or one of its called entries is missing.
  static constexpr int kNoLibrary = -1;
  static constexpr int kMissingEntry = -2;

  explicit THS4_Scope(QObject *owner = nullptr);
  ~THS4_Scope() override;

  // The library's name (a QLibrary name or path); set before Open.
  std::string LibraryName = "HS4";

  // 0 when the instrument is open; otherwise the library's status, or
  // kNoLibrary / kMissingEntry.
  int Open();
  bool Opened() const { return opened_; }
  void SetResolution(uint8_t bits);
  void SetSampleFrequency(uint32_t hz);
  void SetRecordLength(uint32_t samples);
  void SetSensitivity(double volts);
  void SetTimeOut(int ms) { timeoutTimer_.setInterval(ms); }
  int TimeOut() const { return timeoutTimer_.interval(); }
  // Arms a capture unless one runs: its record not yet handed over (read
  // by the thread, or waiting for the main thread) or its time-out not yet
  // reached.
  void Start();
  void Stop() {
    stopRequested_ = true;
    recordDue_ = false;
  }
  bool Capturing() const { return recordDue_ || (thread_ && !thread_->Idle()); }
  // A record the capture thread has read waits for the main thread.
  bool RecordWaiting() const {
    std::lock_guard lock(mailLock_);
    return !mail_.empty();
  }

  uint32_t SerialNumber() const { return serialNumber_; }
  uint8_t Resolution() const { return resolution_; }
  uint32_t RecordLength() const { return recordLength_; }
  uint32_t MaxSampleFrequency() const { return maxSampleFrequency_; }
  uint32_t MaxRecordLength() const { return maxRecordLength_; }
  uint32_t SampleFrequency() const { return sampleFrequency_; }
  const std::array<double, 20> &Sensitivities() const { return sensitivities_; }
  const std::array<double, 20> &Resolutions() const { return resolutions_; }
  // Channel 1 to 4 (index 0 to 3): raw unsigned samples of the last record.
  const std::vector<uint16_t> &Buffer(int channel) const { return buffers_[size_t(channel)]; }
  bool StopRequested() const { return stopRequested_; }

  bool ForceTrig = false;
  TNotifyEvent OnInit, OnStart, OnResolution, OnSensitivity, OnSamples, OnSampleRate, OnScopeDone, OnScopeTmo;

private:
  friend class TScopeThread;
  using TRecord = std::array<std::vector<uint16_t>, 4>;
  // Capture thread: leaves a record and wakes the main thread.
  void Post(uint64_t captureId, TRecord record);
  // Main thread: the records left since the last wake.
  void TakeMail();
  // Main thread: a record the capture thread read.
  void DataReady(uint64_t captureId, TRecord record);
  void TimeOutTimer();

  bool opened_ = false;
  bool holdsLibrary_ = false;
  std::unique_ptr<TScopeThread> thread_;
  std::array<double, 20> sensitivities_{};
  std::array<double, 20> resolutions_{};
  QTimer timeoutTimer_;
  uint32_t serialNumber_ = 0;
  uint8_t resolution_ = 12;
  uint32_t recordLength_ = 1024;
  uint32_t maxSampleFrequency_ = 0;
  uint32_t maxRecordLength_ = 0;
  uint32_t sampleFrequency_ = 0;
  std::atomic<bool> stopRequested_{false};
  // Main thread: the capture armed last has neither handed its record over
  // nor timed out. A record the thread has read but the main thread not yet
  // taken still belongs to it: a start then would drop it.
  bool recordDue_ = false;
  uint64_t captureId_ = 0;
  std::array<std::vector<uint16_t>, 4> buffers_;
  int wakeFd_ = -1;
  std::unique_ptr<QSocketNotifier> wake_;
  mutable std::mutex mailLock_;
  std::vector<std::pair<uint64_t, TRecord>> mail_;
};
