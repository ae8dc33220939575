#pragma once
// Where a world's files may lie: inside its worlds folder. The world file
// and every file it names (models, terrain grids, textures, the media
// folder they are put behind) are looked up there with symbolic links
// resolved, so that neither "..", an absolute path nor a link leads out of
// it; the ".x" caches are written only there, never through a link and
// whole or not at all. A world file comes from anywhere a peer or a copy
// can put it: what it names must not reach the rest of the computer.

#include <cstdint>
#include <string>
#include <vector>

class TWorldFolder {
public:
  // The folder, made canonical; one that does not exist holds nothing.
  void SetRoot(const std::string &folder);
  // Canonical, ending with '/'; empty: nothing is inside.
  const std::string &Root() const { return root_; }

  // The canonical path of the regular file that path names, when it lies
  // inside; empty otherwise (missing, a folder or device, outside).
  std::string Readable(const std::string &path) const;
  // Whether path, its links resolved, names a place inside (whether or not
  // anything is there).
  bool Inside(const std::string &path) const;
  // Writes bytes as the file path names: only when its folder lies inside
  // and path is not a link or anything else than a regular file, through a
  // new file beside it renamed over path. False when nothing was written.
  bool Write(const std::string &path, const std::vector<uint8_t> &bytes) const;

private:
  bool Holds(const std::string &canonical) const;

  std::string root_;
};
