#pragma once
// TfrmTransponderV4CfgSetup: the "V4 Transponder Setup" dialog of a
// transponder (board types 10 and 11): five receiver configurations (the
// signal generator "DDS" and the look-up-table waveforms "LUT 0" to "LUT 3"),
// each with its band, detection filter and timing; the transmitter; the
// receiver front end; the control flags and the transmit-voltage start-up
// delay. While a receiver's filter is edited the dialog shows the sampling
// rate and correlator length it gives.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>

class QCheckBox;
class QComboBox;
class QTabWidget;
class TFloatSpinEdit;

class TfrmTransponderV4CfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static constexpr uint16_t kRecordLength = 249;
  static constexpr int kPages = 5;

  // One receiver configuration's edits (page "DDS", "LUT 0" ...).
  struct TRxPage {
    TFloatSpinEdit *RxFStart, *RxFEnd, *RxFiltBW, *RxFiltAlpha, *RxThreshold, *RxDetectWidth;
    TFloatSpinEdit *TurnAroundTime, *LockoutTime, *ResponderTMOTime;
  };

  explicit TfrmTransponderV4CfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;
  // Shows the figures of the receiver page on view.
  void ShowRxDisplay();

  QTabWidget *pgRxCfg;
  std::array<TRxPage, kPages> RxPages;
  TFloatSpinEdit *seTxFStart, *seTxFEnd, *seTxPulseLen, *seTxPulseInterval, *seNTxPulses, *seTxDuty, *seRxADCOffset,
      *seStartupDelay;
  QComboBox *cmbTxVoltage, *cmbTxMode;
  QCheckBox *cbRxGain1, *cbRxGain2, *chkInhibitMk1, *chkMk1OverWrite, *chkSendStatusOnPing, *chkInhibitRx,
      *chkHalfDuplex, *chkDebugTestMode, *chkDebugShowInfo;
  QLabel *panBoardRev, *panRxFrequency, *panMAC_Taps, *panMAC_Time;
  QPushButton *btnSaveCfg, *btnLoadCfg;

private:
  TRecordBinder binder_;
};
