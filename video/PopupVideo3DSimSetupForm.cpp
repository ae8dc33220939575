/*
 * Builds the popup and keeps its controls and the fields of the window it was opened for in step.
 * A handler writes the operator's choice straight into the window, and where that choice decides
 * which other controls are usable, RefreshControls then loads everything back from it. Loading
 * fires the same change signals as editing, so refreshing_ marks it and the handlers for size and
 * rate ignore what comes in meanwhile. Without a window the controls stay at their initial values
 * and clicks do nothing.
 */
#include "video/PopupVideo3DSimSetupForm.h"

#include "core/widgets/RadioGroup.h"
#include "sonar/popups/PopupControls.h"
#include "video/Video3DSimForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

TfrmPopupVideo3DSimSetup::TfrmPopupVideo3DSimSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaVideo3DSimForm>(data)) {
  setObjectName(QStringLiteral("frmPopupVideo3DSimSetup"));
  SetCaption(QStringLiteral("Log Options"));
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(6, 6, 6, 6);
  auto *logRow = new QHBoxLayout;
  ckbLogEnabled = new QCheckBox(QStringLiteral("Log Enabled"), c);
  ckbLogEnabled->setObjectName(QStringLiteral("ckbLogEnabled"));
  logRow->addWidget(ckbLogEnabled);
  logRow->addWidget(new QLabel(QStringLiteral("*"), c));
  logRow->addStretch(1);
  top->addLayout(logRow);
  rgResolution = new TRadioGroup(QStringLiteral(" Resolution "),
                                 {QStringLiteral("Low (320x240 5fps)"), QStringLiteral("Med (640x480 15fps)"),
                                  QStringLiteral("High (800x600 30fps)"), QStringLiteral("Custom")},
                                 c);
  rgResolution->setObjectName(QStringLiteral("rgResolution"));
  top->addWidget(rgResolution);
  gbCustomRes = new QGroupBox(c);
  gbCustomRes->setObjectName(QStringLiteral("gbCustomRes"));
  auto *grid = new QGridLayout(gbCustomRes);
  Label1 = new QLabel(QStringLiteral("Resolution"), gbCustomRes);
  cbResolution = new QComboBox(gbCustomRes);
  cbResolution->setObjectName(QStringLiteral("cbResolution"));
  cbResolution->addItems({QStringLiteral("320x240"), QStringLiteral("640x480"), QStringLiteral("800x600")});
  labFrameRate = new QLabel(QStringLiteral("Frame Rate (fps)"), gbCustomRes);
  seFrameRate = popupctl::Spin(gbCustomRes, "seFrameRate", "Capture Frame Rate", 1, 30);
  // Set before the signals are connected, so this starting value never reaches the window.
  seFrameRate->setValue(5);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(cbResolution, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("*"), gbCustomRes), 0, 2);
  grid->addWidget(labFrameRate, 1, 0);
  grid->addWidget(seFrameRate, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("*"), gbCustomRes), 1, 2);
  top->addWidget(gbCustomRes);
  top->addWidget(new QLabel(QStringLiteral("* or nearest equivalent"), c));
  // clicked comes only from the operator, not from setChecked, so RefreshControls can set the box
  // without calling the handler again.
  connect(ckbLogEnabled, &QCheckBox::clicked, this, [this] { ckbLogEnabledClick(); });
  rgResolution->OnClick = [this](QObject *) { rgResolutionClick(); };
  connect(cbResolution, &QComboBox::currentIndexChanged, this, [this] { cbResolutionChange(); });
  connect(seFrameRate, &QSpinBox::valueChanged, this, [this] { seFrameRateChange(); });
  popupctl::FitClient(this, top, 200, 0);
  RefreshControls();
}

void TfrmPopupVideo3DSimSetup::Loaded() {
  TfrmPopup::Loaded();
  // The spin edit was emptied: show the window's value again.
  RefreshControls();
}

void TfrmPopupVideo3DSimSetup::RefreshControls() {
  if (!form_) return;
  // setCurrentIndex and setValue below emit their change signals at once. Without this mark a
  // stored rate of 60, cut to 30 by the spin edit's range, would be written back as 30 merely by
  // opening the popup.
  refreshing_ = true;
  ckbLogEnabled->setChecked(form_->LogEnabled);
  rgResolution->setEnabled(form_->LogEnabled);
  // Index 3 is "Custom", the last radio entry; the size and rate fields count only there, and only
  // while logging is on.
  const bool custom = form_->LogEnabled && form_->Resolution == 3;
  cbResolution->setEnabled(custom);
  seFrameRate->setEnabled(custom);
  rgResolution->SetItemIndex(form_->Resolution);
  // A stored index past the three sizes shows an empty box, and the stored value stays until the
  // operator picks one.
  cbResolution->setCurrentIndex(form_->CustomResIndex <= 2 ? form_->CustomResIndex : -1);
  seFrameRate->setValue(form_->CustomFrameRate);
  refreshing_ = false;
}

void TfrmPopupVideo3DSimSetup::ckbLogEnabledClick() {
  if (!form_) return;
  form_->LogEnabled = ckbLogEnabled->isChecked();
  RefreshControls();
}

void TfrmPopupVideo3DSimSetup::rgResolutionClick() {
  // With no entry selected the index is -1, which the cast to uint8_t would store as 255.
  if (!form_ || rgResolution->ItemIndex() < 0) return;
  form_->Resolution = uint8_t(rgResolution->ItemIndex());
  RefreshControls();
}

void TfrmPopupVideo3DSimSetup::cbResolutionChange() {
  if (form_ && !refreshing_ && ChangesEnabled() && cbResolution->currentIndex() >= 0)
    form_->CustomResIndex = uint8_t(cbResolution->currentIndex());
}

void TfrmPopupVideo3DSimSetup::seFrameRateChange() {
  // Only the operator's edits: the spin edit emptied on opening is not one.
  if (form_ && !refreshing_ && ChangesEnabled()) form_->CustomFrameRate = seFrameRate->value();
}
