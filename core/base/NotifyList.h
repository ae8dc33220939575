#pragma once
// A list of subscribers that are all called when a value changes. Each
// entry names its owning component, so a subscriber can remove all of its
// entries when it is destroyed.
//
// An entry never calls an owner that has gone: the list holds its owners
// through guards that a destroyed owner clears, and passes over an owner
// (a component) whose destruction has begun, so a subscriber that forgets
// to unsubscribe is passed over rather than called after it has gone.

#include "core/base/Component.h"

#include <QPointer>
#include <cstdint>
#include <vector>

class TNotifyList : public QObject {
  Q_OBJECT

public:
  TNotifyList() = default;
  ~TNotifyList() override;

  void Add(QObject *owner, TNotifyEvent method);
  // Calls every entry with an owner and a method, in order of registration,
  // with this list as Sender. A subscriber's handler may add and remove
  // entries (its own or others'): every entry that was listed when the walk
  // began and has not been removed before its turn is called exactly once;
  // entries added during the walk wait for the next one. Entries whose
  // owner has gone or is being destroyed are not called.
  void NotifyAll();
  // Removes every entry of the owner.
  void RemoveComponent(QObject *owner);
  // The entries whose owner is still there.
  int Count() const;

private:
  struct Entry {
    QPointer<QObject> owner;
    bool owned = false; // added with an owner (which may since have gone)
    TNotifyEvent method;
    // Ascending in list order: a walk finds its next entry by it, whatever
    // was removed meanwhile.
    uint64_t serial = 0;
    bool Gone() const { return owned && owner.isNull(); }
  };
  static bool Callable(const Entry &e);
  // Drops the entries of owners that have gone.
  void DropGone();
  std::vector<Entry> entries_;
  uint64_t nextSerial_ = 1;
};
