#pragma once
// TfrmSonarCfgSetup: the "Sonar Setup" dialog of a mechanically scanned
// sonar head with the analogue sonar board (board type 1): fitted options,
// board revision, per-channel calibration, transducer and beam values, the
// pan and tilt axes, the sensor scaling and the parametric transmitter.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class TCfgGrid;
class TFloatSpinEdit;

class TfrmSonarCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static const QStringList kBoardRevisions;
  static const QStringList kTxVolts;

  explicit TfrmSonarCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  QCheckBox *chkHasMotor, *chkHasAux, *chkRollSensor, *chkPressure, *chkFireBothChans, *chkEmuV18, *chkAux1Sec,
      *chkDualAxis, *chkStabilised, *chkHalfDuplex, *chkDualSynth;
  TFloatSpinEdit *seV18Node;
  QComboBox *cbBoardRev;
  QLineEdit *edtElScanCode;
  TCfgGrid *grMDO, *grChan, *grAxis, *grParametric;

private:
  void FormCreate();

  TRecordBinder binder_;
};
