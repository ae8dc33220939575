#pragma once
// TfrmQelCfgSetup: the "Qel Setup" dialog of the maker's interface card
// (board types 0 and 6): the card's serial-LAN line modes, the speed set in
// use, the ARCNET line mode, the third asynchronous channel and the card's
// auxiliary options. The card-only groups show only while the card's
// PCI/ISA link is active; the split-card group only for node 254 and
// "EnableBaro" only for node 255.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class TFloatSpinEdit;
class TRadioGroup;

class TfrmQelCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  explicit TfrmQelCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  // Read once at creation from the head's link group.
  bool CardActive = false;
  uint8_t LanRev = 0;

  QWidget *panQelV4;
  QGroupBox *gbSUL0, *gbSplitQel, *gbLanRev, *gbPciSettings;
  QComboBox *cbLoBaud0, *cbHiBaud0, *cbLoParity0, *cbHiParity0, *cbLoData0, *cbHiData0;
  TRadioGroup *rgSerialLan, *rgArcnetMode, *rgCommsSpeed;
  TFloatSpinEdit *seAuxNode;
  QCheckBox *chkAux1Sec, *chkPciAutoBaud, *chkEnableBaro;
  QLabel *lblLanRev;

private:
  void FormCreate();

  TRecordBinder binder_;
};
