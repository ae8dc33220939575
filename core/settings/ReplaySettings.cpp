#include "core/settings/ReplaySettings.h"

#include "platform/Registry.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

TReplaySettingsLock::TReplaySettingsLock(const platform::Registry &store) {
  // A store without a file of its own (in memory, or one whose file could
  // not be used) is no other process's: there is nothing to lock, and a
  // lock file named after it would land in the working folder.
  if (store.Path().empty() || !store.Persistent()) return;
  const QString name = QString::fromStdString(store.Path()) + QStringLiteral(".replay-lock");
  QDir().mkpath(QFileInfo(name).absolutePath());
  lock_ = std::make_unique<QLockFile>(name);
  // Only a dead owner frees the lock, never its age: a replay may loop
  // for days.
  lock_->setStaleLockTime(0);
}

TReplaySettingsLock::~TReplaySettingsLock() = default;

bool TReplaySettingsLock::TryLock() {
  if (!lock_ || lock_->isLocked()) return true;
  if (lock_->tryLock(0)) return true;
  if (lock_->error() == QLockFile::LockFailedError) return false;
  platform::Trace("TReplaySettingsLock: no lock file beside the settings store");
  return true;
}

void TReplaySettingsLock::Unlock() {
  if (lock_ && lock_->isLocked()) lock_->unlock();
}

bool RemoveLeftReplaySettings(platform::RegRoot root, const std::shared_ptr<platform::Registry> &store) {
  if (!store || store->ReadOnly() || store->OpenKey(root, kReplaySettingsRoot) == 0) return false;
  TReplaySettingsLock lock(*store);
  if (!lock.TryLock()) return false; // another running program replays into it
  DeleteRegKeyTree(root, kReplaySettingsRoot, store);
  platform::Trace("Removed the settings a replay that never ended left in the store");
  return store->OpenKey(root, kReplaySettingsRoot) == 0;
}
