// The navigation window's small services for its popups and the main
// window: the ship name and the job's vessel name, the vehicle data
// display's options, and what a units change means for the marker texts.
#include "core/base/Arith.h"
#include "heads/controls/HeadControls.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"

#include <QLabel>
#include <QMenu>
#include <QTableWidget>

void TbaKorNavForm::SetShipName(const std::string &name) { chart_->SetShipName(name); }

void TbaKorNavForm::SetJobVesselName(const std::string &name) {
  CurrentJob.Platform.Vessel.Name = name;
  if (!jobKey_.empty() && context_.AppReg) WriteNavJob(CurrentJob, context_.AppReg, jobKey_);
}

void TbaKorNavForm::SetVehicleDisplayOption(bool &option, bool value) {
  if (option == value) return;
  option = value;
  UpdateVehiclePanel();
}

void TbaKorNavForm::UnitsChangedForReadouts(bool imperial) {
  // The range panel shows the head's range (decimetres) in the units shown
  // everywhere else; the binding re-shows it on every range change.
  spRange_->DispProp->SetScale(imperial ? float(3.2808399 / 10) : 0.1f);
  spRange_->DispProp->SetFormat(imperial ? "%dft" : "%dm");
  spRange_->DispProp->Update();
  // The tracked unit's last range and depth were in the old units: they
  // read zero until its next fix. The tracked unit is that of the last
  // record, whose row the read-outs show; the unit pinged since may be
  // another.
  const int unit = conKorNav1_->KorNavCalcProc().NavMessage.UnitId();
  const int row = UnitLabel(unit).empty() ? -1 : NavRowOfUnit(unit);
  if (row < 0) return;
  const std::string zero = imperial ? "0ft" : "0m";
  for (int col : {2, 4}) SetGridCell(grNavigation_, row, col, zero);
  if (context_.VehicleMode) VehicleLabel("pan_RngVal")->setText(QString::fromStdString(zero));
}

void TbaKorNavForm::UnitsChangedForMarkers(bool imperial) {
  // The safety-zone items and the targets' depths follow the units.
  if (QMenu *zones = pmTargets_ ? pmTargets_->findChild<QMenu *>(QStringLiteral("pmTargetsSZ")) : nullptr) {
    const QList<QAction *> items = zones->actions();
    for (int i = 0; i < items.size() && i < 9; ++i) {
      const int radius = settings_.TargetZones[size_t(i)];
      items[i]->setText(imperial ? QString::number(Round(radius * 3.2808399)) + "ft" : QString::number(radius) + "m");
    }
  }
  if (context_.VehicleMode && panTargets_ && panTargets_->isVisible()) RefreshTargetsGrid();
}
