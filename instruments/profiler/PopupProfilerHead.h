#pragma once
// The head popups of a profiler head pair's node: "Setup" (head control
// bits, master and slave enables, sync, scan and detect modes, units,
// lockout and ADC threshold) and "Agc" (automatic gain, its setpoint and
// filter gain). The head-bound check boxes follow and write their node
// value by themselves; the rest is written here, only from the operator's
// edits and only within each edit's limits. Mode, unit and lockout
// controls act only on the master head: on any other they are disabled.
// The node tells both popups when its master state changes.

#include "instruments/profiler/ConProfiler.h"
#include "sonar/popups/PopupHead.h"

#include <QPointer>

class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class TFloatSpinEdit;
class THeadBitCheckbox;
class THeadBooCheckbox;
class TNotifyProp;

class TfrmPopupProfilerSetup : public TfrmPopupHead, public TPrfNodeView {
  Q_OBJECT

public:
  // data: the node (a TConProfiler).
  TfrmPopupProfilerSetup(QWidget *owner, QObject *data);

  void MasterChanged() override { RefreshControls(); }
  void RefreshControls();
  void RefreshModes();

  THeadBitCheckbox *chkInvert, *chkMirror, *chkIgnoreSensor;
  THeadBooCheckbox *chkMasterEn, *chkSlaveEn, *chkFrequency;
  QComboBox *cbSyncMode, *cbScanMode, *cbDetectMode, *cbUnits;
  TFloatSpinEdit *seLockout;
  QSpinBox *seThreshold;
  // Kept hidden: the head's orientation picture and the balance slider.
  QGroupBox *gbOrientation;
  QComboBox *cbOrientation;
  QLabel *imgOrientation;
  QSlider *tbBalance;

protected:
  void Loaded() override;

private:
  void ShowLockout();

  QPointer<TConProfiler> node_;
  TNotifyProp *controlsNotify_ = nullptr, *controls2Notify_ = nullptr;
};

class TfrmPopupProfilerAgc : public TfrmPopupHead, public TPrfNodeView {
  Q_OBJECT

public:
  // data: the node (a TConProfiler).
  TfrmPopupProfilerAgc(QWidget *owner, QObject *data);

  void MasterChanged() override { RefreshControls(); }
  void RefreshControls();

  THeadBitCheckbox *chkAGC;
  THeadBooCheckbox *chkFrequency;
  QSpinBox *seSetpoint, *seFilterGain;

protected:
  void Loaded() override;

private:
  QPointer<TConProfiler> node_;
};
