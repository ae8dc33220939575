#pragma once
// A list of subscribers that are all called when a value changes. Each
// entry names its owning component, so a subscriber can remove all of its
// entries when it is destroyed.

#include "core/base/Component.h"

#include <vector>

class TNotifyList : public QObject {
  Q_OBJECT

public:
  TNotifyList() = default;
  ~TNotifyList() override;

  void Add(QObject *owner, TNotifyEvent method);
  // Calls every entry with an owner and a method, in order of registration,
  // with this list as Sender. Entries removed meanwhile are not called.
  void NotifyAll();
  // Removes every entry of the owner.
  void RemoveComponent(QObject *owner);
  int Count() const { return int(entries_.size()); }

private:
  struct Entry {
    QObject *owner;
    TNotifyEvent method;
  };
  std::vector<Entry> entries_;
};
