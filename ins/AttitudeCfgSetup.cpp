/*
 * Builds the dialog page for three fields of a head's configuration record and ties each control
 * to its byte offset through a record binder. Loading and storing run the base form's part first
 * and then the binder over the same UserCfg. A factory function at the end adds this dialog to the
 * general ones.
 */
#include "ins/AttitudeCfgSetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/dialogs/CfgDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace cfg;

TfrmAttitudeCfgSetup::TfrmAttitudeCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Attitude Setup"));
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  auto *grid = new QGridLayout;
  TRows rows(grid);
  seUpdateRate = NewEdit(c, "seUpdateRate", 0, tr("Update Rate (ms)"));
  rows.Add(tr("Update Rate"), seUpdateRate, tr("ms"));
  top->addLayout(grid);
  top->addWidget(chkAllowBroadcast = NewCheck(c, "chkAllowBroadcast", tr("Allow Broadcast")));
  top->addWidget(chkPassThrough = NewCheck(c, "chkPassThrough", tr("Pass Through")));
  top->addStretch(1);

  // The rate is 16 bits wide and takes bytes 47 and 48, so the two flags follow at 49 and 50.
  // Changing a width or offset here shifts what is read from and written to the head's record.
  binder_.Number(seUpdateRate, rec::U16(kUpdateRate).Named("Update Rate"))
      .Check(chkAllowBroadcast, rec::U8(kAllowBroadcast))
      .Check(chkPassThrough, rec::U8(kPassThrough));
}

void TfrmAttitudeCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  binder_.Load(UserCfg);
}

void TfrmAttitudeCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
}

// Handles its own class first and passes every other one on to the general factory, whose result
// is returned unchanged.
std::unique_ptr<TUserCfgDialog> MakeInsUserCfgDialog(TUserCfgDialogClass cls, TConHead &head) {
  if (cls == TUserCfgDialogClass::AttitudeCfgSetup) return std::make_unique<TfrmAttitudeCfgSetup>(&head);
  return MakeUserCfgDialog(cls, head);
}
