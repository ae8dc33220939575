/*
 * Builds path strings from environment variables, read again on each call; nothing is looked up or
 * created on disk.
 */
#include "platform/Paths.h"

#include <QDir>
#include <cstdlib>

namespace platform {
namespace {

std::string Env(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A variable set to nothing counts as unset. With home /home/u, "/.local/share" gives
// /home/u/.local/share/drosna.
std::string XdgFolder(const char *var, const char *fallbackBelowHome) {
  std::string base = Env(var);
  if (base.empty()) base = QDir::homePath().toStdString() + fallbackBelowHome;
  return base + "/drosna";
}

} // namespace

std::string RegistryFilePath() {
  // Names the file itself, so no folder or file name is added.
  const std::string explicitPath = Env("DROSNA_REGISTRY");
  if (!explicitPath.empty()) return explicitPath;
  return XdgFolder("XDG_CONFIG_HOME", "/.config") + "/registry.db";
}

std::string DataFolder() {
  const std::string explicitPath = Env("DROSNA_HOME");
  if (!explicitPath.empty()) return explicitPath;
  return XdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string DataFile(const std::string &name) { return DataFolder() + "/" + name; }

} // namespace platform
