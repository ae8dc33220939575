#pragma once
// How much a world may give the 3-D view to draw, in one place. The view
// draws every triangle of the world in every frame, some sixty frames a
// second, and holds each one twice (here, and on the graphics card); a
// world within these bounds draws at that pace on a workstation's graphics.
// Files and peers are held to them as they are read, before the work they
// ask for is done: a model file, however small, that would pass a bound is
// refused (and said so in the event log), never built.

#include <cstddef>
#include <cstdint>
#include <string>

namespace worldlimits {

// Height cells of one seabed grid: 513 by 513 points, the 524,288
// triangles a seabed on screen can use.
constexpr size_t kTerrainCells = size_t(513) * 513;
// Points one terrain text file may list: a point costs about what a
// triangle does to read and place, so as many as the largest model has
// triangles (twice the largest grid's points: soundings may lie several to
// a cell). A file of more is refused as soon as it is past them.
constexpr size_t kTerrainPoints = size_t(2) * 512 * 512;
// Every line of a terrain file is read, blank and header lines as well as
// points, so a file is bounded by its lines and bytes too: twice its points
// in lines (room for a blank or header line beside each point), and 64
// bytes a point (a point of three numbers with six decimals takes about
// 40). A file of more bytes is refused unread, one of more lines as soon
// as it is past them.
constexpr size_t kTerrainLines = 2 * kTerrainPoints;
constexpr size_t kTerrainBytes = 64 * kTerrainPoints;
// Triangles of one model: the largest seabed's.
constexpr size_t kModelTriangles = size_t(2) * 512 * 512;
// Faces of one model: each draws one triangle or more (a face of fewer
// than three corners draws none, and counts all the same).
constexpr size_t kModelFaces = kModelTriangles;
// Vertices, and normals, of one model: three a triangle, none shared.
constexpr size_t kModelVertices = 3 * kModelTriangles;
// Corners of one face (a face of n corners draws n - 2 triangles): far
// beyond the polygons models are made of.
constexpr size_t kFaceCorners = 1024;
// The whole world, every model of both scenes together: four of the
// largest models (a seabed, the sonar's seabed and two more).
constexpr size_t kWorldTriangles = 4 * kModelTriangles;
constexpr size_t kWorldFaces = 4 * kModelFaces;
constexpr size_t kWorldVertices = 4 * kModelVertices;
// Bytes of model and terrain files a world reads (X files unpacked, a
// seabed's grid file too), refused ones as far as they were read: two of
// the largest X files (XObject.h), four times the largest model in its
// binary form. A file larger than what is left is refused before it is
// read. A world that names one hostile file a thousand times reads it
// twice: a second or two of the main thread, not minutes.
constexpr size_t kWorldModelBytes = size_t(128) << 20;
// Particles around the viewer: each is a sprite of its own.
constexpr int kParticles = 2000;
// Textures (the pictures on models, pings and particles), read when the
// world is loaded: a side of at most 2048 pixels, the most the view needs
// across a screen (a larger picture is scaled down to it once, as it is
// read); and the world's textures together decode at most 16,777,216
// pixels (a 4096 x 4096 picture, or four of 2048 x 2048; a JPEG picture is
// decoded at a smaller size where that serves), in at most four passes over
// them (each scan of a progressive JPEG picture is one). The world holds at
// most 64 MB of textures that way (and the view as much again), and reads
// them in a few tenths of a second; a picture that would take the world
// past either is refused before it is decoded, or as soon as its scans
// pass what is left. A picture's decoding may take at most the 64 MB of the
// world's pixels at 32 bits.
constexpr int kTextureSide = 2048;
constexpr int64_t kWorldTexturePixels = int64_t(4096) * 4096;
constexpr int64_t kWorldTextureWork = 4 * kWorldTexturePixels;

// What models hold, counted against the bounds.
struct TModelCount {
  size_t Vertices = 0, Normals = 0, Faces = 0, Triangles = 0;

  TModelCount &operator+=(const TModelCount &o) {
    Vertices += o.Vertices, Normals += o.Normals, Faces += o.Faces, Triangles += o.Triangles;
    return *this;
  }
  TModelCount &operator-=(const TModelCount &o) {
    Vertices -= o.Vertices, Normals -= o.Normals, Faces -= o.Faces, Triangles -= o.Triangles;
    return *this;
  }
  // The bound a model of this count passes ("more than 524288 triangles"),
  // empty when it passes none.
  std::string ModelFault() const;
  // The same for a whole world.
  std::string WorldFault() const;
};

} // namespace worldlimits
