/*
 * Builds a small live editor for a sonar filter and passes the user's edits straight to it. The
 * constructor creates the controls, Loaded fills them from the filter, and from then on their
 * change signals run the handlers. The changes flag of the base class keeps the two directions
 * apart: while FillControls has it off, the handlers that test it ignore the signals raised by
 * filling. The filter is held through a QPointer, which turns null if the filter is destroyed
 * first, so it is tested before use.
 */
#include "sonar/popups/PopupSonarFilter.h"

#include "core/base/Arith.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/popups/PopupControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// The caption starts at x 8 and the box at x 48, so a caption has 40 pixels before the box covers
// it.
QSpinBox *AddSpin(QWidget *parent, const char *name, const char *hint, const char *label, int lo, int hi, int y) {
  auto *l = new QLabel(QString::fromUtf8(label), parent);
  l->move(8, y + 3);
  QSpinBox *spin = popupctl::Spin(parent, name, hint, lo, hi);
  spin->setGeometry(48, y, 56, 21);
  return spin;
}

QCheckBox *AddCheck(QWidget *parent, const char *name, const char *caption, const char *hint, int x, int y) {
  auto *check = new QCheckBox(QString::fromUtf8(caption), parent);
  check->setObjectName(QString::fromUtf8(name));
  check->setToolTip(QString::fromUtf8(hint));
  check->setGeometry(x, y, 80, 20);
  return check;
}

} // namespace

TfrmPopupSonarFilter::TfrmPopupSonarFilter(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), filter_(PopupData<TSonarFilter>(data)) {
  SetCaption(tr("Filter"));
  SetClientSize(200, 176);
  QWidget *c = Client();
  chkFilterOn = AddCheck(c, "chkFilterOn", "Filtered", "Filter Data", 8, 4);
  chkDetectOn = AddCheck(c, "chkDetectOn", "Detect", "Target Detects", 100, 4);
  cbFilterMode = new QComboBox(c);
  cbFilterMode->setObjectName(QStringLiteral("cbFilterMode"));
  cbFilterMode->setToolTip(QStringLiteral("Filter Mode"));
  // The item order must match the numbering of TFilterMode, because the handler casts the index
  // straight to the enum and FillControls casts it back.
  cbFilterMode->addItems({QStringLiteral("Mean"), QStringLiteral("1'st")});
  cbFilterMode->setGeometry(112, 28, 80, 21);
  seFilterDimensions = AddSpin(c, "seFilterDimensions", "Filter Dimensions", "Dim", 1, 11, 28);
  seFilterThreshold = AddSpin(c, "seFilterThreshold", "Target Display Threshold", "Thr", 0, 100, 52);
  sePlotCoeff = AddSpin(c, "sePlotCoeff", "Static Reduction", "Plot", 0, 100, 76);
  chkBeepOnDetect = AddCheck(c, "chkBeepOnDetect", "DetBeep", "Beep On Detect", 8, 100);
  chkRectOnDetect = AddCheck(c, "chkRectOnDetect", "DetRect", "Rectangle On Detect", 100, 100);
  auto *l = new QLabel(QStringLiteral("Detects"), c);
  l->move(8, 127);
  edFilterDetects = new QLineEdit(c);
  edFilterDetects->setObjectName(QStringLiteral("edFilterDetects"));
  edFilterDetects->setToolTip(QStringLiteral("# Detects"));
  edFilterDetects->setReadOnly(true);
  edFilterDetects->setGeometry(60, 124, 56, 21);
  btnOK = new QPushButton(QStringLiteral("Close"), c);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(120, 148, 72, 24);

  connect(chkFilterOn, &QCheckBox::toggled, this, &TfrmPopupSonarFilter::chkFilterOnClick);
  connect(chkDetectOn, &QCheckBox::toggled, this, &TfrmPopupSonarFilter::chkDetectOnClick);
  connect(cbFilterMode, &QComboBox::currentIndexChanged, this, &TfrmPopupSonarFilter::cbFilterModeChange);
  connect(seFilterDimensions, &QSpinBox::valueChanged, this, &TfrmPopupSonarFilter::seFilterDimensionsChange);
  connect(seFilterThreshold, &QSpinBox::valueChanged, this, &TfrmPopupSonarFilter::seFilterThresholdChange);
  connect(sePlotCoeff, &QSpinBox::valueChanged, this, &TfrmPopupSonarFilter::sePlotCoeffChange);
  // These two act at once, whatever the state of the pop-up.
  connect(chkBeepOnDetect, &QCheckBox::toggled, this, [this](bool on) {
    if (filter_) filter_->SetBeepOnDetect(on);
  });
  connect(chkRectOnDetect, &QCheckBox::toggled, this, [this](bool on) {
    if (filter_) filter_->SetRectOnDetect(on);
  });
  // Closing has nothing left to apply, as the handlers have already passed the edits on.
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarFilter::Loaded() {
  TfrmPopup::Loaded();
  FillControls();
}

void TfrmPopupSonarFilter::FillControls() {
  if (!filter_) return;
  // Without this, filling would run the handlers; an unfiltered state, for one, would clear Detect
  // through chkFilterOnClick.
  SetChangesEnabled(false);
  chkFilterOn->setChecked(filter_->FilterOn());
  chkDetectOn->setChecked(filter_->DetectOn());
  cbFilterMode->setCurrentIndex(int(filter_->FilterMode()));
  seFilterDimensions->setValue(filter_->Dimensions());
  seFilterThreshold->setValue(filter_->Threshold());
  // The coefficient is a fraction shown as a percentage. Rounding matters: 0.29 * 100 is slightly
  // below 29 in binary and would truncate to 28.
  sePlotCoeff->setValue(int(Round(filter_->PlotCoeff() * 100)));
  // The beep and rectangle handlers do not test the changes flag, so filling may call them, but
  // they only write the filter's own value back.
  chkBeepOnDetect->setChecked(filter_->BeepOnDetect());
  chkRectOnDetect->setChecked(filter_->RectOnDetect());
  ShowDetects(filter_->TargetCount());
  SetChangesEnabled(true);
}

void TfrmPopupSonarFilter::ShowDetects(int count) { edFilterDetects->setText(QString::number(count)); }

void TfrmPopupSonarFilter::chkFilterOnClick(bool checked) {
  if (!ChangesEnabled() || !filter_) return;
  filter_->SetFilterOn(checked);
  // Unchecking raises the toggled signal of chkDetectOn, and its handler then turns detection off
  // in the filter. If Detect was already unchecked, no signal follows.
  if (!checked) chkDetectOn->setChecked(false);
}

void TfrmPopupSonarFilter::chkDetectOnClick(bool checked) {
  if (ChangesEnabled() && filter_) filter_->SetDetectOn(checked);
}

void TfrmPopupSonarFilter::cbFilterModeChange(int index) {
  // A combo box reports index -1 when nothing is selected, which is no valid mode.
  if (ChangesEnabled() && filter_ && index >= 0) filter_->SetFilterMode(TFilterMode(index));
}

void TfrmPopupSonarFilter::seFilterDimensionsChange(int value) {
  if (!ChangesEnabled() || !filter_ || value < 1 || value > 11) return;
  filter_->SetDimensions(value);
}

void TfrmPopupSonarFilter::seFilterThresholdChange(int value) {
  if (ChangesEnabled() && filter_ && value >= 0 && value <= 100) filter_->SetThreshold(value);
}

void TfrmPopupSonarFilter::sePlotCoeffChange(int value) {
  // The inverse of the percentage in FillControls: 35 becomes 0.35. The divisor must stay floating
  // point, since integer division would give 0 for values below 100.
  if (ChangesEnabled() && filter_ && value >= 0 && value <= 100) filter_->SetPlotCoeff(value / 100.0);
}
