/*
 * Builds the altimeter's popups and carries edits between their widgets and the object each was
 * opened on. The constructors lay out the widgets and show the current values first, and connect
 * the edit signals afterwards, so that filling a box does not count as an edit. Setup and offset
 * edits reach the node at once; the application setup writes to the form on Ok alone. The offset
 * and diagnostic popups also listen to the processor's notify lists and leave them in their
 * destructors. The node and the form are held by QPointer, so handlers test for null before using
 * them.
 */
#include "instruments/altimeter/AltimeterPopups.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "core/widgets/RadioGroup.h"
#include "instruments/altimeter/AltimeterForm.h"
#include "instruments/altimeter/ConAltimeter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The position in this list doubles as the TRangeUnits value in both directions, so reordering the
// names would make the box set a different unit from the one it shows.
const QStringList kAltimeterUnitNames = {QStringLiteral("Metres"), QStringLiteral("Feet"), QStringLiteral("Fathom"),
                                         QStringLiteral("Yards")};

// The given size is a lower bound: with w = 200 and a layout that needs 230, the client becomes
// 230 wide. Call it after the widgets are in the layout, since minimumSize() counts only what has
// been added.
void FitClient(TfrmPopup *p, QLayout *lay, int w, int h) {
  const QSize need = lay->minimumSize();
  p->SetClientSize(std::max(w, need.width()), std::max(h, need.height()));
}

} // namespace

// ---------------------------------------------------------------------------
// Setup

TfrmPopupAltimeterSetup::TfrmPopupAltimeterSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConAltimeter>(data)) {
  SetCaption(tr("Altimeter Setup"));
  auto *grid = new QGridLayout(Client());
  grid->setContentsMargins(6, 6, 6, 6);
  grid->addWidget(new QLabel(tr("Internal VOS Applied"), Client()), 0, 0);
  cbVOS = new QComboBox(Client());
  cbVOS->setObjectName(QStringLiteral("cbVOS"));
  cbVOS->addItems({QStringLiteral("1473"), QStringLiteral("1470")});
  grid->addWidget(cbVOS, 0, 1);
  grid->addWidget(new QLabel(tr("m/s"), Client()), 0, 2);
  rgVOSMode = new TRadioGroup(tr("VOS Mode"), {tr("Internal VOS"), tr("Manual VOS")}, Client());
  rgVOSMode->setObjectName(QStringLiteral("rgVOSMode"));
  grid->addWidget(rgVOSMode, 1, 0, 1, 3);
  auto *unitsBox = new QGroupBox(tr("Units"), Client());
  auto *unitsRow = new QHBoxLayout(unitsBox);
  ComboBoxUnits = new QComboBox(unitsBox);
  ComboBoxUnits->setObjectName(QStringLiteral("ComboBoxUnits"));
  ComboBoxUnits->addItems(kAltimeterUnitNames);
  unitsRow->addWidget(ComboBoxUnits);
  grid->addWidget(unitsBox, 2, 0, 1, 3);
  FitClient(this, grid, 200, 150);

  // The change handlers test this flag, so nothing shown below can be written back to the
  // processor.
  SetChangesEnabled(false);
  if (node_) {
    const TAltimeterProcessor &p = node_->Processor();
    // A stored value other than 1 shows as the first entry; the setting itself stays as it was.
    cbVOS->setCurrentIndex(p.AltimeterVOS == 1 ? 1 : 0);
    rgVOSMode->SetItemIndex(p.AltimeterVOSMode == 1 ? 1 : 0);
    // The box is open in mode 0 and locked in mode 1. CorrectForVOS works in mode 1 and takes the
    // speed last picked here as its divisor.
    cbVOS->setEnabled(rgVOSMode->ItemIndex() == 0);
    // The list has four entries, so a unit numbered 4 or higher shows as index 0.
    ComboBoxUnits->setCurrentIndex(int(node_->Units()) < 4 ? int(node_->Units()) : 0);
  }
  SetChangesEnabled(true);
  connect(cbVOS, &QComboBox::currentIndexChanged, this, [this] { cbVOSChange(); });
  // Qt emits clicked() for user actions and not for setChecked(), so selecting a mode from code
  // does not run the handler.
  for (int i = 0; i < rgVOSMode->Count(); ++i)
    connect(rgVOSMode->Button(i), &QRadioButton::clicked, this, [this] { rgVOSModeClick(); });
  connect(ComboBoxUnits, &QComboBox::currentIndexChanged, this, [this] { ComboBoxUnitsChange(); });
}

void TfrmPopupAltimeterSetup::cbVOSChange() {
  // The index is the stored value: 0 stands for 1473 and 1 for 1470, as CorrectForVOS reads it.
  if (ChangesEnabled() && node_) node_->Processor().AltimeterVOS = cbVOS->currentIndex();
}

void TfrmPopupAltimeterSetup::rgVOSModeClick() {
  cbVOS->setEnabled(rgVOSMode->ItemIndex() == 0);
  if (ChangesEnabled() && node_) node_->Processor().AltimeterVOSMode = rgVOSMode->ItemIndex();
}

void TfrmPopupAltimeterSetup::ComboBoxUnitsChange() {
  // An empty selection has index -1, which must not be cast to a unit. The change goes through the
  // node and not straight to the processor, so that both copies of the unit change and the node's
  // event fires.
  if (ChangesEnabled() && node_ && ComboBoxUnits->currentIndex() >= 0)
    node_->SetUnits(TRangeUnits(ComboBoxUnits->currentIndex()));
}

// ---------------------------------------------------------------------------
// Offsets

TfrmPopupAltimeterOffset::TfrmPopupAltimeterOffset(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConAltimeter>(data)) {
  SetCaption(tr("Altimeter Offsets"));
  auto *grid = new QGridLayout(Client());
  grid->setContentsMargins(6, 6, 6, 6);
  grid->addWidget(new QLabel(tr("Vertical Offset"), Client()), 0, 0);
  seAltOffset = new TFloatSpinEdit(Client());
  seAltOffset->setObjectName(QStringLiteral("seAltOffset"));
  seAltOffset->SetIncrement(0.01);
  // The limits apply to the number as shown, so 10 means ten metres or ten feet depending on the
  // display unit.
  seAltOffset->SetLimits(-10, 10);
  seAltOffset->setToolTip(tr("Altimiter Offset"));
  grid->addWidget(seAltOffset, 0, 1);
  lblUnits = new QLabel(QStringLiteral("m"), Client());
  lblUnits->setObjectName(QStringLiteral("lblUnits"));
  lblUnits->setMinimumWidth(24);
  grid->addWidget(lblUnits, 0, 2);
  FitClient(this, grid, 200, 40);
  ShowOffset();
  // A change of unit redraws the number and its suffix. The popup itself is the key under which
  // the destructor takes the callback off again.
  if (node_) node_->Processor().UnitsList.Add(this, [this](QObject *) { ShowOffset(); });
  connect(seAltOffset, &QDoubleSpinBox::valueChanged, this, [this] { seAltOffsetChange(); });
}

// The callback on the list captures this popup, so it has to go before the popup does. If the node
// has died first, its processor and list went with it and there is nothing to remove.
TfrmPopupAltimeterOffset::~TfrmPopupAltimeterOffset() {
  if (node_) node_->Processor().UnitsList.RemoveComponent(this);
}

// Converts the stored millimetres to metres, then to the display unit, and rounds to two decimals:
// 1234 mm in metres gives 123.4, rounded to 123 and shown as 1.23.
void TfrmPopupAltimeterOffset::ShowOffset() {
  if (!node_) return;
  const TAltimeterProcessor &p = node_->Processor();
  const bool was = ChangesEnabled();
  // setValue() emits valueChanged, and without this the rounded number would be stored in place of
  // the exact one: 1234 mm would become 1230.
  SetChangesEnabled(false);
  seAltOffset->setValue(double(Round(p.MetresToUnits(p.AltimeterOffset / 1000.0) * 100)) / 100);
  lblUnits->setText(QString::fromLatin1(UnitName(int(p.Units))));
  // The earlier state is put back, not simply true, so a caller that had changes switched off
  // keeps them off.
  SetChangesEnabled(was);
}

void TfrmPopupAltimeterOffset::seAltOffsetChange() {
  if (!ChangesEnabled() || !node_) return;
  const double v = seAltOffset->value();
  // A value outside the limits leaves the stored offset untouched.
  if (!seAltOffset->InLimits(v)) return;
  TAltimeterProcessor &p = node_->Processor();
  // Multiplying by 1000 before rounding keeps the offset in whole millimetres: 1.5 metres is
  // stored as 1500.
  p.AltimeterOffset = int32_t(Round(p.UnitsToMetres(v * 1000)));
}

// ---------------------------------------------------------------------------
// Diagnostics

TfrmPopupAltimeterDiagnostic::TfrmPopupAltimeterDiagnostic(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConAltimeter>(data)) {
  SetCaption(tr("Altimeter Diagnostics"));
  auto *row = new QHBoxLayout(Client());
  row->setContentsMargins(6, 6, 6, 6);
  rxLED = new TLED(Client());
  rxLED->setObjectName(QStringLiteral("rxLED"));
  row->addWidget(rxLED);
  panAltimeterData = new TPanel(Client());
  panAltimeterData->setObjectName(QStringLiteral("panAltimeterData"));
  panAltimeterData->setProperty("Tag", 3);
  panAltimeterData->setMinimumSize(220, 22);
  row->addWidget(panAltimeterData, 1);
  FitClient(this, row, 260, 34);
  // Nothing is shown for lines received before the popup opened; the panel fills with the next
  // accepted line.
  if (node_) node_->Processor().TextList.Add(this, [this](QObject *) { TextArrived(); });
}

TfrmPopupAltimeterDiagnostic::~TfrmPopupAltimeterDiagnostic() {
  if (node_) node_->Processor().TextList.RemoveComponent(this);
}

// Runs from inside ProcessText, once RawText is set but before the line is parsed. It is called
// for repeated lines too, so the lamp is lit again even when the text stays the same.
void TfrmPopupAltimeterDiagnostic::TextArrived() {
  if (!node_) return;
  // A copy, so trimming the line end leaves the processor's own text whole.
  std::string shown = node_->Processor().RawText;
  // The line end is part of the line; the panel shows one line.
  while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
  panAltimeterData->SetTextColour(palette().color(QPalette::WindowText));
  panAltimeterData->SetCaption(QString::fromLatin1(shown.c_str()));
  rxLED->SetLEDColour(LED_Green);
  rxLED->SetLit(true);
}

// ---------------------------------------------------------------------------
// Application setup

TfrmPopupAltimeterAppSetup::TfrmPopupAltimeterAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaAltimeterForm>(data)) {
  SetCaption(tr("Altimeter App Config"));
  auto *col = new QVBoxLayout(Client());
  col->setContentsMargins(6, 6, 6, 6);
  chkHints = new QCheckBox(tr("Hints"), Client());
  chkAltimeterIsGlobal = new QCheckBox(tr("Altimeter is Global"), Client());
  col->addWidget(chkHints);
  col->addWidget(chkAltimeterIsGlobal);
  auto *buttons = new QHBoxLayout;
  OkButton = new QPushButton(tr("Ok"), Client());
  CancelButton = new QPushButton(tr("Cancel"), Client());
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  col->addLayout(buttons);
  FitClient(this, col, 200, 90);
  // Without a form both boxes stay unchecked, and Ok then only releases the popup.
  if (form_) {
    chkHints->setChecked(form_->ShowHints());
    chkAltimeterIsGlobal->setChecked(form_->AltimeterIsGlobal);
  }
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  // Cancel releases the popup without touching the form, so changes to the boxes are dropped.
  connect(CancelButton, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupAltimeterAppSetup::OkButtonClick() {
  if (form_) {
    form_->SetShowHints(chkHints->isChecked());
    form_->AltimeterIsGlobal = chkAltimeterIsGlobal->isChecked();
  }
  Release();
}
