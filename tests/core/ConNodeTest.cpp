/*
 * Exercises nodes that register with an exchange under an address and share a priority-ordered
 * list there. Activation puts a node in its list and on the timer list, and deactivation or
 * destruction takes it out of both. The first node of a list acts as master, and sending, touching
 * and replay of records depend on that position. Later tests cover settings lookup, the shared
 * clock, and reading and writing properties as text. Test doubles write to a journal, counters or
 * callbacks that the assertions then read.
 */
#include "ExchangeFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

using testing_support::FakeClock;

namespace {

// Nodes keep plain pointers to the exchange, timer list and journal held here. Nodes made inside a
// test body are destroyed before these members, so they can still unregister on the way out.
struct NodeFixture : ::testing::Test {
  TBasicConExchange x;
  TTimerList timers;
  Journal j;
  TConMsg msg = Record(20, mtHeadData, 5);

  void SetUp() override {
    // Ticks come only from explicit Tick() calls, which keeps the tick counts in the tests exact.
    timers.SetExternalTicks(true);
    x.SetTimerList(&timers);
  }
  std::unique_ptr<TestNode> Make(const std::string &name, TNodes nd, TPriority pri) {
    auto n = std::make_unique<TestNode>(name, &j, nd, pri, &x);
    n->SetTimerList(&timers);
    return n;
  }
};

} // namespace

TEST_F(NodeFixture, ActivationRegistersOnceAndTicksWhileActive) {
  auto n = Make("N", 12, 5);
  n->SetActive(false); // inactive: nothing
  EXPECT_FALSE(n->Active());
  n->SetActive(true);
  // A repeated activation must not add a second entry; otherwise Count() would be 2 and each
  // Tick() would reach the node twice.
  n->SetActive(true);
  ASSERT_NE(x.NodeListAt(12), nullptr);
  EXPECT_EQ(x.NodeListAt(12)->Count(), 1);
  timers.Tick();
  timers.Tick();
  EXPECT_EQ(n->ticks, 2);
  n->SetActive(false);
  timers.Tick();
  EXPECT_EQ(n->ticks, 2);
  EXPECT_EQ(timers.ClientCount(), 0);
  // The list goes away with its last node, so callers must expect null for an address that nobody
  // uses.
  EXPECT_EQ(x.NodeListAt(12), nullptr);
}

TEST_F(NodeFixture, ActivationNeedsExchangeAndEnabledFlag) {
  auto disabled = Make("D", 12, 5);
  disabled->SetEnabled(false);
  disabled->SetActive(true);
  EXPECT_FALSE(disabled->Active());
  EXPECT_EQ(x.NodeListAt(12), nullptr);

  // Built without an exchange, so it has nowhere to register and activation is refused.
  TestNode loose("L", &j, 12, 5);
  loose.SetActive(true);
  EXPECT_FALSE(loose.Active());
  loose.SendToSlaves(msg); // no exchange: nothing happens
  EXPECT_FALSE(loose.IsMaster());
}

TEST_F(NodeFixture, ListOrderAndPriorityChanges) {
  // Higher priority comes first and equals keep their order of arrival: B and C (128) pass A (0),
  // and C stays behind B, giving BCA.
  auto a = Make("A", 3, 0), b = Make("B", 3, 128), c = Make("C", 3, 128);
  for (auto *n : {a.get(), b.get(), c.get()}) n->SetActive(true);
  TConNodeList *list = x.NodeListAt(3);
  ASSERT_NE(list, nullptr);
  auto order = [&] {
    std::string s;
    for (int i = 0; i < list->Count(); ++i) s += list->GetNode(i)->Name();
    return s;
  };
  EXPECT_EQ(order(), "BCA");
  // Three nodes occupy indexes 0 to 2; the index just past the end yields null instead of failing.
  EXPECT_EQ(list->GetNode(3), nullptr);
  // An unchanged priority reports false and leaves the node in place, so B does not slip behind
  // its equal C.
  EXPECT_FALSE(list->ChangePriority(b.get(), 128));
  EXPECT_EQ(order(), "BCA");
  // Setting the published priority of a registered node keeps the order.
  a->SetPriority(200);
  EXPECT_EQ(order(), "ABC");
  c->SetPriority(128); // unchanged
  EXPECT_EQ(order(), "ABC");
  // Moving to the front overrides priority: C (128) now stands before A (200). A second call
  // returns false because C is already there.
  EXPECT_TRUE(list->MoveToFront(c.get()));
  EXPECT_FALSE(list->MoveToFront(c.get()));
  EXPECT_EQ(order(), "CAB");
  // Never activated, so the list does not contain it and both operations must report false.
  TestNode stranger("S", &j, 3, 1);
  EXPECT_FALSE(list->MoveToFront(&stranger));
  EXPECT_FALSE(list->ChangePriority(&stranger, 9));
  list->InsertByPriority(b.get()); // re-insert: moves behind equals
  EXPECT_EQ(order(), "CAB");
  for (auto *n : {a.get(), b.get(), c.get()}) n->SetActive(false);
}

TEST_F(NodeFixture, SendingToSlavesNeedsAMasterWithSlaves) {
  // M's priority of 100 puts it ahead of the three nodes at 0, which follow in order of
  // activation. That makes M the master and fixes the journal order as S H P.
  auto m = Make("M", 6, 100), s = Make("S", 6, 0);
  TestHead head("H", &j, 6, 0, &x);
  TestPeer peer("P", &j, 6, 0, &x);
  m->SetActive(true);
  // Alone in its list: no slaves, nothing sent.
  m->SendToSlaves(msg);
  EXPECT_EQ(j.text, "");
  s->SetActive(true);
  head.SetActive(true);
  peer.SetActive(true);
  m->SendToSlaves(msg);
  EXPECT_EQ(j.text, "S H P");
  j.text.clear();
  // The narrower sends pick slaves by kind: this one reaches only the peer, the next only the
  // head, and the plain node S gets neither.
  m->SendToSlaveSockets(msg);
  EXPECT_EQ(j.text, "P");
  j.text.clear();
  m->SendToPassiveHeads(msg);
  EXPECT_EQ(j.text, "H");
  j.text.clear();
  // Not master: none of them sends.
  s->SendToSlaves(msg);
  s->SendToSlaveSockets(msg);
  s->SendToPassiveHeads(msg);
  EXPECT_EQ(j.text, "");
  // The last of the list has no slaves even when forced master.
  peer.SetForcedMaster(true);
  peer.SendToSlaves(msg);
  EXPECT_EQ(j.text, "");
  m->SetActive(false);
  s->SetActive(false);
}

TEST_F(NodeFixture, PrimaryHeadFlag) {
  TestHead h("H", &j, 7, 1, &x);
  // Bit 0 of the state decides here: 0x03 passes once the head is registered, while 0x02 fails.
  // With 0x01 the bit is set again, so the false result that follows comes from changing the
  // priority from 1 to 2.
  h.configState = 0x03;
  EXPECT_FALSE(h.PrimaryHeadFlag()); // not registered
  h.SetActive(true);
  EXPECT_TRUE(h.PrimaryHeadFlag());
  h.configState = 0x02;
  EXPECT_FALSE(h.PrimaryHeadFlag());
  h.configState = 0x01;
  h.SetPriority(2);
  EXPECT_FALSE(h.PrimaryHeadFlag());
  auto n = Make("N", 7, 1);
  n->SetActive(true);
  EXPECT_FALSE(n->PrimaryHeadFlag()); // not a head
}

TEST_F(NodeFixture, NodeOpenedDuringReplayLearnsTheHeadRecords) {
  TestLogger logger;
  x.SetLogger(&logger);
  auto first = Make("First", 9, 10);
  first->version = Record(kVersionRecLen, mtVersionData, 9);
  first->user = Record(kBBUserRecLen, mtBBUserData, 9);
  first->SetActive(true);

  // The first row meets all conditions and expects the version record before the user record. Each
  // other row breaks one condition, and then neither record is delivered.
  struct Case {
    bool replaying;
    TNodes userSrc;
    bool versionPresent;
    std::vector<uint8_t> expectTypes;
  } cases[] = {
      {true, 9, true, {mtVersionData, mtBBUserData}},
      {false, 9, true, {}}, // not replaying
      {true, 8, true, {}},  // records of another address
      {true, 9, false, {}}, // no version record yet
  };
  for (const auto &c : cases) {
    logger.replaying = c.replaying;
    first->user.SetSrc(c.userSrc);
    // A length of 0 marks the version record as absent; the full length makes it present again for
    // later rows.
    first->version.SetLen(c.versionPresent ? kVersionRecLen : 0);
    // Priority 0 places the newcomer behind First (10), which stays at the head of the list and
    // supplies the records.
    auto late = Make("Late", 9, 0);
    std::vector<uint8_t> got;
    late->onWrite = [&](const TConMsg &m) { got.push_back(m.Type()); };
    late->SetActive(true);
    EXPECT_EQ(got, c.expectTypes) << c.replaying << int(c.userSrc) << c.versionPresent;
    // The callback refers to got, which is destroyed before late, so the node is taken out of
    // service while got still exists.
    late->SetActive(false);
  }
  logger.replaying = false;
  first->SetActive(false);
}

TEST_F(NodeFixture, LogStateHandsRecordsToTheLogger) {
  TestLogger logger;
  x.SetLogger(&logger);
  auto n = Make("N", 9, 10);
  n->version = Record(kVersionRecLen, mtVersionData, 9);
  // Only the announcement that logging is about to begin hands over records; the later started
  // state must not.
  n->LogStateChanged(lsLogStarted);
  EXPECT_TRUE(logger.versions.empty());
  n->LogStateChanged(lsAboutToLog);
  ASSERT_EQ(logger.versions.size(), 1u);
  EXPECT_EQ(logger.versions[0].first, 9);
  ASSERT_EQ(logger.users.size(), 1u);
  // The base user-configuration record is empty: 265 zero bytes, length 0.
  EXPECT_EQ(logger.users[0].second.Size(), kBBUserRecLen);
  EXPECT_EQ(logger.users[0].second.Len(), 0);
}

TEST_F(NodeFixture, AddressCanChangeOnlyWhileUnregistered) {
  auto n = Make("N", 9, 10);
  n->SetIP_Addr("10.1.1.1");
  n->SetActive(true);
  // The address is ignored while the node is registered, so the earlier one survives until
  // deactivation.
  n->SetIP_Addr("10.2.2.2");
  EXPECT_EQ(n->IP_Addr(), "10.1.1.1");
  n->SetActive(false);
  n->SetIP_Addr("");
  EXPECT_EQ(n->IP_Addr(), "");
}

TEST_F(NodeFixture, RegValueNameFollowsTheTag) {
  auto n = Make("Sonar2", 2, 1);
  EXPECT_EQ(n->RegValueName("Range"), "Range");
  // A nonzero tag puts the node's name before the value name, which keeps the settings of several
  // nodes apart; tag 0 uses the bare name.
  n->SetTag(1);
  EXPECT_EQ(n->RegValueName("Range"), "Sonar2Range");
}

TEST_F(NodeFixture, LocationNamesTheComputerFromTheSettings) {
  auto registry = platform::Registry::Open(testing_support::TempDir() + "/registry.db");
  TRegistryCtrl store;
  store.SetRegistry(registry);
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  // The location name is the key and the computer's address is the value, which SetLocation can
  // read once the node has this store.
  store.WriteString("Locations", "Bridge", "192.0.2.7");
  auto n = Make("N", 9, 10);
  n->SetLocation("Bridge"); // no settings store yet: nothing
  EXPECT_EQ(n->IP_Addr(), "");
  n->SetRegCtrl(&store);
  n->SetLocation("Bridge");
  EXPECT_EQ(n->IP_Addr(), "192.0.2.7");
  n->SetLocation("LOCAL");
  EXPECT_EQ(n->IP_Addr(), "");
}

TEST_F(NodeFixture, TouchMasterTouchesTheFirstNode) {
  auto a = Make("A", 4, 9), b = Make("B", 4, 1), link = Make("Link", 255, 1);
  a->SetActive(true);
  b->SetActive(true);
  // The link node is not active itself; it only passes the touch on to the first node at address
  // 4, which is A by priority.
  link->TouchMaster(link.get(), 4);
  link->TouchMaster(link.get(), 5); // nobody there
  EXPECT_EQ(a->touches, 1);
  EXPECT_EQ(b->touches, 0);
}

TEST_F(NodeFixture, DestroyedNodeLeavesItsList) {
  auto a = Make("A", 4, 9), b = Make("B", 4, 1);
  a->SetActive(true);
  b->SetActive(true);
  // Destroyed while still active, so the destructor has to remove it from both the node list and
  // the timer list, or each would keep a dangling pointer. The one remaining timer client is B.
  a.reset();
  EXPECT_EQ(x.FirstNodeAt(4), b.get());
  EXPECT_EQ(timers.ClientCount(), 1);
}

TEST_F(NodeFixture, CurrentTimeFromTheSharedClock) {
  FakeClock clock;
  auto n = Make("N", 4, 9);
  EXPECT_EQ(n->MsOfDay(), 0u); // no clock attached
  TTimeNow now;
  n->SetTimeNow(&now);
  // Moving the clock after attaching it shows that the node reads the time on each call rather
  // than keeping the value from SetTimeNow.
  clock.Advance(1500);
  EXPECT_EQ(n->MsOfDay(), now.MsOfDay());
  TConMsg m = Record(15, mtAlive, 4);
  n->StampMsg(m);
  EXPECT_DOUBLE_EQ(m.Stamp(), now.Now());
}

TEST_F(NodeFixture, RemotePropertiesRead) {
  auto n = Make("N", 17, 3);
  n->SetKey("Heads\\Att 60");
  n->SetIP_Addr("10.0.0.9");
  n->SetConClass(atAttitude);
  n->SetRange(12.5);
  n->SetFlags(TestNode::opInvert | TestNode::opTxOff);
  n->SetScanMode(TestNode::mdPolar);
  // Lies outside the 32-bit range, so a narrowing conversion on the way to text would show up.
  n->SetBig(-5000000000);
  n->SetCaption(QString::fromUtf8("Tiefe \u00b0"));
  // Names match without regard to case, as "gain" shows. Enumerations and flag sets come back as
  // their identifiers, and the degree sign in Caption returns as the single byte B0, not as two
  // UTF-8 bytes.
  struct Case {
    const char *name, *value;
  } cases[] = {
      {"Node", "17"},
      {"Priority", "3"},
      {"Key", "Heads\\Att 60"},
      {"IP_Addr", "10.0.0.9"},
      {"ConClass", "atAttitude"},
      {"ForceRemote", "False"},
      {"Range", "12.5"},
      {"gain", "10"},
      {"Flags", "opInvert,opTxOff"},
      {"ScanMode", "mdPolar"},
      {"Big", "-5000000000"},
      {"Letter", "a"},
      {"Caption", "Tiefe \xb0"},
      {"Tag", "0"},
      {"ReadOnlyCount", "10"},
      // Objects and unknown names give nothing.
      {"Connection", ""},
      {"TimerList", ""},
      {"objectName", ""},
      {"NoSuchThing", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(n->GetRemoteProperty(c.name), c.value) << c.name;
}

TEST_F(NodeFixture, RemotePropertiesWrite) {
  auto n = Make("N", 17, 3);
  // Rows run in order on one node, so each expected value builds on earlier writes: "$10" is
  // hexadecimal and sets Gain to 16, and the rejected "4x" leaves 16. ReadOnlyCount also reads 16
  // because it follows Gain. Enumerations accept a name in any case or an ordinal, so "8" selects
  // atSidescan. Flag sets may be bracketed and are read back in a fixed order, whatever the order
  // of input.
  struct Case {
    const char *name, *text;
    bool written;
    const char *after; // value read back
  } cases[] = {
      {"Gain", "42", true, "42"},
      {"Gain", "$10", true, "16"},
      {"Gain", "4x", false, "16"},
      {"Range", "0.25", true, "0.25"},
      {"Range", "abc", false, "0.25"},
      {"Node", "300", false, "17"}, // does not fit a node address
      {"Node", "21", true, "21"},
      {"ForceRemote", "true", true, "True"},
      {"ConClass", "atSonar", true, "atSonar"},
      {"ConClass", "atNothing", false, "atSonar"},
      {"ConClass", "8", true, "atSidescan"},
      {"Flags", "[opMotorOff,opInvert]", true, "opInvert,opMotorOff"},
      {"Flags", "", true, ""},
      {"ScanMode", "MDCONTINUOUS", true, "mdContinuous"},
      {"Letter", "z", true, "z"},
      {"Letter", "zz", false, "z"},
      {"Caption", "Sound \xb5", true, "Sound \xb5"},
      {"Key", "System", true, "System"},
      {"ReadOnlyCount", "1", false, "16"},
      {"Connection", "0", false, ""},
      {"NoSuchThing", "1", false, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(n->SetRemoteProperty(c.name, c.text), c.written) << c.name << "=" << c.text;
    EXPECT_EQ(n->GetRemoteProperty(c.name), c.after) << c.name << "=" << c.text;
  }
  // Reading an object property gives no text, so the pointer itself is compared to prove that the
  // refused "0" did not detach the exchange.
  EXPECT_EQ(n->Connection(), &x);
}
