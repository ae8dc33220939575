/*
 * Reads a scenario from text and computes where the ship and its units are at a given time. Parse
 * fills the start state, turns, units, offsets and tilt; the other methods are const and work each
 * answer out afresh from these, so times may be asked in any order. Positions are metres north and
 * east of the ship's start, and LatLonOf turns them into degrees. ShipAt is the base for the GPS
 * sentences and for the units as seen from the transducer, which keeps the two consistent.
 */
#include "tools/navscenario/Scenario.h"

#include "core/base/GccWarnings.h"
#include "core/base/Nmea.h"
#include "core/base/Text.h"
#include "positioning/processing/USBLProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace navscenario {

namespace {

constexpr double kKnot = 1852.0 / 3600.0; // m/s

double Rad(double deg) { return deg * std::numbers::pi / 180; }

// Metres a degree of latitude and of longitude spans at a latitude, on the
// WGS 84 ellipsoid (its meridian and prime-vertical radii of curvature).
std::array<double, 2> MetresPerDegree(double lat) {
  // e2 is the squared eccentricity. At the equator a degree of latitude comes to about 110574 m
  // and one of longitude to about 111319 m.
  constexpr double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double s = std::sin(Rad(lat)), w = std::sqrt(1 - e2 * s * s);
  return {Rad(1) * a * (1 - e2) / (w * w * w), Rad(1) * a / w * std::cos(Rad(lat))};
}

// A lever arm (x starboard, y forward) north and east on a heading.
std::array<double, 2> Turned(const std::array<double, 3> &lever, double heading) {
  // Heading is clockwise from north: on heading 90 a lever 10 m forward comes out 0 north and 10
  // east, and one to starboard points south.
  const double h = Rad(heading);
  return {lever[1] * std::cos(h) - lever[0] * std::sin(h), lever[0] * std::cos(h) + lever[1] * std::sin(h)};
}

// A point of the ship in that state (its lever arm) north and east of the
// ship's start, and its height.
std::array<double, 3> OnShip(const ShipState &s, const std::array<double, 3> &lever) {
  // Only the heading turns the lever arm. Roll and pitch do not move the point, and its height
  // stays the lever's z.
  const auto d = Turned(lever, s.heading);
  return {s.north + d[0], s.east + d[1], lever[2]};
}

// Degrees and decimal minutes as NMEA writes them: "ddmm.mmmmm" / "dddmm.mmmmm".
// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string DegMin(double value, int degreeDigits) {
  // The sign is dropped here; GGA gives it as the N/S or E/W letter.
  value = std::fabs(value);
  int degrees = int(value);
  double minutes = (value - degrees) * 60;
  // Minutes that would round to 60.00000 are carried into the degrees: 59.9999999999 becomes 60
  // degrees and 0 minutes, not 59 degrees and 60 minutes.
  if (std::round(minutes * 100000) >= 6000000) {
    ++degrees;
    minutes = 0;
  }
  std::string d = std::to_string(degrees);
  while (int(d.size()) < degreeDigits) d.insert(0, "0");
  std::string m = FormatFixed(minutes, 5);
  if (minutes < 10) m.insert(0, "0");
  return d + m;
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

// "hhmmss.ss": a receiver sending more than once a second tells its fixes
// apart by the fraction.
std::string Hms(double utcSeconds) {
  // Rounding to hundredths before splitting lets the carry run through: 59.999 s gives 000100.00,
  // not a seconds field of 60. The remainder wraps at midnight, so 86400 s gives 000000.00.
  const long long hundredths = std::llround(utcSeconds * 100) % (86400 * 100LL);
  const int t = int(hundredths / 100);
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", t / 3600, t / 60 % 60, t % 60, int(hundredths % 100));
  return text;
}

} // namespace

std::string Sentence(const std::string &body) { return "$" + body + "*" + NmeaChecksum(body) + "\r\n"; }

// Lines may come in any order, except that turns must follow each other in time. Units and turns
// are appended to what is already there, while a repeated line of another kind replaces the
// earlier one. On failure, what the lines before it set stays set.
bool Scenario::Parse(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool haveShip = false;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in an error matches the text as an editor
    // shows it.
    ++number;
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    auto fail = [&](const std::string &why) {
      error_ = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    std::vector<double> v;
    for (size_t i = 0; i < rest.size(); ++i) {
      double d = 0;
      // The word is left out of v, so a unit's numbers are v[0] id, v[1] north, v[2] east, v[3]
      // depth, then course and speed.
      if (kind == "unit" && i == 1) continue; // fixed / moving
      if (!TryStrToFloat(rest[i], d)) return fail("\"" + rest[i] + "\" is not a number");
      v.push_back(d);
    }
    if (kind == "ship") {
      if (v.size() != 4) return fail("ship takes latitude, longitude, course and speed");
      if (std::fabs(v[0]) > 90 || std::fabs(v[1]) > 180) return fail("the ship is off the globe");
      ship = ShipState{v[0], v[1], v[2], v[3], 0, 0};
      haveShip = true;
    } else if (kind == "unit") {
      if (rest.size() < 2 || (rest[1] != "fixed" && rest[1] != "moving"))
        return fail("unit takes an id, \"fixed\" or \"moving\" and a position");
      const bool moving = rest[1] == "moving";
      if (v.size() != (moving ? 6u : 4u))
        return fail(moving ? "a moving unit takes id, north, east, depth, course, speed"
                           : "a fixed unit takes id, north, east and depth");
      if (v[0] < 0 || v[0] > 255) return fail("unit ids are 0..255");
      Unit u;
      u.id = uint16_t(v[0]);
      u.north = v[1];
      u.east = v[2];
      u.depth = v[3];
      if (moving) {
        u.course = v[4];
        u.knots = v[5];
      }
      units.push_back(u);
    } else if (kind == "turn") {
      if (v.size() != 3) return fail("turn takes a time, a course and a rate (degrees a second)");
      // ShipAt divides by the rate; the negated test turns down a NaN as well.
      if (!(v[2] > 0)) return fail("a turn's rate is above 0 degrees a second");
      // Equal times pass: ShipAt starts the second turn when the first has ended.
      if (!turns.empty() && v[0] < turns.back().at) return fail("turns come in time order");
      turns.push_back(Turn{v[0], v[1], v[2]});
    } else if (kind == "ins") {
      if (v.size() != 1) return fail("ins takes the unit it plays");
      insUnit = int(v[0]);
    } else if (kind == "antenna" || kind == "transducer") {
      if (v.size() != 3) return fail(kind + " takes x starboard, y forward and z up (m)");
      (kind == "antenna" ? antenna : transducer) = {v[0], v[1], v[2]};
    } else if (kind == "attitude") {
      if (v.size() != 2) return fail("attitude takes a roll and a pitch");
      // The sensor's tilt comes from its gravity channels: well short of a
      // quarter turn, or roll and pitch are no longer each other's.
      if (std::fabs(v[0]) > 45 || std::fabs(v[1]) > 45) return fail("roll and pitch are -45..45 degrees");
      roll = v[0];
      pitch = v[1];
    } else if (kind == "sway") {
      if (v.size() != 3) return fail("sway takes the roll's and the pitch's swing and a period");
      if (!(v[2] > 0)) return fail("a sway's period is above 0 seconds");
      // With the signs dropped, the check after the loop can add the swing to the mean tilt to get
      // the largest angle.
      rollSwing = std::fabs(v[0]);
      pitchSwing = std::fabs(v[1]);
      swayPeriod = v[2];
    } else {
      return fail("unknown line \"" + kind + "\"");
    }
  }
  if (!haveShip) {
    error_ = "no ship line";
    return false;
  }
  // Checked once all lines are read, since attitude and sway may come in either order. A roll of
  // 30 with a swing of 20 passes line by line but reaches 50.
  if (std::fabs(roll) + rollSwing > 45 || std::fabs(pitch) + pitchSwing > 45) {
    error_ = "roll and pitch swing beyond -45..45 degrees";
    return false;
  }
  return true;
}

std::array<double, 2> Scenario::TiltAt(double seconds) const {
  if (!(swayPeriod > 0)) return {roll, pitch};
  const double phase = 2 * std::numbers::pi * seconds / swayPeriod;
  // Pitch runs a quarter period behind roll: with a period of 8 s, time 0 has roll at its mean and
  // pitch at its lowest, and 2 s has roll at its highest and pitch at its mean.
  return {roll + rollSwing * std::sin(phase), pitch - pitchSwing * std::cos(phase)};
}

ShipState Scenario::ShipAt(double seconds) const {
  ShipState s = ship;
  const double v = ship.knots * kKnot;
  double t = 0;
  // Straight on the course held, then round each turn at its rate: along an
  // arc the course changes at a constant rate w and the ship moves
  // v / w (sin c1 - sin c0) north and v / w (cos c0 - cos c1) east.
  const auto straight = [&](double until) {
    s.north += v * (until - t) * std::cos(Rad(s.heading));
    s.east += v * (until - t) * std::sin(Rad(s.heading));
    t = until;
  };
  for (const Turn &turn : turns) {
    // A turn due while the one before is still running waits for its end.
    const double start = std::max(turn.at, t);
    if (seconds <= start) break;
    straight(start);
    // Takes the shorter way round: from 350 to 10 the remainder is -340, which becomes 20 to
    // starboard; from 10 to 350 it is -20 to port. Exactly half a circle goes to starboard.
    double change = std::fmod(turn.course - s.heading, 360.0);
    if (change > 180) change -= 360;
    if (change <= -180) change += 360;
    // From heading 0 to 90 at 3 degrees a second lasts 30 s. A turn to the course already held
    // ends where it starts, and its arc adds nothing.
    const double end = start + std::fabs(change) / turn.rate;
    const double until = std::min(seconds, end);
    const double w = Rad(change > 0 ? turn.rate : -turn.rate);
    const double c0 = Rad(s.heading), c1 = c0 + w * (until - start);
    if (w != 0) {
      s.north += v / w * (std::sin(c1) - std::sin(c0));
      s.east += v / w * (std::cos(c0) - std::cos(c1));
    }
    s.heading = std::fmod(c1 * 180 / std::numbers::pi + 360, 360.0);
    // A finished turn takes its exact course, so rounding does not build up over many turns. The
    // comparison is exact because std::min returns one of its two arguments unchanged.
    if (until == end) s.heading = std::fmod(turn.course + 360, 360.0);
    t = until;
  }
  // The rest of the time after the last finished turn. If seconds fell within a turn, t has
  // already reached it and nothing is added.
  if (seconds > t) straight(seconds);
  const auto latLon = LatLonOf(s.north, s.east);
  s.lat = latLon[0];
  s.lon = latLon[1];
  return s;
}

std::array<double, 2> Scenario::LatLonOf(double north, double east) const {
  // The scale is taken at the start's latitude for every point, so ship, antenna and units lie on
  // one flat grid and their offsets in metres stay consistent.
  const auto metres = MetresPerDegree(ship.lat);
  return {ship.lat + north / metres[0], ship.lon + east / metres[1]};
}

std::array<double, 3> Scenario::OnShipAt(const std::array<double, 3> &lever, double seconds) const {
  return OnShip(ShipAt(seconds), lever);
}

std::array<double, 3> Scenario::UnitWorldAt(const Unit &unit, double seconds) const {
  // A unit runs straight from time 0 at a constant depth; turns apply to the ship alone.
  const double run = unit.knots * kKnot * seconds;
  return {unit.north + run * std::cos(Rad(unit.course)), unit.east + run * std::sin(Rad(unit.course)), unit.depth};
}

std::array<double, 3> Scenario::UnitVesselAt(const Unit &unit, double seconds) const {
  const ShipState s = ShipAt(seconds);
  const double h = Rad(s.heading);
  const auto x = OnShip(s, transducer);
  const auto w = UnitWorldAt(unit, seconds);
  const double dn = w[0] - x[0], de = w[1] - x[1];
  // Starboard, forward and up from the transducer in a level frame, without roll and pitch. Depth
  // counts downwards, so a unit at 50 m under a transducer at z -3 is at -47.
  return {de * std::cos(h) - dn * std::sin(h), de * std::sin(h) + dn * std::cos(h), -w[2] - x[2]};
}

std::array<double, 3> Scenario::UnitHeadAt(const Unit &unit, double seconds) const {
  const ShipState s = ShipAt(seconds);
  const auto x = OnShip(s, transducer);
  const auto w = UnitWorldAt(unit, seconds);
  // East, north and up of the transducer, turned back by the ship's
  // attitude as the program turns a head's fix forward.
  const auto tilt = TiltAt(seconds);
  // A rotation's transpose is its inverse, hence the transpose below to go from the world into the
  // head's frame.
  const Eigen::Matrix3d turn = ArrayAlignment(Rad(tilt[0]), Rad(tilt[1]), Rad(s.heading));
  const Eigen::Vector3d v =
      AlignedPosition(turn.transpose(), Eigen::Vector3d(w[1] - x[1], w[0] - x[0], -w[2] - x[2]));
  return {v(0), v(1), v(2)};
}

std::array<double, 2> Scenario::UnitLatLonAt(const Unit &unit, double seconds) const {
  const auto w = UnitWorldAt(unit, seconds);
  return LatLonOf(w[0], w[1]);
}

// Carries the same offsets that GGA and UnitHeadAt apply; a job with others would place the units
// wrongly.
TNavJobRec Scenario::ShipJob() const {
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 1;
  job.Platform.HaveGPS = true;
  job.Platform.CompassSource = 3; // the GPS heading
  job.Platform.AntennaOffset.X = antenna[0];
  job.Platform.AntennaOffset.Y = antenna[1];
  job.Platform.AntennaOffset.Z = antenna[2];
  job.Acoustic.XdcrOffset.X = transducer[0];
  job.Acoustic.XdcrOffset.Y = transducer[1];
  job.Acoustic.XdcrOffset.Z = transducer[2];
  return job;
}

std::string Scenario::GGA(double seconds, double utcSeconds) const {
  // The fix is the antenna's place, not the ship's reference point. seconds chooses the position,
  // while utcSeconds is only the time printed.
  const auto a = OnShipAt(antenna, seconds);
  const auto at = LatLonOf(a[0], a[1]);
  return Sentence("GPGGA," + Hms(utcSeconds) + "," + DegMin(at[0], 2) + (at[0] < 0 ? ",S," : ",N,") +
                  DegMin(at[1], 3) + (at[1] < 0 ? ",W," : ",E,") + "1,08,0.9,0.0,M,0.0,M,,");
}

std::string Scenario::HDT(double seconds) const {
  return Sentence("GPHDT," + FormatFixed(ShipAt(seconds).heading, 2) + ",T");
}

std::string Scenario::VTG(double seconds) const {
  // The ship makes no leeway, so the course over ground is its heading. The magnetic course stays
  // empty.
  const ShipState s = ShipAt(seconds);
  return Sentence("GPVTG," + FormatFixed(s.heading, 1) + ",T,,M," + FormatFixed(s.knots, 1) + ",N," +
                  FormatFixed(s.knots * 1.852, 1) + ",K");
}

} // namespace navscenario
