#pragma once
// TfrmPopupBathyAppSetup ("Bathy App Config"): the bathy window's own
// settings: hints, whether the window's live values replace the manual
// speed of sound, density and barometric pressure, and whether its
// altitude and depth become system-wide values. "Ok" writes all six back;
// "Cancel" writes nothing.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QPushButton;
class TbaBathyForm;

class TfrmPopupBathyAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the bathy window.
  TfrmPopupBathyAppSetup(QWidget *owner, QObject *data);

  void btnOkClick();
  void btnCancelClick() { close(); }

  QCheckBox *chkHints, *chkUpdateManualVOS, *chkUpdateManualDensity, *chkUpdateManualBaro, *chkAltimeterIsGlobal,
      *chkDQDepthIsGlobal;
  QPushButton *btnOk, *btnCancel;

private:
  QPointer<TbaBathyForm> form_;
};
