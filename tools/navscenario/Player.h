#pragma once
// Plays a scenario to the program: the positioning head (with its hub's
// fast output) on two pseudo-terminals answering pings of the scenario's
// units where they are at that moment, seen from its own frame, which rolls
// and pitches with the ship, the ship's GPS on a third (HDT, GGA
// and VTG once a step), and the INS emulator on TCP and a fourth terminal,
// following the unit it plays, and the head's attitude sensor on a fifth
// terminal, sending the ship's heading with the scenario's roll and pitch
// ten times a second. Time moves by Step (a timer of the player
// when started with a period; tests step it themselves). While the timer
// runs, the world moves on between steps as time passes: the head answers
// a ping with the units where they are at that moment, as the ship's GPS
// will say at the next step.

#include "tools/headsim/KorNavHead.h"
#include "tools/headsim/Pty.h"
#include "tools/inssim/InsEmulator.h"
#include "tools/navscenario/AttitudeSensor.h"
#include "tools/navscenario/Scenario.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace navscenario {

class Player : public QObject {
  Q_OBJECT

public:
  explicit Player(const Scenario &scenario, QObject *parent = nullptr);
  ~Player() override;

  // Opens every terminal and the INS's TCP port; false with Error() set.
  bool Open();
  // Keeps symbolic links NAME-head, NAME-hub, NAME-gps, NAME-ins and
  // NAME-attitude pointing at the terminals (a bare NAME in the user's
  // runtime folder, as headsim::LinkPathFor says), so that the program's
  // serial devices stay the same from one run to the next; they go with the
  // player. False with Error() set when one cannot be made.
  bool LinkAs(const std::string &name);
  // The links made, in that order.
  const std::vector<std::string> &Links() const { return links_; }
  const std::string &Error() const { return error_; }
  // Steps by itself every periodMs (0: only when told).
  void Run(int periodMs);
  // Moves the scenario to a time and writes the GPS sentences of it.
  void Step(double seconds);
  double Time() const { return time_; }
  // The scenario's time now: the last step's, and while the timer runs
  // the time since it (at most one period).
  double Now() const;

  const std::string &HeadPath() const { return head_.SlavePath(); }
  const std::string &HubPath() const { return head_.HubPath(); }
  const std::string &GpsPath() const { return gps_.SlavePath(); }
  const std::string &InsPath() const { return ins_.PtyPath(); }
  uint16_t InsPort() const { return ins_.TcpPort(); }
  const std::string &AttitudePath() const { return att_.SlavePath(); }

  headsim::KorNavHeadSim &Head() { return head_; }
  inssim::InsEmulator &Ins() { return ins_; }
  AttitudeSensor &Attitude() { return att_; }
  const Scenario &Script() const { return scenario_; }
  // The UTC time of day of scenario time 0 (seconds).
  double utcStart = 12 * 3600;

private:
  Scenario scenario_;
  headsim::KorNavHeadSim head_;
  headsim::Pty gps_;
  inssim::InsEmulator ins_;
  AttitudeSensor att_;
  void PlaceUnits(double seconds);

  headsim::SymLink gpsLink_, insLink_;
  std::vector<std::string> links_;
  QTimer timer_;
  QElapsedTimer sinceStep_;
  double time_ = 0;
  std::string error_;
};

} // namespace navscenario
