#pragma once
// The data objects of an X model file as its readers hand them to the mesh
// builder: each object's type, its numbers in file order (counts and
// indices as integers, coordinates and colours as floats), its strings and
// its child objects. The binary and the text form give the same tree.

#include <cstdint>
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
