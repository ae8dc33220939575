/*
 * Keeps the entries in order by erasing and re-inserting, not by sorting, and looks them up by
 * linear scan, by node or by serial. Every move carries the serial along, so a Snapshot taken
 * before it still leads to the node. MoveToFront disregards priority; the next InsertByPriority of
 * that node puts it back by priority.
 */
#include "core/exchange/ConNodeList.h"

#include "core/exchange/ConNode.h"

#include <algorithm>

int TConNodeList::IndexOf(const TConNode *node) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].node == node) return int(i);
  return -1;
}

void TConNodeList::InsertByPriority(TConNode *node) {
  if (!node) return;
  uint64_t serial = 0;
  if (const int i = IndexOf(node); i >= 0) {
    serial = entries_[size_t(i)].serial;
    entries_.erase(entries_.begin() + i);
  } else {
    serial = nextSerial_++;
  }
  const TPriority p = node->Priority();
  // Strictly lower, so a node goes behind its equals: inserting a 5 into 7, 5, 3 gives 7, 5, 5, 3.
  auto it = std::find_if(entries_.begin(), entries_.end(), [p](const Entry &e) { return e.node->Priority() < p; });
  entries_.insert(it, {node, serial});
}

bool TConNodeList::ChangePriority(TConNode *node, TPriority priority) {
  if (!Contains(node) || node->Priority() == priority) return false;
  // InsertByPriority reads the priority from the node, so the new one must be stored first.
  node->priority_ = priority;
  InsertByPriority(node);
  return true;
}

bool TConNodeList::MoveToFront(TConNode *node) {
  const int i = IndexOf(node);
  if (i <= 0) return false;
  const Entry e = entries_[size_t(i)];
  entries_.erase(entries_.begin() + i);
  entries_.insert(entries_.begin(), e);
  return true;
}

bool TConNodeList::Remove(TConNode *node) {
  const int i = IndexOf(node);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  return true;
}

TConNodeList::Snapshot::Snapshot(const TConNodeList &list) : size_(list.entries_.size()) {
  if (size_ > inline_.size()) more_.resize(size_);
  // Up to eight serials stay inline; nine or more all go to the vector, the same test that
  // operator[] makes.
  uint64_t *out = size_ > inline_.size() ? more_.data() : inline_.data();
  for (size_t i = 0; i < size_; ++i) out[i] = list.entries_[i].serial;
}

TConNode *TConNodeList::FindSerial(uint64_t serial) const {
  for (const Entry &e : entries_)
    if (e.serial == serial) return e.node;
  return nullptr;
}
