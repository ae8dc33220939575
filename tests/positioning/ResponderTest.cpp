// The responder components: which nodes count as a responder, what firing
// sends, and the responder head's own settings.
#include "positioning/head/ConResponder.h"

#include "TestNodes.h"
#include "TestSettings.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/exchange/GenericData.h"

#include <gtest/gtest.h>

namespace {

using testing_support::RecordingNode;

// The exchange is declared ahead of the node that takes its address, so it is built first and
// destroyed last. It becomes active only in the constructor body, once the node exists.
struct ResponderRig {
  TConExchange x;
  RecordingNode links{&x, 255};
  ResponderRig() { x.SetActive(true); }
};

TEST(Responder, OnlyTheFirstGenericResponderLineCounts) {
  ResponderRig rig;
  // Both lines sit at node 85 and differ only in the trailing 2 of the object name, so the name
  // alone decides whether the responder is available.
  for (const char *name : {"ConGenericResponder", "ConGenericResponder2"}) {
    TConGeneric generic;
    generic.setObjectName(QString::fromLatin1(name));
    generic.SetNode(85);
    generic.SetConnection(&rig.x);
    generic.SetActive(true);
    TConResponder resp;
    resp.SetConnection(&rig.x);
    resp.SetNode(85);
    const bool first = std::string(name) == "ConGenericResponder";
    EXPECT_EQ(resp.IsAvailable(), first) << name;
    // Emptied so that the count below takes in only what Fire sends, not messages left from
    // setting up or from the pass before.
    rig.links.received.clear();
    resp.Fire();
    ASSERT_EQ(rig.links.received.size(), first ? 1u : 0u) << name;
    if (first) {
      const TConMsg &m = rig.links.received[0];
      EXPECT_EQ(m.Type(), mtGenericData);
      const ByteSpan b = m.Bytes();
      EXPECT_EQ(b.back(), 'p');
    }
    generic.SetActive(false);
  }
  // Nothing at the address, or no exchange at all.
  TConResponder none;
  // Node 86 has nothing on it, so the second check fails for want of a node and the first already
  // for want of an exchange.
  none.SetNode(86);
  EXPECT_FALSE(none.IsAvailable());
  none.SetConnection(&rig.x);
  EXPECT_FALSE(none.IsAvailable());
}

TEST(Responder, AHeadCountsOnceConfiguredOrWithADirectTrigger) {
  ResponderRig rig;
  testing_support::TempSettings s;
  TConResponderHead head;
  head.SetConnection(&rig.x);
  head.SetRegCtrl(&s.reg);
  head.SetKey("Heads\\ResponderHead 85");
  head.SetActive(true);
  ASSERT_TRUE(head.Active());
  TConResponder resp;
  resp.SetConnection(&rig.x);
  // The head is given no node in this test, yet the steps below reach it at 2, the address it
  // takes by itself.
  resp.SetNode(2);
  EXPECT_FALSE(resp.IsAvailable());
  resp.Fire();
  EXPECT_FALSE(head.ResponderTriggerPending);
  // Configured: the trigger waits for the head's next commands.
  head.ConfigValid = true;
  resp.Fire();
  EXPECT_TRUE(head.ResponderTriggerPending);
  // A direct trigger fires an unconfigured head at once.
  head.ConfigValid = false;
  // Cleared because the configured case above left it set. The direct trigger is then judged by
  // the message it sends at once.
  head.ResponderTriggerPending = false;
  resp.DirectTrigger = true;
  rig.links.received.clear();
  resp.Fire();
  ASSERT_EQ(rig.links.received.size(), 1u);
  EXPECT_EQ(rig.links.received[0].Type(), mtResponderPing);
  rig.links.received.clear();
  // Called on the head itself, without the responder, this sends the same message type.
  head.SendFire();
  ASSERT_EQ(rig.links.received.size(), 1u);
  EXPECT_EQ(rig.links.received[0].Type(), mtResponderPing);
  EXPECT_EQ(rig.links.received[0].Dest(), 2);
}

TEST(Responder, TheHeadKeepsItsNodeAndNeedsItsSettings) {
  testing_support::TempSettings s;
  TConExchange x;
  x.SetActive(true);
  {
    // Without a store the head stays unregistered.
    TConResponderHead bare;
    bare.SetConnection(&x);
    bare.SetActive(true);
    EXPECT_FALSE(bare.Active());
  }
  // Stored before the head exists, so the 7 found after activation can only come from the
  // settings.
  s.reg.WriteInteger("Heads\\ResponderHead 85", "Node", 7);
  {
    TConResponderHead head;
    head.SetConnection(&x);
    head.SetRegCtrl(&s.reg);
    head.SetKey("Heads\\ResponderHead 85");
    head.SetActive(true);
    EXPECT_EQ(head.Node(), 7);
    EXPECT_EQ(x.FirstNodeAt(7), &head);
    // The block ends the head's life before the settings are read back, so 9 must have replaced
    // the stored 7 by then.
    head.SetNode(9);
  }
  EXPECT_EQ(s.reg.ReadInteger("Heads\\ResponderHead 85", "Node", 0), 9);
  {
    // Never activated: destruction still writes the node, unless told not to.
    TConResponderHead idle;
    idle.SetRegCtrl(&s.reg);
    idle.SetKey("Heads\\ResponderHead 85");
    idle.SetNode(11);
  }
  EXPECT_EQ(s.reg.ReadInteger("Heads\\ResponderHead 85", "Node", 0), 11);
  {
    TConResponderHead stopped;
    stopped.SetRegCtrl(&s.reg);
    stopped.SetKey("Heads\\ResponderHead 85");
    stopped.SetStopLoadSettings(true);
    // A value different from the 11 left by the head before it, so a write by this one would show
    // in the last check.
    stopped.SetNode(12);
  }
  EXPECT_EQ(s.reg.ReadInteger("Heads\\ResponderHead 85", "Node", 0), 11);
}

} // namespace
