#include "TestSupport.h"
#include "core/base/NotifyList.h"
#include "core/base/MethodList.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

using testing_support::FakeClock;

namespace {
struct TickFixture : ::testing::Test {
  TTimerList list;
  std::string calls;
  TTimerClient *Client(char name) {
    auto *c = TTimerClient::CreateWithEvent(&list, [this, name](QObject *) { calls += name; });
    c->SetTimerList(&list);
    return c;
  }
  void SetUp() override { list.SetExternalTicks(true); }
};
} // namespace

TEST_F(TickFixture, NewestClientFirstThenOwnHandler) {
  list.OnTimer = [this](QObject *) { calls += '!'; };
  for (char n : {'A', 'B', 'C'}) AddTimerClient(&list, Client(n));
  list.Tick();
  list.Tick();
  EXPECT_EQ(calls, "CBA!CBA!");
}

TEST_F(TickFixture, DuplicateAddKeepsOneEntry) {
  auto *a = Client('A');
  list.AddClient(a);
  list.AddClient(a);
  list.AddClient(nullptr);
  EXPECT_EQ(list.ClientCount(), 1);
}

TEST_F(TickFixture, ClientRemovedDuringWalkIsNotCalledAgain) {
  auto *a = Client('A');
  auto *b = Client('B');
  auto *c = TTimerClient::CreateWithEvent(&list, [&](QObject *) {
    calls += 'C';
    list.RemoveClient(a);
  });
  c->SetTimerList(&list);
  for (auto *x : {a, b, c}) list.AddClient(x);
  list.Tick();
  list.Tick();
  EXPECT_EQ(calls, "CBCB");
}

TEST_F(TickFixture, ClientDeletedDuringTickIsSkipped) {
  auto *a = Client('A');
  TTimerClient *b = Client('B');
  auto *c = TTimerClient::CreateWithEvent(&list, [&](QObject *) {
    calls += 'C';
    delete b;
    b = nullptr;
  });
  c->SetTimerList(&list);
  for (auto *x : {a, b, c}) list.AddClient(x);
  list.Tick();
  EXPECT_EQ(calls, "CA");
  EXPECT_EQ(list.ClientCount(), 2);
}

TEST_F(TickFixture, DisabledListAndClientEnabledFlag) {
  auto *a = Client('A');
  a->SetEnabled(true); // joins its list
  list.SetEnabled(false);
  list.Tick();
  EXPECT_EQ(calls, "");
  list.SetEnabled(true);
  list.Tick();
  a->SetEnabled(false); // leaves its list
  list.Tick();
  EXPECT_EQ(calls, "A");
}

// However a client joined a list (AddClient, AddTimerClient, SetEnabled),
// deleting it takes it off, and it is never on two lists: the tick can
// never call into a client that is gone.
TEST(TimerList, AClientNeverOutlivesItsEntry) {
  TTimerList first, second;
  first.SetExternalTicks(true);
  second.SetExternalTicks(true);
  std::string calls;
  const auto client = [&calls](char name) {
    return TTimerClient::CreateWithEvent(nullptr, [&calls, name](QObject *) { calls += name; });
  };
  TTimerClient *added = client('A'), *helper = client('H'), *enabled = client('E');
  first.AddClient(added); // the list was never set on the client
  AddTimerClient(&first, helper);
  enabled->SetTimerList(&first);
  enabled->SetEnabled(true);
  EXPECT_EQ(added->TimerList(), &first);
  first.Tick();
  EXPECT_EQ(calls, "EHA");
  delete added;
  delete helper;
  calls.clear();
  first.Tick();
  EXPECT_EQ(calls, "E");
  EXPECT_EQ(first.ClientCount(), 1);

  // Moved to another list, by either road: off the first.
  TTimerClient *moved = client('M');
  first.AddClient(moved);
  second.AddClient(moved);
  enabled->SetTimerList(&second);
  enabled->SetEnabled(true);
  EXPECT_EQ(first.ClientCount(), 0);
  EXPECT_EQ(second.ClientCount(), 2);
  delete moved;
  delete enabled;
  calls.clear();
  first.Tick();
  second.Tick();
  EXPECT_EQ(calls, "");
  EXPECT_EQ(second.ClientCount(), 0);
}

TEST(TimerList, ReleaseAndFreeClearTheirReferences) {
  auto *list = new TTimerList;
  QPointer<TTimerList> ref = list;
  auto *client = new TTimerClient;
  AddTimerClient(ref, client);
  ASSERT_TRUE(list->HasClient(client));
  FreeTimerClient(ref, client);
  EXPECT_EQ(client, nullptr);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(list->ClientCount(), 0);
  // A client outlives its list: the reference clears itself.
  auto *c2 = new TTimerClient;
  c2->SetTimerList(list);
  c2->SetEnabled(true);
  delete list;
  EXPECT_EQ(c2->TimerList(), nullptr);
  delete c2;
}

TEST(TimeNow, FollowsTickCounterAndStaysWithinTheDay) {
  FakeClock clock;
  clock.SetLocal(46000.0 + 0.5); // noon
  clock.SetTick(5000);
  TTimeNow now;
  EXPECT_EQ(now.MsOfDay(), 43200000u);
  clock.Advance(1234);
  EXPECT_EQ(now.MsOfDay(), 43201234u);
  // A change of the wall clock does not move it until Resync.
  clock.SetLocal(46000.0 + 0.75);
  EXPECT_EQ(now.MsOfDay(), 43201234u);
  now.Resync();
  EXPECT_EQ(now.MsOfDay(), 64800000u);
  // Across midnight it wraps below one day.
  clock.Advance(6 * 3600 * 1000 + 10);
  EXPECT_EQ(now.MsOfDay(), 10u);
}

TEST(TimeNow, TickCounterWrapResyncsFromLocalTime) {
  FakeClock clock;
  clock.SetLocal(46000.0 + 0.25); // 06:00
  clock.SetTick(0xFFFFFF00u);      // tick counter well above the time of day
  TTimeNow now;
  EXPECT_EQ(now.MsOfDay(), 21600000u);
  clock.Advance(0x80); // still before the wrap: sum passes 2^32 no more than the day
  EXPECT_EQ(now.MsOfDay(), 21600000u + 0x80);
  clock.Advance(0x100); // counter wraps to 0x80
  clock.SetLocal(46000.0 + 0.5); // and the wall clock has been reset meanwhile
  EXPECT_EQ(now.MsOfDay(), 43200000u);
  EXPECT_LT(now.MsOfDay(), 86400000u);
}

TEST(TimeNow, NowIsDatePlusMsOfDay) {
  FakeClock clock;
  clock.SetLocal(46000.0 + 0.5);
  TTimeNow now;
  EXPECT_DOUBLE_EQ(now.Now(), 46000.5);
}

TEST(NotifyList, RemoveComponentLeavesOtherOwners) {
  QObject first, second;
  std::string calls;
  TNotifyList list;
  QObject *sender = nullptr;
  list.Add(&first, [&](QObject *s) { calls += '1'; sender = s; });
  list.Add(&second, [&](QObject *) { calls += '2'; });
  list.Add(&first, [&](QObject *) { calls += '3'; });
  list.NotifyAll();
  EXPECT_EQ(calls, "123");
  EXPECT_EQ(sender, &list);
  list.RemoveComponent(&first);
  calls.clear();
  list.NotifyAll();
  EXPECT_EQ(calls, "2");
  list.RemoveComponent(&second);
}

TEST(NotifyList, EntriesRemovedBeforeTheirTurnOrWithoutOwnerOrMethodAreSkipped) {
  QObject a, b, c;
  std::string calls;
  TNotifyList list;
  list.Add(nullptr, [&](QObject *) { calls += 'x'; });
  list.Add(&a, {});
  list.Add(&a, [&](QObject *) { calls += 'a'; list.RemoveComponent(&c); });
  list.Add(&b, [&](QObject *) { calls += 'b'; });
  list.Add(&c, [&](QObject *) { calls += 'c'; });
  list.NotifyAll();
  EXPECT_EQ(calls, "ab");
  testing_support::TraceRecorder traces;
  {
    TNotifyList leftover;
    leftover.Add(&a, [](QObject *) {});
  }
  EXPECT_TRUE(traces.Contains("SysDefs.TNotifyList is not empty"));
  list.RemoveComponent(nullptr);
  list.RemoveComponent(&a);
  list.RemoveComponent(&b);
}

// A subscriber that goes without unsubscribing is never called again, nor
// is a component whose destruction has begun; the list counts and keeps
// only the subscribers still there.
TEST(NotifyList, AnOwnerThatHasGoneIsNotCalled) {
  struct Going : TComponent {
    std::function<void()> onDestroy;
    ~Going() override {
      BeginDestroy();
      if (onDestroy) onDestroy();
    }
  };
  std::string calls;
  testing_support::TraceRecorder traces;
  auto list = std::make_unique<TNotifyList>();
  QObject stays;
  auto *forgets = new QObject;
  auto *going = new Going;
  list->Add(forgets, [&](QObject *) { calls += 'f'; });
  list->Add(going, [&](QObject *) { calls += 'g'; });
  list->Add(&stays, [&](QObject *) { calls += 's'; });
  delete forgets;
  EXPECT_EQ(list->Count(), 2);
  // Its own destructor notifies the list it is still on.
  going->onDestroy = [&] { list->NotifyAll(); };
  delete going;
  EXPECT_EQ(calls, "s");
  calls.clear();
  list->NotifyAll();
  EXPECT_EQ(calls, "s");
  EXPECT_EQ(list->Count(), 1);
  list->RemoveComponent(&stays);
  EXPECT_EQ(list->Count(), 0);
  list.reset();
  EXPECT_FALSE(traces.Contains("SysDefs.TNotifyList is not empty")) << "the entries of owners gone went with them";
}

TEST(MethodList, OneEntryPerOwner) {
  QObject a, b;
  TMethodList list;
  std::string calls;
  EXPECT_EQ(list.Add(&a, [&](QObject *) { calls += 'a'; }), 0);
  EXPECT_EQ(list.Add(&a, [&](QObject *) { calls += 'A'; }), -1);
  EXPECT_EQ(list.Add(nullptr, [&](QObject *) {}), -1);
  EXPECT_EQ(list.Add(&b, {}), -1);
  EXPECT_EQ(list.Add(&b, [&](QObject *) { calls += 'b'; }), 1);
  list.CallAll(nullptr);
  EXPECT_EQ(calls, "ab");
  EXPECT_EQ(list.RemoveOwner(&a), 0);
  EXPECT_EQ(list.RemoveOwner(&a), -1);
  EXPECT_EQ(list.IndexOfOwner(&b), 0);
}

// The three subscriber lists of the core, walked while a subscriber changes
// the list from its handler: every subscriber listed when the walk begins
// and not removed before its turn is called exactly once; one added during
// the walk (or removed and added again) waits for the next walk. A
// notification lost this way would leave a display stale.
namespace {

struct ListChange {
  const char *what;
  std::string subscribers; // in order of subscription
  char actor;              // changes the list on its first call
  std::string change;      // "-X" removes X, "+X" adds X, in turn
  // Calls of the first and the second walk, in registration order (notify
  // and method lists) and newest first (timer list).
  std::string first, second, firstNewest, secondNewest;
};

const std::vector<ListChange> kListChanges = {
    {"unsubscribes itself", "ABC", 'B', "-B", "ABC", "AC", "CBA", "CA"},
    {"removes an earlier one", "ABCD", 'C', "-A", "ABCD", "BCD", "DCB", "DCB"},
    {"removes the newest", "ABCD", 'C', "-D", "ABC", "ABC", "DCBA", "CBA"},
    {"removes a later one", "ABC", 'A', "-C", "AB", "AB", "CBA", "BA"},
    {"removes itself and the next", "ABCD", 'B', "-B-C", "ABD", "AD", "DCBA", "DA"},
    {"subscribes another", "AB", 'A', "+D", "AB", "ABD", "BA", "DBA"},
    {"leaves and comes back", "ABC", 'B', "-B+B", "ABC", "ACB", "CBA", "BCA"},
};

// Runs each case on a list through its own add, remove and walk.
template <class Ops> void CheckListChanges(const char *list, Ops ops, bool newestFirst) {
  for (const ListChange &c : kListChanges) {
    ops.Reset();
    std::string calls;
    bool changed = false;
    std::function<void(char)> add = [&](char name) {
      ops.Add(name, [&, name] {
        calls += name;
        if (name != c.actor || changed) return;
        changed = true;
        for (size_t i = 0; i + 1 < c.change.size(); i += 2)
          c.change[i] == '-' ? ops.Remove(c.change[i + 1]) : add(c.change[i + 1]);
      });
    };
    for (char name : c.subscribers) add(name);
    ops.Walk();
    EXPECT_EQ(calls, newestFirst ? c.firstNewest : c.first) << list << ": " << c.what;
    calls.clear();
    ops.Walk();
    EXPECT_EQ(calls, newestFirst ? c.secondNewest : c.second) << list << ": " << c.what << ", next walk";
    ops.Reset();
  }
}

} // namespace

TEST(SubscriberLists, AChangeDuringAWalkNeverPassesOverASubscriber) {
  struct NotifyOps {
    std::unique_ptr<TNotifyList> list;
    std::map<char, std::unique_ptr<QObject>> owners;
    void Reset() {
      for (auto &[name, owner] : owners)
        if (list) list->RemoveComponent(owner.get());
      list = std::make_unique<TNotifyList>();
    }
    void Add(char name, std::function<void()> call) {
      auto &owner = owners[name];
      if (!owner) owner = std::make_unique<QObject>();
      list->Add(owner.get(), [call](QObject *) { call(); });
    }
    void Remove(char name) { list->RemoveComponent(owners[name].get()); }
    void Walk() { list->NotifyAll(); }
  };
  CheckListChanges("notify list", NotifyOps{}, false);

  struct MethodOps {
    TMethodList list;
    std::map<char, std::unique_ptr<QObject>> owners;
    void Reset() { list.Clear(); }
    void Add(char name, std::function<void()> call) {
      auto &owner = owners[name];
      if (!owner) owner = std::make_unique<QObject>();
      list.Add(owner.get(), [call](QObject *) { call(); });
    }
    void Remove(char name) { list.RemoveOwner(owners[name].get()); }
    void Walk() { list.CallAll(nullptr); }
  };
  CheckListChanges("method list", MethodOps{}, false);

  struct TimerOps {
    std::unique_ptr<TTimerList> list;
    std::map<char, TTimerClient *> clients;
    void Reset() {
      clients.clear();
      list = std::make_unique<TTimerList>();
      list->SetExternalTicks(true);
    }
    void Add(char name, std::function<void()> call) {
      TTimerClient *&c = clients[name];
      // A client coming back keeps its handler (it may be running now).
      if (!c) c = TTimerClient::CreateWithEvent(list.get(), [call](QObject *) { call(); });
      AddTimerClient(list.get(), c);
    }
    void Remove(char name) { list->RemoveClient(clients[name]); }
    void Walk() { list->Tick(); }
  };
  CheckListChanges("timer list", TimerOps{}, true);
}
