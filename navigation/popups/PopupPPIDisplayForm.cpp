/*
 * Fills a form with one plot's display settings and passes the operator's edits back to that plot,
 * keeping no copy of the settings itself. An edit runs through a common wrapper, built in the
 * constructor, to one plot setter; most controls then have the whole form read back from the plot.
 * LoadFromPlot does that reading, at load time and after such edits, and holds off the controls'
 * own reactions so that a refill cannot write to the plot.
 */
#include "navigation/popups/PopupPPIDisplayForm.h"

#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>

TfrmPopupPPIDisplay::TfrmPopupPPIDisplay(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  using namespace popupctl;
  SetCaption(QStringLiteral("PPI Display"));
  QWidget *c = Client();
  ckPPIShipSnail = Check(c, "ckPPIShipSnail", "Ship Snail On");
  ckPPISubSnail = Check(c, "ckPPISubSnail", "Sub Snail On");
  seSnailPoints = Spin(c, "seSnailPoints", "Snail trail duration length ", 1, 36000);
  chkRingsOn = Check(c, "chkRingsOn", "Rings On");
  seRings = Spin(c, "seRings", "Number of Rings", 0, 10);
  chkRangeCross = Check(c, "chkRangeCross", "Range Cross");
  chkRangeLabels = Check(c, "chkRangeLabels", "Range Labels");
  chkGridOn = Check(c, "chkGridOn", "Grid On");
  btnOk = Button(c, "btnOk", "Close");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(2);
  grid->addWidget(ckPPIShipSnail, 0, 0);
  grid->addWidget(ckPPISubSnail, 0, 1);
  grid->addWidget(Label(c, "lblSnail", "PPI  Snail Length"), 1, 0);
  grid->addWidget(seSnailPoints, 1, 1);
  grid->addWidget(chkRingsOn, 2, 0);
  grid->addWidget(Label(c, "lblRings", "Rings"), 3, 0);
  grid->addWidget(seRings, 3, 1);
  grid->addWidget(chkRangeCross, 2, 1);
  grid->addWidget(chkRangeLabels, 4, 0);
  grid->addWidget(chkGridOn, 4, 1);
  grid->setRowStretch(5, 1);
  grid->addWidget(btnOk, 6, 1, Qt::AlignRight);
  FitClient(this, grid, 178, 151);

  // Builds the slot for one control. The change needs a plot and enabled changes, but the reload
  // does not depend on them, so a refused edit is replaced by the plot's own state. The captures
  // are copies because the slot runs long after act's arguments are gone.
  const auto act = [this](auto change, bool reload) {
    return [this, change, reload] {
      if (plot_ && ChangesEnabled()) change();
      if (reload) LoadFromPlot();
    };
  };
  connect(chkRangeLabels, &QCheckBox::clicked, this,
          act([this] { plot_->SetRangeLabelsOn(chkRangeLabels->isChecked()); }, false));
  // valueChanged also fires when code sets the value, unlike the check boxes' clicked; this is why
  // LoadFromPlot has to block the two spin boxes.
  connect(seRings, &QSpinBox::valueChanged, this,
          act(
              [this] {
                if (InLimits(seRings, seRings->value())) plot_->SetNRangeRings(uint(seRings->value()));
              },
              false));
  connect(chkRangeCross, &QCheckBox::clicked, this,
          act([this] { plot_->SetRangeCrossOn(chkRangeCross->isChecked()); }, false));
  connect(chkRingsOn, &QCheckBox::clicked, this,
          act([this] { plot_->SetRangeRingsOn(chkRingsOn->isChecked()); }, true));
  connect(chkGridOn, &QCheckBox::clicked, this, act([this] { plot_->SetRangeGridOn(chkGridOn->isChecked()); }, true));
  connect(seSnailPoints, &QSpinBox::valueChanged, this,
          act([this] { plot_->SetSnailPoints(seSnailPoints->value()); }, true));
  connect(ckPPIShipSnail, &QCheckBox::clicked, this,
          act([this] { plot_->SetShipSnailOn(ckPPIShipSnail->isChecked()); }, true));
  connect(ckPPISubSnail, &QCheckBox::clicked, this,
          act([this] { plot_->SetSubSnailOn(ckPPISubSnail->isChecked()); }, true));
  connect(btnOk, &QPushButton::clicked, this, [this] { close(); });
}

void TfrmPopupPPIDisplay::Loaded() {
  TfrmPopup::Loaded();
  LoadFromPlot();
}

void TfrmPopupPPIDisplay::LoadFromPlot() {
  if (!plot_) return;
  // The earlier state is put back at the end rather than plain true, so a caller that had already
  // disabled changes finds them still disabled.
  const bool changes = ChangesEnabled();
  SetChangesEnabled(false);
  // The flag alone is not enough: the slot of seSnailPoints reloads even while changes are
  // disabled, so an unblocked setValue would enter LoadFromPlot again.
  const QSignalBlocker b1(seRings), b2(seSnailPoints);
  chkRangeLabels->setChecked(plot_->RangeLabelsOn());
  chkRangeCross->setChecked(plot_->RangeCrossOn());
  chkRingsOn->setChecked(plot_->RangeRingsOn());
  chkGridOn->setChecked(plot_->RangeGridOn());
  seRings->setValue(int(plot_->NRangeRings()));
  seSnailPoints->setValue(plot_->SnailPoints());
  ckPPIShipSnail->setChecked(plot_->ShipSnailOn());
  ckPPISubSnail->setChecked(plot_->SubSnailOn());
  SetChangesEnabled(changes);
}
