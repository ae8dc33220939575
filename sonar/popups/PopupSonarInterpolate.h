#pragma once
// TfrmPopupSonarInterpolate: the "Interpolate" pop-up that switches the
// bearing-gap interpolator on and off.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QPushButton;
class TSonarInterpolator;

class TfrmPopupSonarInterpolate : public TfrmPopup {
  Q_OBJECT

public:
  // data: the interpolator.
  TfrmPopupSonarInterpolate(QWidget *owner, QObject *data);

  QCheckBox *chkInterploateOn;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  QPointer<TSonarInterpolator> interpolator_;
};
