#include "video/world/MeshBuilder.h"

#include <algorithm>

void TMeshBuilder::Append(const TMeshBuilder &other) {
  const auto v0 = uint32_t(Vertices.size()), n0 = uint32_t(Normals.size());
  if (TexCoords.size() == Vertices.size() && other.TexCoords.size() == other.Vertices.size())
    TexCoords.insert(TexCoords.end(), other.TexCoords.begin(), other.TexCoords.end());
  else
    TexCoords.clear();
  Vertices.insert(Vertices.end(), other.Vertices.begin(), other.Vertices.end());
  Normals.insert(Normals.end(), other.Normals.begin(), other.Normals.end());
  for (TMeshFace f : other.Faces) {
    for (uint32_t &i : f.Vertices) i += v0;
    for (uint32_t &i : f.Normals) i += n0;
    Faces.push_back(std::move(f));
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
