#include "video/world/ModelVisual.h"

#include "video/world/D3DDTMInput.h"
#include "video/world/WorldRow.h"
#include "video/world/WorldSite.h"
#include "video/world/XFile.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

bool HasExtension(const std::string &name, const char *ext) {
  const size_t n = std::char_traits<char>::length(ext);
  return name.size() > n && name.compare(name.size() - n, n, ext) == 0;
}

bool FileExists(const std::string &name) { return QFileInfo(QString::fromStdString(name)).isFile(); }

} // namespace

TVisual::TVisual(TWorldSite &site, TFrame &frame, const std::string &fileName)
    : site_(site), frame_(frame), fileName_(fileName) {
  LoadModel();
  mesh_ = TMesh::FromBuilder(builder_);
  frame_.Meshes.push_back(mesh_);
}

TVisual::~TVisual() {
  TFrame::RemoveShared(frame_.Meshes, mesh_.get());
  if (sonarFrame_) TFrame::RemoveShared(sonarFrame_->Meshes, mesh_.get());
}

void TVisual::LoadModel() {
  std::string file = fileName_;
  const std::string cache = TerrainCacheName(file);
  if (HasExtension(file, ".xmc") && FileExists(cache)) file = cache;
  if (HasExtension(file, ".x")) {
    if (!LoadXFile(file, builder_)) throw EReadModelError(worldtext::XLoadFailed(file));
  } else if (HasExtension(file, ".xmc")) {
    // A model collection: every mesh of the file into one model.
    if (!LoadXFile(file, builder_)) throw EReadModelError(worldtext::XmcLoadFailed(file));
    SaveXFile(cache, builder_);
  } else if (HasExtension(file, ".ENZ")) {
    if (!LoadENZMesh(file, builder_)) throw EReadModelError(worldtext::DtmLoadFailed(file));
  } else if (HasExtension(file, ".SRF")) {
    if (!LoadSRFMesh(file, builder_)) throw EReadModelError(worldtext::DtmLoadFailed(file));
  }
}

void TVisual::SetScale(TVec3f scale) {
  auto scaled = TMesh::FromBuilder(builder_, scale);
  scaled->Wireframe = mesh_->Wireframe;
  for (TFrame *f : {&frame_, sonarFrame_})
    if (f)
      for (auto &m : f->Meshes)
        if (m == mesh_) m = scaled;
  mesh_ = scaled;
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

TPingingVisual::TPingingVisual(TWorldSite &site, TFrame &frame, const std::string &fileName,
                               const std::string &pingTexture)
    : TVisual(site, frame, fileName) {
  const QString path = QString::fromStdString(pingTexture);
  const QSize size = QImageReader(path).size();
  if (!QFileInfo(path).isFile() || !size.isValid()) return; // no pings without their sprite
  decal_ = std::make_shared<TDecal>();
  decal_->TextureFile = pingTexture;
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
