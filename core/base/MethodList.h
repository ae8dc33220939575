#pragma once
// A list of (owner, method) listeners with at most one entry per owner.

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class TMethodList {
public:
  using Method = std::function<void(QObject *Sender)>;
  struct Entry {
    QObject *owner = nullptr;
    Method method;
    // Ascending in list order: CallAll finds its next entry by it.
    uint64_t serial = 0;
  };

  // The new entry's index, or -1 (nothing added) without an owner or a
  // method, or when the owner already has an entry.
  int Add(QObject *owner, Method method);
  int IndexOfOwner(const QObject *owner) const;
  // The removed entry's index, or -1.
  int RemoveOwner(const QObject *owner);
  const Entry &GetEntry(int index) const { return entries_.at(size_t(index)); }
  int Count() const { return int(entries_.size()); }
  void Clear() { entries_.clear(); }
  // Calls every entry in list order with the given sender. A listener may
  // add and remove listeners (itself or others) while it runs: every entry
  // listed when the call began and not removed before its turn is called
  // once; entries added meanwhile are not called this time.
  void CallAll(QObject *sender);

private:
  std::vector<Entry> entries_;
  uint64_t nextSerial_ = 1;
};
