/*
 * Works out from one INS solution what the navigation window shows of it, keeping no state between
 * calls. InsTrack first settles the fix and the ship-relative offset by the frame the INS answers
 * in. The plot flag, grid cells, distance and bearing are then derived from these, so the order of
 * its steps matters. Values that cannot be used are left empty in the result for the caller to
 * test.
 */
#include "navigation/ins/KorNavInsTrack.h"

#include "logging/Geodesy.h"
#include "logging/NavGeometry.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <cmath>
#include <numbers>

namespace instrack {

namespace {

constexpr double kInsTwoPi = 2 * std::numbers::pi;
constexpr double kInsDegToRad = std::numbers::pi / 180;

double InsWrapTwoPi(double a) {
  // fmod keeps the sign of its argument, so a negative remainder needs one more turn: -0.5 becomes
  // about 5.783.
  a = std::fmod(a, kInsTwoPi);
  return a < 0 ? a + kInsTwoPi : a;
}

bool InsNumber(double v) { return std::isfinite(v); }

TENRec InsProject(double lat, double lon, double height, int ellipsoid) {
  TENRec grid;
  LatLongToUTM(grid, TLLRec{lat, lon, height}, ellipsoid);
  return grid;
}

} // namespace

std::array<double, 3> RelativeFromWorld(const TENRec &ins, const TLLRec &vessel, double vesselHeading, double xdcrX,
                                        double xdcrY, int ellipsoid) {
  // A vessel at exactly 0, 0 counts as having no position. The zero offset returned for it makes
  // InsTrack withhold the plot.
  if (vessel.Lat == 0 && vessel.Lon == 0) return {0, 0, 0};
  TENRec v;
  LatLongToUTM(v, vessel, ellipsoid);
  double te = 0, tn = 0;
  RotatePointAbout(te, tn, -vesselHeading, v.East + xdcrX, v.North + xdcrY, v.East, v.North);
  const double de = ins.East - te, dn = ins.North - tn;
  const double r = std::hypot(de, dn);
  // Taking the heading off the world bearing gives the ship's axes, x to starboard and y ahead.
  // With heading 90 and the INS 10 m due east of the transducer the angle is 0, so x is 0 and y is
  // 10.
  const double b = InsWrapTwoPi(std::atan2(de, dn) - vesselHeading * kInsDegToRad);
  return {r * std::sin(b), r * std::cos(b), ins.Height};
}

std::optional<TCompassRec> InsAttitude(double heading, double pitch, double roll, double yaw, double rollCorr,
                                       double pitchCorr) {
  if (!InsNumber(heading) || !InsNumber(pitch) || !InsNumber(roll)) return std::nullopt;
  // Three exact zeros count as no attitude. The test comes before the corrections, which would
  // hide them.
  if (heading == 0 && pitch == 0 && roll == 0) return std::nullopt;
  TCompassRec rec;
  rec.Heading = heading + yaw;
  rec.Roll = roll + rollCorr;
  rec.Pitch = pitch + pitchCorr;
  rec.Flags = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
  return rec;
}

TInsTrackResult InsTrack(const TInsTrackInput &in) {
  TInsTrackResult r;
  const auto &d = in.D;
  const TNAVCoord &vessel = in.Vessel;
  r.Fix = in.CurrentFix;
  r.Fix.IdCode = kInsSlot;
  // The INS reports a depth, positive below the surface; positions here
  // carry heights (z up), as every fix of the positioning head does.
  const double height = 0.0 - d[2];
  const auto worldFix = [&] {
    TNAVCoord fix = r.Fix;
    fix.Geo = TLLRec{d[0], d[1], height};
    SetCoordGrid(fix, InsProject(d[0], d[1], height, in.Ellipsoid));
    return fix;
  };

  // Where the INS is, by the frame it answers in.
  if (in.WorldTrack && !in.VehicleMode) {
    r.Fix = worldFix();
    r.Rel = RelativeFromWorld(CoordGrid(r.Fix), vessel.Geo, vessel.Heading, in.XdcrX, in.XdcrY, in.Ellipsoid);
  } else if (in.RelativeMode) {
    double x = 0, y = 0;
    RotatePoint(x, y, vessel.Heading, d[1], d[0]);
    r.Rel = {x, y, height};
    // A relative answer that is no offset at all, or that is the vessel's
    // own latitude and longitude, means the INS works in the other frame.
    const bool noOffset = d[0] == 0 && d[1] == 0 && d[2] != 0;
    // With the vessel at 57.10, -2.00 an answer of 57.11, -1.98 lies within both limits and counts
    // as geographic.
    const bool geographic = std::abs(vessel.Geo.Lat - d[0]) <= 0.02 && std::abs(vessel.Geo.Lon - d[1]) <= 0.04;
    r.WrongFrame = noOffset || (geographic && !in.Replaying);
    // Without a vessel grid position the fix keeps the current fix's coordinates.
    if (vessel.Easting != 0 && vessel.Northing != 0) {
      TENRec grid;
      RotatePointAbout(grid.East, grid.North, -in.ShipHeading, vessel.Easting + x, vessel.Northing + y, vessel.Easting,
                       vessel.Northing);
      grid.Height = vessel.GridHeight + r.Rel[2];
      grid.Zone = vessel.Zone;
      grid.Band = vessel.ZoneLetter;
      SetCoordGrid(r.Fix, grid);
      UTMToLatLong(r.Fix.Geo, grid, in.Ellipsoid);
    }
  } else {
    r.Fix = worldFix();
    // The zero offset makes Plot false below.
    r.Rel = {0, 0, 0};
  }
  const auto &rel = r.Rel;
  r.Plot = rel[0] != 0 && rel[1] != 0 && r.Fix.Geo.Lat != 0 && r.Fix.Geo.Lon != 0 && r.Fix.Easting != 0 &&
           r.Fix.Northing != 0;

  // The tracked-position grid and the INS's place on the grid.
  if (in.WorldTrack) {
    r.WorldFix = worldFix();
    r.InsEasting = r.WorldFix->Easting;
    r.InsNorthing = r.WorldFix->Northing;
  } else {
    r.RelativeCells = {d[1], d[0], height};
    r.InsEasting = vessel.Easting + d[1];
    r.InsNorthing = vessel.Northing + d[0];
  }

  // Distance and bearing.
  double h = std::hypot(rel[0], rel[1]);
  r.Horizontal = h;
  if (h > kMaxHorizontal) r.Horizontal.reset();
  const double de = r.InsEasting - in.DatumE, dn = r.InsNorthing - in.DatumN;
  // This follows the limit check, so a distance from the datum may exceed kMaxHorizontal.
  if (in.TrackedType == 1 && in.WorldTrack) r.Horizontal = std::hypot(de, dn);
  // A horizontal distance of 40 at a depth of 30 gives 50; without a horizontal distance there is
  // no slant range.
  if (r.Horizontal) r.Slant = std::sqrt(rel[2] * rel[2] + *r.Horizontal * *r.Horizontal);
  double bearing = 0;
  if (in.TrackedType == 1) {
    bearing = std::atan2(de, dn);
  } else {
    double oe = 0, on = 0;
    RotatePointAbout(oe, on, vessel.Heading, in.DatumE + in.XdcrX, in.DatumN + in.XdcrY, in.DatumE, in.DatumN);
    bearing = std::atan2(r.InsEasting - oe, r.InsNorthing - on);
  }
  // The second wrap is needed because taking off the heading can go below zero: bearing 10 with
  // heading 350 gives -340, which becomes 20 degrees.
  r.Bearing = InsWrapTwoPi(InsWrapTwoPi(bearing) - vessel.Heading * kInsDegToRad);

  // Both ends are excluded, so 0 and 999 leave the altitude empty.
  if (InsNumber(d[3]) && d[3] < 999 && d[3] > 0) r.Altitude = d[3];
  r.Attitude = InsAttitude(d[4], d[5], d[6], in.CompassYaw, in.CompassRoll, in.CompassPitch);
  if (InsNumber(d[2]) && d[2] != 0) r.Depth = d[2];
  return r;
}

} // namespace instrack
