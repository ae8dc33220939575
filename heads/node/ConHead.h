#pragma once
// The head node: one instrument head on the message exchange. It receives
// every message the exchange delivers to its address, decodes the replies
// that all heads share, keeps the head's identity records, joins multi-part
// data again, hands data to the logger through the exchange's hooks and
// raises one event per reply kind. Sonar, profiler, sensor and programming
// nodes derive from it and override its virtual operations.
//
// Record bodies are handed to the events as byte spans into the received
// (or reassembled) message: they are valid for the duration of the call.

#include "core/base/ProgramImage.h"
#include "core/base/SysDefs.h"
#include "core/exchange/ConHeadBase.h"
#include "core/exchange/LanProcessor.h"
#include "heads/node/UserCfgDialog.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class TConHead;
class TFastScanProcessor;
class TPrgRun;
class TStatusForm;

// Programming acknowledge (body of reply type 5).
struct TPrgReplyRec {
  uint8_t Code = 0;    // 1 erase done, 2 block programmed, 5 run ended, 6 erase progress, 7 refused
  uint16_t Number = 0; // sector or block acknowledged
  bool operator==(const TPrgReplyRec &) const = default;
};

// The head clock record (body of reply type 86): packed BCD seconds,
// minutes, hours, day of week (1 = Sunday, plain), day, month, year - 2000.
using TV4DateTime = TBcdDateTimeRec;

using THeadClientEvent = std::function<void(TConHead *Sender, TNodes nd)>;
using THeadBodyEvent = std::function<void(TConHead *Sender, TNodes nd, ByteSpan Body)>;
using THeadDataEvent = std::function<void(TConHead *Sender, TNodes nd, const TConMsg &ConMsg)>;
using THeadVersionEvent = std::function<void(TConHead *Sender, TNodes nd, const TVersionInfo &Ver)>;
using THeadAuxEvent = std::function<void(TConHead *Sender, TNodes nd, const std::string &Aux)>;
using THeadPrgAckEvent = std::function<void(TConHead *Sender, TNodes nd, const TPrgReplyRec &PrgAck)>;
using THeadPrgProgressEvent = std::function<void(TConHead *Sender, TNodes nd, uint16_t curr)>;
using THeadPrgInfoEvent =
    std::function<void(TConHead *Sender, TNodes nd, const std::string &s, uint16_t pmin, uint16_t pmax)>;
using THeadFpgaTestDataEvent =
    std::function<void(TConHead *Sender, TNodes nd, ByteSpan TestData, const std::vector<uint16_t> &Data)>;
using THeadBinPathEvent = std::function<void(TConHead *Sender, TNodes nd, std::string &BinPath)>;
using THeadDateTimeEvent =
    std::function<void(TConHead *Sender, TNodes nd, const TV4DateTime &V4DateTime, TDateTime DateTime)>;
using TAdcEvent = std::function<void(TConHead *Sender, ByteSpan Adc)>;
using THeadSenderEvent = std::function<void(TConHead *Sender)>;

// The head types of the hubs (13, 19, 27, 48): a hub's links restart after
// a configuration edit, and only the service mode sets its baud rates.
bool IsHubHeadType(uint8_t headType);

class TConHead : public TConHeadBase {
  Q_OBJECT
  Q_PROPERTY(bool AutoGetData READ AutoGetData WRITE SetAutoGetData)
  Q_PROPERTY(bool StopLoadSettings READ StopLoadSettings WRITE SetStopLoadSettings)

public:
  explicit TConHead(QObject *owner = nullptr);
  ~TConHead() override;

  // --- Overrides of the node base ---
  // Switching off first aborts an open configuration dialog.
  void SetActive(bool value) override;
  // Counts silent ticks; every third one is a time-out.
  void Tick() override;
  void Touch() override;
  // The list of the node's address changed (MasterChanged).
  void ConNodeListChanged(TNodes nd) override;
  void SetNode(TNodes value) override;
  void Write(const TConMsg &msg) override;
  // Forgets the configuration (not while a log replays).
  void Invalidate(TNodes nd) override;
  void GetBBUserRec(TConMsg &rec) override;
  void GetVersionRec(TConMsg &rec) override;
  // Integer, Boolean and bit-word property objects travel as decimal
  // numbers; other names as the node base handles them.
  std::string GetRemoteProperty(const std::string &name) override;
  bool SetRemoteProperty(const std::string &name, const std::string &value) override;
  // Bit 0: the charger board of the head's latest status alive.
  uint8_t ConfigState() const override { return StatusAlive[9]; }

  // --- Operations descendants override ---
  virtual bool CheckParamsValid();
  virtual void Alive(const TConMsg &msg, ByteSpan body);
  virtual void BBUser(const TConMsg &msg, ByteSpan body);
  virtual void Version(const TConMsg &msg, ByteSpan body);
  virtual void Aux(const TConMsg &msg, ByteSpan body);
  virtual void FpgaVersion(const TConMsg &msg, ByteSpan body);
  virtual void FpgaCalibrate(const TConMsg &msg, ByteSpan body);
  virtual void GenericData(const TConMsg &msg, ByteSpan body);
  virtual void PreprocessHeadData(TConMsg &msg) { (void)msg; }
  // A complete head-data reply; descendants may change it in place before
  // it is logged and shown.
  virtual void HeadData(TConMsg &msg);
  virtual void SpectrumData(const TConMsg &msg) { (void)msg; }
  virtual void TestData(const TConMsg &msg) { (void)msg; }
  virtual void FpgaTestData(const TConMsg &msg);
  virtual void ReplayData(const TConMsg &msg) { (void)msg; }
  // Sends the queued aux texts, the responder trigger and the stored
  // configuration (master only).
  virtual void FlushPending();
  virtual void DoParams();
  virtual void DoGain();
  virtual void DoTalmiraParams();
  virtual void DoVParams();
  // Sends the data request to the link side (master only, unless
  // SuppressSendData is set).
  virtual void SendData();

  // Decodes a user-configuration record (250 bytes; a shorter one reads as
  // zeros beyond its end): classification, capabilities, clocks, the
  // length word, and the configuration becomes valid with its parameters
  // pending.
  virtual void ProcessBBUser(ByteSpan body);
  // The status alive of a responder head.
  virtual void StatusAliveReceived(const TConMsg &msg, ByteSpan body);
  // Code read-out replies, handed to the read-out run.
  virtual void HeadCodeInfo(const TConMsg &msg, ByteSpan body);
  virtual void HeadCodeData(const TConMsg &msg, ByteSpan body);
  // Every second tick while a read-out runs or a sector programming is
  // armed: the read-out's retries, or the start of the programming.
  virtual void CodeWorkTick();
  // Keeps a text for the head's aux port (sent by FlushPending); only the
  // master sends to its head.
  virtual void QueueAuxString(const std::string &text);

  // --- Start-up, time-out and mastership ---
  // Forgets the configuration; the master reboots the head at nd (unless
  // NoReboot) and reports a time-out.
  void ResetHead(TNodes nd);
  void Reboot() { ResetHead(Node()); }
  // The exchange changed the node's address list: mastership gained reboots
  // the head, mastership kept hands the cached records to the new slaves.
  void MasterChanged(TNodes nd);
  void ResetTimeout() {
    SilentTicks = 0;
    TimedOut = false;
  }
  // Clock arithmetic of the configuration dialogs.
  uint16_t ClockDivider(uint32_t rate) const;
  uint32_t SampleSetup(uint8_t factor, uint32_t &count, uint16_t &divider, double span) const;

  // --- Commands ---
  // When master, sends msg through the exchange to the link side (255).
  void SendToLink(const TConMsg &msg);
  // A 15-byte command of the given type to the head at nd, to the link side.
  void SendCommand(uint8_t type, TNodes nd);
  void SendHeadCommand(uint8_t type) { SendCommand(type, Node()); }
  void GetVersion();
  void GetBBUser();
  void GetDateTime();
  void DoCalibrate();
  void DoZeroCalibrate();
  void SetDateTime(TDateTime time);
  // Up to 101 characters to the head's aux port (master only).
  void SendAuxString(const std::string &text);
  void QueueResponderTrigger() { ResponderTriggerPending = true; }
  void SendResponderTrigger() { SendHeadCommand(mtResponderPing); }
  void RequestUserConfigSend() {
    if (ConfigValid) UserCfgSendPending = true;
  }
  // The stored record back to the head, as long as its length word (or the
  // board and head type) says; never more than the 250 record bytes, and
  // nothing when that leaves no record at all.
  void SendStoredUserConfig();
  // A record to the head at nd, its length by the record's own board and
  // head type.
  void SendUserConfig(TNodes nd, ByteSpan record);
  // The total length of a user-configuration message for a record; 0 when
  // the record's length word and type give no usable message.
  static uint16_t UserCfgMsgLength(ByteSpan record, uint8_t boardType);

  // --- Parameter batching ---
  void SetAutoSend(bool on);
  void BeginParamUpdate();
  void EndParamUpdate();

  // --- Configuration editing ---
  // Opens the device dialog of the head (asking first unless in service
  // mode) and, on acceptance, hands the edited record to the programming.
  void EditUserConfig();
  // Shows a dialog of the class modally with the head's records; `done`
  // gets whether the operator accepted (and the node has adopted the
  // edited record). Hubs whose links change wait 3000 ms first.
  void ShowUserConfigDialog(TUserCfgDialogClass cls, std::function<void(bool accepted)> done);
  void AbortModalDialog();
  // Programs the node's configuration record into the head (blocks 768 and
  // 769 of older heads; sector 255 of newer ones) and resets the head once
  // it is in. Results come as events (OnPrgInfo, OnPrgProgress, OnPrgAck)
  // and the reset.
  virtual void ProgramUserConfig();
  virtual void ProgramUserConfigBlocks();
  // The same programming for a caller that must know how it ended: done
  // gets the result; false when it could not start.
  bool ProgramUserConfigThen(std::function<void(bool ok)> done);
  // The configuration dialogs' pass-throughs: read the head's program code
  // out into a file, or program it from one (see the programming runs
  // below, which these start without a done callback).
  virtual void StartCodeReadout(const std::string &fileName);
  virtual void RequestCodeProgramming(const std::string &fileName);
  // Makes the configuration dialogs: the program's own dialog of each
  // board (heads/dialogs/CfgDialogs.h) unless the owner gives another.
  TUserCfgDialogFactory CfgDialogFactory;
  // The firmware folder: "BinFilePath" under "System", else "BinFiles" in the
  // data folder; OnUseBinPath may replace it. Ends with a delimiter.
  std::string GetBinFilePath();
  uint8_t GetBoardType() const;
  std::string GetBoardName() const;
  TVersionInfo VersionInfo() const {
    return TVersionInfo::FromBytes(ByteSpan(VersionRec.data(), VersionRec.size()), kMsgHdrLen);
  }
  ByteSpan UserCfg() const { return ByteSpan(BBUserRec.data() + kMsgHdrLen, kBBUserRecLen - kMsgHdrLen); }
  static std::string IPToStr(uint32_t address);

  // --- Flash programming and code read-out (ConHeadFlash.cpp) ---
  // Each operation starts a programming run and answers whether it started;
  // a refusal says why through OnPrgInfo. done, when given, is called once
  // with the result when the started run ends. A head runs one programming
  // at a time. Waits are timers: nothing blocks.
  using TPrgDone = std::function<void(bool ok)>;
  // Erases sectors of a block-programmed flash, each acknowledged in turn.
  bool EraseSectors(TNodes nd, uint16_t first, uint16_t count, TPrgDone done = {});
  // The program code from the head's registered firmware file, checked
  // before anything is erased (it must exist, fit, and be made for the
  // head's board; interactive, the operator is asked, for a head programmed
  // by sectors with the file's size and the sectors it takes). Heads
  // programmed by sectors take their head-code file at the next code tick
  // and read it back to compare. Older heads cannot be read back: once the
  // blocks are in, the run restarts the head and waits for the version it
  // reports (the restart check: the head runs and holds the header that was
  // written). Either way the result comes at the end, with the head
  // restarted on success.
  bool ProgramHeadCode(bool interactive, TPrgDone done = {});
  // The version record into sector 254 (heads programmed by sectors); the
  // head is reset once it is in.
  bool ProgramVersionRecord(const TVersionInfo &version, TPrgDone done = {});
  // A new node address or board type: as a version record, with the whole
  // code, or as a version message, by the kind of head. The caller resets the
  // head after success.
  bool ProgramNodeAddress(TNodes newNode, TPrgDone done = {});
  bool ChangeBoardType(uint8_t boardType, TPrgDone done = {});
  // A bootstrap image (format 1, at most one sector) staged from block 768;
  // then, when the operator agrees, the head copies it into place.
  bool ProgramBootCopy(const std::string &file, TPrgDone done = {});
  // Arms the sector programming of a head-code file for the next code tick
  // (the one-argument form, the configuration dialogs', asks the operator
  // first).
  void RequestCodeProgramming(const std::string &file, TPrgDone done);
  // A programming armed for the code tick ends as a failure with the text.
  void DisarmCodeProgramming(const std::string &text);
  // Reads a newer head's code into a file (written whole, beside it, then
  // renamed over it; an existing file only when the operator agrees).
  bool StartCodeReadout(const std::string &file, TPrgDone done);
  // Raises OnPrgAck with code 5 (0 after program code, 1 after a record).
  void SignalProgrammingDone(uint16_t n);
  std::string GetBinFileName();
  void SetBinFileName(const std::string &name);
  std::string GetHdFileName();
  bool BinFileExists();
  bool HdFileExists();
  // Milliseconds between the blocks of a sector.
  int SectorPaceMs() const;
  // The restart check of an older head's code programming: pending from the
  // restart until the head reports its version (or the wait runs out).
  enum class TRestartCheck : uint8_t { None, Pending, Passed, Failed };
  TRestartCheck RestartCheck = TRestartCheck::None;
  // Milliseconds a restarted head has to report its version.
  static constexpr int kRestartCheckWaitMs = 20000;
  // A code programming changed the head's flash and no run has completed
  // it since: the first blocks may hold the new header over erased code,
  // so the head is not taken as holding its file's code (FirmwareMatches
  // stays false) whatever its version reports, until a run succeeds. Kept
  // in the settings too (kCodeUnfinishedSection, a Boolean named by the
  // node's address), so that every head node of the node, in another
  // window or after a restart of the program, knows it.
  bool CodeUnfinished = false;
  static constexpr const char *kCodeUnfinishedSection = "System\\CodeUnfinished";
  void SetCodeUnfinished(bool on);
  // The flag, or what the settings say of the node.
  bool CodeUnfinishedKnown();

  // --- FPGA programming and Intel-hex images (ConHeadFpga.cpp) ---
  bool EraseFlashOrFpga(uint8_t device, TPrgDone done = {});
  // Programs an image from memory: erase, user code (the date), blocks and
  // the end marker.
  bool ProgramFlashOrFpga(std::vector<uint8_t> image, uint8_t device, TPrgDone done = {});
  bool ProgramFlashOrFpga(const std::string &file, uint8_t device, TPrgDone done = {});
  bool ProgramUserCode(uint32_t code, uint8_t device, TPrgDone done = {});
  // An Intel-hex file of the firmware folder, loaded and checked before
  // anything is erased.
  bool ProgramFpgaFromHex(const std::string &name, uint8_t device, bool confirm, TPrgDone done = {});
  bool ProgramFpga(bool confirm, TPrgDone done = {});
  bool ProgramDaughterFpga(TPrgDone done = {});
  // Asks a multibeam head to program its FPGA stage (value).
  bool StartTalmiraFpga(uint32_t value, bool confirm);
  // Loads HexImage; false (with HexError) when the file cannot be read
  // exactly.
  bool LoadIntelHex(const std::string &path);
  // Whether the image of an Intel-hex file is what an FPGA version record
  // (14 bytes) reports: its block count and 16-bit sum.
  bool CompareFpgaFile(ByteSpan version, const std::string &name);
  bool CheckFpgaFile();
  bool CheckDaughterFpgaFile();
  std::string GetFpgaFileName();
  std::string GetBFFpgaFileName();
  std::string GetDAFpgaFileName();
  std::string GetDaughterFpgaFileName();
  void SetFpgaFileName(const std::string &name);
  bool FpgaFileExists();
  bool BFFpgaFileExists();
  bool DaughterFpgaFileExists();
  // The programming date as the user code: the digits ddmmyyyy as hex.
  static uint32_t DateUserCode(TDateTime date);

  // --- Status window (StatusForm.h) ---
  // Shows the head's status window (modal; no nested loop).
  void ShowStatus();

  bool AutoGetData() const { return autoGetData_; }
  void SetAutoGetData(bool value) { autoGetData_ = value; }
  bool StopLoadSettings() const { return stopLoadSettings_; }
  void SetStopLoadSettings(bool value) { stopLoadSettings_ = value; }

  // --- State (as the protocol work and descendants read it) ---
  std::unique_ptr<TLanProcessor> LanProc;
  std::unique_ptr<TLanProcessor> ZoomLanProc;
  std::unique_ptr<TFastScanProcessor> FastScan;
  std::array<uint8_t, kVersionRecLen> VersionRec{};
  std::array<uint8_t, 29> FpgaVersionRec{};
  std::array<uint8_t, 66> FpgaCal{};
  std::array<uint8_t, kBBUserRecLen> BBUserRec{};
  bool ConfigValid = false;
  bool FirmwareMatches = false;
  bool FpgaVersionValid = false;
  bool FpgaFileMatches = false;
  std::array<uint8_t, 11> StatusAlive{};
  bool StatusAlivesSeen = false;
  TPrgReplyRec PrgAck;
  TConMsg CmdMsg;
  TConMsg AuxMsg;
  TConMsg SendDataMsg;
  TConMsg LinkSearchAckMsg;
  bool AutoSend = false;
  std::vector<bool> AutoSendStack;
  // Classification (board type, and for board type 15 the head type).
  bool IsDigitalSonar = false;
  bool IsEchoSounder = false;
  bool IsDoppler = false;
  bool IsDigitalPositioning = false;
  bool IsHub = false;
  bool IsGenTransponder = false;
  bool UsesFixedClock = false;
  bool IsMultibeam = false;
  bool IsType33 = false;
  bool UsesSectorProgramming = false;
  bool IsDigitalBathy = false;
  bool IsV4SonarBoard = false;
  bool IsTransponderBoard = false;
  // Capabilities read from the record.
  bool HasTilt = false;
  bool SingleFrequency = true;
  bool FullDuplex = true;
  bool InterleaveCapable = false;
  bool DaughterFpgaValid = false;
  bool DaughterFpgaMatches = false;
  std::array<uint8_t, 14> DaughterFpgaVersion{};
  int32_t UnconfiguredAlives = 0;
  int32_t SilentTicks = 0;
  bool TimedOut = false;
  bool WasMaster = false;
  bool NoReboot = false;
  bool ReadoutActive = false;
  bool ProgrammingActive = false;
  // The data-request pause: while set, SendData sends nothing, so the head
  // stops sending data; the next alive of the idle head asks again once it
  // is cleared. The windows' master lamp pauses and resumes through it, and
  // shows it through OnPauseChanged whoever changed it.
  bool SuppressSendData = false;
  bool Paused() const { return SuppressSendData; }
  void SetPaused(bool on);
  bool ParamsPending = false;
  std::deque<std::string> AuxQueue;
  bool ResponderTriggerPending = false;
  bool UserCfgSendPending = false;
  // The configuration dialog while it is shown.
  TUserCfgDialog *CfgDialog = nullptr;
  bool LogSuppressed = false;
  // Programming and read-out state.
  TPrgRun *PrgRun = nullptr; // the run in progress
  std::string CodeFileName;
  bool CodeProgArmed = false;
  std::string ReadoutFileName;
  std::array<uint8_t, 7> ReadoutInfo{};
  std::vector<uint8_t> ReadoutImage;
  uint8_t ReadoutSector = 0;
  int ReadoutRetries = 0;
  std::array<bool, 16> BlockReceived{};
  int TickPhase = 0;
  std::vector<uint8_t> HexImage;
  std::string HexError;
  bool HexChecksumFailed = false;
  // The head's FPGA versions are compared with their files (the programming
  // node's heads do).
  bool FpgaFileChecks = false;
  // The status window while it is open.
  QPointer<TStatusForm> StatusForm;
  uint32_t SecondClock = 101000000;
  uint32_t BaseClock = 50500000;
  uint16_t MinDivider = 18;

  // --- Events ---
  THeadDataEvent OnData;
  THeadBodyEvent OnScanData;
  THeadClientEvent OnParams;
  THeadClientEvent OnTalmiraParams;
  THeadClientEvent OnVParams;
  THeadClientEvent OnGain;
  THeadVersionEvent OnVersion;
  THeadBodyEvent OnFpgaVersion;
  THeadBodyEvent OnFpgaCalibrate;
  THeadFpgaTestDataEvent OnFpgaTestData;
  THeadBodyEvent OnAttitudeData;
  THeadBinPathEvent OnUseBinPath;
  THeadBodyEvent OnBBUser;
  THeadBodyEvent OnAlive;
  THeadAuxEvent OnAux;
  THeadClientEvent OnUnitChange;
  THeadSenderEvent OnImperialMetricChange;
  THeadSenderEvent OnBeaconStringChange;
  THeadClientEvent OnMaster;
  THeadClientEvent OnTimeout;
  TAdcEvent OnAdc;
  THeadClientEvent OnInvalidate;
  THeadPrgAckEvent OnPrgAck;
  THeadPrgProgressEvent OnPrgProgress;
  THeadPrgInfoEvent OnPrgInfo;
  THeadClientEvent OnPerformance;
  THeadBodyEvent OnGenericData;
  THeadDateTimeEvent OnDateTime;
  THeadBodyEvent OnTalmiraStatus;
  // The data-request pause was set or cleared (SetPaused).
  THeadSenderEvent OnPauseChanged;

private:
  friend class TPrgRun;
  void Dispatch(const TConMsg &msg);
  bool StartPrgRun(TPrgRun *run);
  void PrgRunEnded(TPrgRun *run);
  bool PrgRefused(const std::string &text);
  bool CanProgram();
  void ProgramCodeSectors();
  bool ChangeIdentity(const TVersionInfo &copy, bool nodeAddress, TPrgDone done);
  bool FirmwareFileExists(const std::string &name);
  // The operator's go-ahead for sector programming of a file: false (and
  // said why) when the file is missing, empty or larger than the code area,
  // or the operator declines.
  bool ConfirmCodeSectors(const std::string &path);
  std::string GenericFpgaName(const char *value);
  void HeadDataPart(const TConMsg &msg);
  void PartsOf(const TConMsg &msg, void (TConHead::*use)(const TConMsg &), bool requestFirst);
  void MultibeamPart(const TConMsg &msg, bool zoom);
  void ScanDataPart(const TConMsg &msg);
  void AliveMsg(const TConMsg &msg);
  void LinkSearch();
  // Takes the completed message out of proc (which is reset first, so that a
  // part arriving during the handlers starts afresh).
  TConMsg TakeMessage(TLanProcessor &proc);
  bool MayRequestAfterData(TNodes source);
  void InitCannedMessages();
  void HandOverParams();
  void SendRecordToSlaves(ByteSpan rec);
  void AdoptEdited(bool accepted);
  void FinishEdit(bool accepted);
  TConMsg UserCfgMsg(ByteSpan record, uint8_t boardType, TNodes nd) const;

  QTimer *cfgRestartTimer_ = nullptr;
  std::array<uint8_t, 250> editedCfg_{};
  std::function<void(bool)> editDone_;
  TPrgDone codeProgDone_;

  bool autoGetData_ = true;
  bool stopLoadSettings_ = false;
};
