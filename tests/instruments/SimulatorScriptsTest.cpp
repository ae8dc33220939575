// The example scripts shipped beside the head simulator for the plain-text
// devices: every line is one the program's parsers take.

#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "instruments/altimeter/AltimeterProcessor.h"
#include "logging/VehicleDataProcessor.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
std::vector<std::string> ScriptLines(const std::string &name) {
  std::ifstream in(testing_support::SourceFile("tools/headsim/examples/" + name), std::ios::binary);
  std::vector<std::string> lines;
  // As the simulator sends them: each line with its own end cut and "\r\n"
  // put back.
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) lines.push_back(line + "\r\n");
  }
  return lines;
}
} // namespace

TEST(SimulatorScripts, EveryAltimeterLineGivesAnAltitude) {
  const std::vector<std::string> lines = ScriptLines("altimeter-lines.txt");
  ASSERT_GE(lines.size(), 2u);
  TConGlobals globals;
  for (const std::string &line : lines) {
    SCOPED_TRACE(line);
    TAltimeterProcessor p;
    p.Globals = &globals;
    p.ProcessText(line);
    EXPECT_TRUE(p.HasAltitude);
    EXPECT_GT(p.Altitude, 10.0);
    EXPECT_LT(p.Altitude, 13.0);
  }
}

TEST(SimulatorScripts, EveryVehicleSentencePassesItsChecksumAndCarriesData) {
  const std::vector<std::string> lines = ScriptLines("vehicle-lines.txt");
  ASSERT_GE(lines.size(), 9u);
  // The auto-pilot record goes to the current global state.
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  uint16_t seen = 0;
  for (const std::string &line : lines) {
    SCOPED_TRACE(line);
    TVehicleDataProcessor p;
    p.ProcessSentence(line);
    EXPECT_NE(p.Updated, 0);
    seen |= p.Updated;
  }
  // Heading, roll, pitch, depth, lights, temperatures, camera, thrusters and
  // the auto-pilot: every kind of sentence the window shows.
  EXPECT_EQ(seen, 0x1FF);
}
