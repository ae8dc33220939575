/*
 * Drives the emulators from one scenario clock. Open brings them up one after another and plays
 * time 0. After that each Step works out the scenario's state for its time and hands it to the
 * head, the GPS line, the attitude sensor and the INS model. A ping that arrives between steps
 * moves only the head's units, to the time Now gives from time_ and sinceStep_.
 */
#include "tools/navscenario/Player.h"

#include <algorithm>

namespace navscenario {

Player::Player(const Scenario &scenario, QObject *parent) : QObject(parent), scenario_(scenario) {
  timer_.setObjectName(QStringLiteral("ScenarioTimer"));
  // Time advances by the timer's period, not by the wall clock: at 200 ms each tick adds 0.2 s,
  // however late it fires.
  connect(&timer_, &QTimer::timeout, this, [this] { Step(time_ + timer_.interval() / 1000.0); });
  head_.OnPing = [this](uint16_t) { PlaceUnits(Now()); };
}

Player::~Player() = default;

bool Player::Open() {
  if (!head_.StartHub()) {
    error_ = "positioning head: " + head_.Error();
    return false;
  }
  if (!gps_.Ok()) {
    error_ = "GPS: " + gps_.Error();
    return false;
  }
  if (!ins_.ListenTcp() || !ins_.StartPty()) {
    error_ = "INS: " + ins_.Error();
    return false;
  }
  if (!att_.Start()) {
    error_ = "attitude sensor: " + att_.Error();
    return false;
  }
  head_.StartAlives(1000);
  att_.StartAlives(1000);
  att_.StartData(100);
  // Needs the GPS terminal open, as it writes the first sentences. The sensor's data timer fires
  // only from the event loop, so its first message already carries this attitude.
  Step(0);
  return true;
}

// The chain stops at the first link that fails; links_ then holds the ones made before it.
bool Player::LinkAs(const std::string &name) {
  const std::string base = headsim::LinkPathFor(name);
  links_.clear();
  const auto link = [&](const char *what, auto &&make) {
    const std::string path = base + "-" + what;
    if (!make(path)) {
      error_ = std::string("cannot create the link ") + path;
      return false;
    }
    links_.push_back(path);
    return true;
  };
  return link("head", [&](const std::string &p) { return head_.Line().LinkAs(p); }) &&
         link("hub", [&](const std::string &p) { return head_.Hub().LinkAs(p); }) &&
         link("gps", [&](const std::string &p) { return gpsLink_.Point(p, gps_.SlavePath()); }) &&
         link("ins", [&](const std::string &p) { return insLink_.Point(p, ins_.PtyPath()); }) &&
         link("attitude", [&](const std::string &p) { return att_.Line().LinkAs(p); });
}

void Player::Run(int periodMs) {
  if (periodMs > 0)
    timer_.start(periodMs);
  else
    timer_.stop();
}

double Player::Now() const {
  if (!timer_.isActive() || !sinceStep_.isValid()) return time_;
  // The cap keeps a late timer from carrying units past the place the next step gives them: 350 ms
  // after a step at 10.0 s with a 200 ms period, this is 10.2.
  return time_ + double(std::min<qint64>(sinceStep_.elapsed(), timer_.interval())) / 1000.0;
}

void Player::PlaceUnits(double seconds) {
  for (const Unit &u : scenario_.units) {
    const auto v = scenario_.UnitHeadAt(u, seconds);
    head_.PlaceUnit(u.id, v[0], v[1], v[2]);
  }
}

void Player::Step(double seconds) {
  time_ = seconds;
  sinceStep_.start();
  PlaceUnits(seconds);
  // The heading before the position: a receiver's heading is taken up with
  // the next position fix, which then goes with this step's heading.
  gps_.WriteSome(scenario_.HDT(seconds) + scenario_.GGA(seconds, utcStart + seconds) + scenario_.VTG(seconds));
  const ShipState ship = scenario_.ShipAt(seconds);
  att_.heading = ship.heading;
  const auto tilt = scenario_.TiltAt(seconds);
  att_.roll = tilt[0];
  att_.pitch = tilt[1];
  for (const Unit &u : scenario_.units)
    if (int(u.id) == scenario_.insUnit) {
      // The INS reports in the frame it was set to: the unit's latitude and
      // longitude, or its offsets north and east of the ship where the ship
      // is now.
      const auto w = scenario_.UnitWorldAt(u, seconds);
      inssim::InsModel &m = ins_.model;
      if (m.relative) {
        m.north = w[0] - ship.north;
        m.east = w[1] - ship.east;
      } else {
        const auto latLon = scenario_.UnitLatLonAt(u, seconds);
        m.north = latLon[0];
        m.east = latLon[1];
      }
      m.depth = w[2];
      // A unit without speed has no course to point along, so it takes the ship's heading.
      m.heading = u.knots > 0 ? u.course : ship.heading;
    }
}

} // namespace navscenario
