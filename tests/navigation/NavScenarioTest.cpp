// The navigation scenario tool: its file, the units seen from the ship's
// head, and the GPS sentences byte for byte.
#include "tools/navscenario/Player.h"
#include "tools/navscenario/Scenario.h"

#include <gtest/gtest.h>

namespace {

using navscenario::Scenario;

TEST(NavScenario, LinesThatCannotBeReadSayWhere) {
  const std::pair<const char *, const char *> bad[] = {
      {"unit 1 fixed 1 2 3\n", "no ship line"},
      {"ship 57 -2 0 4\nunit 1 drifting 1 2 3\n", "line 2: unit takes an id, \"fixed\" or \"moving\" and a position"},
      {"ship 57 -2 0 4\nunit 1 fixed 1 2\n", "line 2: a fixed unit takes id, north, east and depth"},
      {"ship 57 -2 0 x\n", "line 1: \"x\" is not a number"},
      {"ship 97 -2 0 4\n", "line 1: the ship is off the globe"},
      {"ship 57 -2 0 4\nunit 300 fixed 1 2 3\n", "line 2: unit ids are 0..255"},
      {"ship 57 -2 0 4\nboat 1\n", "line 2: unknown line \"boat\""},
      {"ship 57 -2 0 4\nattitude 2\n", "line 2: attitude takes a roll and a pitch"},
      {"ship 57 -2 0 4\nattitude 2 -46\n", "line 2: roll and pitch are -45..45 degrees"},
  };
  for (auto [text, error] : bad) {
    Scenario s;
    EXPECT_FALSE(s.Parse(text)) << text;
    EXPECT_EQ(s.Error(), error);
  }
  Scenario s;
  ASSERT_TRUE(s.Parse("# survey\nship 57.1 -2.05 45 4\nunit 1 fixed 30 -20 40\nunit 2 moving 0 60 25 90 1\nins 2\n"))
      << s.Error();
  EXPECT_EQ(s.units.size(), 2u);
  EXPECT_EQ(s.insUnit, 2);
  EXPECT_EQ(s.roll, 2);
  EXPECT_EQ(s.pitch, -1);
  ASSERT_TRUE(s.Parse("ship 57.1 -2.05 45 4\nattitude -3.5 1.25\n")) << s.Error();
  EXPECT_EQ(s.roll, -3.5);
  EXPECT_EQ(s.pitch, 1.25);
}

TEST(NavScenario, UnitsAreSeenInTheHeadsFrame) {
  Scenario s;
  ASSERT_TRUE(s.Parse("ship 57 -2 90 0\nunit 1 fixed 0 20 30\nunit 2 fixed 10 0 5\n"));
  // Heading east: a unit 20 m east is straight ahead, one 10 m north is to port.
  auto v = s.UnitVesselAt(s.units[0], 0);
  EXPECT_NEAR(v[0], 0, 1e-9);
  EXPECT_NEAR(v[1], 20, 1e-9);
  EXPECT_EQ(v[2], -30);
  v = s.UnitVesselAt(s.units[1], 0);
  EXPECT_NEAR(v[0], -10, 1e-9);
  EXPECT_NEAR(v[1], 0, 1e-9);
  // After a minute at 4 knots north the ship has run 123.47 m.
  ASSERT_TRUE(s.Parse("ship 57 -2 0 4\nunit 1 fixed 0 0 10\n"));
  EXPECT_NEAR(s.ShipAt(60).north, 4 * 1852.0 / 60, 1e-9);
  EXPECT_NEAR(s.UnitVesselAt(s.units.back(), 60)[1], -4 * 1852.0 / 60, 1e-9);
}

TEST(NavScenario, TheInsReportsItsUnitInTheFrameItWasSetTo) {
  Scenario s;
  ASSERT_TRUE(s.Parse("ship 57 -2 90 10\nunit 1 fixed 30 -20 40\nins 1\n")) << s.Error();
  navscenario::Player player(s);
  inssim::InsModel &ins = player.Ins().model;
  // Absolute: the unit's latitude and longitude.
  player.Step(60);
  const auto latLon = s.UnitLatLonAt(s.units[0], 60);
  EXPECT_DOUBLE_EQ(ins.north, latLon[0]);
  EXPECT_DOUBLE_EQ(ins.east, latLon[1]);
  EXPECT_EQ(ins.depth, 40);
  // Relative: north and east of the ship, which a minute at 10 knots east
  // has taken 308.67 m on.
  ins.relative = true;
  player.Step(60);
  EXPECT_NEAR(ins.north, 30, 1e-9);
  EXPECT_NEAR(ins.east, -20 - 10 * 1852.0 / 60, 1e-6);
  EXPECT_EQ(ins.depth, 40);
}

TEST(NavScenario, GpsSentences) {
  Scenario s;
  ASSERT_TRUE(s.Parse("ship 57.5 -2.25 45 4\n"));
  EXPECT_EQ(s.GGA(0, 12 * 3600 + 34 * 60 + 56),
            "$GPGGA,123456.00,5730.0000,N,00215.0000,W,1,08,0.9,0.0,M,0.0,M,,*4F\r\n");
  EXPECT_EQ(s.HDT(0), "$GPHDT,45.0,T*04\r\n");
  EXPECT_EQ(s.VTG(0), "$GPVTG,45.0,T,,M,4.0,N,7.4,K*56\r\n");
}

} // namespace
