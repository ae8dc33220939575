#pragma once
// Which file a name leads to: the same file under several names (hard
// links, symbolic links, paths spelt differently) has one identity, and a
// file that was written since has another version.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct FileIdentity {
  uint64_t Device = 0, Inode = 0;
  // What changes when the file is written.
  int64_t Size = 0, ModifiedNs = 0;
  // The same file, whatever its version.
  bool SameFile(const FileIdentity &o) const { return Device == o.Device && Inode == o.Inode; }
  bool operator==(const FileIdentity &) const = default;
};

// The identity of the regular file the path leads to (links followed);
// none for anything else or nothing.
std::optional<FileIdentity> RegularFileIdentity(const std::string &path);

} // namespace platform
