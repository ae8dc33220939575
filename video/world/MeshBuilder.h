#pragma once
// A model as it is built and cached: vertices and normals, faces of any
// number of corners (each corner a vertex index and a normal index), one
// colour and an optional texture. The scene draws it as triangles.

#include "video/world/Vec3.h"
#include "video/world/WorldLimits.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

struct TColourRGBA {
  float R = 1, G = 1, B = 1, A = 1;
  bool operator==(const TColourRGBA &) const = default;
};

// One face as its list holds it: the vertex index of each corner and the
// normal index of each (none while its normals are still to be given).
template <class T> struct TMeshFaceOf {
  std::span<T> Vertices, Normals;
  TMeshFaceOf() = default;
  TMeshFaceOf(std::span<T> vertices, std::span<T> normals) : Vertices(vertices), Normals(normals) {}
  // A face that may be changed, seen as one that may not.
  template <class U>
    requires std::is_convertible_v<std::span<U>, std::span<T>>
  TMeshFaceOf(const TMeshFaceOf<U> &o) : Vertices(o.Vertices), Normals(o.Normals) {}
};
using TMeshFace = TMeshFaceOf<const uint32_t>;

// The faces of a model, their corners kept one after another in two
// lists (vertex and normal indices) rather than a list a face: a model of
// half a million faces is three allocations, not a million.
class TMeshFaces {
public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  void clear() { *this = TMeshFaces(); }
  void reserve(size_t faces, size_t corners);
  // A face of these corners: as many normals as vertices, or none (given by
  // AddNormals once the faces are in). `vertexBase` is added to each vertex
  // index.
  void Add(std::span<const uint32_t> vertices, std::span<const uint32_t> normals, uint32_t vertexBase = 0);
  void Add(std::initializer_list<uint32_t> vertices, std::initializer_list<uint32_t> normals) {
    Add(std::span<const uint32_t>(vertices.begin(), vertices.size()),
        std::span<const uint32_t>(normals.begin(), normals.size()));
  }
  TMeshFace operator[](size_t f) const;
  TMeshFaceOf<uint32_t> operator[](size_t f);
  TMeshFace back() const { return (*this)[size() - 1]; }
  // Every corner's vertex index, face after face, and each face's corner
  // count; the normal indices (empty while none are given).
  const std::vector<uint32_t> &CornerVertices() const { return vertices_; }
  const std::vector<uint32_t> &CornerNormals() const { return normals_; }
  size_t Corners(size_t f) const { return ends_[f] - Start(f); }
  size_t Start(size_t f) const { return f == 0 ? 0 : ends_[f - 1]; }
  // The normal indices of the next corners that have none yet, face after
  // face, `base` added to each (false, and nothing changed, when there are
  // more than those corners).
  bool AddNormals(std::span<const uint32_t> normals, uint32_t base = 0);
  bool operator==(const TMeshFaces &) const = default;

  class const_iterator {
  public:
    const_iterator(const TMeshFaces &faces, size_t f) : faces_(&faces), f_(f) {}
    TMeshFace operator*() const { return (*faces_)[f_]; }
    const_iterator &operator++() {
      ++f_;
      return *this;
    }
    bool operator==(const const_iterator &o) const { return f_ == o.f_; }

  private:
    const TMeshFaces *faces_;
    size_t f_;
  };
  const_iterator begin() const { return {*this, 0}; }
  const_iterator end() const { return {*this, size()}; }

private:
  std::vector<uint32_t> ends_; // the end of each face's corners
  std::vector<uint32_t> vertices_, normals_;
};

struct TMeshBuilder {
  std::vector<TVec3f> Vertices, Normals;
  std::vector<std::array<float, 2>> TexCoords; // empty, or one per vertex
  TMeshFaces Faces;
  TColourRGBA Colour;
  std::string TextureName;

  bool Empty() const { return Faces.empty(); }
  void Clear() { *this = TMeshBuilder(); }
  size_t TriangleCount() const {
    size_t n = 0;
    for (size_t f = 0; f < Faces.size(); ++f) n += Faces.Corners(f) >= 3 ? Faces.Corners(f) - 2 : 0;
    return n;
  }
  worldlimits::TModelCount Count() const { return {Vertices.size(), Normals.size(), Faces.size(), TriangleCount()}; }
  // Bounding box of the vertices; both zero without vertices.
  void Box(TVec3f &min, TVec3f &max) const;
};
