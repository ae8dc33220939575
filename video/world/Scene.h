#pragma once
// The world's retained scene: a tree of frames, each placed relative to
// its parent and carrying shared meshes, lights and decals (sprites that
// face the viewer); the viewport (camera frame, field, front distance and
// view plane); linear fog and the background; ray picks against the
// meshes of a frame tree. The OpenGL renderer draws what `CollectDrawList`
// gathers; nothing here needs a display.

#include "video/world/MeshBuilder.h"
#include "video/world/Vec3.h"
#include "video/world/WorldFolder.h"

#include <memory>
#include <string>
#include <vector>

struct TWorldTexture;

// A model ready to draw and pick, scaled: its corners (a position, a normal
// and, when it has them, texture coordinates; a corner that several faces
// share is held once) and its triangles, three corner indices each.
struct TMesh {
  std::vector<TVec3f> Positions, Normals;
  std::vector<std::array<float, 2>> TexCoords; // empty, or one per corner
  std::vector<uint32_t> Indices;               // three a triangle
  TColourRGBA Colour;
  std::string TextureName;
  // The picture TextureName names, as the world read it (none when it
  // names none the world could read).
  std::shared_ptr<const TWorldTexture> Texture;
  bool Wireframe = false;
  TVec3f BoxMin, BoxMax;
  // Unique for the program's run: what a renderer keeps of the mesh is
  // found by it.
  uint64_t Id = 0;

  static std::shared_ptr<TMesh> FromBuilder(const TMeshBuilder &builder, TVec3f scale = {1, 1, 1});
  size_t TriangleCount() const { return Indices.size() / 3; }
};

struct TSceneLight {
  enum TKind { Directional, Spot } Kind = Directional;
  float R = 1, G = 1, B = 1;
  float Umbra = 0, Penumbra = 0; // radians
};

struct TDecal {
  std::shared_ptr<const TWorldTexture> Texture;
  float Width = 1, Height = 1;
  bool Transparent = true;
};

class TFrame {
public:
  TFrame() = default;
  TFrame(const TFrame &) = delete;
  TFrame &operator=(const TFrame &) = delete;

  // A new child, owned by this frame.
  TFrame &AddChild();
  // Takes child out of this frame (it is kept by the caller) and puts it back.
  std::unique_ptr<TFrame> Detach(TFrame &child);
  void Attach(std::unique_ptr<TFrame> child);
  // Frees child and everything below it.
  void Remove(TFrame &child);
  TFrame *Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TFrame>> &Children() const { return children_; }

  const TPose &Pose() const { return pose_; }
  void SetPosition(TVec3f p) { pose_.Origin = p; }
  void SetOrientation(TVec3f direction, TVec3f up) { pose_.Orient(direction, up); }
  // The pose relative to the scene root.
  TPose WorldPose() const;
  // Places the frame at p given in the root's axes.
  void SetWorldPosition(TVec3f p);

  std::vector<std::shared_ptr<TMesh>> Meshes;
  std::vector<std::shared_ptr<TSceneLight>> Lights;
  std::vector<std::shared_ptr<TDecal>> Decals;
  // Rendered false: skipped when drawing, still hit by ray picks.
  bool Rendered = true;

  static void RemoveShared(std::vector<std::shared_ptr<TMesh>> &list, const TMesh *mesh);

private:
  TFrame *parent_ = nullptr;
  std::vector<std::unique_ptr<TFrame>> children_;
  TPose pose_;
};

struct TViewport {
  TFrame *Camera = nullptr;
  float Field = 0.1f; // half width of the view plane at the front distance
  float Front = 1.0f; // front clipping distance
  float Back = 5000.0f;
  float PlaneHalf = 0.5f; // view plane (-h, h, -h, h)
  bool Orthographic = false;
};

class TScene {
public:
  TScene();
  TFrame &Root() { return *root_; }
  const TFrame &Root() const { return *root_; }
  // The viewer the scene has of its own, used until a world camera is chosen.
  TFrame &DefaultCamera() { return *defaultCamera_; }

  TViewport Viewport;
  bool FogEnabled = false;
  float FogStart = 100, FogEnd = 500, FogDensity = 0.5f;
  uint32_t FogColour = 0;  // 0x00RRGGBB
  uint32_t Background = 0; // 0x00RRGGBB
  std::vector<std::string> SearchPath;
  // Where the files of the scene's world may lie.
  TWorldFolder Files;
  // A file name found through the search path (the first folder that holds
  // it inside Files); empty when none does.
  std::string ResolveFile(const std::string &name) const;

private:
  std::unique_ptr<TFrame> root_;
  TFrame *defaultCamera_ = nullptr;
};

struct TPickHit {
  TVec3f Position; // in the root's axes
  float Distance = 0;
  const TFrame *Frame = nullptr;
};
// Casts a ray (root axes) at every mesh under root, rendered or not. With
// nearestOnly the nearest hit alone, else every hit nearest first.
std::vector<TPickHit> RayPick(const TFrame &root, TVec3f origin, TVec3f direction, bool nearestOnly);

// What a frame draws, with its pose in the root's axes.
struct TDrawItem {
  const TMesh *Mesh = nullptr;
  const TDecal *Decal = nullptr;
  TPose Pose;
  float Depth = 0; // along the camera's view, for sorting transparent items
};
struct TDrawLight {
  const TSceneLight *Light = nullptr;
  TPose Pose;
};
struct TDrawList {
  std::vector<TDrawItem> Opaque, Transparent; // transparent: farthest first
  std::vector<TDrawLight> Lights;
  TPose Camera;
  void Clear() {
    Opaque.clear();
    Transparent.clear();
    Lights.clear();
  }
};
// Gathers the rendered frames under the scene's root (buffers reused).
void CollectDrawList(const TScene &scene, TDrawList &list);
