#include "video/world/XFile.h"

#include "video/world/WorldLimits.h"
#include "video/world/XCompressed.h"
#include "video/world/XObject.h"
#include "video/world/XTextReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

enum XToken : uint16_t {
  xtName = 1,
  xtString = 2,
  xtInteger = 3,
  xtGuid = 5,
  xtIntegerList = 6,
  xtFloatList = 7,
  xtOBrace = 10,
  xtCBrace = 11,
  xtSemicolon = 20,
  xtTemplate = 31,
};

class XWriter {
public:
  std::vector<uint8_t> Bytes;
  void Word(uint16_t v) { Raw(&v, 2); }
  void DWord(uint32_t v) { Raw(&v, 4); }
  void Name(const std::string &s) {
    Word(xtName);
    DWord(uint32_t(s.size()));
    Raw(s.data(), s.size());
  }
  void String(const std::string &s) {
    Word(xtString);
    DWord(uint32_t(s.size()));
    Raw(s.data(), s.size());
    Word(xtSemicolon);
  }
  void Open(const std::string &type) {
    Name(type);
    Word(xtOBrace);
  }
  void Close() { Word(xtCBrace); }
  void Ints(const std::vector<uint32_t> &v) {
    Word(xtIntegerList);
    DWord(uint32_t(v.size()));
    for (uint32_t i : v) DWord(i);
  }
  void Floats(const std::vector<float> &v) {
    Word(xtFloatList);
    DWord(uint32_t(v.size()));
    for (float f : v) Raw(&f, 4);
  }

private:
  void Raw(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    Bytes.insert(Bytes.end(), b, b + n);
  }
};

std::vector<uint32_t> FaceInts(const std::vector<TMeshFace> &faces, bool normals) {
  std::vector<uint32_t> v{uint32_t(faces.size())};
  for (const TMeshFace &f : faces) {
    const auto &idx = normals ? f.Normals : f.Vertices;
    v.push_back(uint32_t(idx.size()));
    v.insert(v.end(), idx.begin(), idx.end());
  }
  return v;
}

std::vector<float> Triples(const std::vector<TVec3f> &v) {
  std::vector<float> f;
  f.reserve(v.size() * 3);
  for (const TVec3f &p : v) f.insert(f.end(), {p.x, p.y, p.z});
  return f;
}

// --- Reading ---

class XReader {
public:
  XReader(const uint8_t *data, size_t size, bool doubles) : p_(data), end_(data + size), doubles_(doubles) {}

  // The file's top-level objects; false on any malformed token.
  bool ReadAll(std::vector<XObject> &out) {
    while (p_ < end_) {
      uint16_t tok = 0;
      if (!Word(tok)) return false;
      if (tok == xtTemplate) {
        if (!SkipTemplate()) return false;
      } else if (tok == xtName) {
        XObject o;
        if (!Object(o, 0)) return false;
        out.push_back(std::move(o));
      } else if (tok == xtOBrace || tok == xtCBrace || tok == xtSemicolon) {
        // stray punctuation between objects
      } else {
        return false;
      }
    }
    return true;
  }

private:

  bool Word(uint16_t &v) { return Raw(&v, 2); }
  bool DWord(uint32_t &v) { return Raw(&v, 4); }
  bool Raw(void *out, size_t n) {
    if (size_t(end_ - p_) < n) return false;
    if (n) std::memcpy(out, p_, n);
    p_ += n;
    return true;
  }
  bool Text(std::string &s) {
    uint32_t n = 0;
    if (!DWord(n) || size_t(end_ - p_) < n) return false;
    s.assign(reinterpret_cast<const char *>(p_), n);
    p_ += n;
    return true;
  }
  bool SkipTemplate() {
    // A template's body is skipped up to its closing brace; each data
    // token's payload is stepped over whole.
    int depth = 0;
    while (p_ < end_) {
      uint16_t tok = 0;
      if (!Word(tok)) return false;
      if (!SkipPayload(tok)) return false;
      if (tok == xtOBrace) ++depth;
      if (tok == xtCBrace && --depth <= 0) return true;
    }
    return false;
  }
  bool SkipPayload(uint16_t tok) {
    uint32_t n = 0;
    switch (tok) {
    case xtName:
    case xtString: {
      std::string s;
      return Text(s) && (tok != xtString || Word(n16_));
    }
    case xtInteger:
      return DWord(n);
    case xtGuid:
      return Skip(16);
    case xtIntegerList:
      return DWord(n) && Skip(size_t(n) * 4);
    case xtFloatList:
      return DWord(n) && Skip(size_t(n) * (doubles_ ? 8 : 4));
    default:
      return true;
    }
  }
  bool Skip(size_t n) {
    if (size_t(end_ - p_) < n) return false;
    p_ += n;
    return true;
  }

  // After the object's type name: an optional instance name and GUID, the
  // opening brace, data and child objects, the closing brace.
  bool Object(XObject &o, int depth) {
    if (depth > kXMaxDepth || ++objects_ > kXMaxObjects || !Text(o.Type)) return false;
    for (;;) {
      uint16_t tok = 0;
      if (!Word(tok)) return false;
      if (tok == xtOBrace) break;
      if (tok == xtName) {
        std::string instance;
        if (!Text(instance)) return false;
      } else if (tok == xtGuid) {
        if (!Skip(16)) return false;
      } else {
        return false;
      }
    }
    for (;;) {
      uint16_t tok = 0;
      if (!Word(tok)) return false;
      uint32_t n = 0;
      switch (tok) {
      case xtCBrace:
        return true;
      case xtName: {
        XObject child;
        if (!Object(child, depth + 1)) return false;
        o.Children.push_back(std::move(child));
        break;
      }
      case xtOBrace: // a reference to a named object: { name }
        if (!SkipReference()) return false;
        break;
      case xtInteger:
        if (!DWord(n)) return false;
        o.Ints.push_back(n);
        break;
      case xtIntegerList: {
        // Lists are taken whole: a model's lists are millions of numbers.
        if (!DWord(n) || size_t(end_ - p_) / 4 < n) return false;
        const size_t at = o.Ints.size();
        o.Ints.resize(at + n);
        Raw(o.Ints.data() + at, size_t(n) * 4);
        break;
      }
      case xtFloatList: {
        if (!DWord(n) || size_t(end_ - p_) / (doubles_ ? 8 : 4) < n) return false;
        const size_t at = o.Floats.size();
        o.Floats.resize(at + n);
        if (!doubles_) {
          Raw(o.Floats.data() + at, size_t(n) * 4);
          break;
        }
        for (uint32_t i = 0; i < n; ++i) {
          double d = 0;
          Raw(&d, 8);
          o.Floats[at + i] = float(d);
        }
        break;
      }
      case xtString: {
        std::string s;
        if (!Text(s) || !Word(n16_)) return false;
        o.Strings.push_back(std::move(s));
        break;
      }
      case xtGuid:
        if (!Skip(16)) return false;
        break;
      default:
        if (tok < 10 || tok > 60) return false; // punctuation and type words carry nothing
        break;
      }
    }
  }
  bool SkipReference() {
    for (;;) {
      uint16_t tok = 0;
      if (!Word(tok)) return false;
      if (tok == xtCBrace) return true;
      if (!SkipPayload(tok)) return false;
    }
  }

  const uint8_t *p_, *end_;
  bool doubles_;
  uint16_t n16_ = 0;
  size_t objects_ = 0;
};

struct XMatrix {
  float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Row vectors, as the format keeps them: v' = v M.
  TVec3f Point(TVec3f v) const {
    return {v.x * M[0] + v.y * M[4] + v.z * M[8] + M[12], v.x * M[1] + v.y * M[5] + v.z * M[9] + M[13],
            v.x * M[2] + v.y * M[6] + v.z * M[10] + M[14]};
  }
  TVec3f Dir(TVec3f v) const {
    return Normalised({v.x * M[0] + v.y * M[4] + v.z * M[8], v.x * M[1] + v.y * M[5] + v.z * M[9],
                       v.x * M[2] + v.y * M[6] + v.z * M[10]});
  }
  XMatrix Times(const XMatrix &b) const {
    XMatrix r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += M[i * 4 + k] * b.M[k * 4 + j];
        r.M[i * 4 + j] = s;
      }
    return r;
  }
};

// What the meshes of a file read so far hold, and why a file is refused
// when one of them would pass a bound (WorldLimits.h).
struct XModelCount {
  worldlimits::TModelCount Count;
  std::string Fault;
  bool Refuse(std::string why) {
    Fault = std::move(why);
    return false;
  }
};

// Faces from ints at `at`: a count, then per face a corner count and the
// indices, each below `limit`. The list is walked first without copying
// anything: its faces and triangles count against the model's bounds, so
// that a file that would pass one is refused before any of it is built.
// With `match`, the faces are a mesh's normal faces: as many as it has
// faces, each of as many corners.
bool ReadFaces(const std::vector<uint32_t> &ints, size_t at, uint32_t limit, std::vector<std::vector<uint32_t>> &faces,
               XModelCount &model, const std::vector<TMeshFace> *match = nullptr) {
  if (at >= ints.size()) return false;
  const uint32_t n = ints[at++];
  if (n > ints.size() - at || (match && n != match->size())) return false;
  worldlimits::TModelCount count = model.Count;
  if (!match) {
    count.Faces += n;
    if (std::string fault = count.ModelFault(); !fault.empty()) return model.Refuse(std::move(fault));
  }
  size_t end = at;
  for (uint32_t f = 0; f < n; ++f) {
    if (end >= ints.size()) return false;
    const uint32_t corners = ints[end++];
    if (corners > ints.size() - end || (match && corners != (*match)[f].Vertices.size())) return false;
    if (corners > worldlimits::kFaceCorners)
      return model.Refuse("a face of more than " + std::to_string(worldlimits::kFaceCorners) + " corners");
    if (!match && corners >= 3) {
      count.Triangles += corners - 2;
      if (std::string fault = count.ModelFault(); !fault.empty()) return model.Refuse(std::move(fault));
    }
    for (size_t i = end; i < end + corners; ++i)
      if (ints[i] >= limit) return false;
    end += corners;
  }
  faces.clear();
  faces.reserve(n);
  for (uint32_t f = 0; f < n; ++f) {
    const uint32_t corners = ints[at++];
    faces.emplace_back(ints.begin() + long(at), ints.begin() + long(at + corners));
    at += corners;
  }
  model.Count = count;
  return true;
}

// Vertices or normals to be read, against the bounds.
bool CountPoints(uint32_t n, size_t worldlimits::TModelCount::*what, XModelCount &model) {
  worldlimits::TModelCount count = model.Count;
  count.*what += n;
  if (const std::string fault = count.ModelFault(); !fault.empty()) return model.Refuse(fault);
  model.Count = count;
  return true;
}

bool ReadMaterial(const XObject &m, TColourRGBA &colour, std::string &texture) {
  if (m.Floats.size() < 4) return false;
  colour = {m.Floats[0], m.Floats[1], m.Floats[2], m.Floats[3]};
  for (const XObject &c : m.Children)
    if ((c.Type == "TextureFilename" || c.Type == "TextureFileName") && !c.Strings.empty()) texture = c.Strings[0];
  return true;
}

bool ReadMesh(const XObject &o, const XMatrix &m, TMeshBuilder &out, bool &haveMaterial, XModelCount &model) {
  TMeshBuilder mesh;
  if (o.Ints.empty()) return false;
  const uint32_t nv = o.Ints[0];
  if (nv > o.Floats.size() / 3 || !CountPoints(nv, &worldlimits::TModelCount::Vertices, model)) return false;
  for (uint32_t i = 0; i < nv; ++i)
    mesh.Vertices.push_back(m.Point({o.Floats[i * 3], o.Floats[i * 3 + 1], o.Floats[i * 3 + 2]}));
  std::vector<std::vector<uint32_t>> faces, normalFaces;
  if (!ReadFaces(o.Ints, 1, nv, faces, model)) return false;
  mesh.Faces.reserve(faces.size());
  for (auto &f : faces) mesh.Faces.push_back({std::move(f), {}});
  for (const XObject &c : o.Children) {
    if (c.Type == "MeshNormals") {
      if (c.Ints.empty() || c.Ints[0] > c.Floats.size() / 3) return false;
      const uint32_t nn = c.Ints[0];
      if (!CountPoints(nn, &worldlimits::TModelCount::Normals, model)) return false;
      for (uint32_t i = 0; i < nn; ++i)
        mesh.Normals.push_back(m.Dir({c.Floats[i * 3], c.Floats[i * 3 + 1], c.Floats[i * 3 + 2]}));
      if (!ReadFaces(c.Ints, 1, nn, normalFaces, model, &mesh.Faces)) return false;
      for (size_t f = 0; f < normalFaces.size(); ++f) mesh.Faces[f].Normals = std::move(normalFaces[f]);
    } else if (c.Type == "MeshTextureCoords") {
      if (c.Ints.empty() || c.Ints[0] != nv || c.Floats.size() / 2 < nv) return false;
      for (uint32_t i = 0; i < nv; ++i) mesh.TexCoords.push_back({c.Floats[i * 2], c.Floats[i * 2 + 1]});
    } else if (c.Type == "MeshMaterialList" && !haveMaterial) {
      for (const XObject &mat : c.Children)
        if (mat.Type == "Material" && ReadMaterial(mat, out.Colour, out.TextureName)) {
          haveMaterial = true;
          break;
        }
    }
  }
  // Faces without normals of their own fall back to the face's plane (a
  // face of fewer than three corners, which draws nothing, to straight up).
  const auto lacking =
      std::count_if(mesh.Faces.begin(), mesh.Faces.end(), [](const TMeshFace &f) { return f.Normals.empty(); });
  if (!CountPoints(uint32_t(lacking), &worldlimits::TModelCount::Normals, model)) return false;
  for (TMeshFace &f : mesh.Faces) {
    if (!f.Normals.empty()) continue;
    TVec3f n{0, 1, 0};
    if (f.Vertices.size() >= 3) {
      const TVec3f a = mesh.Vertices[f.Vertices[0]], b = mesh.Vertices[f.Vertices[1]], c = mesh.Vertices[f.Vertices[2]];
      n = Normalised(Cross(b - a, c - a));
    }
    mesh.Normals.push_back(n);
    f.Normals.assign(f.Vertices.size(), uint32_t(mesh.Normals.size() - 1));
  }
  out.Append(std::move(mesh));
  return true;
}

bool Walk(const XObject &o, const XMatrix &parent, TMeshBuilder &out, bool &haveMaterial, int &meshes,
          XModelCount &model) {
  if (o.Type == "Mesh") {
    if (!ReadMesh(o, parent, out, haveMaterial, model)) return false;
    ++meshes;
    return true;
  }
  if (o.Type == "Material" && !haveMaterial) {
    haveMaterial = ReadMaterial(o, out.Colour, out.TextureName);
    return true;
  }
  if (o.Type != "Frame") return true;
  XMatrix m;
  for (const XObject &c : o.Children)
    if (c.Type == "FrameTransformMatrix" && c.Floats.size() >= 16) std::memcpy(m.M, c.Floats.data(), sizeof m.M);
  const XMatrix world = m.Times(parent);
  for (const XObject &c : o.Children)
    if (!Walk(c, world, out, haveMaterial, meshes, model)) return false;
  return true;
}

} // namespace

std::vector<uint8_t> WriteXFile(const TMeshBuilder &mesh) {
  XWriter w;
  static constexpr char kHeader[] = "xof 0302bin 0032";
  w.Bytes.assign(kHeader, kHeader + 16);
  w.Open("Mesh");
  w.Ints({uint32_t(mesh.Vertices.size())});
  w.Floats(Triples(mesh.Vertices));
  w.Ints(FaceInts(mesh.Faces, false));
  w.Open("MeshNormals");
  w.Ints({uint32_t(mesh.Normals.size())});
  w.Floats(Triples(mesh.Normals));
  w.Ints(FaceInts(mesh.Faces, true));
  w.Close();
  if (!mesh.TexCoords.empty() && mesh.TexCoords.size() == mesh.Vertices.size()) {
    w.Open("MeshTextureCoords");
    w.Ints({uint32_t(mesh.TexCoords.size())});
    std::vector<float> uv;
    for (const auto &t : mesh.TexCoords) uv.insert(uv.end(), {t[0], t[1]});
    w.Floats(uv);
    w.Close();
  }
  w.Open("MeshMaterialList");
  std::vector<uint32_t> list{1, uint32_t(mesh.Faces.size())};
  list.resize(2 + mesh.Faces.size(), 0);
  w.Ints(list);
  w.Open("Material");
  const TColourRGBA &c = mesh.Colour;
  w.Floats({c.R, c.G, c.B, c.A, 0, 0, 0, 0, 0, 0, 0});
  if (!mesh.TextureName.empty()) {
    w.Open("TextureFilename");
    w.String(mesh.TextureName);
    w.Close();
  }
  w.Close();
  w.Close();
  w.Close();
  return std::move(w.Bytes);
}

bool ReadXFile(const uint8_t *data, size_t size, TMeshBuilder &mesh, TXRead *read) {
  mesh.Clear();
  if (read) *read = {};
  // "xof ", the version (0302 or 0303), the form and the size of floats.
  if (size < 16 || size > kXMaxFileBytes || std::memcmp(data, "xof 030", 7) != 0 || (data[7] != '2' && data[7] != '3'))
    return false;
  const std::string form(reinterpret_cast<const char *>(data) + 8, 4);
  const bool doubles = std::memcmp(data + 12, "0064", 4) == 0;
  if (!doubles && std::memcmp(data + 12, "0032", 4) != 0) return false;
  std::vector<uint8_t> unpacked;
  const uint8_t *body = data + 16;
  size_t bodySize = size - 16;
  if (read) read->Bytes = size;
  if (form == "tzip" || form == "bzip") {
    size_t inflated = 0;
    const bool ok = InflateXBlocks(body, bodySize, unpacked, &inflated);
    if (read) read->Bytes = std::max(size, 16 + inflated);
    if (!ok) return false;
    body = unpacked.data();
    bodySize = unpacked.size();
  } else if (form != "txt " && form != "bin ") {
    return false;
  }
  std::vector<XObject> objects;
  const bool text = form == "txt " || form == "tzip";
  if (text ? !ReadXText(std::string_view(reinterpret_cast<const char *>(body), bodySize), objects)
           : !XReader(body, bodySize, doubles).ReadAll(objects))
    return false;
  bool haveMaterial = false;
  int meshes = 0;
  XModelCount model;
  for (const XObject &o : objects)
    if (!Walk(o, XMatrix{}, mesh, haveMaterial, meshes, model)) {
      mesh.Clear();
      if (read) read->Refusal = model.Fault;
      return false;
    }
  return meshes > 0;
}

bool SaveXFile(const std::string &fileName, const TMeshBuilder &mesh) {
  const std::vector<uint8_t> bytes = WriteXFile(mesh);
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

bool LoadXFile(const std::string &fileName, TMeshBuilder &mesh, TXRead *read) {
  if (read) *read = {};
  std::ifstream in(fileName, std::ios::binary);
  std::error_code ec;
  if (!in || std::filesystem::file_size(fileName, ec) > kXMaxFileBytes || ec) {
    mesh.Clear();
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadXFile(bytes.data(), bytes.size(), mesh, read);
}
