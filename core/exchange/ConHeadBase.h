#pragma once
// What the core needs of a head node. The head-control work derives its
// head node from this class; the exchange and the node base know heads only
// through it: their class identity (passive heads, the primary-head flag),
// the configuration-state byte, and the version and user-configuration
// records that every node can hand out (TConNode::GetVersionRec and
// GetBBUserRec, which a head overrides to return the last records it
// received, with its own address as source).

#include "core/exchange/ConNode.h"

class TConHeadBase : public TConPublishedNode {
  Q_OBJECT

public:
  explicit TConHeadBase(QObject *owner = nullptr) : TConPublishedNode(owner) { isHead_ = true; }

  // The head's configuration-state byte; bit 0 is the primary-head flag.
  virtual uint8_t ConfigState() const = 0;
};
