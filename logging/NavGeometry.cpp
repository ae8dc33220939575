/*
 * Computes offsets, rotations and distances on grid positions, along with a few map-projection
 * values and a registry key listing. The vector routines work on ZeroNaNVector copies, so an
 * output may be the same object as an input. ApplyRotatedOffset and RemoveRotatedOffset turn the
 * offset with RotateByAngles and then add or subtract it.
 */
#include "logging/NavGeometry.h"

#include <cmath>
#include <numbers>

namespace {
constexpr double kDeg = std::numbers::pi / 180.0;

inline double Z(double v) { return std::isnan(v) ? 0.0 : v; }

double SumOfSquaresRoot(double x, double y, double z) {
  const double s = x * x + y * y + z * z;
  // A NaN sum, as from infinity minus infinity, fails the comparison and also gives 0.
  return s > 0 ? std::sqrt(s) : 0.0;
}
} // namespace

TENRec ZeroNaNVector(const TENRec &v) {
  TENRec r = v;
  r.East = Z(v.East);
  r.North = Z(v.North);
  r.Height = Z(v.Height);
  return r;
}

void RotateByAngles(const TENRec &offset, double a, double b, double c, TENRec &out) {
  const TENRec v = ZeroNaNVector(offset);
  const double sa = std::sin(a * kDeg), ca = std::cos(a * kDeg);
  const double sb = std::sin(b * kDeg), cb = std::cos(b * kDeg);
  const double sc = std::sin(c * kDeg), cc = std::cos(c * kDeg);
  const double x = v.East, y = v.North, z = v.Height;
  // The product of three turns: b about the x axis first, then a about y, then c about z; another
  // order gives other results. With a = b = 0 and c = 90, an offset of 10 north becomes 10 east,
  // so c turns clockwise like a heading.
  out.East = ca * cc * x + (cb * sc + sa * sb * cc) * y + (sb * sc - sa * cb * cc) * z;
  out.North = -ca * sc * x + (cb * cc - sa * sb * sc) * y + (sb * cc + sa * cb * sc) * z;
  out.Height = sa * x - ca * sb * y + ca * cb * z;
  out.Band = offset.Band;
  out.Zone = offset.Zone;
}

void AddPositionOffset(const TENRec &position, const TENRec &offset, TENRec &out) {
  const TENRec p = ZeroNaNVector(position), o = ZeroNaNVector(offset);
  out.East = p.East + o.East;
  out.North = p.North + o.North;
  out.Height = p.Height + o.Height;
  out.Band = position.Band;
  out.Zone = position.Zone;
}

void SubPositionOffset(const TENRec &position, const TENRec &offset, TENRec &out) {
  const TENRec p = ZeroNaNVector(position), o = ZeroNaNVector(offset);
  out.East = p.East - o.East;
  out.North = p.North - o.North;
  out.Height = p.Height - o.Height;
  out.Band = position.Band;
  out.Zone = position.Zone;
}

void ApplyRotatedOffset(const TNavPose &pose, const TENRec &offset, TNavPose &out) {
  TENRec turned;
  RotateByAngles(offset, pose.A, pose.B, pose.C, turned);
  const TNavPose in = pose; // out may be pose itself
  AddPositionOffset(in.Position, turned, out.Position);
  out.A = in.A;
  out.B = in.B;
  out.C = in.C;
}

// Undoes ApplyRotatedOffset, apart from rounding, when given the same offset and angles.
void RemoveRotatedOffset(const TNavPose &pose, const TENRec &offset, TNavPose &out) {
  TENRec turned;
  RotateByAngles(offset, pose.A, pose.B, pose.C, turned);
  const TNavPose in = pose;
  SubPositionOffset(in.Position, turned, out.Position);
  out.A = in.A;
  out.B = in.B;
  out.C = in.C;
}

// Zones are not compared, so both positions must lie in the same one.
double PositionDistance(const TENRec &a, const TENRec &b) {
  const TENRec p = ZeroNaNVector(a), q = ZeroNaNVector(b);
  return SumOfSquaresRoot(p.East - q.East, p.North - q.North, p.Height - q.Height);
}

double PositionMagnitude(const TENRec &a) {
  const TENRec p = ZeroNaNVector(a);
  return SumOfSquaresRoot(p.East, p.North, p.Height);
}

// Turns the opposite way to angle c of RotateByAngles: 90 degrees takes (1, 0) to (0, 1).
void RotatePoint(double &outFirst, double &outSecond, double angle, double first, double second) {
  const double s = std::sin(angle * kDeg), c = std::cos(angle * kDeg);
  outFirst = first * c - second * s;
  outSecond = second * c + first * s;
}

void RotatePointAbout(double &outFirst, double &outSecond, double angle, double pointFirst, double pointSecond,
                      double centreFirst, double centreSecond) {
  double f = 0, s = 0;
  // Turns about the origin after moving the centre there: (3, 2) about (2, 2) by 90 degrees gives
  // (2, 3).
  RotatePoint(f, s, angle, pointFirst - centreFirst, pointSecond - centreSecond);
  outFirst = f + centreFirst;
  outSecond = s + centreSecond;
}

double GridConvergence(double centralMeridian, const TLLRec &position, double eccentricity) {
  const double lat = position.Lat * kDeg, lon = position.Lon * kDeg, lon0 = centralMeridian * kDeg;
  const double a = std::cos(lat) * (lon - lon0);
  const double c = eccentricity * std::cos(lat) * std::cos(lat) / (1 - eccentricity);
  // The leading term is sin(latitude) times the longitude difference: at 30 north, one degree east
  // of the meridian, about 0.5 degrees.
  const double gamma = std::tan(lat) * (a + (1 + 3 * c) * a * a * a / 3) / kDeg;
  if (std::isnan(gamma) || gamma < -360 || gamma > 360) return 0;
  return gamma;
}

double UTMZoneCentralMeridian(int zone) {
  // No valid zone yields 0 (zone 30 gives -3, zone 31 gives 3), so 0 clearly marks a bad zone.
  if (zone < 1 || zone > 60) return 0;
  return 6.0 * zone - 183.0;
}

double EllipsoidEccentricity(const TEllipsoidConstRec &row) {
  // Needs A above 0 and B no larger than A; A = 5 and B = 4 give 0.6.
  return std::sqrt((row.A * row.A - row.B * row.B) / (row.A * row.A));
}

void ListRegistryKeyNames(platform::RegRoot root, std::string_view keyPath, std::vector<std::string> &list) {
  list.clear();
  if (root == platform::RegRoot::None || keyPath.empty()) return;
  const auto registry = platform::DefaultRegistry();
  if (!registry) return;
  const platform::RegKey key = registry->OpenKey(root, keyPath);
  if (key == 0) return;
  list = registry->SubKeyNames(key);
}
