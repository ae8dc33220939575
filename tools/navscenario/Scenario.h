#pragma once
// A navigation scenario: a ship on a course, straight or turning, and
// positioning units, fixed on the seabed or moving, written as one small
// text file:
//
//   # lines beginning with # are comments
//   ship 57.1 -2.05 45 4        start latitude, longitude (degrees), course (degrees), speed (knots)
//   turn 20 200 5               at 20 s the ship turns onto course 200, the shorter way, at 5
//                               degrees a second (turns in time order; one that comes while
//                               the ship is still turning starts when that turn ends)
//   unit 1 fixed 30 -20 40      unit id, north and east of the ship's start (m), depth (m)
//   unit 2 moving 0 60 25 90 1  ... and a course (degrees) and speed (knots) of its own
//   ins 1                       the unit whose fixes aid the INS (the INS plays it)
//   attitude 2 -1               the ship's roll and pitch (degrees, -45..45), which the
//                               head's attitude sensor reports with the ship's heading
//                               (level when not given)
//   sway 3 2 8                  ... about which the ship rolls and pitches: the roll's and the
//                               pitch's swing (degrees) and their period (s), the pitch a
//                               quarter period behind the roll (none when not given)
//   antenna -1.5 20 15          where the GPS antenna and the head's transducer stand on
//   transducer 3 -12 -4         the ship (x starboard, y forward, z up, metres from its
//                               reference point; both there when not given)
//
// At any time the scenario gives the ship's position and heading (of its
// reference point), each unit's position across and along the ship's
// heading (x starboard, y forward, z up, metres from the transducer) and in
// the head's own frame, which rolls and pitches with the ship, and the GPS
// sentences (GGA, HDT, VTG) the ship's receiver would send from its
// antenna. Distances use a local flat earth about the ship's start, scaled
// by the WGS 84 ellipsoid's radii of curvature there: over a survey site of
// a kilometre its latitudes and longitudes are within a centimetre of the
// ellipsoid's.

#include "navbase/NavJobs.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace navscenario {

struct Unit {
  uint16_t id = 0;
  double north = 0, east = 0, depth = 0; // at time 0, metres from the ship's start
  double course = 0, knots = 0;          // 0 knots: fixed
};

struct Turn {
  double at = 0, course = 0, rate = 0; // seconds, degrees, degrees a second
};

struct ShipState {
  double lat = 0, lon = 0, heading = 0, knots = 0;
  double north = 0, east = 0; // metres from the start
};

class Scenario {
public:
  // False with the line and reason in Error() for a line it cannot read.
  bool Parse(const std::string &text);
  const std::string &Error() const { return error_; }

  ShipState ShipAt(double seconds) const;
  // The ship's roll and pitch at a time (degrees).
  std::array<double, 2> TiltAt(double seconds) const;
  // The unit's position at a time: north, east, depth (m).
  std::array<double, 3> UnitWorldAt(const Unit &unit, double seconds) const;
  // The unit across and along the ship's heading, level: x starboard, y
  // forward, z up (the range and bearing from the bow the program shows).
  std::array<double, 3> UnitVesselAt(const Unit &unit, double seconds) const;
  // The unit in the head's own frame, which the ship's roll and pitch tilt:
  // where the head finds it, so that the program, turning the head's fix by
  // the attitude its sensor reports, puts it back where it is.
  std::array<double, 3> UnitHeadAt(const Unit &unit, double seconds) const;
  // The unit's latitude and longitude.
  std::array<double, 2> UnitLatLonAt(const Unit &unit, double seconds) const;
  // A point of the ship (vessel frame from its reference point, as the
  // antenna's and the transducer's lever arms) north and east of the
  // ship's start, and its height.
  std::array<double, 3> OnShipAt(const std::array<double, 3> &lever, double seconds) const;
  // Latitude and longitude of a place north and east of the ship's start.
  std::array<double, 2> LatLonOf(double north, double east) const;

  // The navigation job of the ship: a vessel whose position and heading
  // its GPS gives, with the antenna's and the transducer's lever arms.
  TNavJobRec ShipJob() const;

  // GPS sentences of the ship's antenna at a time, each "$...*hh\r\n";
  // utcSeconds is the time of day they carry. Positions in minutes to five
  // decimals and headings to two, as a survey receiver gives them.
  std::string GGA(double seconds, double utcSeconds) const;
  std::string HDT(double seconds) const;
  std::string VTG(double seconds) const;

  ShipState ship;
  std::vector<Turn> turns;
  std::vector<Unit> units;
  int insUnit = -1;
  double roll = 0, pitch = 0; // degrees
  double rollSwing = 0, pitchSwing = 0, swayPeriod = 0; // degrees, seconds (0: no sway)
  std::array<double, 3> antenna{}, transducer{}; // lever arms: x starboard, y forward, z up (m)

private:
  std::string error_;
};

// "$" + body + "*" + checksum + CR LF.
std::string Sentence(const std::string &body);

} // namespace navscenario
