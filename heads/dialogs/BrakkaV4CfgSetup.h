#pragma once
// TfrmBrakkaV4CfgSetup: the configuration of the sensor hub family: the
// surface hub (head type 13, "Brakka Setup"), the surface control unit (27,
// "PXD Setup") and the navigation hubs Dulmar100 (19) and Dulmar200 (48),
// which add a "Dulmar" page (transmitter, receivers, transducer positions,
// acoustic settings, serial number, running time) and a "Calibration" page.
// Newer hub firmware adds the UART's auxiliary functions, the unit modes and
// the responder connection (kept in "Heads\NAV 90" "RespConMode").

#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <QStringList>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class TCfgGrid;
class TRadioGroup;
class TRegistryCtrl;

class TfrmBrakkaV4CfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  explicit TfrmBrakkaV4CfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;
  void ShowFpgaInfo() override;

  void FormCreate();
  void btnCalibrateClick();
  void btnZeroCalibrateClick();
  void cbArcNetBaudChange() {}
  void cbAvrAuxFnChange();
  void cbAvrUartModeChange();
  void rgRespConnectionClick();

  // The running time as shown: seconds, then days and hours below 169 hours,
  // else weeks and days; nothing for 0.
  static QString RunTimeText(uint32_t seconds);

  bool IsDulmar100() const { return isDulmar100_; }
  bool IsDulmar200() const { return isDulmar200_; }
  bool IsPxd() const { return isPxd_; }
  bool NewHubFirmware() const { return newHubFirmware_; }
  int RespConMode() const { return respConMode_; }

  QTabWidget *Tabs;
  QWidget *tabHub, *tabDulmar, *tabCalibration;
  QComboBox *cbArcNetBaud, *cbPortAMode, *cbPortBMode, *cbPortCMode, *cbPortDMode, *cbAvrUartMode, *cbAvrAuxFn,
      *cbAVROpMode, *cbDownAddr, *cbUpAddr, *cb_AttSenFit, *cbBitRate, *cbPortTrigger;
  QLabel *lblArcNetBaud, *lblAvrAuxFn, *lblAVROpMode, *lblDownAddr, *lblUpAddr, *lblPortTrigger, *lblBoardRev;
  QSpinBox *seBrightness, *seTxDuty;
  TRadioGroup *rgArcnetMode, *rgRespConnection, *rgAcousticProtocol;
  QCheckBox *cbLedsOn, *chkHasTransmit;
  std::array<QCheckBox *, 4> cgReceivers{};
  QGroupBox *gbDaughter, *gbReceivers, *gbInfo;
  QLabel *panDaughterFpga, *panDulmarBoardRev, *panSerialNo, *panRunTime, *lblBitRate, *lblTxDuty, *panCalStatus;
  QLineEdit *edSerialNo;
  TCfgGrid *gr_Xdcrs;
  QTableWidget *grCalibration;
  QPushButton *btnSaveCfg, *btnLoadCfg, *btnCalibrate, *btnZeroCalibrate;

private:
  TRegistryCtrl *Store() const;
  uint16_t RecordLength() const;
  void ApplyPortTriggerRule();

  bool isDulmar100_ = false, isDulmar200_ = false, isPxd_ = false, newHubFirmware_ = false;
  bool len135_ = false, len136_ = false, len137_ = false, len141_ = false, len145_ = false;
  int respConMode_ = 0;
  QStringList xdcrLoaded_; // the transducer cells as loaded
};
