#pragma once
// TfrmPopupSBProfilerAppSetup: the sub-bottom profiler window's "App Setup"
// popup: which entries the window's menus offer (only with the service
// switch on), hints, the A-scans, and which of the head's readings become
// system-wide values. "Ok" writes every box back; "Cancel" writes nothing,
// except "is Global CTD", which takes effect as it is clicked.

#include "core/widgets/Popup.h"

#include <QPointer>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TbaSBProfilerForm;

class TfrmPopupSBProfilerAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the sub-bottom profiler window.
  TfrmPopupSBProfilerAppSetup(QWidget *owner, QObject *data);

  void OkButtonClick();
  void CancelButtonClick() { Release(); }
  void chkIsGlobalCTDClick();

  QCheckBox *chkHints;
  QGroupBox *gbMenu;
  QCheckBox *chkLFCursorFormEnable, *chkLFDisplayFormEnable, *chkSetupFormEnable, *chkPlotterFormEnable,
      *chkConfigFormEnable, *chkHFCursorFormEnable, *chkHFDisplayFormEnable;
  QCheckBox *chkIsGlobalAltimeter, *chkShowEchoPlotHF, *chkShowEchoPlotLF;
  QGroupBox *gbSonarAux;
  QCheckBox *chkIsGlobalCompass, *chkIsGlobalCTD, *chkIsGlobalAttitude, *chkIsGlobalAltitude;
  QPushButton *OkButton, *CancelButton;

private:
  struct TFlag {
    QCheckBox *Box;
    std::function<bool()> Get;
    std::function<void(bool)> Set;
  };

  QPointer<TbaSBProfilerForm> form_;
  std::vector<TFlag> flags_;
};
