/*
 * Builds a simulated world from its world file, steps and draws it frame by frame, and takes it
 * down again. InitialiseWorld checks the file against the worlds folder and hands over to
 * BuildWorld; a standard exception that escapes the build ends in FinaliseWorld. IdleFrame turns
 * clock readings into elapsed time for Tick, which pings, makes particles and has the surface
 * draw. Updates from outside address a mobile by its place in the world file's list, so a slot in
 * mobiles_ may be null. Fog, light and particle settings are kept in members, so they can be set
 * with no world open and are applied by the next build.
 */
#include "video/world/WorldModel.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"

#include <stdexcept>

TD3DWorldModel::TD3DWorldModel() {
  site_.ShowMessage = [this](const std::string &text) { Show(text); };
}

TD3DWorldModel::~TD3DWorldModel() {
  // A surface may go before the world it shows: none is told of the end.
  surface_ = nullptr;
  FinaliseWorld();
}

void TD3DWorldModel::Show(const std::string &text) {
  // The counter moves only while loading. With a limit of 100, messages 1 to 100 find it at 0 to
  // 99 and pass; the 101st finds it at 100 and is only counted in unshown_.
  if (loading_ && loadMessages_++ >= kLoadMessages) {
    ++unshown_;
    return;
  }
  const std::string line = worldtext::Cut(text, kMessageChars);
  messages_.push_back(line);
  if (OnMessage) OnMessage(line);
}

void TD3DWorldModel::LoadSettings() {
  if (!Registry) {
    Show("SimWorld: Registry obj is nil");
    return;
  }
  TRegistryCtrl &r = *Registry;
  lightIntensity_ = float(r.ReadFloat(kSection, "LightIntensity", 0.2));
  fogColour_ = uint32_t(r.ReadInteger(kSection, "FogColour", 0));
  fogEnabled_ = r.ReadBool(kSection, "FogEnabled", true);
  fogStart_ = float(r.ReadFloat(kSection, "FogStart", 100));
  fogEnd_ = float(r.ReadFloat(kSection, "FogEnd", 500));
  // Held to the limits here, so a bad count in the store is not written back by SaveSettings.
  particleDensity_ = LimitParticles(r.ReadInteger(kSection, "NParticles", particleDensity_));
  particlesEnabled_ = r.ReadBool(kSection, "ParticlesEnabled", true);
  std::string folder = WorldsFolder;
  // WorldFileName joins path and name with nothing between them, so the folder needs its slash. An
  // empty folder stays empty, as a lone slash would mean the root of the file system.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  IniFilePath = r.ReadString(kSection, "IniFilePath", folder);
  IniFileName = r.ReadString(kSection, "IniFileName", "SimV4_3.ini");
}

void TD3DWorldModel::SaveSettings() {
  if (!Registry) return;
  TRegistryCtrl &r = *Registry;
  r.WriteFloat(kSection, "LightIntensity", lightIntensity_);
  // Stored signed, and cast back by LoadSettings with the same bits: 0xFF000000 is written as
  // -16777216 and read as 0xFF000000 again.
  r.WriteInteger(kSection, "FogColour", int32_t(fogColour_));
  r.WriteBool(kSection, "FogEnabled", fogEnabled_);
  r.WriteFloat(kSection, "FogStart", fogStart_);
  r.WriteFloat(kSection, "FogEnd", fogEnd_);
  r.WriteInteger(kSection, "NParticles", particleDensity_);
  r.WriteBool(kSection, "ParticlesEnabled", particlesEnabled_);
  r.WriteString(kSection, "IniFilePath", IniFilePath);
  r.WriteString(kSection, "IniFileName", IniFileName);
}

void TD3DWorldModel::SetWorldFile(const std::string &path) {
  // The slash stays with the path: "worlds/a/b.ini" becomes "worlds/a/" and "b.ini".
  const size_t slash = path.find_last_of('/');
  IniFilePath = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  IniFileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TD3DWorldModel::WorldFileFault(const std::string &path) const {
  // A folder object of its own, so that asking about a file leaves the root of the open world's
  // scene alone. An empty result means no fault.
  TWorldFolder files;
  const size_t slash = path.find_last_of('/');
  files.SetRoot(!WorldsFolder.empty() ? WorldsFolder : slash == std::string::npos ? "." : path.substr(0, slash + 1));
  if (!files.Readable(path).empty()) return {};
  return files.Inside(path) ? "no such world in the worlds folder" : "it lies outside the worlds folder";
}

// --- Building ---

void TD3DWorldModel::InitialiseWorld() {
  // The old world goes before the new file is checked, so a refused file leaves no world open.
  if (initialised_) FinaliseWorld();
  messages_.clear();
  particleLimitShown_ = false;
  const std::string file = WorldFileName();
  TWorldFolder &files = Scene().Files;
  // The root comes before any lookup, since Readable and Inside judge a path against it.
  files.SetRoot(WorldsFolder.empty() ? IniFilePath : WorldsFolder);
  if (IniFilePath.empty() || IniFileName.empty()) {
    Show(std::string(worldtext::kInvalidIni) + " " + file);
    return;
  }
  const std::string readable = files.Readable(file);
  if (readable.empty() && !files.Inside(file)) {
    // A link in the worlds folder to a world elsewhere, say.
    Show(worldtext::OutsideWorlds(file, files.Root()));
    return;
  }
  // A file that lies inside the folder but cannot be read ends here, with the same message as one
  // that fails to load.
  if (readable.empty() || !ini_.Load(file)) {
    Show(std::string(worldtext::kInvalidIni) + " " + file);
    return;
  }
  // From here Show counts messages against the load's limit, including those the parts send
  // through site_.ShowMessage.
  loading_ = true;
  loadMessages_ = unshown_ = 0;
  try {
    BuildWorld();
  } catch (const std::exception &e) {
    // A terrain file that cannot make a grid ends the whole world, as does
    // anything else that stops the build half way (memory included): the
    // world is left empty, never half built. This line is always shown.
    loading_ = false;
    Show(e.what());
    FinaliseWorld();
  }
  loading_ = false;
  // Comes after loading_ is cleared, or the limit would swallow this line too. With 130 messages,
  // 100 are shown and this one tells of 30 more.
  if (unshown_ > 0) Show("... and " + std::to_string(unshown_) + " more messages of this world");
}

void TD3DWorldModel::BuildWorld() {
  site_.ModelBytes = 0;
  site_.Textures.Clear();
  site_.Grids = {};
  // Replaces the whole list, so the media folder of an earlier world is no longer searched.
  Scene().SearchPath = {TWorldSite::MediaFolder(ini_)};
  LoadModelItems();
  LoadTethered();
  LoadVehicles();
  sonarScene_ = std::make_unique<TFrame>();
  particles_ = ParticleSeed ? std::make_unique<TParticleFactory>(site_, *ParticleSeed)
                            : std::make_unique<TParticleFactory>(site_);
  ApplyParticles();
  MakeParticles();
  worldLight_ = std::make_shared<TSceneLight>();
  worldLight_->Kind = TSceneLight::Directional;
  worldLight_->R = worldLight_->G = worldLight_->B = lightIntensity_;
  lightFrame_ = &Scene().Root().AddChild();
  // Straight down, as y is up. The up vector must not be parallel to the direction, so z serves
  // for it.
  lightFrame_->SetOrientation({0, -1, 0}, {0, 0, 1});
  lightFrame_->Lights.push_back(worldLight_);
  SetFogRange(fogStart_, fogEnd_);
  SetFogColour(fogColour_);
  // Comes after the colour, because it takes the background from fogColour_ and so settles it
  // whatever state the scene's fog was in before.
  SetFogEnabled(fogEnabled_);
  renderTarget_ = std::make_unique<TSonarSimulatorRender>();
  renderTarget_->OnInitialize = [this] { BuildSonarScene(); };
  // Needs the vehicles loaded and both the target and the sonar frame made: it hands the sonars
  // plain pointers to them.
  AssignSonarTargets();
  current_ = 0;
  overlayTime_ = 0;
  previousFrame_.reset();
  // Set before Initialize, so that an OnWorldInit handler reached through BuildSonarScene finds
  // the world initialised.
  initialised_ = true;
  renderTarget_->Initialize();
  // A first mobile without a usable camera does not spoil the build. Left uncaught, the exception
  // would reach InitialiseWorld and empty the world; here the viewport just keeps the camera it
  // had.
  try {
    ApplyCurrentCamera();
  } catch (const std::out_of_range &) {
  }
}

void TD3DWorldModel::LoadModelItems() {
  const std::vector<std::string> names = ReadModelList(ini_, "MODELITEMS");
  TFrame &root = Scene().Root();
  // Each part is stored only after its Load succeeds; a row that throws EReadModelError is
  // reported and dropped. The index handed to a part is its row in the list, not its place in
  // items_, which closes up over dropped rows. If SEABED is listed twice, the later one that loads
  // replaces the earlier.
  for (size_t i = 0; i < names.size(); ++i) {
    try {
      if (SameText(names[i], "SEABED")) {
        auto s = std::make_unique<TSeabed>(site_, root, 0, int(i));
        s->Load(ini_, kModelSection, names[i]);
        seabed_ = std::move(s);
      } else {
        auto item = std::make_unique<TVisualComponent>(site_, root, 0, int(i));
        item->Load(ini_, kModelSection, names[i]);
        items_.push_back(std::move(item));
      }
    } catch (const EReadModelError &e) {
      Show(e.what());
    }
  }
  if (!seabed_) Show(worldtext::NoSeabed(ini_.FileName()));
}

void TD3DWorldModel::LoadTethered() {
  const std::vector<std::string> names = ReadModelList(ini_, "TRANSPONDERS");
  for (size_t i = 0; i < names.size(); ++i) {
    auto t = std::make_unique<TTethered>(site_, Scene().Root(), int(i));
    try {
      t->Load(ini_, names[i]);
      tethered_.push_back(std::move(t));
    } catch (const EReadModelError &e) {
      Show(e.what());
    }
  }
}

void TD3DWorldModel::LoadVehicles() {
  const std::vector<std::string> names = ReadModelList(ini_, "VEHICLES");
  mobiles_.clear();
  // One slot for each name, null until its mobile has loaded. With three names of which the second
  // fails, the third is still mobile 2 and MobileCount is 3.
  mobiles_.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<TMobile> m;
    switch (MobileClassOf(ini_, names[i])) {
    case TMobileClass::Rov:
      m = std::make_unique<TRov>(site_, Scene().Root(), int(i));
      break;
    case TMobileClass::Ship:
      m = std::make_unique<TShip>(site_, Scene().Root(), int(i));
      break;
    case TMobileClass::Null:
      continue; // the slot stays empty; later mobiles keep their indices
    }
    try {
      m->Load(ini_, names[i]);
      // Only after a successful Load: the table keeps plain pointers, which a dropped mobile would
      // leave dangling. Moving the unique_ptr afterwards does not move the mobile itself.
      RegisterMobileDevices(*m);
      mobiles_[i] = std::move(m);
    } catch (const EReadModelError &e) {
      Show(e.what());
    }
  }
}

void TD3DWorldModel::RegisterMobileDevices(const TMobile &mobile) {
  TDeviceTable own{};
  mobile.FillDeviceTable(own);
  // The first mobile in list order keeps a node number.
  for (size_t n = 0; n < own.size(); ++n)
    if (own[n] && !devices_[n]) devices_[n] = own[n];
}

void TD3DWorldModel::AssignSonarTargets() {
  // Empty entries need no test, as dynamic_cast of a null pointer gives null.
  for (TNodeDevice *d : devices_)
    if (auto *sonar = dynamic_cast<TASNSonar *>(d)) {
      sonar->RenderTarget = renderTarget_.get();
      sonar->SonarScene = sonarScene_.get();
    }
}

void TD3DWorldModel::BuildSonarScene() {
  if (!renderTarget_ || !sonarScene_) return;
  // The sonar scene has a seabed of its own, from another section. Failing to read it, or its
  // terrain, costs only this seabed, while a terrain error in LoadModelItems ends the world.
  try {
    auto s = std::make_unique<TSeabed>(site_, *sonarScene_, 0, 0);
    s->Load(ini_, kModelSection, "SONARSEABED");
    sonarSeabed_ = std::move(s);
  } catch (const EReadModelError &e) {
    Show(e.what());
  } catch (const ETerrainError &e) {
    Show(e.what());
  }
  for (auto &m : mobiles_)
    if (m) m->AttachToSonarScene(*sonarScene_);
  for (auto &item : items_) item->AttachToSonarScene(*sonarScene_);
  for (auto &t : tethered_) t->AttachToSonarScene(*sonarScene_);
  // Last, so the handler sees the sonar scene with its parts attached.
  if (OnWorldInit) OnWorldInit(*this);
}

// Also clears up after a build that stopped half way, so each step must cope with things never
// made. The sonar seabed goes before the sonar frame it was built on, and devices_ must be emptied
// because it points into the mobiles just destroyed.
void TD3DWorldModel::FinaliseWorld() {
  initialised_ = false;
  renderTarget_.reset();
  particles_.reset();
  mobiles_.clear();
  tethered_.clear();
  items_.clear();
  seabed_.reset();
  sonarSeabed_.reset();
  sonarScene_.reset();
  if (lightFrame_) Scene().Root().Remove(*lightFrame_);
  lightFrame_ = nullptr;
  worldLight_.reset();
  devices_.fill(nullptr);
  site_.Drawn = {}; // every model is gone
  // Its textures with it; and what the view made of them and of its models.
  site_.Textures.Clear();
  site_.Grids = {};
  if (surface_) surface_->ReleaseWorld();
  // The viewport may still point at the frame of a camera whose mobile is gone.
  Scene().Viewport.Camera = &Scene().DefaultCamera();
  previousFrame_.reset();
}

// --- Frames ---

void TD3DWorldModel::IdleFrame(int64_t nowMs) {
  if (!initialised_ || !RenderScene) return;
  // The first frame of a world counts as 0 ms, and so does a clock that steps back: from 1000 to
  // 1016 gives 16, from 1000 to 990 gives 0. The upper bound keeps the cast to int in range.
  const int elapsed = previousFrame_ ? int(std::clamp<int64_t>(nowMs - *previousFrame_, 0, INT32_MAX)) : 0;
  previousFrame_ = nowMs;
  Tick(elapsed);
}

void TD3DWorldModel::Tick(int elapsed) {
  if (OnTick) OnTick(*this, elapsed);
  // Tested after OnTick, so a handler that clears RenderScene stops this very frame. The overlay's
  // time stands still while nothing is drawn.
  if (!surface_ || !surface_->CanDraw() || !RenderScene) return;
  for (auto &t : tethered_) t->PingTransponders(elapsed);
  // Before UpdateParticles, so a new cloud is updated in the frame that first draws it.
  MakeParticles();
  if (TMobile *m = CurrentMobile(); m && particles_) {
    if (m->CurrentCamera >= 0 && m->CurrentCamera < m->CameraCount())
      particles_->UpdateParticles(*m->CameraAt(m->CurrentCamera).Frame());
  }
  // Settled before drawing, because OverlayText reads it. Time is added afterwards: at 1990 ms the
  // name is still drawn, a 16 ms frame brings it to 2006, and the next frame hides it.
  overlayShown_ = overlayTime_ < kOverlayMs;
  surface_->RenderFrame();
  if (overlayShown_) overlayTime_ += elapsed;
}

std::string TD3DWorldModel::OverlayText() const {
  TMobile *m = CurrentMobile();
  if (!overlayShown_ || !m || m->CurrentCamera < 0 || m->CurrentCamera >= m->CameraCount()) return {};
  return m->CameraAt(m->CurrentCamera).Name();
}

// --- Selection ---

TMobile *TD3DWorldModel::MobileAt(int index) const {
  return index >= 0 && index < int(mobiles_.size()) ? mobiles_[size_t(index)].get() : nullptr;
}

TMobile *TD3DWorldModel::CurrentMobile() const { return MobileAt(current_); }

// With three mobiles, 7 selects mobile 2. With none, current_ becomes -1, which MobileAt answers
// with null; std::clamp would not do, as its upper bound would lie below its lower. An empty slot
// can become current, but the view and overlay then stay as they were.
void TD3DWorldModel::SelectMobile(int index) {
  if (index < 0) index = 0;
  if (index >= MobileCount()) index = MobileCount() - 1;
  current_ = index;
  if (CurrentMobile()) {
    try {
      ApplyCurrentCamera();
    } catch (const std::out_of_range &) {
    }
    overlayTime_ = 0;
  }
}

void TD3DWorldModel::SelectCamera(int index) {
  TMobile *m = CurrentMobile();
  if (m && m->CameraCount() > 0) {
    index = std::clamp(index, 0, m->CameraCount() - 1);
    // Kept in the mobile, so SelectMobile returns to the same camera later.
    m->CurrentCamera = index;
    TCamera &c = m->CameraAt(index);
    Scene().Viewport.Camera = c.Frame();
    c.ApplyProjection();
    c.ApplyCameraField();
  }
  overlayTime_ = 0;
}

void TD3DWorldModel::ApplyCurrentCamera() {
  TMobile *m = CurrentMobile();
  if (!m) return;
  // CameraAt may throw std::out_of_range, which goes on to the caller; the viewport is untouched
  // by then.
  TCamera &c = m->CameraAt(m->CurrentCamera);
  Scene().Viewport.Camera = c.Frame();
  c.ApplyProjection();
}

// --- Fog and light ---

void TD3DWorldModel::SetFogEnabled(bool on) {
  fogEnabled_ = on;
  Scene().FogEnabled = on;
  Scene().Background = on ? fogColour_ : 0;
}

void TD3DWorldModel::SetFogColour(uint32_t colour) {
  fogColour_ = colour;
  Scene().FogColour = colour;
  // With fog off the colour is only remembered, and SetFogEnabled puts it in the background later.
  if (Scene().FogEnabled) Scene().Background = colour;
}

void TD3DWorldModel::SetFogRange(float start, float end) {
  fogStart_ = start;
  fogEnd_ = end;
  Scene().FogStart = start;
  Scene().FogEnd = end;
  Scene().FogDensity = 0.5f;
}

void TD3DWorldModel::SetLightIntensity(float value) {
  lightIntensity_ = value;
  // With no world open the value just waits in lightIntensity_ for the next build.
  if (worldLight_) worldLight_->R = worldLight_->G = worldLight_->B = value;
}

// A count of -5 gives 0 and one above kMaxParticles gives kMaxParticles. Only the first such count
// is reported until InitialiseWorld resets the flag; later ones are held silently.
int TD3DWorldModel::LimitParticles(int count) {
  if (count >= 0 && count <= kMaxParticles) return count;
  const int held = count < 0 ? 0 : kMaxParticles;
  if (!particleLimitShown_)
    Show("Particle count " + std::to_string(count) +
         (count < 0 ? std::string(" held to 0, no particles")
                    : " cut to " + std::to_string(kMaxParticles) + ", the most a frame draws"));
  particleLimitShown_ = true;
  return held;
}

void TD3DWorldModel::SetParticleDensity(int count) {
  particleDensity_ = LimitParticles(count);
  ApplyParticles();
}

void TD3DWorldModel::SetParticlesEnabled(bool on) {
  particlesEnabled_ = on;
  ApplyParticles();
}

void TD3DWorldModel::ApplyParticles() {
  // Made at the next frame drawn: a peer may change the count thousands of
  // times between two frames, and every making reads the sprites' files.
  if (particles_) particlesDue_ = true;
}

void TD3DWorldModel::MakeParticles() {
  if (!particles_ || !particlesDue_) return;
  // Cleared first, so a cloud that throws while being made is not tried again at each frame.
  particlesDue_ = false;
  // The cloud is made again only when what it should hold changes.
  const int wanted = particlesEnabled_ ? particleDensity_ : 0;
  // Going from 20 to 50 and back to 20 between two frames leaves the cloud as it is.
  // LimitParticles keeps the count from being negative, which the cast relies on.
  if (size_t(wanted) != particles_->Particles().size()) particles_->CreateParticles(wanted);
}

// --- Updates from the video-control node ---

void TD3DWorldModel::SetVisible(bool shown) {
  if (surface_) surface_->SetShown(shown);
}

int TD3DWorldModel::CameraCount(int mobile) const {
  const TMobile *m = MobileAt(mobile);
  return m ? m->CameraCount() : 0;
}

int TD3DWorldModel::LightCount(int mobile) const {
  const TMobile *m = MobileAt(mobile);
  return m ? m->LightCount() : 0;
}

void TD3DWorldModel::SetBodyPose(int mobile, const TVec3f &position, const TVec3f &direction, const TVec3f &up) {
  TMobile *m = MobileAt(mobile);
  // An update for an unknown index, an empty slot or a mobile without a body is dropped without a
  // message.
  if (!m || !m->Body()) return;
  m->Body()->SetPosition(position);
  m->Body()->SetDirection(direction);
  m->Body()->SetUp(up);
}

void TD3DWorldModel::SetCameraPose(int mobile, int camera, const TVec3f &position, const TVec3f &direction,
                                   const TVec3f &up, float field) {
  TMobile *m = MobileAt(mobile);
  if (!m || camera < 0 || camera >= m->CameraCount()) return;
  TCamera &c = m->CameraAt(camera);
  c.SetPosition(position);
  c.SetDirection(direction);
  c.SetUp(up);
  c.SetCameraField(field);
}

void TD3DWorldModel::SetMobileLightIntensity(int mobile, int light, float intensity) {
  TMobile *m = MobileAt(mobile);
  if (!m || light < 0 || light >= m->LightCount()) return;
  m->LightAt(light).SetIntensity(intensity);
}
