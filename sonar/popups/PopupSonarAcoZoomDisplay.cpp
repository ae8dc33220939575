/*
 * Lets the operator set the rings, grid, labels and cross of the zoom window's plot. Values are
 * read from the plot into the controls with changes switched off, so filling them writes nothing
 * back; an operator's click goes to the plot, and most handlers then reload the controls from it.
 * The owner, if it is a TAcoZoomWindowLink, is told to store the settings after each reload, and
 * to store and apply them around a switch between main-plot and own settings.
 */
#include "sonar/popups/PopupSonarAcoZoomDisplay.h"

#include "core/base/Arith.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <cmath>

using namespace popupctl;

// window_ is null for an owner that is no TAcoZoomWindowLink. It is a plain pointer, so it is used
// only while windowObject_, which Qt clears when the owner dies, is still set.
TfrmPopupSonarAcoZoomDisplay::TfrmPopupSonarAcoZoomDisplay(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)),
      window_(dynamic_cast<TAcoZoomWindowLink *>(owner)), windowObject_(owner) {
  SetCaption(tr("Display"));
  QWidget *c = Client();
  chkUseMainPlot = Check(c, "chkUseMainPlot", "Use Main Plot Settings");
  grpAcoZoomDisplay = new QGroupBox(c);
  grpAcoZoomDisplay->setObjectName(QStringLiteral("grpAcoZoomDisplay"));
  seRings = FloatSpin(grpAcoZoomDisplay, "seRings", nullptr, 0.5, 10, 0.5);
  seRings->setValue(0.5);
  labRingsInterval = Label(grpAcoZoomDisplay, "labRingsInterval", "Rings/Grid Interval");
  chkRangeLabels = Check(grpAcoZoomDisplay, "chkRangeLabels", "Rng Lab");
  chkRangeCross = Check(grpAcoZoomDisplay, "chkRangeCross", "Rng Cross");
  chkRingsOn = Check(grpAcoZoomDisplay, "chkRingsOn", "Rings On");
  chkGridOn = Check(grpAcoZoomDisplay, "chkGridOn", "Grid On");
  btnOK = Button(c, "btnOK", "Close");
  auto *group = new QGridLayout(grpAcoZoomDisplay);
  group->setContentsMargins(6, 4, 6, 4);
  group->setVerticalSpacing(2);
  group->addWidget(labRingsInterval, 0, 0);
  group->addWidget(seRings, 0, 1);
  group->addWidget(new QLabel(QStringLiteral("m"), grpAcoZoomDisplay), 0, 2);
  group->addWidget(chkRingsOn, 1, 0);
  group->addWidget(chkRangeCross, 1, 1, 1, 2);
  group->addWidget(chkGridOn, 2, 0);
  group->addWidget(chkRangeLabels, 2, 1, 1, 2);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->addWidget(chkUseMainPlot, 0, 0);
  grid->addWidget(grpAcoZoomDisplay, 1, 0);
  grid->setRowStretch(2, 1);
  grid->addWidget(btnOK, 3, 0, Qt::AlignRight);
  FitClient(this, grid, 200, 130);

  connect(chkRangeLabels, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && plot_) plot_->SetRangeLabelsOn(on);
  });
  connect(chkRingsOn, &QCheckBox::toggled, this,
          [this](bool on) { SwitchClick(&TSonPlot::SetRangeRingsOn, on); });
  connect(chkRangeCross, &QCheckBox::toggled, this,
          [this](bool on) { SwitchClick(&TSonPlot::SetRangeCrossOn, on); });
  connect(chkGridOn, &QCheckBox::toggled, this, [this](bool on) { SwitchClick(&TSonPlot::SetRangeGridOn, on); });
  connect(seRings, &QDoubleSpinBox::valueChanged, this, [this](double v) { seRingsChange(v); });
  connect(chkUseMainPlot, &QCheckBox::toggled, this, [this](bool on) { chkUseMainPlotClick(on); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarAcoZoomDisplay::Loaded() {
  TfrmPopup::Loaded();
  ShowZoomSettings();
  EnableZoomControls();
}

void TfrmPopupSonarAcoZoomDisplay::ShowZoomSettings() {
  if (!plot_) return;
  const bool changes = ChangesEnabled();
  SetChangesEnabled(false);
  chkUseMainPlot->setChecked(plot_->AcoUseMainPlotSet());
  chkRangeLabels->setChecked(plot_->RangeLabelsOn());
  // Range() / 10 is in metres here: a range of 300 with 6 rings shows 5.0 m. With 7 rings the 4.29
  // m snaps to 4.5 in the edit, while the plot keeps its 7. No rings would divide by zero.
  if (plot_->NRangeRings() != 0) seRings->setValue(plot_->Range() / 10.0 / plot_->NRangeRings());
  chkRingsOn->setChecked(plot_->RangeRingsOn());
  chkRangeCross->setEnabled(chkRingsOn->isChecked());
  chkRangeCross->setChecked(plot_->RangeCrossOn());
  chkGridOn->setChecked(plot_->RangeGridOn());
  // The saved state is restored rather than true, because a box changed above can call this method
  // again through SwitchClick, and the inner call must leave changes off for the outer one.
  SetChangesEnabled(changes);
  if (window_ && windowObject_) window_->StoreDisplaySettings();
}

void TfrmPopupSonarAcoZoomDisplay::EnableZoomControls() {
  if (!plot_) return;
  // The group's controls follow the group; "Rng Cross" needs "Rings On" too.
  grpAcoZoomDisplay->setEnabled(!plot_->AcoUseMainPlotSet());
  // Qt keeps a child disabled while its group is, so this cannot wake the box in a disabled group.
  chkRangeCross->setEnabled(chkRingsOn->isChecked());
}

void TfrmPopupSonarAcoZoomDisplay::SwitchClick(void (TSonPlot::*set)(bool), bool on) {
  if (!plot_) return;
  if (ChangesEnabled()) (plot_.data()->*set)(on);
  ShowZoomSettings();
}

void TfrmPopupSonarAcoZoomDisplay::seRingsChange(double value) {
  // Half-metre steps.
  const double snapped = std::round(value * 2) / 2;
  // 1.3 becomes round(2.6) / 2 = 1.5; the second pass finds 1.5 already snapped and goes on.
  if (snapped != value) {
    seRings->setValue(snapped); // comes back here with the snapped value
    return;
  }
  if (!ChangesEnabled() || !plot_ || !seRings->InLimits(value)) return;
  // The plot takes a whole number of rings: 30 m at 4.5 m gives 6.67, so 7. The chosen interval is
  // stored beside it.
  plot_->SetNRangeRings(uint(Round(plot_->Range() / 10.0 / value)));
  plot_->SetAcoRangeRingInterval(float(value));
}

void TfrmPopupSonarAcoZoomDisplay::chkUseMainPlotClick(bool on) {
  if (!ChangesEnabled() || !plot_) return;
  // The settings are stored before the flag changes and applied after it, so each call sees the
  // flag that belongs to it.
  if (window_ && windowObject_) window_->StoreDisplaySettings();
  plot_->SetAcoUseMainPlotSet(on);
  if (window_ && windowObject_) window_->ApplyDisplaySettings();
  ShowZoomSettings();
  EnableZoomControls();
}
