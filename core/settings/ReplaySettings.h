#pragma once
// The settings a replayed log recorded live below "\V4Log" of the store's
// root while the replay runs, and go when it ends. A replay that never
// ended (the program killed, a power cut) leaves them there: the next start
// removes them before anything reads the settings, unless another running
// copy of the program (one in another folder, on the same settings store)
// is replaying into them.
//
// A replay holds TReplaySettingsLock, a lock file beside the settings
// store, for as long as its tree may exist. The lock of a process that has
// died is free again.

#include "core/settings/RegistryCtrl.h"

#include <memory>

class QLockFile;

// The key below the store's root that a replay's settings are imported to.
inline constexpr const char *kReplaySettingsRoot = "\\V4Log";

class TReplaySettingsLock {
public:
  // The lock of the store's replay tree (none for a store in memory, which
  // no other process shares).
  explicit TReplaySettingsLock(const platform::Registry &store);
  ~TReplaySettingsLock();
  TReplaySettingsLock(const TReplaySettingsLock &) = delete;
  TReplaySettingsLock &operator=(const TReplaySettingsLock &) = delete;

  // Takes the lock; false only when another live process holds it. A lock
  // file that cannot be made (a folder that cannot be written) holds
  // nothing and answers true: nothing can be told apart then.
  bool TryLock();
  void Unlock();

private:
  std::unique_ptr<QLockFile> lock_;
};

// Deletes a "\V4Log" tree that a replay left behind; leaves one that a
// running replay holds. True when a tree was removed.
bool RemoveLeftReplaySettings(platform::RegRoot root, const std::shared_ptr<platform::Registry> &store);
