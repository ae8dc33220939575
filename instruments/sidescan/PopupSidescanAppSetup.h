#pragma once
// TfrmPopupSidescanAppSetup: the sidescan window's "App Setup" popup: which
// popups the window's menu offers (only with the service switch on) and
// whether the window shows hints. "Ok" writes every box back; "Cancel"
// writes nothing.

#include "core/widgets/Popup.h"

#include <QPointer>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TbaSidescanForm;

class TfrmPopupSidescanAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the sidescan window.
  TfrmPopupSidescanAppSetup(QWidget *owner, QObject *data);

  void OkButtonClick();
  void CancelButtonClick() { Release(); }

  QGroupBox *gbMenu;
  QCheckBox *chkCursorFormEnable, *chkConfigFormEnable, *chkPositionFormEnable, *chkDisplayFormEnable,
      *chkSetupFormEnable, *chkSidescanFormEnable, *chkInterpolateFormEnable, *chkFilterFormEnable,
      *chkPlotterFormEnable, *chkInstallationFormEnable;
  QCheckBox *chkHints;
  QPushButton *OkButton, *CancelButton;

protected:
  void Loaded() override;

private:
  struct TFlag {
    QCheckBox *Box;
    std::function<bool()> Get;
    std::function<void(bool)> Set;
  };

  QPointer<TbaSidescanForm> form_;
  std::vector<TFlag> flags_;
};
