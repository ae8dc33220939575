// The head node's flash programming and code read-out: the program code
// from a firmware file (128-byte blocks one acknowledge each on older heads,
// CRC-protected 2048-byte sectors on newer ones), the user configuration
// after an edit, the version record, the staged bootstrap, and reading a
// newer head's code back into a file. Every operation is a programming run
// (heads/programming/PrgRun.h) that waits on timers; its result comes once, through the
// done callback, and its steps through OnPrgInfo and OnPrgProgress.
//
// Nothing is erased before the file has been checked: it must exist, fit
// the flash it goes to, and be made for the head's board; heads programmed
// by sectors read their code back afterwards and compare it with the file.
// Older heads have no read-out: the run restarts the head and checks the
// version it reports (the restart check: the head runs again and holds the
// header written), and only then gives its result.
#include "heads/node/ConHead.h"

#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "heads/programming/PrgRun.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

constexpr size_t kHeadTypeOffset = 46;
constexpr int kBlockWaitMs = 2000;
constexpr int kBootUpdateWaitMs = 5000;
constexpr int kReadoutInfoWaitMs = 5000;
constexpr int kReadoutSettleMs = 3000;
constexpr int kSectorAttempts = 4;
constexpr int kReadoutRetries = 2;

bool IsHdFileHeadType(uint8_t t) { return t == 39 || t == 40 || t == 44; }

std::string Fmt(const char *format, int a) { return QString::asprintf(format, a).toStdString(); }

uint16_t Sum16(ByteSpan bytes) {
  uint32_t s = 0;
  for (uint8_t b : bytes) s += b;
  return uint16_t(s);
}

void FileNotFound(const std::string &path) {
  platform::ShowMessage(QString::fromStdString("File " + path + " Not found"), "Program", platform::MsgKind::Error);
}

bool Confirmed(const std::string &text) {
  return platform::ShowMessage(QString::fromStdString(text), QString(), platform::MsgKind::Confirmation,
                               platform::mbOK | platform::mbCancel) == platform::mbOK;
}

// While a code programming runs the head is not taken as holding its
// file's code. A run that completes it clears that; a run that fails before
// the head changed anything leaves the head as it stood; any other failure
// leaves the code unfinished (its header may be in while the rest is
// erased), and the head stays "Update" until a run succeeds.
class TCodeStanding {
public:
  explicit TCodeStanding(TConHead &head) : head_(head) {}
  void Begin() {
    unfinished_ = head_.CodeUnfinishedKnown();
    matches_ = head_.FirmwareMatches;
    head_.SetCodeUnfinished(true);
    head_.FirmwareMatches = false;
  }
  void End(bool complete, bool flashChanged) {
    if (complete) {
      head_.SetCodeUnfinished(false);
    } else if (!flashChanged) {
      head_.SetCodeUnfinished(unfinished_);
      head_.FirmwareMatches = matches_;
    }
  }

private:
  TConHead &head_;
  bool unfinished_ = false, matches_ = false;
};

// --- Erase only ---

class TEraseRun : public TPrgRun {
public:
  TEraseRun(TConHead &head, TNodes nd, uint16_t first, uint16_t count, TDone done)
      : TPrgRun(head, std::move(done)), nd_(nd), first_(first), count_(count) {}
  void Start() override {
    EraseSectors(nd_, first_, count_, [this](bool ok) { Finish(ok); });
  }

private:
  TNodes nd_;
  uint16_t first_, count_;
};

// --- Program code of older heads: sectors 3 to 5, blocks from 384 ---

class TCodeBlocksRun : public TPrgRun {
public:
  TCodeBlocksRun(TConHead &head, std::unique_ptr<TProgramImage> image, TDone done)
      : TPrgRun(head, std::move(done)), image_(std::move(image)), standing_(head) {}

  void Start() override {
    standing_.Begin();
    // A new node address travels in the header: the head restarts at it.
    const uint8_t flag = uint8_t(head_.VersionInfo().Flag);
    movesTo_ = flag != 0 && flag != head_.Node() ? flag : 0;
    EraseSectors(head_.Node(), kCodeFirstSector, kCodeSectorCount, [this](bool ok) {
      if (!ok) return Finish(false);
      // The head keeps its identity: its version record goes into the
      // image header.
      image_->UpdateHeader(head_.VersionInfo(), image_->Format() == 3);
      Info("Prog", kCodeFirstBlock, uint16_t(kCodeFirstBlock + image_->BlockCount()));
      block_ = kCodeFirstBlock;
      Next();
    });
  }

private:
  void Ended(bool ok) override { standing_.End(ok, FlashChanged()); }

  void Next() {
    TFlashBlock data;
    if (!image_->ReadBlock(data)) {
      head_.SignalProgrammingDone(0);
      Done("Prog Done");
      return Restart();
    }
    const uint16_t block = block_;
    Progress(block);
    SendAndExpect(ProgBlockMsg(head_.Node(), block, data), {PrgBlk, block, kBlockWaitMs},
                  [this, block](TAckResult r, const TPrgReplyRec &ack) {
                    if (r == TAckResult::Ok) {
                      Info("Prog Block", ack.Number, 0);
                      ++block_;
                      return Next();
                    }
                    if (r == TAckResult::NoReply) Info("Failed to program Block", block, 0);
                    Info("Bad Reply To program Block", block, 0);
                    Finish(false);
                  });
  }

  // The blocks are written and acknowledged, but an older head cannot read
  // them back: it is restarted, and the result waits for the version it
  // then reports.
  void Restart() {
    head_.ResetHead(head_.Node());
    if (movesTo_) {
      Done(Fmt("Restart Check not made: Node %d restarts as ", head_.Node()) + Fmt("Node %d", movesTo_));
      return Finish(true);
    }
    head_.RestartCheck = TConHead::TRestartCheck::Pending;
    Info("Restart Check: waiting for the head", 0, 0);
    awaitingVersion_ = true;
    Pause(TConHead::kRestartCheckWaitMs, [this] {
      awaitingVersion_ = false;
      head_.RestartCheck = TConHead::TRestartCheck::Failed;
      head_.FirmwareMatches = false;
      Info(Fmt("Restart Check Failed: Node %d did not report after its restart", head_.Node()), 0, 0);
      Finish(false);
    });
  }

  void VersionReply(const TVersionInfo &got) override {
    if (!awaitingVersion_) return;
    awaitingVersion_ = false;
    CancelPause();
    const TVersionInfo want = image_->Header();
    if (got.CodeSize == want.CodeSize && got.Checksum == want.Checksum) {
      head_.RestartCheck = TConHead::TRestartCheck::Passed;
      Done("Restart Check OK: the head runs with the header written");
      return Finish(true);
    }
    head_.RestartCheck = TConHead::TRestartCheck::Failed;
    head_.FirmwareMatches = false;
    Info(QString::asprintf("Restart Check Failed: Node %d reports code size %u sum %04X, the file %u sum %04X",
                           head_.Node(), got.CodeSize, got.Checksum, want.CodeSize, want.Checksum)
             .toStdString(),
         0, 0);
    Finish(false);
  }

  std::unique_ptr<TProgramImage> image_;
  TCodeStanding standing_;
  uint16_t block_ = kCodeFirstBlock;
  uint8_t movesTo_ = 0;
  bool awaitingVersion_ = false;
};

// --- Blocks from a fixed block number (configuration, bootstrap copy) ---

// The configuration record of older heads: blocks 768 and 769.
class TUserCfgRun : public TPrgRun {
public:
  TUserCfgRun(TConHead &head, TDone done) : TPrgRun(head, std::move(done)) {
    std::copy_n(head.UserCfg().begin(), record_.size(), record_.begin());
  }

  void Start() override {
    EraseSectors(head_.Node(), kCfgSector, 1, [this](bool ok) {
      if (!ok) return Finish(false);
      Info("Prog Cfg", kCfgFirstBlock, kCfgFirstBlock + 2);
      // The second block carries the last 122 bytes; its last 6 bytes
      // still hold the first block's bytes 122 to 127.
      std::copy_n(record_.begin(), kFlashBlockLen, data_.begin());
      Block(kCfgFirstBlock);
    });
  }

private:
  void Block(uint16_t block) {
    Progress(block);
    Info("Prog Cfg Block", block, 0);
    SendAndExpect(ProgBlockMsg(head_.Node(), block, data_), {PrgBlk, block, kBlockWaitMs},
                  [this, block](TAckResult r, const TPrgReplyRec &) {
                    if (r != TAckResult::Ok) {
                      Info(r == TAckResult::NoReply ? "Failed to program Cfg" : "Bad Reply To program Cfg", block, 0);
                      return Finish(false);
                    }
                    if (block == kCfgFirstBlock) {
                      std::copy(record_.begin() + kFlashBlockLen, record_.end(), data_.begin());
                      return Block(block + 1);
                    }
                    head_.SignalProgrammingDone(1);
                    Done("Prog Cfg Done");
                    head_.ConfigValid = false;
                    head_.ResetHead(head_.Node());
                    Finish(true);
                  });
  }

  std::array<uint8_t, 250> record_{};
  TFlashBlock data_{};
};

class TBootCopyRun : public TPrgRun {
public:
  TBootCopyRun(TConHead &head, std::unique_ptr<TProgramImage> image, std::string file, TDone done)
      : TPrgRun(head, std::move(done)), image_(std::move(image)), file_(std::move(file)) {}

  void Start() override {
    EraseSectors(head_.Node(), kCfgSector, 1, [this](bool ok) {
      if (!ok) return Finish(false);
      Info("Prog Boot Copy", kCfgFirstBlock, uint16_t(kCfgFirstBlock + image_->BlockCount()));
      block_ = kCfgFirstBlock;
      Next();
    });
  }

private:
  void Next() {
    TFlashBlock data;
    if (!image_->ReadBlock(data)) return Copied();
    const uint16_t block = block_;
    Progress(block);
    SendAndExpect(ProgBlockMsg(head_.Node(), block, data), {PrgBlk, block, kBlockWaitMs},
                  [this, block](TAckResult r, const TPrgReplyRec &ack) {
                    if (r == TAckResult::Ok) {
                      Info("Prog Boot Copy Block", ack.Number, 0);
                      ++block_;
                      return Next();
                    }
                    Info(r == TAckResult::NoReply ? "Failed to program Boot Block" : "Bad Reply To program Boot Block",
                         block, 0);
                    Finish(false);
                  });
  }

  void Copied() {
    Done("Prog Boot Copy Done");
    // The question waits for the operator out of the line's read, so that
    // the line goes on serving every head while it is open.
    QTimer::singleShot(0, this, [this] { AskBootUpdate(); });
  }

  void AskBootUpdate() {
    if (Finished()) return;
    if (!Confirmed(Fmt("Program Bootstrap on Node %d with ", head_.Node()) + file_ +
                   " was OK, Update the bootstrap ?"))
      return Finish(true);
    Info("Waiting for Boot Update", 0, 100);
    SendAndExpect(CopyBootBlkMsg(head_.Node()), {PrgCopyBoot, -1, kBootUpdateWaitMs},
                  [this](TAckResult r, const TPrgReplyRec &ack) {
                    if (r == TAckResult::Ok) {
                      Done("Boot Update Done");
                      return Finish(true);
                    }
                    Info("Failed to Update Boot", ack.Number, 0);
                    Finish(false);
                  });
  }

  std::unique_ptr<TProgramImage> image_;
  std::string file_;
  uint16_t block_ = kCfgFirstBlock;
};

// --- Newer heads: CRC-protected blocks of sector 254 or 255 ---

class TSectorRecordRun : public TPrgRun {
public:
  // The configuration record (two blocks) or the version record (one).
  TSectorRecordRun(TConHead &head, uint8_t sector, ByteSpan record, TDone done)
      : TPrgRun(head, std::move(done)), sector_(sector), record_(record.begin(), record.end()) {}

  void Start() override {
    EraseSectors(head_.Node(), sector_, 1, [this](bool ok) {
      if (!ok) return Finish(false);
      if (sector_ == kVersionSector) {
        Info("Prog Ver", 0, 1);
        data_.fill(0);
        std::copy(record_.begin(), record_.end(), data_.begin());
        Progress(0);
        Info("Prog Ver Block", 0, 0);
        Last(ProgBlockCRCMsg(head_.Node(), sector_, 1, kSeqLast, data_));
        return;
      }
      Info("Prog Cfg", 0, 2);
      std::copy_n(record_.begin(), kFlashBlockLen, data_.begin());
      CfgBlock(0);
    });
  }

private:
  void CfgBlock(uint8_t index) {
    if (index == 1) std::copy(record_.begin() + kFlashBlockLen, record_.end(), data_.begin());
    std::string list;
    for (uint8_t b : data_) list += std::to_string(b) + ",";
    head_.DebugLog("Program Block " + std::to_string(index) + " data = " + list);
    Progress(index);
    Info("Prog Cfg Block", index, 0);
    const TConMsg msg = ProgBlockCRCMsg(head_.Node(), sector_, 1, index == 0 ? 0 : kSeqLast | 1, data_);
    Pause(head_.SectorPaceMs(), [this, index, msg] {
      if (index == 0) {
        Send(msg);
        return CfgBlock(1);
      }
      Last(msg);
    });
  }

  // Sends the block that ends the transfer; the head acknowledges the
  // sector with its number.
  void Last(const TConMsg &msg) {
    const bool version = sector_ == kVersionSector;
    SendAndExpect(msg, {PrgBlk, sector_, kBlockWaitMs}, [this, version](TAckResult r, const TPrgReplyRec &) {
      if (r != TAckResult::Ok) {
        if (version)
          Info(r == TAckResult::NoReply ? "Failed to program Ver" : "Bad Reply To program Ver", 0, 0);
        else
          Info(r == TAckResult::NoReply ? "Failed to program Cfg" : "Bad Reply To program Cfg", 1, 0);
        return Finish(false);
      }
      head_.DebugLog("Ack Reply to Block = " + std::to_string(version ? 1 : 2) + ", Time = " +
                     FormatDateTime("hh:nn:ss:zzz", head_.CurrentTime()));
      head_.SignalProgrammingDone(1);
      Done(version ? "Prog Ver Done" : "Prog Cfg Done");
      head_.ConfigValid = false;
      head_.ResetHead(head_.Node());
      Finish(true);
    });
  }

  uint8_t sector_;
  std::vector<uint8_t> record_;
  TFlashBlock data_{};
};

// --- Code read-out: into a file, or compared with what was programmed ---

class TReadoutRun : public TPrgRun {
public:
  // Reads the whole code into a file.
  TReadoutRun(TConHead &head, std::string file, TDone done)
      : TPrgRun(head, std::move(done)), file_(std::move(file)), title_("Head Code Download") {}
  // Reads as many sectors as expected holds and compares: the end of a
  // code programming, whose standing it takes over.
  TReadoutRun(TConHead &head, std::vector<uint8_t> expected, TDone done)
      : TPrgRun(head, std::move(done)), expected_(std::move(expected)), verify_(true), title_("Head Code Verify") {}

  void Start() override {
    if (!verify_) head_.ReadoutFileName = file_;
    head_.ReadoutImage.clear();
    awaitingInfo_ = true;
    Pause(kReadoutInfoWaitMs, [this] { Fail(title_ + ": No Reply", 0); });
    Send(SendHeadCodeMsg(head_.Node()));
  }

  void CodeInfo(const TConMsg &msg) override {
    if (!awaitingInfo_) return;
    std::copy_n(msg.Body().begin(), std::min(msg.Body().size(), head_.ReadoutInfo.size()), head_.ReadoutInfo.begin());
    if (msg.Size() != kHeadCodeInfoLen || !FrameImageCrcOk(msg)) {
      head_.DebugLog("Head code information with a bad CRC ignored");
      return;
    }
    awaitingInfo_ = false;
    CancelPause();
    const uint8_t count = msg.Body()[0];
    const size_t wanted = verify_ ? expected_.size() / kCodeSectorLen : count;
    if (count == 0 || count < wanted) {
      if (verify_)
        Fail(Fmt("Verify Failed: the head holds %d sectors of code, ", count) +
                 Fmt("the file %d", int(wanted)),
             0);
      else
        Fail(title_ + ": No Code", 0);
      return;
    }
    last_ = uint8_t(wanted);
    head_.ReadoutImage.assign(size_t(last_) * kCodeSectorLen, 0);
    head_.ReadoutSector = 1;
    head_.ReadoutRetries = 0;
    Info(title_ + ": Requesting Sector #", 1, uint16_t(last_ + 1));
    RequestCodeSector(1);
    head_.ReadoutActive = true;
  }

  void CodeData(const TConMsg &msg) override {
    if (!head_.ReadoutActive || msg.Size() != kHeadCodeDataLen || !FrameImageCrcOk(msg)) return;
    const uint8_t index = msg.Seq() & 0x7F;
    const uint8_t sector = msg[prg::kReadSector];
    // Blocks of another sector (a late answer to an earlier request) would
    // be counted for this one.
    if (index >= kCodeSectorBlocks || sector != head_.ReadoutSector) return;
    head_.BlockReceived[index] = true;
    head_.DebugLog("Sector " + std::to_string(sector) + ": Rxd Sequence #" + std::to_string(index));
    std::copy_n(msg.Data() + prg::kReadData, kFlashBlockLen,
                head_.ReadoutImage.begin() + ptrdiff_t((sector - 1) * kCodeSectorLen + index * kFlashBlockLen));
    if (AllBlocksReceived(false)) Tick();
  }

  void Tick() override {
    head_.TickPhase = 0;
    if (!head_.ReadoutActive) return;
    const uint8_t sector = head_.ReadoutSector;
    if (head_.ReadoutRetries > kReadoutRetries) {
      Fail(title_ + ": Failed Sector #", sector);
    } else if (AllBlocksReceived(true)) {
      head_.ReadoutRetries = 0;
      if (sector < last_) {
        head_.ReadoutSector = uint8_t(sector + 1);
        Info(title_ + ": Requesting Sector #", head_.ReadoutSector, 0);
        RequestCodeSector(head_.ReadoutSector);
      } else {
        Complete();
      }
    } else {
      ++head_.ReadoutRetries;
      Info(title_ + ": Retrying Sector #", sector, 0);
      RequestCodeSector(sector);
    }
    Progress(head_.ReadoutSector);
  }

private:
  void RequestCodeSector(uint8_t sector) {
    head_.BlockReceived.fill(false);
    Send(HeadCodeReqSectorMsg(head_.Node(), sector));
    head_.DebugLog("Request Sector " + std::to_string(sector));
  }

  bool AllBlocksReceived(bool log) const {
    bool all = true;
    for (size_t i = 0; i < head_.BlockReceived.size(); ++i)
      if (!head_.BlockReceived[i]) {
        all = false;
        if (log) head_.DebugLog("Not Rxd Block " + std::to_string(i) + "!");
      }
    return all;
  }

  void Complete() {
    head_.ReadoutActive = false;
    if (verify_) {
      for (size_t s = 0; s < last_; ++s)
        if (!std::equal(expected_.begin() + ptrdiff_t(s * kCodeSectorLen),
                        expected_.begin() + ptrdiff_t((s + 1) * kCodeSectorLen),
                        head_.ReadoutImage.begin() + ptrdiff_t(s * kCodeSectorLen))) {
          Info("Verify Failed: Sector #", uint16_t(s + 1), 0);
          return Finish(false);
        }
      Done("Verify OK");
      // The code is in and read back: the head restarts with it.
      head_.ResetHead(head_.Node());
      return Finish(true);
    }
    // Written beside the target and renamed over it once complete: a read
    // that fails half-way leaves the old file as it was.
    QSaveFile f(QString::fromStdString(file_));
    const auto n = qint64(head_.ReadoutImage.size());
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(head_.ReadoutImage.data()), n) != n ||
        !f.commit()) {
      Info("Failed to save File: " + file_ + " (" + f.errorString().toStdString() + ")", 0, 0);
      head_.ReadoutSector = 0;
      return Finish(false);
    }
    Info("Saved to File: " + file_, 0, 0);
    saved_ = true;
    Settle(true);
  }

  // The file is written: switching off during the settling pause does not
  // make it a failure.
  bool Succeeded() const override { return saved_; }
  // The code was written before the read began: only a match completes it.
  void Ended(bool ok) override {
    if (verify_) TCodeStanding(head_).End(ok, true);
  }

  void Fail(const std::string &text, uint16_t number) {
    Info(text, number, 0);
    Settle(false);
  }

  // The head gets time to finish sending before the run ends.
  void Settle(bool ok) {
    awaitingInfo_ = false;
    Pause(kReadoutSettleMs, [this, ok] {
      head_.ReadoutActive = false;
      head_.ReadoutSector = 0;
      Finish(ok);
    });
  }

  std::string file_;
  std::vector<uint8_t> expected_;
  bool verify_ = false;
  std::string title_;
  bool awaitingInfo_ = false;
  bool saved_ = false;
  uint8_t last_ = 0;
};

// --- Program code of newer heads: sectors of 16 CRC-protected blocks ---

class TCodeSectorsRun : public TPrgRun {
public:
  TCodeSectorsRun(TConHead &head, std::vector<uint8_t> code, TDone done)
      : TPrgRun(head, std::move(done)), code_(std::move(code)),
        count_(uint8_t((code_.size() + kCodeSectorLen - 1) / kCodeSectorLen)), standing_(head) {}

  void Start() override {
    standing_.Begin();
    Info("Programming Head Code", 1, uint16_t(count_ + 1));
    sector_ = 1;
    Erase(1);
  }

private:
  // Written in full, the code is not complete before its read-back matches.
  void Ended(bool ok) override {
    if (!ok) standing_.End(false, FlashChanged());
  }

  void Erase(int attempt) {
    const uint8_t s = sector_;
    if (attempt == 1) Progress(s);
    SendAndExpect(EraseSectorMsg(head_.Node(), s, s == count_ ? kSeqLast : 0), {PrgErase, s, kBlockWaitMs, true},
                  [this, s, attempt](TAckResult r, const TPrgReplyRec &ack) {
                    if (r != TAckResult::Refused) SetFlashChanged();
                    if (r == TAckResult::NoReply) {
                      Info("Erase Sector Failed! #", s, 0);
                      if (attempt < kSectorAttempts) return Erase(attempt + 1);
                      Info("Bad Reply To Erase Sector", s, 0);
                      return Finish(false);
                    }
                    if (r != TAckResult::Ok) {
                      Info("Bad Reply To Erase Sector", ack.Number, 0);
                      return Finish(false);
                    }
                    Info("Ready to Program Sector #", ack.Number, 0);
                    Program(1);
                  });
  }

  void Program(int attempt) {
    attempt_ = attempt;
    Block(0);
  }

  void Block(uint8_t index) {
    const uint8_t s = sector_;
    TFlashBlock data{};
    const size_t at = size_t(s - 1) * kCodeSectorLen + size_t(index) * kFlashBlockLen;
    if (at < code_.size()) std::copy_n(code_.begin() + ptrdiff_t(at), std::min(kFlashBlockLen, code_.size() - at), data.begin());
    const bool last = index == kCodeSectorBlocks - 1;
    const TConMsg msg = ProgBlockCRCMsg(head_.Node(), s, count_, uint8_t(index | (last ? kSeqLast : 0)), data);
    if (!last) {
      Send(msg);
      Pause(head_.SectorPaceMs(), [this, index] { Block(uint8_t(index + 1)); });
      return;
    }
    SendAndExpect(msg, {PrgBlk, s, kBlockWaitMs}, [this, s](TAckResult r, const TPrgReplyRec &) {
      if (r == TAckResult::Ok) return NextSector();
      if (r != TAckResult::NoReply) {
        Info("Bad Reply To Program Sector #", s, 0);
        return Finish(false);
      }
      Info("Failed to Program Sector #", s, 0);
      if (attempt_ < kSectorAttempts) return Program(attempt_ + 1);
      Finish(false);
    });
  }

  void NextSector() {
    if (sector_ < count_) {
      ++sector_;
      return Erase(1);
    }
    head_.SignalProgrammingDone(0);
    Done("Program Head Code Done");
    Finish(true);
  }

  std::vector<uint8_t> code_;
  uint8_t count_;
  TCodeStanding standing_;
  uint8_t sector_ = 1;
  int attempt_ = 1;
};

} // namespace

// --- Files ---

std::string TConHead::GetBinFileName() { return ReadHeadBinFileName(Node(), VersionInfo(), UserCfg(), RegCtrl()); }

void TConHead::SetBinFileName(const std::string &name) {
  WriteHeadBinFileName(Node(), VersionInfo(), UserCfg(), RegCtrl(), name);
}

std::string TConHead::GetHdFileName() { return ReadHeadHdFileName(Node(), VersionInfo(), UserCfg(), RegCtrl()); }

void TConHead::SetCodeUnfinished(bool on) {
  CodeUnfinished = on;
  if (TRegistryCtrl *reg = RegCtrl()) {
    const std::string name = std::to_string(Node());
    if (on)
      reg->WriteBool(kCodeUnfinishedSection, name, true);
    else if (reg->ValueExists(kCodeUnfinishedSection, name))
      reg->DeleteValue(kCodeUnfinishedSection, name);
  }
}

bool TConHead::CodeUnfinishedKnown() {
  if (!CodeUnfinished && RegCtrl() && RegCtrl()->ReadBool(kCodeUnfinishedSection, std::to_string(Node()), false))
    CodeUnfinished = true;
  return CodeUnfinished;
}

bool TConHead::FirmwareFileExists(const std::string &name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(GetBinFilePath() + name, ec);
}

bool TConHead::BinFileExists() { return FirmwareFileExists(GetBinFileName()); }
bool TConHead::HdFileExists() { return FirmwareFileExists(GetHdFileName()); }

int TConHead::SectorPaceMs() const {
  const ByteSpan c = UserCfg();
  const uint8_t headType = c[kHeadTypeOffset];
  const bool slow = (headType == 39 && c[153] == 2 && c[226] == 0) || (headType == 40 && c[70] == 2 && c[83] != 1);
  return slow ? 50 : 25;
}

// --- Runs ---

bool TConHead::StartPrgRun(TPrgRun *run) {
  if (PrgRun) {
    delete run;
    return PrgRefused(Fmt("Node %d is busy programming", Node()));
  }
  PrgRun = run;
  ProgrammingActive = true;
  run->Start();
  return true;
}

void TConHead::PrgRunEnded(TPrgRun *run) {
  if (PrgRun != run) return;
  PrgRun = nullptr;
  ProgrammingActive = false;
  ReadoutActive = false;
}

bool TConHead::PrgRefused(const std::string &text) {
  DebugLog(text);
  if (OnPrgInfo) OnPrgInfo(this, Node(), text, 0, 0);
  return false;
}

bool TConHead::CanProgram() {
  if (!Connection() || !IsMaster()) return PrgRefused(Fmt("Node %d cannot be programmed from here", Node()));
  if (!ConfigValid) return PrgRefused(Fmt("Node %d is not configured", Node()));
  return true;
}

void TConHead::SignalProgrammingDone(uint16_t n) {
  PrgAck = {PrgDone, n};
  if (OnPrgAck) OnPrgAck(this, Node(), PrgAck);
}

void TConHead::HeadCodeInfo(const TConMsg &msg, ByteSpan) {
  if (PrgRun) PrgRun->CodeInfo(msg);
}

void TConHead::HeadCodeData(const TConMsg &msg, ByteSpan) {
  if (PrgRun) PrgRun->CodeData(msg);
}

void TConHead::CodeWorkTick() {
  if (!ReadoutActive && !CodeProgArmed) {
    TickPhase = 0;
    return;
  }
  if (++TickPhase < 2) return;
  TickPhase = 0;
  if (ReadoutActive && PrgRun)
    PrgRun->Tick();
  else if (CodeProgArmed && !PrgRun)
    ProgramCodeSectors();
}

bool TConHead::EraseSectors(TNodes nd, uint16_t first, uint16_t count, TPrgDone done) {
  if (!CanProgram() || count == 0) return false;
  return StartPrgRun(new TEraseRun(*this, nd, first, count, std::move(done)));
}

// --- Program code ---

bool TConHead::ProgramHeadCode(bool interactive, TPrgDone done) {
  if (!CanProgram()) return false;
  const TVersionInfo version = VersionInfo();
  if (version.CodeSize == 0) return PrgRefused(Fmt("Node %d reports no program code", Node()));
  const bool hdFile = GetBoardType() == GenericBoardType && IsHdFileHeadType(UserCfg()[kHeadTypeOffset]);
  const std::string name = hdFile ? GetHdFileName() : GetBinFileName();
  if (name.empty()) return PrgRefused(Fmt("No firmware file is registered for Node %d", Node()));
  const std::string path = GetBinFilePath() + name;
  if (UsesSectorProgramming || IsDigitalBathy) {
    if (CodeProgArmed || PrgRun) return PrgRefused(Fmt("Node %d is busy programming", Node()));
    // Asked with what the erase will take; the file is read again when the
    // run starts.
    if (interactive && !ConfirmCodeSectors(path)) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      FileNotFound(path);
      return PrgRefused("File " + path + " Not found");
    }
    RequestCodeProgramming(path, std::move(done));
    return true;
  }
  if (interactive && !Confirmed(Fmt("Program Node %d with ", Node()) + path + " ?")) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    FileNotFound(path);
    return PrgRefused("File " + path + " Not found");
  }

  auto image = std::make_unique<TProgramImage>(path, BinFileImageFormat(Node(), version, UserCfg()));
  if (!image->Loaded()) return PrgRefused(image->ErrorText());
  const uint8_t board = GetBoardType();
  const uint32_t fileBoard = ImageKindOf(image->Header().Version);
  if (fileBoard != board)
    return PrgRefused("File " + path + " is made for board type " + std::to_string(fileBoard) + ", Node " +
                      std::to_string(Node()) + " is board type " + std::to_string(board));
  if (interactive && (board == 10 || board == 11 || board == 15)) {
    const uint8_t headVersion = uint8_t(version.Version), fileVersion = uint8_t(image->Header().Version);
    if (headVersion > fileVersion &&
        !Confirmed(QString::asprintf("WARNING Head Version %d is later than File Version %d, Continue?", headVersion,
                                     fileVersion)
                       .toStdString()))
      return false;
  }
  return StartPrgRun(new TCodeBlocksRun(*this, std::move(image), std::move(done)));
}

// The configuration dialogs' programming: the operator is asked first.
void TConHead::RequestCodeProgramming(const std::string &fileName) {
  if (!CodeProgArmed && !PrgRun && !ConfirmCodeSectors(fileName)) return;
  RequestCodeProgramming(fileName, nullptr);
}

bool TConHead::ConfirmCodeSectors(const std::string &path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    FileNotFound(path);
    return PrgRefused("File " + path + " Not found");
  }
  // Sectors 254 and 255 hold the version and the configuration: the code
  // area is what lies below them.
  const size_t area = size_t(kMaxCodeSectors) * kCodeSectorLen;
  std::vector<uint8_t> code;
  std::string error;
  if (!ReadFirmwareFile(path, area, code, error)) return PrgRefused(error);
  if (code.empty()) return PrgRefused("File " + path + " is empty");
  const size_t sectors = (code.size() + kCodeSectorLen - 1) / kCodeSectorLen;
  const TVersionInfo version = VersionInfo();
  const std::string text =
      Fmt("Program Node %d with ", Node()) + path + " (" + std::to_string(code.size()) + " bytes)?\n" +
      (sectors == 1 ? std::string("Sector 1") : "Sectors 1 to " + std::to_string(sectors)) + " of the head's " +
      std::to_string(area) + "-byte code area will be erased and written; the head now reports " +
      std::to_string(version.CodeSize) + " bytes of code.";
  return Confirmed(text);
}

void TConHead::StartCodeReadout(const std::string &fileName) { StartCodeReadout(fileName, nullptr); }

void TConHead::RequestCodeProgramming(const std::string &file, TPrgDone done) {
  // One programming at a time: a second request while one waits for its
  // tick is refused, so that the first caller still gets its result.
  if (CodeProgArmed || PrgRun) {
    PrgRefused(Fmt("Node %d is busy programming", Node()));
    if (done) done(false);
    return;
  }
  CodeFileName = file;
  CodeProgArmed = true;
  codeProgDone_ = std::move(done);
}

void TConHead::DisarmCodeProgramming(const std::string &text) {
  if (!CodeProgArmed) return;
  CodeProgArmed = false;
  TPrgDone done = std::move(codeProgDone_);
  codeProgDone_ = nullptr;
  PrgRefused(text);
  if (done) done(false);
}

void TConHead::ProgramCodeSectors() {
  CodeProgArmed = false;
  TPrgDone done = std::move(codeProgDone_);
  codeProgDone_ = nullptr;
  auto refuse = [&](const std::string &text) {
    PrgRefused(text);
    if (done) done(false);
  };
  if (!CanProgram()) {
    if (done) done(false);
    return;
  }
  if (!(UsesSectorProgramming || IsDigitalBathy))
    return refuse(Fmt("Node %d does not take its code in sectors", Node()));
  std::vector<uint8_t> code;
  std::string error;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(CodeFileName, ec)) {
    FileNotFound(CodeFileName);
    return refuse("File " + CodeFileName + " Not found");
  }
  if (!ReadFirmwareFile(CodeFileName, size_t(kMaxCodeSectors) * kCodeSectorLen, code, error)) return refuse(error);
  if (code.empty()) return refuse("File " + CodeFileName + " is empty");
  // Once programmed, the code is read back and compared with the file as
  // the head holds it: whole sectors, zero past its end.
  std::vector<uint8_t> expected = code;
  expected.resize((code.size() + kCodeSectorLen - 1) / kCodeSectorLen * kCodeSectorLen, 0);
  auto *run = new TCodeSectorsRun(*this, std::move(code), [this, expected = std::move(expected), done](bool ok) mutable {
    if (!ok) {
      if (done) done(false);
      return;
    }
    if (!StartPrgRun(new TReadoutRun(*this, std::move(expected), done)) && done) done(false);
  });
  if (!StartPrgRun(run) && done) done(false);
}

// --- Configuration, version record, identity ---

void TConHead::ProgramUserConfig() {
  if (!CanProgram()) return;
  StartPrgRun(new TUserCfgRun(*this, nullptr));
}

bool TConHead::ProgramUserConfigThen(std::function<void(bool ok)> done) {
  if (!CanProgram()) return false;
  return StartPrgRun(new TUserCfgRun(*this, std::move(done)));
}

void TConHead::ProgramUserConfigBlocks() {
  if (!CanProgram()) return;
  StartPrgRun(new TSectorRecordRun(*this, kUserCfgSector, UserCfg().first(250), nullptr));
}

bool TConHead::ProgramVersionRecord(const TVersionInfo &version, TPrgDone done) {
  if (!CanProgram()) return false;
  const auto bytes = version.ToBytes();
  return StartPrgRun(new TSectorRecordRun(*this, kVersionSector, ByteSpan(bytes), std::move(done)));
}

bool TConHead::ChangeIdentity(const TVersionInfo &copy, bool nodeAddress, TPrgDone done) {
  // The new identity is the node's version record from now on; the
  // programming carries it into the head.
  const auto bytes = copy.ToBytes();
  std::copy(bytes.begin(), bytes.end(), VersionRec.begin() + kMsgHdrLen);
  const uint8_t headType = UserCfg()[kHeadTypeOffset];
  if (nodeAddress && GetBoardType() == GenericBoardType && IsHdFileHeadType(headType)) {
    // The version record of a head programmed by sectors carries the size
    // and sum of its code file.
    const std::string path = !ReadoutFileName.empty() ? ReadoutFileName : GetBinFilePath() + GetHdFileName();
    std::vector<uint8_t> code;
    std::string error;
    if (!ReadFirmwareFile(path, size_t(kMaxCodeSectors) * kCodeSectorLen, code, error)) return PrgRefused(error);
    if (code.empty()) return PrgRefused("File " + path + " is empty");
    TVersionInfo v = copy;
    v.CodeSize = uint32_t(code.size());
    v.Checksum = Sum16(code);
    return ProgramVersionRecord(v, std::move(done));
  }
  const FirmwareFileKind kind = BinFileKindOf(Node(), copy, UserCfg());
  if (copy.CodeSize != 0 && kind != 3 && kind != 13 && kind != 16 && kind != 17)
    return ProgramHeadCode(true, std::move(done));
  if (!Connection() || !IsMaster()) return PrgRefused(Fmt("Node %d cannot be programmed from here", Node()));
  SendToLink(ChangeVersionDataMsg(Node(), copy));
  if (done) done(true);
  return true;
}

bool TConHead::ProgramNodeAddress(TNodes newNode, TPrgDone done) {
  TVersionInfo copy = VersionInfo();
  if (copy.CodeSize == 0 && Node() == nodes::Link) return false;
  copy.Flag = newNode;
  return ChangeIdentity(copy, true, std::move(done));
}

bool TConHead::ChangeBoardType(uint8_t boardType, TPrgDone done) {
  TVersionInfo copy = VersionInfo();
  if (copy.CodeSize == 0 && Node() == nodes::Link) return false;
  copy.Version = SetImageKind(copy.Version, boardType);
  return ChangeIdentity(copy, false, std::move(done));
}

bool TConHead::ProgramBootCopy(const std::string &file, TPrgDone done) {
  if (!CanProgram()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    FileNotFound(file);
    return PrgRefused("File " + file + " Not found");
  }
  if (GetBoardType() > 6) return PrgRefused(Fmt("Node %d has no bootstrap copy to program", Node()));
  if (!Confirmed(Fmt("Program Bootstrap on Node %d with ", Node()) + file + " ?")) return false;
  auto image = std::make_unique<TProgramImage>(file, 1);
  if (!image->Loaded()) return PrgRefused(image->ErrorText());
  // Only sector 6 is erased: the copy and its padding block must fit in it.
  const uint32_t blocks = image->BlockCount() + (image->BlockCount() & 1);
  if (blocks > kFlashSectorBlocks)
    return PrgRefused("File " + file + " is " + std::to_string(image->Size()) + " bytes, more than the " +
                      std::to_string(kFlashSectorBlocks * kFlashBlockLen) + " bytes of the bootstrap sector");
  return StartPrgRun(new TBootCopyRun(*this, std::move(image), file, std::move(done)));
}

// --- Read-out ---

bool TConHead::StartCodeReadout(const std::string &file, TPrgDone done) {
  if (!CanProgram()) return false;
  // Never a default: the registered head code must not be replaced by a
  // read the operator did not ask to keep there.
  if (file.empty()) return PrgRefused(Fmt("No file named for the code of Node %d", Node()));
  const QFileInfo info(QString::fromStdString(file));
  if (!info.absoluteDir().exists()) return PrgRefused("Folder of " + file + " not found");
  if (info.exists() &&
      platform::ShowMessage(QString::fromStdString("File " + file + " exists. Overwrite it?"), "Get Head Code",
                            platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo) != platform::mbYes)
    return false;
  return StartPrgRun(new TReadoutRun(*this, file, std::move(done)));
}
