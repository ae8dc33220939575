/*
 * Answers free-space and file-size queries from the file system, or from a replacement held in an
 * atomic pointer.
 */
#include "platform/DiskSpace.h"

#include <atomic>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {
namespace {

class RealDiskSpace final : public DiskSpace {
public:
  int64_t FreeBytes(const std::string &path) const override {
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return -1;
    // Counts the blocks open to unprivileged processes, in units of f_frsize; 1000 blocks of 4096
    // give 4096000 bytes.
    return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
  }
  int64_t FileSize(const std::string &path) const override {
    struct stat st {};
    // Links are followed, and a folder answers -1 like a missing file.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
  }
};

RealDiskSpace realDiskSpace;
std::atomic<DiskSpace *> activeDiskSpace{nullptr};

} // namespace

DiskSpace &SystemDiskSpace() { return realDiskSpace; }

DiskSpace &ActiveDiskSpace() {
  DiskSpace *d = activeDiskSpace.load(std::memory_order_acquire);
  return d ? *d : realDiskSpace;
}

void SetActiveDiskSpace(DiskSpace *diskSpace) { activeDiskSpace.store(diskSpace, std::memory_order_release); }

} // namespace platform
