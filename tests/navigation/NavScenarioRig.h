#pragma once
// A scenario's positioning head and hub reaching a navigation window's rig
// as the program's link group brings them, and what the window's grid must
// then show of the scenario's units.
#include "KorNavRig.h"
#include "NavGridRows.h"
#include "core/exchange/ConGeneric.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "logging/GPSProcessor.h"
#include "platform/Clock.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "tools/navscenario/Player.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace kornav_test {

// Three units on the seabed at ranges, bearings and depths of their own
// (scenario lines).
inline constexpr const char *kThreeUnits = "unit 1 fixed 20 30 40\n"
                                           "unit 2 fixed 45 5 35\n"
                                           "unit 3 fixed 0 -20 25\n";

// The player's head and hub on the rig's "Comms" entries of the ports
// given, the head pinging the units every 50 ms, and the link group serving
// them (and any other entry written before).
struct ScenarioLinks {
  TQelLinks links;
  std::unique_ptr<TConQelGroup> group;
  ScenarioLinks(KorNavRig &rig, navscenario::Player &player, uint32_t headPort, uint32_t hubPort,
                std::initializer_list<int> units) {
    rig.WriteComms("Comms\\Head", 1, headPort, player.HeadPath());
    rig.WriteComms("Comms\\Hub", 8, hubPort, player.HubPath());
    rig.WriteHeadUnits(units);
    links.SetLinkMaker(8, NewNavHubLink);
    group = std::make_unique<TConQelGroup>(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links);
  }
};

// The program's clocks (tick counter, wall clock and elapsed time) follow
// the scenario's time while this lives: every GPS sample, heading and reply
// is stamped with the moment of the scenario it belongs to, however late a
// loaded machine runs the player's steps or hands the lines over.
class ScenarioClock : public platform::Clock {
public:
  explicit ScenarioClock(const navscenario::Player &player)
      : player_(player), previous_(&platform::ActiveClock()), tick_(previous_->TickCount()), utcMs_(previous_->UtcMs()),
        monoNs_(previous_->MonotonicNs()) {
    platform::SetActiveClock(this);
  }
  ~ScenarioClock() override { platform::SetActiveClock(previous_ == &platform::SystemClock() ? nullptr : previous_); }
  ScenarioClock(const ScenarioClock &) = delete;
  ScenarioClock &operator=(const ScenarioClock &) = delete;

  uint32_t TickCount() const override { return tick_ + uint32_t(Ms()); }
  int64_t UtcMs() const override { return utcMs_ + Ms(); }
  int32_t UtcOffsetSeconds(int64_t utcMs) const override { return previous_->UtcOffsetSeconds(utcMs); }
  int64_t MonotonicNs() const override { return monoNs_ + Ms() * 1000000; }

private:
  int64_t Ms() const { return int64_t(std::llround(player_.Now() * 1000)); }
  const navscenario::Player &player_;
  platform::Clock *previous_;
  uint32_t tick_;
  int64_t utcMs_, monoNs_;
};

// The GPS lines reach the global state as the program routes them, while
// this lives.
struct GpsRoute {
  KorNavRig &rig;
  TGPSProcessor processor;
  TConGeneric node;
  explicit GpsRoute(KorNavRig &r) : rig(r) {
    rig.globals.GPSProcessor = &processor;
    node.SetNode(nodes::GPS);
    node.SetConnection(&rig.x);
    node.OnGenericWrite = [this](TConNode *, TDateTime, const uint8_t *line, uint16_t length, TGenericType) {
      rig.globals.ProcessGPSString(std::string(reinterpret_cast<const char *>(line), length));
    };
    node.SetActive(true);
  }
  ~GpsRoute() { rig.globals.GPSProcessor = nullptr; }
  GpsRoute(const GpsRoute &) = delete;
  GpsRoute &operator=(const GpsRoute &) = delete;
};

// What a unit's row must show at time t: its range across the water and
// its bearing from the bow, from the transducer (from the ship's reference
// point when the window tracks in the ship's frame), and its depth below
// the sea's surface.
inline RowTruth UnitRow(const navscenario::Scenario &scenario, const navscenario::Unit &unit, double t,
                        bool shipFrame) {
  auto v = scenario.UnitVesselAt(unit, t);
  if (shipFrame) {
    v[0] += scenario.transducer[0];
    v[1] += scenario.transducer[1];
  }
  return {false, std::hypot(v[0], v[1]), std::atan2(v[0], v[1]) * 180 / std::numbers::pi,
          -v[2] - scenario.transducer[2]};
}

// Every unit of the scenario in its own row of the grid (in metres), at its
// range and bearing from the bow across the water and its depth at time t.
inline void ExpectRowsShowUnits(const TbaKorNavForm &w, const navscenario::Scenario &scenario, double t) {
  std::map<int, RowTruth> truth;
  for (const auto &unit : scenario.units) truth[unit.id] = UnitRow(scenario, unit, t, false);
  EXPECT_EQ(RowFaults(w, truth, RowBounds{}), std::vector<std::string>{});
}

} // namespace kornav_test
