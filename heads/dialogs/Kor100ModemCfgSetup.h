#pragma once
// TfrmKor100ModemCfgSetup: the "Pellix Modem Setup" dialog of the Kor100
// acoustic modem and USBL unit (board type 15, head type 22): power supply,
// transmitter, operating mode, frequency codes, bit rate, addressing (ID
// bits, data bits, unit ID), message options and aux port and, as far as the
// record's length word says the unit's firmware has them, duty cycle,
// acoustic protocol, serial number, run time and low-battery threshold.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class TFloatSpinEdit;
class TRadioGroup;

class TfrmKor100ModemCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static const QStringList kFrequencyCodes;
  static const QStringList kDataCodes;
  static const QStringList kIdBits;
  // The highest unit code of each ID-bits entry.
  static constexpr int kHighestUnitCode[] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

  explicit TfrmKor100ModemCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;
  // The unit-code and data-bit lists for the ID bits chosen.
  void cb_IDBitsChange();

  // What the unit's firmware has, by the record's length word.
  bool HasDutyCycle = false, HasProtocol = false, HasSerialNo = false, HasRunTime = false;

  QGroupBox *gb_Settings, *gbFpga;
  QComboBox *cb_PSUType, *cb_TXPower, *cb_UnitMode, *cb_SyncFCode, *cb_USBLFCode, *cb_DataFCode, *cb_BitRate,
      *cb_IDBits, *cb_PktBits, *cb_UnitID, *cb_AuxPortMode;
  QCheckBox *ck_EnableSTM, *ck_EnableRNG, *ck_EnablePNG, *ck_ForceV4Mode, *ck_ForceDefaults, *ck_ComRxTMO;
  TFloatSpinEdit *seTxDuty, *seLowBatt;
  TRadioGroup *rgAcousticProtocol;
  QLabel *panSerialNo, *panRunTime;
  QLineEdit *edSerialNo;
  QPushButton *btnSaveCfg, *btnLoadCfg;

protected:
  // Works out the firmware flags and shapes the dialog for them before the
  // record reaches the controls.
  void DoShow() override;

private:
  QWidget *Label(QWidget *control) const;
  void FillList(QComboBox *box, const QStringList &items, int keep);

  TRecordBinder binder_;
  // The low-battery threshold, only for the master head with its charger.
  TRecordBinder battery_;
  bool batteryLoaded_ = false;
  QList<QWidget *> batteryLabels_;
  QLabel *serialLabel_;
};
