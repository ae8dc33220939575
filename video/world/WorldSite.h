#pragma once
// What the world's items need of the world that holds them: its scene and
// viewport, and a place to show the messages of items that fail to load
// (the event log, never a dialog).

#include "video/world/D3DDTMInput.h"
#include "video/world/Scene.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldLimits.h"
#include "video/world/WorldTextures.h"

#include <functional>
#include <string>

struct TWorldSite {
  TScene Scene;
  std::function<void(const std::string &)> ShowMessage;
  // What the models of the world hold now, both scenes together.
  worldlimits::TModelCount Drawn;
  // The bytes its model and terrain files took to read (kWorldModelBytes).
  size_t ModelBytes = 0;
  // Its textures, read as its items are loaded.
  TWorldTextures Textures;
  // The grids its terrain files made while it loads.
  TTerrainGrids Grids;
  void Show(const std::string &text) const {
    if (ShowMessage) ShowMessage(text);
  }
  // The media folder every file name of a row is put behind: [MODEL]
  // "MEDIAFILEPATH", counted from the world file's folder when relative.
  static std::string MediaFolder(const TWorldIni &ini) {
    const std::string media = ini.ReadString("MODEL", "MEDIAFILEPATH", "");
    if (!media.empty() && media[0] == '/') return media;
    const std::string &file = ini.FileName();
    const size_t slash = file.find_last_of('/');
    return (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + media;
  }
};
