#pragma once
// Free-space and file-size queries that program logic depends on (log size
// limits, disk-full tests, companion file sizes) go through this interface,
// so that tests can stand in a full disk or a huge file without making one.

#include <cstdint>
#include <string>

namespace platform {

class DiskSpace {
public:
  virtual ~DiskSpace() = default;
  // Bytes available to this process on the volume that holds `path` (a file
  // or a folder); -1 when the query fails.
  virtual int64_t FreeBytes(const std::string &path) const = 0;
  // Size of the file in bytes; -1 when it does not exist or is not a file.
  virtual int64_t FileSize(const std::string &path) const = 0;
};

// The real file system of this machine.
DiskSpace &SystemDiskSpace();

// The instance every component uses; the system one unless a test installed
// another. Passing nullptr restores the system one.
DiskSpace &ActiveDiskSpace();
void SetActiveDiskSpace(DiskSpace *diskSpace);

} // namespace platform
