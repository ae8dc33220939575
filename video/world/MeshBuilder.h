#pragma once
// A model as it is built and cached: vertices and normals, faces of any
// number of corners (each corner a vertex index and a normal index), one
// colour and an optional texture. The scene draws it as triangles.

#include "video/world/Vec3.h"
#include "video/world/WorldLimits.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TColourRGBA {
  float R = 1, G = 1, B = 1, A = 1;
  bool operator==(const TColourRGBA &) const = default;
};

struct TMeshFace {
  std::vector<uint32_t> Vertices, Normals;
  bool operator==(const TMeshFace &) const = default;
};

struct TMeshBuilder {
  std::vector<TVec3f> Vertices, Normals;
  std::vector<std::array<float, 2>> TexCoords; // empty, or one per vertex
  std::vector<TMeshFace> Faces;
  TColourRGBA Colour;
  std::string TextureName;

  bool Empty() const { return Faces.empty(); }
  void Clear() { *this = TMeshBuilder(); }
  // Appends other's vertices, normals and faces (its colour is dropped).
  void Append(TMeshBuilder &&other);
  size_t TriangleCount() const {
    size_t n = 0;
    for (const TMeshFace &f : Faces) n += f.Vertices.size() >= 3 ? f.Vertices.size() - 2 : 0;
    return n;
  }
  worldlimits::TModelCount Count() const { return {Vertices.size(), Normals.size(), Faces.size(), TriangleCount()}; }
  // Bounding box of the vertices; both zero without vertices.
  void Box(TVec3f &min, TVec3f &max) const;
};
