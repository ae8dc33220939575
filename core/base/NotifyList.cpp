#include "core/base/NotifyList.h"

#include "platform/Trace.h"

#include <algorithm>

TNotifyList::~TNotifyList() {
  DropGone();
  if (!entries_.empty()) platform::Trace("SysDefs.TNotifyList is not empty");
}

void TNotifyList::Add(QObject *owner, TNotifyEvent method) {
  DropGone();
  entries_.push_back({owner, owner != nullptr, std::move(method)});
}

bool TNotifyList::Callable(const Entry &e) {
  QObject *owner = e.owner.data();
  if (!owner || !e.method) return false;
  const auto *component = qobject_cast<const TComponent *>(owner);
  return !(component && component->Destroying());
}

void TNotifyList::NotifyAll() {
  struct Walk {
    int &depth;
    explicit Walk(int &d) : depth(d) { ++depth; }
    ~Walk() { --depth; }
  } walk(walking_);
  const size_t count = entries_.size();
  for (size_t i = 0; i < count && i < entries_.size(); ++i) {
    if (!Callable(entries_[i])) continue;
    // Copy the handler: it may remove its own entry while it runs.
    TNotifyEvent method = entries_[i].method;
    method(this);
  }
}

void TNotifyList::RemoveComponent(QObject *owner) {
  for (size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].owner.data() == owner && !entries_[i].Gone()) entries_.erase(entries_.begin() + std::ptrdiff_t(i));
  DropGone();
}

int TNotifyList::Count() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const Entry &e) { return !e.Gone(); }));
}

void TNotifyList::DropGone() {
  if (walking_ == 0) std::erase_if(entries_, [](const Entry &e) { return e.Gone(); });
}
