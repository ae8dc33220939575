#include "video/world/XFile.h"

#include "video/world/WorldLimits.h"
#include "video/world/XCompressed.h"
#include "video/world/XObject.h"
#include "video/world/XTextReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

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
  // Lists whole, as they lie in memory (the format's little-endian words,
  // as every other word here): a terrain's are millions of numbers.
  void Ints(const std::vector<uint32_t> &v) {
    Word(xtIntegerList);
    DWord(uint32_t(v.size()));
    Raw(v.data(), v.size() * 4);
  }
  void Floats(const std::vector<float> &v) {
    Word(xtFloatList);
    DWord(uint32_t(v.size()));
    Raw(v.data(), v.size() * 4);
  }
  // Points as three floats each.
  void Triples(const std::vector<TVec3f> &v) {
    static_assert(sizeof(TVec3f) == 3 * sizeof(float));
    Word(xtFloatList);
    DWord(uint32_t(v.size() * 3));
    Raw(v.data(), v.size() * sizeof(TVec3f));
  }

private:
  void Raw(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    Bytes.insert(Bytes.end(), b, b + n);
  }
};

std::vector<uint32_t> FaceInts(const TMeshFaces &faces, bool normals) {
  // Sized once and filled in place: a terrain's faces are half a million.
  std::vector<uint32_t> v(1 + faces.size() + faces.CornerVertices().size());
  v[0] = uint32_t(faces.size());
  size_t at = 1;
  for (const TMeshFace f : faces) {
    const std::span<const uint32_t> idx = normals ? f.Normals : f.Vertices;
    v[at++] = uint32_t(f.Vertices.size());
    // A face without normals of its own is written with normal 0 at each
    // corner, as many as it has vertices.
    if (normals && idx.size() != f.Vertices.size())
      std::fill_n(v.begin() + std::ptrdiff_t(at), f.Vertices.size(), 0u);
    else
      std::copy(idx.begin(), idx.end(), v.begin() + std::ptrdiff_t(at));
    at += f.Vertices.size();
  }
  return v;
}

// --- Reading ---

class XReader {
public:
  XReader(const uint8_t *data, size_t size, bool doubles, XReadStop &stop)
      : p_(data), end_(data + size), doubles_(doubles), stop_(stop) {}

  // The file's top-level objects, each handed on as soon as it is read;
  // false on any malformed token, or when `each` answers false.
  bool ReadAll(const XObjectSink &each) {
    while (p_ < end_) {
      uint16_t tok = 0;
      if (!Word(tok)) return false;
      if (tok == xtTemplate) {
        if (!SkipTemplate()) return false;
      } else if (tok == xtName) {
        XObject o;
        if (!Object(o, 0)) return false;
        if (!each(o)) return false;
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
        if (!DWord(n) || !Counts(o, &n, 1) || !Numbers(o, 1)) return false;
        o.Ints.push_back(n);
        break;
      case xtIntegerList: {
        // Lists are taken whole: a model's lists are millions of numbers.
        if (!DWord(n) || size_t(end_ - p_) / 4 < n || !Counts(o, p_, n) || !Numbers(o, n)) return false;
        const size_t at = o.Ints.size();
        o.Ints.resize(at + n);
        Raw(o.Ints.data() + at, size_t(n) * 4);
        break;
      }
      case xtFloatList: {
        if (!DWord(n) || size_t(end_ - p_) / (doubles_ ? 8 : 4) < n || !Numbers(o, n)) return false;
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
  // The counts at the head of a mesh's (or its normals') integers, its
  // points and its faces, against the bounds of a model before the rest
  // of its numbers are taken.
  bool Counts(const XObject &o, const void *ints, uint32_t n) {
    if (n == 0 || (o.Type != "Mesh" && o.Type != "MeshNormals") || o.Ints.size() > 1) return true;
    uint32_t first = 0;
    std::memcpy(&first, ints, 4);
    if (o.Ints.empty() && first > worldlimits::kModelVertices)
      return stop_.Stop("more than " + std::to_string(worldlimits::kModelVertices) +
                        (o.Type == "Mesh" ? " vertices" : " normals"));
    if (o.Ints.size() == 1 && first > worldlimits::kModelFaces)
      return stop_.Stop("more than " + std::to_string(worldlimits::kModelFaces) + " faces");
    return true;
  }
  // n more numbers for the object, against kXMaxObjectNumbers.
  bool Numbers(const XObject &o, uint32_t n) {
    if (o.Ints.size() + o.Floats.size() + n <= kXMaxObjectNumbers) return true;
    return stop_.Stop("an object of more than " + std::to_string(kXMaxObjectNumbers) + " numbers");
  }

  const uint8_t *p_, *end_;
  bool doubles_;
  XReadStop &stop_;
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
// Damage: what is wrong with an object the model is built from, as the
// text reader says it of the same damage as it reads ("a face names vertex
// 7 of its Mesh's 6"), so that every form of a file gives one reason.
struct XModelCount {
  worldlimits::TModelCount Count;
  std::string Fault, Damage;
  bool Refuse(std::string why) {
    Fault = std::move(why);
    return false;
  }
  bool Damaged(std::string what) {
    Damage = std::move(what);
    return false;
  }
  bool Short(const std::string &type) { return Damaged(type + " holds fewer numbers than its counts give"); }
};

// Faces from ints at `at`: a count, then per face a corner count and the
// indices, each below `limit`. The list is walked first without copying
// anything: its faces and triangles count against the model's bounds, so
// that a file that would pass one is refused before any of it is built.
// The faces go into `faces`, `base` added to each index; or, with
// `normals`, the list is the normal faces of the mesh whose faces begin at
// `first` (as many faces, each of as many corners), whose indices become
// the normal of each of their corners.
bool ReadFaces(const std::vector<uint32_t> &ints, size_t at, uint32_t limit, XModelCount &model, TMeshFaces &faces,
               uint32_t base, bool normals = false, size_t first = 0) {
  const std::string type = normals ? "MeshNormals" : "Mesh";
  if (at >= ints.size()) return model.Short(type);
  const uint32_t n = ints[at++];
  if (n > ints.size() - at) return model.Short(type);
  if (normals && n != faces.size() - first) return false;
  worldlimits::TModelCount count = model.Count;
  if (!normals) {
    count.Faces += n;
    if (count.Faces > worldlimits::kModelFaces) return model.Refuse(count.ModelFault());
  }
  size_t end = at, corners = 0;
  for (uint32_t f = 0; f < n; ++f) {
    if (end >= ints.size()) return model.Short(type);
    const uint32_t c = ints[end++];
    if (c > worldlimits::kFaceCorners)
      return model.Refuse("a face of more than " + std::to_string(worldlimits::kFaceCorners) + " corners");
    if (c > ints.size() - end) return model.Short(type);
    if (normals && c != faces.Corners(first + f)) return false;
    if (!normals && c >= 3 && (count.Triangles += c - 2) > worldlimits::kModelTriangles)
      return model.Refuse(count.ModelFault());
    for (size_t i = end; i < end + c; ++i)
      if (ints[i] >= limit)
        return model.Damaged("a face names " + std::string(normals ? "normal " : "vertex ") + std::to_string(ints[i]) +
                             " of its " + type + "'s " + std::to_string(limit));
    end += c;
    corners += c;
  }
  // Room made for the first part only: the lists of a model of many parts
  // grow as lists do (never to the exact size a part needs, which would
  // move every face already read at each part).
  if (!normals && faces.empty()) faces.reserve(n, corners);
  for (uint32_t f = 0; f < n; ++f) {
    const uint32_t c = ints[at++];
    const std::span<const uint32_t> indices(ints.data() + at, c);
    if (normals ? !faces.AddNormals(indices, base) : (faces.Add(indices, {}, base), false)) return false;
    at += c;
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

// An object's numbers, once taken into the model, are let go at once: the
// model and the file's objects are never held whole side by side.
void ReleaseNumbers(XObject &o) {
  std::vector<uint32_t>().swap(o.Ints);
  std::vector<float>().swap(o.Floats);
}

// A mesh's parts go straight into the model, after what it already holds.
bool ReadMesh(XObject &o, const XMatrix &m, TMeshBuilder &out, bool &haveMaterial, XModelCount &model) {
  if (o.Ints.empty()) return model.Short("Mesh");
  const uint32_t nv = o.Ints[0];
  if (!CountPoints(nv, &worldlimits::TModelCount::Vertices, model)) return false;
  if (nv > o.Floats.size() / 3) return model.Short("Mesh");
  const auto v0 = uint32_t(out.Vertices.size());
  const size_t first = out.Faces.size();
  // Texture coordinates are kept only while every part of the model has them.
  const bool uvSoFar = out.TexCoords.size() == out.Vertices.size();
  for (uint32_t i = 0; i < nv; ++i)
    out.Vertices.push_back(m.Point({o.Floats[i * 3], o.Floats[i * 3 + 1], o.Floats[i * 3 + 2]}));
  if (!ReadFaces(o.Ints, 1, nv, model, out.Faces, v0)) return false;
  ReleaseNumbers(o);
  bool normals = false, uv = false;
  for (XObject &c : o.Children) {
    if (c.Type == "MeshNormals" && !normals) { // a second list of normals is not read
      if (c.Ints.empty()) return model.Short(c.Type);
      const uint32_t nn = c.Ints[0];
      if (!CountPoints(nn, &worldlimits::TModelCount::Normals, model)) return false;
      if (nn > c.Floats.size() / 3) return model.Short(c.Type);
      const auto base = uint32_t(out.Normals.size());
      for (uint32_t i = 0; i < nn; ++i)
        out.Normals.push_back(m.Dir({c.Floats[i * 3], c.Floats[i * 3 + 1], c.Floats[i * 3 + 2]}));
      if (!ReadFaces(c.Ints, 1, nn, model, out.Faces, base, true, first)) return false;
      ReleaseNumbers(c);
      normals = true;
    } else if (c.Type == "MeshTextureCoords") {
      if (c.Ints.empty() || c.Ints[0] != nv) return false;
      if (c.Floats.size() / 2 < nv) return model.Short(c.Type);
      if (uvSoFar && !uv)
        for (uint32_t i = 0; i < nv; ++i) out.TexCoords.push_back({c.Floats[i * 2], c.Floats[i * 2 + 1]});
      uv = true;
      ReleaseNumbers(c);
    } else if (c.Type == "MeshMaterialList" && !haveMaterial) {
      for (XObject &mat : c.Children)
        if (mat.Type == "Material" && ReadMaterial(mat, out.Colour, out.TextureName)) {
          haveMaterial = true;
          break;
        }
    }
  }
  if (!uvSoFar || (!uv && nv > 0)) out.TexCoords.clear();
  // Without normals of its own each face takes its plane's (a face of fewer
  // than three corners, which draws nothing, straight up).
  if (!normals) {
    if (!CountPoints(uint32_t(out.Faces.size() - first), &worldlimits::TModelCount::Normals, model)) return false;
    std::vector<uint32_t> corners;
    for (size_t f = first; f < out.Faces.size(); ++f) {
      const TMeshFace face = std::as_const(out.Faces)[f];
      TVec3f n{0, 1, 0};
      if (face.Vertices.size() >= 3) {
        const TVec3f a = out.Vertices[face.Vertices[0]], b = out.Vertices[face.Vertices[1]],
                     c = out.Vertices[face.Vertices[2]];
        n = Normalised(Cross(b - a, c - a));
      }
      corners.insert(corners.end(), face.Vertices.size(), uint32_t(out.Normals.size()));
      out.Normals.push_back(n);
    }
    out.Faces.AddNormals(corners);
  }
  return true;
}

bool Walk(XObject &o, const XMatrix &parent, TMeshBuilder &out, bool &haveMaterial, int &meshes,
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
  for (XObject &c : o.Children)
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
  w.Triples(mesh.Vertices);
  w.Ints(FaceInts(mesh.Faces, false));
  w.Open("MeshNormals");
  w.Ints({uint32_t(mesh.Normals.size())});
  w.Triples(mesh.Normals);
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

bool ReadXFile(const uint8_t *data, size_t size, TMeshBuilder &mesh, TXRead *read, size_t maxBytes) {
  mesh.Clear();
  if (read) *read = {};
  maxBytes = std::min(maxBytes, kXMaxFileBytes);
  if (size > maxBytes) {
    if (read) read->Larger = true;
    return false;
  }
  // "xof ", the version (0302 or 0303), the form and the size of floats.
  if (size < 16 || std::memcmp(data, "xof 030", 7) != 0 || (data[7] != '2' && data[7] != '3')) return false;
  const std::string form(reinterpret_cast<const char *>(data) + 8, 4);
  const bool doubles = std::memcmp(data + 12, "0064", 4) == 0;
  if (!doubles && std::memcmp(data + 12, "0032", 4) != 0) return false;
  std::vector<uint8_t> unpacked;
  const uint8_t *body = data + 16;
  size_t bodySize = size - 16;
  if (read) read->Bytes = size;
  // Each top-level object is built into the model as soon as it is read,
  // and let go: a file of many small parts is never held whole.
  XReadStop stop;
  bool haveMaterial = false, built = true;
  int meshes = 0;
  XModelCount model;
  const XObjectSink each = [&](XObject &o) {
    built = Walk(o, XMatrix{}, mesh, haveMaterial, meshes, model);
    return built;
  };
  bool parsed = false;
  if (form == "tzip") {
    // Packed text is read as it is unpacked: a file its counts refuse is
    // unpacked no further than that.
    TXUnpacker packed(body, bodySize, maxBytes - 16);
    parsed = ReadXText(packed, each, &stop);
    if (read) read->Bytes = std::max(size, 16 + packed.Unpacked()), read->Larger = packed.Larger();
  } else if (form == "bzip") {
    size_t inflated = 0;
    const bool ok = InflateXBlocks(body, bodySize, unpacked, &inflated, maxBytes - 16);
    if (read) read->Bytes = std::max(size, 16 + inflated), read->Larger = 16 + inflated > maxBytes;
    if (!ok) return false;
    parsed = XReader(unpacked.data(), unpacked.size(), doubles, stop).ReadAll(each);
  } else if (form == "txt ") {
    parsed = ReadXText(std::string_view(reinterpret_cast<const char *>(body), bodySize), each, &stop);
  } else if (form == "bin ") {
    parsed = XReader(body, bodySize, doubles, stop).ReadAll(each);
  }
  if (!parsed) {
    mesh.Clear();
    if (read) {
      read->Refusal = !built ? model.Fault : std::move(stop.Bound);
      read->Damage = !built && !model.Damage.empty() ? model.Damage : std::move(stop.Damage);
    }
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

bool LoadXFile(const std::string &fileName, TMeshBuilder &mesh, TXRead *read, size_t maxBytes) {
  if (read) *read = {};
  mesh.Clear();
  maxBytes = std::min(maxBytes, kXMaxFileBytes);
  std::ifstream in(fileName, std::ios::binary);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(fileName, ec);
  if (!in || ec) return false;
  if (size > maxBytes) {
    if (read) read->Larger = true;
    return false;
  }
  // Read at the size it has: what a file grew by since is not read.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  return ReadXFile(bytes.data(), bytes.size(), mesh, read, maxBytes);
}
