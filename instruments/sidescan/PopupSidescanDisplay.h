#pragma once
// TfrmPopupSidescanDisplay: the "Display" popup of a sidescan waterfall:
// grid, range labels, scrolling, the millisecond scale, detections, and the
// two event marks with their texts. Each edit goes to the plot at once; a
// number outside its edit's limits goes nowhere.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TSidePlot;

class TfrmPopupSidescanDisplay : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSidescanDisplay(QWidget *owner, QObject *data);

  // Handlers, public for the tests.
  void chkScrollAutoClick();
  void btnEventAddClick();

  QCheckBox *chkGridOn, *chkRangeLabelsOn, *chkScrollAuto, *ckDisplayScaleAsMsecs;
  QSpinBox *seNGrid, *seScrollFactor, *se_NDetects, *seEventInterval;
  QGroupBox *gbEvent;
  QCheckBox *chkEventOn, *chkEventLineOn, *chkEventTextOn;
  QComboBox *cmbEventType, *cmbEvent2Type;
  QLineEdit *edEventText;
  QPushButton *btnEventAdd, *btnOK;

protected:
  void Loaded() override;

private:
  void FillControls();
  void EnableManualText();

  QPointer<TSidePlot> plot_;
};
