/*
 * Edits the reference shape of a sonar plot live: Loaded copies the plot's state into the boxes
 * with changes disabled, and from then on a change in a box runs a handler that writes straight
 * back. The handlers look the fan outline record up afresh through FanOutline, so a plot that is
 * not multibeam, or whose overlay has no such record, leaves at most the plot's own settings to
 * write. ChangesEnabled tells the operator's edits from the fill; only the fan outline's shown
 * flags follow their boxes during it.
 */
#include "sonar/popups/PopupSonarOverlay.h"

#include "core/base/Arith.h"
#include "sonar/overlay/OverlayPopupLinks.h"
#include "sonar/plot/MarkerManager.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QSignalBlocker>

using namespace popupctl;

// The signals are connected last, so the starting sizes set here run no handler. plot_ is a
// QPointer and turns null when the plot is destroyed, which is why the handlers test it before
// they touch the plot.
TfrmPopupSonarOverlay::TfrmPopupSonarOverlay(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Overlay"));
  QWidget *c = Client();
  cbStyle = Combo(c, "cbStyle", nullptr, {"Circle", "Rectangle", "Triangle"});
  seSizeX = FloatSpin(c, "seSizeX", "Width", 0.1, 100);
  seSizeY = FloatSpin(c, "seSizeY", "Height", 0.1, 100);
  seCentreX = FloatSpin(c, "seCentreX", "Centre X", -200, 200);
  seCentreY = FloatSpin(c, "seCentreY", "Centre Y", -200, 200);
  seWidth = FloatSpin(c, "seWidth", "Line width of the overlay", 0, 10);
  seSizeX->setValue(0.1);
  seSizeY->setValue(0.1);
  chkOverlayOn = Check(c, "chkOverlayOn", "Enabled", "Toggle Overlay");
  chkDoFiducial = Check(c, "chkDoFiducial", "Centre On", "Toggle Centre Point");
  chkOverlayFileOn = Check(c, "chkOverlayFileOn", "Overlay File On", "Toggle Overlay File");
  foOverlayFile = new TFileOpenEdit(c, "foOverlayFile", "Overlay File", "Overlay files (*.v4ovl)|*.V4OVL", "V4OVL");
  btnOK = Button(c, "btnOK", "Close");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->addWidget(new QLabel(QStringLiteral("Style"), c), 0, 0);
  grid->addWidget(cbStyle, 0, 1, 1, 2);
  grid->addWidget(chkOverlayOn, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Size X/Y"), c), 1, 0);
  grid->addWidget(seSizeX, 1, 1);
  grid->addWidget(seSizeY, 1, 2);
  grid->addWidget(chkDoFiducial, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Centre X/Y"), c), 2, 0);
  grid->addWidget(seCentreX, 2, 1);
  grid->addWidget(seCentreY, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Width"), c), 3, 0);
  grid->addWidget(seWidth, 3, 1);
  grid->addWidget(chkOverlayFileOn, 4, 0, 1, 2);
  grid->addWidget(foOverlayFile, 5, 0, 1, 4);
  grid->setRowStretch(6, 1);
  grid->addWidget(btnOK, 7, 3, Qt::AlignRight);
  FitClient(this, grid, 260, 160);

  connect(cbStyle, &QComboBox::currentIndexChanged, this, [this](int i) { cbStyleChange(i); });
  for (TFloatSpinEdit *e : {seSizeX, seSizeY})
    connect(e, &QDoubleSpinBox::valueChanged, this, [this] { OverlaySizeChange(); });
  for (TFloatSpinEdit *e : {seCentreX, seCentreY})
    connect(e, &QDoubleSpinBox::valueChanged, this, [this] { OverlayPosnChange(); });
  connect(seWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) { seWidthChange(v); });
  connect(chkOverlayOn, &QCheckBox::toggled, this, [this](bool on) { chkOverlayOnClick(on); });
  connect(chkDoFiducial, &QCheckBox::toggled, this, [this](bool on) { chkDoFiducialClick(on); });
  connect(chkOverlayFileOn, &QCheckBox::toggled, this, [this](bool on) { chkOverlayFileOnClick(on); });
  connect(foOverlayFile, &TFileOpenEdit::Changed, this, [this] { foOverlayFileChange(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

TOverlayFanOutline *TfrmPopupSonarOverlay::Fan() const {
  if (!plot_ || !plot_->Multibeam()) return nullptr;
  // The cast gives null for an overlay of another kind as well as for none. A record from
  // FanOutline proves that Fan() is not null, so the handlers call Fan()-> without a test of its
  // own inside their record checks.
  return dynamic_cast<TOverlayFanOutline *>(plot_->PlotterOverlay());
}

TMarkerInfo *TfrmPopupSonarOverlay::FanOutline() const {
  TOverlayFanOutline *fan = Fan();
  return fan ? fan->FanMarkers().Pair(0) : nullptr;
}

void TfrmPopupSonarOverlay::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  // setValue and setChecked emit the change signals. With changes enabled, filling the width would
  // run OverlaySizeChange while the height box still holds 0.1, and that height would overwrite
  // the record's before it is read below.
  SetChangesEnabled(false);
  if (plot_->Multibeam()) {
    if (TMarkerInfo *rec = FanOutline()) {
      seSizeX->setValue(rec->PlotSize.X);
      seSizeY->setValue(rec->PlotSize.Y);
      // The record keeps its position at ten times the box value: a PlotPos.X of -300 shows as
      // -30, and OverlayPosnChange multiplies by 10 on the way back. PlotSize is shown unscaled.
      seCentreX->setValue(rec->PlotPos.X / 10);
      seCentreY->setValue(rec->PlotPos.Y / 10);
      if (rec->PairNext) rec->PairNext->PixelSize = TSinglePoint{5.0f, 5.0f};
      seWidth->SetLimits(1, 10);
      seWidth->setValue(rec->LineWidth);
      // The centre point's box must be set before chkOverlayOn. Checking chkOverlayOn runs
      // chkOverlayOnClick even now, and that sets the point's Shown from this box; in the other
      // order the point would be hidden before its state was read.
      chkDoFiducial->setChecked(rec->PairNext && rec->PairNext->Shown);
      chkOverlayOn->setChecked(rec->Shown);
      // Codes 2, 4 and 6 give rows 0, 1 and 2. A code of 0 gives -1, which leaves the list without
      // a selection.
      cbStyle->setCurrentIndex(StyleIndex(rec->MarkId));
    } else {
      seWidth->SetLimits(1, 10);
    }
  } else {
    cbStyle->setCurrentIndex(StyleIndex(plot_->OverlayStyle()));
    // OverlaySize holds half the shown size, times ten: 20 shows as 20 / 10 * 2 = 4, and
    // OverlaySizeChange stores 4 * 10 / 2 = 20 again.
    seSizeX->setValue(plot_->OverlaySize().X / 10 * 2);
    seSizeY->setValue(plot_->OverlaySize().Y / 10 * 2);
    seCentreX->setValue(plot_->OverlayPosition().X / 10);
    seCentreY->setValue(plot_->OverlayPosition().Y / 10);
    seWidth->setValue(double(Round(plot_->OverlayWidth())));
    chkDoFiducial->setChecked(plot_->OverlayFiducial());
    chkOverlayOn->setChecked(plot_->OverlayVisible());
    chkOverlayFileOn->setChecked(plot_->OverlayFileOn());
    foOverlayFile->SetFileName(QString::fromStdString(plot_->OverlayFile()));
    chkOverlayFileOn->setEnabled(!plot_->OverlayFile().empty());
  }
  SetChangesEnabled(true);
}

void TfrmPopupSonarOverlay::cbStyleChange(int index) {
  if (!ChangesEnabled() || !plot_ || index < 0) return;
  if (plot_->Multibeam()) {
    if (TMarkerInfo *rec = FanOutline()) {
      rec->MarkId = uint8_t(StyleCode(index));
      Fan()->InvalidateMarkers();
    }
  } else {
    plot_->SetOverlayStyle(StyleCode(index));
  }
}

void TfrmPopupSonarOverlay::OverlaySizeChange() {
  double w = seSizeX->value(), h = seSizeY->value();
  if (!ChangesEnabled() || !plot_) return;
  const bool wIn = seSizeX->InLimits(w), hIn = seSizeY->InLimits(h);
  if (!wIn && !hIn) return;
  // A side with no size yet (a new shape's 0, below the box's least) takes
  // the size typed for the other, and its box shows it: the shape is drawn
  // as soon as one size is given, at the size the boxes show.
  auto fill = [](TFloatSpinEdit *box, double value) {
    // Without the blocker setValue would emit valueChanged and enter OverlaySizeChange a second
    // time from inside itself.
    const QSignalBlocker quiet(box);
    box->setValue(value);
  };
  if (!hIn)
    fill(seSizeY, h = w);
  else if (!wIn)
    fill(seSizeX, w = h);
  if (TMarkerInfo *rec = FanOutline()) {
    Fan()->FanMarkers().SetSize(*rec, TSinglePoint{float(w), float(h)});
    Fan()->InvalidateMarkers();
  }
  plot_->SetOverlaySize(w * 10 / 2, h * 10 / 2);
}

void TfrmPopupSonarOverlay::OverlayPosnChange() {
  const double x = seCentreX->value(), y = seCentreY->value();
  if (!ChangesEnabled() || !plot_ || !seCentreX->InLimits(x) || !seCentreY->InLimits(y)) return;
  const TDoublePoint at{x * 10, y * 10};
  if (TMarkerInfo *rec = FanOutline()) {
    TMarkerManagerV2 &fan = Fan()->FanMarkers();
    fan.SetPosition(*rec, at);
    // The record's partner is the centre point, so it has to move along to stay in the middle of
    // the outline.
    if (rec->PairNext) fan.SetPosition(*rec->PairNext, at);
    Fan()->InvalidateMarkers();
  }
  plot_->SetOverlayPosition(at.X, at.Y);
}

void TfrmPopupSonarOverlay::seWidthChange(double width) {
  if (!ChangesEnabled() || !plot_ || !seWidth->InLimits(width)) return;
  if (TMarkerInfo *rec = FanOutline()) {
    // The record takes whole widths only: 2.4 reaches it as 2, while the plot's own shape below
    // gets 2.4.
    rec->LineWidth = int32_t(Round(width));
    Fan()->InvalidateMarkers();
  }
  plot_->SetOverlayWidth(width);
}

void TfrmPopupSonarOverlay::chkOverlayOnClick(bool on) {
  // The fan outline follows the box even while the popup fills itself, so
  // that its centre point shows only with both boxes checked.
  if (TMarkerInfo *rec = FanOutline()) {
    rec->Shown = on;
    if (rec->PairNext) rec->PairNext->Shown = on && chkDoFiducial->isChecked();
    Fan()->InvalidateMarkers();
  }
  if (ChangesEnabled() && plot_) plot_->SetOverlayVisible(on);
}

void TfrmPopupSonarOverlay::chkDoFiducialClick(bool on) {
  TMarkerInfo *rec = FanOutline();
  // While the outline is hidden its centre point stays hidden too; the choice waits in the box
  // until chkOverlayOnClick reads it.
  if (rec && rec->PairNext && chkOverlayOn->isChecked()) {
    rec->PairNext->Shown = on;
    Fan()->InvalidateMarkers();
  }
  if (ChangesEnabled() && plot_) plot_->SetOverlayFiducial(on);
}

void TfrmPopupSonarOverlay::chkOverlayFileOnClick(bool on) {
  if (ChangesEnabled() && plot_) plot_->SetOverlayFileOn(on);
}

void TfrmPopupSonarOverlay::foOverlayFileChange() {
  if (!ChangesEnabled() || !plot_) return;
  plot_->SetOverlayFile(foOverlayFile->FileName().toStdString());
  // This asks the plot and not the edit, so the switch follows the name the plot holds after the
  // call. With an empty name it cannot be toggled.
  chkOverlayFileOn->setEnabled(!plot_->OverlayFile().empty());
}
