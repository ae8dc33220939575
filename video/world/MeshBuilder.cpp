#include "video/world/MeshBuilder.h"

#include <algorithm>

void TMeshFaces::reserve(size_t faces, size_t corners) {
  ends_.reserve(faces);
  vertices_.reserve(corners);
  normals_.reserve(corners);
}

void TMeshFaces::Add(std::span<const uint32_t> vertices, std::span<const uint32_t> normals, uint32_t vertexBase) {
  // The lists grow by half again or more at a time (never to the exact size
  // a part needs), so that a model of many small parts is built in time
  // proportional to its faces.
  const size_t at = vertices_.size();
  vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
  if (vertexBase != 0)
    for (size_t i = at; i < vertices_.size(); ++i) vertices_[i] += vertexBase;
  if (!normals.empty()) {
    // Corners before it without normals of their own take normal 0, so that
    // the lists stay in step.
    normals_.resize(at);
    normals_.insert(normals_.end(), normals.begin(), normals.end());
  }
  ends_.push_back(uint32_t(vertices_.size()));
}

bool TMeshFaces::AddNormals(std::span<const uint32_t> normals, uint32_t base) {
  if (normals_.size() > vertices_.size() || normals.size() > vertices_.size() - normals_.size()) return false;
  const size_t at = normals_.size();
  normals_.insert(normals_.end(), normals.begin(), normals.end());
  if (base != 0)
    for (size_t i = at; i < normals_.size(); ++i) normals_[i] += base;
  return true;
}

TMeshFace TMeshFaces::operator[](size_t f) const {
  const size_t from = Start(f), n = ends_[f] - from;
  return {std::span<const uint32_t>(vertices_.data() + from, n),
          normals_.size() >= ends_[f] ? std::span<const uint32_t>(normals_.data() + from, n)
                                      : std::span<const uint32_t>()};
}

TMeshFaceOf<uint32_t> TMeshFaces::operator[](size_t f) {
  const size_t from = Start(f), n = ends_[f] - from;
  return {std::span<uint32_t>(vertices_.data() + from, n),
          normals_.size() >= ends_[f] ? std::span<uint32_t>(normals_.data() + from, n) : std::span<uint32_t>()};
}

void TMeshBuilder::Box(TVec3f &min, TVec3f &max) const {
  min = max = TVec3f{};
  if (Vertices.empty()) return;
  min = max = Vertices.front();
  for (const TVec3f &v : Vertices) {
    min = {std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
    max = {std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
  }
}
