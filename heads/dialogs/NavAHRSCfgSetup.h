#pragma once
// TfrmNavAHRSCfgSetup: the "Nav AHRS Setup" dialog of the navigation
// attitude and heading reference unit (head type 42): its inertial module's
// output rate, output format, filter profile and two option flags, with the
// module's serial number, firmware revision and self-test results shown.
// The option flags go to the module as flags to set and flags to clear, so
// a flag switched off is sent as one to clear.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TFloatSpinEdit;
class TLED;

class TfrmNavAHRSCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  explicit TfrmNavAHRSCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  QLineEdit *se_SerialNumber, *se_FirmwareRev;
  QCheckBox *ck_AHS, *ck_ICC, *ck_UnitInverted;
  QComboBox *cb_OpFormat, *cb_Filter;
  TFloatSpinEdit *se_IntervalTime;
  // Accelerometer x, y, z, gyroscope x, y, z, magnetometer x, y, z: the
  // self-test bits 0 to 8.
  std::array<TLED *, 9> Leds;

private:
  TRecordBinder filter_;
  // The rate as loaded; none when the record's period and skip factor give
  // none.
  double loadedRate_ = 0;
  bool rateKnown_ = false;
};
