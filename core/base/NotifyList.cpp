#include "core/base/NotifyList.h"

#include "platform/Trace.h"

TNotifyList::~TNotifyList() {
  if (!entries_.empty()) platform::Trace("SysDefs.TNotifyList is not empty");
}

void TNotifyList::Add(QObject *owner, TNotifyEvent method) { entries_.push_back({owner, std::move(method)}); }

void TNotifyList::NotifyAll() {
  const size_t count = entries_.size();
  for (size_t i = 0; i < count && i < entries_.size(); ++i) {
    // Copy the handler: it may remove its own entry while it runs.
    if (!entries_[i].owner || !entries_[i].method) continue;
    TNotifyEvent method = entries_[i].method;
    method(this);
  }
}

void TNotifyList::RemoveComponent(QObject *owner) {
  for (size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].owner == owner) entries_.erase(entries_.begin() + std::ptrdiff_t(i));
}
