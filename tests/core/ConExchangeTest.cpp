#include "ExchangeFixtures.h"
#include "TestSupport.h"
#include "core/base/Text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostInfo>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>

using testing_support::TraceRecorder;

namespace {

struct ExchangeFixture : ::testing::Test {
  TBasicConExchange x;
  Journal j;
  TConMsg msg = Record(20, mtHeadData, 5);
  std::vector<std::unique_ptr<TConNode>> owned;

  TestNode *Node(const std::string &name, TNodes nd, TPriority pri, bool activate = true) {
    auto *n = new TestNode(name, &j, nd, pri, &x);
    owned.emplace_back(n);
    if (activate) n->SetActive(true);
    return n;
  }
};

} // namespace

// The delivery rule for one address: three nodes A (128), B (128, later)
// and C (0) at address 10.
TEST_F(ExchangeFixture, DeliveryRuleTable) {
  auto *a = Node("A", 10, 128);
  auto *b = Node("B", 10, 128);
  auto *c = Node("C", 10, 0);
  struct Case {
    TConNode *sender;
    bool firstOnly;
    const char *expect;
  } cases[] = {
      {a, false, "B C"}, {nullptr, false, "A B C"}, {b, true, "A"},
      {a, true, ""},     {c, false, "A B"},         {nullptr, true, "A"},
  };
  for (const auto &cs : cases) {
    j.text.clear();
    x.Send(cs.sender, 10, msg, cs.firstOnly);
    EXPECT_EQ(j.text, cs.expect) << (cs.sender ? cs.sender->Name() : "nil") << " first-only " << cs.firstOnly;
  }
  j.text.clear();
  x.Send(a, 11, msg, false); // no list at 11
  EXPECT_EQ(j.text, "");
}

TEST_F(ExchangeFixture, MastershipTable) {
  auto *a = Node("A", 10, 128);
  auto *b = Node("B", 10, 128);
  auto *c = Node("C", 10, 0);
  auto *p0 = Node("P0", 12, 0); // alone, but passive
  auto *loose = Node("L", 13, 200, false);
  EXPECT_TRUE(x.IsMaster(a));
  EXPECT_FALSE(x.IsMaster(b));
  EXPECT_FALSE(x.IsMaster(c));
  EXPECT_FALSE(x.IsMaster(p0));
  EXPECT_FALSE(x.IsMaster(loose)); // not registered
  EXPECT_FALSE(x.IsMaster(nullptr));
  EXPECT_TRUE(a->IsMaster());
  b->SetForcedMaster(true);
  EXPECT_TRUE(b->IsMaster());

  TestLogger logger;
  x.SetLogger(&logger);
  logger.replaying = true;
  EXPECT_FALSE(x.IsMaster(a)); // nobody is master during replay
  EXPECT_FALSE(a->IsMaster());
  x.MoveToFront(c, 10); // refused while replaying
  EXPECT_EQ(x.FirstNodeAt(10), a);
  logger.replaying = false;
  x.MoveToFront(c, 10);
  EXPECT_EQ(x.FirstNodeAt(10), c);
  EXPECT_FALSE(x.IsMaster(c)); // first, but priority 0
}

TEST_F(ExchangeFixture, SendToZeroReachesEveryAddressExceptSender) {
  auto *a = Node("A", 10, 128);
  Node("B", 10, 0);
  Node("C", 3, 0);
  Node("L", 255, 100);
  Node("Z", 0, 50); // never reached: 0 is not an address of its own
  x.Send(a, 0, msg, true);
  EXPECT_EQ(j.text, "C B L");
  j.text.clear();
  x.Send(nullptr, 0, msg, true);
  EXPECT_EQ(j.text, "C A B L");
}

namespace {
// An exchange that overrides Send per address, as the link group's does.
class CountingExchange : public TBasicConExchange {
public:
  void Send(TConNode *sender, TNodes nd, const TConMsg &m, bool firstOnly) override {
    if (nd != 0) ++perAddress;
    TBasicConExchange::Send(sender, nd, m, firstOnly);
  }
  int perAddress = 0;
};
} // namespace

TEST(ExchangeFanOut, ZeroGoesThroughTheOverridePerAddress) {
  CountingExchange x;
  TConMsg m;
  x.Send(nullptr, 0, m, false);
  EXPECT_EQ(x.perAddress, 255);
}

TEST_F(ExchangeFixture, SlaveProfilerTakesMasterPriority) {
  struct Case {
    TNodes masterAt, nodeAt;
    TPriority nodePri, expect;
  } cases[] = {
      {22, 23, 0, 200}, // odd slave behind an even master
      {21, 22, 0, 0},   // even address: no rule
      {40, 41, 0, 0},   // beyond the profiler range
      {22, 23, 5, 5},   // a slave with its own priority keeps it
      {38, 39, 0, 200},
  };
  for (const auto &cs : cases) {
    TBasicConExchange local;
    TestNode master("M", &j, cs.masterAt, 200, &local);
    TestNode slave("S", &j, cs.nodeAt, cs.nodePri, &local);
    master.SetActive(true);
    slave.SetActive(true);
    EXPECT_EQ(slave.Priority(), cs.expect) << int(cs.nodeAt);
    slave.SetActive(false);
    master.SetActive(false);
  }
}

TEST_F(ExchangeFixture, ListsComeAndGoWithTheirNodes) {
  auto *a = Node("A", 7, 10);
  auto *b = Node("B", 7, 20);
  ASSERT_NE(x.NodeListAt(7), nullptr);
  EXPECT_EQ(x.NodeListAt(7)->Address(), 7);
  EXPECT_EQ(x.FirstNodeAt(7), b);
  EXPECT_TRUE(x.NodeHasSlaves(b));
  EXPECT_FALSE(x.NodeHasSlaves(a));
  b->SetActive(false);
  a->SetActive(false);
  EXPECT_EQ(x.NodeListAt(7), nullptr);
  EXPECT_EQ(x.FirstNodeAt(7), nullptr);
}

TEST_F(ExchangeFixture, ClassQueries) {
  auto *a = Node("A", 5, 100);
  auto *b = Node("B", 5, 50);
  auto *c = Node("C", 5, 0);
  EXPECT_EQ(x.FirstClassedNodeAt(5), c); // none classed: the last node
  b->SetConClass(atSonar);
  c->SetConClass(atProfiler);
  Node("D", 200, 1)->SetConClass(atPellixINS);
  EXPECT_EQ(x.FirstNodeClass(5), atNull);
  EXPECT_EQ(x.ClassAt(5), atSonar);
  EXPECT_EQ(x.FirstClassedNodeAt(5), b);
  EXPECT_EQ(x.FirstClassedNodeAt(6), nullptr);
  EXPECT_EQ(x.ClassAt(6), atNull);
  a->SetConClass(atQel);
  EXPECT_EQ(x.FirstNodeClass(5), atQel);

  const std::vector<std::string> fields = SplitCommaText(x.ClassList());
  ASSERT_EQ(fields.size(), 256u);
  EXPECT_EQ(fields[0], "0");
  EXPECT_EQ(fields[5], "14");
  EXPECT_EQ(fields[200], "40");
  EXPECT_EQ(fields[255], "0");
  TBasicConExchange empty;
  EXPECT_EQ(SplitCommaText(empty.ClassList()).size(), 256u);
}

TEST_F(ExchangeFixture, ReentrantSendDeliversInnerBeforeOuterContinues) {
  auto *a = Node("A", 10, 128);
  auto *b = Node("B", 10, 0);
  Node("C", 10, 0);
  Node("D", 20, 0);
  b->onWrite = [&](const TConMsg &m) {
    if (m.Type() == mtHeadData) {
      TConMsg inner = Record(15, mtAlive, 10);
      x.Send(b, 20, inner, false);
      x.Send(b, 10, inner, false); // back into the same address
    }
  };
  x.Send(a, 10, msg, false);
  EXPECT_EQ(j.text, "B D A C C");
}

TEST_F(ExchangeFixture, NodeDeletedInsideAnotherNodesWrite) {
  auto *a = Node("A", 10, 100);
  auto *b = Node("B", 10, 90);
  auto *c = Node("C", 10, 80);
  (void)c;
  a->onWrite = [&](const TConMsg &) {
    // Deleting B shifts C into B's position: the walk stays in bounds and
    // never touches B again.
    for (auto &p : owned)
      if (p.get() == b) p.reset();
  };
  x.Send(nullptr, 10, msg, false);
  EXPECT_EQ(j.text, "A C");
  ASSERT_NE(x.NodeListAt(10), nullptr);
  EXPECT_EQ(x.NodeListAt(10)->Count(), 2);
  j.text.clear();
  x.Send(nullptr, 10, msg, false);
  EXPECT_EQ(j.text, "A C");
}

TEST_F(ExchangeFixture, ListEmptiedDuringDeliveryOutlivesTheWalk) {
  auto *a = Node("A", 10, 100);
  auto *b = Node("B", 10, 90);
  TestNode *late = nullptr;
  a->onWrite = [&](const TConMsg &) {
    // Empty the list under the walk, then register again at the address:
    // a new list is made while the old one is still being walked.
    a->SetActive(false);
    b->SetActive(false);
    EXPECT_EQ(x.NodeListAt(10), nullptr);
    late = Node("L", 10, 1);
    TConMsg inner = Record(15, mtAlive, 10);
    x.Send(a, 10, inner, false);
  };
  x.Send(nullptr, 10, msg, false);
  EXPECT_EQ(j.text, "A L");
  ASSERT_NE(x.NodeListAt(10), nullptr);
  EXPECT_EQ(x.FirstNodeAt(10), late);
}

TEST_F(ExchangeFixture, NodeDeletesItselfDuringDelivery) {
  auto *a = Node("A", 10, 100);
  Node("B", 10, 90);
  a->onWrite = [this, a](const TConMsg &) {
    // This closure lives in A: copy what it needs, delete A, touch nothing.
    auto *fixture = this;
    TConNode *self = a;
    for (auto &p : fixture->owned)
      if (p.get() == self) {
        p.reset();
        return;
      }
  };
  // B moves into position 0, which the walk has passed: it still gets its
  // turn.
  x.Send(nullptr, 10, msg, false);
  EXPECT_EQ(j.text, "A B");
}

// A Write that changes the list of the address being delivered to: every
// node listed when the delivery began and still listed at its turn gets the
// message once, in the order the list had then; one that comes meanwhile
// waits for the next message. The same holds for the change notifications,
// which walk the list from its last node to its first.
TEST_F(ExchangeFixture, AListChangedDuringAWalkPassesOverNoNodeAndRepeatsNone) {
  struct Case {
    const char *what;
    char actor;
    std::function<void(std::map<char, TestNode *> &)> change;
    const char *delivered, *notified;
  };
  const Case cases[] = {
      {"leaves", 'B', [](auto &n) { n['B']->SetActive(false); }, "A B C D", "D C B A"},
      {"removes an earlier one", 'C', [](auto &n) { n['A']->SetActive(false); }, "A B C D", "D C B"},
      {"removes a later one", 'A', [](auto &n) { n['C']->SetActive(false); }, "A B D", "D C B A"},
      {"lifts a later one to the front", 'B', [](auto &n) { n['D']->SetPriority(250); }, "A B C D", "D C B A"},
      {"drops an earlier one to the end", 'C', [](auto &n) { n['A']->SetPriority(1); }, "A B C D", "D C B A"},
      {"brings a new one in front", 'B',
       [this](auto &n) { n['E'] = Node("E", 10, 250); }, "A B C D", "D C B A"},
  };
  for (const Case &c : cases) {
    for (bool notify : {false, true}) {
      owned.clear();
      std::map<char, TestNode *> nodes;
      for (char name : std::string("ABCD")) nodes[name] = Node(std::string(1, name), 10, TPriority(200 - name));
      bool changed = false, changing = false;
      std::string order;
      // Only the walk under test is recorded, not the notifications that
      // the change itself sends.
      auto act = [&](char name) {
        if (changing) return;
        order += (order.empty() ? "" : " ") + std::string(1, name);
        if (name != c.actor || changed) return;
        changed = changing = true;
        c.change(nodes);
        changing = false;
      };
      for (char name : std::string("ABCD")) {
        TestNode *n = nodes[name];
        if (notify)
          n->OnConNodeListChanged = [&act, name](TConNode *, TNodes) { act(name); };
        else
          n->onWrite = [&act, name](const TConMsg &) { act(name); };
      }
      if (notify)
        x.ListChanged(10);
      else
        x.Send(nullptr, 10, msg, false);
      EXPECT_EQ(order, notify ? c.notified : c.delivered) << c.what << (notify ? ", list change" : ", delivery");
      for (auto &[name, n] : nodes) n->onWrite = nullptr, n->OnConNodeListChanged = nullptr;
    }
  }
}

TEST_F(ExchangeFixture, ExceptionsNeverLeaveWrite) {
  TraceRecorder traces;
  auto *a = Node("A", 10, 100);
  auto *b = Node("B", 10, 90);
  Node("C", 10, 80);
  a->onWrite = [](const TConMsg &) { throw std::runtime_error("bad frame"); };
  b->onWrite = [](const TConMsg &) { throw 42; };
  EXPECT_NO_THROW(x.Send(nullptr, 10, msg, false));
  EXPECT_EQ(j.text, "A B C");
  EXPECT_TRUE(traces.Contains("bad frame"));
  EXPECT_TRUE(traces.Contains("raised an exception"));
}

TEST_F(ExchangeFixture, ChangeNotificationOrders) {
  std::string seen;
  x.OnConNodeListChanged = [&](TBasicConExchange *, TNodes nd) { seen += "X" + std::to_string(nd) + " "; };
  x.OnConNodeConnected = [&](TBasicConExchange *, bool c) { seen += c ? "X+ " : "X- "; };
  auto *a = Node("A", 4, 100, false);
  auto *b = Node("B", 4, 50, false);
  auto *c = Node("C", 9, 50, false);
  for (TestNode *n : {a, b, c}) {
    n->OnConNodeListChanged = [&seen](TConNode *s, TNodes nd) { seen += s->Name() + std::to_string(nd) + " "; };
    n->OnConnectedState = [&seen](TConNode *s, TNodes, bool cn) { seen += s->Name() + (cn ? "+ " : "- "); };
  }
  a->SetActive(true);
  EXPECT_EQ(seen, "X4 A4 X+ A+ ");
  b->SetActive(true);
  c->SetActive(true);
  seen.clear();
  x.BroadcastConnected(false);
  EXPECT_EQ(seen, "X- B- A- C- ");
  seen.clear();
  EXPECT_TRUE(x.ChangePriority(b, 200));
  EXPECT_EQ(seen, "X4 A4 B4 "); // B now first: the last (A) hears it first
  EXPECT_FALSE(x.ChangePriority(b, 200));
  seen.clear();
  b->SetActive(false);
  EXPECT_EQ(seen, "X- A- B- C- X4 A4 ");
  x.OnConNodeListChanged = nullptr;
  x.OnConNodeConnected = nullptr;
  for (TestNode *n : {a, b, c}) n->OnConnectedState = nullptr, n->OnConNodeListChanged = nullptr;
}

TEST_F(ExchangeFixture, DeactivatingTheExchangeSwitchesEveryNodeOff) {
  auto *a = Node("A", 1, 10);
  auto *b = Node("B", 1, 5);
  auto *c = Node("C", 255, 5);
  std::string order;
  for (TestNode *n : {a, b, c}) n->OnConnectedState = [&](TConNode *s, TNodes, bool) { order += s->Name(); };
  x.SetActive(true);
  x.SetActive(false);
  EXPECT_FALSE(a->Active() || b->Active() || c->Active());
  for (int nd : {1, 255}) EXPECT_EQ(x.NodeListAt(TNodes(nd)), nullptr);
  // B switches off first (last in its list) and tells everyone, itself included.
  EXPECT_EQ(order, "BACACC");
}

TEST(ExchangeDestroy, ReportsNodesStillRegistered) {
  TraceRecorder traces;
  Journal j;
  TestNode n("Stray", &j, 8, 1);
  {
    TBasicConExchange x;
    x.InsertNode(&n, 8); // registered without being activated
    n.SetConnection(&x);
  }
  EXPECT_TRUE(traces.Contains("TBasicConExchange.FreeNodeMap ERROR [8].Count=1 <> 0"));
  EXPECT_TRUE(traces.Contains("Freeing TestNode"));
  EXPECT_EQ(n.Connection(), nullptr);
}

TEST_F(ExchangeFixture, InvalidateAndPassiveHeads) {
  auto *a = Node("A", 3, 10);
  Node("B", 3, 0);
  Node("C", 4, 0);
  x.InvalidateNode(3);
  EXPECT_EQ(j.text, "A.inv3");
  j.text.clear();
  x.InvalidateAllExcept(a);
  EXPECT_EQ(j.text, "C.inv4");

  TestHead h0("H0", &j, 3, 0, &x), h1("H1", &j, 3, 1, &x);
  h0.SetActive(true);
  h1.SetActive(true);
  j.text.clear();
  x.WriteToPassiveHeads(&h1, 3, msg);
  EXPECT_EQ(j.text, "H0");
  j.text.clear();
  x.WriteToPassiveHeads(&h0, 3, msg);
  EXPECT_EQ(j.text, "");
}

// Head commands from peers of other computers, judged by the exchange as it
// delivers them. At the head's address 2: this program's window (master)
// and the peer of a window on another computer; the link group at 255; a
// peer at 77 that is master of nothing and one at 78 that is master of its
// own empty address. What a node here would refuse as a false claim reaches
// no node of the address; a relay to the link side passes, and then the
// head's address hears its list again so that its master hands its own
// settings over anew.
TEST_F(ExchangeFixture, APeersFalseClaimReachesNoNodeAnywhere) {
  Node("Window", 2, 1);
  Node("Link", 255, 1);
  TestPeer other("Other", &j, 2, 0, &x), loose("Loose", &j, 77, 0, &x), own("Own", &j, 78, 5, &x);
  for (TestPeer *p : {&other, &loose, &own}) p->SetActive(true);
  std::string changed;
  x.OnConNodeListChanged = [&](TBasicConExchange *, TNodes nd) { changed += std::to_string(nd) + " "; };
  auto command = [](uint8_t type, TNodes src, TNodes dest) {
    TConMsg m = Record(83, type, src);
    m.SetDest(dest);
    m[kMsgHdrLen] = 29;
    return m;
  };
  struct Case {
    TConNode *sender;
    TNodes to, src, dest;
    uint8_t type;
    const char *reached;
    const char *changed;
  } cases[] = {
      // Claims of this program's window, its link group and the broadcast.
      {&loose, 2, 2, 2, mtHeadCommand, "", ""},
      {&loose, 2, 255, 2, mtHeadCommand, "", ""},
      {&loose, 2, 0, 2, mtHeadCommand, "", ""},
      {&own, 2, 255, 2, mtHeadCommand, "", ""},
      {&other, 2, 255, 2, mtHeadCommand, "", ""}, // behind the window: not the master
      // Under its own number a peer commands the head's nodes.
      {&loose, 2, 77, 2, mtHeadCommand, "Window Other", ""},
      // Only head commands are judged.
      {&loose, 2, 2, 2, mtHeadData, "Window Other", ""},
      // Relays to the link side pass; the head's master then hears its list.
      {&loose, 255, 255, 2, mtHeadCommand, "Link", "2 "},
      {&own, 255, 255, 2, mtHeadCommand, "Link", "2 "},
      {&other, 255, 255, 2, mtHeadCommand, "Link", "2 "},
      {&loose, 255, 0, 2, mtHeadCommand, "Link", "2 "},
      {&loose, 255, 255, 9, mtHeadCommand, "Link", ""}, // nobody at 9
      // A claim of a node of this program is no relay, even to the link side.
      {&loose, 255, 2, 2, mtHeadCommand, "", ""},
      // This program's own nodes claim nothing.
      {nullptr, 2, 255, 2, mtHeadCommand, "Window Other", ""},
  };
  for (const Case &c : cases) {
    j.text.clear();
    changed.clear();
    x.Send(c.sender, c.to, command(c.type, c.src, c.dest), false);
    const std::string what = (c.sender ? c.sender->Name() : std::string("nil")) + " to " + std::to_string(c.to) +
                             " as " + std::to_string(c.src) + " type " + std::to_string(c.type);
    EXPECT_EQ(j.text, c.reached) << what;
    EXPECT_EQ(changed, c.changed) << what;
  }

  // The peer of the window on the other computer as the master: its own
  // commands carry 255 and reach this program's window; nothing to put right.
  ASSERT_TRUE(x.ChangePriority(&other, 2));
  for (TNodes to : {TNodes(255), TNodes(2)}) {
    j.text.clear();
    changed.clear();
    x.Send(&other, to, command(mtHeadCommand, 255, 2), false);
    EXPECT_EQ(j.text, to == 2 ? "Window" : "Link");
    EXPECT_EQ(changed, "");
  }
  x.OnConNodeListChanged = nullptr;
  for (TestPeer *p : {&other, &loose, &own}) p->SetActive(false);
}

// The head's address 2 with no node of this program: its master is the peer
// of a window on another computer ("Master"); beside it a peer of a third
// program at the same address ("Near", master of nothing) and one at 77.
// Speaking as 2 is the master's alone, to the head's nodes and to the link
// side alike; the master's own copies (source 255, or its own address)
// reach the nodes of its address, and a relay of 255 to the link side
// still passes.
TEST_F(ExchangeFixture, APeerMayNotSpeakAsAnAddressWhoseMasterLivesOnAnotherComputer) {
  Node("Link", 255, 1);
  TestPeer master("Master", &j, 2, 1, &x), near("Near", &j, 2, 0, &x), loose("Loose", &j, 77, 0, &x);
  for (TestPeer *p : {&master, &near, &loose}) p->SetActive(true);
  ASSERT_TRUE(x.IsMaster(&master));
  std::string changed;
  x.OnConNodeListChanged = [&](TBasicConExchange *, TNodes nd) { changed += std::to_string(nd) + " "; };
  auto command = [](TNodes src, uint8_t sub) {
    TConMsg m = Record(sub == 29 ? 83 : 32, mtHeadCommand, src);
    m.SetDest(2);
    m[kMsgHdrLen] = sub;
    return m;
  };
  struct Case {
    TConNode *sender;
    TNodes to, src;
    const char *reached;
    const char *changed;
  } cases[] = {
      // False claims of the master's address, wherever they are sent.
      {&near, 2, 2, "", ""},
      {&loose, 2, 2, "", ""},
      {&near, 255, 2, "", ""},
      {&loose, 255, 2, "", ""},
      {&near, 2, 255, "", ""},
      // The master's own copies and commands.
      {&master, 2, 255, "Near", ""},
      {&master, 2, 2, "Near", ""},
      {&master, 255, 255, "Link", ""},
      // A relay of 255 to the link side; the master then hears its list.
      {&near, 255, 255, "Link", "2 "},
      // Under its own number, where it has no master, a peer may speak.
      {&loose, 2, 77, "Master Near", ""},
  };
  for (const Case &c : cases)
    for (uint8_t sub : {uint8_t(29), uint8_t(30)}) {
      j.text.clear();
      changed.clear();
      x.Send(c.sender, c.to, command(c.src, sub), false);
      const std::string what = c.sender->Name() + " to " + std::to_string(c.to) + " as " + std::to_string(c.src) +
                               " command " + std::to_string(sub);
      EXPECT_EQ(j.text, c.reached) << what;
      EXPECT_EQ(changed, c.changed) << what;
    }
  x.OnConNodeListChanged = nullptr;
  for (TestPeer *p : {&master, &near, &loose}) p->SetActive(false);
}

TEST_F(ExchangeFixture, LoggerHooks) {
  TConMsg ver = Record(kVersionRecLen, mtVersionData, 6);
  EXPECT_EQ(x.LogFormat(), 32);
  x.LogMsg(msg); // no logger: nothing, no crash
  x.LogVersionRec(ver);
  EXPECT_FALSE(x.IsReplaying());

  auto logger = std::make_unique<TestLogger>();
  x.SetLogger(logger.get());
  x.LogMsg(msg);
  EXPECT_TRUE(logger->records.empty());
  logger->logging = true;
  x.LogMsg(msg);
  EXPECT_EQ(logger->records.size(), 1u);
  x.LogVersionRec(ver);
  x.LogBBUserRec(Record(kBBUserRecLen, mtBBUserData, 9));
  ASSERT_EQ(logger->versions.size(), 1u);
  EXPECT_EQ(logger->versions[0].first, 6);
  ASSERT_EQ(logger->users.size(), 1u);
  EXPECT_EQ(logger->users[0].first, 9);
  EXPECT_EQ(x.LogFormat(), 32);
  logger->logging = false;
  logger->replaying = true;
  EXPECT_EQ(x.LogFormat(), 30);
  x.LogVersionRec(ver);
  EXPECT_EQ(logger->versions.size(), 1u);

  logger.reset(); // the logger goes: the hook clears itself
  EXPECT_EQ(x.Logger(), nullptr);
  EXPECT_FALSE(x.IsReplaying());
}

// Every node of an address may hand what reaches it to the logger (a
// device node and a head node of one instrument, two windows of one
// device); a replay sends each record to all of them again, so a delivered
// message is logged once. A message passed on within its delivery, or sent
// to every address, is still that one record; the same message sent again
// is a record of its own, and so is a different message logged meanwhile.
TEST_F(ExchangeFixture, ADeliveredMessageIsLoggedOnce) {
  TestLogger logger;
  logger.logging = true;
  x.SetLogger(&logger);
  const TConMsg other = Record(20, mtGenericData, 7);
  TestNode *a = Node("A", 10, 128);
  TestNode *b = Node("B", 10, 0);
  TestNode *c = Node("C", 11, 0);
  for (TestNode *n : {a, b, c}) n->onWrite = [this](const TConMsg &m) { x.LogMsg(m); };
  struct Case {
    const char *name;
    std::function<void()> send;
    size_t records;
  } cases[] = {
      {"two nodes of one address", [&] { x.Send(nullptr, 10, msg, false); }, 1},
      {"sent twice",
       [&] {
         x.Send(nullptr, 10, msg, false);
         x.Send(nullptr, 10, msg, false);
       },
       2},
      {"to every address", [&] { x.Send(nullptr, 0, msg, false); }, 1},
      {"passed on to another address",
       [&] {
         a->onWrite = [&](const TConMsg &m) {
           x.LogMsg(m);
           x.Send(a, 11, m, false);
         };
         x.Send(nullptr, 10, msg, false);
       },
       1},
      {"another message logged meanwhile",
       [&] {
         a->onWrite = [&](const TConMsg &m) {
           x.LogMsg(m);
           x.LogMsg(other);
         };
         x.Send(nullptr, 10, msg, false);
       },
       2},
  };
  for (const Case &k : cases) {
    logger.records.clear();
    a->onWrite = [this](const TConMsg &m) { x.LogMsg(m); };
    k.send();
    EXPECT_EQ(logger.records.size(), k.records) << k.name;
  }
  // Outside a delivery every call is a record.
  logger.records.clear();
  x.LogMsg(msg);
  x.LogMsg(msg);
  EXPECT_EQ(logger.records.size(), 2u);
  x.SetLogger(nullptr);
}

namespace {

struct MainExchangeFixture : ::testing::Test {
  TConExchange x;
  Journal j;
  TConMsg msg = Record(20, mtHeadData, 5);

  static void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(MainExchangeFixture, ThisComputerRegistersLocally) {
  const std::string host = QHostInfo::localHostName().toStdString();
  const std::string cases[] = {"", LowerCase(host), UpperCase(host), "127.0.0.1", x.LocalAddress()};
  for (const std::string &ip : cases) {
    TestNode n("N", &j, 30, 10, &x);
    n.SetIP_Addr(ip);
    n.SetActive(true);
    EXPECT_EQ(n.Connection(), &x) << ip;
    EXPECT_TRUE(x.IsRegistered(&n)) << ip;
    EXPECT_EQ(x.RemoteExchangeCount(), 0) << ip;
    n.SetActive(false);
  }
  EXPECT_EQ(x.LocalHostName(), UpperCase(host));
}

TEST_F(MainExchangeFixture, OtherComputerIsRelayedThroughARemoteExchange) {
  TestNode n("Far", &j, 30, 10, &x);
  n.SetIP_Addr("127.0.0.44"); // a loopback address this computer has not taken: another computer
  n.SetRemoteConnectType(rctHead);
  n.SetActive(true);
  ASSERT_EQ(x.RemoteExchangeCount(), 1);
  TRemoteConExchange *r = x.RemoteExchanges(0);
  EXPECT_EQ(n.Connection(), r);
  EXPECT_EQ(r->RelayedNode(), &n);
  EXPECT_EQ(r->PreviousConnection(), &x);
  EXPECT_FALSE(r->ReportConnects());
  EXPECT_TRUE(r->IsRegistered(&n));
  EXPECT_FALSE(x.IsRegistered(&n));
  EXPECT_FALSE(n.IsMaster()); // no other computer has said so
  // Setting the address is refused while registered.
  n.SetIP_Addr("127.0.0.45");
  EXPECT_EQ(n.IP_Addr(), "127.0.0.44");

  QPointer<TRemoteConExchange> gone(r);
  n.SetActive(false);
  EXPECT_EQ(n.Connection(), &x);
  EXPECT_EQ(x.RemoteExchangeCount(), 0);
  RunDeferredDeletes();
  EXPECT_TRUE(gone.isNull());
  n.SetIP_Addr("127.0.0.45");
  EXPECT_EQ(n.IP_Addr(), "127.0.0.45");
}

TEST_F(MainExchangeFixture, ForceRemoteRelaysThroughThisComputer) {
  x.SetServerPort(0);
  x.SetRemotePort(1); // nothing listens there: the relay stays unconnected
  TestNode n("Forced", &j, 31, 10, &x);
  n.SetForceRemote(true);
  n.SetActive(true);
  EXPECT_EQ(n.IP_Addr(), x.LocalHostName());
  EXPECT_EQ(x.RemoteExchangeCount(), 1);
  x.SetActive(true);
  x.SetActive(false); // disconnecting the remotes switches the node off
  EXPECT_FALSE(n.Active());
  EXPECT_EQ(x.RemoteExchangeCount(), 0);
  EXPECT_EQ(n.Connection(), &x);
}

TEST_F(MainExchangeFixture, ReplayKeepsEveryNodeLocal) {
  TestLogger logger;
  logger.replaying = true;
  x.SetLogger(&logger);
  TestNode n("Far", &j, 30, 10, &x);
  n.SetIP_Addr("127.0.0.44");
  n.SetActive(true);
  EXPECT_TRUE(n.LocalOnly());
  EXPECT_TRUE(x.IsRegistered(&n));
  EXPECT_EQ(x.RemoteExchangeCount(), 0);
  n.SetActive(false);
}

TEST_F(MainExchangeFixture, DestroyingTheMainExchangeHandsRelayedNodesBack) {
  Journal jj;
  auto *main = new TConExchange;
  TestNode n("Far", &jj, 30, 10, main);
  n.SetIP_Addr("127.0.0.44");
  n.SetActive(true);
  ASSERT_EQ(main->RemoteExchangeCount(), 1);
  delete main;
  EXPECT_FALSE(n.Active());
  EXPECT_EQ(n.Connection(), nullptr);
}
