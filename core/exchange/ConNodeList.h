#pragma once
// The nodes of one address, as the exchange keeps them: descending
// priority, nodes of equal priority in the order they were inserted. The
// list refers to its nodes; it owns none.

#include "core/exchange/ConMsg.h"

#include <vector>

class TConNode;

class TConNodeList {
public:
  explicit TConNodeList(TNodes address) : address_(address) { nodes_.reserve(4); }

  TNodes Address() const { return address_; }
  int Count() const { return int(nodes_.size()); }
  bool Empty() const { return nodes_.empty(); }
  // The node at a position; nil outside the list.
  TConNode *GetNode(int index) const { return (index >= 0 && index < Count()) ? nodes_[size_t(index)] : nullptr; }
  TConNode *First() const { return nodes_.empty() ? nullptr : nodes_.front(); }
  TConNode *Last() const { return nodes_.empty() ? nullptr : nodes_.back(); }
  int IndexOf(const TConNode *node) const;
  bool Contains(const TConNode *node) const { return IndexOf(node) >= 0; }

  // Removes the node if present, then inserts it before the first node of
  // lower priority (at the end when none is lower).
  void InsertByPriority(TConNode *node);
  // False when the node is absent or already has the priority; otherwise
  // stores the priority, re-inserts the node and gives true.
  bool ChangePriority(TConNode *node, TPriority priority);
  // False when the node is absent or already first.
  bool MoveToFront(TConNode *node);
  // True when the node was in the list.
  bool Remove(TConNode *node);

private:
  std::vector<TConNode *> nodes_;
  TNodes address_;
};
