#include "video/world/ModelVisual.h"

#include "video/world/D3DDTMInput.h"
#include "video/world/WorldRow.h"
#include "video/world/WorldSite.h"
#include "video/world/XFile.h"


namespace {

bool HasExtension(const std::string &name, const char *ext) {
  const size_t n = std::char_traits<char>::length(ext);
  return name.size() > n && name.compare(name.size() - n, n, ext) == 0;
}

} // namespace

TVisual::TVisual(TWorldSite &site, TFrame &frame, const std::string &fileName, TVec3f scale)
    : site_(site), frame_(frame), fileName_(fileName) {
  // Read only to build the mesh: the mesh is all that is kept.
  TMeshBuilder builder;
  LoadModel(builder);
  // Held to the bounds before anything is built from it: the model alone,
  // then the world with it.
  const worldlimits::TModelCount count = builder.Count();
  if (const std::string fault = count.ModelFault(); !fault.empty())
    throw EReadModelError(worldtext::ModelTooLarge(fileName_, fault));
  worldlimits::TModelCount world = site_.Drawn;
  world += count;
  if (const std::string fault = world.WorldFault(); !fault.empty())
    throw EReadModelError(worldtext::WorldTooLarge(fileName_, fault));
  mesh_ = TMesh::FromBuilder(builder, scale);
  // Its picture read now, with the world's other textures: a file the
  // world cannot find leaves it plain, as before; one it refuses is said so.
  if (const std::string texture = site_.Scene.ResolveFile(mesh_->TextureName); !texture.empty()) {
    std::string why;
    mesh_->Texture = site_.Textures.Get(texture, &why);
    if (!why.empty()) site_.Show(why);
  }
  frame_.Meshes.push_back(mesh_);
  site_.Drawn = world;
  counted_ = count;
}

TVisual::~TVisual() {
  site_.Drawn -= counted_;
  TFrame::RemoveShared(frame_.Meshes, mesh_.get());
  if (sonarFrame_) TFrame::RemoveShared(sonarFrame_->Meshes, mesh_.get());
}

void TVisual::LoadModel(TMeshBuilder &builder) {
  const bool x = HasExtension(fileName_, ".x"), xmc = HasExtension(fileName_, ".xmc"),
             enz = HasExtension(fileName_, ".ENZ"), srf = HasExtension(fileName_, ".SRF");
  if (!x && !xmc && !enz && !srf) return; // no model of a kind this world reads
  const TWorldFolder &files = site_.Scene.Files;
  // Opened only inside the worlds folder, links resolved; a name that leads
  // out of it is refused, a missing file fails as the kind's loader says.
  const std::string file = files.Readable(fileName_);
  if (file.empty() && !files.Inside(fileName_))
    throw EReadModelError(worldtext::OutsideWorlds(fileName_, files.Root()));
  // What every file read takes counts against the world's reading, refused
  // ones too: once that is spent, models are refused unread, and a file
  // that would take the world past it is refused before it is read (a
  // packed one as soon as its unpacking passes it).
  if (site_.ModelBytes >= worldlimits::kWorldModelBytes)
    throw EReadModelError(worldtext::WorldReadSpent(fileName_, worldlimits::kWorldModelBytes));
  const size_t left = worldlimits::kWorldModelBytes - site_.ModelBytes;
  // A model refused for its size is said so; any other failure with the
  // kind's own text, and the damage that stopped the read where the reader
  // found it.
  TXRead read;
  const auto loadX = [this, &builder, &read, left](const std::string &path, const std::string &name,
                                                   const std::string &failure) {
    const bool loaded = LoadXFile(path, builder, &read, left);
    site_.ModelBytes += read.Bytes;
    if (loaded) return;
    if (read.Larger)
      throw EReadModelError(left < kXMaxFileBytes ? worldtext::WorldReadPast(name, worldlimits::kWorldModelBytes)
                                                  : worldtext::XFileTooLarge(name, kXMaxFileBytes));
    if (!read.Refusal.empty()) throw EReadModelError(worldtext::ModelTooLarge(name, read.Refusal));
    throw EReadModelError(worldtext::WithDamage(failure, read.Damage));
  };
  if (x) {
    loadX(file, fileName_, worldtext::XLoadFailed(fileName_));
  } else if (xmc) {
    const std::string cache = TerrainCacheName(file.empty() ? fileName_ : file);
    if (const std::string cached = files.Readable(cache); !cached.empty()) {
      loadX(cached, cache, worldtext::XLoadFailed(cache));
      return;
    }
    // A model collection: every mesh of the file into one model.
    loadX(file, fileName_, worldtext::XmcLoadFailed(fileName_));
    files.Write(cache, WriteXFile(builder));
  } else if (file.empty()) {
    // A terrain's cache stands in for a missing text file.
    const std::string cached = files.Readable(TerrainCacheName(fileName_));
    if (cached.empty()) throw EReadModelError(worldtext::DtmLoadFailed(fileName_));
    loadX(cached, cached, worldtext::DtmLoadFailed(fileName_));
  } else {
    // Terrain text, or its cache, held to what the world may still read.
    TTerrainRead terrain;
    terrain.MaxBytes = left;
    terrain.Grids = &site_.Grids;
    const bool loaded = enz ? LoadENZMesh(file, builder, files, &terrain) : LoadSRFMesh(file, builder, files, &terrain);
    site_.ModelBytes += terrain.Bytes;
    if (!terrain.Refused.empty())
      throw EReadModelError(worldtext::WorldReadPast(terrain.Refused, worldlimits::kWorldModelBytes));
    if (!terrain.Bound.empty()) throw EReadModelError(worldtext::TerrainTooLarge(fileName_, terrain.Bound));
    if (!loaded) throw EReadModelError(worldtext::DtmLoadFailed(fileName_));
  }
}

void TVisual::GetBox(TVec3f &min, TVec3f &max) const {
  min = mesh_->BoxMin;
  max = mesh_->BoxMax;
}

void TVisual::SetWireframe(bool on) { mesh_->Wireframe = on; }

void TVisual::AttachTo(TFrame &parent) {
  sonarFrame_ = &parent.AddChild();
  sonarFrame_->Meshes.push_back(mesh_);
}

TPingingVisual::TPingingVisual(TWorldSite &site, TFrame &frame, const std::string &fileName, TVec3f scale,
                               const std::string &pingTexture)
    : TVisual(site, frame, fileName, scale) {
  const TWorldFolder &files = site_.Scene.Files;
  const std::string texture = files.Readable(pingTexture);
  if (texture.empty() && !files.Inside(pingTexture)) site_.Show(worldtext::OutsideWorlds(pingTexture, files.Root()));
  if (texture.empty()) return; // no pings without their sprite
  std::string why;
  std::shared_ptr<const TWorldTexture> sprite = site_.Textures.Get(texture, &why);
  if (!why.empty()) site_.Show(why);
  if (!sprite) return;
  decal_ = std::make_shared<TDecal>();
  decal_->Texture = std::move(sprite);
  decal_->Width = decal_->Height = kPingSize;
  decal_->Transparent = true;
}

TPingingVisual::~TPingingVisual() { Show(false); }

void TPingingVisual::Show(bool on) {
  for (TFrame *f : {&frame_, sonarFrame_}) {
    if (!f) continue;
    auto &d = f->Decals;
    d.erase(std::remove(d.begin(), d.end(), decal_), d.end());
    if (on) d.push_back(decal_);
  }
}

void TPingingVisual::PingTick(int elapsed) {
  if (interval_ == 0 || !decal_) return;
  accumulated_ += elapsed;
  if (accumulated_ > interval_)
    StartPing();
  else
    GrowPing();
}

void TPingingVisual::StartPing() {
  accumulated_ = 0;
  if (step_ > 0) return;
  step_ = 1;
  decal_->Width = decal_->Height = kPingSize;
  Show(true);
}

void TPingingVisual::GrowPing() {
  if (step_ == 0) return;
  ++step_;
  if (step_ <= kPingSteps) {
    decal_->Width = decal_->Height = kPingSize * float(step_);
  } else {
    step_ = 0;
    Show(false);
  }
}
