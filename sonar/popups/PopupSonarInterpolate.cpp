/*
 * Ties one check box to the interpolator's on/off state: Loaded copies the state into the box, and
 * the toggled handler passes the operator's changes back.
 */
#include "sonar/popups/PopupSonarInterpolate.h"

#include "sonar/detectors/SonarInterpolator.h"

#include <QCheckBox>
#include <QPushButton>

TfrmPopupSonarInterpolate::TfrmPopupSonarInterpolate(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), interpolator_(PopupData<TSonarInterpolator>(data)) {
  SetCaption(tr("Interpolate"));
  SetClientSize(140, 60);
  chkInterploateOn = new QCheckBox(QStringLiteral("Interpolated"), Client());
  chkInterploateOn->setObjectName(QStringLiteral("chkInterploateOn"));
  chkInterploateOn->setGeometry(8, 6, 120, 20);
  btnOK = new QPushButton(QStringLiteral("Close"), Client());
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(60, 32, 72, 24);
  connect(chkInterploateOn, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && interpolator_) interpolator_->SetInterpolateOn(on);
  });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarInterpolate::Loaded() {
  TfrmPopup::Loaded();
  // setChecked emits toggled when the state differs, so changes are disabled while the box is
  // filled; otherwise the handler would write the value just read back to the interpolator.
  SetChangesEnabled(false);
  if (interpolator_) chkInterploateOn->setChecked(interpolator_->InterpolateOn());
  SetChangesEnabled(true);
}
