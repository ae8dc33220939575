/*
 * Builds the environment popup and keeps its edits and the global-state node in step. The
 * constructor creates the controls and connects each edit to a node setter through EditChange;
 * Loaded then subscribes to the node's lists and fills the controls. Operator input flows from
 * edit to node, and notifications flow back through the Changed methods. Writes in that second
 * direction are made with changes disabled, so that they are not taken for operator input.
 */
#include "core/globals/SystemGlobalsSetup.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The designed client size; larger only when the font needs more room.
constexpr int kClientWidth = 220, kClientHeight = 196;
constexpr int kEditWidth = 80;

// Scales, rounds to a whole number and scales back: 1500.04 with 1 decimal becomes 15000.4, then
// 15000, then 1500.0.
double RoundTo(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return double(Round(v * scale)) / scale;
}

// The units shown behind the edits: the unit column of both groups is as
// wide as the widest, so that the edits line up.
const char *const kUnits[] = {"m/s", "g/cm3", "mbar", "Deg", "m/s2", "m"};

// A group of rows: label, edit, unit. The rows are as tall as one line of
// text in an edit, so that both groups fit the designed size.
class TRowGroup {
public:
  explicit TRowGroup(QGroupBox *group) : group_(group), grid_(new QGridLayout(group)) {
    grid_->setContentsMargins(4, 0, 4, 1);
    grid_->setHorizontalSpacing(5);
    grid_->setVerticalSpacing(0);
    grid_->setColumnStretch(0, 1);
    int unitWidth = 0;
    // Measures all the units, not just those of this group, so that both groups get the same
    // column width.
    for (const char *unit : kUnits)
      unitWidth = std::max(unitWidth, group->fontMetrics().horizontalAdvance(QString::fromUtf8(unit)));
    grid_->setColumnMinimumWidth(2, unitWidth);
  }
  // Adds a row and returns its value widget.
  template <class W> W *Add(const char *label, W *value, const char *unit) {
    // An empty QGridLayout already counts one row, so the first row added is row 1, and row 0
    // stays empty.
    const int row = grid_->rowCount();
    grid_->addWidget(new QLabel(QString::fromUtf8(label), group_), row, 0);
    value->setFixedSize(kEditWidth, value->fontMetrics().height() + 6);
    grid_->addWidget(value, row, 1);
    grid_->addWidget(new QLabel(QString::fromUtf8(unit), group_), row, 2);
    return value;
  }
  TFloatSpinEdit *AddEdit(const char *label, const char *name, const char *hint, double increment, double lo, double hi,
                          const char *unit) {
    auto *edit = new TFloatSpinEdit(group_);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setToolTip(QString::fromUtf8(hint));
    edit->SetIncrement(increment);
    edit->SetLimits(lo, hi);
    return Add(label, edit, unit);
  }

private:
  QGroupBox *group_;
  QGridLayout *grid_;
};

} // namespace

TfrmSystemGlobalsSetup::TfrmSystemGlobalsSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConGlobals>(data)) {
  // There may be no current node either, so the methods below check node_ before they use it.
  if (!node_) node_ = CurrentGlobals.Get();
  SetCaption(tr("Environment"));
  QWidget *client = Client();
  auto *column = new QVBoxLayout(client);
  column->setContentsMargins(2, 1, 2, 1);
  column->setSpacing(2);

  gbManual = new QGroupBox(QStringLiteral(" Manual "), client);
  gbManual->setObjectName(QStringLiteral("gbManual"));
  TRowGroup manual(gbManual);
  seManualVOS = manual.AddEdit("V.O.S.", "seManualVOS", "Manual Velocity of Sound (m/s)", 0.1, 1400, 1600, "m/s");
  seDensity = manual.AddEdit("Density", "seDensity", "Manual Density (g/cm3)", 0.0001, 0, 2, "g/cm3");
  seManualBarometer =
      manual.AddEdit("Barometer", "seManualBarometer", "Manual Barometric Pressure (mBar)", 0.1, 800, 1200, "mbar");
  seLatitude = manual.AddEdit("Latitude", "seLatitude", "Manual Latitude (degs)", 0.1, -90, 90, "Deg");
  panLocGravity = manual.Add("Loc Gravity", new TPanel(gbManual), "m/s2");
  panLocGravity->setObjectName(QStringLiteral("panLocGravity"));
  panLocGravity->setToolTip(QStringLiteral("Calculated Local Gravity (g)"));
  column->addWidget(gbManual);

  gbBarometer = new QGroupBox(QStringLiteral(" Barometer "), client);
  gbBarometer->setObjectName(QStringLiteral("gbBarometer"));
  TRowGroup barometer(gbBarometer);
  seBarometerOffset =
      barometer.AddEdit("Offset", "seBarometerOffset", "Barometric Offset (mBar)", 0.1, -100, 100, "mbar");
  seBarometerHeight =
      barometer.AddEdit("Height", "seBarometerHeight", "Barometric Sensor Height (m)", 0.1, 0, 1000, "m");
  column->addWidget(gbBarometer);
  column->addStretch(1);

  // The designed size, or what the font needs.
  const QSize need = column->minimumSize();
  // Taken after both groups are in the layout, since the minimum size depends on their rows and
  // the font.
  SetClientSize(std::max(kClientWidth, need.width()), std::max(kClientHeight, need.height()));

  // Each connection pairs an edit with its node setter; a new edit needs its own pair here and a
  // line in FillControls.
  connect(seManualVOS, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { EditChange(seManualVOS, v, &TConGlobals::SetVOS); });
  connect(seDensity, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { EditChange(seDensity, v, &TConGlobals::SetDensity); });
  connect(seManualBarometer, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { EditChange(seManualBarometer, v, &TConGlobals::SetManualBarometer); });
  connect(seLatitude, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { EditChange(seLatitude, v, &TConGlobals::SetLatitude); });
  connect(seBarometerOffset, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { EditChange(seBarometerOffset, v, &TConGlobals::SetBaroOffset); });
  connect(seBarometerHeight, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { EditChange(seBarometerHeight, v, &TConGlobals::SetBaroHeight); });
}

// The node can outlive the popup, and the callbacks in its lists hold this, so they must be
// removed before the popup is gone. If the node went first, the QPointer is null and nothing is
// left to undo.
TfrmSystemGlobalsSetup::~TfrmSystemGlobalsSetup() {
  if (!node_) return;
  for (TNotifyList *list : {&node_->GravityNotifyList, &node_->LatitudeNotifyList, &node_->VOSNotifyList,
                            &node_->DensityNotifyList, &node_->ManualBarometerNotifyList})
    list->RemoveComponent(this);
  node_->SetVOSLimits(VOSLow, VOSHigh);
}

void TfrmSystemGlobalsSetup::Loaded() {
  // The spin edits are emptied first; the node's values then fill them.
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmSystemGlobalsSetup::FormCreate() {
  if (!node_) return;
  // Each subscription is filed under this, the key by which the destructor removes it; a list
  // added here must be added there too.
  node_->GravityNotifyList.Add(this, [this](QObject *s) { GravityChanged(s); });
  node_->LatitudeNotifyList.Add(this, [this](QObject *s) { LatitudeChanged(s); });
  node_->VOSNotifyList.Add(this, [this](QObject *s) { VOSChanged(s); });
  node_->DensityNotifyList.Add(this, [this](QObject *s) { DensityChanged(s); });
  node_->ManualBarometerNotifyList.Add(this, [this](QObject *s) { BarometerChanged(s); });
  // Capping the low limit at 1999 keeps VOSLow + 1 within 2000, so the next clamp has valid
  // bounds. A node minimum of 2500 gives 1999, and the high limit then becomes 2000.
  VOSLow = std::clamp<int32_t>(node_->VOSMin(), 1000, 1999);
  VOSHigh = std::clamp<int32_t>(node_->VOSMax(), VOSLow + 1, 2000);
  // Replaces the constructor's 1400 to 1600 before the node's value is filled in, as EditChange
  // tests against the edit's limits.
  seManualVOS->SetLimits(VOSLow, VOSHigh);
  FillControls();
}

void TfrmSystemGlobalsSetup::FillControls() {
  // With changes enabled, filling an edit would send the rounded value back: a node value of
  // 1500.04 would be overwritten by 1500.0.
  SetChangesEnabled(false);
  seManualVOS->setValue(RoundTo(node_->VOS(), 1));
  seDensity->setValue(RoundTo(node_->Density(), 4));
  seManualBarometer->setValue(RoundTo(node_->ManualBarometer(), 1));
  seLatitude->setValue(node_->Latitude());
  seBarometerOffset->setValue(node_->BaroOffset());
  seBarometerHeight->setValue(node_->BaroHeight());
  ShowGravity();
  SetChangesEnabled(true);
}

void TfrmSystemGlobalsSetup::ShowValue(TFloatSpinEdit *edit, double value) {
  SetChangesEnabled(false);
  // An edit with the focus keeps its text, so it can show an older value until a notification
  // arrives after the focus has left.
  if (!edit->hasFocus()) edit->setValue(value);
  SetChangesEnabled(true);
}

void TfrmSystemGlobalsSetup::ShowGravity() {
  panLocGravity->SetCaption(QString::fromStdString(FormatFixed(node_->Gravity(), 4)));
}

void TfrmSystemGlobalsSetup::VOSChanged(QObject *) {
  if (node_) ShowValue(seManualVOS, RoundTo(node_->VOS(), 1));
}

void TfrmSystemGlobalsSetup::LatitudeChanged(QObject *) {
  if (node_) ShowValue(seLatitude, node_->Latitude());
}

void TfrmSystemGlobalsSetup::BarometerChanged(QObject *) {
  if (node_) ShowValue(seManualBarometer, RoundTo(node_->ManualBarometer(), 1));
}

void TfrmSystemGlobalsSetup::DensityChanged(QObject *) {
  if (node_) ShowValue(seDensity, RoundTo(node_->Density(), 4));
}

void TfrmSystemGlobalsSetup::GravityChanged(QObject *) {
  if (!node_) return;
  SetChangesEnabled(false);
  ShowGravity();
  SetChangesEnabled(true);
}

// Serves all six edits through the member pointer. A value is dropped while the popup itself is
// writing to the controls, when the node is gone, or when it lies outside the edit's limits: a
// latitude of 95 against -90 to 90 leaves the node at its previous value.
void TfrmSystemGlobalsSetup::EditChange(TFloatSpinEdit *edit, double value, void (TConGlobals::*setter)(double)) {
  if (!ChangesEnabled() || !node_ || !edit->InLimits(value)) return;
  (node_.data()->*setter)(value);
}
