/*
 * Keeps the boxes for a plot's centre and radius in step with the plot in both directions. Typed
 * values go to the plot as percentages, while MouseAt sets centre or radius in pixels according to
 * the mode that the two speed buttons leave in mouseMode_. FillEdits brings the result back into
 * the boxes, after a mouse move as well as when the plot reports a rebuild. It runs with changes
 * disabled, so reading the plot never counts as an edit.
 */
#include "sonar/popups/PopupSonarPosition.h"

#include "core/base/Arith.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QToolButton>
#include <cmath>

using namespace popupctl;

namespace {

QToolButton *SpeedButton(QWidget *parent, const char *name, const char *caption, const char *hint) {
  auto *b = new QToolButton(parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setText(QString::fromUtf8(caption));
  b->setToolTip(QString::fromUtf8(hint));
  b->setCheckable(true);
  return b;
}

} // namespace

TfrmPopupSonarPosition::TfrmPopupSonarPosition(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Position"));
  QWidget *c = Client();
  sbCentre = SpeedButton(c, "sbCentre", "C", "Press And Use Mouse To Set Centre");
  sbRadius = SpeedButton(c, "sbRadius", "R", "Press And Use Mouse To Set Radius");
  seCentreX = Spin(c, "seCentreX", "Centre X %", -200, 200);
  seCentreY = Spin(c, "seCentreY", "Centre Y %", -200, 200);
  seRadius = Spin(c, "seRadius", "Radius %", 0, 200);
  btnOK = Button(c, "btnOK", "Close");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->addWidget(sbCentre, 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("X"), c), 0, 1);
  grid->addWidget(seCentreX, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Y"), c), 0, 3);
  grid->addWidget(seCentreY, 0, 4);
  grid->addWidget(sbRadius, 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("R"), c), 1, 1);
  grid->addWidget(seRadius, 1, 2);
  grid->setRowStretch(2, 1);
  grid->addWidget(btnOK, 3, 3, 1, 2, Qt::AlignRight);
  FitClient(this, grid, 190, 82);

  // clicked comes only from the operator, unlike toggled, so releasing the other button in
  // SpeedButtonClick does not start a second round.
  connect(sbCentre, &QToolButton::clicked, this, [this] { SpeedButtonClick(sbCentre, mmCentre); });
  connect(sbRadius, &QToolButton::clicked, this, [this] { SpeedButtonClick(sbRadius, mmRadius); });
  connect(seCentreX, &QSpinBox::valueChanged, this, [this] { sedtCentreChange(); });
  connect(seCentreY, &QSpinBox::valueChanged, this, [this] { sedtCentreChange(); });
  connect(seRadius, &QSpinBox::valueChanged, this, [this](int v) { seRadiusChange(v); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

TfrmPopupSonarPosition::~TfrmPopupSonarPosition() {
  active_ = false;
  if (!rebuilds_) return;
  // The list entry calls back into this popup through a captured this, so it must go before the
  // popup does. rebuilds_ stays null when Loaded had no plot, and then there is no entry to
  // remove.
  rebuilds_->RemoveComponent(this);
  plot_->unsetCursor();
}

void TfrmPopupSonarPosition::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  rebuilds_ = &plot_->RebuildNotifyList;
  rebuilds_->Add(this, [this](QObject *) { PlotRebuilt(); });
  active_ = true;
  // The first fill is direct, because PlotRebuilt does nothing until the popup is visible.
  FillEdits();
}

void TfrmPopupSonarPosition::FillEdits() {
  // The plot's own layout is no edit of it.
  const bool enabled = ChangesEnabled();
  // With changes enabled, setting X would send the new X together with the old Y back to the plot.
  // The earlier state is put back at the end, so a caller that had changes disabled keeps them so.
  SetChangesEnabled(false);
  seCentreX->setValue(plot_->CentrePercent().x());
  seCentreY->setValue(plot_->CentrePercent().y());
  seRadius->setValue(plot_->RadiusPercent());
  SetChangesEnabled(enabled);
}

void TfrmPopupSonarPosition::PlotRebuilt() {
  if (plot_ && active_ && isVisible()) FillEdits();
}

void TfrmPopupSonarPosition::SpeedButtonClick(QToolButton *pressed, TMouseMode mode) {
  // One group: pressing one releases the other; both may be up.
  QToolButton *other = pressed == sbCentre ? sbRadius : sbCentre;
  if (pressed->isChecked()) other->setChecked(false);
  // Clicking a button that is already down releases it, which ends the mouse mode and restores the
  // cursor.
  SetMouseMode(pressed->isChecked() ? mode : mmNone);
}

void TfrmPopupSonarPosition::SetMouseMode(TMouseMode mode) {
  mouseMode_ = mode;
  if (!plot_) return;
  switch (mode) {
  case mmCentre:
    plot_->setCursor(Qt::SizeAllCursor);
    break;
  case mmRadius:
    plot_->setCursor(Qt::UpArrowCursor);
    break;
  default:
    plot_->unsetCursor();
  }
}

void TfrmPopupSonarPosition::MouseAt(int x, int y, bool leftButtonDown) {
  if (!plot_ || !leftButtonDown) return;
  if (mouseMode_ == mmCentre) {
    plot_->SetPlotCentrePixels(QPoint(x, y));
  } else if (mouseMode_ == mmRadius) {
    const QPoint c = plot_->Centre();
    // The radius is the distance in pixels from the plot's centre to the mouse: with the centre at
    // (200, 150) and the mouse at (230, 190) it is hypot(30, 40) = 50.
    plot_->SetPlotRadius(int(Round(std::hypot(double(x - c.x()), double(y - c.y())))));
  }
  FillEdits();
}

void TfrmPopupSonarPosition::sedtCentreChange() {
  const int x = seCentreX->value(), y = seCentreY->value();
  // Either box sends both values, so one of them outside its limits holds back the whole point.
  if (!ChangesEnabled() || !plot_ || !InLimits(seCentreX, x) || !InLimits(seCentreY, y)) return;
  plot_->SetPlotCentre(QPoint(x, y));
  plot_->SetDisplayMode(dmFree);
}

void TfrmPopupSonarPosition::seRadiusChange(int percent) {
  if (!ChangesEnabled() || !plot_ || !InLimits(seRadius, percent)) return;
  plot_->SetRadiusPercent(percent);
  plot_->SetDisplayMode(dmFree);
}
