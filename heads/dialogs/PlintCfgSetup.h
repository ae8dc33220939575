#pragma once
// TfrmPlintCfgSetup: the "Plint Setup" dialog of the Plint sensor unit
// (board type 8): pressure scaling, attitude offsets, reference voltages and
// gains of its analogue inputs, its temperature conversion and the scale and
// offset of four further ADC channels, nineteen 8-byte floating-point values.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

class TFloatSpinEdit;

class TfrmPlintCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  explicit TfrmPlintCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  TFloatSpinEdit *sePsiScale, *sePsiOffset, *seRollOffset, *sePitchOffset, *seHeadingOffset;
  TFloatSpinEdit *seCO2Vref, *sePTVref, *seCPVref, *seCPGain, *seTGain, *seTZero;
  TFloatSpinEdit *seScaleV550, *seScaleV551, *seScaleV552, *seScaleV553;
  TFloatSpinEdit *seOffsetV550, *seOffsetV551, *seOffsetV552, *seOffsetV553;

private:
  TRecordBinder binder_;
};
