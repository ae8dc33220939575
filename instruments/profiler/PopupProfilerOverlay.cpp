/*
 * Two popups that edit a plot's overlay shapes and its point detection. The first works on
 * whichever overlay the plot holds as current: choosing a number makes it current and refills the
 * controls, and an edit then writes to it and asks for a redraw. OverlayIndex in the plot is the
 * shared state, with 255 standing for no overlay. Sizes and centres are kept in the plot a
 * thousand times larger than the edits show them. The second popup writes the detection settings
 * and refills itself whenever it is shown or the plot reports a change.
 */
#include "instruments/profiler/PopupProfilerOverlay.h"

#include "core/base/Arith.h"
#include "core/widgets/PopupCommon.h"
#include "sonar/plot/MarkerManager.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <cmath>

using namespace popupctl;
using popupedit::OnEdit;

namespace {

// Rounds to three decimals: 1.23456 becomes 1234.56, then 1235, then 1.235.
double PrfOverlayRound3(double v) { return double(Round(v * 1000)) / 1000; }

} // namespace

// ---- Overlay ----

TfrmPopupProfilerOverlay::TfrmPopupProfilerOverlay(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Overlay"));
  // No overlay is current until Loaded selects the first one; PlotChanged and FillControls test
  // for this 255 before they use the index.
  if (plot_) plot_->SelectOverlay(255);
  QWidget *c = Client();
  seOverlayID = Spin(c, "seOverlayID", "Overlay ID: ", 1, 4);
  // The order has to match kStyleTypes, which turns the list index into the marker type: Rectangle
  // is index 1 and type 4.
  cbStyle = Combo(c, "cbStyle", "Style", {"Circle", "Rectangle", "Triangle"});
  auto *gbSize = new QGroupBox(tr("Size"), c);
  gbSize->setObjectName("gbSize");
  seSizeX = FloatSpin(gbSize, "seSizeX", "Width", 0, 1000, 0.01);
  seSizeY = FloatSpin(gbSize, "seSizeY", "Height", 0, 1000, 0.01);
  auto *gs = new QGridLayout(gbSize);
  gs->addWidget(Label(gbSize, "lblW", "W"), 0, 0);
  gs->addWidget(seSizeX, 0, 1);
  gs->addWidget(Label(gbSize, "lblH", "H"), 1, 0);
  gs->addWidget(seSizeY, 1, 1);
  auto *gbPos = new QGroupBox(tr("Pos"), c);
  gbPos->setObjectName("gbPos");
  seCentreX = FloatSpin(gbPos, "seCentreX", "Centre X", -200, 200, 0.01);
  seCentreY = FloatSpin(gbPos, "seCentreY", "Centre Y", -200, 200, 0.01);
  auto *gp = new QGridLayout(gbPos);
  gp->addWidget(Label(gbPos, "lblX", "X"), 0, 0);
  gp->addWidget(seCentreX, 0, 1);
  gp->addWidget(Label(gbPos, "lblY", "Y"), 1, 0);
  gp->addWidget(seCentreY, 1, 1);
  // Seven digits.
  const int editWidth = seSizeX->fontMetrics().horizontalAdvance(QStringLiteral("-000.000")) + 30;
  for (TFloatSpinEdit *e : {seSizeX, seSizeY, seCentreX, seCentreY}) e->setMinimumWidth(editWidth);
  chkOverlayOn = Check(c, "chkOverlayOn", "Enabled", "Toggle Overlay");
  chkDoFiducial = Check(c, "chkDoFiducial", "Centre On", "Toggle Centre Point");
  chkEnableMouseMove = Check(c, "chkEnableMouseMove", "Enable Mouse Move");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(Label(c, "lblOverlayID", "Overlay ID: "), 0, 0);
  grid->addWidget(seOverlayID, 0, 1);
  grid->addWidget(Label(c, "lblStyle", "Style"), 0, 2);
  grid->addWidget(cbStyle, 0, 3);
  grid->addWidget(gbSize, 1, 0, 1, 2);
  grid->addWidget(gbPos, 1, 2, 1, 2);
  grid->addWidget(chkOverlayOn, 2, 0, 1, 2);
  grid->addWidget(chkDoFiducial, 2, 2, 1, 2);
  grid->addWidget(chkEnableMouseMove, 3, 0, 1, 2);
  grid->addWidget(popupedit::CloseButton(this, c), 3, 3);
  FitClient(this, grid, 280, 170);

  OnEdit(this, seOverlayID, [this](int n) { SelectOverlay(n); });
  OnEdit(this, cbStyle, [this](int i) {
    // A combo box reports -1 when nothing is selected, which would read outside kStyleTypes.
    if (!plot_ || i < 0 || i > 2) return;
    plot_->SetOverlayStyle(kStyleTypes[i]);
    Redraw();
  });
  // A negative size counts as 0; a size beyond the edit's limits is refused
  // (the edit shows the size in force again).
  for (TFloatSpinEdit *e : {seSizeX, seSizeY})
    OnEdit(
        this, e, [this](double) { SizeChange(); },
        [this, e](double v) {
          if (v >= 0) return;
          {
            // The fill covers only the correction of the edit. It ends before SizeChange, which
            // then sends the 0 to the plot together with the other edit's size.
            TPopupFill fill(this);
            e->setValue(0);
          }
          SizeChange();
        });
  OnEdit(this, seCentreX, [this](double) { CentreChange(); });
  OnEdit(this, seCentreY, [this](double) { CentreChange(); });
  OnEdit(this, chkOverlayOn, [this](bool on) {
    if (plot_) plot_->SetOverlayVisible(on);
    Redraw();
  });
  OnEdit(this, chkDoFiducial, [this](bool on) {
    if (plot_) plot_->SetOverlayFiducial(on);
    Redraw();
  });
  OnEdit(this, chkEnableMouseMove, [this](bool on) {
    if (plot_) plot_->AllowOverlayMouseMove = on;
  });
}

// Always starts on overlay 1, whatever was current before. The plot is told directly rather than
// through the number edit, because setValue signals nothing if the edit already holds 1.
void TfrmPopupProfilerOverlay::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  TPopupFill fill(this);
  seOverlayID->setValue(1);
  plot_->SelectOverlay(1);
  // On opening, the values go to the edits unrounded; choosing an overlay by number later rounds
  // them to three decimals.
  FillControls(false);
}

void TfrmPopupProfilerOverlay::SelectOverlay(int n) {
  if (!plot_) return;
  plot_->SelectOverlay(n);
  FillControls(true);
}

// Refreshes the Enabled box alone; the other controls are filled when the popup loads or another
// overlay is chosen.
void TfrmPopupProfilerOverlay::PlotChanged() {
  if (!plot_) return;
  TPopupFill fill(this);
  // The test for 255 comes first so that the marker manager is not asked about an index that
  // stands for no overlay.
  chkOverlayOn->setChecked(plot_->OverlayIndex != 255 && plot_->Markers().GetMarkerVisible(plot_->OverlayIndex));
}

// Copies the current overlay from the plot into the controls. It opens its own fill, which nests
// inside the one held by Loaded, so it can also be called alone, as SelectOverlay does.
void TfrmPopupProfilerOverlay::FillControls(bool rounded) {
  if (!plot_ || plot_->OverlayIndex == 255) return;
  TPopupFill fill(this);
  const TMarkerManager &m = plot_->Markers();
  // The overlay number serves directly as the marker number in the plot's marker manager.
  const int i = plot_->OverlayIndex;
  const uint8_t type = m.GetMarkerType(i);
  // A type the list does not know leaves the list as it was.
  for (int k = 0; k < 3; ++k)
    if (kStyleTypes[k] == type) cbStyle->setCurrentIndex(k);
  // Brings plot units down to those of the edits: 1500 is shown as 1.5.
  auto shown = [rounded](double v) { return rounded ? PrfOverlayRound3(v / 1000) : v / 1000; };
  const TDoublePoint size = m.GetMarkerSize(i), centre = m.GetMarkerCentre(i);
  popupedit::Show(seSizeX, shown(size.X));
  popupedit::Show(seSizeY, shown(size.Y));
  popupedit::Show(seCentreX, shown(centre.X));
  popupedit::Show(seCentreY, shown(centre.Y));
  chkDoFiducial->setChecked(m.GetMarkerCentreMark(i));
  chkOverlayOn->setChecked(m.GetMarkerVisible(i));
  chkEnableMouseMove->setChecked(plot_->AllowOverlayMouseMove);
}

// Width and height are sent as a pair, so if either is outside its limits the plot keeps both old
// values. A width of 2.5 is sent as 2500.
void TfrmPopupProfilerOverlay::SizeChange() {
  const double w = seSizeX->value(), h = seSizeY->value();
  if (!plot_ || !seSizeX->InLimits(w) || !seSizeY->InLimits(h)) return;
  plot_->SetOverlaySize(w * 1000, h * 1000);
  Redraw();
}

// Follows the same rule as SizeChange: x and y go together, or neither does.
void TfrmPopupProfilerOverlay::CentreChange() {
  const double x = seCentreX->value(), y = seCentreY->value();
  if (!plot_ || !seCentreX->InLimits(x) || !seCentreY->InLimits(y)) return;
  plot_->SetOverlayCentre(x * 1000, y * 1000);
  Redraw();
}

void TfrmPopupProfilerOverlay::Redraw() {
  if (!plot_) return;
  // The markers are redrawn before the repaint is requested; update() only schedules a paint
  // event, so several calls in a row may end in one repaint.
  plot_->Markers().RedrawMarkers();
  plot_->update();
}

// ---- Gate Alarm ----

TfrmPopupProfilerGateAlarm::TfrmPopupProfilerGateAlarm(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Gate Alarm"));
  QWidget *c = Client();
  chkDetectionEnabled = Check(c, "chkDetectionEnabled", "Enable Point Detection");
  seThreshold = Spin(c, "seThreshold", nullptr, 0, 500);
  radInside = new QRadioButton(tr("Inside Gate"), c);
  radInside->setObjectName("radInside");
  radOutside = new QRadioButton(tr("Outside Gate"), c);
  radOutside->setObjectName("radOutside");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(chkDetectionEnabled, 0, 0, 1, 2);
  grid->addWidget(Label(c, "lblThreshold", "Point Threshold   #"), 1, 0);
  grid->addWidget(seThreshold, 1, 1);
  grid->addWidget(radInside, 2, 0);
  grid->addWidget(radOutside, 2, 1);
  grid->addWidget(Label(c, "lblRequires", "* Requires Overlay"), 3, 0);
  grid->addWidget(popupedit::CloseButton(this, c), 3, 1);
  FitClient(this, grid, 210, 110);

  OnEdit(this, chkDetectionEnabled, [this](bool on) {
    if (plot_) plot_->SetPointDetection(on);
  });
  OnEdit(this, seThreshold, [this](int v) {
    if (plot_) plot_->DetectionThreshold = v;
  });
  // clicked comes from the user and not from setChecked, so FillControls does not trigger it;
  // ChangesEnabled is checked as well.
  connect(radInside, &QRadioButton::clicked, this, [this] {
    if (plot_ && ChangesEnabled()) plot_->DetectionInside = radInside->isChecked();
  });
  connect(radOutside, &QRadioButton::clicked, this, [this] {
    if (plot_ && ChangesEnabled()) plot_->DetectionInside = !radOutside->isChecked();
  });
}

void TfrmPopupProfilerGateAlarm::showEvent(QShowEvent *event) {
  // Filled before the base class handles the event, so the popup appears with the plot's present
  // settings each time it is shown.
  FillControls();
  TfrmPopup::showEvent(event);
}

void TfrmPopupProfilerGateAlarm::FillControls() {
  if (!plot_) return;
  TPopupFill fill(this);
  chkDetectionEnabled->setChecked(plot_->PointDetection());
  popupedit::Show(seThreshold, plot_->DetectionThreshold);
  radInside->setChecked(plot_->DetectionInside);
  // Both buttons have to be set. Qt does not let setChecked(false) release the checked button of
  // an exclusive pair, so when DetectionInside is false it is checking Outside here that releases
  // Inside.
  radOutside->setChecked(!plot_->DetectionInside);
}
