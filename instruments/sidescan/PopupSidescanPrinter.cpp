/*
 * Builds two popups over one printer output. Both hold the output through a QPointer and test it
 * before use, since it may be destroyed while a popup is open. The first passes the enable box and
 * the recorder kind straight to the output, and asks it to toggle the Alden form. The second fills
 * its controls in Loaded, then copies them into the output's settings on each change and once more
 * on destruction. A loaded flag and the base class's change switch keep the filling itself from
 * being written back.
 */
#include "instruments/sidescan/PopupSidescanPrinter.h"

#include "core/widgets/RadioGroup.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "sonar/popups/PopupControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

TfrmPopupSidescanPrinter::TfrmPopupSidescanPrinter(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), printer_(PopupData<TSidescanPrinter>(data)) {
  SetCaption(tr("Sidescan Printer"));
  auto *col = new QVBoxLayout(Client());
  col->setContentsMargins(6, 6, 6, 6);
  chkEnabled = new QCheckBox(tr("Enabled"), Client());
  chkEnabled->setObjectName(QStringLiteral("chkEnabled"));
  rgKind = new TRadioGroup(tr("Printer"), {QStringLiteral("EPC"), QStringLiteral("Alden")}, Client());
  rgKind->setObjectName(QStringLiteral("rgKind"));
  btnAldenSetup = new QPushButton(tr("Alden Setup"), Client());
  btnClose = new QPushButton(tr("Close"), Client());
  col->addWidget(chkEnabled);
  col->addWidget(rgKind);
  col->addWidget(btnAldenSetup);
  col->addWidget(btnClose);
  // The layout can report its minimum only after the widgets are added. The popup is at least 150
  // each way and grows for longer translated texts: a need of 172 by 120 gives 172 by 150.
  const QSize need = col->minimumSize();
  SetClientSize(std::max(150, need.width()), std::max(150, need.height()));
  // The controls take the output's state before the handlers below are connected, so opening the
  // popup does not act on the output.
  if (printer_) {
    chkEnabled->setChecked(printer_->Enabled());
    rgKind->SetItemIndex(printer_->AldenOn() ? 1 : 0);
    btnAldenSetup->setEnabled(printer_->AldenOn());
  }
  connect(chkEnabled, &QCheckBox::clicked, this, [this] { chkEnabledClick(); });
  rgKind->OnClick = [this](QObject *) { rgKindClick(); };
  connect(btnAldenSetup, &QPushButton::clicked, this, [this] {
    if (printer_) printer_->ToggleAldenForm();
  });
  connect(btnClose, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSidescanPrinter::ShowEnabled(bool on) {
  // Holds back the box's signals until return, so showing a state cannot come back as a request to
  // change it.
  const QSignalBlocker block(chkEnabled);
  chkEnabled->setChecked(on);
}

void TfrmPopupSidescanPrinter::chkEnabledClick() {
  if (printer_) printer_->SetEnabled(chkEnabled->isChecked());
}

void TfrmPopupSidescanPrinter::rgKindClick() {
  if (!printer_) return;
  // Item 1 is "Alden" and item 0 is "EPC", in the order the constructor lists them.
  printer_->SetAldenOn(rgKind->ItemIndex() == 1);
  // Read back from the output rather than from the radio group, so the button follows the kind the
  // output really has.
  btnAldenSetup->setEnabled(printer_->AldenOn());
  // A change of kind takes effect when printing is next switched on.
  printer_->SetEnabled(chkEnabled->isChecked());
}

TfrmPopupSidescanAlden::TfrmPopupSidescanAlden(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), printer_(PopupData<TSidescanPrinter>(data)) {
  SetCaption(tr("Alden Printer Setup"));
  auto *grid = new QGridLayout(Client());
  grid->setContentsMargins(6, 6, 6, 6);
  chkNegative = new QCheckBox(tr("Negative"), Client());
  cbOutput = new QComboBox(Client());
  cbOutput->addItems({tr("Dual Channel"), tr("Left Channel"), tr("Right Channel")});
  // WriteSettings casts this value to 16 bits, so the upper limit has to fit in them.
  seLineRepeat = popupctl::Spin(Client(), "seLineRepeat", nullptr, 0, TSidescanPrinter::kMaxLineRepeat);
  btnClose = new QPushButton(tr("Close"), Client());
  auto *lblOutput = new QLabel(tr("Output"), Client());
  lblOutput->setBuddy(cbOutput);
  auto *lblRepeat = new QLabel(tr("Line Repeat"), Client());
  lblRepeat->setBuddy(seLineRepeat);
  grid->addWidget(chkNegative, 0, 0, 1, 2);
  grid->addWidget(lblOutput, 1, 0);
  grid->addWidget(cbOutput, 1, 1);
  grid->addWidget(lblRepeat, 2, 0);
  grid->addWidget(seLineRepeat, 2, 1);
  grid->addWidget(btnClose, 3, 1);
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(180, need.width()), std::max(110, need.height()));
  // These three signals also fire when code changes a control, which is why Loaded has to hold
  // WriteSettings off while it fills them.
  connect(chkNegative, &QCheckBox::toggled, this, [this] { WriteSettings(); });
  connect(cbOutput, &QComboBox::currentIndexChanged, this, [this] { WriteSettings(); });
  connect(seLineRepeat, &QSpinBox::valueChanged, this, [this] { WriteSettings(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { Release(); });
}

// The child controls can still be read here, because Qt deletes them later, in the base
// destructor. If Loaded has not run, loaded_ is false and the empty controls are not written over
// the settings.
TfrmPopupSidescanAlden::~TfrmPopupSidescanAlden() { WriteSettings(); }

void TfrmPopupSidescanAlden::Loaded() {
  TfrmPopup::Loaded();
  // s below refers to the output's own settings. Without this, the first setChecked could write
  // the unfilled combo and spin box over values not yet read.
  SetChangesEnabled(false);
  if (printer_) {
    const TPrintSettings &s = printer_->Settings();
    chkNegative->setChecked(s.Negative);
    // OpMode is the index into the three entries. A larger stored mode, say 7, shows as entry 2
    // and is stored as 2 at the next write.
    cbOutput->setCurrentIndex(std::min<int>(s.OpMode, 2));
    seLineRepeat->setValue(s.LineRepeat);
  }
  SetChangesEnabled(true);
  loaded_ = true;
}

void TfrmPopupSidescanAlden::WriteSettings() {
  if (!printer_ || !loaded_ || !ChangesEnabled()) return;
  TPrintSettings &s = printer_->Settings();
  s.Negative = chkNegative->isChecked();
  // The index is -1 when nothing is selected, which the cast would turn into 255; the old mode is
  // kept instead.
  if (cbOutput->currentIndex() >= 0) s.OpMode = uint8_t(cbOutput->currentIndex());
  s.LineRepeat = uint16_t(seLineRepeat->value());
}
