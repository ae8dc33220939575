#include "core/exchange/ConNodeList.h"

#include "core/exchange/ConNode.h"

#include <algorithm>

int TConNodeList::IndexOf(const TConNode *node) const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i] == node) return int(i);
  return -1;
}

void TConNodeList::InsertByPriority(TConNode *node) {
  if (!node) return;
  Remove(node);
  const TPriority p = node->Priority();
  auto it = std::find_if(nodes_.begin(), nodes_.end(), [p](const TConNode *n) { return n->Priority() < p; });
  nodes_.insert(it, node);
}

bool TConNodeList::ChangePriority(TConNode *node, TPriority priority) {
  if (!Contains(node) || node->Priority() == priority) return false;
  Remove(node);
  node->priority_ = priority;
  InsertByPriority(node);
  return true;
}

bool TConNodeList::MoveToFront(TConNode *node) {
  const int i = IndexOf(node);
  if (i <= 0) return false;
  nodes_.erase(nodes_.begin() + i);
  nodes_.insert(nodes_.begin(), node);
  return true;
}

bool TConNodeList::Remove(TConNode *node) {
  const int i = IndexOf(node);
  if (i < 0) return false;
  nodes_.erase(nodes_.begin() + i);
  return true;
}
