/*
 * Loads a channel's settings into widgets and writes them back from the destructor, not from the
 * OK button. The constructor builds the widgets and ends with FormCreate, which reads the key; the
 * destructor calls FormDestroy, which writes only after OK. The store must therefore outlive the
 * dialog. With a null store nothing is loaded or saved.
 */
#include "links/QelSetupForm.h"

#include "core/widgets/ButtonRow.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/IntEdit.h"
#include "links/DcComPort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TQelSetupForm::TQelSetupForm(QWidget *owner, const std::string &key, TRegistryCtrl *store)
    : QDialog(owner), key_(key), store_(store) {
  setWindowTitle("Qel Setup");
  cmbComBaud = new QComboBox(this);
  cmbComBaud->setObjectName("cmbComBaud");
  // The list index doubles as the stored baud value, so the entries must follow TBaudRate order
  // with br110 at 0.
  for (int b = br110; b <= brUser; ++b) cmbComBaud->addItem(BaudRateText(TBaudRate(b)));
  cbComV3Mode = new QCheckBox("V3 Mode", this);
  cbComV3Mode->setLayoutDirection(Qt::RightToLeft);
  seRxSleepTime = NewIntSpin(this, "seRxSleepTime", 0, 15, "Rx Thread Sleep time");
  cbUseEventChar = new QCheckBox("Use Event Char", this);
  cbUseEventChar->setLayoutDirection(Qt::RightToLeft);
  cbUseEventChar->setEnabled(false);
  btnOK = new QPushButton("OK", this);
  btnCancel = new QPushButton("Cancel", this);
  btnOK->setDefault(true);

  auto *grid = new QGridLayout;
  grid->addWidget(new QLabel("Baud", this), 0, 0);
  grid->addWidget(cmbComBaud, 0, 1);
  grid->addWidget(new QLabel("Rx Sleep", this), 1, 0);
  grid->addWidget(seRxSleepTime, 1, 1);
  grid->addWidget(cbComV3Mode, 2, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(cbUseEventChar, 3, 0, 1, 2, Qt::AlignLeft);
  QHBoxLayout *buttons = ButtonRow({btnOK, btnCancel});
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

// The widgets can still be read here, since QWidget deletes its children only after this body has
// run.
TQelSetupForm::~TQelSetupForm() { FormDestroy(); }

void TQelSetupForm::FormCreate() {
  if (store_) {
    const uint8_t baud = store_->ReadByte(key_, "Baud", br115200);
    // A stored byte above brUser has no list entry and falls back to br115200.
    cmbComBaud->setCurrentIndex(baud <= brUser ? int(baud) : int(br115200));
    cbComV3Mode->setChecked(store_->ReadBool(key_, "ComV3Mode", false));
    seRxSleepTime->setValue(store_->ReadInteger(key_, "ComRxSleepTime", 1));
  }
  cbUseEventChar->setChecked(false);
}

void TQelSetupForm::FormDestroy() {
  if (result() != QDialog::Accepted || !store_) return;
  store_->WriteBool(key_, "ComUseEventChar", cbUseEventChar->isChecked());
  // With nothing selected the index is -1, which would be stored as 255, so the old value is left
  // alone.
  if (cmbComBaud->currentIndex() >= 0) store_->WriteByte(key_, "Baud", uint8_t(cmbComBaud->currentIndex()));
  store_->WriteBool(key_, "ComV3Mode", cbComV3Mode->isChecked());
  store_->WriteInteger(key_, "ComRxSleepTime", seRxSleepTime->value());
}
