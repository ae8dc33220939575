/*
 * Builds X model files in memory as text, as binary tokens, or repacked into compressed blocks.
 * The two text writers share the helpers for numbers, vectors and face lists, so the format's
 * separators are decided in one place. The binary writer puts its tokens out by hand and takes its
 * numbers unchecked, so it can describe meshes that a TMeshBuilder would not. CompressXFile works
 * on the finished bytes of either kind and needs their 16-byte header intact. Nothing is kept
 * between calls.
 */
#include "XForms.h"

#include "core/base/GccWarnings.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace worldgen {
namespace {

std::string XNumber(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // A float is written with a point, as exporters do.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
void XFaces(std::string &out, const TMeshFaces &faces, bool normals) {
  // The count comes first, then each face as its corner count and indices. A triangle is
  // "3;0,1,2;" followed by "," when another face comes, or by a second ";" when it closes the
  // list.
  out += "  " + std::to_string(faces.size()) + ";\n";
  for (size_t f = 0; f < faces.size(); ++f) {
    const TMeshFace face = faces[f];
    const std::span<const uint32_t> idx = normals ? face.Normals : face.Vertices;
    out += "  " + std::to_string(idx.size()) + ";";
    for (size_t i = 0; i < idx.size(); ++i) out += (i ? "," : "") + std::to_string(idx[i]);
    out += f + 1 < faces.size() ? ";,\n" : ";;\n";
  }
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

void XVectors(std::string &out, const std::vector<TVec3f> &v) {
  // Same separators as XFaces: each number ends in ";", then "," goes between vectors and ";"
  // after the last.
  out += "  " + std::to_string(v.size()) + ";\n";
  for (size_t i = 0; i < v.size(); ++i)
    out += "  " + XNumber(v[i].x) + ";" + XNumber(v[i].y) + ";" + XNumber(v[i].z) + (i + 1 < v.size() ? ";,\n" : ";;\n");
}

} // namespace

std::string TextXFile(const TMeshBuilder &m, const std::vector<float> &frameMatrix) {
  // The first line's 16 characters are the header that CompressXFile recognises and leaves
  // unpacked, so its length and layout must not change.
  std::string out = "xof 0302txt 0032\n// A model written by the world generator.\n"
                    "template Header {\n <3D82AB43-62DA-11cf-AB39-0020AF71E433>\n WORD major;\n WORD minor;\n"
                    " DWORD flags;\n}\n"
                    "template Mesh {\n <3D82AB44-62DA-11cf-AB39-0020AF71E433>\n DWORD nVertices;\n"
                    " array Vector vertices[nVertices];\n DWORD nFaces;\n array MeshFace faces[nFaces];\n [...]\n}\n"
                    "Header {\n 1;\n 0;\n 1;\n}\n";
  out += "Frame Model_Frame {\n FrameTransformMatrix {\n  ";
  const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A matrix of any length but 16, the empty default included, is replaced by the identity.
  const std::vector<float> &matrix = frameMatrix.size() == 16 ? frameMatrix : identity;
  for (size_t i = 0; i < 16; ++i) out += XNumber(matrix[i]) + (i < 15 ? "," : ";;\n");
  out += " }\n Mesh Model_Mesh {\n";
  XVectors(out, m.Vertices);
  XFaces(out, m.Faces, false);
  out += "  MeshNormals {\n";
  XVectors(out, m.Normals);
  // The normals' face list must run parallel to the vertices' list, face by face; both are written
  // from m.Faces, which keeps the order the same.
  XFaces(out, m.Faces, true);
  out += "  }\n";
  // Texture coordinates belong to vertices one to one, so a list of another length is left out.
  if (!m.TexCoords.empty() && m.TexCoords.size() == m.Vertices.size()) {
    out += "  MeshTextureCoords {\n  " + std::to_string(m.TexCoords.size()) + ";\n";
    for (size_t i = 0; i < m.TexCoords.size(); ++i)
      out += "  " + XNumber(m.TexCoords[i][0]) + ";" + XNumber(m.TexCoords[i][1]) +
             (i + 1 < m.TexCoords.size() ? ";,\n" : ";;\n");
    out += "  }\n";
  }
  // One material for the whole mesh: each face has the index 0, so three faces give "0,0,0".
  out += "  MeshMaterialList {\n  1;\n  " + std::to_string(m.Faces.size()) + ";\n  ";
  for (size_t f = 0; f < m.Faces.size(); ++f) out += f + 1 < m.Faces.size() ? "0," : "0";
  // After the face colour come the specular power, the specular colour and the emissive colour,
  // all zero, so only the face colour counts.
  out += ";;\n  Material Model_Material {\n   " + XNumber(m.Colour.R) + ";" + XNumber(m.Colour.G) + ";" +
         XNumber(m.Colour.B) + ";" + XNumber(m.Colour.A) + ";;\n   0.0;\n   0.0;0.0;0.0;;\n   0.0;0.0;0.0;;\n";
  if (!m.TextureName.empty()) out += "   TextureFilename {\n    \"" + m.TextureName + "\";\n   }\n";
  out += "  }\n  }\n }\n}\n";
  return out;
}

std::string TextXMeshes(const TMeshBuilder &m, size_t copies) {
  // The mesh is formatted once and then appended, so many copies cost little more than copying
  // memory. The meshes carry no names, so the copies cannot clash; zero copies leave just the
  // header line.
  std::string mesh = "Mesh {\n";
  XVectors(mesh, m.Vertices);
  XFaces(mesh, m.Faces, false);
  if (!m.Normals.empty()) {
    mesh += " MeshNormals {\n";
    XVectors(mesh, m.Normals);
    XFaces(mesh, m.Faces, true);
    mesh += " }\n";
  }
  mesh += "}\n";
  std::string out = "xof 0302txt 0032\n";
  out.reserve(out.size() + mesh.size() * copies);
  for (size_t i = 0; i < copies; ++i) out += mesh;
  return out;
}

TMeshBuilder Octahedron() {
  TMeshBuilder m;
  m.Vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // Each face takes one vertex from each pair of opposite ones, 2 × 2 × 2 = 8 faces, from (0, 2,
  // 4) to (1, 3, 5).
  for (uint32_t x : {0u, 1u})
    for (uint32_t y : {2u, 3u})
      for (uint32_t z : {4u, 5u}) m.Faces.Add({x, y, z}, {});
  return m;
}

// Appending to the small vector trips a false GCC 12 warning
// (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::vector<uint8_t> BinaryXMesh(uint32_t vertices, const std::vector<uint32_t> &faceList) {
  std::vector<uint8_t> out;
  // Numbers go out as they lie in memory, so the host must be little-endian, as the format is.
  const auto raw = [&out](const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    out.insert(out.end(), b, b + n);
  };
  const auto word = [&raw](uint16_t v) { raw(&v, 2); };
  const auto dword = [&raw](uint32_t v) { raw(&v, 4); };
  raw("xof 0302bin 0032", 16);
  word(1); // a name: the object's type
  dword(4);
  raw("Mesh", 4);
  word(10); // {
  // An integer list is its token, a count, then that many numbers; the vertex count is a list of
  // one.
  word(6);  // the vertex count
  dword(1);
  dword(vertices);
  word(7); // the vertices
  // The count is of floats, not vertices: 2 vertices give 6 floats and 24 zero bytes, which read
  // as coordinates of 0.
  dword(3 * vertices);
  out.resize(out.size() + size_t(12) * vertices, 0);
  word(6); // the faces
  // This is the length of the list, not the number of faces: a single triangle, {1, 3, 0, 1, 2},
  // gives 5.
  dword(uint32_t(faceList.size()));
  raw(faceList.data(), faceList.size() * 4);
  word(11); // }
  return out;
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

std::vector<uint8_t> CompressXFile(const std::vector<uint8_t> &file, size_t blockBytes) {
  // 32768 is both the largest MSZIP block and the farthest that deflate can refer back.
  if (file.size() < 16 || blockBytes == 0 || blockBytes > 32768) throw std::invalid_argument("not an X file");
  std::vector<uint8_t> out(file.begin(), file.begin() + 16);
  if (std::memcmp(out.data() + 8, "txt ", 4) == 0)
    std::memcpy(out.data() + 8, "tzip", 4);
  else if (std::memcmp(out.data() + 8, "bin ", 4) == 0)
    std::memcpy(out.data() + 8, "bzip", 4);
  else
    throw std::invalid_argument("neither a text nor a binary X file");
  const auto put16 = [&out](size_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  // The unpacked size, header included, as 32 bits with the low half first: 70000 is 0x11170 and
  // gives the bytes 70 11 01 00.
  put16(file.size());
  put16(file.size() >> 16);
  for (size_t at = 16; at < file.size(); at += blockBytes) {
    const size_t n = std::min(blockBytes, file.size() - at);
    z_stream z{};
    // Negative window bits give raw deflate data, without zlib's own header and checksum.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflate");
    // Each block may refer back into the block before it (32 KB, but for
    // the first).
    const size_t reach = at > 16 ? blockBytes : 0;
    // Only the last block can be short, so the one before is always full and the dictionary never
    // reaches into the header. For 40000 bytes in blocks of 32768, the second block starts at
    // 32784 and its dictionary at 16.
    if (reach > 0) deflateSetDictionary(&z, file.data() + at - reach, uInt(reach));
    // With room for the worst case, a single deflate call can finish the block.
    std::vector<uint8_t> packed(deflateBound(&z, uLong(n)) + 16);
    z.next_in = const_cast<Bytef *>(file.data() + at);
    z.avail_in = uInt(n);
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);
    put16(n);
    // The packed size counts the two signature bytes "CK" that follow it.
    put16(packed.size() + 2);
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

} // namespace worldgen
