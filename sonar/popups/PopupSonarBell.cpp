/*
 * Edits the bell detector's settings, held as two selectable sets. Loading turns the current set's
 * stored integers into degrees, metres and decibels; storing turns every control back and writes
 * the whole set, at each edit and again when the popup is destroyed. The filter list picks the
 * set, and a change of it stores the old set before the new one is loaded. While loading_ is set
 * nothing is stored, so half-filled controls never reach the processor.
 */
#include "sonar/popups/PopupSonarBell.h"

#include "core/base/Arith.h"
#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>

using namespace popupctl;

TfrmPopupSonarBell::TfrmPopupSonarBell(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("SonarBell"));
  QWidget *c = Client();
  chkEnabled = Check(c, "chkEnabled", "Detection Enabled");
  cbFilter = Combo(c, "cbFilter", nullptr, {"Filter1", "Filter2"});
  grpSettings = new QGroupBox(QStringLiteral("Detection Settings"), c);
  grpSettings->setObjectName(QStringLiteral("grpSettings"));
  grpTarget = new QGroupBox(QStringLiteral("Target Dimensions"), grpSettings);
  grpTarget->setObjectName(QStringLiteral("grpTarget"));
  seDetectAng = Spin(grpTarget, "seDetectAng", "Target Width", 2, 10);
  seDetectRng = FloatSpin(grpTarget, "seDetectRng", "Target Length", 0.1, 5.0, 0.01);
  seEdgeThr = Spin(grpSettings, "seEdgeThr", "Detection Threshold", 1, 50);
  seLockout = FloatSpin(grpSettings, "seLockout", "Lockout In Metres", 0.1, 30.0, 0.1);
  chkMean = Check(grpSettings, "chkMean", "Subtract Mean");
  seNumTargets = Spin(c, "seNumTargets", "Number of Targets to Plot", 1, 50);
  seNumTargets->setEnabled(false);
  btnOK = Button(c, "btnOK", "Close");

  auto *target = new QGridLayout(grpTarget);
  target->setContentsMargins(6, 4, 6, 4);
  target->setVerticalSpacing(2);
  target->addWidget(new QLabel(QStringLiteral("Angle Size"), grpTarget), 0, 0);
  target->addWidget(seDetectAng, 0, 1);
  target->addWidget(new QLabel(QStringLiteral("degs"), grpTarget), 0, 2);
  target->addWidget(new QLabel(QStringLiteral("Range"), grpTarget), 1, 0);
  target->addWidget(seDetectRng, 1, 1);
  target->addWidget(new QLabel(QStringLiteral("m"), grpTarget), 1, 2);
  auto *settings = new QGridLayout(grpSettings);
  settings->setContentsMargins(6, 4, 6, 4);
  settings->setVerticalSpacing(2);
  settings->addWidget(grpTarget, 0, 0, 1, 3);
  settings->addWidget(new QLabel(QStringLiteral("Edge Thresh"), grpSettings), 1, 0);
  settings->addWidget(seEdgeThr, 1, 1);
  settings->addWidget(new QLabel(QStringLiteral("dB"), grpSettings), 1, 2);
  settings->addWidget(new QLabel(QStringLiteral("Lockout"), grpSettings), 2, 0);
  settings->addWidget(seLockout, 2, 1);
  settings->addWidget(new QLabel(QStringLiteral("m"), grpSettings), 2, 2);
  settings->addWidget(chkMean, 3, 0, 1, 3);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(4);
  grid->addWidget(chkEnabled, 0, 0);
  grid->addWidget(cbFilter, 0, 1);
  grid->addWidget(grpSettings, 1, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("No. Targets"), c), 2, 0);
  grid->addWidget(seNumTargets, 2, 1);
  grid->setRowStretch(3, 1);
  grid->addWidget(btnOK, 4, 1, Qt::AlignRight);
  FitClient(this, grid, 200, 230);

  connect(chkEnabled, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && plot_) plot_->SetSonarBellOn(on);
  });
  connect(cbFilter, &QComboBox::currentIndexChanged, this, [this] {
    // LoadControls sets the list itself. Without this test a nested load would clear loading_
    // while the outer one is still filling the edits.
    if (loading_) return;
    StoreControls();
    // Shows the set just selected. If StoreControls gave up on a number beyond its limits, no set
    // was selected, and this puts the list back to the old one.
    LoadControls();
  });
  for (QSpinBox *e : {seDetectAng, seEdgeThr, seNumTargets})
    connect(e, &QSpinBox::valueChanged, this, [this] { StoreControls(); });
  for (TFloatSpinEdit *e : {seDetectRng, seLockout})
    connect(e, &QDoubleSpinBox::valueChanged, this, [this] { StoreControls(); });
  connect(chkMean, &QCheckBox::toggled, this, [this] { StoreControls(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

// The controls still exist here, since Qt deletes child widgets only in the base destructor; a
// plot that has gone leaves plot_ null and nothing is stored.
TfrmPopupSonarBell::~TfrmPopupSonarBell() { StoreControls(); }

void TfrmPopupSonarBell::Loaded() {
  TfrmPopup::Loaded();
  LoadControls();
}

void TfrmPopupSonarBell::LoadControls() {
  loading_ = true;
  const bool changes = ChangesEnabled();
  // Two guards are needed: loading_ stops StoreControls, while this one stops the handler of
  // chkEnabled, which writes to the plot without looking at loading_.
  SetChangesEnabled(false);
  seDetectRng->setAlignment(Qt::AlignLeft);
  seLockout->setAlignment(Qt::AlignLeft);
  if (plot_) {
    chkEnabled->setChecked(plot_->SonarBellOn());
    TSonarBellProcessor &bell = plot_->BellProcessor();
    const TSonarBellSettings &set = bell.Current();
    cbFilter->setCurrentIndex(bell.SelectedSet());
    // Undoes the scaling in StoreControls: 5 degrees is stored as 89 (88.9 rounded), and 89 * 0.9
    // / 16 = 5.006 comes back as 5. One degree is nearly 18 stored steps, so rounding does not
    // shift the value.
    seDetectAng->setValue(int(Round(set.TargetWidth * 0.9 / 16)));
    seDetectRng->setValue(set.TargetLength / 100.0);
    seEdgeThr->setValue(int(Round(set.EdgeThreshold * 80.0 / 255)));
    // Rounded to the edit's 0.1 m step: a stored 254 becomes 25 and shows 2.5.
    seLockout->setValue(double(Round(set.Lockout / 10.0)) / 10);
    chkMean->setChecked(set.SubtractMean);
    seNumTargets->setValue(1);
  }
  SetChangesEnabled(changes);
  loading_ = false;
}

// Writes all the controls, whichever one changed. It does nothing during a load or without a plot.
void TfrmPopupSonarBell::StoreControls() {
  if (loading_ || !plot_) return;
  // A number typed beyond its edit's limits waits for the operator.
  if (!seDetectRng->InLimits(seDetectRng->value()) || !seLockout->InLimits(seLockout->value())) return;
  plot_->SetSonarBellOn(chkEnabled->isChecked());
  TSonarBellProcessor &bell = plot_->BellProcessor();
  // A reference, so the lines below change the processor's current settings in place.
  TSonarBellSettings &set = bell.Current();
  set.TargetWidth = int32_t(Round(seDetectAng->value() * 16 / 0.9));
  set.TargetLength = int32_t(Round(seDetectRng->value() * 100));
  // 80 dB spans 255 stored steps: 10 dB gives 31.9, stored as 32, which loads as 10 again.
  set.EdgeThreshold = int32_t(Round(seEdgeThr->value() * 255 / 80.0));
  set.Lockout = int32_t(Round(seLockout->value() * 100));
  set.SubtractMean = chkMean->isChecked();
  set.NumTargets = seNumTargets->value();
  // The edits belong to the set shown so far; the list's choice becomes the
  // current one.
  bell.Filter(bell.SelectedSet()) = set;
  // Must follow the copy above, which files the edits under the set selected until now. A list
  // with no choice gives -1, taken as the first set.
  bell.SelectSet(std::max(cbFilter->currentIndex(), 0));
}
