// The navigation window's small services for its popups and the main
// window: the ship name and the job's vessel name, the vehicle data
// display's options, and what a units change means for the marker texts.
#include "core/base/Arith.h"
#include "navigation/KorNavForm.h"
#include "positioning/ChartDisplay.h"
#include "positioning/ConKorNav.h"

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
