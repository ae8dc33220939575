#pragma once
// Vector and pose arithmetic of the 3-D world, in renderer axes (x, up,
// north). A pose's axes are the columns of its rotation: its own x, y (up)
// and z (direction) seen from the parent.

#include "video/world/VideoWorld.h"

#include <cmath>

inline TVec3f operator+(TVec3f a, TVec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVec3f operator-(TVec3f a, TVec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVec3f operator-(TVec3f a) { return {-a.x, -a.y, -a.z}; }
inline TVec3f operator*(TVec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(TVec3f a, TVec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVec3f Cross(TVec3f a, TVec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(TVec3f a) { return std::sqrt(Dot(a, a)); }
// The unit vector along a; a zero vector stays zero.
inline TVec3f Normalised(TVec3f a) {
  const float l = Length(a);
  return l > 0 ? a * (1.0f / l) : a;
}

struct TPose {
  TVec3f X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  TVec3f Origin;

  TVec3f ApplyDir(TVec3f v) const { return X * v.x + Y * v.y + Z * v.z; }
  TVec3f Apply(TVec3f v) const { return ApplyDir(v) + Origin; }
  // The point or direction given in the parent's axes, in this pose's own.
  TVec3f InverseDir(TVec3f v) const { return {Dot(X, v), Dot(Y, v), Dot(Z, v)}; }
  TVec3f Inverse(TVec3f v) const { return InverseDir(v - Origin); }
  // This pose followed by the parent's: child.Then(parent) is the child in
  // the parent's parent's axes.
  TPose Then(const TPose &parent) const {
    return {parent.ApplyDir(X), parent.ApplyDir(Y), parent.ApplyDir(Z), parent.Apply(Origin)};
  }
  // Axes from a direction and an up vector: z along the direction, y the up
  // vector made square to it, x completing a left-handed set (x = y cross z
  // seen from the renderer's y-up, z-forward axes). A degenerate pair keeps
  // the axes as they were.
  void Orient(TVec3f direction, TVec3f up) {
    const TVec3f z = Normalised(direction);
    const TVec3f x = Normalised(Cross(up, z));
    if (Length(z) == 0 || Length(x) == 0) return;
    X = x;
    Y = Cross(z, x);
    Z = z;
  }
};
