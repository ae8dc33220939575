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

// A text or binary X file in its compressed form ("tzip" or "bzip"), in
// blocks of blockBytes (at most 32768).
std::vector<uint8_t> CompressXFile(const std::vector<uint8_t> &file, size_t blockBytes = 32768);

} // namespace worldgen
