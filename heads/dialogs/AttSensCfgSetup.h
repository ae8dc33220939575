#pragma once
// TfrmAttSensCfgSetup: the dialog of the ZephAtt attitude sensor (board type
// 15, head type 23): start-up options, output format and rate, serial number
// and the calibration of its twelve sensors (three gravity, three magnetic,
// three rate, one pressure and two temperature sensors) and of its compass,
// one group of sensors on view at a time. "Use Gyros" is a setting of the
// program, saved the moment it is clicked.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class TCfgGrid;
class TFloatSpinEdit;

class TfrmAttSensCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static constexpr uint16_t kRecordLength = 178;
  static constexpr int kGroups = 5;
  static constexpr int kMagGroup = 1;
  static constexpr const char *kGyrosKey = "Heads\\ZephAttSen 75";
  static constexpr const char *kGyrosValue = "Use Gyros";

  explicit TfrmAttSensCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;
  // Fills the grids with the group chosen in cb_Sensor.
  void ShowSensorCal();

  QCheckBox *ck_V4Mode, *ck_ForceDefaults, *ck_AutoRun, *ck_Inverted, *ck_UseGyros;
  QComboBox *cb_OpFormat, *cb_Sensor;
  QLineEdit *se_SerialNumber;
  TFloatSpinEdit *se_IntervalTime;
  TCfgGrid *gr_Cal, *gr_CompassCal;
  QPushButton *btnSaveCfg, *btnLoadCfg;

private:
  // Switching groups keeps the edits of the group left.
  void cb_SensorChange();

  TRecordBinder binder_;
  // One binder per sensor group (the compass goes with the magnetic sensors).
  std::array<TRecordBinder, kGroups> groups_;
  int shown_ = 0;
};
