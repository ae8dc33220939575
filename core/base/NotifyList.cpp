#include "core/base/NotifyList.h"

#include "core/base/SerialWalk.h"
#include "platform/Trace.h"

#include <algorithm>

TNotifyList::~TNotifyList() {
  DropGone();
  if (!entries_.empty()) platform::Trace("SysDefs.TNotifyList is not empty");
}

void TNotifyList::Add(QObject *owner, TNotifyEvent method) {
  DropGone();
  entries_.push_back({owner, owner != nullptr, std::move(method), nextSerial_++});
}

bool TNotifyList::Callable(const Entry &e) {
  QObject *owner = e.owner.data();
  if (!owner || !e.method) return false;
  const auto *component = qobject_cast<const TComponent *>(owner);
  return !(component && component->Destroying());
}

void TNotifyList::NotifyAll() {
  // By serial, not by position: a handler that removes its own entry or an
  // earlier one moves the later entries down, and a walk by position would
  // pass over the next one.
  WalkBySerial(entries_, nextSerial_ - 1, [this](const Entry &e) {
    if (!Callable(e)) return;
    // Copy the handler: it may remove its own entry while it runs.
    TNotifyEvent method = e.method;
    method(this);
  });
}

void TNotifyList::RemoveComponent(QObject *owner) {
  std::erase_if(entries_, [owner](const Entry &e) { return e.owner.data() == owner && !e.Gone(); });
  DropGone();
}

int TNotifyList::Count() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const Entry &e) { return !e.Gone(); }));
}

void TNotifyList::DropGone() {
  std::erase_if(entries_, [](const Entry &e) { return e.Gone(); });
}
