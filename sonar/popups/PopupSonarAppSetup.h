#pragma once
// TfrmPopupSonarAppSetup: the sonar window's "App Setup" popup. It chooses
// which popups the window's menu offers (only with the service switch on)
// and by which flags the window publishes its head's aux data as system-wide
// values. The flags live in the window, its plot, filter, interpolator and
// node, which store them with their own settings; "Ok" writes every box
// back, "Cancel" writes nothing. Three boxes (attitude depth offset, global
// CTD, manual speed-of-sound update) write their flag at once.

#include "core/widgets/Popup.h"

#include <QPointer>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TbaSonarForm;

class TfrmPopupSonarAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the sonar window.
  TfrmPopupSonarAppSetup(QWidget *owner, QObject *data);

  void OkButtonClick();
  void ZeroClick();

  QCheckBox *chkUpdateManualVOS, *chkHints;
  QGroupBox *gbMenu;
  QCheckBox *chkCursorFormEnable, *chkAcoZoomFormEnable, *chkDisplayFormEnable, *chkSetupFormEnable,
      *chkFrequencyFormEnable, *chkConfigFormEnable, *chkFilterFormEnable, *chkOverlayFormEnable,
      *chkPositionFormEnable, *chkfZoomFormEnable, *chkZoomEnable, *chkShipSetupFormEnable, *chkShipFormEnable,
      *chkCompassFormEnable, *chkInterpolateFormEnable, *chkInstallationFormEnable, *chkSonarBellFormEnable,
      *chkTargetSectorEnable, *chkMarker1FormEnable, *chkMarker2FormEnable, *chkMarker3FormEnable,
      *chkMarker4FormEnable;
  QGroupBox *gbAuxData;
  QCheckBox *chkIsGlobalCompass, *chkIsGlobalCTD, *chkIsGlobalAttitude, *chkIsGlobalAltitude;
  QCheckBox *chkAttitudeDepthOffset;
  QPushButton *but_ZeroZephAttSenDepth, *OkButton, *CancelButton;

protected:
  void Loaded() override;

private:
  // One box and the flag it shows and sets.
  struct TFlag {
    QCheckBox *Box;
    std::function<bool()> Get;
    std::function<void(bool)> Set;
  };
  void BuildFlags();
  void ApplyHeadKind();

  QPointer<TbaSonarForm> form_;
  std::vector<TFlag> flags_;
};
