/*
 * Names the first bound a model count passes, one check serving both the per-model and the
 * whole-world limits.
 */
#include "video/world/WorldLimits.h"

namespace worldlimits {

namespace {
std::string CountFault(const TModelCount &c, size_t vertices, size_t faces, size_t triangles) {
  const auto more = [](size_t bound, const char *what) { return "more than " + std::to_string(bound) + " " + what; };
  // Reaching a bound is allowed: one model may have 524288 triangles, and 524289 is refused.
  if (c.Triangles > triangles) return more(triangles, "triangles");
  if (c.Faces > faces) return more(faces, "faces");
  if (c.Vertices > vertices) return more(vertices, "vertices");
  // Normals share the vertex bound.
  if (c.Normals > vertices) return more(vertices, "normals");
  return {};
}
} // namespace

std::string TModelCount::ModelFault() const { return CountFault(*this, kModelVertices, kModelFaces, kModelTriangles); }
std::string TModelCount::WorldFault() const { return CountFault(*this, kWorldVertices, kWorldFaces, kWorldTriangles); }

} // namespace worldlimits
