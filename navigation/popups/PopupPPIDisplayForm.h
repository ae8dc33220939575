#pragma once
// TfrmPopupPPIDisplay: the small "PPI Display" popup in which the operator
// sets how the navigation window's PPI plot draws its range rings, range
// labels, range cross, grid and snail trails. Changes reach the plot at
// once; "Close" closes. The popup's data is the plot.

#include "core/widgets/Popup.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class TSonPlot;

class TfrmPopupPPIDisplay : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupPPIDisplay(QWidget *owner, QObject *data);

  // The controls from the plot; nothing goes back to the plot meanwhile.
  void LoadFromPlot();

  QCheckBox *ckPPIShipSnail = nullptr, *ckPPISubSnail = nullptr;
  QSpinBox *seSnailPoints = nullptr, *seRings = nullptr;
  QCheckBox *chkRingsOn = nullptr, *chkRangeCross = nullptr, *chkRangeLabels = nullptr, *chkGridOn = nullptr;
  QPushButton *btnOk = nullptr;

protected:
  void Loaded() override;

private:
  TSonPlot *plot_ = nullptr;
};
