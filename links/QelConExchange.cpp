#include "links/QelConExchange.h"

#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"

namespace {
constexpr TNodes kFirstResponderSlot = nodes::Responder1 + 1; // 86
constexpr TNodes kLastResponderSlot = nodes::Responder1 + 4;  // 89
constexpr TNodes kExchangeHandController = 253;
} // namespace

TQelConExchange::TQelConExchange(TConQelGroup *group) : TBasicConExchange(group), group_(group) {
  Q_ASSERT_X(group, "TQelConExchange", "a link exchange must be owned by a TConQelGroup");
}

void TQelConExchange::Send(TConNode *sender, TNodes nd, const TConMsg &msg, bool firstOnly) {
  TConQelGroup *g = group_;
  if (!g || !g->IsMaster()) return;
  // The message belongs to the link: changes go to a copy.
  const TConMsg *m = &msg;
  TConMsg changed;
  auto change = [&]() -> TConMsg & {
    if (m != &changed) {
      changed = msg;
      m = &changed;
    }
    return changed;
  };
  if (msg.Stamp() == 0) change().SetStamp(g->CurrentTime());

  if (sender && !sender->NoRoute()) {
    TConNode *current = g->GetNodeLink(nd);
    if (nd == nodes::Responder1 && current && current->Key() != sender->Key()) {
      // A second direct responder on another line is known by a slot of its own.
      TNodes slot = 0;
      for (TNodes s = kFirstResponderSlot; s <= kLastResponderSlot && !slot; ++s) {
        TConNode *l = g->GetNodeLink(s);
        if (l && l->Key() == sender->Key()) slot = s;
      }
      for (TNodes s = kFirstResponderSlot; s <= kLastResponderSlot && !slot; ++s)
        if (!g->GetNodeLink(s)) slot = s;
      if (slot) {
        if (auto *com = qobject_cast<TConQelCom *>(sender)) com->SetNodeRemap(slot, nodes::Responder1);
        g->SetRoute(slot, sender);
        change().SetSrc(slot);
        nd = slot;
      }
    } else {
      g->SetRoute(nd, sender);
    }
  }

  // A time-out of the hand controller on one line does not hide the
  // controller that another line still has.
  if (nd == kExchangeHandController && m->Type() == mtTimeout && g->AnyYerkPresent()) return;
  g->ForwardFromLink(sender, nd, *m, firstOnly);
}

void TQelConExchange::InvalidateNode(TNodes nd) {
  TConQelGroup *g = group_;
  if (g && g->IsMaster() && g->Connection()) g->Connection()->InvalidateNode(nd);
}

bool TQelConExchange::ServedElsewhere(TNodes nd, const TConNode *link) const {
  const TConQelGroup *g = group_;
  const TConNode *route = g ? g->GetNodeLink(nd) : nullptr;
  return route && route != link;
}
