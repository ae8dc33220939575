/*
 * Edits the sector of a sonar plot as a width and a direction in degrees, while the plot holds two
 * limits in bearing steps. Loaded turns the limits into sectorWidth_ and sectorDir_ and fills the
 * edits. An edit changes one of the two fields, and ApplySector rebuilds both limits from the
 * pair. Filling runs with changes disabled so that it does not write back.
 */
#include "sonar/popups/PopupSonarSector.h"

#include "core/base/Arith.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>

using namespace popupctl;

namespace {

// A bearing step is 0.05625 degrees.
int StepsToDegrees(int steps) { return int(Round(steps / 16.0 * 0.9)); }
// 45 degrees give 800 steps. 10 degrees give 177.8, rounded to 178, which StepsToDegrees turns
// back into 10.
int DegreesToSteps(int degrees) { return int(Round(degrees * 16 / 0.9)); }

} // namespace

TfrmPopupSonarSector::TfrmPopupSonarSector(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Target Sector"));
  QWidget *c = Client();
  chkEnabled = Check(c, "chkEnabled", "Enabled");
  gbSector = new QGroupBox(QStringLiteral(" Sector "), c);
  gbSector->setObjectName(QStringLiteral("gbSector"));
  seWidth = Spin(gbSector, "seWidth", "Sector Left Limit (Degs)", 10, 90);
  seWidth->setSingleStep(5);
  seDir = Spin(gbSector, "seDir", "Sector Right Limit (Degs)", 0, 359);
  seDir->setSingleStep(5);
  btnOK = Button(c, "btnOK", "Close");
  auto *sector = new QGridLayout(gbSector);
  sector->setContentsMargins(6, 4, 6, 4);
  sector->setVerticalSpacing(2);
  sector->addWidget(new QLabel(QStringLiteral("Width"), gbSector), 0, 0);
  sector->addWidget(seWidth, 0, 1);
  sector->addWidget(new QLabel(QStringLiteral("\u00B0"), gbSector), 0, 2);
  sector->addWidget(new QLabel(QStringLiteral("Dir"), gbSector), 1, 0);
  sector->addWidget(seDir, 1, 1);
  sector->addWidget(new QLabel(QStringLiteral("\u00B0"), gbSector), 1, 2);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->addWidget(chkEnabled, 0, 0);
  grid->addWidget(gbSector, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);
  grid->addWidget(btnOK, 3, 1, Qt::AlignRight);
  FitClient(this, grid, 140, 110);

  connect(chkEnabled, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && plot_) plot_->SetTargetSectoring(on);
  });
  connect(seWidth, &QSpinBox::valueChanged, this, [this](int degrees) {
    if (!ChangesEnabled() || !plot_) return;
    sectorWidth_ = DegreesToSteps(degrees);
    ApplySector();
  });
  connect(seDir, &QSpinBox::valueChanged, this, [this](int degrees) { seDirChange(degrees); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarSector::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  SetChangesEnabled(false);
  // Adding a full turn before the remainder keeps the width positive when the sector crosses
  // bearing 0. The fields keep the plot's exact steps, so editing one value does not round the
  // other.
  sectorWidth_ = (plot_->SectorRL() - plot_->SectorLL() + kBearingSteps) % kBearingSteps;
  sectorDir_ = (plot_->SectorLL() + sectorWidth_ / 2) % kBearingSteps;
  seWidth->setValue(StepsToDegrees(sectorWidth_));
  // The edit is half a turn away from the plot's bearing: limits 2800 and 3600 give direction
  // 3200, which is 180 degrees and shows as 0.
  seDir->setValue((StepsToDegrees(sectorDir_) + 180) % 360);
  chkEnabled->setChecked(plot_->TargetSectoring());
  SetChangesEnabled(true);
}

void TfrmPopupSonarSector::seDirChange(int degrees) {
  if (!ChangesEnabled() || !plot_) return;
  sectorDir_ = DegreesToSteps((degrees + 180) % 360);
  ApplySector();
  // The edit runs round: at either end it shows the other, which is not
  // applied until the operator moves on from it.
  const int wrapped = degrees == seDir->minimum() ? seDir->maximum()
                      : degrees == seDir->maximum() ? seDir->minimum()
                                                    : degrees;
  if (wrapped == degrees) return;
  // Without this the new value would come back here as an edit and be wrapped again, from 0 to 359
  // and back without end.
  SetChangesEnabled(false);
  seDir->setValue(wrapped);
  SetChangesEnabled(true);
}

// Callers check plot_ first. Width 800 and direction 3200 give the limits 2800 and 3600; the
// remainders carry a limit across bearing 0.
void TfrmPopupSonarSector::ApplySector() {
  const int half = sectorWidth_ / 2;
  plot_->SetSector((sectorDir_ - half + kBearingSteps) % kBearingSteps, (sectorDir_ + half) % kBearingSteps);
}
