#pragma once
// Models in the X format. Written in its binary form ("xof 0302bin 0032"):
// the cache the world writes beside a terrain or model file so that the
// next load skips the text passes, and the form of the world's own model
// files. Read in all its forms: binary (32- or 64-bit floats), text
// ("txt "), and either of them compressed ("bzip", "tzip").
//
// Written: one mesh with its normals, texture coordinates (when it has
// them) and one material with its colour and texture name. Read: every mesh
// of the file, inside frames too (their transforms applied), merged into
// one builder; the first material gives the colour and texture.

#include "video/world/MeshBuilder.h"
#include "video/world/XObject.h"

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> WriteXFile(const TMeshBuilder &mesh);
// What a read found besides the model: why a well-formed file was refused
// (the bound of WorldLimits.h it passes: "more than 524288 triangles"),
// what damage stopped the read where that was found as the file was read
// ("a face names vertex 7 of its Mesh's 6"), and how many bytes it read,
// unpacked.
// Larger: the file, packed or unpacked, is larger than the read may take
// (refused before it is read, or as soon as its unpacking passes that).
struct TXRead {
  std::string Refusal, Damage;
  size_t Bytes = 0;
  bool Larger = false;
};

// False (mesh emptied) for anything that is not a well-formed X file whose
// indices all lie within their arrays, or that is larger than maxBytes (at
// most kXMaxFileBytes, XObject.h) packed or unpacked, or whose model would
// pass a bound of WorldLimits.h (refused as it is read, before it is built).
bool ReadXFile(const uint8_t *data, size_t size, TMeshBuilder &mesh, TXRead *read = nullptr,
               size_t maxBytes = kXMaxFileBytes);

bool SaveXFile(const std::string &fileName, const TMeshBuilder &mesh);
// The same from a file, refused unread when it is larger than maxBytes.
bool LoadXFile(const std::string &fileName, TMeshBuilder &mesh, TXRead *read = nullptr,
               size_t maxBytes = kXMaxFileBytes);
