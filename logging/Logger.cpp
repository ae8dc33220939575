/*
 * Runs logging from start to finish, and keeps the log settings and a text log of events. A log
 * starts through LogOn, LogOnDialog or the automatic start in TimerTick; each sets logName_,
 * contBase_ and limit_ before StartLogFile has the writer create the file. LogRecord then checks
 * the size and space limits and passes each message on, with a zero-length timer flushing what one
 * event-loop turn gathered. LogOff collects the nodes' head records and closes the file, and
 * TimerTick calls it to go on in a numbered continuation file once limit_ is passed.
 */
#include "logging/Logger.h"

#include "core/base/Arith.h"
#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/settings/ReplaySettings.h"
#include "logging/LoggerSetup.h"
#include "logging/WaveFileProcessor.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *kLogKey = "Log";
// Records gather in memory and reach the file at the end of the event-loop
// turn they arrived in (or when this much is gathered).
constexpr size_t kWriteBuffer = 64 * 1024;

std::string FolderOf(const std::string &name) { return fs::path(name).parent_path().string(); }

// Replaces whatever follows the last dot, so "dive.2" becomes "dive.V4LOG". A caller that wants to
// keep such a name has to add the extension first, as LogOnDialog does.
std::string WithLogExtension(const std::string &name) {
  fs::path p(name);
  p.replace_extension(kLogExtension);
  return p.string();
}

// When the user cancels, `out` is left as it was and the result is false.
bool ToolkitFileDialog(const TLogFileDialogRequest &r, std::string &out) {
  platform::FileRequest request;
  request.save = r.save;
  request.title = QString::fromStdString(r.title);
  request.filter = QString::fromStdString(r.filter);
  request.folder = QString::fromStdString(r.folder);
  request.fileName = QString::fromStdString(r.fileName);
  request.defaultExtension = QString::fromStdString(r.extension);
  QString chosen;
  if (!platform::ChooseFile(request, chosen)) return false;
  out = chosen.toStdString();
  return true;
}

} // namespace

// The flush timer has an interval of 0 and fires once, so it runs when control is back in the
// event loop and writes everything that gathered in that turn together.
TLogger::TLogger(QObject *owner) : TExchangeLogger(owner), wave_(std::make_unique<TWaveFileProcessor>()) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  connect(&flushTimer_, &QTimer::timeout, this, [this] { FlushLog(); });
  stepTimer_.setSingleShot(true);
  connect(&stepTimer_, &QTimer::timeout, this, [this] { ReplayStep(); });
  writer_.SetWriteBuffer(kWriteBuffer);
}

// LogOff comes first because it still needs the connection, from which it takes the nodes' version
// and user records. The logger is then taken off the connection and its timer client freed, so
// that neither keeps a pointer to a destroyed object.
TLogger::~TLogger() {
  LogOff();
  CloseReplayForm();
  SaveSettings();
  CloseEventLog();
  if (connection_ && connection_->Logger() == this) connection_->SetLogger(nullptr);
  FreeTimerClient(timerList_, timerClient_);
}

void TLogger::SetConnection(TConExchange *v) {
  if (connection_ == v) return;
  // The old connection is cleared only if it still points here; a logger that has since taken this
  // one's place stays connected.
  if (connection_ && connection_->Logger() == this) connection_->SetLogger(nullptr);
  connection_ = v;
  if (connection_) connection_->SetLogger(this);
}

void TLogger::SetTimerList(::TTimerList *v) {
  if (timerList_ == v) return;
  // Only the old client is freed here. The client on the new list is created in Loaded.
  FreeTimerClient(timerList_, timerClient_);
  timerList_ = v;
}

// The settings are read before the timer client is enabled, since a tick may start an automatic
// log from autoLogOn_ and logPath_. The check on timerClient_ keeps a second call from adding
// another client.
void TLogger::Loaded() {
  LoadSettings();
  if (connection_) connection_->SetLogger(this);
  if (timerList_ && !timerClient_) {
    timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerTick(); });
    AddTimerClient(timerList_, timerClient_);
    timerClient_->SetEnabled(true);
  }
}

// ---------------------------------------------------------------------------
// Settings

std::string TLogger::DefaultLogFolder() { return platform::DataFile("Logs"); }

void TLogger::EnsureDefaultLogFolder() const {
  // Only the default folder is created. A folder the user chose that no longer exists is not made
  // anew, and LogOn then refuses to start.
  if (logPath_ == DefaultLogFolder()) QDir().mkpath(QString::fromStdString(logPath_));
}

void TLogger::LoadSettings() {
  // ValueExists tells a missing value from a stored empty one; only a missing value falls back to
  // the default folder.
  if (regCtrl_ && regCtrl_->ValueExists(kLogKey, "LogPath"))
    logPath_ = regCtrl_->ReadString(kLogKey, "LogPath", "");
  else
    logPath_ = DefaultLogFolder();
  if (regCtrl_) {
    TRegistryCtrl &r = *regCtrl_;
    autoLogBaseName_ = r.ReadString(kLogKey, "AutoLogBaseName", "AutoLog");
    autoLogOn_ = r.ReadBool(kLogKey, "AutoLogOn", false);
    yerkF7On_ = r.ReadBool(kLogKey, "YerkF7On", false);
    autoLogUseBase_ = r.ReadBool(kLogKey, "AutoLogUseBase", true);
    maxSize_ = r.ReadInteger(kLogKey, "MaxSize", 0);
    replaySpeed_ = r.ReadInteger(kLogKey, "ReplaySpeed", 0);
    safetyMargin_ = EnsureMargin(r.ReadInteger(kLogKey, "LogSafetyMargin", 10));
    useUTCTime_ = r.ReadBool(kLogKey, "UseUTCTime", false);
    logEvents_ = r.ReadByte(kLogKey, "LogEvents", logEvents_);
  }
  InfoChanged();
}

void TLogger::SaveSettings() {
  if (!regCtrl_) return;
  TRegistryCtrl &r = *regCtrl_;
  r.WriteString(kLogKey, "LogPath", logPath_);
  r.WriteString(kLogKey, "AutoLogBaseName", autoLogBaseName_);
  r.WriteBool(kLogKey, "AutoLogOn", autoLogOn_);
  r.WriteBool(kLogKey, "YerkF7On", yerkF7On_);
  r.WriteBool(kLogKey, "AutoLogUseBase", autoLogUseBase_);
  r.WriteInteger(kLogKey, "MaxSize", maxSize_);
  r.WriteInteger(kLogKey, "ReplaySpeed", replaySpeed_);
  r.WriteInteger(kLogKey, "LogSafetyMargin", safetyMargin_);
  r.WriteBool(kLogKey, "UseUTCTime", useUTCTime_);
  r.WriteByte(kLogKey, "LogEvents", logEvents_);
  r.WriteInteger(kLogKey, "Version", kLogVersion);
}

void TLogger::InfoChanged() {
  if (OnLogInfoChanged) OnLogInfoChanged(this);
}

void TLogger::SetLogPath(const std::string &v) {
  logPath_ = v;
  InfoChanged();
}
void TLogger::SetAutoLogBaseName(const std::string &v) {
  autoLogBaseName_ = v;
  InfoChanged();
}
void TLogger::SetAutoLogOn(bool v) {
  autoLogOn_ = v;
  InfoChanged();
}
// The value is in thousands of bytes, and 0 or less sets no limit of its own. limit_ is not worked
// out again here, so a running log keeps the limit it started with.
void TLogger::SetMaxSize(int32_t v) {
  maxSize_ = v;
  InfoChanged();
}
void TLogger::SetReplaySpeed(int32_t v) {
  replaySpeed_ = v;
  InfoChanged();
}

// SetLogInfo reads these fields by position, so their order and number must change in both methods
// together.
std::string TLogger::GetLogInfo() const {
  return JoinCommaText(
      {logPath_, autoLogBaseName_, autoLogOn_ ? "1" : "0", std::to_string(maxSize_), std::to_string(replaySpeed_)});
}

// Missing fields read as empty text, which gives 0 for the numbers and false for the switch.
// Unlike the setters this does not raise OnLogInfoChanged; it refreshes the setup form if one is
// open.
void TLogger::SetLogInfo(const std::string &text) {
  const auto f = SplitCommaText(text);
  auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  logPath_ = field(0);
  autoLogBaseName_ = field(1);
  autoLogOn_ = StrToIntDef(field(2), 0) != 0;
  maxSize_ = int32_t(StrToIntDef(field(3), 0));
  replaySpeed_ = int32_t(StrToIntDef(field(4), 0));
  if (setupForm_) setupForm_->LoadControls();
}

TfrmLoggerSetup *TLogger::SetupForm() const { return setupForm_; }

void TLogger::ShowSetup() {
  TfrmLoggerSetup setup(this, mainWindow_ ? mainWindow_.data() : QApplication::activeWindow());
  // The form lives on the stack, so the pointer is valid only while exec runs and must be cleared
  // before the method returns.
  setupForm_ = &setup;
  setup.exec();
  setupForm_ = nullptr;
}

// ---------------------------------------------------------------------------
// Exchange hooks

void TLogger::StoreVersionRecord(TNodes address, const TConMsg &rec) {
  tables_.StoreVersionRecord(address, rec.Bytes());
}

void TLogger::StoreBBUserRecord(TNodes address, const TConMsg &rec) { tables_.StoreBBUserRecord(address, rec.Bytes()); }

// The index is counted while logging because Close appends it to the log file. Gathered bytes are
// included, so the size does not lag behind until the next flush.
int64_t TLogger::LogFileSize() const {
  if (IsLogging()) return int64_t(writer_.LogSize() + writer_.IndexSize());
  if (IsReplaying()) return int64_t(reader_.FileSize());
  return 0;
}

int64_t TLogger::FreeSpaceOf(const std::string &folder) const { return platform::ActiveDiskSpace().FreeBytes(folder); }

// The log is closed before the message is shown, so the file is already complete while the user
// reads it.
void TLogger::StopWithWarning(const char *text) {
  LogOff();
  Warn(text);
}

void TLogger::ReplayWarning(const std::string &text) {
  LogEvent(text);
  // A report, not a question: a replay named at start-up must not hold the
  // program (and its servers) until someone answers.
  Warn(text, true);
}

void TLogger::Warn(const std::string &text, bool modeless) {
  platform::MessageRequest r;
  r.modeless = modeless;
  r.text = QString::fromStdString(text);
  r.caption = QString::fromUtf8(kCaption);
  r.kind = platform::MsgKind::Warning;
  r.buttons = platform::mbOK;
  r.topMost = true;
  platform::ShowMessage(r);
}

// The limits are checked before the write, and each one that is reached closes the log without
// storing this message. The order decides which warning appears when several are reached at once:
// free space, first AVI, second AVI, then log size.
void TLogger::LogRecord(const TConMsg &msg) {
  if (!IsLogging() || msg.Len() == 0) return;
  // The free space of the volume the log is written to.
  if (FreeSpaceLow(msg.Size())) {
    StopWithWarning("Disk drive low on space. Logging stopped.");
    return;
  }
  // Sizes as 64-bit numbers: an AVI past 2 GiB must not read as negative.
  auto &disk = platform::ActiveDiskSpace();
  const std::string avi1 = video_ ? video_->AviFileName(1) : std::string();
  const std::string avi2 = video_ ? video_->AviFileName(2) : std::string();
  if (!avi1.empty() && disk.FileSize(avi1) >= kAviSizeLimit) {
    StopWithWarning("AVI File Size has reached 2GB limit. Logging stopped.");
    return;
  }
  if (!avi2.empty() && disk.FileSize(avi2) >= kAviSizeLimit) {
    StopWithWarning("AVI #2 File Size has reached 2GB limit. Logging stopped.");
    return;
  }
  if (LogFileSize() >= kLogSizeLimit) {
    StopWithWarning("V4LOG File Size has reached 20GB limit. Logging stopped.");
    return;
  }
  if (!hasMultiBeam_ && IsMultibeamNode(msg.Src())) {
    hasMultiBeam_ = true;
    // maxSize_ counts thousands of bytes: 5000 means 5,000,000, which is under 40,000,000 and is
    // raised to 40000. A value of 0 sets no limit and is left alone.
    if (maxSize_ > 0 && int64_t(maxSize_) * 1000 < 40000000) maxSize_ = 40000;
  }
  if (!writer_.WriteRecord(msg, {useUTCTime_, sonTargetSectorOn_})) {
    // A failed write (disk full, I/O error) ends the log while what was
    // written is still sound.
    if (writer_.WriteFailed()) StopWithWarning("Disk drive low on space. Logging stopped.");
    return;
  }
  ArmFlush();
  // The handler gets the stamp as stored, in UTC when useUTCTime_ is set.
  if (OnLog) OnLog(this, writer_.LastStamp());
}

bool TLogger::FreeSpaceLow(size_t recordBytes) {
  // Asking the file system on every record costs more than writing the
  // record. Between measurements the logger's own writes are counted off the
  // last figure; the volume is asked again at least every 50 ms (other
  // programs may be filling it) and on every record once the estimate comes
  // within 16 MiB of the minimum.
  constexpr int64_t kMeasureEveryNs = 50'000'000;
  // With 20 MiB above the minimum at the last measurement, the estimate drops under this mark once
  // more than 4 MiB of records have been counted, and from then on each record is measured.
  constexpr int64_t kCloseToMinimum = kMinFreeSpace + (16 << 20);
  const int64_t now = platform::ActiveClock().MonotonicNs();
  loggedSinceMeasure_ += int64_t(recordBytes);
  const int64_t estimate = freeMeasured_ - loggedSinceMeasure_;
  if (!freeMeasuredValid_ || now - freeMeasuredAtNs_ >= kMeasureEveryNs || estimate < kCloseToMinimum) {
    freeMeasured_ = FreeSpaceOf(logFolder_);
    freeMeasuredAtNs_ = now;
    freeMeasuredValid_ = true;
    // The new figure already reflects what was written, so the count starts again from zero.
    loggedSinceMeasure_ = 0;
    return freeMeasured_ < kMinFreeSpace;
  }
  return estimate < kMinFreeSpace;
}

void TLogger::ArmFlush() {
  // A timer that is already running is not restarted, so a steady stream of records cannot keep
  // putting the flush off.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void TLogger::FlushLog() {
  if (IsLogging()) writer_.Flush();
}

// ---------------------------------------------------------------------------
// Logging

int64_t TLogger::ComputeLimit(int64_t freeBytes) const {
  // With a margin of 10, 1,000,000,000 free bytes give a limit of 900,000,000. If maxSize_ is
  // 40000, its 40,000,000 bytes are smaller and win.
  int64_t limit = Round(double(freeBytes) * ((100.0 - safetyMargin_) / 100.0));
  const int64_t own = int64_t(maxSize_) * 1000;
  if (maxSize_ > 0 && own < limit) limit = own;
  return limit;
}

void TLogger::TellNodes(int state, bool skip253) {
  if (!connection_) return;
  for (int a = 0; a < 256; ++a) {
    if (skip253 && a == 253) continue;
    TConNodeList *list = connection_->NodeListAt(TNodes(a));
    if (!list) continue;
    // A node may come or go while it is told; walk a copy.
    std::vector<QPointer<TConNode>> nodes;
    // The QPointers turn null when a node is destroyed, so one deleted by an earlier node's
    // handler is skipped below.
    for (int i = 0; i < list->Count(); ++i) nodes.emplace_back(list->GetNode(i));
    for (auto &n : nodes)
      if (n) n->LogStateChanged(state);
  }
}

// Walks the nodes at one address and stops at the first that has a version record. User records
// found on the way are stored too, a later one replacing an earlier one. Empty records leave the
// tables as they are.
void TLogger::TakeHeadRecords(TNodes address, TBasicConExchange &exchange) {
  TConNodeList *list = exchange.NodeListAt(address);
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    TConNode *n = list->GetNode(i);
    if (!n) continue;
    TConMsg ver, user;
    n->GetVersionRec(ver);
    n->GetBBUserRec(user);
    if (ver.Len()) tables_.StoreVersionRecord(address, ver.Bytes());
    if (user.Len()) tables_.StoreBBUserRecord(address, user.Bytes());
    if (ver.Len()) break;
  }
}

void TLogger::StartLogFile() {
  logFolder_ = FolderOf(logName_);
  // The new log may lie on another volume, so the last measurement no longer counts and the first
  // record asks again.
  freeMeasuredValid_ = false;
  // Cleared before the nodes are told, so that anything they store in answer is kept for this log.
  tables_.ClearUserConfig();
  TellNodes(lsAboutToLog, true);
  const TRegRootKey root = regCtrl_ ? regCtrl_->RegRoot() : rpCurrentUser;
  const std::string path = regCtrl_ ? regCtrl_->RegPath() : std::string();
  auto registry = regCtrl_ ? regCtrl_->Registry() : nullptr;
  // An exception or an empty text counts as a failed export. Create then returns false and no log
  // starts.
  auto exporter = [root, path, registry](std::string &text) {
    try {
      text = ExportRegText(RegRootOf(root), path, registry);
    } catch (const std::exception &) {
      return false;
    }
    return !text.empty();
  };
  const TDateTime start = useUTCTime_ ? ToUTCHour(Now()) : Now();
  // A failed start is not reported here; callers find out through IsLogging, as TimerTick does.
  // The nodes have then heard lsAboutToLog but get no lsLogStarted.
  if (!writer_.Create(logName_, exporter, start)) return;
  TellNodes(lsLogStarted, false);
  // The snapshot was taken inside Create, so this save is not part of it.
  SaveSettings();
  if (OnLogOn) OnLogOn(this, logName_);
  logStateList_.NotifyAll();
}

// Each refusal is silent: a log or replay already running, no settings store to export the
// snapshot from, a folder that does not exist, or too little space for a useful log. Members that
// describe the log's name are set only after these checks pass.
void TLogger::LogOn(const std::string &name) {
  if (IsLogging() || IsReplaying() || !regCtrl_) return;
  hasMultiBeam_ = false;
  sonTargetSectorOn_ = false;
  std::error_code ec;
  const std::string full = fs::absolute(WithLogExtension(name), ec).lexically_normal().string();
  if (ec) return;
  const std::string folder = FolderOf(full);
  if (!fs::is_directory(folder, ec)) return;
  freeAtLogOn_ = FreeSpaceOf(folder);
  limit_ = ComputeLimit(freeAtLogOn_);
  if (limit_ < kMinLogLimit) return;
  logPath_ = folder;
  logName_ = full;
  // Kept without a number, so that continuation names are always built from the first file's name.
  contBase_ = full;
  StartLogFile();
}

void TLogger::LogOnDialog() {
  if (IsLogging() || IsReplaying() || !regCtrl_) return;
  contCount_ = 1;
  std::string name = FormatDateTime("ddd_dd_mmm_hh_nn", Now());
  if (OnCheckLogOn) {
    bool ok = false;
    // The handler receives the default name already filled in. Leaving it alone or changing it
    // starts the log without a dialog; emptying it leads to the file dialog.
    std::string proposed = name;
    OnCheckLogOn(this, ok, proposed);
    if (!proposed.empty()) {
      // The extension is added here so that LogOn replaces only this part: "dive.2" becomes
      // "dive.2.V4LOG" and keeps its ".2".
      LogOn(proposed + "." + "V4LOG");
      return;
    }
  }
  EnsureDefaultLogFolder();
  TLogFileDialogRequest r;
  r.save = true;
  r.title = "Log On";
  r.filter = "Log files (*.V4LOG)|*.V4LOG";
  r.folder = logPath_;
  r.fileName = name;
  r.extension = "V4LOG";
  std::string chosen;
  if (RunFileDialog(r, chosen) && !chosen.empty()) LogOn(chosen);
}

bool TLogger::RunFileDialog(const TLogFileDialogRequest &r, std::string &fileName) const {
  return FileDialog ? FileDialog(r, fileName) : ToolkitFileDialog(r, fileName);
}

// The head records must be in tables_ before the writer's Close, which writes them behind the last
// record. Nodes at each address hear lsAboutToClose while the log is still open, and lsLogClosed
// once the file is finished.
void TLogger::LogOff() {
  if (!IsLogging()) return;
  flushTimer_.stop();
  if (connection_) {
    for (int a = 0; a < 256; ++a) {
      TakeHeadRecords(TNodes(a), *connection_);
      TConNodeList *list = connection_->NodeListAt(TNodes(a));
      if (!list) continue;
      std::vector<QPointer<TConNode>> nodes;
      for (int i = 0; i < list->Count(); ++i) nodes.emplace_back(list->GetNode(i));
      for (auto &n : nodes)
        if (n) n->LogStateChanged(lsAboutToClose);
    }
    // One node of the remote exchanges: the first at the lowest address.
    bool taken = false;
    for (int r = 0; r < connection_->RemoteExchangeCount() && !taken; ++r) {
      TRemoteConExchange *remote = connection_->RemoteExchanges(r);
      if (!remote) continue;
      for (int a = 1; a <= 254 && !taken; ++a) {
        TConNode *n = remote->FirstNodeAt(TNodes(a));
        if (!n) continue;
        TConMsg ver, user;
        n->GetVersionRec(ver);
        n->GetBBUserRec(user);
        if (ver.Len()) tables_.StoreVersionRecord(TNodes(a), ver.Bytes());
        if (user.Len()) tables_.StoreBBUserRecord(TNodes(a), user.Bytes());
        // The search ends at the first node found, even when both of its records are empty.
        taken = true;
      }
    }
  }
  const TDateTime end = useUTCTime_ ? ToUTCHour(Now()) : Now();
  const std::string name = logName_;
  writer_.Close(tables_, end);
  // Asked after Close, so the size includes the node tables and the index.
  const int64_t size = platform::ActiveDiskSpace().FileSize(name);
  TellNodes(lsLogClosed, false);
  if (OnLogOff) OnLogOff(this, name, size);
  logStateList_.NotifyAll();
  logName_.clear();
}

void TLogger::TimerTick() {
  // The size is looked at only on a tick, so a file can grow past limit_ by what arrives between
  // two ticks. The continuation file keeps the same limit_.
  if (IsLogging() && LogFileSize() > limit_) {
    LogOff();
    ++contCount_;
    fs::path base(contBase_);
    base.replace_extension();
    // With contBase_ "dive.V4LOG" and a count that has just gone from 1 to 2, the name is
    // "dive(2).V4LOG".
    logName_ = base.string() + "(" + std::to_string(contCount_) + ").V4LOG";
    StartLogFile();
  }
  if (!IsReplaying() && !IsLogging() && autoLogOn_) {
    const std::string name = NextAutoLogName();
    logName_ = name;
    contBase_ = name;
    contCount_ = 1;
    if (!name.empty()) {
      limit_ = ComputeLimit(FreeSpaceOf(logPath_));
      if (limit_ >= kMinLogLimit) StartLogFile();
    }
    // A start that failed leaves no name behind, and the next tick tries again while autoLogOn_ is
    // set.
    if (!IsLogging()) logName_.clear();
  }
}

// Returns an empty name until the main window is ready, which keeps TimerTick from starting a log.
// The folder is scanned for the highest number in use and the next one is taken, so gaps are not
// filled: with AutoLog3.V4LOG and AutoLog7.V4LOG present the result is AutoLog8.V4LOG.
std::string TLogger::NextAutoLogName() {
  if (!mainWindowReady_) return std::string();
  EnsureDefaultLogFolder();
  // Names are resolved in the log folder itself (the program's current
  // directory is left alone).
  std::error_code ec;
  const fs::path folder(logPath_);
  int64_t largest = 0;
  const std::string baseUp = UpperCase(autoLogBaseName_);
  const std::string extUp = UpperCase(kLogExtension);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string fname = it->path().filename().string();
    std::string up = UpperCase(fname);
    // Matches base + "*" + ".V4LOG".
    if (up.size() < baseUp.size() + extUp.size() || up.compare(0, baseUp.size(), baseUp) != 0 ||
        up.compare(up.size() - extUp.size(), extUp.size(), extUp) != 0)
      continue;
    // The search runs on the upper-case copy and the cuts are made in both strings, so their
    // positions must stay in step. What is left of "AutoLog7.V4LOG" is "7".
    std::string rest = fname;
    const size_t at = up.find(baseUp);
    if (at != std::string::npos) {
      rest.erase(at, baseUp.size());
      up.erase(at, baseUp.size());
    }
    for (size_t p; (p = up.find(extUp)) != std::string::npos;) {
      rest.erase(p, extUp.size());
      up.erase(p, extUp.size());
    }
    largest = std::max(largest, StrToIntDef(rest, 0));
  }
  const int64_t n = largest + 1;
  if (autoLogUseBase_) return (folder / (autoLogBaseName_ + std::to_string(n) + kLogExtension)).string();
  const std::string stem = FormatDateTime("ddd_dd_mmm_hh_nn", Now());
  std::string name = (folder / (stem + kLogExtension)).string();
  // The first free name wins: the plain stem, then "(2)", "(3)" and so on.
  for (int k = 2; fs::exists(name, ec); ++k) name = (folder / (stem + "(" + std::to_string(k) + ").V4LOG")).string();
  return name;
}

// ---------------------------------------------------------------------------
// Event log

void TLogger::OpenEventLog(const std::string &folder) {
  // A log already open is closed first. Any early return below leaves eventLog_ null, and LogEvent
  // then does nothing.
  CloseEventLog();
  std::error_code ec;
  const std::string dir = folder.empty() ? platform::DataFolder() : folder;
  fs::create_directories(dir, ec);
  const std::string name = (fs::path(dir) / kEventLogName).string();
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return;
    if ((st.st_mode & S_IWUSR) == 0) {
      const auto answer = platform::ShowMessage(
          QString::fromStdString(name) + " is a READ-ONLY file.\nDo you wish to clear the READ-ONLY flag???", QString(),
          platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo);
      if (answer != platform::mbYes) return;
      // Only the write permission changes; the file's other bits stay.
      if (::chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return;
    }
  }
  // Opened for reading too, because the last lines are read back below. The file is not truncated
  // on opening, since the lock that shows whether another program is using it comes only
  // afterwards.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Exclusive use: a second program writing the same log is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  // Keep the last lines only.
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  // Holds the offset at which each line begins: "a\nb\n" gives 0 and 2, and the final newline
  // starts no further line.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); i = text.find('\n', i), i = i == std::string::npos ? text.size() : i + 1)
    starts.push_back(i);
  if (starts.size() > size_t(kEventLogLines)) {
    // With five lines too many, this copies from the sixth line on. The file is rewritten through
    // the same descriptor, so the lock is held throughout.
    const std::string kept = text.substr(starts[starts.size() - kEventLogLines]);
    bool ok = ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    size_t done = 0;
    while (ok && done < kept.size()) {
      const ssize_t n = ::write(fd, kept.data() + done, kept.size() - done);
      if (n <= 0)
        ok = false;
      else
        done += size_t(n);
    }
  }
  ::lseek(fd, 0, SEEK_END);
  // From here on the stream owns the descriptor, and fclose closes both. Only when fdopen fails
  // must the descriptor be closed separately.
  eventLog_ = ::fdopen(fd, "a");
  if (!eventLog_) {
    ::close(fd);
    return;
  }
  eventLogName_ = name;
}

void TLogger::CloseEventLog() {
  if (!eventLog_) return;
  std::fclose(eventLog_); // releases the lock with the descriptor
  eventLog_ = nullptr;
}

void TLogger::LogEvent(const std::string &text) {
  if (!eventLog_) return;
  // One line per event, whatever the text holds: names and texts from
  // clients, files and devices must not end it or start a line of their own.
  const std::string line = FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + ", " + EscapeControlChars(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), eventLog_);
  // Flushed after every event, so a crash of the program does not lose lines still held in the
  // stream's buffer.
  std::fflush(eventLog_);
}
