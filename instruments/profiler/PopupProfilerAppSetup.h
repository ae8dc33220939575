#pragma once
// TfrmPopupProfilerAppSetup: the profiler window's "App Setup" popup: hints,
// the inner pipe diameter read-out (applied as it is clicked) and, with the
// service switch on, which entries the window's menu offers. "Ok" writes
// every box back; "Cancel" writes nothing more.

#include "core/widgets/Popup.h"

#include <QPointer>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TbaProfilerForm;

class TfrmPopupProfilerAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the profiler window.
  TfrmPopupProfilerAppSetup(QWidget *owner, QObject *data);

  void OkButtonClick();
  void CancelButtonClick() { Release(); }

  QCheckBox *chkHints, *chkPipeDiam;
  QGroupBox *gbMenu;
  QCheckBox *chkCursorFormEnable, *chkMarkerFormEnable, *chkZoomEnable, *chkfZoomFormEnable, *chkPositionFormEnable,
      *chkDisplayFormEnable, *chkPipetrackerFormEnable, *chkPipeSetupFormEnable, *chkOverlayFormEnable,
      *chkMeanAltitudeFormEnable, *chkGateAlarm, *chkSetupFormEnable, *chkConfigFormEnable, *chkAgcFormEnable,
      *chkAttitudeFormEnable;
  QPushButton *OkButton, *CancelButton;

private:
  struct TFlag {
    QCheckBox *Box;
    std::function<bool()> Get;
    std::function<void(bool)> Set;
  };
  QPointer<TbaProfilerForm> form_;
  std::vector<TFlag> flags_;
};
