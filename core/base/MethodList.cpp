#include "core/base/MethodList.h"

#include "core/base/SerialWalk.h"

int TMethodList::Add(QObject *owner, Method method) {
  if (!owner || !method || IndexOfOwner(owner) >= 0) return -1;
  entries_.push_back({owner, std::move(method), nextSerial_++});
  return int(entries_.size()) - 1;
}

int TMethodList::IndexOfOwner(const QObject *owner) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].owner == owner) return int(i);
  return -1;
}

int TMethodList::RemoveOwner(const QObject *owner) {
  const int i = IndexOfOwner(owner);
  if (i >= 0) entries_.erase(entries_.begin() + i);
  return i;
}

void TMethodList::CallAll(QObject *sender) {
  // By serial rather than by position or owner: an entry removed and added
  // again meanwhile (a new entry, perhaps of an owner at the same address)
  // is not the one the call began with.
  WalkBySerial(entries_, nextSerial_ - 1, [sender](const Entry &e) {
    if (!e.method) return;
    // Copied: the listener may remove itself while it runs.
    Method method = e.method;
    method(sender);
  });
}
