/*
 * Keeps one canonical root folder and answers whether a path leads to a place under it, reading
 * and writing on that basis. SetRoot must succeed first: while root_ is empty, Readable, Inside
 * and Write all refuse. Each of them resolves its argument through the filesystem and hands the
 * result to Holds, which compares text only.
 */
#include "video/world/WorldFolder.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

void TWorldFolder::SetRoot(const std::string &folder) {
  root_.clear();
  if (folder.empty()) return;
  std::error_code ec;
  const fs::path p = fs::canonical(fs::path(folder), ec);
  if (ec || !fs::is_directory(p, ec)) return;
  root_ = p.string();
  if (root_.back() != '/') root_ += '/';
}

bool TWorldFolder::Holds(const std::string &canonical) const {
  // The slash ending root_ keeps siblings out: with root "/w/", "/w2/a" differs at the third
  // character.
  return !root_.empty() && canonical.size() > root_.size() && canonical.compare(0, root_.size(), root_) == 0;
}

std::string TWorldFolder::Readable(const std::string &path) const {
  if (root_.empty() || path.empty()) return {};
  std::error_code ec;
  const fs::path p = fs::canonical(fs::path(path), ec);
  if (ec || !fs::is_regular_file(p, ec) || !Holds(p.string())) return {};
  return p.string();
}

bool TWorldFolder::Inside(const std::string &path) const {
  if (root_.empty() || path.empty()) return false;
  std::error_code ec;
  // Resolves the part that exists and tidies the rest, so a file not yet created can be judged.
  const fs::path p = fs::weakly_canonical(fs::path(path), ec);
  return !ec && Holds(p.string());
}

bool TWorldFolder::Write(const std::string &path, const std::vector<uint8_t> &bytes) const {
  if (root_.empty() || path.empty()) return false;
  std::error_code ec;
  const fs::path given(path);
  const fs::path folder = fs::canonical(given.parent_path().empty() ? fs::path(".") : given.parent_path(), ec);
  if (ec) return false;
  // The root itself or a folder below it.
  const std::string within = folder.string() + (folder.string().back() == '/' ? "" : "/");
  if (within != root_ && !Holds(within)) return false;
  const fs::path target = folder / given.filename();
  const fs::file_status there = fs::symlink_status(target, ec);
  // A link (wherever it points) or a folder, device or pipe is left alone.
  if (fs::exists(there) && !fs::is_regular_file(there)) return false;
  std::string temporary = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size();) {
    // May take fewer bytes than asked, so the loop goes on from at.
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += size_t(n);
  }
  // close stands left of && so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
