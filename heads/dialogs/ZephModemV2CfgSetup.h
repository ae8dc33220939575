#pragma once
// TfrmZephModemV2CfgSetup: the "ZephModemV2 Cfg Setup" dialog of the
// acoustic modem heads (board type 15, head types 28, the diver-locator
// variant, and 29, the transponder variant): power supply, transmitter,
// operating mode, the acoustic codes, bit rate, identifier and packet bits,
// unit identifier and node slot time; and the modem's clock, read and set
// through the head while the dialog is open.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"
#include "heads/node/ConHead.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;
class TFloatSpinEdit;

class TfrmZephModemV2CfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static const QStringList kCodes;
  static const QStringList kDataCodes;
  // The record's length word after "Load Cfg".
  static constexpr uint16_t kRecordLength = 65;

  explicit TfrmZephModemV2CfgSetup(QObject *owner, QWidget *parent = nullptr);
  ~TfrmZephModemV2CfgSetup() override;

  void LoadControls() override;
  void StoreControls() override;
  void cb_IDBitsChange();

  QTabWidget *pgcZephModem;
  QWidget *tabZephModem, *tabTransponder, *tabDiverLocator;
  QComboBox *cb_PSUType, *cb_TXPower, *cb_UnitMode, *cb_SyncFCode, *cb_USBLFCode, *cb_DataFCode, *cb_BitRate,
      *cb_IDBits, *cb_PktBits, *cb_UnitID, *cb_AuxPortMode;
  QCheckBox *ck_Master, *ck_ForceV4Mode, *ck_ForceDefaults, *ck_ComRxTMO;
  TFloatSpinEdit *seNodeSlotTime;
  QLabel *panBoardRev, *panDateTime;
  QPushButton *btnSaveCfg, *btnLoadCfg, *btnSetDateTime, *btnGetDateTime;

private:
  // The identifier bits chosen (a byte beyond the list counts as the most).
  int IdBits() const;
  // The data-bit and unit-identifier lists for I identifier bits.
  void FillBitLists(int idBits);

  THeadDateTimeEvent savedDateTime_;
  TRecordBinder binder_, bits_;
  bool loading_ = false;
};
