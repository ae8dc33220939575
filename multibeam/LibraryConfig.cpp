/*
 * Reads the firmware key and the excluded address from the environment once, on first use, and
 * keeps them behind a lock. Callers get copies, so a reload can replace the stored values without
 * disturbing them.
 */
#include "multibeam/LibraryConfig.h"

#include "multibeam/TfbKeyDefault.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace talmira {
namespace {

constexpr const char *kDefaultKey = kDefaultTfbKey;
static_assert(sizeof kDefaultTfbKey == kTfbKeyLength + 1, "the key has 80 characters");

struct Config {
  std::string Key = kDefaultKey;
  Ipv4 Excluded{0, 0, 0, 0};
};

std::mutex gLock;
Config *gConfig = nullptr;

Config Read() {
  Config c;
  // A key of any other length is ignored and the default stays.
  if (const char *key = std::getenv("TALMIRA_TFB_KEY"); key && std::string(key).size() == kTfbKeyLength) c.Key = key;
  if (const char *a = std::getenv("TALMIRA_EXCLUDED_ADDRESS")) {
    unsigned b[4];
    char rest;
    if (std::sscanf(a, "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &rest) == 4 && b[0] < 256 && b[1] < 256 &&
        b[2] < 256 && b[3] < 256)
      c.Excluded = Ipv4{uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3])};
  }
  return c;
}


} // namespace

std::string TfbKey() {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gConfig) gConfig = new Config(Read());
  return gConfig->Key;
}

Ipv4 ExcludedAltAddress() {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gConfig) gConfig = new Config(Read());
  return gConfig->Excluded;
}

void ReloadLibraryConfig() {
  std::lock_guard<std::mutex> lock(gLock);
  delete gConfig;
  gConfig = new Config(Read());
}

} // namespace talmira
