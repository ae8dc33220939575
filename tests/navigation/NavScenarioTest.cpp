// The navigation scenario tool: its file, the units seen from the ship's
// head, and the GPS sentences byte for byte.
#include "positioning/head/KorNavMessages.h"
#include "tools/navscenario/Player.h"
#include "tools/navscenario/Scenario.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <map>
#include <vector>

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
      {"ship 57 -2 0 4\nantenna 1 2\n", "line 2: antenna takes x starboard, y forward and z up (m)"},
      {"ship 57 -2 0 4\nattitude 2 -46\n", "line 2: roll and pitch are -45..45 degrees"},
      {"ship 57 -2 0 4\nturn 10 90\n", "line 2: turn takes a time, a course and a rate (degrees a second)"},
      {"ship 57 -2 0 4\nturn 10 90 0\n", "line 2: a turn's rate is above 0 degrees a second"},
      {"ship 57 -2 0 4\nturn 10 90 3\nturn 5 0 3\n", "line 3: turns come in time order"},
      {"ship 57 -2 0 4\nsway 3 2\n", "line 2: sway takes the roll's and the pitch's swing and a period"},
      {"ship 57 -2 0 4\nsway 3 2 0\n", "line 2: a sway's period is above 0 seconds"},
      {"ship 57 -2 0 4\nattitude 40 0\nsway 6 2 8\n", "roll and pitch swing beyond -45..45 degrees"},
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
  EXPECT_EQ(s.roll, 0) << "level without an attitude line";
  EXPECT_EQ(s.pitch, 0);
  ASSERT_TRUE(s.Parse("ship 57.1 -2.05 45 4\nattitude -3.5 1.25\n")) << s.Error();
  EXPECT_EQ(s.roll, -3.5);
  EXPECT_EQ(s.pitch, 1.25);
  EXPECT_EQ(s.TiltAt(7), (std::array<double, 2>{-3.5, 1.25})) << "no sway";
  // Swaying about that tilt: the roll at its widest a quarter period in,
  // the pitch a quarter period behind it.
  ASSERT_TRUE(s.Parse("ship 57.1 -2.05 45 4\nattitude -3.5 1.25\nsway 3 2 8\n")) << s.Error();
  const std::pair<double, std::array<double, 2>> tilts[] = {
      {0, {-3.5, -0.75}}, {2, {-0.5, 1.25}}, {4, {-3.5, 3.25}}, {6, {-6.5, 1.25}}, {8, {-3.5, -0.75}}};
  for (const auto &[t, tilt] : tilts) {
    EXPECT_NEAR(s.TiltAt(t)[0], tilt[0], 1e-9) << t;
    EXPECT_NEAR(s.TiltAt(t)[1], tilt[1], 1e-9) << t;
  }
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
  // Seen from a transducer 5 m to starboard (south), 10 m aft (west) and
  // 4 m down: 5 m to port, 30 m ahead and 26 m down.
  Scenario lever;
  ASSERT_TRUE(lever.Parse("ship 57 -2 90 0\ntransducer 5 -10 -4\nunit 1 fixed 0 20 30\n")) << lever.Error();
  v = lever.UnitVesselAt(lever.units[0], 0);
  EXPECT_NEAR(v[0], -5, 1e-9);
  EXPECT_NEAR(v[1], 30, 1e-9);
  EXPECT_NEAR(v[2], -26, 1e-9);
  // After a minute at 4 knots north the ship has run 123.47 m.
  ASSERT_TRUE(s.Parse("ship 57 -2 0 4\nunit 1 fixed 0 0 10\n"));
  EXPECT_NEAR(s.ShipAt(60).north, 4 * 1852.0 / 60, 1e-9);
  EXPECT_NEAR(s.UnitVesselAt(s.units.back(), 60)[1], -4 * 1852.0 / 60, 1e-9);
}

// Round a turn the ship runs on an arc of radius v / w: a quarter turn to
// starboard from north at 2 m/s and 3 degrees a second leaves it one radius
// north and one east of where it began, heading east; then straight on.
TEST(NavScenario, AShipTurnsTheShorterWayAtItsRate) {
  Scenario s;
  const double knots = 2 / (1852.0 / 3600);
  ASSERT_TRUE(s.Parse("ship 57 -2 0 " + std::to_string(knots) + "\nturn 10 90 3\nturn 60 -170 5\n")) << s.Error();
  const double r = 2 / (3 * M_PI / 180);
  struct Case {
    double t, north, east, heading;
  };
  const Case cases[] = {
      {10, 20, 0, 0},                                                 // straight north
      {25, 20 + r * std::sin(M_PI / 4), r * (1 - std::cos(M_PI / 4)), 45}, // half way round
      {40, 20 + r, r, 90},                                            // onto east
      {50, 20 + r, r + 20, 90},                                       // straight east
  };
  for (const Case &c : cases) {
    const auto ship = s.ShipAt(c.t);
    EXPECT_NEAR(ship.heading, c.heading, 1e-9) << c.t;
    EXPECT_NEAR(ship.north, c.north, 1e-5) << c.t; // the speed is written with six decimals
    EXPECT_NEAR(ship.east, c.east, 1e-5) << c.t;
  }
  // From 90 to -170 (190) the shorter way is 100 degrees to starboard, 20 s
  // at 5; from 190 back to 45 it is 145 to port.
  EXPECT_NEAR(s.ShipAt(70).heading, 140, 1e-9);
  EXPECT_NEAR(s.ShipAt(80).heading, 190, 1e-9);
  Scenario back;
  ASSERT_TRUE(back.Parse("ship 57 -2 190 0\nturn 0 45 5\n"));
  EXPECT_NEAR(back.ShipAt(10).heading, 140, 1e-9);
  EXPECT_NEAR(back.ShipAt(29).heading, 45, 1e-9);
  EXPECT_EQ(s.HDT(70), navscenario::Sentence("GPHDT,140.00,T"));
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

// The player as an operator starts it beside the program: with --link a
// link of a stable name stands at each terminal, in the user's runtime
// folder, so that the program's serial devices need no change from one run
// to the next, and the links go when the player ends.
TEST(NavScenario, ThePlayersLinksStandAtItsTerminalsWhileItRuns) {
  const std::string dir = testing_support::TempDir();
  const std::string runtime = dir + "/runtime";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(runtime)));
  const std::string file = dir + "/site.scenario";
  testing_support::WriteFile(file, "ship 57.1 -2.05 45 0\n");
  QProcess player;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
  player.setProcessEnvironment(env);
  player.setProgram(QCoreApplication::applicationDirPath() + "/../../tools/navscenario/drosna-navscenario");
  player.setArguments({QString::fromStdString(file), "--link", "drosna-nav"});
  player.start();
  ASSERT_TRUE(player.waitForStarted(10000)) << player.errorString().toStdString();
  std::map<std::string, std::string> printed; // what each line names: its path
  std::vector<std::string> links;
  while (links.size() < 5) {
    while (!player.canReadLine() && player.waitForReadyRead(20000)) {
    }
    ASSERT_TRUE(player.canReadLine()) << player.readAllStandardError().toStdString();
    const QStringList words = QString::fromUtf8(player.readLine()).trimmed().split(' ');
    ASSERT_EQ(words.size(), 2);
    if (words[0] == "link")
      links.push_back(words[1].toStdString());
    else
      printed[words[0].toStdString()] = words[1].toStdString();
  }
  const char *terminals[] = {"head", "hub", "gps", "ins", "attitude"};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(terminals[i]);
    const std::string link = runtime + "/drosna-nav-" + terminals[i];
    EXPECT_EQ(links[i], link);
    EXPECT_EQ(QFileInfo(QString::fromStdString(link)).symLinkTarget().toStdString(), printed[terminals[i]]);
  }
  player.terminate();
  ASSERT_TRUE(player.waitForFinished(10000));
  for (const std::string &link : links) EXPECT_FALSE(QFileInfo(QString::fromStdString(link)).isSymLink()) << link;
}

// The receiver's antenna stands 100 m forward of the reference point of a
// ship heading east: its position is 100 m east on the WGS 84 ellipsoid
// (0.10008 minutes of longitude at 57.5 N).
TEST(NavScenario, GpsSentences) {
  Scenario s;
  ASSERT_TRUE(s.Parse("ship 57.5 -2.25 45 4\n"));
  EXPECT_EQ(s.GGA(0, 12 * 3600 + 34 * 60 + 56),
            "$GPGGA,123456.00,5730.00000,N,00215.00000,W,1,08,0.9,0.0,M,0.0,M,,*4F\r\n");
  EXPECT_EQ(s.HDT(0), "$GPHDT,45.00,T*34\r\n");
  EXPECT_EQ(s.VTG(0), "$GPVTG,45.0,T,,M,4.0,N,7.4,K*56\r\n");
  ASSERT_TRUE(s.Parse("ship 57.5 -2.25 90 0\nantenna 0 100 0\n")) << s.Error();
  EXPECT_EQ(s.GGA(0, 12 * 3600 + 34 * 60 + 56),
            "$GPGGA,123456.00,5730.00000,N,00214.89992,W,1,08,0.9,0.0,M,0.0,M,,*4D\r\n");
  EXPECT_EQ(s.HDT(0), "$GPHDT,90.00,T*3C\r\n");
}

} // namespace

// The scenario the README plays: it reads, and its units stay within reach
// of the ship's head through its legs and turns, so that every ping of the
// walk-through can give a fix, and inside the outer ring of the PPI at the
// head's first range, where a fresh install shows them.
TEST(NavScenario, TheShippedExampleReadsAndKeepsItsUnitsInReach) {
  std::ifstream in(testing_support::SourceFile("tools/navscenario/examples/survey.scenario"), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Scenario s;
  ASSERT_TRUE(s.Parse(text)) << s.Error();
  ASSERT_EQ(s.units.size(), 3u);
  EXPECT_GT(s.ship.knots, 0);
  ASSERT_GE(s.turns.size(), 2u);
  const double ring = TKorNavParams::Default().Range() / 10; // decimetres
  for (double t = 0; t <= 900; t += 5)
    for (const navscenario::Unit &unit : s.units) {
      const auto v = s.UnitVesselAt(unit, t);
      EXPECT_LT(std::hypot(v[0], v[1], v[2]), 120) << "unit " << unit.id << " at " << t << " s";
      EXPECT_LT(std::hypot(v[0], v[1]), 0.9 * ring) << "unit " << unit.id << " at " << t << " s";
    }
}
