#pragma once
// TfrmDopplerCfgSetup: the "Doppler Setup" dialog of a Doppler velocity log
// (board type 15, head types 7 and 8): transmitter, receiver and detector,
// the azimuth and declination of its four transducers, ping and output
// timing, tracking options, the speed of sound and the master clock.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

class QCheckBox;
class TCfgGrid;
class TFloatSpinEdit;

class TfrmDopplerCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  // The length word of a record taken from a file.
  static constexpr uint16_t kRecordLength = 50;

  explicit TfrmDopplerCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  TFloatSpinEdit *seRxFiltLen, *seRxFiltAlpha, *se_RxTvgSlope, *seRssiOffset, *se_RxThreshold, *seRxDetectWidth;
  TFloatSpinEdit *seTxF, *seTxPulseLen, *seTxDuty, *se_RxGain;
  TFloatSpinEdit *se_Lockout, *se_DetectorBandwidth, *se_BottomDelay, *se_AcquisitionTime, *se_PingInterval,
      *se_ScanTime, *se_SampleTime, *se_AuxOutputRate, *se_VOSmmpersec, *se_DopClock;
  QCheckBox *ck_GroundTrack, *ck_WaterTrack, *ck_AutoRange, *ck_AuxPortOP, *ck_AutoRun;
  TCfgGrid *gr_AzDec;
  QLabel *panBoardRev;
  QPushButton *btnSaveCfg, *btnLoadCfg;

private:
  TRecordBinder binder_;
};
