#pragma once
// TfrmPopupSonarFilter: the "Filter" pop-up of the ping filter. It edits the
// filter live: filtering and detection on or off, the filter mode and
// square, the change threshold, the static reduction, the beep and the
// rectangle on a detection, and shows the number of targets.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TSonarFilter;

class TfrmPopupSonarFilter : public TfrmPopup {
  Q_OBJECT

public:
  // data: the filter.
  TfrmPopupSonarFilter(QWidget *owner, QObject *data);

  TSonarFilter *Filter() const { return filter_; }
  // The target count in edFilterDetects.
  void ShowDetects(int count);

  QCheckBox *chkFilterOn, *chkDetectOn, *chkBeepOnDetect, *chkRectOnDetect;
  QComboBox *cbFilterMode;
  QSpinBox *seFilterDimensions, *seFilterThreshold, *sePlotCoeff;
  QLineEdit *edFilterDetects;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void FillControls();
  void chkFilterOnClick(bool checked);
  void chkDetectOnClick(bool checked);
  void cbFilterModeChange(int index);
  void seFilterDimensionsChange(int value);
  void seFilterThresholdChange(int value);
  void sePlotCoeffChange(int value);

  QPointer<TSonarFilter> filter_;
};
