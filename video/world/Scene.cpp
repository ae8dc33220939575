#include "video/world/Scene.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

std::shared_ptr<TMesh> TMesh::FromBuilder(const TMeshBuilder &b, TVec3f scale) {
  static std::atomic<uint64_t> lastId{0};
  auto m = std::make_shared<TMesh>();
  m->Id = ++lastId;
  m->Colour = b.Colour;
  m->TextureName = b.TextureName;
  const bool uv = b.TexCoords.size() == b.Vertices.size() && !b.TexCoords.empty();
  const auto scaled = [scale](TVec3f v) { return TVec3f{v.x * scale.x, v.y * scale.y, v.z * scale.z}; };
  // Normals of a scaled model lean by the inverse scale; each turned once.
  const TVec3f inv{scale.x != 0 ? 1 / scale.x : 0, scale.y != 0 ? 1 / scale.y : 0, scale.z != 0 ? 1 / scale.z : 0};
  std::vector<TVec3f> normals;
  normals.reserve(b.Normals.size());
  for (const TVec3f &n : b.Normals) normals.push_back(Normalised({n.x * inv.x, n.y * inv.y, n.z * inv.z}));
  // A corner is a vertex with a normal: the faces around a vertex that give
  // it one normal (a terrain's, a smooth model's) share one corner, held
  // once, rather than one a face. Each vertex remembers the corner made for
  // it last, and that corner's normal.
  constexpr uint32_t kNoCorner = UINT32_MAX, kNoNormal = UINT32_MAX;
  std::vector<uint32_t> lastCorner(b.Vertices.size(), kNoCorner), lastNormal(b.Vertices.size(), kNoNormal);
  // Room for as many corners as the triangles may make (a model whose faces
  // each have a normal of their own makes that many): the lists are never
  // moved as they grow, and what a smooth model leaves unused is given back
  // below.
  const size_t triangles = b.TriangleCount(), most = 3 * triangles;
  m->Positions.reserve(most);
  m->Normals.reserve(most);
  if (uv) m->TexCoords.reserve(most);
  const auto corner = [&](uint32_t v, uint32_t n) {
    uint32_t &c = lastCorner[v];
    if (c != kNoCorner && lastNormal[v] == n) return c;
    c = uint32_t(m->Positions.size());
    lastNormal[v] = n;
    m->Positions.push_back(scaled(b.Vertices[v]));
    m->Normals.push_back(n != kNoNormal ? normals[n] : TVec3f{0, 1, 0});
    if (uv) m->TexCoords.push_back(b.TexCoords[v]);
    return c;
  };
  m->Indices.reserve(most);
  for (const TMeshFace &f : b.Faces) {
    const auto normalOf = [&f, &normals](size_t k) {
      return k < f.Normals.size() && f.Normals[k] < normals.size() ? f.Normals[k] : kNoNormal;
    };
    for (size_t c = 1; c + 1 < f.Vertices.size(); ++c)
      for (size_t k : {size_t(0), c, c + 1}) m->Indices.push_back(corner(f.Vertices[k], normalOf(k)));
  }
  if (m->Positions.capacity() > 2 * m->Positions.size()) {
    m->Positions.shrink_to_fit();
    m->Normals.shrink_to_fit();
    m->TexCoords.shrink_to_fit();
  }
  b.Box(m->BoxMin, m->BoxMax);
  m->BoxMin = scaled(m->BoxMin);
  m->BoxMax = scaled(m->BoxMax);
  for (float TVec3f::*axis : {&TVec3f::x, &TVec3f::y, &TVec3f::z})
    if (m->BoxMin.*axis > m->BoxMax.*axis) std::swap(m->BoxMin.*axis, m->BoxMax.*axis);
  return m;
}

TFrame &TFrame::AddChild() {
  auto child = std::make_unique<TFrame>();
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::unique_ptr<TFrame> TFrame::Detach(TFrame &child) {
  for (auto it = children_.begin(); it != children_.end(); ++it)
    if (it->get() == &child) {
      std::unique_ptr<TFrame> out = std::move(*it);
      children_.erase(it);
      out->parent_ = nullptr;
      return out;
    }
  return nullptr;
}

void TFrame::Attach(std::unique_ptr<TFrame> child) {
  if (!child) return;
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void TFrame::Remove(TFrame &child) { Detach(child).reset(); }

TPose TFrame::WorldPose() const {
  TPose p = pose_;
  for (const TFrame *f = parent_; f; f = f->parent_) p = p.Then(f->pose_);
  return p;
}

void TFrame::SetWorldPosition(TVec3f p) { pose_.Origin = parent_ ? parent_->WorldPose().Inverse(p) : p; }

void TFrame::RemoveShared(std::vector<std::shared_ptr<TMesh>> &list, const TMesh *mesh) {
  list.erase(std::remove_if(list.begin(), list.end(), [mesh](const auto &m) { return m.get() == mesh; }), list.end());
}

TScene::TScene() : root_(std::make_unique<TFrame>()) {
  defaultCamera_ = &root_->AddChild();
  Viewport.Camera = defaultCamera_;
}

std::string TScene::ResolveFile(const std::string &name) const {
  if (name.empty()) return {};
  for (const std::string &folder : SearchPath)
    if (std::string path = Files.Readable(folder + name); !path.empty()) return path;
  return {};
}

namespace {

// Where a ray in the frame's own axes meets the box; false when it misses.
bool RayMeetsBox(TVec3f o, TVec3f d, TVec3f lo, TVec3f hi) {
  float t0 = 0, t1 = std::numeric_limits<float>::max();
  for (float TVec3f::*a : {&TVec3f::x, &TVec3f::y, &TVec3f::z}) {
    if (std::fabs(d.*a) < 1e-12f) {
      if (o.*a < lo.*a || o.*a > hi.*a) return false;
      continue;
    }
    float n = (lo.*a - o.*a) / d.*a, f = (hi.*a - o.*a) / d.*a;
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  return true;
}

// The ray's distance to a triangle (both sides), or a negative value.
float RayMeetsTriangle(TVec3f o, TVec3f d, TVec3f a, TVec3f b, TVec3f c) {
  const TVec3f e1 = b - a, e2 = c - a, p = Cross(d, e2);
  const float det = Dot(e1, p);
  if (std::fabs(det) < 1e-12f) return -1;
  const float inv = 1 / det;
  const TVec3f s = o - a;
  const float u = Dot(s, p) * inv;
  if (u < 0 || u > 1) return -1;
  const TVec3f q = Cross(s, e1);
  const float v = Dot(d, q) * inv;
  if (v < 0 || u + v > 1) return -1;
  return Dot(e2, q) * inv;
}

void PickFrame(const TFrame &f, const TPose &pose, TVec3f o, TVec3f d, std::vector<TPickHit> &hits) {
  if (!f.Meshes.empty()) {
    // Frames are rigid, so the ray turns into the frame's axes unchanged in length.
    const TVec3f lo = pose.Inverse(o), ld = pose.InverseDir(d);
    for (const auto &m : f.Meshes) {
      if (!RayMeetsBox(lo, ld, m->BoxMin, m->BoxMax)) continue;
      const std::vector<TVec3f> &p = m->Positions;
      const std::vector<uint32_t> &t3 = m->Indices;
      float best = -1;
      for (size_t i = 0; i + 2 < t3.size(); i += 3) {
        const float t = RayMeetsTriangle(lo, ld, p[t3[i]], p[t3[i + 1]], p[t3[i + 2]]);
        if (t >= 0 && (best < 0 || t < best)) best = t;
      }
      if (best >= 0) hits.push_back({o + d * best, best, &f});
    }
  }
  for (const auto &c : f.Children()) PickFrame(*c, c->Pose().Then(pose), o, d, hits);
}

void CollectFrame(const TFrame &f, const TPose &pose, const TPose &camera, TDrawList &list) {
  if (f.Rendered) {
    const float depth = Dot(pose.Origin - camera.Origin, camera.Z);
    for (const auto &m : f.Meshes) {
      TDrawItem item{m.get(), nullptr, pose, depth};
      if (m->Colour.A < 1 || !m->TextureName.empty())
        list.Transparent.push_back(item);
      else
        list.Opaque.push_back(item);
    }
    for (const auto &d : f.Decals) list.Transparent.push_back({nullptr, d.get(), pose, depth});
  }
  for (const auto &l : f.Lights) list.Lights.push_back({l.get(), pose});
  for (const auto &c : f.Children()) CollectFrame(*c, c->Pose().Then(pose), camera, list);
}

} // namespace

std::vector<TPickHit> RayPick(const TFrame &root, TVec3f origin, TVec3f direction, bool nearestOnly) {
  std::vector<TPickHit> hits;
  const TVec3f d = Normalised(direction);
  if (Length(d) == 0) return hits;
  PickFrame(root, root.Pose(), origin, d, hits);
  std::sort(hits.begin(), hits.end(), [](const TPickHit &a, const TPickHit &b) { return a.Distance < b.Distance; });
  if (nearestOnly && hits.size() > 1) hits.resize(1);
  return hits;
}

void CollectDrawList(const TScene &scene, TDrawList &list) {
  list.Clear();
  list.Camera = scene.Viewport.Camera ? scene.Viewport.Camera->WorldPose() : TPose{};
  CollectFrame(scene.Root(), scene.Root().Pose(), list.Camera, list);
  std::sort(list.Transparent.begin(), list.Transparent.end(),
            [](const TDrawItem &a, const TDrawItem &b) { return a.Depth > b.Depth; });
}
