#pragma once
// TfrmDigSonV4CfgSetup: the "Digital Sonar Setup" dialog of the digital
// sonar heads (board type 15, head types 1, 2, 3, 5, 6, 15, 25, 30, 32, 33,
// 35, 36, 39 and 44). Two receive and transmit channels with the receive
// figures the head's clocks give, the transmit drive and its PSBP mode, the
// pan and tilt axes, comms modes, serial numbers, run time and the FPGA
// calibration table; the built-in attitude sensor's calibration limits; on
// the V7 heads (39 and 44) the comms board's identities, the head's IP and
// MAC address and auxiliary port mode, and reading out or programming the
// head's program code.
//
// Nothing the operator does changes the record before OK: the attitude
// cells edited in one sensor group are kept while another group is on view
// and go into the record with the rest.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TCfgGrid;
class TComBoardControls;
class TFloatSpinEdit;
class TRadioGroup;

class TfrmDigSonV4CfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  explicit TfrmDigSonV4CfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  // The receive figures of both channels (and, in PSBP mode, channel 1's
  // receive values derived from the PSBP values).
  void Generate();
  void UpdateTxDrive();
  void ShowSensorCal();
  void btnGetAppCodeClick();
  void btnProgAppCodeClick();

  bool TwoChannels = false;
  bool PsbpMode = false;
  bool PsbpCapable = false;
  uint8_t MacBlocks1 = 0, MacBlocks2 = 0;
  // The receive sample rates last worked out (none: the record keeps its
  // own).
  std::optional<uint32_t> SampleRate1, SampleRate2;
  bool Loaded = false;

  // One receive and transmit channel's controls.
  struct TChannel {
    QWidget *tab;
    QGroupBox *gbReceiver, *gbRxFilter, *gbTxDds, *gbTransmitter, *gbPhase, *gbGain;
    TFloatSpinEdit *seRxFStart, *seRxFEnd, *seRxFiltLen, *seRxFiltAlpha, *seTvgSlope, *sePhaseLimit, *sePhaseScaler,
        *seRssiOffset, *seRxThreshold, *seRxDetectWidth, *seRxDetectOffset, *seTxFStart, *seTxFEnd, *seTxPulseLen,
        *seTxDuty, *seXdcrNetGain;
    QLabel *labTvgSlope, *labXdcrNetGain, *panRxFrequency, *panMAC_Taps, *panMAC_Time, *panMAC_Blocks;
    QComboBox *cbADC8100;
  };
  std::array<TChannel, 2> Chan;

  QTabWidget *PageControl1;
  QWidget *tabCalibration, *tabAttitude, *tabCOMV7;
  QGroupBox *gbControls, *gbCommsMode, *gbFpga, *gbCommsBoard, *gbTxPsbp;
  QCheckBox *chkHalfDuplex, *chkHasMotor, *chkDualFilter, *chkHasAttitude, *chkDisAutoComms, *chkHasCOMV6;
  TCfgGrid *grAxis, *grCalibrationData, *gr_Cal, *gr_CompassCal;
  QLabel *panBoardRev, *panRunTime, *labRunTime, *panCalStatus, *labTxVoltage1;
  TRadioGroup *rgTxDrive, *gbAuxPortMode;
  TFloatSpinEdit *seAuxCommRate, *seTxPsbpHFStart1, *seTxPsbpLFStart1, *seTxPsbpLFEnd1, *seTxPsbpLFInc1,
      *seTxPsbpLFLen1;
  QComboBox *cbCommsModeMain, *cbCommsModeAux, *cmbTxVoltage1, *cb_Sensor;
  QLineEdit *se_HdSerialNumber, *se_AttSerialNumber;
  QPushButton *btnSaveCfg, *btnLoadCfg, *btnGetHdCode, *btnPrgHdCode, *btnCalibrate, *btnZeroCalibrate;
  // COMV7: boards, LAN mode, address and MAC.
  TComBoardControls *ComBoard;

private:
  void FormCreate();
  QWidget *BuildChannel(int c);
  QWidget *BuildAttitudeTab();
  QWidget *BuildComV7Tab();
  void ApplyHeadTypeRules();
  void FillCommsLists(bool ethernet);
  void LoadV7Controls();
  void StoreV7Controls();
  bool V7Shown() const;
  void StoreSensorCal();
  // The channel 2 block is part of this head.
  bool HasChannel2() const;
  void SetMacBlocks();
  void ShowFigures(int c, uint8_t blocks, std::optional<uint32_t> &rate);
  void cbCommsModeMainClick();
  void ShowHalfDuplex();
  void EnableSeRxFiltLen2();

  // Always; channel 1 and 2 transmitters by drive; channel 2; the power
  // level; the V7 values.
  TRecordBinder binder_, ch1Dds_, ch1Psbp_, ch2_, ch2Dds_, power_, v7_, attSerial_, hdSerial_;
  // The attitude calibration as edited, and one binder per sensor group
  // over it.
  std::array<uint8_t, 250> att_{};
  std::array<TRecordBinder, 4> attGroups_;
  TRecordBinder compass_;
  int attGroupShown_ = 0;
  bool ethernet_ = false;
};
