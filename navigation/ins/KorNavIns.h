#pragma once
// The navigation window's side of the INS: it handles the INS node's
// events, shows the INS solution as the track of unit slot 304 (the chart,
// the tracked-position and navigation grids, the PPI history), publishes
// the INS attitude and depth, forces the INS back to relative mode and
// resets its position when it answers in the wrong frame, and keeps the
// INS indicators: the LED and label in the tracked-position group, the
// status panel "panINS" (system, initialisation, attitude and bottom-lock
// LEDs and "Reset Pos"), and their twins of the vehicle layout ("panINS2",
// "panPosMiddle").
//
// The wrong-frame repair waits 50 ms before the reset command on the
// single-shot timer "InsResetTimer", a child of the window.

#include "ins/SolvaneDefs.h"
#include "navigation/ins/KorNavInsTrack.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;
class TALed;
class TbaKorNavForm;
class TConSolvane;
class TLED;

class TKorNavIns : public QObject {
  Q_OBJECT

public:
  explicit TKorNavIns(TbaKorNavForm &window);

  // The INS solution (north, east, depth, altitude, heading, pitch, roll).
  void ShowInsTrack(const std::array<double, 7> &d);
  void ShowInsStatus(bool alive);
  void ShowInsLeds(bool alive);
  // The four status values (system, initialisation, attitude, bottom
  // lock), 1 when good.
  const std::array<double, 4> &Status() const { return status_; }

  // --- Handlers of the INS node (public so that tests drive them) ---
  void ConSolvane1Alive(int nd);
  void ConSolvane1FullData(const TSTAT_Full_Data &rec);
  void ConSolvane1NavSoln(const TSTAT_Nav_soln &rec);
  void ConSolvane1USBLPos(const TSTAT_Usbl_Data &rec);
  void ConSolvane1AttData(const TSTAT_Att_Data &rec);
  void ConSolvane1SysStatus(const TSTAT_System &rec);
  void ConSolvane1Tmo();
  void ConSolvane1Enabled(bool on);
  void ConSolvane1Initialised(bool on);
  void ConSolvane1PlotAllTrails(bool on);
  void ConSolvane1ShowPanel(bool on);
  // The comms mode chosen: every INS link of the link group on TCP (cmEth)
  // or its serial line, the choice kept in each link's settings; through a
  // sonar's aux port (cmMic) the sonar windows' aux settings are checked.
  void ConSolvane1CommsChange(TCommsMode mode);
  // For every open sonar window (but a multibeam one): the INS holds its
  // sends back while the head's line is shared, and a head that polls its
  // aux port itself stops the INS's time-outs and is reported once.
  void CheckSonarAuxRate();
  // An INS frame (without its line feed) for the INS on a sonar's aux port:
  // queued as aux text on every open sonar window's node (but a multibeam
  // one's).
  void ConSolvane1SendSonAux(const std::string &text);
  // The status panel's width by the statistics selection or the DVL.
  void SizeStatusPanel(bool dvl);
  void butResetPositionClick();
  void butINSResetPosClick();

  QTimer &InsResetTimer() { return resetTimer_; }
  TALed *led_INS() const { return ledINS_; }
  QLabel *lbl_INS() const { return lblINS_; }
  QWidget *panINS() const { return panINS_; }
  TLED *StatusLed(int i, bool twin = false) const { return (twin ? leds2_ : leds_)[size_t(i)]; }

private:
  void BuildControls();
  void WireEvents();
  void SendDisplayData(const TNAVCoord &fix, const std::array<double, 3> &rel);
  // The INS's attitude for everyone: its compass record and, for the
  // windows that steer by the vehicle's heading, its heading state (this
  // INS gives one record, its default); gone while it is silent or off.
  void PublishInsHeading(const TCompassRec &att);
  void WithdrawInsHeading();
  void ApplyMobileTrackedType();

  TbaKorNavForm &w_;
  TConSolvane &ins_;
  std::array<double, 4> status_{};
  bool building_ = true;
  bool auxRateWarned_ = false;
  QTimer resetTimer_;
  TALed *ledINS_ = nullptr;
  QLabel *lblINS_ = nullptr;
  QWidget *panINS_ = nullptr;
  QWidget *panINS2_ = nullptr;
  QWidget *panPosMiddle_ = nullptr;
  QLabel *labBot2_ = nullptr;
  std::array<TLED *, 4> leds_{}, leds2_{};
  QPushButton *butResetPosition_ = nullptr;
  QPushButton *butINSResetPos_ = nullptr;
  TALed *ledINSPing_ = nullptr;
  QLabel *labLedPing_ = nullptr;
};
