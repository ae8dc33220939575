#include "core/globals/SystemGlobalsSetup.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"

#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace {

// Rows of the two groups.
constexpr int kRowHeight = 23;
constexpr int kLabelX = 8, kEditX = 78, kUnitX = 164;
constexpr int kEditWidth = 80, kEditHeight = 21;

double RoundTo(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return double(Round(v * scale)) / scale;
}

QLabel *AddLabel(QWidget *parent, const char *text, int x, int y) {
  auto *label = new QLabel(QString::fromUtf8(text), parent);
  label->move(x, y + 3);
  return label;
}

TFloatSpinEdit *AddEdit(QWidget *parent, const char *name, const char *hint, double increment, double lo, double hi,
                        int y) {
  auto *edit = new TFloatSpinEdit(parent);
  edit->setObjectName(QString::fromUtf8(name));
  edit->setToolTip(QString::fromUtf8(hint));
  edit->SetIncrement(increment);
  edit->SetLimits(lo, hi);
  edit->setGeometry(kEditX, y, kEditWidth, kEditHeight);
  return edit;
}

} // namespace

TfrmSystemGlobalsSetup::TfrmSystemGlobalsSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConGlobals>(data)) {
  if (!node_) node_ = CurrentGlobals.Get();
  SetCaption(tr("Environment"));
  SetClientSize(220, 196);
  QWidget *client = Client();

  gbManual = new QGroupBox(QStringLiteral(" Manual "), client);
  gbManual->setObjectName(QStringLiteral("gbManual"));
  gbManual->setGeometry(4, 2, 212, 26 + 5 * kRowHeight);
  int y = 20;
  AddLabel(gbManual, "V.O.S.", kLabelX, y);
  seManualVOS = AddEdit(gbManual, "seManualVOS", "Manual Velocity of Sound (m/s)", 0.1, 1400, 1600, y);
  AddLabel(gbManual, "m/s", kUnitX, y);
  y += kRowHeight;
  AddLabel(gbManual, "Density", kLabelX, y);
  seDensity = AddEdit(gbManual, "seDensity", "Manual Density (g/cm3)", 0.0001, 0, 2, y);
  AddLabel(gbManual, "g/cm3", kUnitX, y);
  y += kRowHeight;
  AddLabel(gbManual, "Barometer", kLabelX, y);
  seManualBarometer = AddEdit(gbManual, "seManualBarometer", "Manual Barometric Pressure (mBar)", 0.1, 800, 1200, y);
  AddLabel(gbManual, "mbar", kUnitX, y);
  y += kRowHeight;
  AddLabel(gbManual, "Latitude", kLabelX, y);
  seLatitude = AddEdit(gbManual, "seLatitude", "Manual Latitude (degs)", 0.1, -90, 90, y);
  AddLabel(gbManual, "Deg", kUnitX, y);
  y += kRowHeight;
  AddLabel(gbManual, "Loc Gravity", kLabelX, y);
  panLocGravity = new TPanel(gbManual);
  panLocGravity->setObjectName(QStringLiteral("panLocGravity"));
  panLocGravity->setToolTip(QStringLiteral("Calculated Local Gravity (g)"));
  panLocGravity->setGeometry(kEditX, y, kEditWidth, kEditHeight);
  AddLabel(gbManual, "m/s2", kUnitX, y);

  gbBarometer = new QGroupBox(QStringLiteral(" Barometer "), client);
  gbBarometer->setObjectName(QStringLiteral("gbBarometer"));
  gbBarometer->setGeometry(4, gbManual->geometry().bottom() + 4, 212, 26 + 2 * kRowHeight);
  y = 20;
  AddLabel(gbBarometer, "Offset", kLabelX, y);
  seBarometerOffset = AddEdit(gbBarometer, "seBarometerOffset", "Barometric Offset (mBar)", 0.1, -100, 100, y);
  AddLabel(gbBarometer, "mbar", kUnitX, y);
  y += kRowHeight;
  AddLabel(gbBarometer, "Height", kLabelX, y);
  seBarometerHeight = AddEdit(gbBarometer, "seBarometerHeight", "Barometric Sensor Height (m)", 0.1, 0, 1000, y);
  AddLabel(gbBarometer, "m", kUnitX, y);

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

TfrmSystemGlobalsSetup::~TfrmSystemGlobalsSetup() {
  if (!node_) return;
  for (TNotifyList *list : {&node_->GravityNotifyList, &node_->LatitudeNotifyList, &node_->VOSNotifyList,
                            &node_->DensityNotifyList, &node_->ManualBarometerNotifyList})
    list->RemoveComponent(this);
  node_->VOSMin = VOSLow;
  node_->VOSMax = VOSHigh;
}

void TfrmSystemGlobalsSetup::Loaded() {
  // The spin edits are emptied first; the node's values then fill them.
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmSystemGlobalsSetup::FormCreate() {
  if (!node_) return;
  node_->GravityNotifyList.Add(this, [this](QObject *s) { GravityChanged(s); });
  node_->LatitudeNotifyList.Add(this, [this](QObject *s) { LatitudeChanged(s); });
  node_->VOSNotifyList.Add(this, [this](QObject *s) { VOSChanged(s); });
  node_->DensityNotifyList.Add(this, [this](QObject *s) { DensityChanged(s); });
  node_->ManualBarometerNotifyList.Add(this, [this](QObject *s) { BarometerChanged(s); });
  VOSLow = std::clamp<int32_t>(node_->VOSMin, 1000, 1999);
  VOSHigh = std::clamp<int32_t>(node_->VOSMax, VOSLow + 1, 2000);
  seManualVOS->SetLimits(VOSLow, VOSHigh);
  FillControls();
}

void TfrmSystemGlobalsSetup::FillControls() {
  SetChangesEnabled(false);
  seManualVOS->setValue(RoundTo(node_->VOS, 1));
  seDensity->setValue(RoundTo(node_->Density, 4));
  seManualBarometer->setValue(RoundTo(node_->ManualBarometer, 1));
  seLatitude->setValue(node_->Latitude);
  seBarometerOffset->setValue(node_->BaroOffset);
  seBarometerHeight->setValue(node_->BaroHeight);
  ShowGravity();
  SetChangesEnabled(true);
}

void TfrmSystemGlobalsSetup::ShowValue(TFloatSpinEdit *edit, double value) {
  SetChangesEnabled(false);
  if (!edit->hasFocus()) edit->setValue(value);
  SetChangesEnabled(true);
}

void TfrmSystemGlobalsSetup::ShowGravity() {
  panLocGravity->SetCaption(QString::fromStdString(FormatFixed(node_->Gravity, 4)));
}

void TfrmSystemGlobalsSetup::VOSChanged(QObject *) {
  if (node_) ShowValue(seManualVOS, RoundTo(node_->VOS, 1));
}

void TfrmSystemGlobalsSetup::LatitudeChanged(QObject *) {
  if (node_) ShowValue(seLatitude, node_->Latitude);
}

void TfrmSystemGlobalsSetup::BarometerChanged(QObject *) {
  if (node_) ShowValue(seManualBarometer, RoundTo(node_->ManualBarometer, 1));
}

void TfrmSystemGlobalsSetup::DensityChanged(QObject *) {
  if (node_) ShowValue(seDensity, RoundTo(node_->Density, 4));
}

void TfrmSystemGlobalsSetup::GravityChanged(QObject *) {
  if (!node_) return;
  SetChangesEnabled(false);
  ShowGravity();
  SetChangesEnabled(true);
}

void TfrmSystemGlobalsSetup::EditChange(TFloatSpinEdit *edit, double value, void (TConGlobals::*setter)(double)) {
  if (!ChangesEnabled() || !node_ || !edit->InLimits(value)) return;
  (node_.data()->*setter)(value);
}
