#pragma once
// The matrices the renderer draws the scene with. Poses are in renderer
// axes (x, y up, z forward, a left-handed set); the projection turns z
// once so that OpenGL's clip space (looking down -z) sees what the camera
// faces. The viewport's view plane half size holds at the front distance,
// across the width; the height follows the surface's aspect.

#include "video/world/Scene.h"

#include <array>

struct TMat4 {
  std::array<float, 16> M{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column-major
  TMat4 operator*(const TMat4 &b) const {
    TMat4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += M[size_t(k * 4 + row)] * b.M[size_t(c * 4 + k)];
        r.M[size_t(c * 4 + row)] = s;
      }
    return r;
  }
  std::array<float, 4> Apply(TVec3f p) const {
    std::array<float, 4> r{};
    for (int row = 0; row < 4; ++row)
      r[size_t(row)] = M[size_t(row)] * p.x + M[size_t(4 + row)] * p.y + M[size_t(8 + row)] * p.z + M[size_t(12 + row)];
    return r;
  }
};

// Model to root axes.
inline TMat4 ModelMatrix(const TPose &p) {
  return {
      {p.X.x, p.X.y, p.X.z, 0, p.Y.x, p.Y.y, p.Y.z, 0, p.Z.x, p.Z.y, p.Z.z, 0, p.Origin.x, p.Origin.y, p.Origin.z, 1}};
}

// Root axes to the camera's own (x right, y up, z forward).
inline TMat4 ViewMatrix(const TPose &c) {
  return {{c.X.x, c.Y.x, c.Z.x, 0, c.X.y, c.Y.y, c.Z.y, 0, c.X.z, c.Y.z, c.Z.z, 0, -Dot(c.X, c.Origin),
           -Dot(c.Y, c.Origin), -Dot(c.Z, c.Origin), 1}};
}

// Camera axes to clip space, z turned.
inline TMat4 ProjectionMatrix(const TViewport &v, int width, int height) {
  const float n = v.Front > 0 ? v.Front : 1, f = v.Back > n ? v.Back : n * 1000;
  const float w = v.PlaneHalf > 0 ? v.PlaneHalf : 0.5f;
  const float h = w * float(height > 0 ? height : 1) / float(width > 0 ? width : 1);
  if (v.Orthographic) return {{1 / w, 0, 0, 0, 0, 1 / h, 0, 0, 0, 0, 2 / (f - n), 0, 0, 0, -(f + n) / (f - n), 1}};
  // The usual frustum for a camera looking down -z, applied to (x, y, -z).
  return {{n / w, 0, 0, 0, 0, n / h, 0, 0, 0, 0, (f + n) / (f - n), 1, 0, 0, -2 * f * n / (f - n), 0}};
}

// Where a root-axes point lands on a surface of width by height pixels
// (y down); false when it lies behind the camera.
inline bool ProjectToSurface(const TViewport &v, const TPose &camera, int width, int height, TVec3f p, float &x,
                             float &y) {
  const auto c = (ProjectionMatrix(v, width, height) * ViewMatrix(camera)).Apply(p);
  if (c[3] <= 0) return false;
  x = (c[0] / c[3] * 0.5f + 0.5f) * float(width);
  y = (0.5f - c[1] / c[3] * 0.5f) * float(height);
  return true;
}
