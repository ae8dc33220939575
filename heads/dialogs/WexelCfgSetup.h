#pragma once
// TfrmWexelCfgSetup: the "Wexel Setup" dialog (board type 15, head type 21).
// The Wexel record holds no device settings of its own: the dialog shows the
// board revision and offers the comms block ("Baud Rates") and the
// configuration files. Like every dialog it only edits its copy of the
// record; the head node programs the record once, after OK.
//
// "Save Cfg" writes the file and nothing else. Programming the head from it
// would erase and rewrite the head's configuration and restart the head
// while its dialog stands open on the record it had: a head restarting
// counts as unconfigured, so OK a moment later would find the programming
// refused (the head still busy or not yet back) and the edits made after
// the save would never reach it; Cancel would leave a head programmed all
// the same; and new baud rates would move the head off its link's speed
// under the open dialog.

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
