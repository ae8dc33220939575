#pragma once
// The multibeam link: up to ten multibeam sonars, reached through the
// multibeam library, appear in the exchange as ordinary sonar heads at
// node addresses 100 to 109. The node speaks the head side of the head
// protocol for them (alive, version, user-configuration and multibeam
// status replies), turns the pings the library assembles into data
// messages, turns the head nodes' commands into library calls, and
// schedules the pings of all sonars (one pings at a time), keeping each
// alive and restarting the network when a sonar stops delivering.
//
// The library's frames arrive through TMultibeamFrames (copied on the
// library's threads, handed over to this node on the main thread). Nothing
// here waits on the main thread: the library's settle times are single-shot
// timers, children of the node named after what they finish.

#include "core/exchange/ConNode.h"
#include "links/MultibeamFrames.h"
#include "links/MultibeamLibrary.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QTimer;

// Offsets of the records the multibeam link reads and writes.
namespace talmira {
constexpr int kSonars = 10;
constexpr uint8_t kFirstNode = 100;
// The multibeam parameter record of a sonar (35 bytes).
namespace tp {
constexpr size_t Size = 35;
constexpr size_t SosWord = 0;    // u16, 0.1 m/s
constexpr size_t PeriodCode = 2; // inter-ping period code
constexpr size_t StartRange = 8; // u16
constexpr size_t DataType = 11;
constexpr size_t Focus = 13;
constexpr size_t Tdb = 14;
constexpr size_t AutoGain = 17;
constexpr size_t GainLevel = 18;
constexpr size_t Suspend = 21;
constexpr size_t SonarId = 22; // u32
constexpr size_t Model = 26;   // u16, the sonar's model code
constexpr size_t ZoomWanted = 28;
constexpr size_t Beams = 29; // u32
constexpr size_t FilterBank = 33;
} // namespace tp
// The sonar parameter record of a sonar (67 bytes).
namespace sp {
constexpr size_t Size = 67;
constexpr size_t Range = 21;     // u16: bits 15-14 unit, 13-0 tenths of the unit
constexpr size_t LeftLim = 23;   // u16
constexpr size_t RightLim = 25;  // u16
constexpr size_t Gain = 51;      // four u32 of the gain command
constexpr size_t ZoomScale = 39; // u16
} // namespace sp
// The Talmira user-configuration record (250 bytes).
namespace uc {
constexpr size_t Size = 250;
constexpr size_t Magic = 2; // u16 0x1234
constexpr size_t HeadCfg = 46;
constexpr size_t HeadCfgLen = 40;
constexpr size_t CfgWord = 86;
constexpr size_t HeadType = 46;
constexpr size_t PingMode = 50;
constexpr size_t RunFlag = 51;
constexpr size_t SonarId = 59;
constexpr size_t AltAddress = 61;
constexpr size_t AltMask = 65;
constexpr size_t Frequency = 69;
constexpr size_t PowerA = 74;
constexpr size_t Route = 75;
constexpr size_t NetBaud = 76;
constexpr size_t RouteFlag = 80;
constexpr size_t SerialOn = 81;
constexpr size_t SerialBaud = 83;
} // namespace uc
// Bytes of a record's HeadCfg (user configuration bytes 46..85).
namespace hc {
constexpr size_t HeadType = 0;
constexpr size_t PingMode = 4;
constexpr size_t VelOn = 11;
constexpr size_t VelMode = 12;
constexpr size_t SonarId = 13; // u16
constexpr size_t WantedAddress = 15;
constexpr size_t WantedMask = 19;
constexpr size_t LinkProfile = 27;
} // namespace hc
} // namespace talmira

// One of the ten sonars the link serves.
struct TTalmiraNodeRec {
  uint8_t Node = 0;
  uint32_t SonarId = 0; // 0: free
  std::string Key;
  std::array<uint8_t, talmira::uc::HeadCfgLen> HeadCfg{};
  uint16_t CfgWord = 0;
  uint8_t StatusAlive = 1;
  uint32_t StatusTicks = 0;
  uint32_t StatusTimeout = 5;
  uint8_t OwnedElsewhere = 0;
  uint32_t LineTicks = 0;
  uint32_t LineTimeout = 2;
  uint16_t Gain = 0;
  float Range = 0;
  uint16_t EndLine = 0;
  uint32_t Frequency = 868000;
  uint16_t FirmwareWord = 0;
  uint8_t PingAllowed = 0;
  uint8_t Pinged = 0;
  uint8_t Bootloader = 0;
  uint8_t DataOff = 1;
  uint8_t DataSeen = 0;
  uint8_t FirstData = 0;
  uint32_t ZoomTicks = 0;
  uint32_t ZoomLimit = 3;
  uint16_t SelWord = 0;
};

using TTalmiraProgressEvent = std::function<void(const QByteArray &record)>;

class TConQelTalmira : public TConNode {
  Q_OBJECT
  Q_PROPERTY(bool EnLan READ EnLan WRITE SetEnLan)

public:
  // library: the program's binding (not owned; it outlives the node).
  TConQelTalmira(QObject *owner, TMultibeamLibrary *library);
  ~TConQelTalmira() override;

  // --- Overrides ---
  void SetActive(bool value) override;
  void Tick() override;
  // Commands for the multibeam heads (Write, see ConQelTalmiraCommands.cpp).
  void Write(const TConMsg &msg) override;

  bool EnLan() const { return enLan_; }
  void SetEnLan(bool on) { enLan_ = on; }

  // --- Link state (Part of the node's own work) ---
  void LoadSettings();
  void SaveUserConfig();
  void ResetLink();
  void StartNetwork();
  void StopNetwork();
  void SetSoftwareMode();
  void SelectNextSonar();
  void CountActiveSonars();
  void TriggerPing(uint16_t id);
  void RestartPingTimer();
  void PingTimerFired();
  void RestartAfterSilence(int index);
  // Applies an inter-ping period code.
  void ApplyPeriodCode(uint8_t code);
  static uint32_t PeriodOfCode(uint8_t code);
  void ResetNodeRecord(int index);

  // --- Hand-overs from the library's threads ---
  void Posted(TMultibeamPost kind, const QByteArray &block, int length);

  // --- Frames to messages (ConQelTalmiraFrames.cpp) ---
  void ConvertLineFrame(const QByteArray &block);
  void ConvertZoomFrame(const QByteArray &block);
  void ConvertBeamFrame(const QByteArray &block);
  void RelaySerialText(const QByteArray &block, int length, int port);
  // Every sonar's bearing table as its beam count lays it out.
  void BuildDefaultBearings();
  void BuildDefaultBearings(int index);
  void BuildBearingsFromSpacing(int index, float endDeg, float startDeg);
  void ReleaseBearings();
  bool DataSendBusy() const { return dataSendBusy_; }

  // --- Head emulation (ConQelTalmiraStatus.cpp) ---
  void ProcessStatus(const uint8_t *status);
  void SendAlive(uint8_t node);
  void SendStatusMessage(uint8_t node);
  void VersionReply(int index, uint8_t requester);
  void PrepareAndSendUserConfig(int index, uint8_t requester);
  void UserConfigReply(int index, uint8_t requester);
  bool ProgramIpIfRequested(uint16_t id);

  // --- Record look-ups ---
  int IndexOfSonar(uint32_t id) const;
  int IndexOfNode(uint8_t node) const;
  int CurrentIndex() const;
  uint8_t PingMode() const { return userCfg()[talmira::uc::PingMode]; }
  static uint8_t HeadTypeOfModel(uint16_t model);

  // --- State, read by tests and the data module ---
  const TTalmiraNodeRec &Record(int index) const { return recs_[size_t(index)]; }
  TTalmiraNodeRec &Record(int index) { return recs_[size_t(index)]; }
  TMultibeamFrames &Frames() { return frames_; }
  TMultibeamLibrary *Library() const { return lib_; }
  uint16_t CurrentSonarId() const { return currentSonarId_; }
  void SetCurrentSonarId(uint16_t id) { currentSonarId_ = id; }
  int ActiveSonarCount() const { return activeSonarCount_; }
  bool StatusSeen() const { return statusSeen_; }
  bool FullPingDue(int index) const { return fullPingDue_[size_t(index)]; }
  uint32_t InterPingPeriod() const { return interPingPeriod_; }
  // The period code in force for every sonar: the last one chosen.
  uint8_t PeriodCode() const { return periodCode_; }
  QTimer *PingTimer() const { return pingTimer_; }
  const std::array<uint8_t, talmira::sp::Size> &SonarParams(int index) const { return sonarParams_[size_t(index)]; }
  std::array<uint8_t, talmira::tp::Size> &TalmiraParams(int index) { return talmiraParams_[size_t(index)]; }
  const std::array<uint8_t, mbframe::kStatus> &SonarStatus(int index) const { return sonarStatus_[size_t(index)]; }
  uint8_t AliveState(int index) const { return aliveState_[size_t(index)]; }
  const TConMsg &UserConfigMsg() const { return userConfigMsg_; }
  const TConMsg &VersionMsg() const { return versionMsg_; }
  const std::vector<float> &BeamBearings(int index) const { return layouts_[size_t(index)].Bearings; }
  const std::vector<uint8_t> &BeamSteps(int index) const { return layouts_[size_t(index)].Steps; }
  int BeamCount(int index) const { return layouts_[size_t(index)].Count; }
  uint16_t ZoomWord(int index, int i) const { return zoomWords_[size_t(index)][size_t(i)]; }
  bool RunAsYub() const { return runAsYub_; }

  // FPGA programming progress (28-byte records) for the programming node.
  TTalmiraProgressEvent OnFpgaProgress;

private:
  // --- Commands (ConQelTalmiraCommands.cpp) ---
  void HeadCommand(int index, const TConMsg &msg);
  void FirstCommandSetUp(int index, uint8_t subType, const TConMsg &msg);
  void DispatchSubType(int index, uint8_t subType, const TConMsg &msg);
  void StartData(int index);
  void ProgramFpga(int index, int32_t code);
  std::string FpgaFile(const std::string &valueName);
  void ApplySonarParams(int index, ByteSpan cmd);
  void ApplyGain(int index, ByteSpan cmd);
  void ApplyTalmiraParams(ByteSpan p);
  void AutoPingConfig(int index);
  // What the operator set for a sonar that the library's automatic ping
  // configuration clears (start range, focus mode, transmit-delay flag),
  // given to that sonar again.
  void GiveOperatorSettings(int index);
  static uint16_t StartRangeWordOf(ByteSpan params);
  void ChooseFilterBank(int index);
  void ApplyRangeCompression(int index);
  void SelectionCheck();
  void AcousticZoomWindow(int index, ByteSpan window);
  int NearestBeam(int index, float angle) const;
  void ZoomOn(int index);
  void ZoomOff(int index);

  // --- Window procedure ---
  void HandleLineFrame();
  void HandleZoomFrame();
  void ScheduleNextPing(bool lineFrame);
  void FrameArrived(const QByteArray &block);
  // Whether the sonar of record i (the turn's sonar for -1) wants zoom, and
  // wants its zoom frames next rather than a full ping (none is due).
  bool WantsZoom(int index) const;
  bool ZoomNext(int index) const;
  bool CurrentSuspended() const;

  // --- Sending ---
  void SendFrom(uint8_t node, TConMsg &msg);
  void SendInParts(uint8_t node, TConMsg &whole, size_t partBody);
  std::array<uint8_t, 24> Trailer(int index, uint16_t sosWord) const;
  void FinishDeactivation();

  // A single-shot timer child named `name`; fires fn once `ms` have passed.
  void Later(const char *name, int ms, std::function<void()> fn);

  MutableByteSpan userCfg() { return MutableByteSpan(userConfigMsg_.Data() + kMsgHdrLen, talmira::uc::Size); }
  ByteSpan userCfg() const { return ByteSpan(userConfigMsg_.Data() + kMsgHdrLen, talmira::uc::Size); }
  void SetRecordSonar(int index, uint32_t id);
  uint32_t MsNow() const;
  void NotePingTriggered();

  TMultibeamLibrary *lib_;
  TMultibeamFrames frames_;

  bool enLan_ = true;
  bool talmiraEnabled_ = false;
  bool settingsLoaded_ = false;
  int activeSonarCount_ = 1;
  std::array<TTalmiraNodeRec, talmira::kSonars> recs_{};
  std::array<std::array<uint8_t, talmira::sp::Size>, talmira::kSonars> sonarParams_{};
  std::array<std::array<uint8_t, talmira::tp::Size>, talmira::kSonars> talmiraParams_{};
  std::array<std::array<uint8_t, mbframe::kStatus>, talmira::kSonars> sonarStatus_{};
  std::array<uint8_t, talmira::kSonars> aliveState_{};
  uint8_t nodeNumber_ = talmira::kFirstNode;
  std::string ownKey_;
  int statusTimeoutTicks_ = 4;
  int restartDummyLimit_ = 5;
  QTimer *pingTimer_ = nullptr;
  // Per sonar: a full ping is due before its next zoom frame.
  std::array<bool, talmira::kSonars> fullPingDue_{};
  uint16_t currentSonarId_ = 0;
  uint32_t interPingPeriod_ = 67000;
  uint8_t periodCode_ = 0;
  uint32_t lastPingMs_ = 0;
  float autoSoundSpeed_ = 0;
  // Each sonar's zoom words: start line, end line, start beam, end beam,
  // compression step.
  std::array<std::array<uint16_t, 5>, talmira::kSonars> zoomWords_{};
  bool handlerRegistered_ = false;
  bool progressRegistered_ = false;
  bool statusSeen_ = false;
  bool remoteOwner_ = false;
  // Per sonar: its zoom is switched on again with its first data.
  std::array<bool, talmira::kSonars> zoomRearm_{};
  TConMsg aliveMsg_, statusMsg_, versionMsg_, userConfigMsg_, auxMsg_;
  std::array<uint8_t, talmira::sp::Size> sonarParamDefaults_{};
  std::array<uint8_t, talmira::tp::Size> talmiraParamDefaults_{};
  bool useFixedIp_ = false;
  bool runAsYub_ = true;
  int defaultPingMode_ = 0;
  // Each sonar's beam layout: its bearings (degrees) and bearing steps per
  // beam, its beam count and its sector as the library last reported it.
  struct TBeamLayout {
    std::vector<float> Bearings;
    std::vector<uint8_t> Steps;
    int Count = 256;
    float SectorStart = -60.0f;
    float SectorEnd = 60.0f;
  };
  std::array<TBeamLayout, talmira::kSonars> layouts_{};
  bool daProgramWanted_ = false;
  bool daProgramRunning_ = false;
  int aliveRound_ = 0;
  // The speed of sound (0.1 m/s) each sonar's last automatic configuration
  // was given; 0 before one.
  std::array<uint16_t, talmira::kSonars> givenSpeed_{};
  // Each sonar's filter bank (0 or 1), chosen from its own record and range.
  std::array<uint8_t, talmira::kSonars> filterBankChoice_{};
  bool dataSendBusy_ = false;
  bool deactivatePending_ = false;
  bool restartPending_ = false;
  QByteArray pendingLine_, pendingZoom_;
  // Each sonar's serial text waiting for its line end.
  std::array<std::string, talmira::kSonars> auxText_{};
};
