#pragma once
// Rows of the world file: the comma list of one value (model file, scale,
// position, direction, up, name and the fields of each kind of item), the
// error texts of a bad row and the rules that name the parts of a mobile.
//
// World files give positions as x, y (north), z (up); rows are turned into
// renderer axes (x, up, north) as they are read.

#include "video/world/Vec3.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TWorldIni;

// A world item that cannot be read; its owner shows the text and goes on
// with the next item.
class EReadModelError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A terrain file whose content cannot be used: it ends the loading of the
// whole world.
class ETerrainError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

namespace worldtext {
std::string CouldNotRead(std::string_view section, std::string_view key);
std::string NoSeabed(std::string_view name);
std::string EnzMissing(std::string_view fileName);
std::string XLoadFailed(std::string_view fileName);
std::string XmcLoadFailed(std::string_view fileName);
std::string DtmLoadFailed(std::string_view fileName);
std::string ComponentFailed(std::string_view section);
std::string PartFailed(std::string_view section, std::string_view key);
std::string RovFailed(std::string_view section);
std::string AutoSurveyFailed(std::string_view section);
std::string TetheredFailed(std::string_view section);
std::string RayPickFailed(std::string_view section);
std::string TextureFailed(std::string_view fileName);
std::string OutOfRange(std::string_view what);
std::string OutsideWorlds(std::string_view fileName, std::string_view folder);
// A model refused for its size: the bound it passes ("more than 524288
// triangles", WorldLimits.h), alone or with the rest of the world.
std::string ModelTooLarge(std::string_view fileName, std::string_view bound);
std::string WorldTooLarge(std::string_view fileName, std::string_view bound);
// Terrain text refused for what it lists ("more than 524288 points").
std::string TerrainTooLarge(std::string_view fileName, std::string_view bound);
// A model not read: the world has read as many bytes of model files as it may.
std::string WorldReadSpent(std::string_view fileName, size_t bytes);
// A model or terrain file refused, unread or as soon as its unpacking
// passes it, because reading it would take the world past the bytes of
// model files it may read.
std::string WorldReadPast(std::string_view fileName, size_t bytes);
// An X file larger, packed or unpacked, than an X file may be.
std::string XFileTooLarge(std::string_view fileName, size_t bytes);
// A load's failure text with the damage that stopped it, when the reader
// found that as it read ("a face names vertex 7 of its Mesh's 6").
std::string WithDamage(std::string_view failure, std::string_view damage);
constexpr const char *kInvalidIni = "Invalid ini file.";
// Text from outside (a name a peer sent, a row of a world file) as much of
// it as an event-log line holds: at most max bytes, then its whole length.
std::string Cut(std::string_view text, size_t max);
} // namespace worldtext

// The fields of one row; numbers are read with "." whatever the locale.
class TWorldRow {
public:
  TWorldRow() = default;
  TWorldRow(std::string section, std::string key, std::string_view value);
  // The row of key in section; a missing key reads as "0".
  static TWorldRow Read(const TWorldIni &ini, std::string_view section, std::string_view key);

  size_t Count() const { return fields_.size(); }
  const std::string &Text(size_t i) const { return fields_.at(i); }
  // Raise EReadModelError "Could not read" for a short row or a field that
  // is not a number.
  void Require(size_t count) const;
  double Number(size_t i) const;
  int64_t Integer(size_t i) const;
  // A file-order point (x, north, up) at i, in renderer axes.
  TVec3f Point(size_t i) const;
  const std::string &Section() const { return section_; }
  const std::string &Key() const { return key_; }

private:
  std::string section_, key_;
  std::vector<std::string> fields_;
};

// The fields every component row starts with.
struct TComponentRow {
  std::string ModelFile; // relative to the media folder; empty: no model
  TVec3f Scale{1, 1, 1};
  TVec3f Position, Direction{0, 0, 1}, Up{0, 1, 0};
  std::string Name;
};
constexpr size_t kComponentFields = 15;
TComponentRow ReadComponentRow(const TWorldRow &row);

// Rows of [MODEL].
constexpr const char *kModelSection = "MODEL";

// The part a key of a mobile's section makes.
enum class TPartKind {
  None,
  Camera,
  SpyCamera,
  Light,
  HomingSonar,
  Sonar,
  SubProfiler,
  Profiler,
  Sidescan,
  Doppler,
  Bathy,
  Transponder,
  Compass
};
TPartKind ClassifyPartKey(std::string_view key);

enum class TMobileClass { Null, Rov, Ship };
TMobileClass MobileClassOf(const TWorldIni &ini, std::string_view section);

// A comma list of [MODEL] (the items, vehicles and transponders lists).
std::vector<std::string> ReadModelList(const TWorldIni &ini, std::string_view key);
