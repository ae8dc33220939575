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
#include <vector>

class TNotifyList : public QObject {
  Q_OBJECT

public:
  TNotifyList() = default;
  ~TNotifyList() override;

  void Add(QObject *owner, TNotifyEvent method);
  // Calls every entry with an owner and a method, in order of registration,
  // with this list as Sender. Entries removed meanwhile are not called, nor
  // are entries whose owner has gone or is being destroyed.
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
    bool Gone() const { return owned && owner.isNull(); }
  };
  static bool Callable(const Entry &e);
  // Drops the entries of owners that have gone, except during a walk (whose
  // places it would move).
  void DropGone();
  std::vector<Entry> entries_;
  int walking_ = 0;
};
