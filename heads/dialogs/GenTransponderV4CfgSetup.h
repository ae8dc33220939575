#pragma once
// TfrmGenTransponderV4CfgSetup: the "V4 Generic Transponder Setup" dialog
// of the generic V4 transponders (board type 15, head types 17 and 18): the
// transmitter, three receive configurations ("DDS", "LUT 0", "LUT 1") with
// their timing blocks, the front-end gains, mode flags and the pinger. The
// transponder always transmits from its DDS here: the transmit mode is
// fixed and the LUT tabs are hidden, yet their values load and store.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>

class QCheckBox;
class QComboBox;
class QTabWidget;
class TFloatSpinEdit;

class TfrmGenTransponderV4CfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  // The record's length word after "Load Cfg".
  static constexpr uint16_t kRecordLength = 220;

  explicit TfrmGenTransponderV4CfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;
  // The receive figures of the receive tab on view.
  void Generate();

  bool Loaded = false;

  // One receive configuration and its timing block.
  struct TRxTab {
    QWidget *tab;
    TFloatSpinEdit *seRxFStart, *seRxFEnd, *seRxFiltLen, *seRxFiltAlpha, *seRssiOffset, *seRxThreshold,
        *seRxDetectWidth, *seRxDetectOffset, *seTurnAroundTime, *seLockoutTime, *seResponderTMOTime;
  };
  std::array<TRxTab, 3> Rx;

  QTabWidget *pgRxCfg;
  TFloatSpinEdit *seTxFStart, *seTxFEnd, *seTxPulseLen, *seTxDuty, *seTxPulseInterval, *seNTxPulses, *sePingerTMOTime,
      *sePingerIntervalTime, *seStartupDelay;
  QComboBox *cbRxGain1, *cbRxGain2, *cmbTxMode;
  QCheckBox *chkInhibitMk1, *chkMk1OverWrite, *chkSendStatusOnPing, *chkInhibitRx, *chkHalfDuplex, *chkDebugTestMode,
      *chkDebugShowInfo, *chkEnablePinger;
  QLabel *panBoardRev, *panRxFrequency, *panMAC_Taps, *panMAC_Time, *panMAC_Blocks1;
  QPushButton *btnSaveCfg, *btnLoadCfg;

private:
  TRecordBinder binder_;
};
