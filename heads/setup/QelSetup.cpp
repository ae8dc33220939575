/*
 * Edits three stored settings of the interface card in a small fixed-size dialog. FormShow loads
 * the controls from the store when the dialog opens, and Ok runs StoreSettings, which closes the
 * dialog only if the base address parses. StoreSettings reads nothing but the controls, so a
 * caller can run it again after the dialog has closed, as the setup window does while its links
 * are off.
 */
#include "heads/setup/QelSetup.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/ButtonRow.h"
#include "core/widgets/IntEdit.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

TfrmQelSetup::TfrmQelSetup(QWidget *owner, TRegistryCtrl *store) : QDialog(owner), store_(store) {
  setWindowTitle("Qel Setup");
  setWindowFlag(Qt::Tool);
  cbQelEnabled = new QCheckBox("Enabled", this);
  gbIsa = new QGroupBox(" ISA QEL Card ", this);
  meQelBase = new QLineEdit(gbIsa);
  meQelBase->setObjectName("meQelBase");
  meQelBase->setMaxLength(4);
  seQelIrq = NewIntSpin(gbIsa, "seQelIrq", 9, 15);
  auto *grid = new QGridLayout(gbIsa);
  grid->addWidget(new QLabel("Io Base", gbIsa), 0, 0);
  grid->addWidget(meQelBase, 0, 1);
  grid->addWidget(new QLabel("hex", gbIsa), 0, 2);
  grid->addWidget(new QLabel("IRQ", gbIsa), 1, 0);
  grid->addWidget(seQelIrq, 1, 1);
  OkButton = new QPushButton("Ok", this);
  CancelButton = new QPushButton("Cancel", this);
  OkButton->setDefault(true);
  QHBoxLayout *buttons = ButtonRow({OkButton, CancelButton});
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(cbQelEnabled);
  layout->addWidget(gbIsa);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(OkButton, &QPushButton::clicked, this, &TfrmQelSetup::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmQelSetup::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example on restoring a minimised window.
  // Loading again then would throw away what the user has typed.
  if (!event->spontaneous()) FormShow();
}

void TfrmQelSetup::FormShow() {
  if (!store_) return;
  cbQelEnabled->setChecked(store_->ReadBool(section_, "LanEnabled", false));
  // Shown as at least three upper-case hex digits, without a prefix: the default 0x330 reads "330"
  // and 0x20 reads "020".
  meQelBase->setText(QString::asprintf("%.3X", unsigned(store_->ReadInteger(section_, "IoBase", 0x330))));
  seQelIrq->setValue(store_->ReadInteger(section_, "Irq", 10));
}

bool TfrmQelSetup::StoreSettings() {
  if (!store_) return false;
  store_->WriteBool(section_, "LanEnabled", cbQelEnabled->isChecked());
  // Hexadecimal digits alone: a sign makes no address of the card.
  const QString digits = meQelBase->text().trimmed();
  // toInt with base 16 would also take a sign or a "0x" prefix, so each character is checked
  // first; one outside Latin-1 becomes 0 and fails too. "1F0" passes and gives 496. The
  // four-character limit of the edit keeps the result at FFFF or below.
  bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) != 0; });
  const int base = ok ? digits.toInt(&ok, 16) : 0;
  if (!ok) {
    platform::ShowMessage(QString("'%1' is not a valid integer value").arg(meQelBase->text()), windowTitle(),
                          platform::MsgKind::Error);
    return false;
  }
  store_->WriteInteger(section_, "IoBase", base);
  store_->WriteInteger(section_, "Irq", seQelIrq->value());
  return true;
}

// A base that is not a number keeps the dialog open with the reason.
void TfrmQelSetup::OkButtonClick() {
  if (StoreSettings()) accept();
}
