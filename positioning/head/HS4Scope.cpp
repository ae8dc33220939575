/*
 * Binds an oscilloscope library at run time and runs captures through it, one at a time for each
 * component. Open loads and checks the binding, initialises the instrument and starts the capture
 * thread; until it succeeds the setters and Start return at once. Start arms the instrument and
 * resumes the thread, whose record then travels through Post, the mailbox, TakeMail and DataReady
 * to the channel buffers and OnScopeDone. If the timer fires first, TimeOutTimer ends the capture
 * instead. The capture number and the stop flag together decide whether an arriving record still
 * counts.
 */
#include "positioning/head/HS4Scope.h"

#include "platform/Trace.h"

#include <QLibrary>
#include <algorithm>
#include <chrono>
#include <map>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hs4 {
// LoadHS4Library resolves just these names, so a name that is called but not listed here counts as
// missing even when the library exports it. The bound is repeated in the header and has to change
// with the list.
const char *const kEntryNames[93] = {"InitInstrument",
                                     "ExitInstrument",
                                     "GetCalibrationDate",
                                     "GetSerialNumber",
                                     "GetMaxSampleFrequency",
                                     "GetMaxRecordLength",
                                     "GetDCLevelStatus",
                                     "GetSquareWaveGenStatus",
                                     "GetFunctionGenStatus",
                                     "GetAvailableResolutions",
                                     "GetAvailableSensitivities",
                                     "GetNrChannels",
                                     "StartMeasurement",
                                     "GetMeasurement",
                                     "GetOneMeasurement",
                                     "GetMeasurementRaw",
                                     "GetOneMeasurementRaw",
                                     "GetMeasureMode",
                                     "SetMeasureMode",
                                     "GetRecordLength",
                                     "SetRecordLength",
                                     "GetPostSamples",
                                     "SetPostSamples",
                                     "GetSampleFrequency",
                                     "SetSampleFrequency",
                                     "GetExternalClock",
                                     "SetExternalClock",
                                     "GetSensitivity",
                                     "SetSensitivity",
                                     "GetAutoRanging",
                                     "SetAutoRanging",
                                     "GetCoupling",
                                     "SetCoupling",
                                     "GetDcLevel",
                                     "SetDcLevel",
                                     "GetTriggerSource",
                                     "SetTriggerSource",
                                     "GetTriggerMode",
                                     "SetTriggerMode",
                                     "GetTriggerLevel",
                                     "SetTriggerLevel",
                                     "GetTriggerHys",
                                     "SetTriggerHys",
                                     "GetPXITriggerSlopes",
                                     "SetPXITriggerSlopes",
                                     "GetPXITriggerEnables",
                                     "SetPXITriggerEnables",
                                     "GetTriggerTimeOut",
                                     "SetTriggerTimeOut",
                                     "GetSquareWaveGenFrequency",
                                     "SetSquareWaveGenFrequency",
                                     "GetFuncGenFrequency",
                                     "SetFuncGenFrequency",
                                     "GetFuncGenAmplitude",
                                     "SetFuncGenAmplitude",
                                     "GetFuncGenSignalType",
                                     "SetFuncGenSignalType",
                                     "GetFuncGenDCOffset",
                                     "SetFuncGenDCOffset",
                                     "GetFuncGenSymmetry",
                                     "SetFuncGenSymmetry",
                                     "GetFuncGenOutputOn",
                                     "SetFuncGenOutputOn",
                                     "FillFuncGenMemory",
                                     "FuncGenBurst",
                                     "TSetFuncGenTrigSource",
                                     "TGetFuncGenTrigSource",
                                     "GetActiveHS2",
                                     "SetActiveHS2",
                                     "SetMotorOn",
                                     "SetDAC1451",
                                     "SetDigitalOutputs",
                                     "GetDigitalInputValues",
                                     "GetOneDigitalValue",
                                     "ADC_Start",
                                     "ADC_Running",
                                     "ADC_Abort",
                                     "ADC_ForceTrig",
                                     "ADC_Triggered",
                                     "ADC_Ready",
                                     "ADC_GetData",
                                     "ADC_GetDataVolt",
                                     "ADC_GetDataCh",
                                     "ADC_GetDataVoltCh",
                                     "SetResolution",
                                     "GetResolution",
                                     "SetInstrumentConfig",
                                     "SetupOhmMeasurements",
                                     "GetOhmValues",
                                     "SetReceiverHandle",
                                     "GetMessageID",
                                     "SetTransferMode",
                                     "GetTransferMode"};

// This list, the fields of THS4Entries and the lines of BindCalled have to agree. Open checks only
// these names, so an entry bound but not listed here could be null when it is called. A list
// shorter than its bound would end in null pointers, which MissingEntries would try to turn into
// strings.
const char *const kCalledNames[29] = {"InitInstrument",
                                      "ExitInstrument",
                                      "GetSerialNumber",
                                      "GetAvailableSensitivities",
                                      "GetAvailableResolutions",
                                      "SetResolution",
                                      "GetResolution",
                                      "GetMaxSampleFrequency",
                                      "GetMaxRecordLength",
                                      "GetSampleFrequency",
                                      "GetRecordLength",
                                      "SetSampleFrequency",
                                      "SetRecordLength",
                                      "SetPostSamples",
                                      "SetTransferMode",
                                      "SetSensitivity",
                                      "SetAutoRanging",
                                      "SetCoupling",
                                      "SetDcLevel",
                                      "SetMeasureMode",
                                      "SetTriggerSource",
                                      "SetTriggerTimeOut",
                                      "SetTriggerLevel",
                                      "SetTriggerMode",
                                      "SetTriggerHys",
                                      "ADC_Start",
                                      "ADC_ForceTrig",
                                      "ADC_Ready",
                                      "ADC_GetDataCh"};
} // namespace hs4

// The called entries with the argument types the instrument's library takes.
struct THS4Entries {
  // The signatures are taken on trust: Bind casts whatever address it finds to the declared type,
  // so a wrong argument list here compiles and fails only at the call. Open takes 0 from this
  // entry as success and hands any other value to its caller.
  uint16_t (*InitInstrument)(uint16_t) = nullptr;
  uint16_t (*ExitInstrument)() = nullptr;
  uint16_t (*GetSerialNumber)(uint32_t *) = nullptr;
  uint16_t (*GetAvailableSensitivities)(double *) = nullptr;
  uint16_t (*GetAvailableResolutions)(double *) = nullptr;
  uint16_t (*SetResolution)(uint8_t) = nullptr;
  uint16_t (*GetResolution)(uint8_t *) = nullptr;
  // This entry and the next three return the figure itself, not a status with the result behind a
  // pointer.
  uint32_t (*GetMaxSampleFrequency)() = nullptr;
  uint32_t (*GetMaxRecordLength)() = nullptr;
  uint32_t (*GetSampleFrequency)() = nullptr;
  uint32_t (*GetRecordLength)() = nullptr;
  uint16_t (*SetSampleFrequency)(uint32_t *) = nullptr;
  uint16_t (*SetRecordLength)(uint32_t) = nullptr;
  uint16_t (*SetPostSamples)(uint32_t) = nullptr;
  uint16_t (*SetTransferMode)(uint16_t) = nullptr;
  uint16_t (*SetSensitivity)(uint8_t, double *) = nullptr;
  uint16_t (*SetAutoRanging)(uint8_t, uint8_t) = nullptr;
  uint16_t (*SetCoupling)(uint8_t, uint8_t) = nullptr;
  uint16_t (*SetDcLevel)(uint8_t, double) = nullptr;
  uint16_t (*SetMeasureMode)(uint8_t) = nullptr;
  uint16_t (*SetTriggerSource)(uint8_t) = nullptr;
  uint16_t (*SetTriggerTimeOut)(uint32_t) = nullptr;
  uint16_t (*SetTriggerLevel)(uint8_t, double) = nullptr;
  uint16_t (*SetTriggerMode)(uint8_t) = nullptr;
  uint16_t (*SetTriggerHys)(uint8_t, double) = nullptr;
  uint16_t (*ADC_Start)() = nullptr;
  uint16_t (*ADC_ForceTrig)() = nullptr;
  // Execute reads 0 as "not complete yet" and any other value as ready.
  uint16_t (*ADC_Ready)() = nullptr;
  // No length is passed, so the buffer must already have room for the channel's whole record.
  uint16_t (*ADC_GetDataCh)(uint8_t, uint16_t *) = nullptr;
};

namespace {

// No lock guards this state, though capture threads read the called table. That holds because a
// component starts its thread only after loading and joins it before giving up its hold, and a
// further load of the same name changes nothing but the user count.
struct TBinding {
  std::unique_ptr<QLibrary> library;
  std::string name;
  // Successful loads not yet released; each component adds at most one, which its holdsLibrary_
  // records.
  int users = 0;
  // Holds only names that resolved, so the presence of a key is the test for an entry.
  std::map<std::string, QFunctionPointer> entries;
  THS4Entries called;
};

TBinding &Binding() {
  static TBinding binding;
  return binding;
}

// F is deduced from the slot, which gives the cast its target type. A name that did not resolve
// leaves the slot null, so a reload cannot keep an old address.
template <typename F> void Bind(F &slot, const char *name) {
  const auto &e = Binding().entries;
  const auto it = e.find(name);
  slot = it == e.end() ? nullptr : reinterpret_cast<F>(it->second);
}

// Reads the entries map, so it has to run after the names have been resolved.
void BindCalled(THS4Entries &c) {
  Bind(c.InitInstrument, "InitInstrument");
  Bind(c.ExitInstrument, "ExitInstrument");
  Bind(c.GetSerialNumber, "GetSerialNumber");
  Bind(c.GetAvailableSensitivities, "GetAvailableSensitivities");
  Bind(c.GetAvailableResolutions, "GetAvailableResolutions");
  Bind(c.SetResolution, "SetResolution");
  Bind(c.GetResolution, "GetResolution");
  Bind(c.GetMaxSampleFrequency, "GetMaxSampleFrequency");
  Bind(c.GetMaxRecordLength, "GetMaxRecordLength");
  Bind(c.GetSampleFrequency, "GetSampleFrequency");
  Bind(c.GetRecordLength, "GetRecordLength");
  Bind(c.SetSampleFrequency, "SetSampleFrequency");
  Bind(c.SetRecordLength, "SetRecordLength");
  Bind(c.SetPostSamples, "SetPostSamples");
  Bind(c.SetTransferMode, "SetTransferMode");
  Bind(c.SetSensitivity, "SetSensitivity");
  Bind(c.SetAutoRanging, "SetAutoRanging");
  Bind(c.SetCoupling, "SetCoupling");
  Bind(c.SetDcLevel, "SetDcLevel");
  Bind(c.SetMeasureMode, "SetMeasureMode");
  Bind(c.SetTriggerSource, "SetTriggerSource");
  Bind(c.SetTriggerTimeOut, "SetTriggerTimeOut");
  Bind(c.SetTriggerLevel, "SetTriggerLevel");
  Bind(c.SetTriggerMode, "SetTriggerMode");
  Bind(c.SetTriggerHys, "SetTriggerHys");
  Bind(c.ADC_Start, "ADC_Start");
  Bind(c.ADC_ForceTrig, "ADC_ForceTrig");
  Bind(c.ADC_Ready, "ADC_Ready");
  Bind(c.ADC_GetDataCh, "ADC_GetDataCh");
}

// The reference stays good across loads, but its pointers are null while no library is bound;
// callers check opened_ first or run on a thread that Open started.
const THS4Entries &Lib() { return Binding().called; }

} // namespace

namespace hs4 {

// The names are compared as text, so two spellings of one path count as different libraries and
// the second is refused. The first load sets the user count to 1, and each later one with the same
// name adds 1.
bool LoadHS4Library(const std::string &name) {
  TBinding &b = Binding();
  if (b.library) {
    if (b.name != name) return false;
    ++b.users;
    return true;
  }
  // Kept in a local until it has loaded, so a failed load leaves the binding as it was and a later
  // call can try again.
  auto lib = std::make_unique<QLibrary>(QString::fromStdString(name));
  if (!lib->load()) {
    platform::Trace("HS4 library " + name + " not loaded: " + lib->errorString().toStdString());
    return false;
  }
  b.entries.clear();
  for (const char *entry : kEntryNames)
    if (QFunctionPointer f = lib->resolve(entry)) b.entries[entry] = f;
  b.library = std::move(lib);
  b.name = name;
  b.users = 1;
  BindCalled(b.called);
  return true;
}

// With two users the first call takes the count from 2 to 1 and returns; the second reaches 0 and
// unloads. With nothing loaded the count is not touched, so it cannot go below zero.
void UnloadHS4Library() {
  TBinding &b = Binding();
  if (!b.library || --b.users > 0) return;
  // The addresses are cleared before the library goes, so that no pointer into unloaded code
  // remains in the table.
  b.entries.clear();
  b.called = THS4Entries{};
  b.library->unload();
  b.library.reset();
  b.name.clear();
  b.users = 0;
}

bool HS4Loaded() { return Binding().library != nullptr; }

// With no library loaded the map is empty and every called name is returned. The order is that of
// kCalledNames, and Open reports the first.
std::vector<std::string> MissingEntries() {
  std::vector<std::string> out;
  const auto &e = Binding().entries;
  for (const char *name : kCalledNames)
    if (!e.count(name) && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  return out;
}

} // namespace hs4

// --- The capture thread ---

TScopeThread::TScopeThread(THS4_Scope &scope) : scope_(scope), thread_([this] { Execute(); }) {}

// The component calls Terminate itself before it destroys the thread object, so this is often the
// second call; it then finds nothing left to join.
TScopeThread::~TScopeThread() { Terminate(); }

// Between Resume and the thread's waking idle_ is still true and only go_ shows that work is
// pending, so both have to be looked at.
bool TScopeThread::Idle() const {
  std::lock_guard lock(mutex_);
  return idle_ && !go_;
}

// Length and capture number are set under the same lock as go_, so the thread takes all three as
// one set.
bool TScopeThread::Resume(uint32_t recordLength, uint64_t captureId) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_ || go_ || terminated_) return false;
    go_ = true;
    length_ = recordLength;
    captureId_ = captureId;
  }
  // A notification sent before the thread waits is not lost work: the wait checks go_ first and
  // passes straight through.
  wake_.notify_one();
  return true;
}

// This does not break off a poll in progress, because the polling loop looks only at the scope's
// stop flag. The caller must request a stop first, as the component's destructor does, or the join
// lasts until the instrument reports ready. It must not be called from the capture thread, which
// cannot join itself.
void TScopeThread::Terminate() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TScopeThread::Execute() {
  for (;;) {
    uint32_t length = 0;
    uint64_t id = 0;
    {
      std::unique_lock lock(mutex_);
      // Also reached by the "continue" after a stop, which is how an abandoned capture makes the
      // thread idle again.
      idle_ = true;
      wake_.wait(lock, [this] { return go_ || terminated_; });
      // Termination is tested before go_ is taken, so a capture resumed but not yet begun is
      // dropped on shutdown.
      if (terminated_) break;
      go_ = false;
      idle_ = false;
      length = length_;
      id = captureId_;
    }
    const THS4Entries &lib = Lib();
    // The stop flag is looked at once per pass, so a stop is noticed after about one sleep of a
    // millisecond at the latest, plus the time of a library call.
    while (lib.ADC_Ready() == 0) {
      if (scope_.stopRequested_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    lib.ADC_Ready();
    // A stop may come just as the record completes; it is then not read out at all.
    if (scope_.stopRequested_) continue;
    std::array<std::vector<uint16_t>, 4> record;
    for (uint8_t ch = 1; ch <= 4; ++ch) {
      // Sized before the call because the library writes straight into it. Channels count from 1
      // and the array from 0: channel 3 goes to record[2].
      record[ch - 1].assign(length, 0);
      lib.ADC_GetDataCh(ch, record[ch - 1].data());
    }
    {
      // Idle again before the record is handed over, so that a Start from
      // its handler finds the thread ready.
      std::lock_guard lock(mutex_);
      idle_ = true;
    }
    // The thread already counts as idle here, but recordDue_ keeps Capturing() true until the main
    // thread has taken the record, so no other Start can slip in between. Terminate waits for this
    // call to return, so the scope still exists while it runs.
    scope_.Post(id, std::move(record));
  }
  platform::Trace("TDrvThread Finished");
}

// --- The component ---

THS4_Scope::THS4_Scope(QObject *owner) : TComponent(owner), timeoutTimer_(this) {
  timeoutTimer_.setObjectName(QStringLiteral("TimeOutTimer"));
  timeoutTimer_.setInterval(kDefaultTimeoutMs);
  timeoutTimer_.setSingleShot(true);
  connect(&timeoutTimer_, &QTimer::timeout, this, &THS4_Scope::TimeOutTimer);
  // The buffers get their full length once and are never resized, so Buffer() can be indexed up to
  // kBufferLength - 1 even before the first record.
  for (auto &b : buffers_) b.assign(kBufferLength, 0);
  // Non-blocking, so that a read with no wake pending returns at once and does not hold up the
  // main thread. Without a descriptor there is no notifier, and a capture then ends by its
  // time-out.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ >= 0) {
    wake_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    connect(wake_.get(), &QSocketNotifier::activated, this, &THS4_Scope::TakeMail);
  }
}

// The order matters: Stop lets the thread leave its poll, Terminate joins it, and only then is the
// instrument closed, so that no library call from the thread can overlap ExitInstrument. The hold
// on the library is released last, since the calls before it need its code.
THS4_Scope::~THS4_Scope() {
  Stop();
  timeoutTimer_.stop();
  if (opened_) {
    thread_->Terminate();
    thread_.reset();
    Lib().ExitInstrument();
  }
  // Records still in the mailbox die with the component.
  wake_.reset();
  // The notifier was destroyed first, so it never watches a descriptor that has been closed and
  // perhaps reused.
  if (wakeFd_ >= 0) close(wakeFd_);
  if (holdsLibrary_) hs4::UnloadHS4Library();
}

// The record is in the mailbox before the wake is written; the other way round the main thread
// could wake, find nothing and not be woken again.
void THS4_Scope::Post(uint64_t captureId, TRecord record) {
  {
    std::lock_guard lock(mailLock_);
    mail_.emplace_back(captureId, std::move(record));
  }
  // An event descriptor takes an 8-byte number and adds it to its counter, so several posts may
  // merge into one wake.
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) != sizeof one) platform::Trace("HS4 wake lost");
}

// The counter is read, and so reset, before the mailbox is emptied. A post that falls in between
// causes at worst a wake with no mail; in the reverse order its wake could be swallowed while its
// record stayed behind.
void THS4_Scope::TakeMail() {
  uint64_t count = 0;
  if (read(wakeFd_, &count, sizeof count) != sizeof count) return;
  std::vector<std::pair<uint64_t, TRecord>> mail;
  {
    std::lock_guard lock(mailLock_);
    // The whole mailbox is taken because one wake can stand for several records. The handlers then
    // run without the lock, so they may call RecordWaiting and the capture thread can post
    // meanwhile.
    mail.swap(mail_);
  }
  for (auto &[id, record] : mail) DataReady(id, std::move(record));
}

// A failed call can be repeated. The hold on the library is kept after a missing entry or a bad
// status, so a retry does not load again and a changed LibraryName is no longer looked at; the
// destructor gives the hold back.
int THS4_Scope::Open() {
  if (opened_) return 0;
  if (!holdsLibrary_) {
    if (!hs4::LoadHS4Library(LibraryName)) return kNoLibrary;
    holdsLibrary_ = true;
  }
  // Checked before the first call through the table, since a name that did not resolve is a null
  // pointer there.
  if (const auto missing = hs4::MissingEntries(); !missing.empty()) {
    platform::Trace("HS4 library lacks " + missing.front());
    return kMissingEntry;
  }
  const THS4Entries &lib = Lib();
  const uint16_t status = lib.InitInstrument(0);
  if (status != 0) return status;
  // Set before the configuration below, because SetResolution and SetRecordLength do nothing while
  // it is false. From here on the destructor also calls ExitInstrument.
  opened_ = true;
  lib.GetSerialNumber(&serialNumber_);
  // This entry and the next are given no length, so the arrays must be large enough for all the
  // library writes.
  lib.GetAvailableSensitivities(sensitivities_.data());
  lib.GetAvailableResolutions(resolutions_.data());
  thread_ = std::make_unique<TScopeThread>(*this);
  // Handlers run before the settings below, so a sensitivity or trigger setting made in OnInit is
  // overwritten by them.
  if (OnInit) OnInit(this);
  SetResolution(resolution_);
  SetRecordLength(recordLength_);
  lib.SetTransferMode(0);
  double volts = 4.0;
  for (uint8_t ch = 1; ch <= 4; ++ch) {
    lib.SetSensitivity(ch, &volts);
    lib.SetAutoRanging(ch, 0);
    lib.SetCoupling(ch, 1);
    lib.SetDcLevel(ch, 0.0);
  }
  lib.SetMeasureMode(15);
  lib.SetTriggerSource(4);
  lib.SetTriggerTimeOut(10);
  lib.SetTriggerLevel(1, 0.0);
  lib.SetTriggerMode(1);
  lib.SetTriggerHys(1, 0.04);
  return 0;
}

// Limits, sample rate and record length are all read again after the change, so the stored values
// are what the library reports and not what was asked for.
void THS4_Scope::SetResolution(uint8_t bits) {
  if (!opened_) return;
  const THS4Entries &lib = Lib();
  lib.SetResolution(bits);
  lib.GetResolution(&resolution_);
  maxSampleFrequency_ = lib.GetMaxSampleFrequency();
  maxRecordLength_ = lib.GetMaxRecordLength();
  sampleFrequency_ = lib.GetSampleFrequency();
  recordLength_ = std::min<uint32_t>(lib.GetRecordLength(), kBufferLength);
  if (OnResolution) OnResolution(this);
}

// The library gets the address of the local copy, so the caller's value cannot change; the rate
// kept is the one read back.
void THS4_Scope::SetSampleFrequency(uint32_t hz) {
  if (!opened_) return;
  const THS4Entries &lib = Lib();
  lib.SetSampleFrequency(&hz);
  sampleFrequency_ = lib.GetSampleFrequency();
  if (OnSampleRate) OnSampleRate(this);
}

void THS4_Scope::SetRecordLength(uint32_t samples) {
  if (!opened_) return;
  const THS4Entries &lib = Lib();
  // The post samples go to zero before the length changes and are set again from the length read
  // back, so they follow the length in force and not the one requested.
  lib.SetPostSamples(0);
  lib.SetRecordLength(samples);
  // The buffers hold what the library writes: never more than their length.
  recordLength_ = std::min<uint32_t>(lib.GetRecordLength(), kBufferLength);
  lib.SetPostSamples(recordLength_);
  if (OnSamples) OnSamples(this);
}

// Applies one value to all four channels. Nothing is stored here, so a handler of OnSensitivity
// cannot ask the component for the value.
void THS4_Scope::SetSensitivity(double volts) {
  if (!opened_) return;
  const THS4Entries &lib = Lib();
  for (uint8_t ch = 1; ch <= 4; ++ch) lib.SetSensitivity(ch, &volts);
  if (OnSensitivity) OnSensitivity(this);
}

void THS4_Scope::Start() {
  if (!opened_ || !thread_ || Capturing()) return;
  // Cleared only once Capturing() is false. Doing it while the thread still polled a stopped
  // capture would let that poll carry on.
  stopRequested_ = false;
  recordDue_ = true;
  const THS4Entries &lib = Lib();
  // The instrument is started before the thread is resumed, so that the thread does not take the
  // ready state of the previous capture for this one.
  lib.ADC_Start();
  if (ForceTrig) lib.ADC_ForceTrig();
  // Raised before Resume so that the record carries the new number; the first capture is number 1.
  ++captureId_;
  // The result needs no check: Capturing() has just found the thread idle, and nothing else
  // resumes it.
  thread_->Resume(recordLength_, captureId_);
  timeoutTimer_.start();
  if (OnStart) OnStart(this);
}

// If capture 7 times out and capture 8 is started, a late record 7 fails the number test. If
// nothing was started since, the numbers still match and the stop flag rejects it.
void THS4_Scope::DataReady(uint64_t captureId, TRecord record) {
  // A record of an older capture, or one that came after the time-out.
  if (captureId != captureId_ || stopRequested_) return;
  timeoutTimer_.stop();
  // Cleared before OnScopeDone, or a Start from that handler would see a capture still running and
  // return without arming. The timer is stopped earlier for the same reason: stopping it
  // afterwards would cancel the new capture's time-out.
  recordDue_ = false;
  for (size_t c = 0; c < 4; ++c)
    std::copy_n(record[c].begin(), std::min(record[c].size(), buffers_[c].size()), buffers_[c].begin());
  if (OnScopeDone) OnScopeDone(this);
}

// The stop flag makes the thread leave its poll, but it may not be idle yet when OnScopeTmo runs.
// Until it is, Capturing() stays true and a Start arms nothing.
void THS4_Scope::TimeOutTimer() {
  timeoutTimer_.stop();
  stopRequested_ = true;
  recordDue_ = false;
  if (OnScopeTmo) OnScopeTmo(this);
}
