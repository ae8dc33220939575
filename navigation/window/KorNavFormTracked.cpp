// The frame the tracked unit is shown in (transducer, ship or world) with
// its fall-back when no world position can be had and the INS's aiding
// mode; the vessel's outline, heading and centre on the PPI and on the
// chart's range rings; and the chart's auto-centre choice.

#include "navigation/window/KorNavForm.h"
#include "navigation/window/NavControlRules.h"

#include "core/globals/ConGlobals.h"
#include "ins/ConSolvane.h"
#include "logging/Geodesy.h"
#include "logging/NavGeometry.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/SonPlot.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>
#include <cmath>

std::string TbaKorNavForm::CurrentChartName() const { return cbCharts_->currentText().toStdString(); }

void TbaKorNavForm::BuildPPIVesselItems() {
  // The PPI popup's orientation pair and outline switch; the window menu's
  // copies call the same handlers.
  QMenu *ppi = pmKorNav_->findChild<QMenu *>(QStringLiteral("pmPPI"));
  if (!ppi) {
    ppi = pmKorNav_->addMenu(QStringLiteral("PPI"));
    ppi->setObjectName(QStringLiteral("pmPPI"));
  }
  const auto item = [&](const char *name, const char *text, bool checkable) {
    auto *a = ppi->addAction(QString::fromLatin1(text));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
  };
  pmShipsHeadup_ = item("pmShipsHeadup", "Ships Head Up", true);
  pmNorthUp_ = item("pmNorthUp", "North Up", true);
  auto *orientation = new QActionGroup(ppi);
  orientation->addAction(pmShipsHeadup_);
  orientation->addAction(pmNorthUp_);
  pmShipsHeadup_->setChecked(true);
  pmShowShipOutline_ = item("pmShowShipOutline", "Show Ship Outline", true);
  pmShowShipOutline_->setChecked(settings_.ShowPPIShip);
  pmShowShipOutline_->setEnabled(false);
  connect(pmShipsHeadup_, &QAction::triggered, this, [this] { pmShipsHeadupClick(); });
  connect(pmNorthUp_, &QAction::triggered, this, [this] { pmNorthUpClick(); });
  connect(pmShowShipOutline_, &QAction::triggered, this, [this](bool on) {
    settings_.ShowPPIShip = on;
    UpdateShipOutlineOn();
  });
}

// --- Tracked-position type ---

void TbaKorNavForm::cb_TrackedPosTypeChange() {
  const int type = cbTrackedPosType_->currentIndex();
  conSolvane1_->SetUSBLMode(type != tpWorld ? umRel : umAbs);
  conSolvane1_->SetForceCoordMode(true);
  RefreshINSSetup();
  if (trackedTypeGuard_) return;
  const auto reselect = [this](int index) {
    trackedTypeGuard_ = true;
    {
      const QSignalBlocker quiet(cbTrackedPosType_);
      cbTrackedPosType_->setCurrentIndex(index);
    }
    cb_TrackedPosTypeChange();
  };
  // An INS on a moving vessel is aided by world positions only.
  if (conSolvane1_->Enabled() && mobileVessel_ && type != tpWorld) {
    reselect(tpWorld);
    trackedTypeGuard_ = false;
  }
  trackedTypeChoice_ = cbTrackedPosType_->currentIndex();
  UpdateWorldTrackAvailable();
  if (!worldTrack_) {
    // No world position: back to the relative frame the grid is headed by.
    const QTableWidgetItem *h = grPosKorNav_->horizontalHeaderItem(0);
    reselect(h && h->text() == QStringLiteral("Ship Relative") ? tpShip : tpTransducer);
    UpdateTrackedPosHeadings();
    trackedTypeGuard_ = false;
  }
}

void TbaKorNavForm::RestoreTrackedTypeChoice() {
  if (trackedTypeChoice_ != tpWorld || cbTrackedPosType_->currentIndex() == tpWorld || !WorldPositionPossible())
    return;
  cbTrackedPosType_->setCurrentIndex(tpWorld);
  cb_TrackedPosTypeChange();
}

// --- Vessel on the PPI ---

void TbaKorNavForm::ApplyVesselOutline() {
  const TNavJobRec &job = CurrentJob;
  xdcrX_ = job.Acoustic.XdcrOffset.X;
  xdcrY_ = job.Acoustic.XdcrOffset.Y;
  mobileVessel_ = job.Platform.PlatformType == 1;
  pmShowShipOutline_->setEnabled(mobileVessel_);
  if (!mobileVessel_) {
    gbDatumPos_->setTitle(QStringLiteral("Datum Position"));
    return;
  }
  gbDatumPos_->setTitle(QStringLiteral("Ships Position"));
  const TShipParamRec &v = job.Platform.Vessel;
  ppi_->SetShipAngle(0);
  ppi_->SetShipLength(int(std::nearbyint(v.Length * 10)));
  ppi_->SetShipWidth(int(std::nearbyint(v.Beam * 10)));
  ppi_->SetShipCentre(QPoint(-int(std::nearbyint(xdcrX_ * 10)), int(std::nearbyint(xdcrY_ * 10))));
  ppi_->SetShipBow(navrules::VesselBowLength(v.Length, v.Beam, v.BowAngle));
}

bool TbaKorNavForm::ShipsHeadUp() const { return pmShipsHeadup_->isEnabled() && pmShipsHeadup_->isChecked(); }

void TbaKorNavForm::UpdateShipOutlineOn() { ppi_->SetShipOn(mobileVessel_ && pmShowShipOutline_->isChecked()); }

void TbaKorNavForm::UpdatePPIShipAngle() {
  ppi_->SetShipAngle(ShipsHeadUp() ? 0.0f : float(conKorNav1_->KorNavCalcProc().GetShipHeading()));
}

void TbaKorNavForm::UpdatePPICentre() {
  // The transducer's place on the chart: its offsets turned from the
  // vessel's axes into east and north, from the vessel's position.
  double east = 0, north = 0;
  RotatePointAbout(east, north, -chart_->Manager().ShipHeading(), xdcrX_, xdcrY_, 0, 0);
  TENRec centre = vesselGrid_;
  centre.East += east;
  centre.North += north;
  chart_->PPICentre = centre;
  chart_->SetPPIPosition(chart_->PPIPosition());
}

void TbaKorNavForm::ck_PPIClick(bool on) {
  chart_->SetPPIOn(on);
  if (CurrentChartName() != "RelativeChart") {
    chart_->SetPPIPosition(vesselGrid_);
    UpdatePPICentre();
    return;
  }
  // On the ship-relative chart the ship is the origin.
  const TUTMZoneRec zone = chart_->ChartZone();
  chart_->SetPPIPosition(TENRec{0, 0, 0, zone.Band, zone.Zone});
  double east = 0, north = 0;
  RotatePointAbout(east, north, -chart_->Manager().ShipHeading(), xdcrX_, xdcrY_, 0, 0);
  chart_->PPICentre = TENRec{east, north, 0, zone.Band, zone.Zone};
  chart_->SetPPIPosition(chart_->PPIPosition());
}

// --- Auto-centre ---

void TbaKorNavForm::UpdatePlatformNavPoint(bool clear) {
  if (clear) {
    vesselGrid_.East = vesselGrid_.North = vesselGrid_.Height = 0;
    return;
  }
  NavCoordToNavPoint(conKorNav1_->KorNavCalcProc().GetShipCoord(), vesselNavPoint_);
  // A vessel's grid position follows its fixes; a fixed platform's is its
  // datum, in the chart's zone so that it lands where the chart shows it.
  if (CurrentJob.Platform.PlatformType != 0 || vesselNavPoint_.Latitude == 0 || vesselNavPoint_.Longitude == 0) return;
  const TLLRec at{vesselNavPoint_.Latitude, vesselNavPoint_.Longitude, vesselNavPoint_.Height};
  const TUTMZoneRec zone = chart_->ChartZone();
  TENRec grid;
  if (IsValidZone(zone.Band, zone.Zone))
    LatLongToUTMInZone(grid, at, chart_->ChartEllipsoid(), zone);
  else
    LatLongToUTM(grid, at, chart_->ChartEllipsoid());
  vesselGrid_ = grid;
}

void TbaKorNavForm::cb_AutoCentreChange() {
  switch (cbAutoCentre_->currentIndex()) {
  case 1:
    UpdatePlatformNavPoint(CurrentChartName() == "RelativeChart");
    if (vesselGrid_.East != 0 && vesselGrid_.North != 0) {
      chart_->SetPPIPosition(vesselGrid_);
      UpdatePPICentre();
      chart_->CentreOn(vesselGrid_);
    }
    break;
  case 3:
    // Following a target belongs to the vehicle modes.
    if (context_.VehicleMode) {
      CentreOnSelection();
      CentreOnSelection();
    } else {
      const QSignalBlocker quiet(cbAutoCentre_);
      cbAutoCentre_->setCurrentIndex(0);
    }
    break;
  default:
    break;
  }
}

// --- Head up and north up ---

// Either menu's item turns the PPI at once: the window menu's copies do not
// check themselves, so they check the popup's.
void TbaKorNavForm::pmShipsHeadupClick() {
  pmShipsHeadup_->setChecked(true);
  settings_.TrackedPosStab = true;
  UpdatePPIShipAngle();
}

void TbaKorNavForm::pmNorthUpClick() {
  pmNorthUp_->setChecked(true);
  settings_.TrackedPosStab = false;
  UpdatePPIShipAngle();
}
