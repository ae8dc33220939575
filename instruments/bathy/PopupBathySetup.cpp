/*
 * Builds the two popups that edit a bathy node's settings and carries values both ways between
 * widgets and node. The constructors lay out the widgets and connect their signals; Loaded then
 * fills them from the node. After that an accepted edit goes straight to the node, with no
 * separate apply step. The ChangesEnabled flag keeps the two directions apart: code that fills
 * widgets switches it off, and the handlers that test it then return without writing. The node is
 * held through a QPointer, which turns null if the node is destroyed first, so it is tested before
 * use.
 */
#include "instruments/bathy/PopupBathySetup.h"

#include "core/base/Arith.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "instruments/bathy/ConBathy.h"
#include "sonar/popups/PopupControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The alarm limits change units with these 32-bit factors, so that limits
// in whole metres come back as the same whole metres.
constexpr float kSetupUnitFactors[4] = {1.0f, 3.2808399f, 0.5468066f, 1.0936133f};

// The order of the items matters to the callers, because the handlers work with the index and not
// the text: in the mode boxes 0 is Manual and 1 is Auto.
QComboBox *SetupCombo(QWidget *parent, const char *name, std::initializer_list<const char *> items) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  for (const char *i : items) c->addItem(QString::fromLatin1(i));
  return c;
}

TFloatSpinEdit *SetupSpin(QWidget *parent, const char *name, double lo, double hi, double step) {
  auto *e = new TFloatSpinEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->SetLimits(lo, hi);
  e->SetIncrement(step);
  // A typed value counts once it is entered, not digit by digit.
  e->setKeyboardTracking(false);
  return e;
}

} // namespace

// ---------------------------------------------------------------------------
// Bathy Setup

TfrmPopupBathySetup::TfrmPopupBathySetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConBathy>(data)) {
  SetCaption(tr("Bathy Setup"));
  QWidget *c = Client();
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(6, 6, 6, 6);

  auto *gbManual = new QGroupBox(tr(" Use Manual / Auto ... ? "), c);
  auto *mg = new QGridLayout(gbManual);
  // FormCreate and SetupModeFromCombo both rely on Manual being entry 0 and Auto entry 1, so a new
  // entry has to go after these two.
  cmbManVOS = SetupCombo(gbManual, "cmbManVOS", {"Manual", "Auto"});
  cmbManDens = SetupCombo(gbManual, "cmbManDens", {"Manual", "Auto"});
  cmbManBaro = SetupCombo(gbManual, "cmbManBaro", {"Manual", "Auto"});
  int row = 0;
  for (auto [caption, combo] :
       {std::pair{"Local VOS", cmbManVOS}, std::pair{"Density", cmbManDens}, std::pair{"Barometric", cmbManBaro}}) {
    mg->addWidget(new QLabel(tr(caption), gbManual), row, 0);
    mg->addWidget(combo, row++, 1);
  }

  auto *gbFail = new QGroupBox(tr(" On Sensor Failure ... ? "), c);
  gbFailure = gbFail;
  auto *fg = new QVBoxLayout(gbFail);
  cmbFailVOS = SetupCombo(gbFail, "cmbFailVOS", {"Use Manual", "Hold Last Auto"});
  cmbFailDens = SetupCombo(gbFail, "cmbFailDens", {"Use Manual", "Hold Last Auto"});
  cmbFailBaro = SetupCombo(gbFail, "cmbFailBaro", {"Use Manual", "Hold Last Auto"});
  for (QComboBox *b : {cmbFailVOS, cmbFailDens, cmbFailBaro}) fg->addWidget(b);
  gbFail->hide();

  auto *gbAlarm = new QGroupBox(tr(" Depth Alarm "), c);
  auto *ag = new QGridLayout(gbAlarm);
  chkAlarmOn = new QCheckBox(tr("Alarm Enabled"), gbAlarm);
  chkAlarmOn->setObjectName(QStringLiteral("chkAlarmOn"));
  // The two ranges are shifted by one step against each other, so a limit at the end of its own
  // range still leaves room for "On" to stay below "Off": 3999 against 4000 at the top, 2 against
  // 3 at the bottom.
  seAlarmMin = SetupSpin(gbAlarm, "seAlarmMin", 2, 3999, 1);
  seAlarmMax = SetupSpin(gbAlarm, "seAlarmMax", 3, 4000, 1);
  Label1 = new QLabel(QStringLiteral("m"), gbAlarm);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(QStringLiteral("m"), gbAlarm);
  Label2->setObjectName(QStringLiteral("Label2"));
  ag->addWidget(chkAlarmOn, 0, 0, 1, 3);
  ag->addWidget(new QLabel(tr("On"), gbAlarm), 1, 0);
  ag->addWidget(seAlarmMin, 1, 1);
  ag->addWidget(Label1, 1, 2);
  ag->addWidget(new QLabel(tr("Off"), gbAlarm), 2, 0);
  ag->addWidget(seAlarmMax, 2, 1);
  ag->addWidget(Label2, 2, 2);

  auto *gbDisplay = new QGroupBox(tr(" Display Box Select "), c);
  auto *dg = new QVBoxLayout(gbDisplay);
  radSalinity = new QRadioButton(tr("Salinity"), gbDisplay);
  radSalinity->setObjectName(QStringLiteral("radSalinity"));
  radConductivity = new QRadioButton(tr("Conductivity"), gbDisplay);
  radConductivity->setObjectName(QStringLiteral("radConductivity"));
  dg->addWidget(radSalinity);
  dg->addWidget(radConductivity);

  auto *gbUnits = new QGroupBox(tr(" Units "), c);
  auto *ug = new QVBoxLayout(gbUnits);
  // The index of an entry is used directly as the node's range unit and as the index into
  // kSetupUnitFactors, so the three must keep the same order.
  ComboBoxUnits = SetupCombo(gbUnits, "ComboBoxUnits", {"Metres", "Feet", "Fathom", "Yards"});
  ug->addWidget(ComboBoxUnits);

  auto *gbUnesco = new QGroupBox(tr(" Alternative Depth Formula "), c);
  auto *eg = new QVBoxLayout(gbUnesco);
  chkUnesco = new QCheckBox(tr("Apply UNESCO, 1983"), gbUnesco);
  chkUnesco->setObjectName(QStringLiteral("chkUnesco"));
  eg->addWidget(chkUnesco);

  btnOK = new QPushButton(tr("Close"), c);
  btnOK->setObjectName(QStringLiteral("btnOK"));

  grid->addWidget(gbManual, 0, 0);
  grid->addWidget(gbAlarm, 0, 1);
  grid->addWidget(gbDisplay, 1, 0);
  grid->addWidget(gbUnits, 1, 1);
  grid->addWidget(gbUnesco, 2, 0);
  grid->addWidget(btnOK, 2, 1, Qt::AlignRight | Qt::AlignBottom);
  // 330 by 250 is only a floor: the popup grows when the layout needs more, as it may with a
  // larger font or longer translated captions.
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(330, need.width()), std::max(250, need.height()));

  // Connected only after the boxes have their items: the first item added to an empty combo box
  // becomes current and emits currentIndexChanged, which would otherwise run a handler in the
  // middle of construction.
  connect(cmbManVOS, &QComboBox::currentIndexChanged, this, [this] { cmbManVOSPropertiesChange(); });
  connect(cmbManDens, &QComboBox::currentIndexChanged, this, [this] { cmbManDensPropertiesChange(); });
  connect(cmbManBaro, &QComboBox::currentIndexChanged, this, [this] { cmbManBaroPropertiesChange(); });
  connect(chkAlarmOn, &QCheckBox::toggled, this, [this] { chkAlarmOnClick(); });
  connect(seAlarmMin, &QDoubleSpinBox::valueChanged, this, [this] { seAlarmMinPropertiesChange(); });
  connect(seAlarmMax, &QDoubleSpinBox::valueChanged, this, [this] { seAlarmMaxPropertiesChange(); });
  // Both buttons lead to one handler. Selecting one clears the other, so a single click can call
  // it twice, but it reads the state of radConductivity each time and so writes the same value.
  connect(radSalinity, &QRadioButton::toggled, this, [this] { radConductivityClick(); });
  connect(radConductivity, &QRadioButton::toggled, this, [this] { radConductivityClick(); });
  connect(ComboBoxUnits, &QComboBox::currentIndexChanged, this, [this] { ComboBoxUnitsChange(); });
  connect(chkUnesco, &QCheckBox::toggled, this, [this] { chkUnescoClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TfrmPopupBathySetup::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

// Fills the widgets from the node with changes switched off, so that setting a box does not count
// as an edit. The flag's former state is put back at the end, not simply switched on, so a caller
// that had it off keeps it off.
void TfrmPopupBathySetup::FormCreate() {
  if (!node_) return;
  const bool changes = ChangesEnabled();
  SetChangesEnabled(false);
  // Any mode but bmManual shows as Auto, except that bmMean does so only where meanIsAuto is set;
  // otherwise bmMean leaves the box on the entry it already shows.
  auto autoOrManual = [](QComboBox *box, TBathyMode m, bool meanIsAuto) {
    if (m == bmManual)
      box->setCurrentIndex(0);
    else if (m != bmMean || meanIsAuto)
      box->setCurrentIndex(1);
  };
  autoOrManual(cmbManVOS, node_->LocVOSMode(), false);
  autoOrManual(cmbManBaro, node_->BarometerMode(), false);
  autoOrManual(cmbManDens, node_->DensityMode(), true);
  chkAlarmOn->setChecked(node_->DepthAlarmEnable);
  seAlarmMin->setValue(node_->DepthAlarmMin);
  seAlarmMax->setValue(node_->DepthAlarmMax);
  chkUnesco->setChecked(node_->ApplyUnescoDepth());
  for (QComboBox *b : {cmbFailVOS, cmbFailDens, cmbFailBaro}) b->setCurrentIndex(0);
  radConductivity->setChecked(node_->DisplayConductivity());
  radSalinity->setChecked(!node_->DisplayConductivity());
  // Clamped because unitsShown_ later indexes the four unit factors. It has to be set here, since
  // ComboBoxUnitsChange returns early while changes are off and would not record the starting
  // unit.
  unitsShown_ = std::clamp<int>(node_->RangeUnits(), 0, 3);
  ComboBoxUnits->setCurrentIndex(unitsShown_);
  const QString suffix = QString::fromLatin1(TConBathy::UnitSuffix(uint8_t(unitsShown_)));
  Label1->setText(suffix);
  Label2->setText(suffix);
  SetChangesEnabled(changes);
}

namespace {
// Takes the node's setter as a member pointer so that the three mode boxes share one mapping. Auto
// is written as bmMeasured, so a density in bmMean, which FormCreate shows as Auto, stays bmMean
// until the user picks another entry. With no entry selected (index -1) nothing is written.
void SetupModeFromCombo(TConBathy *node, QComboBox *box, void (TConBathy::*set)(TBathyMode)) {
  if (box->currentIndex() == 0) (node->*set)(bmManual);
  if (box->currentIndex() == 1) (node->*set)(bmMeasured);
}
} // namespace

void TfrmPopupBathySetup::cmbManVOSPropertiesChange() {
  if (ChangesEnabled() && node_) SetupModeFromCombo(node_, cmbManVOS, &TConBathy::SetLocVOSMode);
}
void TfrmPopupBathySetup::cmbManDensPropertiesChange() {
  if (ChangesEnabled() && node_) SetupModeFromCombo(node_, cmbManDens, &TConBathy::SetDensityMode);
}
void TfrmPopupBathySetup::cmbManBaroPropertiesChange() {
  if (ChangesEnabled() && node_) SetupModeFromCombo(node_, cmbManBaro, &TConBathy::SetBarometerMode);
}

// Writing the same state back while the popup fills itself does no harm.
void TfrmPopupBathySetup::chkAlarmOnClick() {
  if (node_) node_->DepthAlarmEnable = chkAlarmOn->isChecked();
}
void TfrmPopupBathySetup::chkUnescoClick() {
  if (node_) node_->SetApplyUnescoDepth(chkUnesco->isChecked());
}

// An alarm depth that would not keep "On" below "Off" is refused: the box
// shows the depth in force again.
void TfrmPopupBathySetup::seAlarmMinPropertiesChange() {
  // Stops here while FormCreate, ShowAlarmDepth or ComboBoxUnitsChange sets the box, so those
  // values are not checked against the other limit.
  if (!ChangesEnabled() || !node_) return;
  const double v = seAlarmMin->value();
  // The comparison is strict: with "Off" at 50, entering 49 is stored, while 50 is refused and the
  // box returns to the node's value.
  if (seAlarmMin->InLimits(v) && v < node_->DepthAlarmMax)
    node_->DepthAlarmMin = v;
  else
    ShowAlarmDepth(seAlarmMin, node_->DepthAlarmMin);
}

void TfrmPopupBathySetup::seAlarmMaxPropertiesChange() {
  if (!ChangesEnabled() || !node_) return;
  const double v = seAlarmMax->value();
  // Mirror of the "On" check, against the limit held in the node and not the one shown in the
  // other box: with "On" at 10, an "Off" of 10 is refused and 11 is stored.
  if (seAlarmMax->InLimits(v) && v > node_->DepthAlarmMin)
    node_->DepthAlarmMax = v;
  else
    ShowAlarmDepth(seAlarmMax, node_->DepthAlarmMax);
}

// Puts a depth into a box without the resulting valueChanged coming back into the handler that
// called this. It leaves changes switched on, which suits its two callers because they get here
// only when changes were on already; a caller with changes off would find them on afterwards.
void TfrmPopupBathySetup::ShowAlarmDepth(TFloatSpinEdit *edit, double depth) {
  SetChangesEnabled(false);
  edit->setValue(depth);
  SetChangesEnabled(true);
}

void TfrmPopupBathySetup::radConductivityClick() {
  if (ChangesEnabled() && node_) node_->SetDisplayConductivity(radConductivity->isChecked());
}

void TfrmPopupBathySetup::ComboBoxUnitsChange() {
  if (!ChangesEnabled() || !node_) return;
  const int units = ComboBoxUnits->currentIndex();
  // An index of -1 means no selection; any value outside 0 to 3 would also read past the factor
  // table.
  if (units < 0 || units > 3) return;
  node_->SetRangeUnits(uint8_t(units));
  const QString suffix = QString::fromLatin1(TConBathy::UnitSuffix(uint8_t(units)));
  Label1->setText(suffix);
  Label2->setText(suffix);
  // Goes from the unit the limits are in now to the new one. Metres to feet gives 3.2808399, so a
  // limit of 10 becomes 32.8 and is rounded to 33; going back, 33 / 3.2808399 is 10.06, which
  // rounds to 10 again.
  const float ratio = kSetupUnitFactors[units] / kSetupUnitFactors[unitsShown_];
  const double lo = double(Round(float(node_->DepthAlarmMin) * ratio));
  const double hi = double(Round(float(node_->DepthAlarmMax) * ratio));
  // Both limits move together: taken one by one, the first could be refused
  // against the other's old value.
  SetChangesEnabled(false);
  seAlarmMin->setValue(lo);
  seAlarmMax->setValue(hi);
  SetChangesEnabled(true);
  // Read back from the boxes instead of using lo and hi, so that the node holds exactly what the
  // boxes show.
  node_->DepthAlarmMin = seAlarmMin->value();
  node_->DepthAlarmMax = seAlarmMax->value();
  // Updated last, because the ratio above needs the previous unit; from here on the limits count
  // as being in the new one.
  unitsShown_ = units;
}

// ---------------------------------------------------------------------------
// Bathy Offsets

TfrmPopupBathyOffset::TfrmPopupBathyOffset(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConBathy>(data)) {
  SetCaption(tr("Bathy Offsets"));
  QWidget *c = Client();
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(6, 6, 6, 6);
  struct TRow {
    const char *caption, *hint, *editHint, *name;
    TFloatSpinEdit **edit;
    QLabel **unit;
  };
  // Each row points at the members that are to receive its edit and unit label, so the loop below
  // creates the widgets and fills in the members together. The captions and hints are plain
  // literals here and go through tr() in the loop.
  const TRow rows[] = {
      {"DQ Zero", "Bathy Zero Offset (mm)", "Digiquartz Zero", "seDQZero", &seDQZero, &labUnitZero},
      {"DQ Offset", "Bathy Vertical Offset (mm)", "Digiquartz Offset", "seDQOffset", &seDQOffset, &labUnitOffset},
      {"Alt Offset", "Altimeter Vertical Offset (mm)", "Altimiter Offset", "seAltOffset", &seAltOffset, &labUnitAlt}};
  int row = 0;
  for (const TRow &r : rows) {
    auto *label = new QLabel(tr(r.caption), c);
    label->setToolTip(tr(r.hint));
    *r.edit = SetupSpin(c, r.name, -10, 10, 0.01);
    (*r.edit)->setToolTip(tr(r.editHint));
    *r.unit = new QLabel(QStringLiteral("m"), c);
    grid->addWidget(label, row, 0);
    grid->addWidget(*r.edit, row, 1);
    grid->addWidget(*r.unit, row++, 2);
  }
  auto *gbCycles = new QGroupBox(c);
  auto *cg = new QGridLayout(gbCycles);
  auto cycles = [&](const char *caption, const char *hint, const char *name, int at) {
    QSpinBox *s = popupctl::Spin(gbCycles, name, hint, 1000, 100000);
    cg->addWidget(new QLabel(tr(caption), gbCycles), at, 0);
    cg->addWidget(s, at, 1);
    return s;
  };
  seDQTempN = cycles("Temp N", "DQ Temperature Cycles", "seDQTempN", 0);
  seDQPressN = cycles("Press N", "DQ Pressure Cycles", "seDQPressN", 1);
  grid->addWidget(gbCycles, row, 0, 1, 3);
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(200, need.width()), std::max(170, need.height()));

  connect(seDQZero, &QDoubleSpinBox::valueChanged, this, [this] { seDQZeroChange(); });
  connect(seDQOffset, &QDoubleSpinBox::valueChanged, this, [this] { seDQOffsetChange(); });
  connect(seAltOffset, &QDoubleSpinBox::valueChanged, this, [this] { seAltOffsetChange(); });
  connect(seDQTempN, &QSpinBox::valueChanged, this, [this] { seDQTempNChange(); });
  connect(seDQPressN, &QSpinBox::valueChanged, this, [this] { seDQPressNChange(); });
}

// The callback registered in Loaded captures this popup, so it has to leave the node's list before
// the popup goes. If the node went first, node_ is null and there is no list left to touch.
TfrmPopupBathyOffset::~TfrmPopupBathyOffset() {
  if (node_) node_->UnitsChangedNotifyList.RemoveComponent(this);
}

void TfrmPopupBathyOffset::Loaded() {
  TfrmPopup::Loaded();
  if (!node_) return;
  RefreshOffsets();
  const bool changes = ChangesEnabled();
  SetChangesEnabled(false);
  // The minimum is taken while the count is still unsigned: a very large count converted to int
  // first could turn negative and slip under the upper bound.
  seDQTempN->setValue(int(std::min<uint32_t>(node_->ParamDQTempN(), 100000)));
  seDQPressN->setValue(int(std::min<uint32_t>(node_->ParamDQPressN(), 100000)));
  const TConGlobals *g = node_->Globals();
  // Without globals the popup behaves as outside service mode: the counts are shown but cannot be
  // edited.
  const bool service = g && g->ServiceMode();
  seDQTempN->setEnabled(service);
  seDQPressN->setEnabled(service);
  SetChangesEnabled(changes);
  // From here a change of the node's units redraws the offsets while the popup is open; the
  // destructor undoes this registration.
  node_->UnitsChangedNotifyList.Add(this, [this](QObject *) { RefreshOffsets(); });
}

// Shows the stored millimetres in the node's range units. Changes are off meanwhile because the
// shown value is rounded: writing it back would alter the stored offset merely by displaying it.
void TfrmPopupBathyOffset::RefreshOffsets() {
  if (!node_) return;
  const bool changes = ChangesEnabled();
  SetChangesEnabled(false);
  // Rounds to two decimals, matching the edits' step of 0.01. In metres, 1234 mm is 1.234, then
  // 123.4, rounded to 123 and shown as 1.23.
  auto show = [this](TFloatSpinEdit *e, int32_t mm) {
    e->setValue(double(Round(node_->ToRangeUnits(mm / 1000.0) * 100)) / 100);
  };
  show(seDQZero, node_->ParamDQZero());
  show(seDQOffset, node_->ParamDQOffset());
  show(seAltOffset, node_->ParamAltOffset());
  const QString suffix = QString::fromLatin1(TConBathy::UnitSuffix(node_->RangeUnits()));
  for (QLabel *l : {labUnitZero, labUnitOffset, labUnitAlt}) l->setText(suffix);
  SetChangesEnabled(changes);
}

// Also returns false while changes are off or the node is gone, so the three offset handlers need
// no tests of their own. mm is left untouched in that case.
bool TfrmPopupBathyOffset::OffsetMm(const TFloatSpinEdit *edit, int &mm) const {
  const double v = edit->value();
  if (!ChangesEnabled() || !node_ || !edit->InLimits(v)) return false;
  // Multiplying before the conversion gives the result in millimetres: in metres, 1.25 becomes
  // 1250. The clamp to the 16-bit range is what lets the two quartz offset handlers cast to
  // int16_t without wrapping.
  mm = int(std::clamp<int64_t>(Round(node_->FromRangeUnits(v * 1000)), -32768, 32767));
  return true;
}

void TfrmPopupBathyOffset::seDQZeroChange() {
  if (int mm = 0; OffsetMm(seDQZero, mm)) node_->SetParamDQZero(int16_t(mm));
}
void TfrmPopupBathyOffset::seDQOffsetChange() {
  if (int mm = 0; OffsetMm(seDQOffset, mm)) node_->SetParamDQOffset(int16_t(mm));
}
void TfrmPopupBathyOffset::seAltOffsetChange() {
  if (int mm = 0; OffsetMm(seAltOffset, mm)) node_->SetParamAltOffset(mm);
}

void TfrmPopupBathyOffset::seDQTempNChange() {
  const int v = seDQTempN->value();
  // Repeats the 1000 to 100000 range given to the spin box, so a count outside it does not reach
  // the node.
  if (ChangesEnabled() && node_ && v >= 1000 && v <= 100000) node_->SetParamDQTempN(uint32_t(v));
}
void TfrmPopupBathyOffset::seDQPressNChange() {
  const int v = seDQPressN->value();
  if (ChangesEnabled() && node_ && v >= 1000 && v <= 100000) node_->SetParamDQPressN(uint32_t(v));
}
