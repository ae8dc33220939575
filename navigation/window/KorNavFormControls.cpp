// The small controls of the navigation window's strips: the vehicle
// layout's unit selector, the range and ping-interval track bars, the INS
// on/off buttons, and the colour scheme with the attitude strip's colours.

#include "navigation/window/KorNavForm.h"
#include "navigation/window/NavControlRules.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/FlowRow.h"
#include "ins/ConSolvane.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/plot/SonPlot.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

void TbaKorNavForm::BuildOperatorControls() {
  connect(cmbUnitID_, &QComboBox::activated, this, [this] { cmbUnitIDChange(); });
  // The INS switch on the toolbar, and its copy in the vehicle layout.
  const auto insButton = [](QWidget *parent, const char *name) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QStringLiteral("INS"));
    b->setCheckable(true);
    return b;
  };
  sbINS_ = insButton(panMain_, "sbINS");
  static_cast<TFlowRow *>(panMain_->layout())->insertWidget(3, sbINS_);
  sbINS2_ = insButton(panVehicleReadouts_, "sbINS2");
  static_cast<QGridLayout *>(panVehicleReadouts_->layout())->addWidget(sbINS2_, 0, 4);
  connect(sbINS_, &QToolButton::clicked, this, [this] { sbINSClick(); });
  connect(sbINS2_, &QToolButton::clicked, this, [this] {
    sbINS_->setChecked(sbINS2_->isChecked());
    sbINSClick();
  });
  sbINS_->setChecked(conSolvane1_->Enabled());
  sbINS2_->setChecked(conSolvane1_->Enabled());
  korPlotColours_->OnChanged = [this](QObject *) { KorPlotColoursChanged(); };
  // The vehicle layout has no toolbar: its own button switches chart and
  // PPI.
  auto *toggle = new QToolButton(panVehicleReadouts_);
  toggle->setObjectName(QStringLiteral("ChartToggleButton"));
  toggle->setText(QStringLiteral("PPI / Chart"));
  static_cast<QGridLayout *>(panVehicleReadouts_->layout())->addWidget(toggle, 1, 4);
  connect(toggle, &QToolButton::clicked, this, [this] {
    sbDisplayChart_->setChecked(!sbDisplayChart_->isChecked());
    sbDisplayChartClick();
  });
  connect(sbChartControl_, &QToolButton::toggled, this, [this](bool down) {
    panChart_->setVisible(down && chartMode_ && !firstPaint_);
    FormResize();
  });
}

// --- Unit selector ---

void TbaKorNavForm::cmbUnitIDChange() {
  SelectedUnitID = navrules::SelectorUnit(cmbUnitID_->currentText().toStdString());
  for (const char *name : {"pan_RngVal", "pan_BrgVal", "panROVX", "panROVY"}) VehicleLabel(name)->clear();
  VehicleLabel("pan_ROVRng")->setText(QStringLiteral("Range ROV"));
  VehicleLabel("pan_ROVBrg")->setText(QStringLiteral("Bearing ROV"));
  VehicleLabel("panROVPos")->setText(QStringLiteral("ROV"));
  // Keys go back to the vehicle panel the selector sits on.
  if (panTrevanixPPI_->isVisible())
    panTrevanixPPI_->setFocus();
  else if (panTrevanixChart_->isVisible())
    panTrevanixChart_->setFocus();
}

QComboBox *TbaKorNavForm::cmbUnitID() const { return cmbUnitID_; }

// --- Range and interval track bars ---

void TbaKorNavForm::sb_RangeChange(int position) {
  TConKorNav &nav = *conKorNav1_;
  if (rangeRateGuard_ || position == nav.GetRangeIndex()) return;
  rangeRateGuard_ = true;
  nav.SetRangeIndex(position);
  // Past the end of the head's range table the head keeps its last range:
  // the bar goes back to the range in use rather than pointing at none.
  if (sbRange_->value() != nav.GetRangeIndex()) sbRange_->setValue(nav.GetRangeIndex());
  SetUnitsImperial(nav.ImperialUnits());
  panRangeVal_->setText(QString::fromStdString(navrules::RangeReadout(nav.GetRange(), nav.ImperialUnits())));
  // The chart's rings take the range in use too: the position asked for
  // may name no range at all.
  chart_->SetPPIRange(nav.RangeAt(nav.GetRangeIndex()) / 10);
  rangeRateGuard_ = false;
}

void TbaKorNavForm::sb_RateChange(int position) {
  TConKorNav &nav = *conKorNav1_;
  if (rangeRateGuard_ || position == nav.GetRateIndex()) return;
  rangeRateGuard_ = true;
  nav.SetRateIndex(position);
  if (sbRate_->value() != nav.GetRateIndex()) sbRate_->setValue(nav.GetRateIndex());
  panRateVal_->setText(QString::fromStdString(navrules::RateReadout(nav.GetRate())));
  rangeRateGuard_ = false;
  spRateChanged();
}

// --- INS ---

void TbaKorNavForm::sbINSClick() {
  const bool on = sbINS_->isChecked();
  conSolvane1_->SetEnabled(on);
  sbINS2_->setChecked(on);
  for (QToolButton *b : {sbINS_, sbINS2_})
    b->setStyleSheet(on ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
}

// --- Colours ---

uint32_t TbaKorNavForm::PPIColour(int key) const {
  // The palette's entry at that index (5 the PPI's background, 4 its text,
  // 1 its rings), not the key list's element at that place.
  if (key < 0 || key > 255) return 0;
  const uint32_t c = korPlotColours_->GetColour(key); // red in the lowest byte
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

void TbaKorNavForm::KorPlotColoursChanged() {
  if (TRegistryCtrl *reg = WindowSettings(); reg && HasRegPath() && !createdReplaying_)
    reg->WriteInteger(RegPath(), "ColourScheme", korPlotColours_->CurrentScheme());
  AttitudeColours();
  if (vehicleLayout_) ArrangeVehicleLayout();
}

void TbaKorNavForm::AttitudeColours() {
  QColor background, text;
  if (chartMode_) {
    background = gbChart_->palette().color(QPalette::Window);
    text = gbChart_->palette().color(QPalette::WindowText);
  } else {
    background = QColor::fromRgb(PPIColour(5));
    text = QColor::fromRgb(PPIColour(4));
  }
  const QString fill = QStringLiteral("background: %1;").arg(background.name());
  panSBL1_->setStyleSheet(fill);
  panSBL2_->setStyleSheet(fill + QStringLiteral(" color: %1;").arg(text.name()));
  // The strip's instruments draw their own pictures in these colours.
  for (TAttitudeDisplay *d : {attComp_, attDisp_}) {
    TAttitudeLook look = d->Look();
    look.Color = background;
    if (d == attComp_) {
      look.CompassBackColor = background;
      look.FontColor = text;
      look.TickColor = text;
    }
    d->SetLook(look);
  }
}
