// The attitude sensor of a scenario, end to end: the player's sensor on a
// pseudo-terminal sends its raw counts, the window's node and its attitude
// processor turn them back into the ship's heading, roll and pitch, and the
// job's alignment corrects what the window publishes as the attitude-sensor
// compass.
#include "navigation/window/KorNavAttitude.h"

#include "KorNavRig.h"
#include "NavScenarioRig.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "logging/ZephAttSenProcessor.h"
#include "navbase/NavJobs.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/head/ConKorNav.h"
#include "tools/navscenario/Player.h"

#include <QLabel>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

using kornav_test::AttitudeJob;
using navscenario::AttitudeSensor;
using testing_support::WaitFor;

// What the window's processor makes of the sensor's counts, after enough
// packets for its smoothing to settle.
TEST(NavAttitudeRoad, TheSensorsCountsReadBackAsItsAttitude) {
  AttitudeSensor sensor;
  const TConMsg cfg = sensor.UserCfgReply();
  TZephAttCalRecord cal{};
  std::copy_n(cfg.Body().begin(), cal.size(), cal.begin());
  const double attitudes[][3] = {{0, 0, 0},      {45, 2, -1},      {135, -10, 5},
                                 {225, 20, -15}, {350, 2.5, -1.5}, {300, -44, 44}};
  for (const auto &a : attitudes) {
    for (const bool rawMagnetometer : {true, false}) {
      TZephAttSenProcessor p;
      p.SetCalibration(cal);
      const TConMsg msg = [&] {
        sensor.heading = a[0];
        sensor.roll = a[1];
        sensor.pitch = a[2];
        return sensor.DataMessage();
      }();
      ASSERT_EQ(msg.Type(), mtZephAtt_Data);
      ASSERT_EQ(msg.Body().size(), attcorr::kSensorPacketLen);
      TZephAttPacket packet;
      packet.Type = msg.Body()[0];
      for (size_t i = 0; i < 12; ++i) packet.Channel[i] = GetLE<int16_t>(msg.Body(), 5 + 2 * i);
      EXPECT_EQ(packet.Type, 1) << "running raw from power-up";
      for (int i = 0; i < 60; ++i) p.ProcessPacket(packet, false, rawMagnetometer, 0);
      constexpr double kToDeg = 57.295779513082320877;
      EXPECT_NEAR(p.OutputHeading() * kToDeg, a[0], 0.05) << a[0] << " raw " << rawMagnetometer;
      EXPECT_NEAR(p.OutputRoll() * kToDeg, a[1], 0.05) << a[0];
      EXPECT_NEAR(p.OutputPitch() * kToDeg, a[2], 0.05) << a[0];
    }
  }
}

constexpr uint32_t kAttRoadPort = 81;

TEST(NavAttitudeRoad, TheWindowShowsAndPublishesTheSensorsAttitudeCorrectedByTheJob) {
  kornav_test::KorNavRig rig;
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -2.05 350 0\nattitude 2 -1.5\n")) << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  player.Attitude().SetSerial(5000);
  rig.WriteComms("Comms\\Attitude", 1, kAttRoadPort, player.AttitudePath());

  TQelLinks links;
  TConQelGroup group(nullptr, &rig.x, &rig.settings.reg, &rig.timers, &rig.timeNow, &links);
  auto window = rig.Create();
  TbaKorNavForm &w = *window;
  TKorNavAttitude &att = w.Attitude();
  group.SetActive(true);
  // The sensor's configuration reaches the window with its serial number.
  ASSERT_TRUE(WaitFor([&] { return att.labAttSer()->text() == "5000"; }));
  // The read-out is the sensor's own attitude, before any correction.
  ASSERT_TRUE(WaitFor([&] { return att.lbl_Dbg2()->text() == "Pitch -1.5  Roll 2.0  Yaw 350.0"; }))
      << att.lbl_Dbg2()->text().toStdString();
  EXPECT_TRUE(att.lbl_Dbg1()->text().startsWith("Cmd:1   Grv X=35 Y=26 Z=-999"))
      << att.lbl_Dbg1()->text().toStdString();

  // What the window publishes, by the job.
  struct Case {
    const char *what;
    TNavJobRec job;
    double heading, roll, pitch;
  };
  TNavJobRec noJob = AttitudeJob(1, 1, 9, 9, 9);
  noJob.Valid = false;
  const Case cases[] = {
      {"no valid job: the sensor's own", noJob, 350, 2, -1.5},
      {"the sensor's attitude less the alignment, heading 350 + 20", AttitudeJob(1, 1, 2.5, -0.5, 20), 10, -0.5, -1},
      {"no attitude sensor of the head's own: the alignment alone", AttitudeJob(0, 1, 2.5, 0, 0), 350, -2.5, 0},
      {"heading source 0: the alignment's yaw", AttitudeJob(1, 0, 0, 0, 20), 20, 2, -1.5},
  };
  const TCompassRec &pub = rig.globals.AttSensorShipCompass();
  for (const Case &c : cases) {
    w.CurrentJob = c.job;
    const bool seen = WaitFor(
        [&] {
          return std::fabs(pub.Heading - c.heading) < 0.05 && std::fabs(pub.Roll - c.roll) < 0.05 &&
                 std::fabs(pub.Pitch - c.pitch) < 0.05;
        },
        5000);
    EXPECT_TRUE(seen) << c.what << ": heading " << pub.Heading << " roll " << pub.Roll << " pitch " << pub.Pitch;
    EXPECT_EQ(pub.Flags, 7) << c.what;
  }
  // The window's run mode reaches the sensor: idle, it goes quiet.
  att.cb_ZephAttSenModeChange(0);
  ASSERT_TRUE(WaitFor([&] { return player.Attitude().RunMode() == 0; }));
  group.SetActive(false);
}

constexpr uint32_t kTiltHeadPort = 84, kTiltHubPort = 85, kTiltAttPort = 86;

// The road of a first run before a job: the head's attitude sensor gives the
// ship's heading, roll and pitch, the window turns each of the head's fixes
// by them, and the scenario's head, which rolls and pitches with the ship,
// finds each unit in its own tilted frame. Every unit shows at its range,
// bearing from the bow and depth.
TEST(NavAttitudeRoad, FixesOfAHeadRollingAndPitchingWithTheShipLandWhereTheUnitsAre) {
  kornav_test::KorNavRig rig;
  rig.globals.SetServiceMode(true);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse(std::string("ship 57.1 -2.05 30 0\nattitude 6 -4\n") + kornav_test::kThreeUnits))
      << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  rig.WriteComms("Comms\\Attitude", 1, kTiltAttPort, player.AttitudePath());
  kornav_test::ScenarioLinks road(rig, player, kTiltHeadPort, kTiltHubPort, {1, 2, 3});
  auto window = rig.Create();
  TbaKorNavForm &w = *window;
  TConKorNav &nav = *w.ConKorNav1();
  const TCompassRec &ship = nav.KorNavCalcProc().ShipCompass;
  bool attitudeIn = false;
  std::map<int, int> fixes; // usable fixes by unit once the attitude is in
  QObject watcher;
  rig.globals.NavUnitDataNotifyList.Add(&watcher, [&](QObject *) {
    if (attitudeIn && nav.FixUsable) ++fixes[nav.KorNavCalcProc().NavMessage.UnitId()];
  });
  road.group->SetActive(true);
  nav.SetImperialUnits(false);
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::fabs(ship.Heading - 30) < 0.1 && std::fabs(ship.Roll - 6) < 0.1 && std::fabs(ship.Pitch + 4) < 0.1;
      },
      10000))
      << "heading " << ship.Heading << " roll " << ship.Roll << " pitch " << ship.Pitch;
  attitudeIn = true;
  ASSERT_TRUE(WaitFor([&] { return fixes[1] >= 2 && fixes[2] >= 2 && fixes[3] >= 2; }, 30000));

  kornav_test::ExpectRowsShowUnits(w, scenario, 0);
  nav.SetPingTimerEnabled(false);
  road.group->SetActive(false);
}

} // namespace
