// Fuzz target: a world loaded from a worlds folder whose files come from
// the input, beside links that lead out of the folder (to a world, a model,
// a whole folder, in place of a cache). The input is split at lines of
// "----" into the world file and three media files (media/a.x, b.ENZ,
// c.SRF) that it may name; the folder also holds a generated world's media.
// Whatever the input, nothing outside the worlds folder may change, the
// world loads or refuses without crashing, its messages stay few and
// short, and what it holds (models, particles) and reads stays within what
// a frame draws.

#include "tools/worldgen/WorldGen.h"
#include "video/world/WorldModel.h"
#include "video/world/XObject.h"

#include "../FuzzSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using fuzz_support::Require;

namespace {

struct WorldLoadPlace {
  QTemporaryDir base;
  std::string worlds, media, outside;
  QStringList fixedMedia, baseEntries;
  std::map<std::string, std::string> outsideBefore;
};

std::map<std::string, std::string> WorldLoadSnapshot(const std::string &folder) {
  std::map<std::string, std::string> files;
  QDirIterator it(QString::fromStdString(folder), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo f(it.next());
    std::string what = f.isSymLink() ? "link " + f.symLinkTarget().toStdString() : f.isDir() ? "dir" : "";
    if (what.empty()) {
      QFile file(f.filePath());
      Require(file.open(QIODevice::ReadOnly));
      what = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex().toStdString();
    }
    files[f.filePath().toStdString()] = what + " " + std::to_string(f.lastModified().toMSecsSinceEpoch());
  }
  return files;
}

void WorldLoadLink(const std::string &target, const std::string &link) {
  Require(QFile::link(QString::fromStdString(target), QString::fromStdString(link)));
}

WorldLoadPlace &Place() {
  static WorldLoadPlace *place = [] {
    auto *p = new WorldLoadPlace;
    Require(p->base.isValid());
    const std::string base = p->base.path().toStdString();
    p->worlds = base + "/Worlds";
    p->media = p->worlds + "/media";
    p->outside = base + "/outside";
    worldgen::TWorldGenOptions small;
    small.GridPoints = 3;
    Require(worldgen::WriteWorld(p->worlds, small));
    Require(worldgen::WriteWorld(p->outside, small));
    Require(QFile::copy(QString::fromStdString(p->outside + "/media/wreck.x"),
                        QString::fromStdString(p->outside + "/thing.xmc")));
    Require(QFile::copy(QString::fromStdString(p->outside + "/media/seabed.ENZ"),
                        QString::fromStdString(p->outside + "/sea.ENZ")));
    WorldLoadLink(p->outside + "/World.ini", p->worlds + "/Link.ini");
    WorldLoadLink(p->outside + "/thing.xmc", p->media + "/out.xmc");
    WorldLoadLink(p->outside + "/sea.ENZ", p->media + "/out.ENZ");
    WorldLoadLink(p->outside, p->media + "/outdir");
    WorldLoadLink(p->outside + "/media/wreck.x", p->media + "/b.x"); // the cache of b.ENZ
    WorldLoadLink(p->outside + "/media/ship.x", p->media + "/c.x");  // the cache of c.SRF
    p->fixedMedia = QDir(QString::fromStdString(p->media)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    p->outsideBefore = WorldLoadSnapshot(p->outside);
    p->baseEntries = QDir(p->base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return p;
  }();
  return *place;
}

// The input's parts, split at lines of "----".
std::vector<std::string> WorldLoadParts(std::string_view input) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t cut = input.find("\n----\n", at);
    if (cut == std::string_view::npos) break;
    parts.emplace_back(input.substr(at, cut - at));
    at = cut + 6;
  }
  parts.emplace_back(input.substr(at));
  parts.resize(4);
  return parts;
}

void WorldLoadWrite(const std::string &name, const std::string &bytes) {
  QFile f(QString::fromStdString(name));
  Require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes.data(), qint64(bytes.size()));
}

void WorldLoadCheck(const TD3DWorldModel &w) {
  // The first hundred failures, each cut short, and one line of the rest.
  Require(w.Messages().size() <= TD3DWorldModel::kLoadMessages + 3);
  for (const std::string &m : w.Messages()) Require(m.size() <= TD3DWorldModel::kMessageChars + 32);
  Require(w.ParticleDensity() >= 0 && w.ParticleDensity() <= TD3DWorldModel::kMaxParticles);
  if (w.Particles()) Require(w.Particles()->Particles().size() <= size_t(TD3DWorldModel::kMaxParticles));
  // Every model within its bounds, all of them within the world's; the
  // world read past what it may by at most a block of a packed file.
  Require(w.Site().Drawn.WorldFault().empty());
  Require(w.Site().ModelBytes <= worldlimits::kWorldModelBytes + 65536);
  for (const auto &item : w.ModelItems())
    if (const TVisual *v = item->Visual()) Require(v->Mesh().TriangleCount() <= worldlimits::kModelTriangles);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_world_load");
  WorldLoadPlace &place = Place();
  // What the last input made in the media folder (caches) goes first.
  QDir media(QString::fromStdString(place.media));
  for (const QString &name : media.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
    if (!place.fixedMedia.contains(name)) Require(QFile::remove(media.filePath(name)));
  const std::vector<std::string> parts = WorldLoadParts(std::string_view(reinterpret_cast<const char *>(data), size));
  WorldLoadWrite(place.worlds + "/Fuzz.ini", parts[0]);
  WorldLoadWrite(place.media + "/a.x", parts[1]);
  WorldLoadWrite(place.media + "/b.ENZ", parts[2]);
  WorldLoadWrite(place.media + "/c.SRF", parts[3]);

  for (const char *file : {"/Fuzz.ini", "/Link.ini"}) {
    TD3DWorldModel w;
    w.WorldsFolder = place.worlds;
    w.ParticleSeed = 1;
    w.SetWorldFile(place.worlds + file);
    w.InitialiseWorld();
    WorldLoadCheck(w);
    if (w.Initialised()) {
      // What a peer may ask of a loaded world.
      w.SetParticleDensity(size > 4 ? int(uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16) : 5);
      w.SelectMobile(size > 2 ? int(int8_t(data[2])) : 0);
      w.SelectCamera(size > 3 ? int(int8_t(data[3])) : 0);
      w.Tick(16);
      WorldLoadCheck(w);
    }
    w.FinaliseWorld();
  }
  // Nothing outside the worlds folder changed, and nothing was made beside it.
  Require(WorldLoadSnapshot(place.outside) == place.outsideBefore);
  Require(QDir(place.base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) ==
          place.baseEntries);
  return 0;
}
