#pragma once
// The vehicle telemetry window's application setup ("vZKW App Config" or
// "TMS App Config"): units (applied at once), the altimeter offset in the
// chosen unit (written at once), the magnetic-to-true-north correction,
// hints, legend and whether the altimeter is the global one. "Ok" applies
// the last four; "Cancel" puts the true-north correction back.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TFloatSpinEdit;
class TbaTrevanixForm;

class TfrmPopupTrevanixAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupTrevanixAppSetup(QWidget *owner, QObject *data);

  void ComboBoxUnitsChange();
  void seAltOffsetChange();
  void OkButtonClick();
  void CancelButtonClick();
  void ShowOffset();

  QComboBox *ComboBoxUnits = nullptr;
  TFloatSpinEdit *seAltOffset = nullptr;
  QLabel *Label3 = nullptr;
  TFloatSpinEdit *seTrueNorth = nullptr;
  QCheckBox *chkHints = nullptr, *chkLegendOn = nullptr, *chkAltimeterIsGlobal = nullptr;
  QPushButton *OkButton = nullptr, *CancelButton = nullptr;

private:
  QPointer<TbaTrevanixForm> form_;
  double savedTrueNorth_ = 0;
  bool ready_ = false;
};
