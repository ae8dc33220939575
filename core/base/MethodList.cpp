#include "core/base/MethodList.h"

int TMethodList::Add(QObject *owner, Method method) {
  if (!owner || !method || IndexOfOwner(owner) >= 0) return -1;
  entries_.push_back({owner, std::move(method)});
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
  // A listener may remove itself or others while it runs.
  const std::vector<Entry> snapshot = entries_;
  for (const Entry &e : snapshot)
    if (IndexOfOwner(e.owner) >= 0 && e.method) e.method(sender);
}
