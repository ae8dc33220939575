/*
 * Binds a small form to the mean-altitude settings of one plot. Loaded copies the plot's values
 * into the controls, and after that an edit writes its own setting straight back, with no separate
 * apply step. The plot is held through a QPointer, so edits made after it is gone change nothing.
 */
#include "instruments/profiler/PopupProfilerMeanAltitude.h"

#include "core/base/Arith.h"
#include "core/widgets/PopupCommon.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>

using namespace popupctl;
using popupedit::OnEdit;

TfrmPopupProfilerMeanAltitude::TfrmPopupProfilerMeanAltitude(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Mean Altitude"));
  QWidget *c = Client();
  // The index goes to the plot unchanged, so the order matters: Global is index 4 and has to match
  // kGlobalHeads.
  cmbHeads = Combo(c, "cmbHeads", nullptr, {"None", "Master", "Slave", "Both", "Global"});
  seGating = Spin(c, "seGating", nullptr, 1, 500);
  lblGating = Label(c, "lblGating", "Filter Gating");
  lblGatingUnit = Label(c, "lblGatingUnit", "cm");
  chkMakeGlobal = Check(c, "chkMakeGlobal", "Make Global");
  chkEnableLine = Check(c, "chkEnableLine", "Draw Reference Line");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(Label(c, "lblHeads", "Select Heads"), 0, 0);
  grid->addWidget(cmbHeads, 0, 1, 1, 2);
  grid->addWidget(lblGating, 1, 0);
  grid->addWidget(seGating, 1, 1);
  grid->addWidget(lblGatingUnit, 1, 2);
  grid->addWidget(chkMakeGlobal, 2, 0, 1, 3);
  grid->addWidget(chkEnableLine, 3, 0, 1, 3);
  grid->addWidget(popupedit::CloseButton(this, c), 4, 1, 1, 2);
  FitClient(this, grid, 200, 130);

  OnEdit(this, cmbHeads, [this](int i) {
    if (plot_) plot_->SetMeanAltHeadSelect(i);
    SetControlStates();
  });
  OnEdit(this, seGating, [this](int cm) {
    // The edit counts whole centimetres and the plot takes metres: 250 becomes 2.5.
    if (plot_) plot_->SetMeanAltGating(cm / 100.0);
  });
  OnEdit(this, chkMakeGlobal, [this](bool on) {
    if (plot_) plot_->MeanAltIsGlobal = on;
  });
  OnEdit(this, chkEnableLine, [this](bool on) {
    if (plot_) plot_->SetMeanAltDrawLine(on);
  });
}

void TfrmPopupProfilerMeanAltitude::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  TPopupFill fill(this);
  chkMakeGlobal->setChecked(plot_->MeanAltIsGlobal);
  chkEnableLine->setChecked(plot_->MeanAltDrawLine());
  // Rounded before the cast because the product can fall just short: 0.29 * 100 gives
  // 28.999999999999996, which a bare int() would cut to 28.
  seGating->setValue(int(Round(plot_->MeanAltGating() * 100)));
  cmbHeads->setCurrentIndex(plot_->MeanAltHeadSelectIdx());
  // Called directly, since setCurrentIndex signals nothing when the index is already the one
  // wanted.
  SetControlStates();
}

void TfrmPopupProfilerMeanAltitude::SetControlStates() {
  const bool own = cmbHeads->currentIndex() != kGlobalHeads;
  for (QWidget *w : std::initializer_list<QWidget *>{seGating, lblGating, lblGatingUnit, chkMakeGlobal})
    w->setEnabled(own);
}
