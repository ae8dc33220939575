/*
 * Turns rows of the world file into items placed in the scene. The shared Load makes the frame,
 * then calls the virtual ReadRow and MakeVisual in that order, so a kind's own fields are set
 * before its model is built. Overrides of Load run that shared part first and then add what needs
 * the frame or the fields. Later pose changes go through the setters, which keep the row, the
 * frame and any sonar-scene copy in step. The viewport and the count of bytes read belong to the
 * site, so there the order of loading matters.
 */
#include "video/world/ModelComponent.h"

#include "core/base/Text.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldSite.h"

#include <algorithm>
#include <numbers>

namespace {
constexpr float kComponentDegToRad = float(std::numbers::pi / 180);
} // namespace

TModelComponent::TModelComponent(TWorldSite &site, TFrame &parent, int ownerIndex, int index)
    : site_(site), parent_(parent), ownerIndex_(ownerIndex), index_(index) {}

TModelComponent::~TModelComponent() {
  // The visual takes its mesh off frame_ as it is destroyed, so it has to go while the frame is
  // still in place.
  visual_.reset();
  if (frame_ && frame_->Parent()) frame_->Parent()->Remove(*frame_);
}

void TModelComponent::Load(const TWorldIni &ini, const std::string &section, const std::string &key) {
  // Made before the row is read: if a later step throws, frame_ is already set and the destructor
  // can take the frame out again.
  if (!frame_) frame_ = &parent_.AddChild();
  media_ = TWorldSite::MediaFolder(ini);
  ReadRow(TWorldRow::Read(ini, section, key));
  ApplyPose();
  if (!row_.ModelFile.empty()) {
    visual_ = MakeVisual(media_ + row_.ModelFile);
    visual_->GetBox(boxMin_, boxMax_);
  }
}

void TModelComponent::ReadRow(const TWorldRow &row) { row_ = ReadComponentRow(row); }

std::unique_ptr<TVisual> TModelComponent::MakeVisual(const std::string &file) {
  return std::make_unique<TVisual>(site_, *frame_, file, row_.Scale);
}

void TModelComponent::ApplyPose() {
  frame_->SetPosition(row_.Position);
  frame_->SetOrientation(row_.Direction, row_.Up);
}

void TModelComponent::SetPosition(TVec3f v) {
  row_.Position = v;
  // frame_ is null until Load or SetDefaults has run; until then only the row changes.
  if (frame_) frame_->SetPosition(v);
  PoseChanged();
}

void TModelComponent::SetDirection(TVec3f v) {
  row_.Direction = v;
  if (frame_) frame_->SetOrientation(row_.Direction, row_.Up);
  PoseChanged();
}

void TModelComponent::SetUp(TVec3f v) {
  row_.Up = v;
  if (frame_) frame_->SetOrientation(row_.Direction, row_.Up);
  PoseChanged();
}

// --- Sonar-scene copies ---

namespace {
void FollowInSonarScene(TFrame *sonarFrame, const TModelComponent &c) {
  // Null until the item is attached, so a pose set earlier is not lost: attaching copies the
  // current pose.
  if (!sonarFrame) return;
  sonarFrame->SetPosition(c.Position());
  sonarFrame->SetOrientation(c.Direction(), c.Up());
}
} // namespace

void TVisualComponent::PoseChanged() { FollowInSonarScene(sonarFrame_, *this); }

void TVisualComponent::AttachToSonarScene(TFrame &parent) {
  sonarParent_ = &parent;
  sonarFrame_ = &parent.AddChild();
  FollowInSonarScene(sonarFrame_, *this);
  // The visual hangs the same mesh on a child of sonarFrame_, so moving sonarFrame_ is enough to
  // move the copy.
  if (visual_) visual_->AttachTo(*sonarFrame_);
}

// Only the pose is followed here; the sonar's own model is not added to the sonar scene.
void TASNSonar::AttachToSonarScene(TFrame &parent) {
  sonarParent_ = &parent;
  sonarFrame_ = &parent.AddChild();
  FollowInSonarScene(sonarFrame_, *this);
}
void TASNSonar::PoseChanged() { FollowInSonarScene(sonarFrame_, *this); }

// --- Lights and cameras ---

void TLight::ReadRow(const TWorldRow &row) {
  TModelComponent::ReadRow(row);
  // Fields count from 0, so 18 fields are needed to reach field 17. The angles are in degrees in
  // the row: 90 is kept as about 1.571 radians.
  row.Require(18);
  intensity_ = float(row.Number(15));
  umbra_ = float(row.Number(16)) * kComponentDegToRad;
  penumbra_ = float(row.Number(17)) * kComponentDegToRad;
  if (row.Count() >= 19) lightName_ = row.Text(18);
}

void TLight::Load(const TWorldIni &ini, const std::string &section, const std::string &key) {
  TModelComponent::Load(ini, section, key);
  light_ = std::make_shared<TSceneLight>();
  light_->Kind = TSceneLight::Spot;
  light_->R = light_->G = light_->B = intensity_;
  light_->Umbra = umbra_;
  light_->Penumbra = penumbra_;
  // The frame and this item share one light object, which is how SetIntensity reaches the scene
  // without touching the frame.
  frame_->Lights.push_back(light_);
}

void TLight::SetIntensity(float v) {
  intensity_ = v;
  // A light whose loading failed has no light of its own to change.
  if (light_) light_->R = light_->G = light_->B = v;
}

TCamera::~TCamera() {
  // The light's frame is below the camera's own: free it first.
  light_.reset();
  // The viewport must not keep pointing at a frame that the base destructor is about to remove, so
  // it falls back to the default camera.
  if (site_.Scene.Viewport.Camera == frame_ && frame_) site_.Scene.Viewport.Camera = &site_.Scene.DefaultCamera();
}

void TCamera::ReadRow(const TWorldRow &row) {
  TModelComponent::ReadRow(row);
  row.Require(17);
  rotationSpeed_ = float(row.Number(15)) * kComponentDegToRad;
  zoomSpeed_ = float(row.Number(16));
  if (row.Count() >= 18) lightKey_ = row.Text(17);
  // These optional fields count in pairs: a row of 19 fields has a field 18 but still keeps both
  // defaults, front 1.0 and plane 0.5.
  if (row.Count() >= 20) {
    front_ = float(row.Number(18));
    plane_ = float(row.Number(19));
  }
  if (row.Count() >= 22) {
    upperLimit_ = float(row.Number(20)) * kComponentDegToRad;
    lowerLimit_ = float(row.Number(21)) * kComponentDegToRad;
  }
}

void TCamera::Load(const TWorldIni &ini, const std::string &section, const std::string &key) {
  TModelComponent::Load(ini, section, key);
  if (!lightKey_.empty()) {
    // The light's parent is the camera's frame, so it moves and turns with the camera. Its row is
    // looked up in the camera's own section.
    light_ = std::make_unique<TLight>(site_, *frame_, ownerIndex_, 0);
    light_->Load(ini, section, lightKey_);
  }
  // The viewport is shared, so after several cameras have loaded it holds the values of the last
  // one.
  ApplyProjection();
}

// Stands in for Load and must not follow it: it makes a new frame each time, and the destructor
// removes just the one frame_ points to. The rotation speed equals 60 degrees, in radians as
// ReadRow would store it.
void TCamera::SetDefaults() {
  row_ = TComponentRow();
  row_.Name = "Default Camera";
  rotationSpeed_ = 1.0471976f;
  zoomSpeed_ = 3;
  frame_ = &parent_.AddChild();
  ApplyPose();
}

void TCamera::ApplyProjection() {
  site_.Scene.Viewport.PlaneHalf = plane_;
  site_.Scene.Viewport.Front = front_;
}

void TCamera::SetCameraField(float v) {
  // Out-of-range values are pulled to the nearest limit: 0.2 becomes 0.1 and 0.01 becomes 0.05.
  field_ = std::clamp(v, kMinField, kMaxField);
  ApplyCameraField();
}

void TCamera::ApplyCameraField() {
  site_.Scene.Viewport.Field = field_;
  // Overwrites the PlaneHalf set by ApplyProjection, so whichever of the two runs last decides it.
  site_.Scene.Viewport.PlaneHalf = field_;
}

// --- Node devices ---

void TNodeDevice::ReadRow(const TWorldRow &row) {
  TModelComponent::ReadRow(row);
  row.Require(16);
  // Keeps the number within the 256 slots of the device table: 256 becomes 0 and -1 becomes 255.
  node_ = TNodes(row.Integer(15) & 0xFF);
}

void TTransponder::ReadRow(const TWorldRow &row) {
  TNodeDevice::ReadRow(row);
  row.Require(18);
  // A negative interval becomes 0, and at 0 the visual does not ping.
  interval_ = int(std::clamp<int64_t>(row.Integer(16), 0, INT32_MAX));
  pingTexture_ = row.Text(17);
}

// Pinging() casts visual_ to TPingingVisual unchecked, so this must not return another kind of
// visual.
std::unique_ptr<TVisual> TTransponder::MakeVisual(const std::string &file) {
  auto v = std::make_unique<TPingingVisual>(site_, *frame_, file, row_.Scale, media_ + pingTexture_);
  v->SetInterval(interval_);
  return v;
}

void TTransponder::AttachToSonarScene(TFrame &parent) {
  sonarParent_ = &parent;
  sonarFrame_ = &parent.AddChild();
  FollowInSonarScene(sonarFrame_, *this);
  if (visual_) visual_->AttachTo(*sonarFrame_);
}

void TTransponder::PoseChanged() { FollowInSonarScene(sonarFrame_, *this); }

void TTransponder::PingStep(int elapsed) {
  // A transponder without a model has no visual and so skips its pings.
  if (TPingingVisual *v = Pinging()) v->PingTick(elapsed);
}

void TSBLNavigation::ReadRow(const TWorldRow &row) {
  TNodeDevice::ReadRow(row);
  if (row.Count() >= 17) itemsSection_ = row.Text(16);
  if (row.Count() >= 18) kept_ = uint8_t(row.Integer(17) & 0xFF);
}

void TSBLNavigation::Load(const TWorldIni &ini, const std::string &section, const std::string &key) {
  TNodeDevice::Load(ini, section, key);
  if (itemsSection_.empty()) return;
  const std::vector<std::string> keys = SplitCommaText(ini.ReadString(itemsSection_, "ITEMS", ""));
  for (size_t i = 0; i < keys.size(); ++i) {
    // The items are children of this device's frame, so their positions are relative to it. items_
    // is destroyed before the base class removes that frame.
    items_.push_back(std::make_unique<TVisualComponent>(site_, *frame_, ownerIndex_, int(i)));
    items_.back()->Load(ini, itemsSection_, keys[i]);
  }
}

// --- Seabed ---

void TSeabed::ReadRow(const TWorldRow &row) {
  // Tested before the general field check so that a row this short is reported as a missing
  // seabed, not as a bad row.
  if (row.Count() < 18) throw EReadModelError(worldtext::NoSeabed(row.Section()));
  row.Require(19);
  TModelComponent::ReadRow(row);
  gridFile_ = row.Text(17);
  wireframe_ = SameText(row.Text(18), "TRUE");
  // A row without field 19 means visible.
  visible_ = row.Count() < 20 || SameText(row.Text(19), "TRUE");
  hasOrigin_ = row.Count() >= 23;
  if (hasOrigin_) {
    lat_ = row.Number(20);
    lon_ = row.Number(21);
    ellipsoid_ = int(row.Integer(22));
  }
}

void TSeabed::Load(const TWorldIni &ini, const std::string &section, const std::string &key) {
  // The model loads first, so the bytes it took are already counted when the grid's allowance is
  // worked out below.
  TVisualComponent::Load(ini, section, key);
  const std::string gridFile = media_ + gridFile_;
  const TWorldFolder &files = site_.Scene.Files;
  const std::string readable = files.Readable(gridFile);
  // An empty path has two meanings: outside the worlds folder is refused here, while a file
  // missing inside it is reported as such further down.
  if (readable.empty() && !files.Inside(gridFile))
    throw EReadModelError(worldtext::OutsideWorlds(gridFile, files.Root()));
  // The grid's file counts against what the world may read, as its model's does.
  TTerrainRead read;
  // The min keeps the unsigned subtraction from wrapping: once the count is at or past the limit,
  // the allowance is 0.
  read.MaxBytes = worldlimits::kWorldModelBytes - std::min(site_.ModelBytes, worldlimits::kWorldModelBytes);
  read.Grids = &site_.Grids; // most often the file its model was read from
  const bool loaded = !readable.empty() && ReadENZGrid(readable, grid_, &read);
  // Added before the checks that throw, so a refused read is counted too.
  site_.ModelBytes += read.Bytes;
  if (!read.Refused.empty())
    throw EReadModelError(worldtext::WorldReadPast(read.Refused, worldlimits::kWorldModelBytes));
  if (!read.Bound.empty()) throw EReadModelError(worldtext::TerrainTooLarge(gridFile, read.Bound));
  // Comes after the two limit checks, so that a file refused for its size is not reported as
  // missing.
  if (!loaded) throw EReadModelError(worldtext::EnzMissing(gridFile));
  if (hasOrigin_) {
    TLLRec origin;
    origin.Lat = lat_;
    origin.Lon = lon_;
    LatLongToUTM(utm_, origin, ellipsoid_);
  }
  // An invisible seabed still stops ray picks.
  frame_->Rendered = visible_;
  if (visible_ && wireframe_ && visual_) visual_->SetWireframe(true);
}
