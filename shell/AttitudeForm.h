#pragma once
// TbaAttitudeForm: the attitude application window: an attitude picture
// filling the window with the pitch and roll figures above it, fed by the
// attitude listener node at address 60 with every attitude record that
// reaches that address.

#include "appform/BasicAppForm.h"

#include "core/base/Bytes.h"

class QMenu;
class QToolBar;
class TAttitudeDisplay;
class TBasicConExchange;
class TConAttitudeClient;
class TLED;
class TPanel;
class TTimeNow;
class TTimerList;

class TbaAttitudeForm : public TBasicAppForm {
  Q_OBJECT

public:
  // The listener node goes on the exchange with the clock, the shared tick
  // and the settings store.
  TbaAttitudeForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimeNow *timeNow, TTimerList *timers,
                  TRegistryCtrl *settings);
  ~TbaAttitudeForm() override;

  // The body of an attitude-data message, an attitude record (roll and
  // pitch in thousandths of a degree). A body too short for it is ignored.
  void ConAttitudeClientAttitudeData(ByteSpan body);

  TAttitudeDisplay *AttitudeDisp;
  QWidget *panTop;
  TPanel *panPitch, *panRoll;
  QToolBar *ToolBar;
  QAction *btnSettings;
  TLED *ledMaster;
  QMenu *mnuAttitude;
  QAction *mnuSetup;
  TConAttitudeClient *ConAttitudeClient;
};
