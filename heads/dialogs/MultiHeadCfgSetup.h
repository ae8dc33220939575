#pragma once
// TfrmMultiHeadCfgSetup: the "MultiHead Setup" dialog of a head that carries
// several sub-heads (board type 15, head types 4, 11, 14 and 24): eight
// sub-head entries (class, node, enabled), "Show Info" and, for head type 24
// only, the main port's comms mode and the aux comms rate.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class TCfgGrid;
class TFloatSpinEdit;

class TfrmMultiHeadCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static constexpr uint16_t kRecordLength = 72;
  static constexpr int kSubHeads = 8;
  // The head type whose main port and aux rate are set here.
  static constexpr uint8_t kTowFish = 24;
  static const QStringList kClasses;

  explicit TfrmMultiHeadCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  TCfgGrid *grHeads;
  QCheckBox *chkShowInfo;
  QGroupBox *gbCommsModeTowFish;
  QComboBox *cbCommsModeMainTF;
  TFloatSpinEdit *seAuxCommRate;
  QLabel *panBoardRev;
  QPushButton *btnSaveCfg, *btnLoadCfg;

private:
  TRecordBinder binder_;
  // Head type 24's own settings.
  TRecordBinder towFish_;
};
