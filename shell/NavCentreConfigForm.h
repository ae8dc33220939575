#pragma once
// TfrmPopupNavCentreConfig: the navigation-centre configuration popup. It
// shows the sources of the ship's and the vehicle's position and attitude
// and their filters; the choices stay on screen only.

#include "core/widgets/Popup.h"

class QCheckBox;
class QListWidget;
class QPushButton;

class TfrmPopupNavCentreConfig : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupNavCentreConfig(QWidget *owner, QObject *data);

  QListWidget *clShipPosition, *clShipAttitude, *clSubPosition, *clSubAttitude;
  QCheckBox *chkShipPosFilter, *chkShipAttFilter, *chkSubPosFilter, *chkSubAttFilter;
  QPushButton *btnClose;
};
