#pragma once
// TfrmTalmiraCfgSetup: the "Talmira Cfg Setup" dialog of the multibeam
// sonars (head types 34, 38, 41 and 43). The multibeam link answers the head
// protocol for these sonars and keeps each one's record in the settings
// store, so OK writes the record to "BBUser" under "Heads\Talmira <node>"
// instead of programming it into a head: ping method and trigger edge,
// velocimeter speed of sound, VDSL noise level and the two auxiliary ports.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class TFloatSpinEdit;
class TRadioGroup;
class TRegistryCtrl;

class TfrmTalmiraCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static const QStringList kBaudRates;

  explicit TfrmTalmiraCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  // "Heads\Talmira <node>", empty without a head.
  const std::string &Section() const { return section_; }

  QGroupBox *gbCompression, *gbVelocimeter, *gbPingSetup, *gbMisc, *gbVDSL, *gbPortA, *gbPortB;
  QComboBox *cbCompressLevel, *cbCompressType, *cbPingMethod, *cbEdgeTrig, *cbShadingLevel, *cbVelocimeterGain,
      *cbVelocimeterVOS, *cbVDSLLevel, *cbPortABaud, *cbPortBBaud;
  QLabel *lblPingMethod, *lblEdgeTrig, *lblShadingLevel, *lblRLEThreshold, *lblVelocimeterGain, *panBoardRev;
  TFloatSpinEdit *seRLEThreshold;
  TRadioGroup *rgPulseLength;
  QCheckBox *chkPortAEnable, *chkPortBEnable;
  QRadioButton *radPortA232, *radPortA485, *radPortB232, *radPortB485;
  QPushButton *btnSaveCfg, *btnLoadCfg;

private:
  void cbPingMethodChange();
  // Edge trigger only for the TTL ping method, the auxiliary ports only
  // without it.
  void EnableByPingMethod();

  TRegistryCtrl *store_ = nullptr;
  std::string section_;
  QString caption_;
  TRecordBinder binder_, portA_, portB_;
};
