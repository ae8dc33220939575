/*
 * Two forms that edit a plot's drawing settings live, with no save step. Each constructor builds
 * the controls and ties them to the plot through OnEdit; Loaded then copies the plot's present
 * values in under a TPopupFill. Handlers and fills test plot_ first, a QPointer that turns null
 * when the plot is destroyed, so a form still open after that changes nothing.
 */
#include "instruments/profiler/PopupProfilerDisplay.h"

#include "core/widgets/PopupCommon.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QHBoxLayout>

using namespace popupctl;
using popupedit::OnEdit;

TfrmPopupProfilerDisplay::TfrmPopupProfilerDisplay(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Display"));
  QWidget *c = Client();
  chkGridOn = Check(c, "chkGridOn", "Grid", "Toggle Grid Display");
  chkLabelsOn = Check(c, "chkLabelsOn", "Labels", "Toggle Label Display");
  chkInterpolated = Check(c, "chkInterpolated", "Interpolate", "Interpolate Data Points");
  seDotSize = Spin(c, "seDotSize", "Data Dot Size", 1, 9);
  seTickSize = Spin(c, "seTickSize", "Data Tick Size", 1, 20);
  seHeadSize = Spin(c, "seHeadSize", "Head Size", 1, 20);
  seNGrid = Spin(c, "seNGrid", "Number of Grids", 1, 10);
  // Whole millimetres, handed to InterpolateDeltaMM unscaled: a delta of a quarter metre is
  // entered as 250.
  seInterpolateDelta = Spin(c, "seInterpolateDelta", "Interpolate Delta (mm)", 0, 1000);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  auto *checks = new QHBoxLayout;
  checks->addWidget(chkGridOn);
  checks->addWidget(chkLabelsOn);
  checks->addWidget(chkInterpolated);
  grid->addLayout(checks, 0, 0, 1, 2);
  // Row 0 holds the check boxes. In the loop the row moves on only in the second call, so a label
  // and its spin box share one row.
  int row = 1;
  for (auto [label, spin] : {std::pair{"Data Dot Size", seDotSize}, std::pair{"Data Tick Size", seTickSize},
                             std::pair{"Head Size", seHeadSize}, std::pair{"Number of Grids", seNGrid},
                             std::pair{"Interpolate Delta (mm)", seInterpolateDelta}}) {
    grid->addWidget(Label(c, "", label), row, 0);
    grid->addWidget(spin, row++, 1);
  }
  FitClient(this, grid, 220, 170);

  OnEdit(this, chkGridOn, [this](bool on) {
    if (plot_) plot_->SetRangeGridOn(on);
  });
  OnEdit(this, chkLabelsOn, [this](bool on) {
    if (plot_) plot_->SetRangeLabelsOn(on);
  });
  OnEdit(this, chkInterpolated, [this](bool on) {
    if (plot_) plot_->InterpolateOn = on;
  });
  OnEdit(this, seDotSize, [this](int v) {
    if (plot_) plot_->SetDotSize(v);
  });
  OnEdit(this, seTickSize, [this](int v) {
    if (plot_) plot_->SetTickSize(v);
  });
  OnEdit(this, seHeadSize, [this](int v) {
    if (plot_) plot_->SetHeadSize(v);
  });
  OnEdit(this, seNGrid, [this](int v) {
    if (plot_) plot_->SetNGrid(v);
  });
  OnEdit(this, seInterpolateDelta, [this](int v) {
    if (plot_) plot_->InterpolateDeltaMM = v;
  });
}

void TfrmPopupProfilerDisplay::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  // Held until the method returns, so that the values set below count as filling and not as edits
  // to be written back to the plot. A spin box clamps what it is given: a dot size of 12 would
  // show as 9, its upper limit.
  TPopupFill fill(this);
  chkGridOn->setChecked(plot_->RangeGridOn());
  chkLabelsOn->setChecked(plot_->RangeLabelsOn());
  chkInterpolated->setChecked(plot_->InterpolateOn);
  seDotSize->setValue(plot_->DotSize());
  seTickSize->setValue(plot_->TickSize());
  seHeadSize->setValue(plot_->HeadSize());
  seNGrid->setValue(plot_->NGrid());
  seInterpolateDelta->setValue(plot_->InterpolateDeltaMM);
}

TfrmPopupProfilerZoom::TfrmPopupProfilerZoom(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Zoom Setup"));
  QWidget *c = Client();
  // These limits are the only range check made here, since the handlers pass the number on as it
  // is: 5 to 50 percent for the size, 1 to 20 for the factor.
  seZoomSize = Spin(c, "seZoomSize", "Size %", 5, 50);
  seZoomFactor = Spin(c, "seZoomFactor", "Zoom Factor", 1, 20);
  auto *row = new QHBoxLayout(c);
  row->setContentsMargins(3, 3, 3, 3);
  row->addWidget(seZoomSize);
  row->addWidget(seZoomFactor);
  FitClient(this, row, 110, 27);
  OnEdit(this, seZoomSize, [this](int v) {
    if (plot_) plot_->SetZoomSizePct(v);
  });
  OnEdit(this, seZoomFactor, [this](int v) {
    if (plot_) plot_->SetZoomFactor(v);
  });
}

void TfrmPopupProfilerZoom::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  // Keeps the two setValue calls from running the handlers above, which would send the plot's own
  // values back to it.
  TPopupFill fill(this);
  seZoomSize->setValue(plot_->ZoomSizePct());
  seZoomFactor->setValue(plot_->ZoomFactor());
}
