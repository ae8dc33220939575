#pragma once
// The text form of X model files ("xof 0302txt 0032"): templates are
// skipped, data objects (an optional name and GUID, then their members and
// child objects between braces) become the same objects the binary form
// gives. Numbers carry no type in text, so the counts and indices of the
// objects the world reads (meshes, their normals, texture coordinates and
// material lists) are told from coordinates by where they stand, as the
// standard templates lay them out; the numbers of objects the world does
// not read are checked and dropped.

#include "video/world/XCompressed.h"
#include "video/world/XObject.h"

#include <string_view>

// The objects of text (the file after its 16-byte header), each top-level
// one handed to `each` as soon as it is read; false when `each` answers
// false, and for
// anything malformed (an unknown character, an unclosed brace or string, a
// count or index that is not a whole number from 0 to 4294967295), and,
// with `stop` saying why, as soon as a count passes a bound of a model, an
// index lies past its list, a counted object holds more numbers than its
// counts give or any object more than kXMaxObjectNumbers.
bool ReadXText(std::string_view text, const XObjectSink &each, XReadStop *stop = nullptr);
// The same for the compressed text form, unpacked as it is read: a file
// stopped early is unpacked no further; false too when the unpacking fails.
bool ReadXText(TXUnpacker &packed, const XObjectSink &each, XReadStop *stop = nullptr);
