/*
 * Drives one programming run of a head by callbacks instead of waiting. A step stores what should
 * happen next, arms a timer and sends; then either Ack, called with a reply, or the timer ends the
 * wait through Complete, which calls the stored step. Pauses work the same way on a second timer.
 * One wait and one pause can be pending at a time, and Finish drops both, tells the head that the
 * run has ended and reports the result once.
 */
#include "heads/programming/PrgRun.h"

#include "core/exchange/ConExchange.h"

#include <QTimer>
#include <filesystem>
#include <fstream>

bool ReadFirmwareFile(const std::string &path, size_t maxSize, std::vector<uint8_t> &out, std::string &error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    error = "File " + path + " Not found";
    return false;
  }
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = "File " + path + " cannot be read";
    return false;
  }
  if (size > maxSize) {
    error = "File " + path + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxSize) +
            " bytes it may hold";
    return false;
  }
  // out is touched only from here on, so the earlier failures leave it alone. A file that shrinks
  // after its size was taken fails the read.
  out.assign(size_t(size), 0);
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char *>(out.data()), std::streamsize(out.size()))) {
    error = "File " + path + " cannot be read";
    return false;
  }
  return true;
}

TPrgRun::TPrgRun(TConHead &head, TDone done)
    : QObject(&head), head_(head), done_(std::move(done)), ackTimer_(new QTimer(this)), pauseTimer_(new QTimer(this)) {
  ackTimer_->setObjectName("PrgAckTimer");
  ackTimer_->setSingleShot(true);
  pauseTimer_->setObjectName("PrgPauseTimer");
  pauseTimer_->setSingleShot(true);
  connect(ackTimer_, &QTimer::timeout, this, [this] { Complete(TAckResult::NoReply, TPrgReplyRec{}); });
  connect(pauseTimer_, &QTimer::timeout, this, [this] {
    auto then = std::move(afterPause_);
    afterPause_ = nullptr;
    if (then) then();
  });
}

TPrgRun::~TPrgRun() = default;

void TPrgRun::Ack(const TPrgReplyRec &ack) {
  if (finished_ || !then_ || ack.Code == PrgNull) return;
  if (ack.Code == PrgError) return Complete(TAckResult::Refused, ack);
  if (wait_.EraseProgress && ack.Code == PrgEraseProgress) {
    Progress(ack.Number);
    // Each progress report gives the head the full time again; its number is a position and is not
    // matched against wait_.Number.
    ackTimer_->start(wait_.TimeoutMs);
    return;
  }
  // Compared in 32 bits, so number 0xFFFF stays 65535 and is not taken for the -1 that means any.
  // While sector 4 is awaited, an erase acknowledge for 3 is put aside and the timer runs on.
  const bool numberOk = wait_.Number < 0 || int32_t(ack.Number) == wait_.Number;
  if (ack.Code == wait_.Code && numberOk) return Complete(TAckResult::Ok, ack);
  if (!numberOk || wait_.DiscardOthers) {
    head_.DebugLog("Acknowledge put aside: code " + std::to_string(ack.Code) + " number " + std::to_string(ack.Number) +
                   " (waiting for code " + std::to_string(wait_.Code) + " number " + std::to_string(wait_.Number) +
                   ")");
    return;
  }
  Complete(TAckResult::BadReply, ack);
}

void TPrgRun::Complete(TAckResult result, const TPrgReplyRec &ack) {
  ackTimer_->stop();
  // Emptied before the call because the step may arm the next wait, which clearing afterwards
  // would lose.
  auto then = std::move(then_);
  then_ = nullptr;
  if (then) then(result, ack);
}

void TPrgRun::SendAndExpect(const TConMsg &msg, const TAckWait &wait, TAckThen then) {
  wait_ = wait;
  then_ = std::move(then);
  head_.PrgAck.Code = PrgNull;
  ackTimer_->start(wait.TimeoutMs);
  Send(msg);
}

void TPrgRun::Send(const TConMsg &msg) { head_.SendToLink(msg); }

void TPrgRun::Pause(int ms, std::function<void()> then) {
  afterPause_ = std::move(then);
  pauseTimer_->start(std::max(ms, 0));
}

void TPrgRun::CancelPause() {
  pauseTimer_->stop();
  afterPause_ = nullptr;
}

void TPrgRun::Info(const std::string &text, uint16_t low, uint16_t high) {
  // Texts with high 0 leave the range alone; Done passes 0 and 100, so a failure after it takes
  // progress back to 0.
  if (high != 0 && low < high) rangeLow_ = low;
  if (head_.OnPrgInfo) head_.OnPrgInfo(&head_, head_.Node(), text, low, high);
}

void TPrgRun::Progress(uint16_t position) {
  if (head_.OnPrgProgress) head_.OnPrgProgress(&head_, head_.Node(), position);
}

void TPrgRun::Done(const std::string &text) {
  Info(text, 0, 100);
  Progress(100);
}

void TPrgRun::Finish(bool ok) {
  if (finished_) return;
  // Set first, so that an Ack, Abort or Finish caused by the calls below returns at once.
  finished_ = true;
  ackTimer_->stop();
  pauseTimer_->stop();
  then_ = nullptr;
  afterPause_ = nullptr;
  head_.PrgRunEnded(this);
  // Not deleted on the spot: Finish can be running inside a callback of this run, and members are
  // still used below.
  deleteLater();
  // A failed run's progress does not stay part-way: nothing it did counts
  // as done.
  if (!ok && rangeLow_ >= 0) Progress(uint16_t(rangeLow_));
  Ended(ok);
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(ok);
}

void TPrgRun::Abort(const std::string &text) {
  if (finished_) return;
  Info(text, 0, 0);
  Finish(Succeeded());
}

// --- Erasing sectors of the block-programmed flash ---

void TPrgRun::EraseSectors(TNodes nd, uint16_t first, uint16_t count, std::function<void(bool)> then) {
  if (!head_.Connection() || !head_.ConfigValid || count == 0) {
    then(false);
    return;
  }
  eraseNode_ = nd;
  eraseSector_ = first;
  // First 3 and count 3 give a last sector of 5 and a progress range of 3 to 6.
  eraseLast_ = uint16_t(first + count - 1);
  eraseThen_ = std::move(then);
  head_.DebugLog("es = " + std::to_string(eraseLast_) + ", ss = " + std::to_string(first));
  Info("Erase", first, uint16_t(eraseLast_ + 1));
  EraseNextSector();
}

void TPrgRun::EraseNextSector() {
  const uint16_t sector = eraseSector_;
  Progress(sector);
  SendAndExpect(EraseSectorMsg(eraseNode_, sector), {PrgErase, sector, 7000, true},
                [this, sector](TAckResult r, const TPrgReplyRec &ack) {
                  auto fail = [this](const std::string &text, uint16_t n) {
                    Info(text, n, 0);
                    auto then = std::move(eraseThen_);
                    then(false);
                  };
                  // A missing acknowledge does not prove the sector intact, so every result but a
                  // refusal marks the flash as changed.
                  if (r != TAckResult::Refused) SetFlashChanged();
                  // Without a reply ack is a default record, so the sector captured at sending is
                  // reported instead.
                  if (r == TAckResult::NoReply) return fail("Erase Failed !", sector);
                  if (r != TAckResult::Ok) return fail("Bad Reply To Erase Sector", ack.Number);
                  Info("Erase Sector", ack.Number, 0);
                  if (eraseSector_ < eraseLast_) {
                    ++eraseSector_;
                    EraseNextSector();
                    return;
                  }
                  Done("Erase Done");
                  // Moved out first, so that the caller's step may start another erase from inside
                  // the call.
                  auto then = std::move(eraseThen_);
                  then(true);
                });
}
