#pragma once
// TfrmAuxDevice: the "Aux Device" utility popup: what the auxiliary-device
// line last reported, as a summary of its values or as the raw line, a lamp
// that lights with each record, and whether each line also goes out as a
// remote event. The text turns grey when the line falls silent.

#include "core/widgets/Popup.h"

class QCheckBox;
class QPushButton;
class TALed;
class TConGlobals;
class TTimerClient;
class TValuePanel;
struct TAuxDataRec;

class TfrmAuxDevice : public TfrmPopup {
  Q_OBJECT

public:
  // data: the global-state node (none: the current one); its timer list is
  // the shared tick.
  TfrmAuxDevice(QWidget *owner, QObject *data);
  ~TfrmAuxDevice() override;

  // The values of a record that are present, as the window lists them.
  static QString Summary(const TAuxDataRec &rec, const TConGlobals &globals);
  bool ViewRawData() const { return viewRawData_; }

  // Handlers.
  void AuxDataNotification();
  void chkViewRawClick(bool checked);
  void chkRemoteEventClick(bool checked);
  void TimerClientTimer();

  TALed *rxLED;
  TValuePanel *panAuxData;
  QCheckBox *chkViewRaw, *chkRemoteEvent;
  QPushButton *btnOK;
  TTimerClient *TimerClient;

private:
  TConGlobals *node_;
  bool viewRawData_ = false;
};
