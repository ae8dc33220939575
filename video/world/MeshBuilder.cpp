#include "video/world/MeshBuilder.h"

#include <algorithm>

void TMeshBuilder::Append(TMeshBuilder &&other) {
  const auto v0 = uint32_t(Vertices.size()), n0 = uint32_t(Normals.size());
  const size_t first = Faces.size();
  if (TexCoords.size() == Vertices.size() && other.TexCoords.size() == other.Vertices.size())
    TexCoords.insert(TexCoords.end(), other.TexCoords.begin(), other.TexCoords.end());
  else
    TexCoords.clear();
  Vertices.insert(Vertices.end(), other.Vertices.begin(), other.Vertices.end());
  Normals.insert(Normals.end(), other.Normals.begin(), other.Normals.end());
  // The faces are moved, not copied: a model has up to half a million.
  if (Faces.empty()) {
    Faces = std::move(other.Faces);
  } else {
    Faces.reserve(Faces.size() + other.Faces.size());
    for (TMeshFace &f : other.Faces) Faces.push_back(std::move(f));
  }
  other.Faces.clear();
  if (v0 != 0 || n0 != 0)
    for (size_t f = first; f < Faces.size(); ++f) {
      for (uint32_t &i : Faces[f].Vertices) i += v0;
      for (uint32_t &i : Faces[f].Normals) i += n0;
    }
  if (TextureName.empty()) TextureName = other.TextureName;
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
