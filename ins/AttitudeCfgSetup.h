#pragma once
// TfrmAttitudeCfgSetup: the "Attitude Setup" dialog of the maker's attitude
// head (board type 5): the head's update rate and whether it may broadcast
// its records and pass its aux port through.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

class QCheckBox;
class TFloatSpinEdit;

class TfrmAttitudeCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  // Where the head keeps the three values in its configuration record:
  // like every head's own fields they follow the common header (0..46), in
  // the order the dialog shows them.
  static constexpr uint16_t kUpdateRate = 47; // 16-bit, ms
  static constexpr uint16_t kAllowBroadcast = 49;
  static constexpr uint16_t kPassThrough = 50;

  explicit TfrmAttitudeCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  TFloatSpinEdit *seUpdateRate;
  QCheckBox *chkAllowBroadcast;
  QCheckBox *chkPassThrough;

private:
  TRecordBinder binder_;
};

// The program's configuration dialogs with those of the attitude heads: the
// dialog factory of the nodes that may edit an attitude head.
std::unique_ptr<TUserCfgDialog> MakeInsUserCfgDialog(TUserCfgDialogClass cls, TConHead &head);
