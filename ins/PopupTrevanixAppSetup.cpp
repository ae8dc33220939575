/*
 * Builds the popup's controls, fills them from the telemetry form and writes the operator's
 * choices back to it. Units and altimeter offset reach the form as they are edited, while the
 * remaining settings wait for OkButtonClick. ready_ tells the operator's edits from values the
 * popup sets itself: seAltOffsetChange writes nothing while it is false. With no form the controls
 * are still built, but nothing is read or written.
 */
#include "ins/PopupTrevanixAppSetup.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/widgets/FloatSpinEdit.h"
#include "ins/TrevanixForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

TfrmPopupTrevanixAppSetup::TfrmPopupTrevanixAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaTrevanixForm>(data)) {
  SetCaption(tr("vZKW App Config"));
  auto *grid = new QGridLayout(Client());
  grid->setContentsMargins(6, 6, 6, 6);
  auto *units = new QGroupBox(tr("Units"), Client());
  auto *urow = new QHBoxLayout(units);
  ComboBoxUnits = new QComboBox(units);
  ComboBoxUnits->setObjectName(QStringLiteral("ComboBoxUnits"));
  // Row 0 is metres and row 1 feet; the fill below and ComboBoxUnitsChange both rely on this
  // order.
  ComboBoxUnits->addItems({tr("Metres"), tr("Feet")});
  urow->addWidget(ComboBoxUnits);
  grid->addWidget(units, 0, 0, 1, 3);
  grid->addWidget(new QLabel(tr("Altimeter Offset"), Client()), 1, 0);
  seAltOffset = new TFloatSpinEdit(Client());
  seAltOffset->setObjectName(QStringLiteral("seAltOffset"));
  seAltOffset->SetIncrement(0.01);
  seAltOffset->SetLimits(-10, 10);
  grid->addWidget(seAltOffset, 1, 1);
  Label3 = new QLabel(QStringLiteral("m"), Client());
  Label3->setMinimumWidth(20);
  grid->addWidget(Label3, 1, 2);
  grid->addWidget(new QLabel(tr("Magnetic To True North Correction"), Client()), 2, 0);
  seTrueNorth = new TFloatSpinEdit(Client());
  seTrueNorth->setObjectName(QStringLiteral("seTrueNorth"));
  seTrueNorth->SetIncrement(0.1);
  seTrueNorth->SetLimits(-50, 50);
  // "Ok" hands the value on as it stands: one typed beyond the limits is
  // refused by the edit itself.
  seTrueNorth->SetRefusesBeyondLimits(true);
  grid->addWidget(seTrueNorth, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("\u00B0East (+ve)"), Client()), 2, 2);
  chkHints = new QCheckBox(tr("Hints"), Client());
  chkLegendOn = new QCheckBox(tr("Show Legend"), Client());
  chkAltimeterIsGlobal = new QCheckBox(tr("Altimeter is Global"), Client());
  grid->addWidget(chkHints, 3, 0);
  grid->addWidget(chkLegendOn, 4, 0);
  grid->addWidget(chkAltimeterIsGlobal, 5, 0);
  auto *buttons = new QHBoxLayout;
  OkButton = new QPushButton(tr("Ok"), Client());
  CancelButton = new QPushButton(tr("Cancel"), Client());
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 6, 0, 1, 3);
  const QSize need = grid->minimumSize();
  // The layout's own minimum wins where it is larger, for instance when translated captions need
  // more than 320 pixels.
  SetClientSize(std::max(320, need.width()), std::max(220, need.height()));

  if (form_) {
    chkHints->setChecked(form_->ShowHints);
    chkLegendOn->setChecked(form_->ShowLegend);
    chkAltimeterIsGlobal->setChecked(form_->AltimeterIsGlobal);
    ComboBoxUnits->setCurrentIndex(form_->ImperialUnits ? 1 : 0);
    // Called directly because the signals are connected only further down; it fills the offset and
    // its unit label.
    ComboBoxUnitsChange();
    seTrueNorth->setValue(form_->TrueNorthOffset);
    savedTrueNorth_ = form_->TrueNorthOffset;
  }
  ready_ = true;
  connect(ComboBoxUnits, &QComboBox::currentIndexChanged, this, [this] { ComboBoxUnitsChange(); });
  connect(seAltOffset, &QDoubleSpinBox::valueChanged, this, [this] { seAltOffsetChange(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

// The form keeps the offset in thousandths of a metre and the edit shows two decimals: 1234
// becomes 1.234 m, times 100 rounds to 123, and 1.23 is shown.
void TfrmPopupTrevanixAppSetup::ShowOffset() {
  if (!form_) return;
  const int unit = form_->ImperialUnits ? unitFeet : unitMetres;
  const bool was = ready_;
  // setValue emits valueChanged, and seAltOffsetChange would then write the rounded figure back,
  // turning a stored 1234 into 1230. The earlier value is restored afterwards, not true, since the
  // constructor gets here before ready_ is first set.
  ready_ = false;
  seAltOffset->setValue(double(Round(MetresToUnits(unit, form_->AltimeterOffset / 1000.0) * 100)) / 100);
  Label3->setText(QString::fromLatin1(UnitName(unit)));
  ready_ = was;
}

void TfrmPopupTrevanixAppSetup::ComboBoxUnitsChange() {
  if (!form_) return;
  // ShowOffset reads the unit from the form, so it must be set there first.
  form_->SetImperialUnits(ComboBoxUnits->currentIndex() == 1);
  ShowOffset();
}

void TfrmPopupTrevanixAppSetup::seAltOffsetChange() {
  if (!form_ || !ready_) return;
  const double v = seAltOffset->value();
  if (!seAltOffset->InLimits(v)) return;
  const int unit = form_->ImperialUnits ? unitFeet : unitMetres;
  // Scaling by 1000 comes before the rounding, so 1.25 m is stored as 1250.
  form_->AltimeterOffset = int32_t(Round(UnitsToMetres(unit, v * 1000)));
}

void TfrmPopupTrevanixAppSetup::OkButtonClick() {
  if (form_) {
    form_->ShowHints = chkHints->isChecked();
    form_->SetShowLegend(chkLegendOn->isChecked());
    form_->AltimeterIsGlobal = chkAltimeterIsGlobal->isChecked();
    form_->SetTrueNorthOffset(seTrueNorth->value());
  }
  Release();
}

void TfrmPopupTrevanixAppSetup::CancelButtonClick() {
  // Units and altimeter offset are already in the form and stay as edited.
  if (form_) form_->SetTrueNorthOffset(savedTrueNorth_);
  Release();
}
