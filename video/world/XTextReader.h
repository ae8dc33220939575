#pragma once
// The text form of X model files ("xof 0302txt 0032"): templates are
// skipped, data objects (an optional name and GUID, then their members and
// child objects between braces) become the same objects the binary form
// gives. Numbers carry no type in text, so the counts and indices of the
// objects the world reads (meshes, their normals, texture coordinates and
// material lists) are told from coordinates by where they stand, as the
// standard templates lay them out; elsewhere a number without a point or an
// exponent is an integer.

#include "video/world/XObject.h"

#include <string_view>

// The objects of text (the file after its 16-byte header); false for
// anything malformed (an unknown character, an unclosed brace or string, a
// count or index that is not a whole number from 0 to 4294967295).
bool ReadXText(std::string_view text, std::vector<XObject> &out);
