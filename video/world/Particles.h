#pragma once
// A cloud of small sprites drifting slowly down and forward in a box of
// 4 by 2 by 4 around the viewer: a particle that falls more than half the
// box behind the camera reappears on the far side.

#include "video/world/Scene.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

struct TWorldSite;

struct TParticle {
  TFrame *Frame = nullptr;
  TVec3f Position, Velocity; // scene axes; velocity per frame
  int Texture = 0;
};

class TParticleFactory {
public:
  static constexpr int kTextures = 10;
  explicit TParticleFactory(TWorldSite &site, uint32_t seed = std::random_device{}());
  ~TParticleFactory();
  TParticleFactory(const TParticleFactory &) = delete;
  TParticleFactory &operator=(const TParticleFactory &) = delete;

  // Makes count particles (none for count <= 0) with the textures
  // "particle0.bmp" .. "particle9.bmp" found through the scene's search
  // path; a texture that cannot be opened is reported and no particle is
  // shown.
  void CreateParticles(int count);
  void ClearParticles();
  // Moves every particle by its velocity and keeps it near the camera.
  void UpdateParticles(const TFrame &camera);
  const std::vector<TParticle> &Particles() const { return particles_; }
  bool Ready() const { return ready_; }

private:
  float Random() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_); }

  TWorldSite &site_;
  std::mt19937 random_;
  std::vector<std::shared_ptr<TDecal>> textures_;
  std::vector<TParticle> particles_;
  bool ready_ = false;
};
