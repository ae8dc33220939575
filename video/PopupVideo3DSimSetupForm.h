#pragma once
// The popup "Log Options" of the video and 3-D simulation window: logging
// on or off, the resolution preset, and the custom size and frame rate.
// Every change goes to the window at once; the window saves the values.

#include "core/widgets/Popup.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class TRadioGroup;
class TbaVideo3DSimForm;

class TfrmPopupVideo3DSimSetup : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupVideo3DSimSetup(QWidget *owner, QObject *data);

  void RefreshControls();
  void ckbLogEnabledClick();
  void rgResolutionClick();
  void cbResolutionChange();
  void seFrameRateChange();

  QCheckBox *ckbLogEnabled;
  TRadioGroup *rgResolution;
  QGroupBox *gbCustomRes;
  QLabel *labFrameRate, *Label1;
  QComboBox *cbResolution;
  QSpinBox *seFrameRate;

protected:
  void Loaded() override;

private:
  TbaVideo3DSimForm *form_;
  bool refreshing_ = false;
};
