#pragma once
// TConSolvane: the node of the inertial navigation unit (the INS), a head
// node at the INS node address (setting "Node", default 120), placed on the
// navigation window, which wires its events and feeds it USBL fixes.
//
// It reaches the INS in one of three comms modes: through the INS link on a
// serial port (cmSer) or TCP (cmEth), which stands in for a head and
// forwards every INS line as mtSolvaneData; or through the auxiliary port of
// a sonar head (cmMic), where INS frames arrive as the sonar's head data and
// frames to the INS leave as text through OnSendSonAux.
//
// The node decodes the INS messages (512..539) into their records and fires
// one event per message; it sends data requests, configuration commands
// (tracked until acknowledged and repeated after 6 s), USBL position aiding
// and the calibration commands; keeps the INS configuration in the settings
// ("PellixINSCfg"); and times out when the INS falls silent. Frames go out
// at once: the INS link paces what it writes to the INS, and the sonar's aux
// port sends one text per data request.
//
// Timers are child objects: "MainTimer" (1000 ms, 500 ms in cmMic),
// "MicTimer" (1000 ms, cmMic only), "DataTimer" (500 ms) and "AckTimer"
// (1000 ms, while a configuration command waits for its acknowledgement).

#include "core/base/NotifyList.h"
#include "heads/node/ConHead.h"
#include "ins/SolvaneDefs.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

class TConSolvane;
class TfrmPopupSolvaneDiag;

using TSolvaneNotifyEvent = std::function<void(TConSolvane *Sender)>;
using TSolvaneBoolEvent = std::function<void(TConSolvane *Sender, bool Value)>;
using TSolvanePcommsEvent = std::function<void(TConSolvane *Sender, double Pcomms)>;
using TSolvaneSysStatusEvent = std::function<void(TConSolvane *Sender, const TSTAT_System &Rec)>;
using TSolvaneFullDataEvent = std::function<void(TConSolvane *Sender, const TSTAT_Full_Data &Rec)>;
using TSolvanePositionDataEvent = std::function<void(TConSolvane *Sender, const TSTAT_Position_Data &Rec)>;
using TSolvaneAttDataEvent = std::function<void(TConSolvane *Sender, const TSTAT_Att_Data &Rec)>;
using TSolvaneDvlDataEvent = std::function<void(TConSolvane *Sender, const TSTAT_Dvl_Data &Rec)>;
using TSolvaneUSBLPosEvent = std::function<void(TConSolvane *Sender, const TSTAT_Usbl_Data &Rec)>;
using TSolvaneSensDataEvent = std::function<void(TConSolvane *Sender, const TSTAT_Sensor_1_Data &Rec)>;
using TSolvaneVelDataEvent = std::function<void(TConSolvane *Sender, const TSTAT_Vel_Data &Rec)>;
// Valid: bit k set when field 22 + k of the message was 1.0.
using TSolvaneNavSolnEvent = std::function<void(TConSolvane *Sender, const TSTAT_Nav_soln &Rec, uint8_t Valid)>;
using TSolvaneIDAddressEvent = std::function<void(TConSolvane *Sender, const TSTAT_Adr &Rec)>;
using TSolvaneCommsChangeEvent = std::function<void(TConSolvane *Sender, TCommsMode Mode)>;
using TSolvaneStatSelChangeEvent = std::function<void(TConSolvane *Sender, TStatSelect Sel)>;
using TSolvaneSendSonAuxEvent = std::function<void(TConSolvane *Sender, const std::string &Text)>;
using TSolvaneCalSampleEvent = std::function<void(TConSolvane *Sender, const TSTAT_Cal &Rec)>;
using TSolvaneRevisionEvent = std::function<void(TConSolvane *Sender, const TSTAT_Rev &Rec)>;
using TSolvaneImuDataEvent = std::function<void(TConSolvane *Sender, const TSTAT_Imu_Data &Rec)>;
// The frame with the escape undone, before the own event of its message.
using TSolvaneINSDataEvent = std::function<void(TConSolvane *Sender, uint16_t Id, TSolvaneData Frame)>;
using TSolvaneUSBLModeChangeEvent = std::function<void(TConSolvane *Sender, TUSBLMode Mode)>;

class TConSolvane : public TConHead {
  Q_OBJECT

public:
  static constexpr TNodes kDefaultNode = 120;
  static constexpr size_t kPreparedLen = 95; // 15-byte header, 80-byte frame slot
  static constexpr size_t kFrameSlot = 80;
  static constexpr int kAckRepeatSeconds = 5; // a command is repeated once the wait is above this

  // Configuration command steps (bits of the outstanding set).
  enum TCmdStep : uint16_t {
    csBeginCfg = 1u << 0,
    csDeclination = 1u << 1,
    csDeclMode = 1u << 2,
    csOrientation = 1u << 3,
    csSensors = 1u << 6,
    csSens1Cfg = 1u << 7,
    csSens2Cfg = 1u << 8,
    csCoordMode = 1u << 9,
    csStartFree = 1u << 11,
    csStopFree = 1u << 12,
    csSensPwr = 1u << 13,
    csSave = 1u << 15,
  };
  // Changed configuration items.
  enum TCfgItem : uint8_t {
    ciCoordMode = 0x01,
    ciDeclination = 0x02,
    ciDeclMode = 0x04,
    ciOrientation = 0x08,
    ciSensors = 0x10,
    ciSens1Cfg = 0x20,
    ciSens2Cfg = 0x40,
    ciSensPwr = 0x80,
  };
  // Initialisation steps completed.
  enum TInitStep : uint8_t {
    isBeginAck = 0x01,
    isStartFreeAck = 0x02,
    isStopFreeAck = 0x04,
    isSaveAck = 0x08,
    is530 = 0x10,
    is531 = 0x20,
    is532 = 0x40,
    is536 = 0x80,
  };
  // Deferred requests (cmMic with deferred sends).
  enum TDeferred : uint8_t {
    drUsblFix = 0x01,
    drPcomms = 0x02,
    drSystem = 0x04,
    drFullData = 0x08,
    drAttData = 0x10,
    drDvlData = 0x20,
    drImuData = 0x40,
    drRevision = 0x80,
  };
  // Single commands kept pending during a configuration session.
  enum TSingle : uint8_t { scResetPosition = 0x01, scZeroDepth = 0x02, scResetTrips = 0x04, scReboot = 0x08 };

  explicit TConSolvane(QObject *owner = nullptr);
  ~TConSolvane() override;

  // --- Node and head overrides ---
  // On: the settings are read (a missing store or key shows the warning
  // and the node stays unregistered); once active the head is rebooted.
  void SetActive(bool value) override;
  void Write(const TConMsg &msg) override;
  // INS frames (the link's lines, or a sonar's head data in cmMic).
  void HeadData(TConMsg &msg) override;
  void FlushPending() override;

  bool LoadSettings();
  void SaveSettings();

  // --- Operations of the windows ---
  void SetUSBLMode(TUSBLMode mode);
  void FeedUSBLPosition(double a, double b, double c);
  void FeedRelativeUSBLPosition(double x, double y, double z);
  void SendResetPosition();
  // The INS enable flag ("Enabled"). It hides the node base's registration
  // switch, which the node sets through TConNode::SetEnabled.
  void SetEnabled(bool value);
  bool Enabled() const { return insEnabled_; }
  void SetInitialised(bool value);
  void SetCommsMode(TCommsMode mode);
  void SetStatSel(TStatSelect sel);
  void SetGetDVL(bool value);
  void SetShowPanel(bool value);
  void SetPlotAllTrails(bool value);
  void SetDeferSends(bool value) { deferSends_ = value; }
  // Whether a log is being replayed, as the window that carries the node
  // says.
  void SetReplaying(bool value) { replaying_ = value; }
  bool Replaying() const { return replaying_; }
  void SetHoldTimeouts(int value) { holdTimeouts_ = value; }
  void SetDataRate(int rate);
  void SetConfig(const TSolvaneCfg &cfg);
  void ApplyConfig(const TSolvaneCfg &cfg);
  void EnterCalibration();
  void ExitCalibration(bool accept);
  void TakeCalSample();
  void RequestCalStatus();
  void RebootINS();
  void ZeroDepth();
  void ResetTrips();
  // The diagnostics popup, made in OwnerControl.
  bool IsDiagFormVisible() const;
  void ShowDiag(bool on);
  void ToggleDiag();
  void SetDiagCoordLabels(bool relative);
  void UpdateDiagPanels();
  TfrmPopupSolvaneDiag *DiagForm() const;

  // --- Values the windows read ---
  bool Initialised() const { return initialised_; }
  TCommsMode CommsMode() const { return commsMode_; }
  TStatSelect StatSel() const { return statSel_; }
  bool GetDVL() const { return getDVL_; }
  bool ShowPanel() const { return showPanel_; }
  bool PlotAllTrails() const { return plotAllTrails_; }
  bool DeferSends() const { return deferSends_; }
  int HoldTimeouts() const { return holdTimeouts_; }
  int DataRate() const { return dataRate_; }
  bool DisableInit() const { return disableInit_; }
  TUSBLMode USBLMode() const { return usblMode_; }
  double Pcomms() const { return pcomms_; }
  bool RevisionReceived() const { return revisionReceived_; }
  bool CalibrationMode() const { return calibrationMode_; }
  bool CfgSession() const { return cfgSession_; }
  bool ChangesPending() const { return changesPending_; }
  double CalScore() const { return calScore_; }
  const TSolvaneCfg &Config() const { return cfg_; }
  const TSolvaneCfg &WorkingConfig() const { return working_; }
  uint8_t Sequence() const { return seq_; }
  uint16_t OutstandingCmds() const { return outstanding_; }
  uint8_t InitSteps() const { return initSteps_; }
  uint8_t ChangedItems() const { return changed_; }
  uint8_t PendingDeferred() const { return pendingDeferred_; }
  uint8_t OutstandingDeferred() const { return outstandingDeferred_; }
  uint8_t PendingSingles() const { return pendingSingles_; }
  int NoReplyCount() const { return noReply_; }
  int AckWait() const { return ackWait_; }
  bool FullDataPresent() const { return fullPresent_.on; }
  bool DvlDataPresent() const { return dvlPresent_.on; }
  bool AttDataPresent() const { return attPresent_.on; }
  // The fix of the last aiding, absolute and relative.
  const std::array<double, 3> &Fix() const { return fix_; }
  const std::array<double, 3> &RelFix() const { return relFix_; }
  // The last record of each message.
  const TSTAT_System &SystemRec() const { return system_; }
  const TSTAT_Full_Data &FullData() const { return fullData_; }
  const TSTAT_Position_Data &PositionData() const { return posnData_; }
  const TSTAT_Att_Data &AttData() const { return attData_; }
  const TSTAT_Dvl_Data &DvlData() const { return dvlData_; }
  const TSTAT_Usbl_Data &UsblData() const { return usblData_; }
  const TSTAT_Vel_Data &VelData() const { return velData_; }
  const TSTAT_Imu_Data &ImuData() const { return imuData_; }
  const TSTAT_Nav_soln &NavSoln() const { return navSoln_; }
  uint8_t NavValid() const { return navValid_; }
  const TSTAT_Rev &Revision() const { return rev_; }
  const TSTAT_Cal &CalStatus() const { return cal_; }
  const TSTAT_Adr &Address() const { return adr_; }
  // Frames dropped: a failed check word, a frame too long for the slot or
  // one that fails the other checks.
  uint32_t BadChecks() const { return badChecks_; }
  uint32_t BadFrames() const { return badFrames_; }
  int Beeps() const { return beeps_; }

  // Whether a configuration change resends the coordinate mode even when
  // it is unchanged (set at start and by "Reset Position" of the setup).
  bool ForceCoordMode() const { return forceCoordMode_; }
  void SetForceCoordMode(bool on) { forceCoordMode_ = on; }

  // Listeners of configuration changes (the setup popup).
  TNotifyList ConfigListeners;
  // The window that owns the node's popups.
  QPointer<QWidget> OwnerControl;
  QPoint DiagFormPosn{0, 0};
  bool DiagFormEnable = true;

  TSolvanePcommsEvent OnPcomms;
  TSolvaneSysStatusEvent OnSysStatus;
  TSolvaneFullDataEvent OnFullData;
  TSolvanePositionDataEvent OnPositionData;
  TSolvaneAttDataEvent OnAttData;
  TSolvaneDvlDataEvent OnDvlData;
  TSolvaneUSBLPosEvent OnUSBLPos;
  TSolvaneSensDataEvent OnSens1Data;
  TSolvaneSensDataEvent OnSens2Data;
  TSolvaneVelDataEvent OnVelData;
  TSolvaneNavSolnEvent OnNavSoln;
  TSolvaneIDAddressEvent OnIDAddress;
  TSolvaneCommsChangeEvent OnCommsChange;
  TSolvaneStatSelChangeEvent OnStatSelChange;
  TSolvaneBoolEvent OnGetDVLChange;
  TSolvaneBoolEvent OnEnabled;
  TSolvaneNotifyEvent OnTmo;
  TSolvaneSendSonAuxEvent OnSendSonAux;
  TSolvaneCalSampleEvent OnCalSample;
  TSolvaneBoolEvent OnInitialised;
  TSolvaneRevisionEvent OnRevision;
  TSolvaneImuDataEvent OnImuData;
  TSolvaneBoolEvent OnShowPanel;
  TSolvaneBoolEvent OnPlotAllTrails;
  TSolvaneINSDataEvent OnINSData;
  TSolvaneUSBLModeChangeEvent OnUSBLModeChange;

private:
  struct TPresence {
    bool on = false;
    int ticks = 0;
  };

  // Receiving (ConSolvane.cpp).
  void Decode(TConMsg &msg);
  void Dispatch(uint16_t id, ByteSpan frame, ByteSpan payload, uint8_t seq);
  void Acknowledged();
  void AckStep(int k);
  void DeferredAnswered();
  void TakeGenCfg(ByteSpan payload);
  void TakePortCfg(size_t port, ByteSpan payload);
  void MainTimerTick();
  void MicTimerTick();
  void DataTimerTick();
  void AckTimerTick();
  void InitStep();
  void ApplyTimers();
  void DiagLog(uint16_t code, bool sent);

  // Sending (ConSolvaneCommands.cpp).
  void SendCode(uint16_t code, std::span<const double> values);
  void SendCode(uint16_t code, std::initializer_list<double> values) {
    SendCode(code, std::span<const double>(values.begin(), values.size()));
  }
  void Request(uint16_t message) { SendCode(solvane::cmdDataRequest, {double(message)}); }
  void SendMsg(TConMsg &msg);
  void SendSonAux(const TConMsg &msg);
  // A configuration command tracked by its step.
  void SendCfgCommand(uint16_t code, int step, std::initializer_list<double> values, bool force = false);
  bool StepWaiting(int step) const;
  void ChangeStep();
  void EndSession();
  void SendUsblFix();
  void AidWithFix();
  void ReleaseHeldFix();
  bool ResetPending() const { return (pendingSingles_ & scResetPosition) != 0; }
  void SendPendingSingles();
  void SendSingle(uint8_t which);
  void FlushDeferred();

  // Settings and flags.
  bool insEnabled_ = true;
  TCommsMode commsMode_ = cmSer;
  TStatSelect statSel_ = ssAtt;
  bool getDVL_ = true;
  bool disableInit_ = false;
  bool showPanel_ = false, plotAllTrails_ = false;
  bool deferSends_ = false;
  bool replaying_ = false;
  int holdTimeouts_ = 0;
  int dataRate_ = 2;
  double calScore_ = 0.0;
  bool diagFormVisible_ = false;
  bool settingsLoaded_ = false;

  // State.
  TSolvaneCfg cfg_, working_;
  TUSBLMode usblMode_ = umAbs;
  bool initialised_ = false, revisionReceived_ = false, calibrationMode_ = false, cfgSession_ = false,
       forceCoordMode_ = true, changesPending_ = false, dataFlowing_ = false;
  double pcomms_ = 0.0;
  uint8_t seq_ = 0;
  uint16_t outstanding_ = 0;
  uint8_t initSteps_ = 0, changed_ = 0, pendingDeferred_ = 0, outstandingDeferred_ = 0, pendingSingles_ = 0;
  int noReply_ = 0, ackWait_ = 0, micSilence_ = 0;
  bool pollToggle_ = false, toggleA_ = false, toggleB_ = false;
  TPresence fullPresent_, dvlPresent_, attPresent_;
  std::array<double, 3> fix_{}, relFix_{};
  // The mode of a fix that waits for a held position reset to go out first.
  std::optional<TUSBLMode> heldFix_;
  uint32_t badChecks_ = 0, badFrames_ = 0;
  int beeps_ = 0;

  TConMsg cmdMsg_, cfgMsg_;
  TSTAT_Ack ack_;
  TSTAT_Pcomms pcommsRec_;
  TSTAT_System system_;
  TSTAT_Full_Data fullData_;
  TSTAT_Position_Data posnData_;
  TSTAT_Att_Data attData_;
  TSTAT_Dvl_Data dvlData_;
  TSTAT_Usbl_Data usblData_;
  TSTAT_Sensor_1_Data sens1_;
  TSTAT_Sensor_2_Data sens2_;
  TSTAT_Vel_Data velData_;
  TSTAT_Imu_Data imuData_;
  TSTAT_Adr adr_;
  TSTAT_Rev rev_;
  TSTAT_Cal cal_;
  TSTAT_Nav_soln navSoln_;
  uint8_t navValid_ = 0;

  QTimer mainTimer_, micTimer_, dataTimer_, ackTimer_;
  QPointer<TfrmPopupSolvaneDiag> diagForm_;
};
