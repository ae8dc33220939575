#pragma once
// The data objects of an X model file as its readers hand them to the mesh
// builder: each object's type, its numbers in file order (counts and
// indices as integers, coordinates and colours as floats), its strings and
// its child objects. The binary and the text form give the same tree.

#include "video/world/WorldLimits.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct XObject {
  std::string Type;
  std::vector<uint32_t> Ints;
  std::vector<float> Floats;
  std::vector<std::string> Strings;
  std::vector<XObject> Children;
};

// The deepest nesting of objects a file may have.
constexpr int kXMaxDepth = 32;
// The largest X file (and the most a compressed one may unpack to) that is
// read: far above any model or terrain cache a world holds.
constexpr size_t kXMaxFileBytes = size_t(64) << 20;
// The most data objects a file may hold (a model of thousands of parts
// stays well below it; a file of nothing but empty objects cannot make
// millions of them).
constexpr size_t kXMaxObjects = 65536;
// The most numbers one object may hold: those of the largest mesh a model
// may be (its vertex count and vertices, its face count, and per face a
// corner count and the corners: at most two corners a face more than its
// triangles). Any object of more is refused as its numbers are read.
constexpr size_t kXMaxObjectNumbers = 1 + 3 * worldlimits::kModelVertices + 1 + worldlimits::kModelFaces +
                                      worldlimits::kModelTriangles + 2 * worldlimits::kModelFaces;

// Where a reader hands each top-level object as soon as it is read (so that
// a file of many objects is never held whole); false stops the reading.
using XObjectSink = std::function<bool(XObject &)>;

// Why a reader stopped before the end of a file, when it knows: a bound of
// WorldLimits.h the file would pass ("more than 524288 triangles"), or damage
// found as the numbers were read ("a face names vertex 7 of its mesh's 6").
// Both empty for other faults (a bad token, an unclosed brace).
struct XReadStop {
  std::string Bound, Damage;
  bool Stop(std::string bound, std::string damage = {}) {
    Bound = std::move(bound);
    Damage = std::move(damage);
    return false;
  }
};
