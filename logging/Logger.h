#pragma once
// The data logger: records every message that passes the exchange's log hook
// into a log file set, enforces the disk and file-size limits, continues a
// full log in numbered continuation files, logs by itself when automatic
// logging is on, keeps the head records of every node address, keeps the
// event log "EventLog.txt", and replays logs back into the exchange.
//
// Everything runs on the main thread. Replay steps are paced by a single-shot
// timer on the event loop; the wall clock is platform::ActiveClock(), so tests
// drive the steps themselves (SetExternalSteps) in virtual time.

#include "core/base/NotifyList.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/LogFileReader.h"
#include "logging/LogFileWriter.h"
#include "logging/LogVideo.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class TReplayForm;
class TReplaySettingsLock;
class TWaveFileProcessor;
class TfrmLoggerSetup;

using TOnLogOnEvent = std::function<void(QObject *Sender, const std::string &FileName)>;
using TOnCheckLogOnEvent = std::function<void(QObject *Sender, bool &ok, std::string &FileName)>;
using TOnLogOffEvent = std::function<void(QObject *Sender, const std::string &FileName, int64_t FileSize)>;
using TOnLogEvent = std::function<void(QObject *Sender, TDateTime TimeStamp)>;
using TOnReplayEvent = std::function<void(QObject *Sender, TDateTime TimeStamp)>;
using TOnReplayRecEvent = std::function<void(QObject *Sender, const TConMsg &ConMsg)>;

// The file dialogs of log-on and replay selection.
struct TLogFileDialogRequest {
  bool save = false;     // save dialog (log-on) or open dialog (replay)
  std::string title;     // "Log On", "Select Replay File"
  std::string filter;    // "Log files (*.V4LOG)|*.V4LOG"
  std::string folder;    // initial folder
  std::string fileName;  // proposed name
  std::string extension; // default extension "V4LOG"
};
// Returns true with the chosen full name; false on Cancel.
using TLogFileDialog = std::function<bool(const TLogFileDialogRequest &, std::string &fileName)>;

// Event-log mask bits ("LogEvents"); callers test the bit before LogEvent.
enum TLogEventBits : uint8_t {
  leCentreError = 0x01,
  leComBadSync = 0x02,
  leComBadHeader = 0x04,
  leComTimeOut = 0x08,
  lePingLost = 0x10,
  leLanReset = 0x20,
  leHeadVersion = 0x40,
  leProfilerSync = 0x80,
};

class TLogger : public TExchangeLogger {
  Q_OBJECT
  Q_PROPERTY(bool UseRegistry READ UseRegistry WRITE SetUseRegistry)

public:
  // Limits of the log and of the video files beside it.
  static constexpr int64_t kMinLogLimit = 100000;
  static constexpr int64_t kMinFreeSpace = 100000;
  static constexpr int64_t kAviSizeLimit = 1990000000;
  static constexpr int64_t kLogSizeLimit = 19900000000;
  static constexpr int kEventLogLines = 500;
  static constexpr const char *kCaption = "Drosna Logger";
  static constexpr const char *kEventLogName = "EventLog.txt";

  explicit TLogger(QObject *owner = nullptr);
  ~TLogger() override;

  // --- Wiring ---
  bool UseRegistry() const { return useRegistry_; }
  void SetUseRegistry(bool v) { useRegistry_ = v; }
  TRegistryCtrl *RegCtrl() const { return regCtrl_; }
  void SetRegCtrl(TRegistryCtrl *v) { regCtrl_ = v; }
  TConExchange *Connection() const { return connection_; }
  // Registers this logger with the exchange (and leaves the old one).
  void SetConnection(TConExchange *v);
  ::TTimerList *TimerList() const { return timerList_; }
  void SetTimerList(::TTimerList *v);
  // After the wiring: loads the settings, attaches to the exchange and the
  // shared tick.
  void Loaded();

  // --- Exchange hooks ---
  bool IsLogging() const override { return writer_.IsOpen(); }
  bool IsReplaying() const override { return reader_.IsOpen(); }
  int ReplayFormat() const override { return IsReplaying() ? reader_.Version() : kLogVersion; }
  void LogRecord(const TConMsg &msg) override;
  void StoreVersionRecord(TNodes address, const TConMsg &rec) override;
  void StoreBBUserRecord(TNodes address, const TConMsg &rec) override;
  // Log plus index size while logging; the replayed file's size while
  // replaying; otherwise 0.
  int64_t LogFileSize() const;

  // --- Settings ---
  void LoadSettings();
  void SaveSettings();
  // Where logs go until the operator chooses a folder: "Logs" in the data
  // folder, never the folder the program happened to be started from. It is
  // made when a log or a file dialog first needs it.
  static std::string DefaultLogFolder();
  const std::string &LogPath() const { return logPath_; }
  void SetLogPath(const std::string &v);
  const std::string &AutoLogBaseName() const { return autoLogBaseName_; }
  void SetAutoLogBaseName(const std::string &v);
  bool AutoLogOn() const { return autoLogOn_; }
  void SetAutoLogOn(bool v);
  bool AutoLogUseBase() const { return autoLogUseBase_; }
  void SetAutoLogUseBase(bool v) { autoLogUseBase_ = v; }
  bool YerkF7On() const { return yerkF7On_; }
  void SetYerkF7On(bool v) { yerkF7On_ = v; }
  int32_t MaxSize() const { return maxSize_; }
  void SetMaxSize(int32_t v);
  int32_t LogSafetyMargin() const { return safetyMargin_; }
  void SetLogSafetyMargin(int32_t v) { safetyMargin_ = EnsureMargin(v); }
  bool UseUTCTime() const { return useUTCTime_; }
  void SetUseUTCTime(bool v) { useUTCTime_ = v; }
  int32_t ReplaySpeed() const { return replaySpeed_; }
  void SetReplaySpeed(int32_t v);
  // While held, replay steps follow each other without a pause (the lines of
  // one multibeam ping); the stored replay speed is left alone. Run time
  // only: cleared when a replay starts or ends, never saved.
  bool ReplayPacingHeld() const { return replayPacingHeld_; }
  void SetReplayPacingHeld(bool held) { replayPacingHeld_ = held; }
  uint8_t LogEvents() const { return logEvents_; }
  void SetLogEvents(uint8_t v) { logEvents_ = v; }
  bool WantsEvent(uint8_t bit) const { return (logEvents_ & bit) != 0; }
  // Five comma fields: LogPath, AutoLogBaseName, AutoLogOn ("0"/"1"),
  // MaxSize, ReplaySpeed.
  std::string GetLogInfo() const;
  void SetLogInfo(const std::string &text);

  // --- Windows ---
  // The main window: owner of the replay window, parent of the dialogs.
  QWidget *MainWindow() const { return mainWindow_; }
  void SetMainWindow(QWidget *w) { mainWindow_ = w; }
  // Shows the setup dialog modally; SetLogInfo refreshes it while it is open.
  void ShowSetup();
  TfrmLoggerSetup *SetupForm() const;

  // --- Logging ---
  void LogOnDialog();
  void LogOn(const std::string &name);
  void LogOff();
  void TimerTick();
  std::string NextAutoLogName();
  // The size limit for a volume with `freeBytes` free (64-bit arithmetic).
  int64_t ComputeLimit(int64_t freeBytes) const;
  const std::string &LogFileName() const { return logName_; }
  int64_t SizeLimit() const { return limit_; }
  int ContinuationCount() const { return contCount_; }
  // Records that reached the kernel: the writer gathers records and writes
  // them at the end of each turn of the event loop; this writes them now.
  void FlushLog();
  const TLogNodeTables &NodeTables() const { return tables_; }

  // Set by the shell once the main window exists; automatic names need it.
  bool MainWindowReady() const { return mainWindowReady_; }
  void SetMainWindowReady(bool v) { mainWindowReady_ = v; }
  TLogFileDialog FileDialog; // the dialogs; QFileDialog when empty

  // --- Video and multibeam ---
  // The video recorder (not owned; none: no video beside the logs).
  TLogVideo *Video() const { return video_; }
  void SetVideo(TLogVideo *video) { video_ = video; }
  bool IsNewVideo() const { return isNewVideo_; }
  void SetIsNewVideo(bool v) { isNewVideo_ = v; }
  bool SonTargetSectorOn() const { return sonTargetSectorOn_; }
  void SetSonTargetSectorOn(bool v) { sonTargetSectorOn_ = v; }
  // Multibeam data has been logged or replayed since the log opened.
  bool HasMultiBeam() const { return hasMultiBeam_; }
  void SetHasMultiBeam(bool v) { hasMultiBeam_ = v; }

  TNotifyList &VideoFrameNotifyList() { return videoFrameList_; }
  TNotifyList &VideoFrame2NotifyList() { return videoFrame2List_; }
  TNotifyList &LogStateNotifyList() { return logStateList_; }
  TNotifyList &ReplayFileChangedNotifyList() { return replayFileChangedList_; }
  // Told after every replayed record: for recordings that follow the replay
  // by time alone, beside whatever video lies beside the log.
  TNotifyList &ReplayRecordNotifyList() { return replayRecordList_; }

  // --- Event log ---
  // Opens "EventLog.txt" in the program's data folder (kept to its last 500
  // lines); `folder` overrides the folder (tests).
  void OpenEventLog(const std::string &folder = std::string());
  void CloseEventLog();
  void LogEvent(const std::string &text);
  bool EventLogOpen() const { return eventLog_ != nullptr; }
  const std::string &EventLogName() const { return eventLogName_; }

  // --- Replay ---
  bool SelectReplayFile();
  void SelectAndReplay();
  void ReplayFile(const std::string &name);
  void ReplayFromFile(const std::string &name);
  void HandleReplay();
  void ReplayRecord(int32_t index);
  void ReplayOff();
  void CloseReplayForm();
  // Store the flag, fire OnCont, OnPause or OnSync, and set the attached
  // check box.
  void SetLoop(bool v);
  void SetPause(bool v);
  void SetSync(bool v);
  // The interval the operator sets without Sync: held to the least and most
  // a step may wait while a replay runs, from the moment it is set.
  void SetReplayInterval(int32_t ms);
  // The replay window's check boxes (none to detach); attaching applies the
  // current flag.
  void AttachLoopBox(QCheckBox *box);
  void AttachPauseBox(QCheckBox *box);
  void AttachSyncBox(QCheckBox *box);
  // The replay window while a replay runs, and where it was last left.
  TReplayForm *ReplayForm() const;
  QPoint ReplayFormPosition() const { return QPoint(position_[0], position_[1]); }
  bool Loop() const { return loop_; }
  bool Paused() const { return pause_; }
  bool Sync() const { return sync_; }
  bool SyncEnabled() const { return !hasAudio_; }
  bool HasAudio() const { return hasAudio_; }
  bool HasVideo() const { return hasVideo_; }
  bool HasVideo2() const { return hasVideo2_; }
  bool ReplayActive() const { return replayActive_; }
  int32_t CurrentRecord() const { return current_; }
  // The first bytes of the current record (length, stamp, source, dest).
  const TLogRecordHead &CurrentRecordHead() const { return currentHead_; }
  // A time within the replayed log's start - 10000 days .. end + 10000 days.
  bool InTimeWindow(TDateTime t) const;
  uint32_t ReplayRecordCount() const { return reader_.RecordCount(); }
  int64_t CurrentVideoFrame() const { return videoFrame_; }
  // The frame of a recording of `frameCount` frames that spans the replayed
  // log, at the current record's time: its share of the log's time span
  // times the frames (0 outside the log's times or for a log without a
  // span). The first video's interpolated index is this for its file.
  int64_t InterpolatedVideoFrame(int64_t frameCount) const;
  int64_t AviFrameCount() const { return aviFrameCount_; }
  const std::string &ReplayFileName() const { return replayName_; }
  const std::string &FirstFileName() const { return firstFileName_; }
  const std::string &ReplayAviName() const { return replayAviName_; }
  const std::string &ReplayAviName2() const { return replayAviName2_; }
  const std::string &ChainBase() const { return chainBase_; }
  bool Chained() const { return chain_; }
  std::string NextChainFileName() const;
  TWaveFileProcessor *WaveProcessor() const { return wave_.get(); }
  const TLogFileReader &Reader() const { return reader_; }

  // One step of the replay pacer: the step the timer runs. With external
  // steps the timer is never armed and the caller (a test) runs the steps.
  void ReplayStep();
  void SetExternalSteps(bool external) { externalSteps_ = external; }
  // The replay window starts the steps when it is shown and stops them when
  // it closes.
  void StartReplaySteps();
  void StopReplaySteps();
  // Audio beside the replayed log: stop, and resume at the current record.
  void StopAudio();
  void ResumeAudio();
  // The wait armed before the next step (ms), -1 when none is armed.
  int NextStepInterval() const { return nextInterval_; }

  // --- Events ---
  TOnLogOnEvent OnLogOn;
  TOnCheckLogOnEvent OnCheckLogOn;
  TOnLogOffEvent OnLogOff;
  TOnLogEvent OnLog;
  TOnReplayEvent OnReplay;
  TNotifyEvent OnReplayOpen, OnReplayStart, OnReplayClose, OnReplayFinish;
  TNotifyEvent OnPause, OnCont, OnSync;
  TNotifyEvent OnLogInfoChanged;
  TOnReplayRecEvent OnLogReplayRecord;

private:
  // Makes the log folder when it is the default one and missing.
  void EnsureDefaultLogFolder() const;
  static int32_t EnsureMargin(int32_t v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }
  void InfoChanged();
  // Tells every node of every address (except 253 when asked) the state.
  void TellNodes(int state, bool skip253);
  void StartLogFile();
  void TakeHeadRecords(TNodes address, TBasicConExchange &exchange);
  void StopWithWarning(const char *text);
  // The installed file dialog, else the toolkit's own.
  bool RunFileDialog(const TLogFileDialogRequest &r, std::string &fileName) const;
  // A warning box over the other windows; a modeless one does not wait.
  void Warn(const std::string &text, bool modeless = false);
  // Why a replay did not start or goes on without its settings: a warning
  // box and a line in the event log.
  void ReplayWarning(const std::string &text);
  int64_t FreeSpaceOf(const std::string &folder) const;
  void ArmFlush();
  // True when the log's volume is below the free-space minimum (see the
  // definition for how often the volume is asked).
  bool FreeSpaceLow(size_t recordBytes);

  // Replay helpers.
  bool OpenReplayFile();
  void FindVideo();
  void FindChain(const std::string &chosen);
  void Pace(const TLogRecordHead &head);
  // In Sync: whether the record's time has come on the wall clock, and the
  // step's hand-over of every further record whose time has come.
  bool IsDue(const TLogRecordHead &head) const;
  void ReplayDueRecords();
  void Dispatch(const TLogRecordHead &head, uint32_t index);
  void ClearPacing();
  void ArmStep();
  void StartAudio();
  void AudioRefused(const std::string &reason);
  void CloseReplayFile();
  void DropSnapshotFile();

  bool useRegistry_ = true;
  TLogVideo *video_ = nullptr;
  bool isNewVideo_ = false;
  bool sonTargetSectorOn_ = false;
  bool hasMultiBeam_ = false;
  QPointer<TRegistryCtrl> regCtrl_;
  QPointer<TConExchange> connection_;
  QPointer<::TTimerList> timerList_;
  TTimerClient *timerClient_ = nullptr;

  std::string logPath_;
  std::string autoLogBaseName_ = "AutoLog";
  bool autoLogUseBase_ = true;
  bool autoLogOn_ = false;
  bool yerkF7On_ = false;
  int32_t maxSize_ = 0;
  int32_t safetyMargin_ = 10;
  bool useUTCTime_ = false;
  int32_t replaySpeed_ = 0;
  bool replayPacingHeld_ = false;
  uint8_t logEvents_ = 0;
  bool mainWindowReady_ = false;

  int64_t freeAtLogOn_ = 0;
  // The last measurement of the log volume's free space, when it was taken
  // and what has been logged since.
  std::string logFolder_;
  int64_t freeMeasured_ = 0;
  int64_t freeMeasuredAtNs_ = 0;
  bool freeMeasuredValid_ = false;
  int64_t loggedSinceMeasure_ = 0;
  int64_t limit_ = 0;
  std::string logName_;
  std::string contBase_;
  int contCount_ = 1;
  TLogFileWriter writer_;
  TLogNodeTables tables_;
  QTimer flushTimer_;

  std::FILE *eventLog_ = nullptr;
  std::string eventLogName_;

  TNotifyList videoFrameList_, videoFrame2List_, logStateList_, replayFileChangedList_, replayRecordList_;

  // Replay state.
  TLogFileReader reader_;
  std::string replayName_, firstFileName_, replayAviName_, replayAviName2_, audioName_;
  std::string snapshotFile_;
  // Held while the replay's settings may stand in the store, so that no
  // other start of the program takes them for a killed replay's.
  std::unique_ptr<TReplaySettingsLock> snapshotLock_;
  std::string chainBase_;
  std::string savedRegPath_;
  int32_t current_ = -1;
  int32_t minInterval_ = 2;
  int64_t wallRef_[2] = {0, 0}; // wall-clock ms (0: not set); [1] for node 150
  TDateTime recRef_[2] = {0, 0};
  bool loop_ = false, pause_ = false, sync_ = false;
  bool chain_ = false, fileChanged_ = false, snapshotImported_ = false;
  bool replayActive_ = false; // the replay "window" exists
  bool hasVideo_ = false, hasVideo2_ = false, hasAudio_ = false, audioRefusalSaid_ = false;
  int64_t aviFrameCount_ = 0, videoFrame_ = 0;
  std::unique_ptr<TWaveFileProcessor> wave_;
  const uint8_t *audioData_ = nullptr;
  uint32_t audioSize_ = 0;
  int64_t audioSteps_ = 0;
  QTimer stepTimer_;
  bool externalSteps_ = false;
  int nextInterval_ = -1;
  int32_t position_[2] = {0, 0}; // replay window left, top
  // The folder of the log replayed last: where the next Select Replay File
  // dialog opens and a chain's next file is looked for. The log folder is
  // the operator's, and a replay leaves it (and the stored replay speed,
  // which its pacing changes) as it found it.
  std::string replayFolder_;
  int32_t replaySpeedBefore_ = 0;
  TLogRecordHead currentHead_{};
  QPointer<QWidget> mainWindow_;
  QPointer<TReplayForm> replayForm_;
  QPointer<TfrmLoggerSetup> setupForm_;
  QPointer<QCheckBox> loopBox_, pauseBox_, syncBox_;
};
