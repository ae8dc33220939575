#pragma once
// TfrmPopupSolvaneDiag: "Pellix INS Diagnostics", what the INS node sends
// and receives: a transmit and a receive log, a status line with an
// activity lamp, and the latest values of the INS records. The node makes
// and releases it and calls it directly while it is shown.
//
// The status line says "Comms OK" (green) while frames arrive and "No
// Comms" (red) five ticks after the last one; an error reply, a failed
// check word or a message the node does not know shows in red for five
// ticks. Values outside what the INS can mean are not shown.

#include "core/widgets/Popup.h"
#include "ins/SolvaneDefs.h"

#include <QPointer>
#include <cstdint>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TConSolvane;
class TLED;
class TTimerClient;

class TfrmPopupSolvaneDiag : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kHoldTicks = 5;
  static constexpr int kLogLines = 200;

  // data: the INS node (TConSolvane).
  TfrmPopupSolvaneDiag(QWidget *owner, QObject *data);
  ~TfrmPopupSolvaneDiag() override;

  // What the node calls.
  void LogMessage(uint16_t code, bool sent);
  // An error reply, 0x9999 for a failed check word, or a message the node
  // does not know.
  void ShowUnknownId(uint16_t id);
  void ShowFullData(const TSTAT_Full_Data &rec);
  void ShowPositionData(const TSTAT_Position_Data &rec);
  void ShowAttitudeData(const TSTAT_Att_Data &rec);
  void ShowImuData(const TSTAT_Imu_Data &rec);
  void ShowVelData(const TSTAT_Vel_Data &rec);
  void ShowDvlData(const TSTAT_Dvl_Data &rec);
  void ShowNavSoln(const TSTAT_Nav_soln &rec);
  void ShowUSBLPosition(double a, double b, double c, bool relative);
  void MarkActivity();
  // The attitude group, or the DVL group in its place.
  void ShowGroups(bool attitude);
  // "X (N)" / "Y (E)" and three decimals when relative, "Latitude" /
  // "Longitude" and five otherwise.
  void SetCoordLabels(bool relative);
  // The shared one-second tick: the two holds count down.
  void Tick();

  QString StatusText() const;
  bool Relative() const { return relative_; }

  QGroupBox *gbPosition, *gbInertial, *gbAttitude, *gbDvl;
  QLabel *lblLatitude, *lblLongitude;
  QLabel *panLatitude, *panLongitude, *panDepth, *panAltitude, *panFwdVel, *panStbdVel, *panDownVel;
  QLabel *panUsbl1, *panUsbl2, *panUsbl3;
  QLabel *panHdgRate, *panPitchRate, *panRollRate, *panXAccel, *panYAccel, *panZAccel;
  QLabel *panHeading, *panPitch, *panRoll;
  QLabel *panDvlHdgRate, *panDvlPitchRate, *panDvlRollRate, *panXVel, *panYVel, *panZVel;
  QLabel *panBeam1, *panBeam2, *panBeam3, *panBeam4;
  QLabel *panStatus;
  TLED *ledActivity;
  QPlainTextEdit *memTx, *memRx;
  QPushButton *btnClose;

  // The status colours.
  static QColor OkColour() { return QColor(0, 128, 0); }
  static QColor ErrorColour() { return QColor(255, 0, 0); }

private:
  void SetStatus(const QString &text, const QColor &colour);
  void ShowPosition(QLabel *panel, double v, double absLimit);

  QPointer<TConSolvane> node_;
  TTimerClient *tick_ = nullptr;
  int statusHold_ = 0, activityHold_ = 0;
  bool relative_ = false;
};
