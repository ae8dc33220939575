/*
 * Keeps a cloud of small sprites drifting around the camera. CreateParticles builds the cloud in
 * full or leaves it not ready, and UpdateParticles, meant to be called repeatedly, moves it and
 * does nothing until it is ready. The frames hang under the scene's default camera, so the scene
 * must outlive the factory.
 */
#include "video/world/Particles.h"

#include "video/world/WorldRow.h"
#include "video/world/WorldSite.h"

#include <cmath>

TParticleFactory::TParticleFactory(TWorldSite &site, uint32_t seed) : site_(site), random_(seed) {}

TParticleFactory::~TParticleFactory() { ClearParticles(); }

void TParticleFactory::CreateParticles(int count) {
  if (count <= 0) {
    ClearParticles();
    return;
  }
  ClearParticles();
  particles_.resize(size_t(count));
  for (TParticle &p : particles_) {
    p.Position = {4 * Random() - 2, 2 * Random() - 1, 4 * Random() - 2};
    p.Velocity = {0.002f * Random() + 0.0002f, -0.0005f * Random() - 0.00005f, 0.002f * Random() + 0.002f};
  }
  for (int i = 0; i < kTextures; ++i) {
    const std::string name = "particle" + std::to_string(i) + ".bmp";
    const std::string file = site_.Scene.ResolveFile(name);
    // Read once a world, however often the cloud is made again.
    std::string why;
    std::shared_ptr<const TWorldTexture> sprite = file.empty() ? nullptr : site_.Textures.Get(file, &why);
    if (!sprite) {
      if (file.empty())
        site_.Show(worldtext::TextureFailed(name));
      else if (!why.empty())
        site_.Show(why);
      // The particles stay without frames and ready_ stays false, so updates skip them until a
      // later call succeeds.
      textures_.clear();
      return;
    }
    auto decal = std::make_shared<TDecal>();
    decal->Texture = std::move(sprite);
    decal->Width = decal->Height = 0.015f;
    decal->Transparent = true;
    textures_.push_back(std::move(decal));
  }
  TFrame &camera = site_.Scene.DefaultCamera();
  for (size_t i = 0; i < particles_.size(); ++i) {
    TParticle &p = particles_[i];
    // Textures are dealt out in turn, and particles with the same one share a single decal.
    p.Texture = int(i % kTextures);
    p.Frame = &camera.AddChild();
    p.Frame->SetPosition(p.Position);
    p.Frame->Decals.push_back(textures_[size_t(p.Texture)]);
  }
  ready_ = true;
}

void TParticleFactory::ClearParticles() {
  TFrame &camera = site_.Scene.DefaultCamera();
  for (TParticle &p : particles_)
    if (p.Frame) camera.Remove(*p.Frame);
  particles_.clear();
  textures_.clear();
  ready_ = false;
}

void TParticleFactory::UpdateParticles(const TFrame &camera) {
  if (!ready_ || particles_.empty()) return;
  const TVec3f c = camera.WorldPose().Origin;
  // Moves a particle that is too far from the camera to the opposite side by one box width. With
  // half 2, camera x 5 and particle x 2.5, d is 2.5, so the particle goes to 6.5. It shifts once
  // per call, so after a long camera jump the cloud needs several updates to catch up.
  const auto wrap = [](float &v, float d, float half) {
    if (std::fabs(d) > half) v += d > 0 ? 2 * half : -2 * half;
  };
  for (TParticle &p : particles_) {
    p.Position = p.Position + p.Velocity;
    const TVec3f d = c - p.Position;
    wrap(p.Position.x, d.x, 2);
    wrap(p.Position.y, d.y, 1);
    wrap(p.Position.z, d.z, 2);
    // Set in world coordinates, so the cloud does not move along with its parent camera.
    if (p.Frame) p.Frame->SetWorldPosition(p.Position);
  }
}
