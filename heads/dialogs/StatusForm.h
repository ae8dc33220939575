#pragma once
// The status window of a responder head: the charger board, battery and
// power state and the ID switch that the head reports in its status alives.
// The head node shows it (ShowStatus) and refreshes it on every status
// alive while it is visible.

#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class TConHead;
class TLED;
class TPanel;

class TStatusForm : public QWidget {
  Q_OBJECT

public:
  // Holds the head node when the owner is one; a widget owner is the
  // window's parent.
  explicit TStatusForm(QObject *owner);

  // The head's latest status into the controls (nothing without a head).
  void Refresh();
  TConHead *Head() const { return head_; }

  QPushButton *btnOK;
  QGroupBox *gbChargerPCB;
  TLED *ledPCBDetect;
  QGroupBox *gbBattery;
  TLED *ledReady;
  TLED *ledCharging;
  TLED *ledFault;
  TPanel *panVoltage;
  QGroupBox *gbPower;
  TLED *ledExtPower;
  TPanel *panEncoder;

protected:
  void showEvent(QShowEvent *event) override;

private:
  QPointer<TConHead> head_;
};
