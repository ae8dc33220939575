/*
 * Prints raster lines on a thermal recorder, making the start, send and close calls on a worker
 * thread so that a slow recorder does not hold up the caller. SetEnabled loads the library and
 * queues a start or a close, PrintLine queues a copy of the current raster, and the worker takes
 * the jobs in order. Results return as queued Qt calls to StartDone and LineDone, which turn
 * printing off on failure. Lines requested while printing is off are ignored. The remaining code
 * keeps the settings and opens the two popups.
 */
#include "instruments/sidescan/SidescanPrinter.h"

#include "core/settings/RegistryCtrl.h"
#include "instruments/sidescan/PopupSidescanPrinter.h"
#include "instruments/sidescan/TgrService.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr int32_t kGreyLevels = 64;
constexpr int32_t kLinesPerInch = 200;

} // namespace

// The one thread that calls the recorder's library.
class TSidescanPrinter::TWorker {
public:
  struct TJob {
    enum Kind { Start, Lines, Close } kind = Lines;
    bool alden = false;
    std::vector<uint8_t> bytes; // the line, or the control record (empty: none)
    // How many times the same bytes go to the recorder; AldenLine works it out from the line
    // repeat and the mode.
    int sends = 1;
  };

  TWorker(TSidescanPrinter *owner, TTgrService *service) : owner_(owner), service_(service) {
    // Started in the body, when the mutex, conditions and flags that Run uses are already
    // constructed; thread_ is declared ahead of them.
    thread_ = std::thread([this] { Run(); });
  }
  ~TWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Run looks at quit_ only once the queue is empty, so the join below waits for the jobs
      // still queued, a final Close among them.
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // False when a line finds the queue full.
  bool Push(TJob job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only lines are bounded. Start and Close are accepted even with a full queue, since losing
      // one would leave the recorder in the wrong state.
      if (job.kind == TJob::Lines && lines_ >= kQueuedLines) return false;
      if (job.kind == TJob::Lines) ++lines_;
      // Waiting lines are discarded so that the close need not wait for the backlog to print. A
      // line already being sent still finishes first.
      if (job.kind == TJob::Close) DropLines();
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
    return true;
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: Run removes a job before it carries it out, and busy_ covers
    // that gap.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  }
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.empty() && !busy_;
  }

private:
  // The caller must hold mutex_, as the queue and its line count have to change together.
  void DropLines() {
    std::erase_if(jobs_, [](const TJob &j) { return j.kind == TJob::Lines; });
    lines_ = 0;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
      if (jobs_.empty()) return; // quit once everything queued is done
      TJob job = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted down on removal, so the limit applies to waiting lines and not to the one being
      // sent.
      if (job.kind == TJob::Lines) --lines_;
      busy_ = true;
      // The lock is released during the recorder call, so Push from another thread does not block
      // for its duration.
      lock.unlock();
      Do(job);
      lock.lock();
      busy_ = false;
      if (jobs_.empty()) idle_.notify_all();
    }
  }

  void Do(const TJob &job) {
    TSidescanPrinter *owner = owner_;
    switch (job.kind) {
    case TJob::Start: {
      const uint8_t init = service_->Initialize(0, 0);
      stopped_ = init != 0;
      // -1 means that no control record was sent; StartDone then leaves the last result as it was.
      int header = -1;
      if (job.alden) {
        // The control record is offered even when the start failed.
        if (!job.bytes.empty()) {
          header = service_->SendRasterToPrinter(job.bytes.data(), int32_t(job.bytes.size()), 1);
          if (header != 0) stopped_ = true;
        }
      } else if (init == 0) {
        service_->SetGrayLevels(kGreyLevels);
        service_->SetLinesPerInch(kLinesPerInch);
      }
      // Queued to the owner's thread, where enabled_ and the popup are handled. The owner outlives
      // this thread because its destructor joins the worker first.
      QMetaObject::invokeMethod(
          owner, [owner, init, header] { owner->StartDone(init, header); }, Qt::QueuedConnection);
      break;
    }
    case TJob::Lines: {
      // After a failure, lines already queued are skipped here, before the owner has heard of it
      // and queued a Close.
      if (stopped_) break;
      uint8_t result = 0;
      for (int k = 0; k < job.sends; ++k)
        result = service_->SendRasterToPrinter(job.bytes.data(), int32_t(job.bytes.size()), 1);
      // Results 0 and 2 both let printing go on; any other value stops it, the same test as in
      // LineDone.
      if (result != 0 && result != 2) stopped_ = true;
      QMetaObject::invokeMethod(
          owner, [owner, result] { owner->LineDone(result); }, Qt::QueuedConnection);
      break;
    }
    case TJob::Close:
      stopped_ = true;
      service_->Close();
      break;
    }
  }

  TSidescanPrinter *owner_;
  TTgrService *service_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<TJob> jobs_;
  size_t lines_ = 0;
  bool quit_ = false;
  bool busy_ = false;
  bool stopped_ = true; // worker thread only
};

// The worker keeps a raw pointer to the service, and the service is built from libraryName_, so
// the members must be initialised in this order.
TSidescanPrinter::TSidescanPrinter(QObject *owner, const std::string &libraryName)
    : TComponent(owner), libraryName_(libraryName.empty() ? TTgrService::kDefaultLibrary : libraryName),
      service_(std::make_unique<TTgrService>(libraryName_)), worker_(std::make_unique<TWorker>(this, service_.get())) {}

TSidescanPrinter::~TSidescanPrinter() {
  // Queues a Close if printing is on. The worker must then finish while service_ still exists, and
  // the popups go last because this call may still update one.
  SetEnabled(false);
  worker_.reset(); // the calls still queued are made first
  if (printerForm_) delete printerForm_.data();
  if (aldenForm_) delete aldenForm_.data();
}

void TSidescanPrinter::SetEnabled(bool value) {
  // Keeps a repeated request from starting or closing the recorder twice.
  if (value == enabled_) return;
  enabled_ = value;
  if (!value) {
    worker_->Push(TWorker::TJob{TWorker::TJob::Close, false, {}, 1});
  } else if (!service_->Load()) {
    // No library, or not one a recorder can be reached through: printing
    // stays off and nothing is called.
    enabled_ = false;
  } else {
    TWorker::TJob job{TWorker::TJob::Start, false, {}, 1};
    job.alden = aldenOn_;
    if (aldenOn_) {
      settings_.HeaderWanted = true;
      const auto block = AldenBlock(settings_, " ");
      job.bytes.assign(block.begin(), block.end());
    }
    // enabled_ is already true here, before the recorder has answered; StartDone takes it back if
    // the start fails.
    worker_->Push(std::move(job));
  }
  FollowPopup();
}

void TSidescanPrinter::StartDone(uint8_t initResult, int headerResult) {
  if (headerResult >= 0) lastResult_ = uint8_t(headerResult);
  // Printing may have been turned off while the start was under way; the result is recorded but
  // nothing else changes.
  if (!enabled_) return;
  if (initResult != 0) {
    // Cleared directly instead of through SetEnabled, so no Close is queued for a recorder that
    // did not initialise. A refused control record comes after a good start and does need the
    // Close.
    enabled_ = false;
    FollowPopup();
  } else if (headerResult > 0) {
    SetEnabled(false);
  }
}

void TSidescanPrinter::LineDone(uint8_t result) {
  lastResult_ = result;
  if (result != 0 && result != 2) SetEnabled(false);
}

void TSidescanPrinter::FollowPopup() {
  if (printerForm_) printerForm_->ShowEnabled(enabled_);
}

std::array<uint8_t, TSidescanPrinter::kAldenBlockLength> TSidescanPrinter::AldenBlock(const TPrintSettings &s,
                                                                                      const std::string &text) {
  std::array<uint8_t, kAldenBlockLength> b;
  b.fill(0x20);
  // A 256-byte ramp at bytes 128 to 383, reversed for Negative: entry 10, at byte 138, holds 10
  // normally and 245 when reversed.
  for (int i = 0; i < 256; ++i) b[size_t(128 + i)] = uint8_t(s.Negative ? 255 - i : i);
  // Longer text is cut to kAnnotationLength; after shorter text the spaces from the fill remain.
  std::memcpy(b.data() + 384, text.data(), std::min<size_t>(text.size(), kAnnotationLength));
  b[489] = s.HeaderByte;
  b[490] = 0xFF;
  b[491] = 0xFF;
  b[492] = 0x0F;
  b[493] = 0x06;
  b[498] = 0x00;
  b[499] = 0xFF;
  b[500] = b[501] = b[502] = 0x00;
  b[503] = 0xFF;
  b[504] = b[505] = 0;
  // The raster length is stored low byte first.
  b[506] = uint8_t(kRasterLength & 0xFF);
  b[507] = uint8_t(kRasterLength >> 8);
  b[508] = b[509] = 0;
  b[510] = 0xFF;
  b[511] = 0x01;
  return b;
}

std::vector<uint8_t> TSidescanPrinter::AldenLine(std::span<const uint8_t> raster, const TPrintSettings &s, int &sends) {
  std::vector<uint8_t> work(size_t(kRasterLength), 0);
  const size_t n = std::min(raster.size(), work.size());
  for (size_t i = 0; i < n; ++i) work[i] = s.Negative ? raster[i] : uint8_t(255 - raster[i]);
  // Padding for a short raster matches what a raster value of 0 becomes: 255 when inverted, 0 when
  // Negative passes values through.
  for (size_t i = n; i < work.size(); ++i) work[i] = s.Negative ? 0 : 255;
  int r = s.LineRepeat;
  if (s.OpMode == 1 || s.OpMode == 2) {
    const size_t from = s.OpMode == 1 ? 0 : kRasterLength / 2;
    std::vector<uint8_t> doubled(static_cast<size_t>(kRasterLength));
    // Modes 1 and 2 stretch the first or second half over the full width by writing each value
    // twice. In mode 2, output bytes 0 and 1 both come from work[kRasterLength / 2].
    for (size_t k = 0; k < kRasterLength / 2; ++k) doubled[2 * k] = doubled[2 * k + 1] = work[from + k];
    work = std::move(doubled);
    // Widened pixels need more sends to keep their shape: with no repeat, r becomes 1 and the line
    // is sent twice.
    r = r ? 2 * r : 1;
  }
  sends = r + 1;
  return work;
}

void TSidescanPrinter::PrintLine() {
  if (!enabled_) return;
  TWorker::TJob job{TWorker::TJob::Lines, false, {}, 1};
  if (aldenOn_) {
    job.bytes = AldenLine(raster_, settings_, job.sends);
  } else {
    // Without Alden the raster goes out unchanged and once, and settings_ plays no part. The copy
    // lets raster_ be refilled while the job waits.
    job.bytes.assign(raster_.begin(), raster_.end());
  }
  // A full queue loses the new line and counts it, so the caller never waits for the recorder.
  if (!worker_->Push(std::move(job))) ++dropped_;
}

void TSidescanPrinter::WaitForRecorder() {
  // A result handed back can queue a further call (a failed line closes the
  // recorder): wait until the results leave nothing more to do.
  do {
    worker_->WaitIdle();
    // Delivers the queued StartDone and LineDone calls without an event loop, so this must run in
    // the object's own thread.
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents();
  } while (!worker_->Idle());
}

// ---------------------------------------------------------------------------
// Settings

void TSidescanPrinter::LoadSettings(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  aldenOn_ = reg->ReadBool(s, "AldenOn", false);
  printerFormEnable_ = reg->ReadBool(s, "PrinterFormEnable", true);
  const TPoint p = reg->ReadPoint(s, "PrinterFormPosn", TPoint{});
  printerFormPos_ = QPoint(p.X, p.Y);
  aldenFormEnable_ = reg->ReadBool(s, "AldenSetupFormEnable", true);
  const TPoint a = reg->ReadPoint(s, "AldenSetupFormPosn", TPoint{});
  aldenFormPos_ = QPoint(a.X, a.Y);
}

void TSidescanPrinter::SaveSettings(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  reg->WriteBool(s, "AldenOn", aldenOn_);
  // The two visible flags are not read by LoadSettings but by RestoreForms, which reopens the
  // popups.
  reg->WriteBool(s, "PrinterFormVisible", IsPrinterFormVisible());
  reg->WriteBool(s, "PrinterFormEnable", printerFormEnable_);
  reg->WritePoint(s, "PrinterFormPosn", TPoint{printerFormPos_.x(), printerFormPos_.y()});
  reg->WriteBool(s, "AldenSetupFormVisible", IsAldenFormVisible());
  reg->WriteBool(s, "AldenSetupFormEnable", aldenFormEnable_);
  reg->WritePoint(s, "AldenSetupFormPosn", TPoint{aldenFormPos_.x(), aldenFormPos_.y()});
}

// Call after LoadSettings, which supplies the popup positions, and once plotter_ is set, as the
// popups do not open without it.
void TSidescanPrinter::RestoreForms(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  if (reg->ReadBool(s, "PrinterFormVisible", false)) ShowPrinterForm(true);
  if (reg->ReadBool(s, "AldenSetupFormVisible", false)) ShowAldenForm(true);
}

void TSidescanPrinter::LoadPrintSettings(TRegistryCtrl *reg) {
  if (!reg) return;
  const int mode = reg->ReadInteger(kPrintSection, "TPOpMode", 0);
  // An unknown mode, such as a stored 5, leaves the present one in place, whereas an out-of-range
  // repeat is clamped: -3 becomes 0.
  if (mode >= 0 && mode <= 2) settings_.OpMode = uint8_t(mode);
  settings_.Negative = reg->ReadBool(kPrintSection, "TPNegative", false);
  // Each repeat is a whole raster more to the recorder: a stored value is
  // held to what the setup offers.
  settings_.LineRepeat = uint16_t(std::clamp(reg->ReadInteger(kPrintSection, "TPLineRepeat", 0), 0, kMaxLineRepeat));
  // The header fields are not saved, so each load resets them.
  settings_.HeaderWanted = true;
  settings_.HeaderByte = 0;
}

void TSidescanPrinter::SavePrintSettings(TRegistryCtrl *reg) {
  if (!reg) return;
  reg->WriteInteger(kPrintSection, "TPOpMode", settings_.OpMode);
  reg->WriteBool(kPrintSection, "TPNegative", settings_.Negative);
  reg->WriteInteger(kPrintSection, "TPLineRepeat", settings_.LineRepeat);
}

// ---------------------------------------------------------------------------
// Popups

bool TSidescanPrinter::IsPrinterFormVisible() const { return printerForm_ != nullptr; }
bool TSidescanPrinter::IsAldenFormVisible() const { return aldenForm_ != nullptr; }
TfrmPopupSidescanPrinter *TSidescanPrinter::PrinterForm() const { return printerForm_; }
TfrmPopupSidescanAlden *TSidescanPrinter::AldenForm() const { return aldenForm_; }

void TSidescanPrinter::ShowPrinterForm(bool show) {
  if (show) {
    // An open popup is left as it is. The position is passed by address, and SaveSettings stores
    // that same field.
    if (!printerForm_ && plotter_) TfrmPopup::ShowPopup(this, plotter_, &printerFormPos_, printerForm_);
  } else {
    TfrmPopup::Dismiss(printerForm_);
  }
}

void TSidescanPrinter::ShowAldenForm(bool show) {
  if (show) {
    if (!aldenForm_ && plotter_) TfrmPopup::ShowPopup(this, plotter_, &aldenFormPos_, aldenForm_);
  } else {
    TfrmPopup::Dismiss(aldenForm_);
  }
}
