/*
 * Ties a settings form to a configuration record through two binders that the constructor fills
 * once. binder_ moves the sub-head rows and the Show Info flag on every load and store, while
 * towFish_ moves the comms mode and aux rate only when HeadType() is kTowFish. Both work on
 * UserCfg, and in both directions the base class runs first.
 */
#include "heads/dialogs/MultiHeadCfgSetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/CfgGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace cfg;

const QStringList TfrmMultiHeadCfgSetup::kClasses = {"Null", "Sonar", "Doppler", "Transponder", "Echosounder"};

TfrmMultiHeadCfgSetup::TfrmMultiHeadCfgSetup(QObject *owner, QWidget *parent)
    : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("MultiHead Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  QStringList rows;
  for (int i = 0; i < kSubHeads; ++i) rows << QString::number(i);
  grHeads = new TCfgGrid({tr("Head"), tr("Class"), tr("Node"), tr("Enabled")}, rows, c);
  grHeads->setObjectName("grHeads");
  for (int i = 0; i < kSubHeads; ++i) grHeads->SetPickList(i, 1, kClasses);
  top->addWidget(grHeads, 0, Qt::AlignTop);

  auto *right = new QVBoxLayout;
  right->addWidget(chkShowInfo = NewCheck(c, "chkShowInfo", tr("Show Info")));
  gbCommsModeTowFish = NewGroup(c, "gbCommsModeTowFish", tr("Comms Mode"));
  TRows mode(gbCommsModeTowFish);
  mode.Add(tr("Main"), cbCommsModeMainTF = NewList(gbCommsModeTowFish, "cbCommsModeMainTF", {"RS232", "RS485", "ARCNET"}));
  mode.Add(tr("Aux Rate"), seAuxCommRate = NewEdit(gbCommsModeTowFish, "seAuxCommRate", 0), "ms");
  gbCommsModeTowFish->hide();
  right->addWidget(gbCommsModeTowFish);
  right->addLayout(NewBoardRevRow(c, panBoardRev));
  right->addWidget(NewPanel(c, "panFpgaInfo"));
  right->addLayout(NewFileButtons(c, btnSaveCfg, btnLoadCfg));
  right->addStretch(1);
  top->addLayout(right);
  UseFileButtons(btnSaveCfg, btnLoadCfg, kRecordLength);

  towFish_.Choice(cbCommsModeMainTF, rec::U8(74))
      .Number(seAuxCommRate, rec::U16(72).Limits(10, 10000).Named("Aux Rate"));
  binder_.Check(chkShowInfo, rec::U8(71));
  // Sub-head i: class, node and enabled flag at 47 + 3i.
  for (int i = 0; i < kSubHeads; ++i) {
    // Three bytes a row: row 0 takes 47 to 49 and row 7 takes 68 to 70, ending just below the Show
    // Info byte at 71. A ninth row would overlap it.
    const auto at = uint16_t(47 + 3 * i);
    binder_.Choice(grHeads, i, 1, rec::U8(at))
        .Number(grHeads, i, 2, rec::U8(at + 1), TBadText::Zero)
        .Check(grHeads, i, 3, rec::U8(at + 2));
  }
}

void TfrmMultiHeadCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  const bool towFish = HeadType() == kTowFish;
  gbCommsModeTowFish->setVisible(towFish);
  if (towFish) {
    towFish_.Load(UserCfg);
    // Only head type 24 ties the grid to service mode; for other types this method leaves the
    // grid's enabled state alone.
    grHeads->setEnabled(ServiceMode());
  }
  panBoardRev->setText(GenericHeadName());
  binder_.Load(UserCfg);
}

void TfrmMultiHeadCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  // The same test as in LoadControls: for another head type these controls were not filled from
  // the record, so storing them would put unrelated contents over bytes 72 to 74.
  if (HeadType() == kTowFish) towFish_.Store(UserCfg);
  binder_.Store(UserCfg);
}
