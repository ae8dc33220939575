#pragma once
// The simulated subsea world shown in place of the camera picture: read
// from a world file, built into the scene (model items and seabed, mobiles,
// tethered transponders, particles, a light shining straight down, linear
// fog), moved by the video-control node's world-update items and stepped
// once a frame by its view. Items that fail to load are reported through
// the site's message sink (the event log) and dropped; nothing here opens a
// dialog.
//
// Settings live in section "Simulator" of the store given.

#include "video/world/VideoWorld.h"
#include "video/world/Mobile.h"
#include "video/world/Particles.h"
#include "video/world/SonarSimulatorRender.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldSite.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRegistryCtrl;

// The drawing surface the world renders through (the OpenGL view).
class TWorldSurface {
public:
  virtual ~TWorldSurface() = default;
  virtual bool CanDraw() const = 0;
  virtual int SurfaceWidth() const = 0;
  virtual int SurfaceHeight() const = 0;
  // Draws the scene and the overlay text, then presents the frame.
  virtual void RenderFrame() = 0;
  virtual void SetShown(bool shown) = 0;
  // The world was closed: what the surface made of its models and textures
  // is let go at once.
  virtual void ReleaseWorld() {}
};

class TD3DWorldModel : public TVideoWorld {
public:
  static constexpr const char *kSection = "Simulator";
  static constexpr int kOverlayMs = 2000;
  // The most particles a frame draws (WorldLimits.h).
  static constexpr int kMaxParticles = worldlimits::kParticles;

  TD3DWorldModel();
  ~TD3DWorldModel() override;

  // --- Settings ---
  TRegistryCtrl *Registry = nullptr;
  // The worlds folder: the world file and every file it names must lie
  // inside it (links resolved), and the ".x" caches are written only there;
  // "IniFilePath" falls back to it. Empty: the world file's own folder.
  std::string WorldsFolder;
  void LoadSettings();
  void SaveSettings();
  std::string IniFilePath, IniFileName = "SimV4_3.ini";
  std::string WorldFileName() const { return IniFilePath + IniFileName; }

  // The cloud holds the density's particles while enabled, none while not,
  // made afresh at the next frame drawn after a change (at most once a
  // frame however many changes come between). A density outside
  // 0 .. kMaxParticles, from a peer or the store, is held to it and said so
  // (once a load), so no other is ever saved.
  int ParticleDensity() const { return particleDensity_; }
  bool ParticlesEnabled() const { return particlesEnabled_; }
  void SetParticleDensity(int count) override;
  void SetParticlesEnabled(bool on) override;
  bool RenderScene = true;
  std::function<void(TD3DWorldModel &, int)> OnTick;
  std::function<void(TD3DWorldModel &)> OnWorldInit;
  // Seeds the particle cloud (tests); otherwise random.
  std::optional<uint32_t> ParticleSeed;

  // --- Building ---
  void InitialiseWorld();
  void FinaliseWorld();
  TWorldSite &Site() { return site_; }
  const TWorldSite &Site() const { return site_; }
  TScene &Scene() { return site_.Scene; }
  const TScene &Scene() const { return site_.Scene; }
  TFrame *SonarScene() const { return sonarScene_.get(); }
  void SetSurface(TWorldSurface *surface) { surface_ = surface; }
  // Messages of items that failed, in order, each also given to OnMessage
  // (the event log). A message holds at most kMessageChars of its text, and
  // a load reports its first kLoadMessages failures and then how many more
  // there were: a world file of thousands of bad rows cannot flood the log.
  static constexpr size_t kMessageChars = 400;
  static constexpr size_t kLoadMessages = 100;
  const std::vector<std::string> &Messages() const { return messages_; }
  std::function<void(const std::string &)> OnMessage;

  // --- Frames ---
  // Called by the view's frame clock with the time now in milliseconds.
  void IdleFrame(int64_t nowMs);
  void Tick(int elapsed);
  // The current camera's name while it shows (two seconds after a selection).
  std::string OverlayText() const;
  int OverlayTime() const { return overlayTime_; }

  // --- Selection ---
  void SelectMobile(int index) override;
  void SelectCamera(int index) override;
  TMobile *CurrentMobile() const;
  int CurrentMobileIndex() const { return current_; }
  void ApplyCurrentCamera();

  // --- Fog and light ---
  void SetFogEnabled(bool on) override;
  void SetFogColour(uint32_t colour) override;
  void SetFogRange(float start, float end) override;
  void SetLightIntensity(float value) override;
  float LightIntensity() const { return lightIntensity_; }
  bool FogEnabled() const { return fogEnabled_; }
  uint32_t FogColour() const { return fogColour_; }

  // --- Contents ---
  const std::vector<std::unique_ptr<TVisualComponent>> &ModelItems() const { return items_; }
  TSeabed *Seabed() const { return seabed_.get(); }
  const std::vector<std::unique_ptr<TMobile>> &Mobiles() const { return mobiles_; }
  const std::vector<std::unique_ptr<TTethered>> &Tethered() const { return tethered_; }
  const TDeviceTable &DeviceTable() const { return devices_; }
  TParticleFactory *Particles() const { return particles_.get(); }
  TSonarSimulatorRender *RenderTarget() const { return renderTarget_.get(); }

  // --- TVideoWorld ---
  bool Initialised() const override { return initialised_; }
  void SetWorldFile(const std::string &path) override;
  std::string WorldFileFault(const std::string &path) const override;
  void InitialiseSurface() override { InitialiseWorld(); }
  void FinaliseSurface() override { FinaliseWorld(); }
  void SetVisible(bool shown) override;
  int MobileCount() const override { return int(mobiles_.size()); }
  int CameraCount(int mobile) const override;
  int LightCount(int mobile) const override;
  void SetBodyPose(int mobile, const TVec3f &position, const TVec3f &direction, const TVec3f &up) override;
  void SetCameraPose(int mobile, int camera, const TVec3f &position, const TVec3f &direction, const TVec3f &up,
                     float field) override;
  void SetMobileLightIntensity(int mobile, int light, float intensity) override;

private:
  void Show(const std::string &text);
  void BuildWorld();
  int LimitParticles(int count);
  void ApplyParticles();
  void MakeParticles();
  void LoadModelItems();
  void LoadTethered();
  void LoadVehicles();
  void RegisterMobileDevices(const TMobile &mobile);
  void AssignSonarTargets();
  void BuildSonarScene();
  TMobile *MobileAt(int index) const;

  TWorldSite site_;
  TWorldIni ini_;
  TWorldSurface *surface_ = nullptr;
  std::vector<std::string> messages_;
  std::vector<std::unique_ptr<TVisualComponent>> items_;
  std::unique_ptr<TSeabed> seabed_, sonarSeabed_;
  std::vector<std::unique_ptr<TMobile>> mobiles_;
  std::vector<std::unique_ptr<TTethered>> tethered_;
  std::unique_ptr<TFrame> sonarScene_;
  std::unique_ptr<TParticleFactory> particles_;
  std::unique_ptr<TSonarSimulatorRender> renderTarget_;
  std::shared_ptr<TSceneLight> worldLight_;
  TFrame *lightFrame_ = nullptr;
  TDeviceTable devices_{};
  bool initialised_ = false, overlayShown_ = false, particlesEnabled_ = true, fogEnabled_ = true;
  bool particleLimitShown_ = false; // once a load: a peer repeating it adds no lines
  bool loading_ = false;
  bool particlesDue_ = false; // the cloud is to be made at the next frame
  size_t loadMessages_ = 0, unshown_ = 0;
  int particleDensity_ = 20, current_ = 0, overlayTime_ = 0;
  float lightIntensity_ = 0.2f, fogStart_ = 100, fogEnd_ = 500;
  uint32_t fogColour_ = 0;
  std::optional<int64_t> previousFrame_;
};
