#pragma once
// The head setup popups of an imaging sonar node. "Setup" edits the
// head-control bits, the lockout, the range units and the bins lock, shows
// the bins asked for and delivered, and switches the owning plot's
// automatic dynamic range; "SBP Setup" chooses the channels of a
// sub-bottom profiling head. The bit boxes and the figures follow the
// node's published values (TfrmPopupHead binds them); what the head does
// not allow to change on this computer (not the master, not in service
// mode, a sidescan head) is disabled.

#include "sonar/node/SonarPopups.h"
#include "sonar/popups/PopupHead.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class TConSonar;
class TFloatSpinEdit;
class THeadBitCheckbox;
class THeadBooCheckbox;
class TPanel;
class TSonIntDispProp;

class TfrmPopupSonarSetup : public TfrmPopupHead, public TSonarPopupView {
  Q_OBJECT

public:
  // data: the node (a TConSonar); owner: the plot that owns the popup,
  // whose published AutoMode the automatic dynamic range box switches.
  TfrmPopupSonarSetup(QWidget *owner, QObject *data);

  // Reads the node again (opening, mastership, the node's refresh).
  void UpdateFromNode();
  // After head data: the bins of the last decoded reply.
  void UpdateStatus();
  void ReadNode() override { UpdateFromNode(); }
  void RefreshStatus() override { UpdateStatus(); }

  // This machine's processor count, taken at creation; the automatic
  // dynamic range needs two.
  int ProcessorCount = 1;

  THeadBitCheckbox *chk8Bit, *chkIgnoreSensor, *chkInvert, *chkSendDetects, *chkFlyback, *chkMotorOff, *chkXmitOff,
      *chkStareLL;
  THeadBooCheckbox *chkFrequency;
  QCheckBox *chkScreenLock, *AutoModeCheckBox;
  TFloatSpinEdit *seLockout;
  QComboBox *cbUnits;
  TPanel *spBins, *panDataBins;

protected:
  void Loaded() override;

private:
  void ShowLockout();
  void seLockoutChange(double metres);

  QPointer<TConSonar> node_;
  QPointer<QWidget> plot_;
  bool notSidescan_ = true;
  // The lockout of the selected channel, in millimetres.
  TSonIntDispProp *lockout_;
};

class TfrmPopupSonarSBPSetup : public TfrmPopupHead {
  Q_OBJECT

public:
  // data: the node (a TConSonar).
  TfrmPopupSonarSBPSetup(QWidget *owner, QObject *data);

  THeadBitCheckbox *cb_Dual, *cb_Chan2, *cb_Ctl2_ForceCh2Detects;
  QPushButton *btnOK;

private:
  // The captions say what the boxes choose.
  void SetCaptions();
};
