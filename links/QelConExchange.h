#pragma once
// The link exchange: a small exchange of one link's own, in which the link
// registers at 255. Everything the link receives is sent here; the exchange
// stamps it, teaches the link group which link serves the sender's node,
// and forwards it synchronously to the group's connection (the main
// exchange) while the group is master.

#include "core/exchange/ConExchange.h"

#include <QPointer>

class TConQelGroup;

class TQelConExchange : public TBasicConExchange {
  Q_OBJECT

public:
  // The owner is the link group that holds this exchange's link.
  explicit TQelConExchange(TConQelGroup *group);

  void Send(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly) override;
  void InvalidateNode(TNodes nd) override;

  TConQelGroup *Group() const { return group_; }
  // The group routes nd to a link other than `link` (a link then leaves
  // nd's route and nodes alone).
  bool ServedElsewhere(TNodes nd, const TConNode *link) const;

private:
  QPointer<TConQelGroup> group_;
};
