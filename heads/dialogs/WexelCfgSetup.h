#pragma once
// TfrmWexelCfgSetup: the "Wexel Setup" dialog (board type 15, head type 21).
// The Wexel record holds no device settings of its own: the dialog shows the
// board revision and offers the comms block ("Baud Rates") and the
// configuration files. Like every dialog it only edits its copy of the
// record; the head node programs the record once, after OK.

#include "heads/dialogs/BasicUserCfgSetupForm.h"

class TfrmWexelCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  static constexpr uint16_t kRecordLength = 47;

  explicit TfrmWexelCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;

  QLabel *panBoardRev;
  QPushButton *btnSaveCfg, *btnLoadCfg;
};
