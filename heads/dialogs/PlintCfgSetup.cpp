/*
 * Edits a run of nineteen doubles in UserCfg, bytes 46 to 197, through one binder. The constructor
 * creates the edits, lays them out in two boxes and then binds each to its offset, limits and
 * name. After that, loading and storing are a single binder call each, made after the base class
 * has done its part. A new value needs an edit, a place in a grid and a binding, but no change to
 * LoadControls or StoreControls.
 */
#include "heads/dialogs/PlintCfgSetup.h"

#include "core/widgets/FloatSpinEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Creates an edit that accepts out-of-range typing, so each edit made here relies on the limits
// and name given to its binding.
TFloatSpinEdit *Edit(QWidget *parent, const char *name, const QString &hint = {}) {
  auto *e = new TFloatSpinEdit(parent);
  e->setObjectName(name);
  // The dialog refuses a value beyond the limits at OK, naming the field.
  e->SetRefusesBeyondLimits(false);
  e->setToolTip(hint);
  return e;
}

} // namespace

TfrmPlintCfgSetup::TfrmPlintCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Plint Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  // A column of caption, edit and unit rows.
  auto *left = new QGroupBox(c);
  auto *grid = new QGridLayout(left);
  int row = 0;
  // Captures row by reference, so each call fills the next grid row. The edit is passed by value
  // and must therefore exist before the call.
  auto addRow = [&](const QString &caption, TFloatSpinEdit *e, const QString &unit) {
    grid->addWidget(new QLabel(caption, left), row, 0);
    grid->addWidget(e, row, 1);
    if (!unit.isEmpty()) grid->addWidget(new QLabel(unit, left), row, 2);
    ++row;
  };
  // Created in the order of the rows below, since Qt's default tab order follows creation and Tab
  // should move down the column.
  sePsiScale = Edit(left, "sePsiScale");
  sePsiOffset = Edit(left, "sePsiOffset");
  seRollOffset = Edit(left, "seRollOffset");
  sePitchOffset = Edit(left, "sePitchOffset");
  seHeadingOffset = Edit(left, "seHeadingOffset");
  seCO2Vref = Edit(left, "seCO2Vref", tr("CO2 Adc Voltage Ref"));
  sePTVref = Edit(left, "sePTVref", tr("P/T Adc Voltage Ref"));
  seCPVref = Edit(left, "seCPVref");
  seCPGain = Edit(left, "seCPGain");
  seTGain = Edit(left, "seTGain", tr("Deg C per Volt"));
  seTZero = Edit(left, "seTZero", tr("the voltage at 0 \u00B0C"));
  addRow(tr("Volt To Psi"), sePsiScale, {});
  addRow(tr("Zero Psi Volts"), sePsiOffset, "V");
  addRow(tr("Roll Offset"), seRollOffset, "\u00B0");
  addRow(tr("Pitch Offset"), sePitchOffset, "\u00B0");
  addRow(tr("Heading Offset"), seHeadingOffset, "\u00B0");
  addRow(tr("CO2 Vref"), seCO2Vref, "V");
  addRow(tr("P/T Vref"), sePTVref, "V");
  addRow(tr("CP Vref"), seCPVref, "V");
  addRow(tr("CP Gain"), seCPGain, {});
  addRow(tr("T Gain"), seTGain, "\u00B0C/V");
  addRow(tr("T Zero"), seTZero, {});
  top->addWidget(left);

  // The four further ADC channels: a scale and an offset each.
  auto *adc = new QGroupBox(c);
  auto *adcGrid = new QGridLayout(adc);
  adcGrid->addWidget(new QLabel(tr("Scale"), adc), 0, 1);
  adcGrid->addWidget(new QLabel(tr("Offset"), adc), 0, 2);
  // Addresses of the member pointers, so the loop can both create the edits and set the members.
  // The position in each array is the ADC channel, which also fixes the caption, the name and the
  // record offset.
  TFloatSpinEdit **scales[] = {&seScaleV550, &seScaleV551, &seScaleV552, &seScaleV553};
  TFloatSpinEdit **offsets[] = {&seOffsetV550, &seOffsetV551, &seOffsetV552, &seOffsetV553};
  for (int i = 0; i < 4; ++i) {
    *scales[i] = Edit(adc, qPrintable(QString("seScaleV55%1").arg(i)));
    *offsets[i] = Edit(adc, qPrintable(QString("seOffsetV55%1").arg(i)));
    adcGrid->addWidget(new QLabel(tr("ADC %1").arg(i), adc), i + 1, 0);
    adcGrid->addWidget(*scales[i], i + 1, 1);
    adcGrid->addWidget(*offsets[i], i + 1, 2);
  }
  // Row 0 holds the headings and rows 1 to 4 the channels; the empty row 5 takes up spare height.
  adcGrid->setRowStretch(5, 1);
  top->addWidget(adc, 0, Qt::AlignTop);

  // The record, in the order the values are stored.
  binder_.Number(sePsiScale, rec::F64(46).Limits(0, 1000).Named("Volt To Psi"))
      .Number(sePsiOffset, rec::F64(54).Limits(0, 1).Named("Zero Psi Volts"))
      .Number(sePitchOffset, rec::F64(70).Limits(0, 100).Named("Pitch Offset"))
      .Number(seRollOffset, rec::F64(62).Limits(0, 100).Named("Roll Offset"))
      .Number(seHeadingOffset, rec::F64(78).Limits(0, 100).Named("Heading Offset"))
      .Number(seCO2Vref, rec::F64(86).Limits(0, 10).Named("CO2 Vref"))
      .Number(sePTVref, rec::F64(94).Limits(0, 10).Named("P/T Vref"))
      .Number(seCPVref, rec::F64(102).Limits(0, 10).Named("CP Vref"))
      .Number(seCPGain, rec::F64(110).Limits(0, 10).Named("CP Gain"))
      .Number(seTGain, rec::F64(118).Limits(0, 50).Named("T Gain"))
      .Number(seTZero, rec::F64(126).Limits(-10, 10).Named("T Zero"));
  // Indexed by channel like scales and offsets, so that each binding carries the name of its own
  // channel.
  static const char *const kScaleNames[] = {"ADC 0 Scale", "ADC 1 Scale", "ADC 2 Scale", "ADC 3 Scale"};
  static const char *const kOffsetNames[] = {"ADC 0 Offset", "ADC 1 Offset", "ADC 2 Offset", "ADC 3 Offset"};
  // The record holds all four scales and then all four offsets, not pairs. Channel 2 has its scale
  // at 134 + 16 = 150 and its offset at 166 + 16 = 182.
  for (int i = 0; i < 4; ++i)
    binder_.Number(*scales[i], rec::F64(uint16_t(134 + 8 * i)).Limits(0, 100).Named(kScaleNames[i]));
  // A loop of its own, because bindings are added in the order the values are stored: every scale
  // comes before the first offset.
  for (int i = 0; i < 4; ++i)
    binder_.Number(*offsets[i], rec::F64(uint16_t(166 + 8 * i)).Limits(0, 100).Named(kOffsetNames[i]));
}

void TfrmPlintCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  binder_.Load(UserCfg);
}

void TfrmPlintCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  // Takes all the values from the edits, so the limits bound in the constructor apply to untouched
  // fields as well as edited ones.
  binder_.Store(UserCfg);
}
