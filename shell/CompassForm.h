#pragma once
// TfrmCompass: the "Ship Compass" or "Sub Compass" utility popup: heading,
// pitch and roll of that compass as figures, an attitude picture and a half
// compass dial, a lamp that lights with each reading, and whether the
// compass drives the system attitude. Figures the compass stops giving turn
// grey. While held, the window keeps what it shows and takes no readings
// (the navigation window feeds the ship compass window itself then).

#include "core/widgets/Popup.h"

class QCheckBox;
class TALed;
class TAttitudeDisplay;
class TCompassDisplay;
class TConGlobals;
class TTimerClient;
class TValuePanel;

class TfrmCompass : public TfrmPopup {
  Q_OBJECT

public:
  // data: the global-state node (none: the current one); its timer list is
  // the shared tick.
  TfrmCompass(QWidget *owner, QObject *data);
  ~TfrmCompass() override;

  // Which compass the window shows: the ship's (true) or the vehicle's.
  void SetCompassKind(bool ship);
  bool ShipCompassKind() const { return ship_; }
  bool Hold() const { return hold_; }
  void SetHold(bool hold) { hold_ = hold; }

  // Handlers.
  void CompassNotification();
  void chkGlobalAttitudeClick(bool checked);
  void TimerClientTimer();

  TValuePanel *panHeading, *panPitch, *panRoll;
  TALed *rxLED;
  TAttitudeDisplay *AttitudeDisp;
  TCompassDisplay *CompassDisp;
  QCheckBox *chkGlobalAttitude;
  TTimerClient *TimerClient;

private:
  void Unsubscribe();

  TConGlobals *node_;
  bool ship_ = false;
  bool kindSet_ = false;
  bool hold_ = false;
};
