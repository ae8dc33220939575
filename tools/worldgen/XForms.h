#pragma once
// The other forms of X model files, for fixtures: a model written as text
// the way exporters write it (templates, named objects, one number list
// per line), and any X file packed into its compressed form (MSZIP blocks
// of at most 32 KB, each referring back into the block before it).

#include "video/world/MeshBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace worldgen {

// The mesh as a text X file ("xof 0302txt 0032") inside a frame with the
// given transform (16 floats, row vectors as the format keeps them);
// numbers are written so that they read back to the same floats.
std::string TextXFile(const TMeshBuilder &mesh, const std::vector<float> &frameMatrix = {});

// A text X file of `copies` top-level meshes, each the mesh's vertices
// and faces (and its normals when it has them), as a file of many small
// parts holds them: a few kilobytes packed for tens of thousands of meshes.
std::string TextXMeshes(const TMeshBuilder &mesh, size_t copies);

// A small closed mesh of eight triangles (an octahedron of six vertices,
// no normals): the part the files above repeat.
TMeshBuilder Octahedron();

// A binary X file ("xof 0302bin 0032") of one mesh given by its numbers as
// they stand in the file: the vertex count (each vertex at the origin) and
// the face list (a count, then per face a corner count and the indices).
// For fixtures the writer above cannot make: models of any size, faces of
// any number of corners, lists that say more or less than they hold.
std::vector<uint8_t> BinaryXMesh(uint32_t vertices, const std::vector<uint32_t> &faceList);

// A text or binary X file in its compressed form ("tzip" or "bzip"), in
// blocks of blockBytes (at most 32768).
std::vector<uint8_t> CompressXFile(const std::vector<uint8_t> &file, size_t blockBytes = 32768);

} // namespace worldgen
