/*
 * Exercises the node that holds a computer's shared navigation state, from environment values,
 * attitude and compasses to GPS, sonar plots, sidebar entries and settings. A setter stores its
 * value and fires a notify list, and many environment setters also clamp the value and broadcast
 * it at the global address. Fired journals the lists, Listener collects the messages, and Relay
 * carries them to a second exchange, where the other node takes them in through Write. Timed
 * values count down with Tick, which the tests call themselves. Small processors with fixed
 * answers supply the GPS, auxiliary, compass and clock behaviour.
 */
#include "core/globals/ConGlobals.h"
#include "ExchangeFixtures.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/settings/RegistryCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using testing_support::FakeClock;
using testing_support::Hex;

namespace {

// Counts how often a list fires, and journals the order of several lists.
struct Fired {
  std::vector<std::string> order;
  QObject owner;
  void Watch(TNotifyList &list, const std::string &name) {
    // The name is captured by value, so a single owner can watch many lists while one shared
    // journal shows which fired first.
    list.Add(&owner, [this, name](QObject *) { order.push_back(name); });
  }
  int Count(const std::string &name) const { return int(std::count(order.begin(), order.end(), name)); }
};

// The global-value messages that reach a node at 244.
struct Listener : TestNode {
  // Joining 244 brings every value from the master; keepJoin keeps those.
  explicit Listener(TBasicConExchange *x, bool keepJoin = false) : TestNode("listener", nullptr, nodes::Globals, 0, x) {
    // The handler has to be in place before SetActive, because the master's values arrive during
    // that call and keepJoin would otherwise have nothing to keep.
    onWrite = [this](const TConMsg &m) {
      if (m.Type() == mtGlobal) got.push_back(m);
    };
    SetActive(true);
    if (!keepJoin) got.clear();
  }
  // Byte 15 of a global-value message holds the sub type. The result is the first match or null,
  // and it points into got, so it is valid only until got changes.
  const TConMsg *Find(int subType) const {
    for (const TConMsg &m : got)
      if (m[15] == subType) return &m;
    return nullptr;
  }
  std::vector<TConMsg> got;
  std::vector<int> SubTypes() const {
    std::vector<int> s;
    for (const TConMsg &m : got) s.push_back(m[15]);
    return s;
  }
  double LastValue() const { return GetLE<double>(got.back().Bytes(), 16); }
};

// One computer: an exchange, its global-state node and a timer list.
struct Computer {
  // The exchange and the timer list are declared before the node, so the node is destroyed first
  // and never outlives what it is connected to.
  TConExchange x;
  TTimerList timers;
  TConGlobals g;
  Computer() {
    timers.SetExternalTicks(true);
    g.SetConnection(&x);
    g.SetTimerList(&timers);
    g.SetNode(nodes::Globals);
    // With 255 this node is the master of the address, and so the one that sends its values to
    // whoever joins.
    g.SetPriority(255);
    g.SetEnabled(true);
    // The qualified call runs the base version and bypasses the override in TConGlobals, which
    // stays off when there is no settings store.
    g.TConNode::SetActive(true); // registered without settings
  }
};

// Carries what reaches it at 244 to its partner on another exchange, as the
// socket peers do between computers.
struct Relay : TConNode {
  explicit Relay(TBasicConExchange *x) {
    SetNode(nodes::Globals);
    SetEnabled(true);
    SetConnection(x);
  }
  Relay *partner = nullptr;
  int *crossings = nullptr;
  // Passes a global value on to the other exchange with the partner named as sender. The tests
  // rely on the partner not getting its own message back: one change should cost one crossing.
  void Write(const TConMsg &msg) override {
    if (!partner || msg.Type() != mtGlobal) return;
    // The counter is shared by both ends and raised before the check, so at most 50 messages are
    // passed on before an endless exchange stops.
    if (++*crossings > 50) return; // a loop: stop it so that the test can fail
    partner->Connection()->Send(partner, nodes::Globals, msg, false);
  }
};

// Partners and counter are set before either relay is switched on. Joining brings the master's
// values into Write at once, and Write uses both pointers. Those values cross over and are
// counted, so callers set the counter back to 0 afterwards.
void Join(Computer &a, Computer &b, std::unique_ptr<Relay> &ra, std::unique_ptr<Relay> &rb, int *crossings) {
  ra = std::make_unique<Relay>(&a.x);
  rb = std::make_unique<Relay>(&b.x);
  ra->partner = rb.get();
  rb->partner = ra.get();
  ra->crossings = rb->crossings = crossings;
  ra->SetActive(true);
  rb->SetActive(true);
}

// The default flags 7 include roll and pitch, so such a record can also supply an attitude.
TCompassRec Compass(double heading, double roll = 0, double pitch = 0, uint8_t flags = 7) {
  TCompassRec c;
  c.Heading = heading;
  c.Roll = roll;
  c.Pitch = pitch;
  c.Flags = flags;
  return c;
}

} // namespace

// ---------------------------------------------------------------------------
// Environment values

TEST(ConGlobals, SettersClampAndBroadcastTheStoredValue) {
  Computer c;
  Listener l(&c.x);
  TestLogger logger;
  logger.logging = true;
  c.x.SetLogger(&logger);
  struct Case {
    const char *name;
    std::function<void(TConGlobals &, double)> set;
    double (TConGlobals::*member)() const;
    double in, stored;
    int subType; // -1: no message of its own
    bool logged;
    double lowest; // what not-a-number stores
  };
  // Each input lies outside its range, so stored is the limit that was crossed: a VOS of 2500
  // becomes 2000 and one of 10 becomes 1000.
  const Case cases[] = {
      {"VOS", &TConGlobals::SetVOS, &TConGlobals::VOS, 2500, 2000, 0, true, 1000},
      {"VOS low", &TConGlobals::SetVOS, &TConGlobals::VOS, 10, 1000, 0, true, 1000},
      {"Latitude", &TConGlobals::SetLatitude, &TConGlobals::Latitude, -95, -90, 1, true, -90},
      {"Density", &TConGlobals::SetDensity, &TConGlobals::Density, 2, 1.15, 2, true, 0.9},
      {"ManualBarometer", &TConGlobals::SetManualBarometer, &TConGlobals::ManualBarometer, 800, 900, 3, true, 900},
      {"MeasuredBarometer", &TConGlobals::SetMeasuredBarometer, &TConGlobals::MeasuredBarometer, 1200, 1100, 4, true,
       900},
      {"Altitude", &TConGlobals::SetAltitude, &TConGlobals::Altitude, 12000, 10000, 6, false, 0},
      {"ProfilerRange", &TConGlobals::SetProfilerRange, &TConGlobals::ProfilerRange, 90, 80, 14, false, 0},
      {"DQDepth", &TConGlobals::SetDQDepth, &TConGlobals::DQDepth, -1, 0, 7, false, 0},
      {"ExtDepth", &TConGlobals::SetExtDepth, &TConGlobals::ExtDepth, 7000, 6800, 15, false, 0},
      {"INSDepth", &TConGlobals::SetINSDepth, &TConGlobals::INSDepth, -7000, -6800, 16, false, -6800},
      {"Conductivity", &TConGlobals::SetConductivity, &TConGlobals::Conductivity, 101, 100, 8, false, 0},
      {"Salinity", &TConGlobals::SetSalinity, &TConGlobals::Salinity, -3, 0, 9, false, 0},
      {"Temperature", &TConGlobals::SetTemperature, &TConGlobals::Temperature, -20, -10, 10, false, -10},
      {"LocalVOS", &TConGlobals::SetLocalVOS, &TConGlobals::LocalVOS, 1300, 1400, 11, false, 1400},
      {"LocalDensity", &TConGlobals::SetLocalDensity, &TConGlobals::LocalDensity, 0.5, 0.9, 12, false, 0.9},
      {"MeanDensity", &TConGlobals::SetMeanDensity, &TConGlobals::MeanDensity, 1.2, 1.15, 13, false, 0.9},
      {"RollOffset", &TConGlobals::SetRollOffset, &TConGlobals::RollOffset, 200, 180, -1, false, -180},
      {"BaroHeight", &TConGlobals::SetBaroHeight, &TConGlobals::BaroHeight, -2000, -1000, 5, true, -1000},
      {"BaroOffset", &TConGlobals::SetBaroOffset, &TConGlobals::BaroOffset, 150, 100, 5, true, -100},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    l.got.clear();
    logger.records.clear();
    // Comparisons with not-a-number are false, so a clamp made of two plain comparisons would let
    // it through. The lowest allowed value has to be stored instead.
    k.set(c.g, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ((c.g.*k.member)(), k.lowest); // never not-a-number
    // Cleared again so that messages and log records from the not-a-number call cannot satisfy the
    // checks below.
    l.got.clear();
    logger.records.clear();
    k.set(c.g, k.in);
    EXPECT_EQ((c.g.*k.member)(), k.stored);
    if (k.subType < 0) {
      EXPECT_TRUE(l.got.empty());
      continue;
    }
    // The search goes by sub type, so further messages from the same setter do not disturb the
    // check.
    const TConMsg *m = l.Find(k.subType);
    ASSERT_NE(m, nullptr);
    // Sub type 5 carries the corrected barometer. Height and offset only feed into it, so its
    // value is not the stored one and only its presence is checked.
    if (k.subType != 5) {
      EXPECT_EQ(GetLE<double>(m->Bytes(), 16), k.stored);
    }
    EXPECT_EQ(!logger.records.empty(), k.logged);
  }
  // The logger is declared after the computer and destroyed before it, so it is detached here to
  // keep the exchange from holding a dangling pointer.
  c.x.SetLogger(nullptr);
}

TEST(ConGlobals, GlobalValueMessageBytes) {
  FakeClock clock;
  Computer c;
  Listener l(&c.x);
  c.g.SetVOS(1500);
  ASSERT_EQ(l.got.size(), 1u);
  TConMsg m = l.got[0];
  // Only the copy loses its stamp, which makes the bytes comparable. The message in the list keeps
  // the real one for the check below.
  m.SetStamp(0);
  // 18 00 is the size 24, byte 15 is sub type 0 for VOS, and 1500 as a little-endian double is 00
  // 00 00 00 00 70 97 40.
  EXPECT_EQ(testing_support::ToHex(m.Vector()),
            testing_support::ToHex(Hex("18 00  00 00 00 00 00 00 00 00  F4 00 3C 80 00  00  00 00 00 00 00 70 97 40")));
  EXPECT_NE(l.got[0].Stamp(), 0);

  // The mode writes byte 16 only; the bytes after it keep the last value.
  c.g.SetINSMode(umRel);
  ASSERT_EQ(l.got.size(), 2u);
  EXPECT_EQ(l.got[1][15], 17);
  EXPECT_EQ(l.got[1][16], 1);
  // These are the last seven bytes of 1500 from the VOS message. A receiver of sub type 17 must
  // therefore read byte 16 alone and not a double.
  EXPECT_EQ(testing_support::ToHex({l.got[1].Vector().begin() + 17, l.got[1].Vector().end()}), "00 00 00 00 70 97 40");

  // Without an exchange the node still holds and notifies values.
  TConGlobals lone;
  Fired f;
  f.Watch(lone.VOSNotifyList, "vos");
  lone.SetVOS(1490);
  EXPECT_EQ(lone.VOS(), 1490);
  EXPECT_EQ(f.Count("vos"), 1);
}

TEST(ConGlobals, LatitudeRecomputesGravityBeforeBroadcasting) {
  Computer c;
  Fired f;
  f.Watch(c.g.LatitudeNotifyList, "latitude");
  f.Watch(c.g.GravityNotifyList, "gravity");
  Listener l(&c.x);
  // Replaces the listener's own handler after the join, so the journal holds only the message
  // caused by SetLatitude.
  l.onWrite = [&](const TConMsg &m) {
    if (m.Type() == mtGlobal) f.order.push_back("message");
  };
  c.g.SetLatitude(90);
  EXPECT_EQ(f.order, (std::vector<std::string>{"latitude", "gravity", "message"}));
  // At 90 degrees sin^2(phi) is 1 and sin^2(2 phi) is 0, which leaves only the factor 1 +
  // 0.0053024.
  EXPECT_NEAR(c.g.Gravity(), 9.7803184 * 1.0053024, 1e-12);
  // Switching the formula has to recompute gravity at once, for the latitude of 90 that is already
  // set.
  c.g.SetApplyUnescoDepth(true);
  EXPECT_NEAR(c.g.Gravity(), 9.780318 * (1 + 0.0052788 + 0.0000236), 1e-12);
  c.g.SetLatitude(45);
  EXPECT_NEAR(c.g.Gravity(), 9.780318 * (1 + 0.0052788 * 0.5 + 0.0000236 * 0.25), 1e-12);
  // sin^4 at 30 degrees is 1/16, where sin^2(2 phi) would be 3/4.
  c.g.SetLatitude(30);
  // With sin^2 at 0.25 and sin^4 at 0.0625 this is 9.780318 * (1 + 0.0013197 + 0.000001475).
  EXPECT_NEAR(c.g.Gravity(), 9.7932395116, 1e-9);

  // Default instance values: gravity at 43.2 degrees by the plain formula.
  TConGlobals fresh;
  const double s1 = std::sin(43.2 * M_PI / 180), s2 = std::sin(86.4 * M_PI / 180);
  EXPECT_NEAR(fresh.Gravity(), 9.7803184 * (1 + 0.0053024 * s1 * s1 - 0.0000059 * s2 * s2), 1e-12);
  // Depth of 14.5037681 psi over a 1000 mbar barometer at density 1.
  fresh.SetDensity(1.0);
  // 1000 mbar equals 14.5037681 psi, so the pressure is exactly that of the air and bar is 0 up to
  // rounding. The depth must come out as 0 and the pressure term must add nothing to gravity.
  const double bar = (14.5037681 - 1000 * 0.0145037681) / 14.5037681;
  EXPECT_NEAR(fresh.PressureToDepth(14.5037681), bar * 10.19734607 * 9.80665 / fresh.Gravity(), 1e-12);
  fresh.UpdateGravityForPressure(14.5037681);
  EXPECT_NEAR(fresh.PressureGravity(), bar * 10 * 1.113e-6 + fresh.Gravity(), 1e-15);
}

TEST(ConGlobals, TimedValuesExpireAfterTheirCountdown) {
  struct Case {
    const char *name;
    std::function<void(TConGlobals &)> set;
    std::function<bool(TConGlobals &)> valid;
    std::function<double(TConGlobals &)> value; // nil: not checked
    double setValue, afterExpiry;
    int ticks;
    std::function<TNotifyList &(TConGlobals &)> list;
  };
  // There are two ways to expire. Altitude, profiler range and the depths fall back to 0, while
  // temperature, local VOS and attitude keep the old value and only become invalid. The compass,
  // target and beacon rows check only the validity or flags.
  const Case cases[] = {
      {"Altitude", [](TConGlobals &g) { g.SetAltitude(12); }, [](TConGlobals &g) { return g.AltitudeValid(); },
       [](TConGlobals &g) { return g.Altitude(); }, 12, 0, 5, [](TConGlobals &g) -> TNotifyList & { return g.AltitudeNotifyList; }},
      {"ProfilerRange", [](TConGlobals &g) { g.SetProfilerRange(30); },
       [](TConGlobals &g) { return g.ProfilerRangeValid(); }, [](TConGlobals &g) { return g.ProfilerRange(); }, 30, 0, 10,
       [](TConGlobals &g) -> TNotifyList & { return g.ProfilerRangeNotifyList; }},
      {"DQDepth", [](TConGlobals &g) { g.SetDQDepth(100); }, [](TConGlobals &g) { return g.DQDepthValid(); },
       [](TConGlobals &g) { return g.DQDepth(); }, 100, 0, 5, [](TConGlobals &g) -> TNotifyList & { return g.DQDepthNotifyList; }},
      {"ExtDepth", [](TConGlobals &g) { g.SetExtDepth(50); }, [](TConGlobals &g) { return g.ExtDepthValid(); },
       [](TConGlobals &g) { return g.ExtDepth(); }, 50, 0, 5, [](TConGlobals &g) -> TNotifyList & { return g.ExtDepthNotifyList; }},
      {"INSDepth", [](TConGlobals &g) { g.SetINSDepth(-5); }, [](TConGlobals &g) { return g.INSDepthValid(); },
       [](TConGlobals &g) { return g.INSDepth(); }, -5, 0, 5, [](TConGlobals &g) -> TNotifyList & { return g.INSDepthNotifyList; }},
      {"Temperature keeps its value", [](TConGlobals &g) { g.SetTemperature(4); },
       [](TConGlobals &g) { return g.TemperatureValid(); }, [](TConGlobals &g) { return g.Temperature(); }, 4, 4, 5,
       [](TConGlobals &g) -> TNotifyList & { return g.TemperatureNotifyList; }},
      {"LocalVOS keeps its value", [](TConGlobals &g) { g.SetLocalVOS(1500); },
       [](TConGlobals &g) { return g.LocalVOSValid(); }, [](TConGlobals &g) { return g.LocalVOS(); }, 1500, 1500, 5,
       [](TConGlobals &g) -> TNotifyList & { return g.LocalVOSNotifyList; }},
      {"Attitude keeps its value",
       [](TConGlobals &g) {
         TAttData a;
         a.Time = 1000;
         // Attitude angles are whole thousandths of a degree, so 2500 is 2.5 degrees.
         a.Roll = 2500;
         g.SetAttitude(a);
       },
       [](TConGlobals &g) { return g.AttitudeValid(); }, [](TConGlobals &g) { return double(g.Attitude().Roll); }, 2500,
       2500, 5, [](TConGlobals &g) -> TNotifyList & { return g.AttitudeNotifyList; }},
      {"ShipCompass clears its flags", [](TConGlobals &g) { g.SetShipCompass(Compass(90)); },
       [](TConGlobals &g) { return g.ShipCompass().Flags != 0; }, nullptr, 0, 0, 5, [](TConGlobals &g) -> TNotifyList & { return g.ShipCompassNotifyList; }},
      {"SubCompass clears its flags", [](TConGlobals &g) { g.SetSubCompass(Compass(90)); },
       [](TConGlobals &g) { return g.SubCompass().Flags != 0; }, nullptr, 0, 0, 5, [](TConGlobals &g) -> TNotifyList & { return g.SubCompassNotifyList; }},
      {"NavTarget",
       [](TConGlobals &g) {
         g.SetNavTarget(TNavTargetRec{10, 20, 1});
       },
       [](TConGlobals &g) { return g.NavTargetValid(); }, nullptr, 0, 0, 5, [](TConGlobals &g) -> TNotifyList & { return g.NavTargetNotifyList; }},
      {"Beacons",
       [](TConGlobals &g) {
         TNavBeacons b;
         for (auto &r : b) r.Updated = true;
         g.SetBeacons(b);
       },
       [](TConGlobals &g) { return g.Beacons()[0].Updated && g.Beacons()[2].Updated; }, nullptr, 0, 0, 10,
       [](TConGlobals &g) -> TNotifyList & { return g.BeaconsNotifyList; }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh node without exchange or timer list for each case, so no earlier countdown can
    // interfere.
    TConGlobals g;
    Fired f;
    f.Watch(k.list(g), "list");
    k.set(g);
    EXPECT_EQ(f.Count("list"), 1);
    // Runs one tick fewer than the countdown. With 5 ticks the value must still be valid after the
    // fourth and lapse at the fifth.
    for (int t = 1; t < k.ticks; ++t) {
      g.Tick();
      EXPECT_TRUE(k.valid(g)) << "tick " << t;
      if (k.value) {
        EXPECT_EQ(k.value(g), k.setValue);
      }
    }
    EXPECT_EQ(f.Count("list"), 1);
    g.Tick();
    EXPECT_FALSE(k.valid(g));
    if (k.value) {
      EXPECT_EQ(k.value(g), k.afterExpiry);
    }
    EXPECT_EQ(f.Count("list"), 2);
    g.Tick();
    // Expiry is reported once. A further tick on a value that has already lapsed must not fire the
    // list again.
    EXPECT_EQ(f.Count("list"), 2);
  }
}

TEST(ConGlobals, ExpiryFiresListsInTickOrder) {
  TConGlobals g;
  Fired f;
  // The values are set in exactly the reverse of the expected expiry order, so the result cannot
  // come from the order of setting.
  g.SetBeacons(TNavBeacons{});
  g.SetNavTarget(TNavTargetRec{});
  g.SetSubCompass(Compass(1));
  g.SetShipCompass(Compass(1));
  g.SetMeanDensity(1);
  g.SetConductivity(1);
  g.SetAttitude(TAttData{});
  g.SetINSDepth(1);
  g.SetAltitude(1);
  // The lists are watched only after the setters have run, so the journal contains expiries and no
  // first notifications.
  f.Watch(g.AltitudeNotifyList, "altitude");
  f.Watch(g.INSDepthNotifyList, "ins");
  f.Watch(g.AttitudeNotifyList, "attitude");
  f.Watch(g.ConductivityNotifyList, "conductivity");
  f.Watch(g.MeanDensityNotifyList, "mean");
  f.Watch(g.ShipCompassNotifyList, "ship");
  f.Watch(g.SubCompassNotifyList, "sub");
  f.Watch(g.NavTargetNotifyList, "target");
  f.Watch(g.BeaconsNotifyList, "beacons");
  // Five ticks end the countdown of everything set above except the beacons, which last ten and so
  // come in the second round.
  for (int t = 0; t < 5; ++t) g.Tick();
  EXPECT_EQ(f.order,
            (std::vector<std::string>{"altitude", "ins", "attitude", "conductivity", "mean", "ship", "sub", "target"}));
  for (int t = 0; t < 5; ++t) g.Tick();
  EXPECT_EQ(f.order.back(), "beacons");
}

TEST(ConGlobals, SubscribersSeeTheNewValueAndMayCallBack) {
  TConGlobals g;
  QObject a, b;
  std::vector<std::string> seen;
  // The callbacks read the value from the node itself, so it has to be stored before the list
  // fires.
  g.AltitudeNotifyList.Add(&a, [&](QObject *) { seen.push_back("a" + std::to_string(int(g.Altitude()))); });
  g.AltitudeNotifyList.Add(&b, [&](QObject *) {
    seen.push_back("b" + std::to_string(int(g.Altitude())));
    // Sets another value while the altitude list is still being worked through. The node must
    // allow this nested call and finish both.
    if (g.Altitude() == 12) g.SetDQDepth(g.Altitude()); // calling back into the node
  });
  g.SetAltitude(12);
  EXPECT_EQ(seen, (std::vector<std::string>{"a12", "b12"}));
  EXPECT_EQ(g.DQDepth(), 12);
  // The two subscribers are declared after the node and destroyed before it, so they are taken off
  // the list while it still exists.
  g.AltitudeNotifyList.RemoveComponent(&a);
  g.AltitudeNotifyList.RemoveComponent(&b);
}

TEST(ConGlobals, BarometerFilter) {
  Computer c;
  Listener l(&c.x);
  Fired f;
  f.Watch(c.g.BarometerMissingNotifyList, "missing");
  c.g.ProcessBarometerAdc(5); // below 10: ignored
  EXPECT_EQ(c.g.BarometerRaw(), 0);
  c.g.ProcessBarometerAdc(2048);
  // 2048 * 300 / 4096 + 800 is exactly 950. The first reading becomes the starting value as it is,
  // but it is not yet valid and nothing is sent.
  EXPECT_EQ(c.g.MeasuredBarometer(), 950);
  EXPECT_FALSE(c.g.BarometerValid());
  EXPECT_TRUE(l.got.empty());
  c.g.ProcessBarometerAdc(2050);
  const double r = 2050 * 300.0 / 4096 + 800;
  // A close reading moves the value by a tenth of the difference: 950.1465 against 950 gives about
  // 950.0146.
  EXPECT_DOUBLE_EQ(c.g.MeasuredBarometer(), 950 + (r - 950) * 0.1);
  EXPECT_TRUE(c.g.BarometerValid());
  // The corrected barometer, sub type 5, goes out before the measured one, sub type 4.
  EXPECT_EQ(l.SubTypes(), (std::vector<int>{5, 4}));
  // A jump of 10 mbar or more is not filtered in but becomes the previous reading.
  l.got.clear();
  // 2250 converts to about 964.8, some 14.6 mbar above the previous reading and so over the limit
  // of 10. It is kept as the raw value, but no message goes out.
  c.g.ProcessBarometerAdc(2050 + 200);
  EXPECT_TRUE(l.got.empty());
  EXPECT_DOUBLE_EQ(c.g.BarometerRaw(), 2250 * 300.0 / 4096 + 800);
  // Ten ticks without a filtered reading: valid for nine, then the raw
  // reading lapses and the missing list fires on every tick.
  for (int t = 1; t < 10; ++t) c.g.Tick();
  EXPECT_TRUE(c.g.BarometerValid());
  EXPECT_EQ(f.Count("missing"), 0);
  c.g.Tick();
  EXPECT_FALSE(c.g.BarometerValid());
  EXPECT_EQ(c.g.BarometerRaw(), 0);
  c.g.Tick();
  // One firing comes from the tenth tick and one from the eleventh, so this list repeats for as
  // long as the reading is missing.
  EXPECT_EQ(f.Count("missing"), 2);

  // A measured pressure: valid 10 ticks, corrected for offset and height.
  c.g.SetBaroOffset(5);
  c.g.SetBaroHeight(100);
  c.g.SetBarometer(1000);
  EXPECT_TRUE(c.g.BarometerValid());
  // The offset of 5 is added as it stands, and the height of 100 adds 11.8, or 0.118 per unit of
  // height.
  EXPECT_DOUBLE_EQ(c.g.CorrectedBarometer(), 1000 + 5 + 11.8);
}

// ---------------------------------------------------------------------------
// Between computers

TEST(ConGlobals, ValuesTravelBetweenExchangesWithoutLoops) {
  Computer a, b;
  std::unique_ptr<Relay> ra, rb;
  int crossings = 0;
  Join(a, b, ra, rb, &crossings);
  Fired f;
  f.Watch(b.g.VOSNotifyList, "vos");
  // Joining has already carried each side's values across, so counting starts again from here.
  crossings = 0;

  a.g.SetVOS(2500);
  // The sender clamps before it broadcasts, so 2000 crosses over and not the 2500 that was asked
  // for.
  EXPECT_EQ(b.g.VOS(), 2000);
  // A receiver stores and notifies but does not broadcast again. A second crossing would be the
  // beginning of a loop.
  EXPECT_EQ(crossings, 1);
  EXPECT_EQ(f.Count("vos"), 1);

  crossings = 0;
  b.g.SetAltitude(33);
  EXPECT_EQ(a.g.Altitude(), 33);
  // Receiving a timed value also makes it valid on this side, just as setting it locally does.
  EXPECT_TRUE(a.g.AltitudeValid());
  EXPECT_EQ(crossings, 1);

  crossings = 0;
  // The first reading only sets the starting value and sends nothing, so both crossings counted
  // below come from the second one.
  a.g.ProcessBarometerAdc(2048);
  a.g.ProcessBarometerAdc(2050);
  EXPECT_DOUBLE_EQ(b.g.MeasuredBarometer(), a.g.MeasuredBarometer());
  EXPECT_EQ(crossings, 2); // corrected (ignored there) and measured

  crossings = 0;
  a.g.SetINSMode(umRel);
  EXPECT_EQ(b.g.INSMode(), umRel);
  EXPECT_EQ(crossings, 1);

  // Values that a receiver ignores.
  crossings = 0;
  // Both values are sent and do cross, as the count of 2 shows, but the receiving node leaves its
  // own temperature and conductivity alone.
  a.g.SetTemperature(20);
  a.g.SetConductivity(30);
  EXPECT_EQ(b.g.Temperature(), 0);
  EXPECT_EQ(b.g.Conductivity(), 0);
  EXPECT_FALSE(b.g.TemperatureValid());
  EXPECT_EQ(crossings, 2);
  // Each relay holds a plain pointer to the other, so both are switched off before either is
  // destroyed.
  ra->SetActive(false);
  rb->SetActive(false);
}

TEST(ConGlobals, AStarOfThreeComputersStaysInStep) {
  // The hub has two relays on its exchange, one for each neighbour, and all four relays share one
  // counter.
  Computer hub, left, right;
  std::unique_ptr<Relay> h1, l1, h2, r2;
  int crossings = 0;
  Join(hub, left, h1, l1, &crossings);
  Join(hub, right, h2, r2, &crossings);
  crossings = 0;
  // The value goes from left through l1 to the hub, which h1 enters as sender. There h2 picks it
  // up and passes it on to the right. If h1 or r2 sent it back, the count would exceed 2.
  left.g.SetDensity(1.1);
  EXPECT_EQ(hub.g.Density(), 1.1);
  EXPECT_EQ(right.g.Density(), 1.1);
  EXPECT_EQ(crossings, 2); // left to hub, hub to right: never back
  for (auto *r : {h1.get(), l1.get(), h2.get(), r2.get()}) r->SetActive(false);
}

TEST(ConGlobals, ReceivedMessagesAreCheckedAndIgnoredSubTypesChangeNothing) {
  TConGlobals g;
  Fired f;
  for (TNotifyList *list :
       {&g.CorrectedBarometerNotifyList, &g.ConductivityNotifyList, &g.SalinityNotifyList, &g.TemperatureNotifyList,
        &g.LocalVOSNotifyList, &g.LocalDensityNotifyList, &g.MeanDensityNotifyList})
    f.Watch(*list, "any");
  int writes = 0;
  g.OnWrite = [&](TConNode *, const TConMsg &) { ++writes; };
  // 5 and 8 to 13 are sub types that are sent but not taken over on receipt. 18 and 200 lie above
  // 17, the highest one a joining node is sent.
  for (int sub : {5, 8, 9, 10, 11, 12, 13, 18, 200}) {
    TConMsg m(kGlobalMsgLen);
    m.SetType(mtGlobal);
    m[15] = uint8_t(sub);
    // A readable value of 1.0 is present each time, so if nothing changes it is because of the sub
    // type and not a missing number.
    StoreLE(m.MutableBytes(), 16, 1.0);
    g.Write(m);
  }
  EXPECT_TRUE(f.order.empty());
  EXPECT_EQ(g.CorrectedBarometer(), 1000);
  // OnWrite still reports each of the nine messages, whether or not the node made use of it.
  EXPECT_EQ(writes, 9);
  // A short message carries no value.
  TConMsg shortMsg(20);
  shortMsg.SetType(mtGlobal);
  shortMsg[15] = gsVOS;
  g.Write(shortMsg);
  EXPECT_EQ(g.VOS(), 1475);
  EXPECT_EQ(writes, 10);
}

TEST(ConGlobals, AJoiningNodeGetsEveryValueFromTheMaster) {
  Computer c;
  Listener l(&c.x, true); // joins 244: the master sends its values
  // The order is part of what is checked: latitude comes before VOS and sub type 5 before 4. Sub
  // types 8 to 13 are absent, and those are the ones a receiver would ignore.
  EXPECT_EQ(l.SubTypes(), (std::vector<int>{1, 0, 2, 3, 5, 4, 6, 7, 14, 15, 16, 17}));
}

// ---------------------------------------------------------------------------
// Auxiliary strings

namespace {
struct FakeAux : TAuxStringProcessor {
  std::vector<std::string> bodies;
  // Copies the bytes into a string of its own, since the span only refers to memory owned by the
  // caller.
  void ProcessAuxMessage(ByteSpan body, TDateTime) override { bodies.emplace_back(AsText(body)); }
};
struct FakeCompass : TCompassStringProcessor {
  std::vector<std::string> lines;
  void ProcessString(const std::string &line, bool clear, TDateTime) override {
    // The flag is appended as a plus or minus sign, so one string comparison checks both the line
    // and the flag.
    lines.push_back(line + (clear ? "+" : "-"));
  }
};
// The length is written at byte 15 and the text starts at byte 17. The declared length is a
// separate argument so that a test can make it differ from the text.
TConMsg AuxMsg(const std::string &text, int declared) {
  TConMsg m(17 + text.size());
  m.SetType(mtAuxData);
  StoreLE(m.MutableBytes(), 15, uint16_t(declared));
  std::copy(text.begin(), text.end(), m.Data() + 17);
  return m;
}
} // namespace

TEST(ConGlobals, AuxStringsReachTheProcessorsAndTheLog) {
  Computer c;
  TestLogger logger;
  logger.logging = true;
  c.x.SetLogger(&logger);
  FakeAux aux;
  FakeCompass compass;
  c.g.AuxProcessor = &aux;
  c.g.CompassProcessor = &compass;
  Fired f;
  f.Watch(c.g.AuxStringNotifyList, "aux");
  c.g.Write(AuxMsg("$HCHDM,12.5,M", 13));
  EXPECT_EQ(c.g.LastAuxString(), "$HCHDM,12.5,M");
  ASSERT_EQ(aux.bodies.size(), 1u);
  // The auxiliary processor gets the body from byte 15 on, so the two length bytes come first and
  // are skipped here. The compass processor gets the bare line.
  EXPECT_EQ(aux.bodies[0].substr(2), "$HCHDM,12.5,M");
  EXPECT_EQ(compass.lines, (std::vector<std::string>{"$HCHDM,12.5,M+"}));
  EXPECT_EQ(f.Count("aux"), 1);
  EXPECT_EQ(logger.records.size(), 1u);

  // Empty text: cleared, nothing more. A length beyond the message: nothing.
  c.g.Write(AuxMsg("", 0));
  EXPECT_EQ(c.g.LastAuxString(), "");
  // 300 bytes are declared where three are present. Neither the processor, the list nor the log
  // may see such a message.
  c.g.Write(AuxMsg("abc", 300));
  EXPECT_EQ(aux.bodies.size(), 1u);
  EXPECT_EQ(f.Count("aux"), 1);
  EXPECT_EQ(logger.records.size(), 1u);

  // Without processors the node still keeps the text.
  c.g.AuxProcessor = nullptr;
  c.g.CompassProcessor = nullptr;
  c.g.Write(AuxMsg("xyz", 3));
  EXPECT_EQ(c.g.LastAuxString(), "xyz");
  c.x.SetLogger(nullptr);
}

// ---------------------------------------------------------------------------
// Attitude

TEST(ConGlobals, AttitudeHistoryRingAndLookUp) {
  TConGlobals g;
  // With an empty history the look-up returns an entry with time 0, which callers can use to
  // recognise that nothing was found.
  EXPECT_EQ(g.LookupAttitudeHistory(5).Time, 0u);
  auto add = [&](uint32_t time, int32_t roll) {
    TAttData a;
    a.Time = time;
    a.Roll = roll;
    g.SetAttitude(a);
  };
  // Times 10, 20, ... with roll = time / 10 degrees.
  for (uint32_t i = 1; i <= 4001; ++i) add(i * 10, int32_t(i * 1000));
  EXPECT_EQ(g.AttHistCount(), 4000);
  EXPECT_EQ(g.AttitudeHistory()[g.AttHistOldest()].Time, 20u); // the second sample
  EXPECT_EQ(g.AttHistNewest(), 0);
  EXPECT_EQ(g.AttitudeHistory()[0].Time, 40010u);

  struct Case {
    uint32_t t, time;
    float roll;
  };
  // Times between two samples are interpolated: 25 lies halfway between 20 with 2 degrees and 30
  // with 3 degrees and gives 2.5. Nothing is extrapolated: later times get the newest sample and
  // earlier ones an entry with time 0.
  const Case cases[] = {
      {19, 0, 0},              // older than the oldest
      {20, 20, 2},             // the oldest exactly
      {25, 25, 2.5f},          // interpolated
      {40010, 40010, 4001},    // the newest exactly
      {50000, 40010, 4001},    // newer than the newest
      {40005, 40005, 4000.5f}, // between the last slot of the ring and the first
      {39995, 39995, 3999.5f},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.t);
    const TAttHistEntry r = g.LookupAttitudeHistory(k.t);
    EXPECT_EQ(r.Time, k.time);
    EXPECT_FLOAT_EQ(r.Roll, k.roll);
  }

  // The interpolated time is rounded half to even.
  TConGlobals h;
  TAttData a;
  a.Time = 100;
  a.Roll = 0;
  h.SetAttitude(a);
  a.Time = 104;
  a.Roll = 4000;
  h.SetAttitude(a);
  // 102 is halfway from 100 to 104, so the roll is half of 4 degrees. Samples go in as thousandths
  // and come out of the history as degrees.
  EXPECT_FLOAT_EQ(h.LookupAttitudeHistory(102).Roll, 2.0f);
  EXPECT_EQ(h.LookupAttitudeHistory(102).Time, 102u);
}

TEST(ConGlobals, AttitudeFromCompassNeedsRollAndPitch) {
  FakeClock clock;
  TTimeNow now;
  TConGlobals g;
  g.SetTimeNow(&now);
  g.SetShipCompassAttitudeIsGlobal(true);
  // The record holds a pitch value, but its flag is missing, so no attitude may be made from it.
  g.SetShipCompass(Compass(10, 1.0, 2.0, TCompassRec::cfHeading | TCompassRec::cfRoll));
  EXPECT_FALSE(g.AttitudeValid());
  g.SetShipCompass(Compass(10, 2.0625, -2.0004));
  EXPECT_TRUE(g.AttitudeValid());
  // 2.0625 has an exact binary form, so the product really is 2062.5 and shows how ties are
  // rounded.
  EXPECT_EQ(g.Attitude().Roll, 2062); // 2062.5 rounds to even
  EXPECT_EQ(g.Attitude().Pitch, -2000);
  EXPECT_EQ(g.Attitude().Time, now.MsOfDay());
  // Only the second compass record counts. The one without pitch must not have left an entry in
  // the history.
  EXPECT_EQ(g.AttHistCount(), 1);
}

// ---------------------------------------------------------------------------
// Compasses and turns

namespace {
struct Job : TNavJobInfo {
  bool valid = true;
  uint8_t ship = 0, vehicle = 0;
  bool JobValid() const override { return valid; }
  uint8_t ShipHeadingSource() const override { return ship; }
  uint8_t VehicleHeadingSource() const override { return vehicle; }
};
} // namespace

TEST(ConGlobals, CompassRouting) {
  struct Case {
    const char *name;
    bool job;
    uint8_t ship, vehicle;
    const char *passedToShip;    // of att-sensor, ahrs, gps
    const char *passedToVehicle; // of sub AHRS, vehicle, INS
  };
  // Without a job only the attitude sensor reaches the ship compass. Ship source 0 lets the AHRS
  // through as well, 1 the attitude sensor alone, 2 and 3 the GPS heading. For the vehicle, 1
  // selects its own compass, 3 the sub AHRS and 5 the INS, while 0, 2 and 4 pass nothing on.
  const Case cases[] = {
      {"no job", false, 0, 0, "att", ""},
      {"ship source 0", true, 0, 0, "att ahrs", ""},
      {"ship source 1", true, 1, 1, "att", "vehicle"},
      {"ship source 2", true, 2, 3, "gps", "subahrs"},
      {"ship source 3", true, 3, 5, "gps", "ins"},
      {"vehicle source 2 or 4", true, 3, 2, "gps", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    TConGlobals g;
    Job job;
    job.ship = k.ship;
    job.vehicle = k.vehicle;
    if (k.job) g.SetNavJob(&job);
    std::string toShip, toVehicle;
    QObject o;
    std::string current;
    // The label is captured by reference and changed before each setter, so the text names the
    // source that caused the notification.
    g.ShipCompassNotifyList.Add(&o, [&](QObject *) { toShip += (toShip.empty() ? "" : " ") + current; });
    g.SubCompassNotifyList.Add(&o, [&](QObject *) { toVehicle += (toVehicle.empty() ? "" : " ") + current; });
    current = "att";
    g.SetAttSensorShipCompass(Compass(1));
    current = "ahrs";
    g.SetShipAHRSCompass(Compass(2));
    current = "gps";
    g.SetGPSHeadingCompass(Compass(3));
    current = "subahrs";
    g.SetSubAHRSCompass(Compass(4));
    current = "vehicle";
    g.SetVehicleCompass(Compass(5));
    current = "ins";
    g.SetINSCompass(Compass(6));
    EXPECT_EQ(toShip, k.passedToShip);
    EXPECT_EQ(toVehicle, k.passedToVehicle);
    EXPECT_EQ(g.INSCompass().Heading, 6); // every slot keeps its own record
    // The subscriber is destroyed before the node, so it is removed from both lists at the end of
    // each round.
    g.ShipCompassNotifyList.RemoveComponent(&o);
    g.SubCompassNotifyList.RemoveComponent(&o);
  }
}

TEST(ConGlobals, TetherTurnsCountShipHeadingAgainstTheVehicle) {
  TConGlobals g;
  Fired f;
  f.Watch(g.TurnsNotifyList, "turns");
  g.SetShipCompass(Compass(350));
  EXPECT_EQ(g.TurnsReference(), -1); // nothing counts before a vehicle heading
  g.SetSubCompass(Compass(0));
  EXPECT_EQ(g.TurnsReference(), -1); // a heading of 0 does not start it
  g.SetSubCompass(Compass(120));
  // The first non-zero vehicle heading becomes the reference, and counting of ship turns starts
  // from here.
  EXPECT_EQ(g.TurnsReference(), 120);
  g.SetShipCompass(Compass(10));
  g.SetShipCompass(Compass(30));
  EXPECT_EQ(g.TurnsAccumulated(), 40); // 350 to 10 counts as +20
  // Heavy roll or pitch: not counted.
  g.SetShipCompass(Compass(100, 40, 25));
  EXPECT_EQ(g.TurnsAccumulated(), 40);
  // Starting from 40, each step adds 100: 140, 240, 340 across north, then 440. That exceeds 360,
  // so one turn is booked and the sum starts again at 0 without carrying over the remaining 80.
  for (double h : {200.0, 300.0, 40.0, 140.0}) g.SetShipCompass(Compass(h));
  EXPECT_EQ(g.TurnsAccumulated(), 0); // 440 passed +360
  EXPECT_EQ(g.Turns(), -1);
  EXPECT_EQ(f.Count("turns"), 1);
  // Going back the other way past -360.
  for (double h : {40.0, 300.0, 200.0, 100.0, 0.0}) g.SetShipCompass(Compass(h));
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_EQ(f.Count("turns"), 2);
  // Setting the number of turns it already has must not fire the list.
  g.SetTurns(0);
  EXPECT_EQ(f.Count("turns"), 2);
  // Once the vehicle compass has lapsed the count stops and resets quietly.
  g.SetShipCompass(Compass(170));
  // Five ticks are the life of a compass record, so the vehicle heading has lapsed before the next
  // ship heading arrives.
  for (int t = 0; t < 5; ++t) g.Tick();
  // Makes the count differ from 0, so that the reset by the next ship heading can be seen. That
  // reset must not fire the list a fourth time.
  g.SetTurns(3);
  EXPECT_EQ(f.Count("turns"), 3);
  g.SetShipCompass(Compass(180));
  EXPECT_EQ(g.TurnsReference(), -1);
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_EQ(f.Count("turns"), 3);
}

// ---------------------------------------------------------------------------
// GPS

namespace {
// Answers each sentence from a table keyed by its start.
struct FakeGPS : TGPSSentenceProcessor {
  std::map<std::string, TGPSFixRec> fixes;
  // Looks up the first six characters, such as "$GPRMC". An unknown start returns false and leaves
  // the fix untouched, which stands for a rejected sentence.
  bool ProcessSentence(const std::string &line, TGPSFixRec &fix) override {
    auto it = fixes.find(line.substr(0, 6));
    if (it == fixes.end()) return false;
    fix = it->second;
    return true;
  }
};
struct FakeClockSetter : TSystemClockSetter {
  std::vector<TDateTime> asked;
  bool refuse = false;
  void SetUtc(TDateTime utc, TDone done) override {
    asked.push_back(utc);
    // The answer comes before SetUtc returns, so a test can check its effects straight after the
    // sentence.
    done(!refuse, refuse ? "Access denied" : "");
  }
};
// The source numbers tell the sentence kinds apart, for example position 2 for RMC and 3 for GGA,
// or time 2, 3 and 4 for RMC, GGA and ZDA. The tests use these numbers to choose or refuse a kind.
FakeGPS MakeGPS() {
  FakeGPS gps;
  TGPSFixRec rmc;
  rmc.PositionSource = 2;
  rmc.CourseSpeedSource = 1;
  rmc.TimeSource = 2;
  rmc.Position = TLLRec{50.5, -4.25, 0};
  rmc.Course = 90;
  rmc.Speed = 5;
  rmc.Time = 46000.5;
  rmc.Present = TGPSFixRec::gpLatitude | TGPSFixRec::gpLongitude | TGPSFixRec::gpCourse | TGPSFixRec::gpSpeed |
                TGPSFixRec::gpTime;
  gps.fixes["$GPRMC"] = rmc;
  TGPSFixRec gga;
  gga.PositionSource = 3;
  gga.TimeSource = 3;
  gga.Position = TLLRec{10, 20, 30};
  gga.Present = TGPSFixRec::gpLatitude | TGPSFixRec::gpLongitude | TGPSFixRec::gpTime;
  gps.fixes["$GPGGA"] = gga;
  TGPSFixRec hdt;
  hdt.HeadingSource = 1;
  hdt.Heading = 123;
  hdt.Present = TGPSFixRec::gpHeading;
  gps.fixes["$GPHDT"] = hdt;
  TGPSFixRec zda;
  zda.TimeSource = 4;
  zda.Time = 46001.25;
  zda.Present = TGPSFixRec::gpTime;
  gps.fixes["$GPZDA"] = zda;
  TGPSFixRec pashr;
  pashr.HeadingSource = 3;
  pashr.Heading = 45;
  pashr.HeadingCompass = Compass(45, 1, 2, 0x67);
  // Only gpAttitude is set and not gpHeading, yet the heading of 45 is expected to become valid
  // through the compass record.
  pashr.Present = TGPSFixRec::gpAttitude;
  gps.fixes["$PASHR"] = pashr;
  return gps;
}
} // namespace

TEST(ConGlobals, GPSSentencesSelectTheirKindAndExpireAfterThreeTicks) {
  TConGlobals g;
  FakeGPS gps = MakeGPS();
  FakeClockSetter clockSetter;
  g.GPSProcessor = &gps;
  g.SetClockSetter(&clockSetter);
  Fired f;
  f.Watch(g.GPSNotifyList, "gps");
  f.Watch(g.GPSInvalidNotifyList, "invalid");
  f.Watch(g.GPSSettingsNotifyList, "settings");

  g.ProcessGPSString("$GPXXX,rejected");
  EXPECT_EQ(f.Count("gps"), 0);
  EXPECT_EQ(g.LastGPSString(), "");

  g.ProcessGPSString("$GPRMC,...");
  // The first sentence with a position decides the position kind, here 2. The GGA sentence below
  // has kind 3 and no longer changes the position.
  EXPECT_EQ(g.LatLonMsg(), 2);
  EXPECT_EQ(g.CogSogMsg(), 1);
  EXPECT_EQ(g.GPSPosition(), (TLLRec{50.5, -4.25, 0}));
  EXPECT_TRUE(g.GPSPositionValid() && g.GPSCourseValid() && g.GPSSpeedValid());
  EXPECT_EQ(g.LastGPSString(), "$GPRMC,...");
  EXPECT_EQ(f.Count("settings"), 0); // taken over quietly
  // The sentence does contain a time, but no time kind has been chosen on this node, so the clock
  // is left alone.
  EXPECT_TRUE(clockSetter.asked.empty());

  g.ProcessGPSString("$GPGGA,...");
  EXPECT_EQ(g.GPSPosition(), (TLLRec{50.5, -4.25, 0})); // GGA is not the chosen kind
  EXPECT_EQ(g.GPSData().PositionSource, 3);             // but its result is kept

  g.ProcessGPSString("$GPHDT,...");
  EXPECT_EQ(g.GPSHeading(), 123);
  // One firing per accepted sentence, including the GGA whose position was not used. The rejected
  // sentence does not count.
  EXPECT_EQ(f.Count("gps"), 3);

  // Valid for three ticks, invalid at the fourth; the invalid list fires on
  // every tick while any value is not valid.
  g.Tick(); // heading was set after the others: all four valid
  EXPECT_EQ(f.Count("invalid"), 0);
  // Renews the heading alone, one tick after the rest, so that it outlives position, course and
  // speed by one tick.
  g.ProcessGPSString("$GPHDT,...");
  g.Tick();
  g.Tick();
  EXPECT_TRUE(g.GPSPositionValid());
  EXPECT_EQ(f.Count("invalid"), 0);
  // This is the fourth tick for the position but only the third since the heading was renewed.
  g.Tick();
  EXPECT_FALSE(g.GPSPositionValid());
  EXPECT_TRUE(g.GPSHeadingValid());
  EXPECT_EQ(f.Count("invalid"), 1);
  g.Tick();
  EXPECT_FALSE(g.GPSHeadingValid());
  // Position and heading are both invalid now, but the list fires once per tick and not once per
  // value.
  EXPECT_EQ(f.Count("invalid"), 2);
}

TEST(ConGlobals, GPSHeadingCompassAndDatum) {
  TConGlobals g;
  FakeGPS gps = MakeGPS();
  g.GPSProcessor = &gps;
  Job job;
  // Ship source 3 lets the GPS heading through to the ship compass, which the check further down
  // depends on.
  job.ship = 3;
  g.SetNavJob(&job);
  g.ProcessGPSString("$PASHR,...");
  EXPECT_EQ(g.HeadingMsg(), 3);
  EXPECT_EQ(g.GPSHeadingCompass().Flags, 0x67);
  EXPECT_EQ(g.ShipCompass().Heading, 45); // routed on to the ship compass
  EXPECT_EQ(g.GPSHeading(), 45);
  EXPECT_TRUE(g.GPSHeadingValid());

  g.SetApplyDatumChange(true);
  // A plain addition takes the place of a real datum transformation, so the result shows directly
  // which datum was passed in.
  g.TransformDatum = [](TLLRec &out, const TUserDatumChangeInfo &d, const TLLRec &in) {
    out = TLLRec{in.Lat + d.DX, in.Lon, in.Height};
  };
  g.ProcessGPSString("$GPRMC,...");
  // 89.5 is the DX of the default user datum. The sum of 140 is no real latitude and only shows
  // that the transformed position is the one stored.
  EXPECT_EQ(g.GPSPosition().Lat, 50.5 + 89.5);
}

TEST(ConGlobals, GPSSetsTheClockOnlyWhenAskedAndNeverInReplay) {
  FakeClock clock;
  FakeGPS gps = MakeGPS();
  FakeClockSetter setter;
  std::vector<std::string> events;
  auto make = [&](TConGlobals &g) {
    g.GPSProcessor = &gps;
    g.SetClockSetter(&setter);
    g.OnEventLog = [&](const std::string &s) { events.push_back(s); };
  };
  TConGlobals g;
  make(g);
  // 4 is the time kind of the ZDA sentence, so the time in RMC, kind 2, must not reach the clock.
  g.SetSetTimeMsg(4);
  g.ProcessGPSString("$GPRMC,...");
  EXPECT_TRUE(setter.asked.empty()); // RMC time is not the chosen kind
  g.ProcessGPSString("$GPZDA,...");
  ASSERT_EQ(setter.asked.size(), 1u);
  EXPECT_EQ(setter.asked[0], 46001.25);
  EXPECT_TRUE(events.empty());

  // A refusal is reported once, not on every sentence.
  setter.refuse = true;
  g.ProcessGPSString("$GPZDA,...");
  g.ProcessGPSString("$GPZDA,...");
  // The node goes on asking with every sentence after a refusal. Only the message in the event log
  // is held back.
  EXPECT_EQ(setter.asked.size(), 3u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("Access denied"), std::string::npos);

  TConGlobals replay;
  make(replay);
  replay.SetSetTimeMsg(4);
  // Everything else matches the node above, which did set the clock from the same sentence, so
  // only the replay flag can make the difference.
  replay.SetReplaySettings(true);
  setter.asked.clear();
  replay.ProcessGPSString("$GPZDA,...");
  EXPECT_TRUE(setter.asked.empty());
}

// ---------------------------------------------------------------------------
// Sonar plots and sidebar

TEST(ConGlobals, SonarPlotTableLayout) {
  TConGlobals g;
  Fired f;
  f.Watch(g.SonarPlotNotifyList, "plots");
  g.SetPlotPosition(TLLRec{1.5, -2, 3}, 1);
  g.SetPlotRange(-7, 1);
  g.SetPlotUnits(2, 1);
  // SetPlotHeading and SetPlotSector take the entry number first, while the other plot setters
  // here take it last. Swapped arguments would still compile.
  g.SetPlotHeading(1, 90);
  g.SetPlotHeadingSource(true, 1);
  g.SetPlotSector(1, 1600, 4800);
  g.SetPlotOffset(-1, 258, 1);
  EXPECT_EQ(f.Count("plots"), 7);
  g.SetPlotHeading(1, 90); // unchanged: nothing fires
  g.SetPlotRange(5, -1);   // no entry
  g.SetPlotRange(5, 307);
  EXPECT_EQ(f.Count("plots"), 7);

  const std::string bytes = g.SonarPlotTableBytes();
  // 307 entries of 72 bytes each, numbered 0 to 306. This is why -1 and 307 were ignored above.
  ASSERT_EQ(bytes.size(), 22104u);
  const std::vector<uint8_t> entry(bytes.begin() + 72, bytes.begin() + 144);
  // The 72 bytes include padding: three bytes after the units and seven after the heading source
  // bring the next double to a multiple of eight. Range -7 is F9 FF FF FF, and the offset 258 is
  // 02 01 00 00.
  EXPECT_EQ(testing_support::ToHex(entry),
            testing_support::ToHex(Hex("00 00 00 00 00 00 F8 3F  00 00 00 00 00 00 00 C0  00 00 00 00 00 00 08 40"
                                       "F9 FF FF FF  02  00 00 00"
                                       "00 00 00 00 00 80 56 40  01  00 00 00 00 00 00 00"
                                       "00 00 00 00 00 00 99 40  00 00 00 00 00 C0 B2 40"
                                       "FF FF FF FF  02 01 00 00")));
  TConGlobals h;
  h.SetSonarPlotTableBytes(AsBytes(bytes));
  EXPECT_EQ(h.SonarPlots()[1], g.SonarPlots()[1]);
  EXPECT_EQ(h.SonarPlots()[0], TSonarPlotRec());
}

TEST(ConGlobals, SidebarIndexesOutsideTheirRangesAreIgnored) {
  TConGlobals g;
  Fired f;
  f.Watch(g.TextBoxNotifyList, "text");
  f.Watch(g.IconNotifyList, "icon");
  // Text boxes are numbered from 1 to 8 but icons from 0 to 2, so 0 is wrong for a text box and
  // right for an icon.
  g.SetTextBox(0, "x");
  g.SetTextBox(9, "x");
  g.SetIconIndex(3, 1);
  g.SetSerInput(8, 1);
  EXPECT_TRUE(f.order.empty());
  EXPECT_EQ(g.GetTextBox(9), "");
  EXPECT_EQ(g.GetIconFileName(-1), "");
  EXPECT_EQ(g.GetIconIndex(3), 0);
  EXPECT_EQ(g.GetSerInput(-1), 0);
  g.SetTextBox(8, "Depth");
  // Setting the same text again must not fire the list, so the journal holds "text" only once.
  g.SetTextBox(8, "Depth");
  g.SetIconFileName(2, "a.ico");
  EXPECT_EQ(g.GetTextBox(8), "Depth");
  EXPECT_EQ(f.order, (std::vector<std::string>{"text", "icon"}));
}

// ---------------------------------------------------------------------------
// Settings

using testing_support::TempSettings;

TEST(ConGlobals, SettingsRoundTripThroughTheStore) {
  TempSettings r;
  {
    TConGlobals g;
    g.SetRegCtrl(&r.reg);
    g.SetVOS(1510);
    // Only the lower limit is changed. The upper one is passed back as it was and has to come out
    // of the store as 1600.
    g.SetVOSLimits(1300, g.VOSMax());
    g.SetLatitude(-33.5);
    g.SetDensity(1.02);
    g.SetManualBarometer(1013);
    g.SetBaroHeight(12);
    g.SetBaroOffset(-3);
    g.SetRollOffset(45);
    g.SetBeaconsCksumOn(true);
    g.SetSerialAuxIsRemoteEvent(true);
    g.SetSubCompassAttitudeIsGlobal(true);
    g.SetNumSerInputs(3);
    TTalmiraSelection selection = g.TalmiraSelection();
    selection[0].Id = 1234;
    selection[9].Id = 7;
    g.SetTalmiraSelection(selection);
    g.SetLatLonMsg(3);
    g.SetSetTimeMsg(4);
    g.SetEllipsoid(2);
    g.SetIsUTM(false);
    g.SetUTMParallel('U');
    g.SetUTMeridian(31);
    g.SetApplyDatumChange(true);
    TUserDatumChangeInfo datum = g.UserDatum();
    datum.Name = "ED50";
    datum.Scale = 0.5;
    g.SetUserDatum(datum);
    g.SetIconFileName(1, "boat.ico");
    g.SetIconIndex(1, 4);
    g.SetTextBox(3, "Survey 12");
    g.SetSerInput(5, 9);
    // 306 is the last entry, so the table has to be written and read in full length for it to
    // survive.
    g.SetPlotPosition(TLLRec{1, 2, 3}, 306);
    g.SetPlotRange(50, 306);
    g.SetPlotHeading(306, 270);
    g.SaveSettings();
    EXPECT_EQ(g.SonarPlots()[306].Position, TLLRec()); // cleared in memory by the save
  }
  // Stored kinds: doubles as 8-byte binary, bytes and Booleans as 1 byte.
  EXPECT_EQ(r.reg.GetBinarySize("System", "VOS"), 8u);
  EXPECT_EQ(r.reg.GetBinarySize("GPS", "Ellipsoid"), 1u);
  EXPECT_EQ(r.reg.GetBinarySize("System", "BeaconsCksumOn"), 1u);
  EXPECT_EQ(r.reg.GetBinarySize("System", "NavGeogPos"), 22104u);
  // Only the ten identifiers are stored, joined by commas. The node numbers are not, and after
  // loading they are again 100 to 109 by position.
  EXPECT_EQ(r.reg.ReadString("Talmira", "TalmiraIDList", ""), "1234,0,0,0,0,0,0,0,0,7");
  EXPECT_EQ(r.reg.ReadString("GPS", "UTMParallel", ""), "U");
  EXPECT_EQ(r.reg.ReadString("Sidebar", "TextBox3", ""), "Survey 12");

  TConGlobals g;
  g.SetRegCtrl(&r.reg);
  Fired f;
  // Watched before loading, because loading itself fires the lists once for each of the 8 text
  // boxes and 3 icons, whether or not they hold anything.
  f.Watch(g.TextBoxNotifyList, "text");
  f.Watch(g.IconNotifyList, "icon");
  ASSERT_TRUE(g.LoadSettings());
  EXPECT_EQ(f.Count("text"), 8);
  EXPECT_EQ(f.Count("icon"), 3);
  EXPECT_EQ(g.VOS(), 1510);
  EXPECT_EQ(g.VOSMin(), 1300);
  EXPECT_EQ(g.VOSMax(), 1600);
  EXPECT_EQ(g.Latitude(), -33.5);
  EXPECT_EQ(g.Density(), 1.02);
  EXPECT_EQ(g.ManualBarometer(), 1013);
  EXPECT_EQ(g.BaroHeight(), 12);
  EXPECT_EQ(g.BaroOffset(), -3);
  EXPECT_EQ(g.RollOffset(), 45);
  EXPECT_TRUE(g.BeaconsCksumOn());
  EXPECT_TRUE(g.SerialAuxIsRemoteEvent());
  EXPECT_FALSE(g.ShipCompassAttitudeIsGlobal());
  EXPECT_TRUE(g.SubCompassAttitudeIsGlobal());
  EXPECT_EQ(g.NumSerInputs(), 3);
  EXPECT_EQ(g.TalmiraSelection()[0].Id, 1234);
  EXPECT_EQ(g.TalmiraSelection()[0].Node, 100);
  EXPECT_EQ(g.TalmiraSelection()[9].Id, 7);
  EXPECT_EQ(g.TalmiraSelection()[9].Node, 109);
  EXPECT_EQ(g.LatLonMsg(), 3);
  EXPECT_EQ(g.SetTimeMsg(), 4);
  EXPECT_EQ(g.Ellipsoid(), 2);
  EXPECT_FALSE(g.IsUTM());
  EXPECT_EQ(g.UTMParallel(), 'U');
  EXPECT_EQ(g.UTMeridian(), 31);
  EXPECT_TRUE(g.ApplyDatumChange());
  // Starts from the default datum and changes the same two fields as above, so the comparison also
  // shows that the remaining fields came back unchanged.
  TUserDatumChangeInfo datum;
  datum.Name = "ED50";
  datum.Scale = 0.5;
  EXPECT_EQ(g.UserDatum(), datum);
  EXPECT_EQ(g.GetIconFileName(1), "boat.ico");
  EXPECT_EQ(g.GetIconIndex(1), 4);
  EXPECT_EQ(g.GetTextBox(3), "Survey 12");
  EXPECT_EQ(g.GetSerInput(5), 9);
  EXPECT_EQ(g.SonarPlots()[306].Heading, 270);
  EXPECT_EQ(g.SonarPlots()[306].Range, 0); // ranges are not taken over
  EXPECT_EQ(g.Node(), nodes::Globals);
  EXPECT_EQ(g.Priority(), 255);
  EXPECT_EQ(g.ConClass(), atGlobals);
  EXPECT_FALSE(g.ReplaySettings());
}

TEST(ConGlobals, DefaultsAndReplaySettings) {
  TempSettings r;
  TConGlobals g;
  g.SetRegCtrl(&r.reg);
  // Loading succeeds even from a store without entries, and each missing value takes its default.
  ASSERT_TRUE(g.LoadSettings());
  EXPECT_EQ(g.VOS(), 1475);
  EXPECT_EQ(g.Latitude(), 43.2);
  EXPECT_EQ(g.Density(), 1.047);
  EXPECT_EQ(g.Ellipsoid(), 9);
  EXPECT_TRUE(g.IsUTM());
  EXPECT_EQ(g.UTMParallel(), 'O');
  EXPECT_EQ(g.NumSerInputs(), 1);
  EXPECT_EQ(g.UserDatum(), TUserDatumChangeInfo());

  r.reg.WriteByte("GPS", "SetTimeMsg", 4);
  TRegistryCtrl replayReg;
  // Loading from this path turns replay settings on by itself. The time kind then ends up as 0,
  // although 4 is stored here, so a replay cannot set the clock.
  replayReg.SetRegPath("\\V4Log\\SOFTWARE\\Brekkanso\\Drosna\\");
  replayReg.WriteByte("GPS", "SetTimeMsg", 4);
  TConGlobals replay;
  replay.SetRegCtrl(&replayReg);
  // Starts from 2, so the 0 checked below can be neither the previous value nor the stored one.
  replay.SetSetTimeMsg(2);
  ASSERT_TRUE(replay.LoadSettings());
  EXPECT_TRUE(replay.ReplaySettings());
  EXPECT_EQ(replay.SetTimeMsg(), 0);
}

TEST(ConGlobals, SwitchingOnLoadsSettingsAndRegistersOnlyWithAStore) {
  TempSettings r;
  TConExchange x;
  TConGlobals g;
  g.SetConnection(&x);
  g.SetActive(true); // no store: stays off
  EXPECT_FALSE(g.Active());
  EXPECT_FALSE(g.SettingsLoaded());
  g.SetRegCtrl(&r.reg);
  g.SetKey("");
  g.SetActive(true); // no key: stays off
  EXPECT_FALSE(g.Active());
  g.SetKey("System");
  // Written only after the failed attempts. Reading 1555 and not the default 1475 shows that
  // switching on loads the settings.
  r.reg.WriteFloat("System", "VOS", 1555);
  g.SetActive(true);
  EXPECT_TRUE(g.Active());
  EXPECT_TRUE(g.SettingsLoaded());
  EXPECT_EQ(x.FirstNodeAt(nodes::Globals), &g);
  EXPECT_EQ(g.VOS(), 1555);
  g.SetActive(false);
  EXPECT_EQ(x.FirstNodeAt(nodes::Globals), nullptr);
}

// ---------------------------------------------------------------------------
// The current instance

TEST(ConGlobals, CurrentInstanceHandOver) {
  // Asked for first, so that the default instance exists before the others. The test needs no
  // further instance alive, or the next one created would not take over.
  TConGlobals *def = DefaultConGlobals();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(CurrentGlobals.Get(), def);
  {
    // Created on the heap so that it can be destroyed in the middle of the test. The first
    // instance after the default becomes the current one.
    auto *dataModule = new TConGlobals();
    EXPECT_EQ(CurrentGlobals.Get(), dataModule);
    {
      TConGlobals third;
      EXPECT_EQ(CurrentGlobals.Get(), dataModule); // a third one does not take over
    }
    EXPECT_EQ(CurrentGlobals.Get(), dataModule);
    CurrentGlobals->SetVOS(1600);
    EXPECT_EQ(dataModule->VOS(), 1600);
    delete dataModule;
  }
  // When the instance that took over is destroyed, the default must become current again, or users
  // would be left with a dangling pointer.
  EXPECT_EQ(CurrentGlobals.Get(), def);
}

TEST(ConGlobals, LiveRecordsStoreAndNotify) {
  TConGlobals g;
  Fired f;
  f.Watch(g.AuxDataNotifyList, "auxdata");
  f.Watch(g.AuxEventNotifyList, "event");
  f.Watch(g.MarkerNotifyList, "marker");
  TAuxDataRec aux;
  aux.Text = "$PSONALT,12.3";
  aux.Altitude = {12.3, true};
  g.SetAuxData(aux);
  EXPECT_EQ(g.AuxData(), aux);
  // With the remote-event switch still off, auxiliary data is stored and reported but leaves the
  // event text empty.
  EXPECT_EQ(g.AuxEventString(), "");
  g.SetSerialAuxIsRemoteEvent(true);
  // The same record is set again and still fires the data list, so equal values are not filtered
  // out here. The event list follows after it.
  g.SetAuxData(aux);
  EXPECT_EQ(g.AuxEventString(), "$PSONALT,12.3");
  TMarkerRec m;
  m.TargetName = "Wreck";
  g.SetMarker(m);
  EXPECT_EQ(g.Marker().TargetName, "Wreck");
  EXPECT_EQ(f.order, (std::vector<std::string>{"auxdata", "auxdata", "event", "marker"}));
}
