#pragma once
// TfrmPopupSolvaneSetup: "Pellix INS Setup", the operator's window onto the
// INS node: the options, the INS configuration (coordinates, declination,
// orientation, aiding sensor ports), the status lamps and the magnetic
// calibration wizard. Four panels share one place (options, INS setup,
// port settings, calibration); the status lamps are always shown. It
// follows the node's configuration through the node's listener list and
// counts the shared one-second tick.

#include "core/widgets/Popup.h"
#include "ins/SolvaneCalWizard.h"
#include "ins/SolvaneDefs.h"

#include <QPointer>
#include <array>
#include <memory>

class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;
class TConSolvane;
class TFloatSpinEdit;
class TLED;
class TRadioGroup;
class TTimerClient;

// The picture of one of the 16 mounting orientations.
class TOrientationPicture : public QWidget {
  Q_OBJECT

public:
  explicit TOrientationPicture(QWidget *parent = nullptr);
  void SetOrientation(int index);
  int Orientation() const { return index_; }
  QSize sizeHint() const override { return QSize(64, 64); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int index_ = 0;
};

class TfrmPopupSolvaneSetup : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kHoldTicks = 5;
  enum TPanelKind { pkOptions, pkInsSetup, pkPorts, pkCalibration };

  // data: the INS node (TConSolvane).
  TfrmPopupSolvaneSetup(QWidget *owner, QObject *data);
  ~TfrmPopupSolvaneSetup() override;

  // --- What the navigation window calls ---
  void ShowPcommsStatus();
  void ShowSystemStatus(const TSTAT_System &rec);
  void RefreshStatus();
  void ShowPositionData() {}
  void ShowAttitudeData() {}
  void ShowRevision(const TSTAT_Rev &rec);
  void ShowCalSample(const TSTAT_Cal &rec);
  void EnableCommands(bool on);
  void SetPlotAllCheck(bool on);
  // While a log is replayed the data choices (statistics, data rate, DVL)
  // are not offered.
  void SetReplaying(bool on);
  bool Replaying() const { return replaying_; }
  // The shared one-second tick.
  void Tick();

  TPanelKind ShownPanel() const { return shown_; }
  TSolvaneCalWizard &Wizard() { return wizard_; }
  // The orientation texts, index = orientation.
  static const char *const kOrientations[16];

  // Options.
  QGroupBox *pnlOptions;
  QComboBox *cmbCommsMode, *cmbStatSel, *cmbDataRate;
  QLabel *lblData, *panRevision;
  QCheckBox *cbGetDVL, *cbPlotAll, *cbShowPanel, *cbEnabled;
  QPushButton *butChangeConfig, *butCalMode, *butZero, *butResetTrips, *butResetPosition, *butReboot, *butDiag,
      *butSaveConfig, *butExit;
  // INS setup.
  QGroupBox *pnlInsSetup;
  TFloatSpinEdit *seDeclination;
  QCheckBox *cbAuto;
  TRadioGroup *cbCoords;
  QComboBox *cmbOrientation;
  TOrientationPicture *imgOrientation;
  QComboBox *cmbPort1Device, *cmbPort2Device;
  QPushButton *butPort1, *butPort2;
  // Port settings, per port: baud, data bits, parity, stop bits, time-out, power.
  QGroupBox *pnlPorts;
  std::array<QGroupBox *, 2> gbPort{};
  std::array<QComboBox *, 2> cmbBaud{}, cmbDataBits{}, cmbParity{}, cmbStopBits{}, cmbTimeout{}, cmbPower{};
  // Calibration.
  QGroupBox *pnlCalibration;
  QLabel *lblInstructions, *lblCalStatus, *panSample, *panScore;
  QPushButton *butStartCal, *butTakeSample, *butRetry, *butExitCal;
  // Status.
  QGroupBox *pnlStatus;
  TLED *ledSystem, *ledInit, *ledAttitude, *ledBottomLock, *ledPcomms;

protected:
  // After the base empties the spin edits: the node's values.
  void Loaded() override;

private:
  void FillControls();
  TSolvaneCfg ReadControls() const;
  void ShowPanel(TPanelKind kind);
  void ApplyModeVisibility();
  void EnableForMaster();
  void EnableDataChoices();
  void ShowWizard();
  void SetLed(TLED *led, bool ok);
  void AllLedsOff();
  void ConfigEdited();

  // Handlers.
  void cmbCommsModeChange();
  void butSaveConfigClick();
  void butExitClick();
  void butDiagClick();
  void butResetPositionClick();
  void butCalModeClick();
  void butExitCalClick();

  QPointer<TConSolvane> node_;
  TTimerClient *tick_ = nullptr;
  TSolvaneCalWizard wizard_;
  TPanelKind shown_ = pkOptions;
  int statusHold_ = kHoldTicks;
  bool replaying_ = false;
};
