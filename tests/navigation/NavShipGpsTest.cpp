// The ship as its GPS places it: the antenna's lever arm turned by the
// heading of the position's own moment through a turn, the head's attitude
// sensor's roll and pitch only while it reports, and the world frame the
// operator chose shown once the ship's position is there. Each second the
// receiver's lines (heading, position, course) reach the global state as
// the program routes them, and the window's ship and a fix of each unit
// placed from it are compared with where PROJ puts them.
#include "navigation/window/KorNavAttitude.h"
#include "navigation/window/KorNavForm.h"

#include "KorNavRig.h"
#include "NavScenarioRig.h"
#include "ProjUtm.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "ins/ConZephAttSen.h"
#include "logging/CompassProcessor.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "positioning/processing/KorNavDataRec.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "tools/navscenario/Scenario.h"

#include <QComboBox>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kornav_test::KorNavRig;
using testing_support::ProjUtm;

// The ship runs at 5 m/s on 045 and turns at 3 s onto 225 at 6 degrees a
// second (a half circle of 30 s); its GPS antenna stands 20 m forward and
// 15 m up, its transducer 12 m aft and 4 m down, as a survey ship's do.
constexpr const char *kSurveyShipTurning = "ship 57.1 -0.1 45 9.719222\n"
                                     "turn 3 225 6\n"
                                     "antenna -1.5 20 15\n"
                                     "transducer 3 -12 -4\n"
                                     "unit 1 fixed 130 60 45\n"
                                     "unit 2 fixed -50 -40 50\n"
                                     "unit 3 fixed 110 -140 50\n";

// A window on a job of the scenario's ship, the GPS lines routed to it,
// and PROJ's zone 30 for the truth.
struct ShipRig {
  ProjUtm proj{30};
  testing_support::FakeClock clock;
  KorNavRig rig;
  kornav_test::GpsRoute gps{rig};
  std::unique_ptr<TbaKorNavForm> w;
  explicit ShipRig(const TNavJobRec &job) {
    rig.WriteJob("Survey", job);
    w = rig.Window();
  }
};

// One second of the receiver's lines, in the order it sends them.
void SendGps(KorNavRig &rig, const navscenario::Scenario &s, double t) {
  for (const std::string &line : {s.HDT(t), s.GGA(t, 36000 + t), s.VTG(t)}) rig.globals.ProcessGPSString(line);
}

// How far the window's ship reference point, and a fix of each unit placed
// from it at this moment, are from where PROJ puts them (m), the worst of
// them. The head measures each unit from the transducer, east, north and
// up: exactly, so that what is left is the ship's placing.
double WorstMiss(TbaKorNavForm &w, const navscenario::Scenario &s, double t, const ProjUtm &proj,
                 std::string &what) {
  TConKorNav &nav = *w.ConKorNav1();
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  const auto ship = s.ShipAt(t);
  const auto shipTruth = proj.Grid(ship.lat, ship.lon);
  const TNAVCoord shipCoord = calc.GetShipCoord();
  double worst = std::hypot(shipCoord.Easting - shipTruth[0], shipCoord.Northing - shipTruth[1]);
  what = "the ship";
  const auto xdcr = s.OnShipAt(s.transducer, t); // north, east, up
  for (const auto &unit : s.units) {
    const auto u = s.UnitWorldAt(unit, t); // north, east, depth
    TKorNavDataRec rec;
    rec.Set<uint16_t>(kornavrec::UnitId, unit.id);
    rec.Set<double>(kornavrec::VesselPos, u[1] - xdcr[1]);
    rec.Set<double>(kornavrec::VesselPos + 8, u[0] - xdcr[0]);
    rec.Set<double>(kornavrec::VesselPos + 16, -u[2] - xdcr[2]);
    rec.Set<double>(kornavrec::TimeStamp, nav.CurrentTime());
    calc.ProcessNavRecord(rec);
    const auto latLon = s.UnitLatLonAt(unit, t);
    const auto truth = proj.Grid(latLon[0], latLon[1]);
    const double miss = std::hypot(calc.VehicleAbsRaw.Easting - truth[0], calc.VehicleAbsRaw.Northing - truth[1]);
    if (miss > worst) {
      worst = miss;
      what = "T" + std::to_string(unit.id);
    }
  }
  return worst;
}

// Through the whole turn the ship and every fix stay on the truth at each
// GPS update: the position's lever arm is turned by the heading that came
// with it, not by the one of the second before (2.1 m off at 6 degrees a
// second with the antenna 20 m from the reference point).
TEST(NavShipGps, ATurningShipsLeverArmsTurnWithTheHeadingOfTheirOwnMoment) {
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse(kSurveyShipTurning)) << scenario.Error();
  ShipRig r(scenario.ShipJob());
  ASSERT_TRUE(r.proj.Ok());
  ASSERT_TRUE(r.w->CurrentJob.Valid);
  int turning = 0;
  for (int t = 0; t <= 40; ++t) {
    SendGps(r.rig, scenario, t);
    if (scenario.ShipAt(t).heading != scenario.ShipAt(t - 1).heading) ++turning;
    std::string what;
    const double miss = WorstMiss(*r.w, scenario, t, r.proj, what);
    EXPECT_LE(miss, 0.1) << what << " at " << t << " s, heading " << scenario.ShipAt(t).heading;
    r.clock.Advance(1000);
  }
  EXPECT_GE(turning, 25) << "updates in the turn";
}

// The head's attitude sensor reports the ship rolled 2 and pitched -1 and
// then stops (the operator unticks it); the GPS and its heading go on, the
// ship now level. Its last tilt lives five ticks of the one-second clock
// from its last report, however often the GPS heading comes, and then the
// attitude display goes, the window says the tilt is lost, and fixes are
// placed from a level ship again.
TEST(NavShipGps, ASilentAttitudeSensorsTiltExpiresWhileTheGpsHeadingGoesOn) {
  navscenario::Scenario rolled, level;
  const std::string ship = "ship 57.1 -0.1 45 9.719222\n"
                           "antenna -1.5 20 15\n"
                           "transducer 3 -12 -4\n"
                           "unit 1 fixed 130 60 45\n"
                           "unit 2 fixed -50 -40 50\n";
  ASSERT_TRUE(rolled.Parse(ship + "attitude 2 -1\n")) << rolled.Error();
  ASSERT_TRUE(level.Parse(ship)) << level.Error();
  TNavJobRec job = level.ShipJob();
  job.Acoustic.AttSensor = 1;
  ShipRig r(job);
  ASSERT_TRUE(r.proj.Ok());
  KorNavRig &rig = r.rig;
  auto &w = r.w;
  auto &clock = r.clock;
  ASSERT_TRUE(w->CurrentJob.Valid);
  TKORNAVCalcProcessor &calc = w->ConKorNav1()->KorNavCalcProc();
  constexpr uint8_t tilt = TCompassRec::cfRoll | TCompassRec::cfPitch;

  constexpr int kLastReport = 4;
  for (int t = 0; t <= kLastReport; ++t) {
    if (t > 0) rig.timers.Tick();
    w->ConZephAttSen1()->CompassProcessor().Rec = kornav_test::AttitudeRec(45, 2, -1);
    w->Attitude().ConZephAttSen1GenericData(75);
    SendGps(rig, rolled, t);
    clock.Advance(1000);
  }
  ASSERT_EQ(calc.ShipCompass.Flags & tilt, tilt);
  ASSERT_NEAR(calc.ShipCompass.Roll, 2, 1e-9);
  ASSERT_NEAR(calc.ShipCompass.Pitch, -1, 1e-9);
  ASSERT_TRUE(w->AttDisp()->isVisibleTo(w.get()));

  const QString lost = QStringLiteral("Ship attitude lost: no roll and pitch");
  for (int t = kLastReport + 1; t <= kLastReport + 10; ++t) {
    rig.timers.Tick();
    SendGps(rig, level, t);
    const bool expired = t >= kLastReport + 5;
    EXPECT_EQ((calc.ShipCompass.Flags & tilt) == 0, expired) << t << " s";
    EXPECT_EQ(w->AttDisp()->isVisibleTo(w.get()), !expired) << t << " s";
    EXPECT_EQ(std::count(rig.status.begin(), rig.status.end(), lost), expired ? 1 : 0) << t << " s";
    if (expired) {
      EXPECT_EQ(calc.ShipCompass.Roll, 0) << t << " s";
      EXPECT_EQ(calc.ShipCompass.Pitch, 0) << t << " s";
      std::string what;
      const double miss = WorstMiss(*w, level, t, r.proj, what);
      EXPECT_LE(miss, 0.1) << what << " at " << t << " s";
    }
    clock.Advance(1000);
  }
}

// "World Position" chosen on a GPS job comes back after a restart: shown
// as soon as the GPS gives the ship's position, and kept in the store by a
// window closed before it could show it.
TEST(NavShipGps, TheWorldFrameTheOperatorChoseComesBackWithTheGps) {
  testing_support::FakeClock clock;
  KorNavRig rig;
  kornav_test::GpsRoute gps(rig);
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse(kSurveyShipTurning)) << scenario.Error();
  rig.WriteJob("Survey", scenario.ShipJob());
  const auto stored = [&] { return rig.settings.reg.ReadInteger(rig.kWindow, "TrackedPosType", -1); };
  {
    auto w = rig.Window();
    SendGps(rig, scenario, 0);
    QComboBox *type = w->cb_TrackedPosType();
    for (int index : {1, 2}) {
      type->setCurrentIndex(index);
      emit type->activated(index);
    }
    ASSERT_EQ(type->currentText(), "World Position");
  }
  ASSERT_EQ(stored(), 2);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "closed before the GPS came" : "with the GPS");
    auto w = rig.Window();
    QComboBox *type = w->cb_TrackedPosType();
    // No world position before the first GPS line: the relative frame.
    EXPECT_EQ(type->currentText(), "Relative Position [txdcr]");
    if (start == 1) {
      clock.Advance(1000);
      SendGps(rig, scenario, 1);
      EXPECT_EQ(type->currentText(), "World Position");
      EXPECT_TRUE(w->WorldTrack());
      clock.Advance(1000);
      SendGps(rig, scenario, 2);
      EXPECT_EQ(type->currentText(), "World Position");
    }
    w.reset();
    EXPECT_EQ(stored(), 2);
  }
}

} // namespace
