#pragma once
// TDigTransceiverCfgSetup: what the dialogs of the heads with the digital
// transceiver share (the echo sounder and the Ostrel): the transmitter and
// receiver-filter settings with the receiver figures the head's clock gives
// for the filter being edited, the head's ADC calibration with "Calibrate"
// and "Zero", the board revision, the FPGA state and the configuration
// files. A descendant adds its own controls to Extra() and its own fields
// to Binder().

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class TFloatSpinEdit;

class TDigTransceiverCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  // suffix: of the shared controls' names ("" or "1"); lengthAfterLoad: the
  // record's length word after "Load Cfg".
  TDigTransceiverCfgSetup(QObject *owner, QWidget *parent, const QString &suffix, uint16_t lengthAfterLoad);

  void LoadControls() override;
  void StoreControls() override;
  // The receiver figures for the filter length being edited (nothing for a
  // length of 0 or without a head); the rate is kept for the store.
  void DoGenerate();
  // The rate the figures last gave (none yet).
  std::optional<uint32_t> KeptRate() const { return keptRate_; }

  QWidget *panCfg;
  TFloatSpinEdit *seRxFStart, *seRxFEnd, *seRxFiltLen, *seRxFiltAlpha, *seTvgSlope, *seRssiOffset, *seRxThreshold,
      *seRxDetectWidth, *seRxDetectOffset, *seTxFStart, *seTxFEnd, *seTxPulseLen, *seTxDuty;
  QLabel *panMAC_Blocks, *panRxFrequency, *panMAC_Taps, *panMAC_Time;
  QGroupBox *gbCalibration, *gbFpga;
  QLabel *panCalStatus, *panAdcOffset, *panAdcQuality, *panBoardRev;
  QPushButton *btnCalibrate, *btnZero, *btnSaveCfg, *btnLoadCfg;

protected:
  // The layout of a descendant's own groups, beside the shared ones.
  QWidget *Extra() const { return extra_; }
  TRecordBinder &Binder() { return binder_; }
  // Called by LoadControls before the record reaches the controls.
  virtual void ShowByHeadType() {}

private:
  QWidget *extra_;
  TRecordBinder binder_;
  std::optional<uint32_t> keptRate_;
};

// "Digital Echosounder Setup" (board type 15, head types 10, 16 and 26): the
// shared settings, the detector, automatic gain, output and comms.
class TfrmDigEchosounderV4CfgSetup : public TDigTransceiverCfgSetup {
  Q_OBJECT

public:
  static constexpr uint16_t kRecordLength = 123;

  explicit TfrmDigEchosounderV4CfgSetup(QObject *owner, QWidget *parent = nullptr);

  void StoreControls() override;

  QCheckBox *chkHalfDuplex, *chkFishFilter, *chkMaxNoEcho, *chkAgcOn, *chkAgcTxDutyOn, *chkTvgOn, *chkInterrogate,
      *chkNetworded, *chkV4Mode;
  QComboBox *cbCommsModeMain, *cbCommsModeAux, *cmbOutputFormat;
  TFloatSpinEdit *seRange, *seLockout, *seAgcSetpoint, *seAgcMin, *seAgcMax, *seAgcGain, *seAgcMinTxDuty,
      *seRepeatRate, *seVOS, *seAddress, *seAuxCommRate, *seRxDetectTimeout;
  QGroupBox *gbCommsMode;

protected:
  void ShowByHeadType() override;
};

// "Digital Ostrel Setup" (board type 15, head type 12): the shared settings.
class TfrmDigOstrelV4CfgSetup : public TDigTransceiverCfgSetup {
  Q_OBJECT

public:
  static constexpr uint16_t kRecordLength = 90;

  explicit TfrmDigOstrelV4CfgSetup(QObject *owner, QWidget *parent = nullptr);
};
