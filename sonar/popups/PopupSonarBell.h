#pragma once
// TfrmPopupSonarBell: the "SonarBell" popup of a sonar plot: bell target
// detection on or off, and the two settings sets of the detector ("Filter1"
// the ring detector, "Filter2" the edge-pair detector) in the operator's
// units (degrees, metres, dB). Every edit is stored into the detector's
// current set and copied into the set shown; choosing the other set keeps
// the edits in the old one and shows the new one. Closing stores once more.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class TFloatSpinEdit;
class TSonPlot;

class TfrmPopupSonarBell : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarBell(QWidget *owner, QObject *data);
  ~TfrmPopupSonarBell() override;

  void LoadControls();
  void StoreControls();

  QCheckBox *chkEnabled, *chkMean;
  QComboBox *cbFilter;
  QGroupBox *grpSettings, *grpTarget;
  QSpinBox *seDetectAng, *seEdgeThr, *seNumTargets;
  TFloatSpinEdit *seDetectRng, *seLockout;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  QPointer<TSonPlot> plot_;
  bool loading_ = true;
};
