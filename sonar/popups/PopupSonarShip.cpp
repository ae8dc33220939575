/*
 * Holds two popups that edit the ship outline of a sonar plot directly. Both copy the plot's
 * values into their edits in Loaded with changes disabled, and from then on each accepted edit
 * goes straight to a setter of the plot. The setup popup works in metres and converts to and from
 * the plot's tenths at that border. The plot is held by a guarded pointer, so the handlers do
 * nothing once it is gone.
 */
#include "sonar/popups/PopupSonarShip.h"

#include "core/base/Arith.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>

using namespace popupctl;

// ---- Ship ----

TfrmPopupSonarShip::TfrmPopupSonarShip(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Ship"));
  QWidget *c = Client();
  chkShipOn = Check(c, "chkShipOn", "Ship On", "Toggle Ship");
  seShipHeading = Spin(c, "seShipHeading", "Ship Heading (degs)", 0, 359);
  btnOK = Button(c, "btnOK", "Close");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setSpacing(4);
  grid->addWidget(chkShipOn, 0, 0);
  grid->addWidget(seShipHeading, 0, 1);
  grid->setRowStretch(1, 1);
  grid->addWidget(btnOK, 2, 1, Qt::AlignRight);
  FitClient(this, grid, 150, 56);

  connect(chkShipOn, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && plot_) plot_->SetShipOn(on);
  });
  // InLimits keeps a heading outside the edit's range from reaching the plot.
  connect(seShipHeading, &QSpinBox::valueChanged, this, [this](int degrees) {
    if (ChangesEnabled() && plot_ && InLimits(seShipHeading, degrees)) plot_->SetShipAngle(float(degrees));
  });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarShip::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  SetChangesEnabled(false);
  chkShipOn->setChecked(plot_->ShipOn());
  // The plot may hold a fraction of a degree: 45.4 shows as 45. The plot keeps 45.4 until the
  // heading is edited, because changes are disabled here.
  seShipHeading->setValue(int(Round(plot_->ShipAngle())));
  SetChangesEnabled(true);
}

// ---- Ship Setup ----

TfrmPopupSonarShipSetup::TfrmPopupSonarShipSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Ship Setup"));
  QWidget *c = Client();
  seCentreX = FloatSpin(c, "seCentreX", "Centre X", -100, 100);
  seCentreY = FloatSpin(c, "seCentreY", "Centre Y", -100, 100);
  seLength = FloatSpin(c, "seLength", "Ship Length", 0.1, 100);
  seWidth = FloatSpin(c, "seWidth", "Ship Width", 0.1, 20);
  seBow = FloatSpin(c, "seBow", "Bow Length", 0.1, 20);
  // Starting sizes, set before the signals are connected, so they do not reach the plot. Loaded
  // replaces them when there is a plot.
  for (TFloatSpinEdit *edit : {seLength, seWidth, seBow}) edit->setValue(1.0);
  btnOK = Button(c, "btnOK", "Close");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  // One table drives the label, edit and unit of each row. After the loop row is 5, which becomes
  // the stretching row, with the button in row 6.
  const struct {
    const char *label;
    TFloatSpinEdit *edit;
  } rows[] = {
      {"Centre X", seCentreX}, {"Centre Y", seCentreY}, {"Length", seLength}, {"Width", seWidth}, {"Bow", seBow}};
  int row = 0;
  for (const auto &r : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(r.label), c), row, 0);
    grid->addWidget(r.edit, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("m"), c), row, 2);
    ++row;
  }
  grid->setRowStretch(row, 1);
  grid->addWidget(btnOK, row + 1, 1, 1, 2, Qt::AlignRight);
  FitClient(this, grid, 150, 150);

  // Both edits share a handler because the plot takes its centre as one point.
  connect(seCentreX, &QDoubleSpinBox::valueChanged, this, [this] { seCentreChange(); });
  connect(seCentreY, &QDoubleSpinBox::valueChanged, this, [this] { seCentreChange(); });
  connect(seLength, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { SizeChange(seLength, v, &TBasicSonPlot::SetShipLength); });
  connect(seWidth, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { SizeChange(seWidth, v, &TBasicSonPlot::SetShipWidth); });
  connect(seBow, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { SizeChange(seBow, v, &TBasicSonPlot::SetShipBow); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarShipSetup::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  // Without this, setting X would send the new X together with the old content of the Y edit, and
  // the plot's Y would be lost before the next line reads it.
  SetChangesEnabled(false);
  // Tenths to metres: a stored 125 shows as 12.5.
  seCentreX->setValue(plot_->ShipCentre().x() / 10.0);
  seCentreY->setValue(plot_->ShipCentre().y() / 10.0);
  seLength->setValue(plot_->ShipLength() / 10.0);
  seWidth->setValue(plot_->ShipWidth() / 10.0);
  seBow->setValue(plot_->ShipBow() / 10.0);
  SetChangesEnabled(true);
}

// Sends both coordinates together, so both must be within limits: X 12.5 and Y -3.2 become the
// point (125, -32).
void TfrmPopupSonarShipSetup::seCentreChange() {
  const double x = seCentreX->value(), y = seCentreY->value();
  if (!ChangesEnabled() || !plot_ || !seCentreX->InLimits(x) || !seCentreY->InLimits(y)) return;
  plot_->SetShipCentre(QPoint(int(Round(x * 10)), int(Round(y * 10))));
}

// Shared by length, width and bow; set is the plot's setter to call. 4.5 m is passed as 45. The
// raw pointer is taken from plot_ because QPointer has no member-pointer operator.
void TfrmPopupSonarShipSetup::SizeChange(TFloatSpinEdit *edit, double metres, void (TBasicSonPlot::*set)(int)) {
  if (ChangesEnabled() && plot_ && edit->InLimits(metres)) (plot_.data()->*set)(int(Round(metres * 10)));
}
