#pragma once
// Small vector routines on grid positions: offsets fixed to a vehicle or a
// vessel and turned by its attitude, distances, turning chart points about a
// centre, grid convergence, UTM central meridians and ellipsoid eccentricity.
// The three doubles of a TENRec are x, y and z; a NaN component counts as 0.

#include "logging/Geodesy.h"
#include "platform/Registry.h"

#include <string>
#include <string_view>
#include <vector>

// A position followed by three attitude angles in degrees.
struct TNavPose {
  TENRec Position;
  double A = 0;
  double B = 0;
  double C = 0;
};

// A working copy with NaN components set to 0 (zone fields kept).
TENRec ZeroNaNVector(const TENRec &v);

// The offset turned by the angles (degrees); the output takes the offset's
// zone fields.
void RotateByAngles(const TENRec &offset, double a, double b, double c, TENRec &out);
// Component-wise; the output takes the position's zone fields.
void AddPositionOffset(const TENRec &position, const TENRec &offset, TENRec &out);
void SubPositionOffset(const TENRec &position, const TENRec &offset, TENRec &out);
// The offset turned by the pose's angles, then added to or taken from the
// pose's position; the pose's angles and zone fields are kept.
void ApplyRotatedOffset(const TNavPose &pose, const TENRec &offset, TNavPose &out);
void RemoveRotatedOffset(const TNavPose &pose, const TENRec &offset, TNavPose &out);

// 0 when the sum of squares is not above 0.
double PositionDistance(const TENRec &a, const TENRec &b);
double PositionMagnitude(const TENRec &a);

// Turns (first, second) by angle degrees: first' = first cos - second sin,
// second' = second cos + first sin.
void RotatePoint(double &outFirst, double &outSecond, double angle, double first, double second);
void RotatePointAbout(double &outFirst, double &outSecond, double angle, double pointFirst, double pointSecond,
                      double centreFirst, double centreSecond);

// Degrees; 0 for a result outside -360..360 or not a number. Its callers
// pass the first eccentricity from EllipsoidEccentricity.
double GridConvergence(double centralMeridian, const TLLRec &position, double eccentricity);
// 6 x zone - 183 for zones 1..60; 0 for any other zone (no table entry).
double UTMZoneCentralMeridian(int zone);
double EllipsoidEccentricity(const TEllipsoidConstRec &row);

// The sub-key names of the key, read without creating it; an empty list when
// the root is none, the path is empty or the key cannot be opened.
void ListRegistryKeyNames(platform::RegRoot root, std::string_view keyPath, std::vector<std::string> &list);
