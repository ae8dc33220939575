#pragma once
// TfrmDigBatCfgSetup: the "V7 Bathy Setup" dialog of the digital
// bathymetric unit (head type 40: depth, conductivity and temperature): its
// identity and run time, stand-alone free-run output, comms modes, comms
// board and Ethernet address, the pressure sensor's calibration
// coefficients and its spike filter; and reading out or programming the
// unit's head code.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TComBoardControls;
class TFloatSpinEdit;
class TRadioGroup;

class TfrmDigBatCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static const QStringList kCoefficientNames;

  explicit TfrmDigBatCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;
  // "90000s (~1d1h)", "700000s (~1w1d)", "0".
  static QString RunTimeText(uint32_t seconds);
  void btnPrintClick();

  QTabWidget *PageControl1;
  QWidget *tabHeadInfo, *tabCoeffs;
  QLineEdit *se_HdSerialNumber;
  TFloatSpinEdit *seDqSerNo, *seCtSerNo, *seAuxCommRate, *seSpikeThresh;
  std::array<TFloatSpinEdit *, 14> ceDq;
  QLabel *panRunTime, *panBoardRev;
  QCheckBox *chkStandAlone, *chkEmulateV3, *chkAuxAltimeter, *chkCTCalMode, *chkHalfDuplex, *chkDisAutoComms,
      *chkNoCTSensor, *chkSpikeFilter;
  QComboBox *cmbSAMode, *cbOutputFormat, *cbEquationSelect, *cbCommsModeMain, *cbCommsModeAux;
  QGroupBox *gbStandalone, *gbCommsMode, *gbSpikeFilter, *gbDigiQuartz;
  TRadioGroup *gbAuxPortMode;
  TComBoardControls *ComBoard;
  QPushButton *btnPrint, *btnLoadCfg, *btnSaveCfg, *btnGetHdCode, *btnPrgHdCode;

private:
  void EnableStandAlone();
  void FillCommsLists(bool ethernet);
  void ShowHalfDuplex();

  TRecordBinder binder_, spike_;
};
