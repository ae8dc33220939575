/*
 * Builds a small dialog of a board revision panel and two file buttons and fills the panel on each
 * load; storing and the file handling are left to the base form.
 */
#include "heads/dialogs/WexelCfgSetup.h"

#include "heads/controls/CfgControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

using namespace cfg;

TfrmWexelCfgSetup::TfrmWexelCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Wexel Setup"));
  QWidget *c = Client();
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel(tr("Board Rev"), c), 0, 0);
  // Spans two columns so that it covers the width of both buttons below.
  grid->addWidget(panBoardRev = NewPanel(c, "panBoardRev"), 0, 1, 1, 2);
  grid->addWidget(btnSaveCfg = NewButton(c, "btnSaveCfg", tr("Save Cfg")), 1, 1);
  grid->addWidget(btnLoadCfg = NewButton(c, "btnLoadCfg", tr("Load Cfg")), 1, 2);
  UseFileButtons(btnSaveCfg, btnLoadCfg, kRecordLength);
}

void TfrmWexelCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  panBoardRev->setText(GenericHeadName());
}
