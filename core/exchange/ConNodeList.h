#pragma once
// The nodes of one address, as the exchange keeps them: descending
// priority, nodes of equal priority in the order they were inserted. The
// list refers to its nodes; it owns none.
//
// Each entry carries a serial that stays with it while the node moves
// within the list (a priority change, a move to the front) and is new when
// a node is added: a walk over the list (a delivery, a notification) takes
// the serials when it begins and finds each entry by its serial, so that a
// node added, removed or moved meanwhile neither makes it pass over a node
// nor call one twice.

#include "core/exchange/ConMsg.h"

#include <array>
#include <cstdint>
#include <vector>

class TConNode;

class TConNodeList {
public:
  explicit TConNodeList(TNodes address) : address_(address) { entries_.reserve(4); }

  TNodes Address() const { return address_; }
  int Count() const { return int(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  // The node at a position; nil outside the list.
  TConNode *GetNode(int index) const {
    return (index >= 0 && index < Count()) ? entries_[size_t(index)].node : nullptr;
  }
  TConNode *First() const { return entries_.empty() ? nullptr : entries_.front().node; }
  TConNode *Last() const { return entries_.empty() ? nullptr : entries_.back().node; }
  int IndexOf(const TConNode *node) const;
  bool Contains(const TConNode *node) const { return IndexOf(node) >= 0; }

  // Inserts the node before the first node of lower priority (at the end
  // when none is lower); a node already listed is moved there.
  void InsertByPriority(TConNode *node);
  // False when the node is absent or already has the priority; otherwise
  // stores the priority, re-inserts the node and gives true.
  bool ChangePriority(TConNode *node, TPriority priority);
  // False when the node is absent or already first.
  bool MoveToFront(TConNode *node);
  // True when the node was in the list.
  bool Remove(TConNode *node);

  // The entries of the list as a walk begins, in list order.
  class Snapshot {
  public:
    explicit Snapshot(const TConNodeList &list);
    size_t Size() const { return size_; }
    uint64_t operator[](size_t i) const { return size_ <= inline_.size() ? inline_[i] : more_[i]; }

  private:
    size_t size_ = 0;
    std::array<uint64_t, 8> inline_; // the first size_ are set
    std::vector<uint64_t> more_;
  };
  // The node of the entry with this serial, looked for first at position
  // hint (where it was when the walk began); nil once that entry has gone.
  TConNode *NodeOfSerial(uint64_t serial, size_t hint) const {
    if (hint < entries_.size() && entries_[hint].serial == serial) return entries_[hint].node;
    return FindSerial(serial);
  }

private:
  TConNode *FindSerial(uint64_t serial) const;
  struct Entry {
    TConNode *node;
    uint64_t serial;
  };
  std::vector<Entry> entries_;
  uint64_t nextSerial_ = 1;
  TNodes address_;
};
