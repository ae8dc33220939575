// The replay half of the logger: plays a log file set back into the exchange
// as if its instruments were connected, one record per step (in Sync, each
// step also every further record whose time has come).

#include "core/base/Arith.h"
#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/base/WindowPlacement.h"
#include "core/settings/ReplaySettings.h"
#include "logging/Logger.h"
#include "logging/ReplayForm.h"
#include "logging/WaveFileProcessor.h"
#include "platform/Clock.h"
#include "platform/Trace.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxInterval = 5000;
constexpr int32_t kMaxIntervalNode150 = 500;
constexpr TNodes kPacedApart = 150; // records of this node keep their own pace
// The most one Sync step hands over, in records and in time.
constexpr int kMostRecordsAStep = 5000;
constexpr std::chrono::milliseconds kLongestStep{40};

// Where the replay window first goes: the top right corner of the main
// window's docks, under its menu bar and the tool bars along its top (the
// window moves in from there until it lies over the main window).
QPoint ReplayFormFirstPlace(const QWidget &main) {
  int top = 0;
  if (const auto *window = qobject_cast<const QMainWindow *>(&main)) {
    if (const QWidget *menu = window->menuWidget(); menu && !menu->isHidden())
      top = std::max(top, menu->geometry().bottom() + 1);
    for (const QToolBar *bar : window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
      if (!bar->isHidden() && window->toolBarArea(bar) == Qt::TopToolBarArea)
        top = std::max(top, bar->geometry().bottom() + 1);
  }
  constexpr int kMargin = 8;
  return main.mapToGlobal(QPoint(main.width(), top + kMargin));
}

// Whole milliseconds between two day counts.
int64_t MsBetween(TDateTime a, TDateTime b) { return int64_t(std::fabs(a - b) * 86400000.0); }

bool Exists(const std::string &name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

std::string StemOf(const std::string &name) { return fs::path(name).stem().string(); }

// `s` without the first occurrence of `part` (any letter case).
std::string RemoveFirst(const std::string &s, const std::string &part) {
  if (part.empty()) return s;
  const size_t at = UpperCase(s).find(UpperCase(part));
  if (at == std::string::npos) return s;
  std::string out = s;
  out.erase(at, part.size());
  return out;
}

} // namespace

bool TLogger::InTimeWindow(TDateTime t) const {
  const TLogHeader &h = reader_.Header();
  return t >= h.startTime - kLogTimeWindowDays && t <= h.endTime + kLogTimeWindowDays;
}

void TLogger::ClearPacing() { wallRef_[0] = wallRef_[1] = 0; }

// ---------------------------------------------------------------------------
// Choosing the file

void TLogger::FindChain(const std::string &chosen) {
  chainBase_ = StemOf(chosen);
  if (!chainBase_.empty() && chainBase_.back() == '1') chainBase_.pop_back();
  chain_ = false;
  std::error_code ec;
  const std::string chosenName = fs::path(chosen).filename().string();
  const std::string baseUp = UpperCase(chainBase_);
  for (fs::directory_iterator it(fs::path(chosen).parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    const std::string fname = it->path().filename().string();
    if (UpperCase(it->path().extension().string()) != UpperCase(kLogExtension)) continue;
    if (fname == chosenName) continue;
    if (UpperCase(fname).find(baseUp) != std::string::npos) {
      chain_ = true;
      break;
    }
  }
}

std::string TLogger::NextChainFileName() const {
  std::string rest = RemoveFirst(StemOf(replayName_), chainBase_);
  const bool bracketed = rest.empty() || rest.find_first_of("()") != std::string::npos;
  rest.erase(std::remove_if(rest.begin(), rest.end(), [](char c) { return c == '(' || c == ')'; }), rest.end());
  const int64_t n = StrToIntDef(rest, 1) + 1;
  const std::string num = bracketed ? "(" + std::to_string(n) + ")" : std::to_string(n);
  return chainBase_ + num + "." + "V4LOG";
}

void TLogger::FindVideo() {
  fs::path avi(replayName_);
  avi.replace_extension(".avi");
  replayAviName_ = avi.string();
  if (!Exists(replayAviName_)) {
    hasVideo_ = hasVideo2_ = false;
    return;
  }
  hasVideo_ = true;
  aviFrameCount_ = video_ ? video_->FrameCount(replayAviName_) : 0;
  const fs::path folder = fs::path(replayName_).parent_path();
  const std::string stem = StemOf(replayName_);
  const std::string rest = RemoveFirst(stem, chainBase_);
  if (rest.empty() || rest.find_first_of("()") != std::string::npos)
    replayAviName2_ = (folder / (chainBase_ + "~2" + rest + ".avi")).string();
  else
    replayAviName2_ = (folder / (stem + "~2.avi")).string();
  hasVideo2_ = Exists(replayAviName2_);
}

bool TLogger::SelectReplayFile() {
  hasVideo_ = false;
  isNewVideo_ = false;
  chain_ = false;
  chainBase_.clear();
  snapshotImported_ = false;
  ClearPacing();
  recRef_[0] = recRef_[1] = 0;
  if (IsLogging() || IsReplaying() || !regCtrl_) return false;
  replayName_.clear();
  firstFileName_.clear();
  replayAviName_.clear();
  replayAviName2_.clear();
  TLogFileDialogRequest r;
  r.save = false;
  r.title = "Select Replay File";
  r.filter = "Log files (*.V4LOG)|*.V4LOG";
  EnsureDefaultLogFolder();
  r.folder = replayFolder_.empty() ? logPath_ : replayFolder_;
  r.extension = "V4LOG";
  std::string chosen;
  if (!RunFileDialog(r, chosen) || chosen.empty()) return false;
  replayFolder_ = fs::path(chosen).parent_path().string();
  replayName_ = chosen;
  FindChain(chosen);
  FindVideo();
  return true;
}

void TLogger::SelectAndReplay() {
  if (SelectReplayFile()) ReplayFromFile(replayName_);
}

void TLogger::ReplayFile(const std::string &name) {
  hasVideo_ = hasVideo2_ = false;
  isNewVideo_ = false;
  wallRef_[0] = 0;
  recRef_[0] = 0;
  replayName_ = name;
  replayAviName_.clear();
  replayAviName2_.clear();
  // The chain is worked out for this file (not left from an earlier one).
  snapshotImported_ = false;
  FindChain(fs::path(name).replace_extension(kLogExtension).string());
  FindVideo();
  ReplayFromFile(name);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TLogger::DropSnapshotFile() {
  if (snapshotFile_.empty()) return;
  std::error_code ec;
  fs::remove(snapshotFile_, ec);
  snapshotFile_.clear();
}

bool TLogger::OpenReplayFile() {
  if (IsLogging() || !regCtrl_ || (IsReplaying() && !chain_)) return false;
  if (!reader_.Open(replayName_, &tables_)) {
    ReplayWarning("The log " + replayName_ + " was not replayed: it " + reader_.RefusalReason() + ".");
    return false;
  }
  if (reader_.CutShort()) {
    const std::string text = "The log " + replayName_ + " is cut short: it replays up to its last whole record, " +
                             std::to_string(reader_.RecordCount()) + " of the " +
                             std::to_string(reader_.HeaderRecordCount()) + " it was closed with.";
    // Said to the operator when the replay starts; a chain's later files
    // and its loops only note it in the event log.
    if (!replayActive_)
      ReplayWarning(text);
    else
      LogEvent(text);
  }
  if (useRegistry_) {
    DropSnapshotFile();
    // A snapshot that cannot be read or imported costs the recorded
    // settings, not the records: the replay goes on without it.
    const bool extracted = reader_.ExtractSnapshotToTempFile(snapshotFile_);
    if (!snapshotImported_) {
      std::string text;
      auto registry = regCtrl_->Registry();
      const auto root = regCtrl_->GetRootKey();
      if (!snapshotLock_) {
        snapshotLock_ = std::make_unique<TReplaySettingsLock>(*registry);
        snapshotLock_->TryLock();
      }
      DeleteRegKeyTree(root, kReplaySettingsRoot, registry);
      snapshotImported_ =
          extracted && reader_.ReadSnapshot(text) && ImportRegText(kReplaySettingsRoot, text, root, false, registry);
      if (!snapshotImported_) {
        DeleteRegKeyTree(root, kReplaySettingsRoot, registry); // nothing half imported
        DropSnapshotFile();
        // Said once, when the replay starts; the next files of a chain try
        // again without asking the operator each time.
        if (!replayActive_)
          ReplayWarning("The settings snapshot of the log " + replayName_ +
                        " is damaged and was not taken: the log replays with default settings.");
      }
    }
  }
  return true;
}

void TLogger::ReplayFromFile(const std::string &name) {
  if (IsLogging() || IsReplaying() || !regCtrl_ || replayActive_) return;
  // The replay works in its log's folder; the log folder, where recordings
  // go, stays the operator's.
  replayFolder_ = fs::path(name).parent_path().string();
  replaySpeedBefore_ = replaySpeed_;
  const std::string logName = fs::path(name).replace_extension(kLogExtension).string();
  if (!Exists(logName)) {
    // Nothing replays: no replay file name is left for the replay window
    // or a client to read.
    replayName_.clear();
    ReplayWarning("The log " + logName + " was not replayed: it does not exist.");
    return;
  }
  replayName_ = logName;
  snapshotImported_ = false;
  audioRefusalSaid_ = false;
  firstFileName_ = replayName_;
  audioName_ = fs::path(replayName_).replace_extension(".wav").string();
  hasAudio_ = Exists(audioName_);
  if (hasAudio_) sync_ = true;
  if (!OpenReplayFile()) {
    replayName_.clear();
    return;
  }
  if (OnReplayOpen) OnReplayOpen(this);
  SaveSettings();
  const bool placeKept = regCtrl_->ReadBinary("Log", "Position", position_, sizeof position_) == sizeof position_;
  savedRegPath_ = regCtrl_->RegPath();
  hasMultiBeam_ = false;
  minInterval_ = 2;
  // The settings path of the snapshot: its first key without the root name.
  std::string key = snapshotFile_.empty() ? std::string() : GetRegFileFirstKey(snapshotFile_);
  const size_t slash = key.find('\\');
  if (slash != std::string::npos && key.size() > slash + 1)
    regCtrl_->SetRegPath(std::string(kReplaySettingsRoot) + key.substr(slash, key.size() - 1 - slash));
  else
    regCtrl_->SetRegPath(std::string(kReplaySettingsRoot) + savedRegPath_);
  replayActive_ = true;
  replayPacingHeld_ = false;
  pause_ = false;
  ClearPacing();
  replayForm_ = new TReplayForm(mainWindow_, this);
  if (OnReplayStart) OnReplayStart(this);
  if (!IsReplaying()) return;
  TellNodes(lsReplayStarted, false);
  // The head records of the log's nodes, as the heads would give them.
  for (int a = 0; a < 256 && connection_ && IsReplaying(); ++a) {
    if (!tables_.HasBBUser(TNodes(a))) continue;
    TConMsg ver, user;
    if (tables_.HasVersion(TNodes(a)) && TConMsg::FromBytes(tables_.Version(TNodes(a)), ver))
      connection_->Send(nullptr, ver.Src(), ver, false);
    if (connection_ && TConMsg::FromBytes(tables_.BBUser(TNodes(a)), user))
      connection_->Send(nullptr, user.Src(), user, false);
  }
  current_ = -1;
  ReplayRecord(0);
  if (replayForm_ && replayActive_) {
    if (placeKept || !mainWindow_) {
      replayForm_->move(position_[0], position_[1]);
      KeepFormOnScreen(replayForm_);
    } else {
      // No place kept yet: over the main window's top right corner, clear
      // of its menus and tool bars, which stay the operator's.
      PlaceDialogOver(replayForm_, ReplayFormFirstPlace(*mainWindow_), mainWindow_);
      position_[0] = replayForm_->x();
      position_[1] = replayForm_->y();
    }
    replayForm_->show(); // refreshes the window and starts the steps
  }
  if (replayActive_ && nextInterval_ < 0) ArmStep();
}

TReplayForm *TLogger::ReplayForm() const { return replayForm_; }

void TLogger::CloseReplayFile() { reader_.Close(); }

void TLogger::ReplayOff() {
  if (!replayActive_) return;
  platform::Trace("TLogger.ReplayOff");
  replayActive_ = false;
  replayPacingHeld_ = false;
  QPointer<TReplayForm> form = replayForm_;
  // The window's place is kept when the operator moved it.
  bool moved = false;
  if (form) {
    moved = form->x() != position_[0] || form->y() != position_[1];
    position_[0] = form->x();
    position_[1] = form->y();
  }
  replayForm_ = nullptr;
  stepTimer_.stop();
  nextInterval_ = -1;
  tables_.ClearUserConfig();
  replayName_.clear();
  TellNodes(lsReplayEnded, false);
  // The replayed application closes in the recorded settings: what its
  // windows and nodes write as they go lands in the copy, which goes next,
  // not in the live settings.
  if (OnReplayClose) OnReplayClose(this);
  CloseReplayFile();
  current_ = -1;
  if (regCtrl_) DeleteRegKeyTree(regCtrl_->GetRootKey(), kReplaySettingsRoot, regCtrl_->Registry());
  snapshotLock_.reset();
  DropSnapshotFile();
  if (regCtrl_) {
    regCtrl_->SetRegPath(savedRegPath_);
    if (moved) regCtrl_->WriteBinary("Log", "Position", position_, sizeof position_);
  }
  // The replay's pacing was its own.
  SetReplaySpeed(replaySpeedBefore_);
  if (OnReplayFinish) OnReplayFinish(this);
  // Closed from outside the window: the window goes too.
  if (form) {
    form->hide();
    form->deleteLater();
  }
}

void TLogger::CloseReplayForm() {
  if (replayForm_) {
    replayForm_->close(); // stops the replay, then ends it
    if (!replayActive_) return;
  }
  if (!replayActive_) return;
  if (hasAudio_) StopAudio();
  stepTimer_.stop();
  ReplayOff();
}

// ---------------------------------------------------------------------------
// Stepping

void TLogger::SetLoop(bool v) {
  loop_ = v;
  if (OnCont) OnCont(this);
  if (loopBox_) loopBox_->setChecked(v);
}

void TLogger::SetPause(bool v) {
  pause_ = v;
  if (!v) ClearPacing();
  if (OnPause) OnPause(this);
  if (pauseBox_) pauseBox_->setChecked(v);
  if (v) {
    stepTimer_.stop();
    nextInterval_ = -1;
  } else if (replayActive_ && nextInterval_ < 0) {
    ArmStep();
  }
}

void TLogger::SetSync(bool v) {
  sync_ = v;
  if (v) ClearPacing();
  if (OnSync) OnSync(this);
  if (syncBox_) {
    syncBox_->setChecked(v);
    syncBox_->setEnabled(!hasAudio_);
  }
}

void TLogger::SetReplayInterval(int32_t ms) {
  SetReplaySpeed(IsReplaying() ? std::clamp(ms, minInterval_, kMaxInterval) : ms);
}

void TLogger::AttachLoopBox(QCheckBox *box) {
  loopBox_ = box;
  if (box) box->setChecked(loop_);
}

void TLogger::AttachPauseBox(QCheckBox *box) {
  pauseBox_ = box;
  if (box) box->setChecked(pause_);
}

void TLogger::AttachSyncBox(QCheckBox *box) {
  syncBox_ = box;
  if (!box) return;
  box->setChecked(sync_);
  box->setEnabled(!hasAudio_);
}

void TLogger::StartReplaySteps() {
  if (replayActive_) ArmStep();
}

void TLogger::StopReplaySteps() {
  stepTimer_.stop();
  nextInterval_ = -1;
}

void TLogger::ArmStep() {
  if (!replayActive_ || pause_) {
    nextInterval_ = -1;
    return;
  }
  nextInterval_ = replayPacingHeld_ ? 0 : std::max(replaySpeed_, 0);
  if (!externalSteps_) stepTimer_.start(nextInterval_);
}

void TLogger::ReplayStep() {
  nextInterval_ = -1;
  if (!replayActive_) return;
  if (!pause_) HandleReplay();
  if (fileChanged_) {
    fileChanged_ = false;
    if (replayForm_) replayForm_->FileChanged(); // the window shows the new file's name
  }
  ArmStep();
}

void TLogger::HandleReplay() {
  if (!IsReplaying() || !replayActive_) return;
  const int32_t count = int32_t(reader_.RecordCount());
  if (current_ < count - 1) {
    ReplayRecord(current_ + 1);
    if (sync_) ReplayDueRecords();
    return;
  }
  if (!loop_) {
    SetPause(true);
    return;
  }
  const std::string next = chain_ ? NextChainFileName() : std::string();
  if (next.empty()) {
    ReplayRecord(0);
    return;
  }
  // Moving on to the next file of the chain (the finished file's first
  // record is not sent again on the way).
  std::string folder = replayFolder_;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  replayName_ = folder + next;
  CloseReplayFile();
  if (!Exists(replayName_)) replayName_ = firstFileName_;
  audioName_ = fs::path(replayName_).replace_extension(".wav").string();
  hasAudio_ = Exists(audioName_);
  if (hasAudio_) sync_ = true;
  OpenReplayFile();
  current_ = -1;
  ReplayRecord(0);
  replayFileChangedList_.NotifyAll();
  fileChanged_ = true;
}

void TLogger::Pace(const TLogRecordHead &head) {
  const TDateTime t = head.stamp;
  if (!InTimeWindow(t)) return;
  if (current_ == 0) ClearPacing();
  const int k = head.src == kPacedApart ? 1 : 0;
  const int32_t cap = k ? kMaxIntervalNode150 : kMaxInterval;
  const int64_t now = platform::ActiveClock().UtcMs();
  if (wallRef_[k] == 0) {
    wallRef_[k] = now != 0 ? now : 1;
    recRef_[k] = t;
    replaySpeed_ = minInterval_;
    return;
  }
  const int64_t wait = MsBetween(t, recRef_[k]) - (now - wallRef_[k]);
  replaySpeed_ = int32_t(std::clamp<int64_t>(wait, minInterval_, cap));
}

bool TLogger::IsDue(const TLogRecordHead &head) const {
  if (!InTimeWindow(head.stamp)) return true; // unpaced
  const int k = head.src == kPacedApart ? 1 : 0;
  if (wallRef_[k] == 0) return true; // it sets its pair's reference
  return MsBetween(head.stamp, recRef_[k]) <= platform::ActiveClock().UtcMs() - wallRef_[k];
}

// A dense log (thousands of records a second) keeps its own time only when
// a step hands over all that is due, not one record at the least interval.
// A step that falls far behind (a busy machine) hands over a bounded share
// and leaves the rest to the next step, so the event loop keeps its turns.
void TLogger::ReplayDueRecords() {
  const auto started = std::chrono::steady_clock::now();
  for (int handed = 0; handed < kMostRecordsAStep; ++handed) {
    if (!sync_ || pause_ || !replayActive_ || !IsReplaying()) return;
    if (current_ + 1 >= int32_t(reader_.RecordCount())) return; // the end is the next step's
    if (std::chrono::steady_clock::now() - started > kLongestStep) return;
    TLogRecordHead next;
    if (reader_.ReadRecordHead(uint32_t(current_ + 1), next) && !IsDue(next)) return;
    ReplayRecord(current_ + 1);
  }
}

void TLogger::Dispatch(const TLogRecordHead &head, uint32_t index) {
  if (head.dest != 255 && head.dest != head.src) return;
  if (!InTimeWindow(head.stamp)) return;
  if (!connection_ && !OnLogReplayRecord) return;
  TConMsg msg;
  if (!reader_.ReadRecord(index, msg)) return;
  if (IsMultibeamNode(head.src) && head.len != 19) {
    hasMultiBeam_ = true;
    minInterval_ = 2;
  }
  if (OnLogReplayRecord) OnLogReplayRecord(this, msg);
  if (connection_) connection_->Send(nullptr, head.src, msg, false);
}

int64_t TLogger::InterpolatedVideoFrame(int64_t frameCount) const {
  const TLogHeader &h = reader_.Header();
  const int64_t span = MsBetween(h.endTime, h.startTime);
  const TDateTime stamp = currentHead_.stamp;
  return InTimeWindow(stamp) && span > 0
             ? int64_t(double(MsBetween(stamp, h.startTime)) / double(span) * double(frameCount))
             : 0;
}

void TLogger::ReplayRecord(int32_t index) {
  if (!IsReplaying() || index < 0 || uint32_t(index) >= reader_.RecordCount()) return;
  current_ = index;
  TLogRecordHead head;
  const bool readable = reader_.ReadRecordHead(uint32_t(index), head);
  if (readable) currentHead_ = head;
  if (readable && sync_) Pace(head);
  SetReplaySpeed(std::clamp(replaySpeed_, minInterval_, kMaxInterval));
  if (!readable) return; // a damaged record is stepped over
  Dispatch(head, uint32_t(index));
  if (!IsReplaying()) return; // the replay was closed by a receiver
  if (!isNewVideo_ && !hasMultiBeam_) {
    if (hasVideo_) {
      videoFrame_ = InterpolatedVideoFrame(aviFrameCount_);
      videoFrameList_.NotifyAll();
    }
    if (hasVideo2_) videoFrame2List_.NotifyAll();
  }
  replayRecordList_.NotifyAll();
  if (!IsReplaying()) return;
  if (index == 0 && !pause_) StartAudio();
  if (replayForm_) replayForm_->ShowRecord(head.stamp);
  if (!hasMultiBeam_ && OnReplay) OnReplay(this, head.stamp);
}

// ---------------------------------------------------------------------------
// Audio beside the log. Every step may fail (no audio device); the replay
// goes on without sound.

void TLogger::StartAudio() {
  if (!hasAudio_) return;
  wave_->StopPlay();
  TWaveFormat format;
  if (!wave_->LoadFormat(audioName_, format)) return AudioRefused(wave_->ErrorText());
  // Read again when the name is the same: the file may have grown or been
  // recorded anew since.
  if (wave_->FileName() == audioName_)
    wave_->ReadChunks();
  else
    wave_->SetFileName(audioName_);
  const TWaveChunk *data = wave_->FindChunk("data");
  if (!data) return AudioRefused(audioName_ + " holds no samples");
  audioData_ = data->bytes.data();
  audioSize_ = uint32_t(data->bytes.size());
  const int64_t unit = int64_t(format.channels) * format.bitsPerSample;
  audioSteps_ = unit > 0 ? int64_t(audioSize_) / unit : 0;
  wave_->Data = audioData_;
  wave_->DataSize = audioSize_;
  wave_->StepCount = audioSteps_;
  if (!wave_->OpenOutput(format)) return;
  wave_->Play(audioData_, audioSize_);
}

// The operator hears nothing from a log with sound beside it: said once a
// replay, with the reason; a chain's later files and loops note it in the
// event log.
void TLogger::AudioRefused(const std::string &reason) {
  const std::string text = "The sound recorded with the log " + replayName_ + " cannot be replayed: " + reason + ".";
  if (audioRefusalSaid_)
    LogEvent(text);
  else
    ReplayWarning(text);
  audioRefusalSaid_ = true;
}

void TLogger::ResumeAudio() {
  if (!hasAudio_ || !audioData_ || audioSteps_ <= 0) return;
  if (current_ <= 0) {
    wave_->Play(audioData_, audioSize_);
    return;
  }
  TLogRecordHead head;
  if (!reader_.ReadRecordHead(uint32_t(current_), head)) return;
  const TLogHeader &h = reader_.Header();
  const int64_t span = MsBetween(h.endTime, h.startTime);
  if (span <= 0) return;
  const int64_t a = std::min<int64_t>(
      audioSteps_, int64_t(double(MsBetween(head.stamp, h.startTime)) / double(span) * double(audioSteps_)));
  const uint32_t from = uint32_t(double(a) / double(audioSteps_) * audioSize_);
  if (from >= audioSize_) return;
  wave_->Play(audioData_ + from, audioSize_ - from);
}

void TLogger::StopAudio() {
  if (wave_) wave_->StopPlay();
}
