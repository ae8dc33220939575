#pragma once
// Writes a log of the simulated scanning sonar or sidescan head
// (tools/headsim) with the
// program's own logger: a sonar node at the node address the program's
// default "Sonar" application shows, brought up by the simulated head,
// handed its parameters, and a number of scan lines of the head's known
// picture, stamped at a fixed pace from a fixed start time. The log carries
// the snapshot of the program's default settings, so replaying it opens the
// default application with its sonar window.
//
// The settings live in a scratch registry for the run; the caller's
// registry and data folder are not touched.

#include "tools/headsim/SidescanHead.h"
#include "tools/navscenario/Scenario.h"

#include <array>
#include <map>

#include <string>
#include <vector>

namespace samplelog {

struct Options {
  // Scan lines logged (the default sector is the full circle in steps of
  // 32: 200 lines a turn).
  int lines = 400;
  // Milliseconds between lines in the log's time stamps.
  int lineMs = 30;
  // The head's picture; empty: the sample's own targets.
  std::vector<headsim::SonarTarget> targets;
  // Range index into the default range list (0: 5 m, 1: 10 m, ...).
  int rangeIdx = 0;
  // The simulated sidescan head of the default "Sidescan" application
  // (node 10) instead of the scanning sonar; the log then opens that
  // application when it is replayed.
  bool sidescan = false;
};

// The targets of the sample: a ring of posts and a short wall inside 5 m.
std::vector<headsim::SonarTarget> SampleTargets();

// Writes name (".V4LOG" is added when missing); false with the reason.
bool WriteSampleLog(const std::string &name, const Options &options, std::string &error);

// The positioning sample: the simulated positioning head (node 90) pings
// its transponders in turn and answers each ping with the raw hydrophone
// block of the unit where it stands; the program's own head node works out
// each fix and the log keeps the navigation records, which a replay shows
// in the navigation window of the default "Sonar" application.
struct PositioningOptions {
  int pings = 60;
  int pingMs = 500;
  // Units and their places in the vessel frame (x starboard, y forward,
  // z up; metres from the transducer).
  std::map<uint16_t, std::array<double, 3>> units = SampleUnits();
  static std::map<uint16_t, std::array<double, 3>> SampleUnits();
};

bool WritePositioningSampleLog(const std::string &name, const PositioningOptions &options, std::string &error);

// An oscilloscope log of a ship under way: the ship of a scenario (its
// track, turns and sway, its GPS antenna and transducer) carries a USBL
// array wired to the oscilloscope, whose library is the stand-in of
// tools/hs4fake; the program's oscilloscope receiver sits on the
// positioning head's address (90) as the link group places it, and works
// out each fix. Every captureMs the head node asks for a capture; the
// instrument records the ping of the scenario's first unit where the array,
// turning, rolling and pitching with the ship, hears it as the capture
// starts, and the record is complete its length later. The ship's GPS
// (HDT, GGA, VTG) comes in every gpsMs, and its heading, roll and pitch of
// the moment stand in the global ship compass, where the receiver takes
// them. The log keeps the receiver's navigation records and the GPS lines,
// with a job of the ship's (its position and heading from the GPS, the
// scenario's lever arms); a replay shows the unit in the navigation window
// of the default "Sonar" application as the responder R0 (the receiver's
// records name no unit). Scenario time 0 is 12:00 UTC on the log's day.
struct ScopeOptions {
  navscenario::Scenario scenario;
  double seconds = 40;
  int gpsMs = 100;
  int captureMs = 500;
};

// Writes name (".V4LOG" is added when missing); false with the reason. The
// scenario's time of each capture, in the log's order, goes to captureTimes.
bool WriteScopeLog(const std::string &name, const ScopeOptions &options, std::vector<double> &captureTimes,
                   std::string &error);

} // namespace samplelog
