// The fix calculation: grid modes, the vessel reference point, offsets at
// every heading and turned into the grid, the filter's gate, jumps and
// record times.
#include "positioning/processing/KORNAVCalcProcessor.h"

#include "TestSupport.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/ConGlobals.h"
#include "logging/Geodesy.h"
#include "logging/NavGeometry.h"

#include <geodesic.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr double kCalcDay = 46000;
constexpr double kCalcSecond = 1.0 / 86400;

TKorNavDataRec Record(uint8_t kind, uint16_t unit, double x, double y, double z, double slant, double time) {
  TKorNavDataRec r;
  r.Bytes[kornavrec::Kind] = kind;
  r.Set<uint16_t>(kornavrec::UnitId, unit);
  r.Set<double>(kornavrec::VesselPos, x);
  r.Set<double>(kornavrec::VesselPos + 8, y);
  r.Set<double>(kornavrec::VesselPos + 16, z);
  r.Set<double>(kornavrec::SlantRange, slant);
  r.Set<double>(kornavrec::TimeStamp, time);
  return r;
}

TNAVCoord ShipAt(double east, double north, double heading) {
  TNAVCoord c;
  c.Easting = east;
  c.Northing = north;
  c.Zone = 31;
  c.ZoneLetter = 'U';
  c.Heading = heading;
  return c;
}

TEST(KORNAVCalcProcessor, GridModes) {
  struct Case {
    bool on;
    uint8_t ellipsoid;
    bool forceUtm;
    uint8_t mode;
  };
  const Case cases[] = {{false, 9, true, 1}, {true, 0, true, 2},  {true, 0, false, 3}, {true, 9, true, 2},
                        {true, 9, false, 4}, {true, 3, false, 2}, {true, 7, true, 2}};
  for (const Case &c : cases) {
    TKORNAVCalcProcessor calc;
    calc.Ellipsoid = c.ellipsoid;
    calc.SetForceUTM(c.forceUtm);
    calc.SetGridConversionOn(c.on);
    EXPECT_EQ(calc.GridMode, c.mode) << int(c.ellipsoid);
  }
}

TEST(KORNAVCalcProcessor, TheReferencePointIsTheAntennaLessItsTurnedOffset) {
  TKORNAVCalcProcessor calc;
  calc.SetGridConversionOn(false); // mode 1: still the transverse Mercator of the ellipsoid
  TCompassRec attitude;
  attitude.Heading = 90;
  calc.SetShipAttitude(attitude);
  calc.GPSAntennaOffset.X = 0;
  calc.GPSAntennaOffset.Y = 10; // 10 m forward of the reference point
  calc.SetShipGPSPosition(56.0, 3.0, 12.0);
  TENRec antenna;
  LatLongToUTM(antenna, TLLRec{56.0, 3.0, 0}, 9);
  // Heading east: the reference point is 10 m due west of the antenna on
  // the ground (the position is in zone 32, 6 degrees from its meridian,
  // where grid north is 5 degrees off true north).
  const double pi = std::numbers::pi, a = 6378137, e2 = 0.00669437999;
  const double primeVertical = a / std::sqrt(1 - e2 * std::pow(std::sin(56 * pi / 180), 2));
  EXPECT_NEAR(calc.ShipCoord.Geo.Lat, 56.0, 1e-7);
  EXPECT_NEAR(calc.ShipCoord.Geo.Lon, 3.0 - 10 / (primeVertical * std::cos(56 * pi / 180)) * 180 / pi, 1e-7);
  EXPECT_NEAR(std::hypot(calc.ShipCoord.Easting - antenna.East, calc.ShipCoord.Northing - antenna.North), 10, 0.02);
  EXPECT_EQ(calc.ShipCoord.GridHeight, 0);
  EXPECT_EQ(calc.ShipCoord.Zone, antenna.Zone);
  EXPECT_EQ(calc.ShipCoord.Heading, 90);

  // A position of 0, 0 is not converted; the grid keeps the last one.
  const double east = calc.GPSGrid.Position.East;
  calc.SetShipGPSPosition(0, 0, 0);
  EXPECT_EQ(calc.GPSGrid.Position.East, east);
}

// Positions worked out by PROJ (tools/geodesy/make-fix-fixtures.sh): a ship
// at three latitudes, on a zone's central meridian and just inside both its
// edges, with lever arms for its antenna and transducer, fixing a unit 7 to
// 300 m away. The offsets are measured on the ground against true north; the
// grid turns away from true north by up to 2.8 degrees here and stretches
// by up to 0.1 %.
struct ProjCase {
  int zone;
  bool south;
  double lat, lon, heading, ant[3], xdcr[3], unitE, unitN;
  double xdcrLat, xdcrLon, xdcrEast, xdcrNorth, unitLat, unitLon, unitEast, unitNorth;
};

std::vector<ProjCase> LoadProjCases() {
  std::ifstream in(testing_support::SourceFile("tests/positioning/data/fix_proj.csv"));
  std::vector<ProjCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::vector<double> v;
    for (std::string f; std::getline(ls, f, ',');) v.push_back(std::stod(f));
    if (v.size() != 21) continue;
    cases.push_back(ProjCase{int(v[0]), v[1] != 0, v[2],  v[3],  v[4],  {v[5], v[6], v[7]}, {v[8], v[9], v[10]},
                             v[11],      v[12],     v[13], v[14], v[15], v[16],              v[17],
                             v[18],      v[19],     v[20]});
  }
  return cases;
}

// Metres between two latitudes and longitudes a few centimetres apart.
double GroundMetres(double lat1, double lon1, double lat2, double lon2) {
  const double k = std::numbers::pi / 180 * 6378137;
  return std::hypot((lat1 - lat2) * k, (lon1 - lon2) * k * std::cos(lat1 * std::numbers::pi / 180));
}

TEST(KORNAVCalcProcessor, AbsoluteFixesAreWhereTheGroundOffsetsPutThemInTheGrid) {
  const auto cases = LoadProjCases();
  ASSERT_EQ(cases.size(), 9u);
  const double pi = std::numbers::pi;
  for (const ProjCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon << " heading " << c.heading);
    TKORNAVCalcProcessor calc;
    TCompassRec attitude;
    attitude.Heading = c.heading;
    calc.SetShipAttitude(attitude);
    calc.GPSAntennaOffset.X = c.ant[0];
    calc.GPSAntennaOffset.Y = c.ant[1];
    calc.GPSAntennaOffset.Z = c.ant[2];
    TNavPose lever;
    lever.Position = TENRec{c.xdcr[0], c.xdcr[1], c.xdcr[2], 0, 0};
    calc.SetTransducerOffsets(lever);
    calc.SetShipGPSPosition(c.lat, c.lon, 0);
    const double depth = -50, slant = std::sqrt(c.unitE * c.unitE + c.unitN * c.unitN + depth * depth);
    // A tight fix: the filter's first state lands on it, far from its prior.
    calc.FilterSigmas = {0.05, 0.05, 0.05, 0.05};
    calc.ProcessNavRecord(Record(30, 5, c.unitE, c.unitN, depth, slant, kCalcDay));

    ASSERT_EQ(calc.TransducerCoord.Zone, c.zone);
    EXPECT_NEAR(calc.TransducerCoord.Easting, c.xdcrEast, 0.1);
    EXPECT_NEAR(calc.TransducerCoord.Northing, c.xdcrNorth, 0.1);
    EXPECT_LT(GroundMetres(calc.TransducerCoord.Geo.Lat, calc.TransducerCoord.Geo.Lon, c.xdcrLat, c.xdcrLon), 0.1);
    for (const TNAVCoord *fix : {&calc.VehicleAbsRaw, &calc.VehicleAbsFilt}) {
      SCOPED_TRACE(fix == &calc.VehicleAbsRaw ? "raw" : "filtered");
      EXPECT_EQ(fix->Zone, c.zone);
      EXPECT_EQ(fix->ZoneLetter < 'N', c.south);
      EXPECT_NEAR(fix->Easting, c.unitEast, 0.1);
      EXPECT_NEAR(fix->Northing, c.unitNorth, 0.1);
      EXPECT_LT(GroundMetres(fix->Geo.Lat, fix->Geo.Lon, c.unitLat, c.unitLon), 0.1);
    }
    // The relative records stay on the ground, against the ship's heading.
    EXPECT_EQ(calc.VehicleRelRaw.Easting, c.unitE);
    EXPECT_EQ(calc.VehicleRelRaw.Northing, c.unitN);
    const double h = c.heading * pi / 180;
    EXPECT_NEAR(calc.HeadingSplitRaw.Easting, c.unitE * std::cos(h) - c.unitN * std::sin(h), 1e-6);
    EXPECT_NEAR(calc.HeadingSplitRaw.Northing, c.unitE * std::sin(h) + c.unitN * std::cos(h), 1e-6);
  }
}

TEST(KORNAVCalcProcessor, TheShipCoordinateReachesTheGlobalState) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  QObject subscriber;
  std::vector<double> told;
  globals.ShipCoordNotifyList.Add(&subscriber, [&](QObject *) { told.push_back(globals.ShipCoord().Easting); });

  TKORNAVCalcProcessor calc;
  calc.SetShipCoord(ShipAt(500000, 6200000, 45));
  EXPECT_EQ(globals.ShipCoord(), calc.ShipCoord);

  calc.SetShipGPSPosition(56.0, 3.0, 12.0);
  EXPECT_EQ(globals.ShipCoord(), calc.ShipCoord);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], 500000);
  EXPECT_EQ(told[1], calc.ShipCoord.Easting);
}

TEST(KORNAVCalcProcessor, OffsetsInEveryQuadrantAtEveryHeadingGiveOneVehiclePosition) {
  const double east = 500000, north = 6200000;
  const double pi = std::numbers::pi;
  for (double heading : {0.0, 30.0, 90.0, 135.0, 200.0, 270.0, 330.0}) {
    for (auto [dx, dy] : {std::pair{30.0, 40.0}, {-30.0, 40.0}, {-30.0, -40.0}, {30.0, -40.0}}) {
      TKORNAVCalcProcessor calc;
      calc.SetShipCoord(ShipAt(east, north, heading));
      calc.ShipCoordAtLastFix = calc.ShipCoord;
      TNavPose offsets;
      offsets.Position.East = 2;  // starboard
      offsets.Position.North = 5; // forward
      offsets.Position.Height = -3;
      calc.SetTransducerOffsets(offsets);
      // The transducer, turned with the vessel.
      const double h = heading * pi / 180;
      const double tx = east + 2 * std::cos(h) + 5 * std::sin(h);
      const double ty = north - 2 * std::sin(h) + 5 * std::cos(h);
      // A vehicle fixed in the grid, seen from the transducer.
      const double vx = east + dx, vy = north + dy;
      calc.ProcessNavRecord(Record(0, 1, vx - tx, vy - ty, -100, 120, kCalcDay));
      SCOPED_TRACE(testing::Message() << "heading " << heading << ", offset " << dx << ", " << dy);
      EXPECT_NEAR(calc.TransducerCoord.Easting, tx, 1e-6);
      EXPECT_NEAR(calc.TransducerCoord.Northing, ty, 1e-6);
      EXPECT_NEAR(calc.VehicleAbsRaw.Easting, vx, 1e-6);
      EXPECT_NEAR(calc.VehicleAbsRaw.Northing, vy, 1e-6);
      EXPECT_NEAR(calc.VehicleAbsRaw.GridHeight, -103, 1e-9);
      // Across (starboard) and along (forward) the heading.
      const double rx = vx - tx, ry = vy - ty;
      EXPECT_NEAR(calc.HeadingSplitRaw.Easting, rx * std::cos(h) - ry * std::sin(h), 1e-6);
      EXPECT_NEAR(calc.HeadingSplitRaw.Northing, rx * std::sin(h) + ry * std::cos(h), 1e-6);
      EXPECT_EQ(calc.HeadingSplitRaw.GridHeight, calc.VehicleAbsRaw.GridHeight);
    }
  }
}

TEST(KORNAVCalcProcessor, TheFilteredFixIsKeptWithinTenPercentOfTheSlantRange) {
  // First fix: tight observations put the unit's state at (0, 0, -100).
  // Second, a second later: loose observations 20 m east; the filter stays
  // near its prediction, 100 m from the transducer.
  auto run = [](double slant) {
    auto calc = std::make_unique<TKORNAVCalcProcessor>();
    calc->SetShipCoord(ShipAt(500000, 6200000, 0));
    calc->FilterSigmas = {0.01, 0.01, 0.01, 1000};
    calc->ProcessNavRecord(Record(30, 7, 0, 0, -100, 100, kCalcDay));
    calc->FilterSigmas = {10, 10, 10, 1000};
    calc->ProcessNavRecord(Record(30, 7, 20, 0, -100, slant, kCalcDay + kCalcSecond));
    return calc;
  };
  const auto kept = run(105); // 100 is 4.8 % from 105
  EXPECT_LT(std::fabs(kept->VehicleRelFilt.Easting), 5);
  const auto replaced = run(120); // 100 is 16.7 % from 120
  EXPECT_EQ(replaced->VehicleRelFilt.Easting, 20);
  EXPECT_EQ(replaced->VehicleRelFilt, replaced->VehicleRelRaw);
  EXPECT_EQ(replaced->VehicleAbsFilt.Easting, 500020);
}

TEST(KORNAVCalcProcessor, OtherRecordsAndUnitsLeaveTheFilteredFixAlone) {
  TKORNAVCalcProcessor calc;
  calc.SetShipCoord(ShipAt(500000, 6200000, 0));
  calc.ProcessNavRecord(Record(30, 3, 10, 20, -50, 56.8, kCalcDay));
  const TNAVCoord filtered = calc.VehicleRelFilt;
  EXPECT_NEAR(filtered.Easting, 10, 0.5);
  calc.ProcessNavRecord(Record(0, 3, 40, 40, -60, 80, kCalcDay + kCalcSecond));
  EXPECT_EQ(calc.VehicleRelFilt, filtered);
  EXPECT_EQ(calc.VehicleRelRaw.Easting, 40);
  EXPECT_EQ(calc.VehicleAbsRaw.Easting, 500040);

  // A unit beyond the filters ends the record before the transducer step.
  const TNAVCoord transducer = calc.TransducerCoord;
  calc.ShipCoord.Easting += 3;
  calc.ProcessNavRecord(Record(30, 300, 1, 1, -1, 2, kCalcDay + 2 * kCalcSecond));
  EXPECT_EQ(calc.TransducerCoord, transducer);
}

TEST(KORNAVCalcProcessor, AReferencePointThatJumpsIsNoDisplacement) {
  TKORNAVCalcProcessor calc;
  calc.SetShipCoord(ShipAt(500000, 6200000, 0));
  calc.ProcessNavRecord(Record(0, 1, 10, 10, -10, 20, kCalcDay));
  // Moved 5 m north since the last fix: the displacement says so, and the
  // offset stays the one measured from where the transducer is now.
  calc.ShipCoord.Northing += 5;
  calc.ProcessNavRecord(Record(0, 1, 10, 10, -10, 20, kCalcDay));
  EXPECT_EQ(calc.Displacement.Northing, 5);
  EXPECT_EQ(calc.VehicleRelRaw.Northing, 10);
  EXPECT_EQ(calc.VehicleAbsRaw.Northing, 6200015);
  // A 25 m jump: no displacement, and the jump is the new start.
  calc.ShipCoord.Northing += 25;
  calc.ProcessNavRecord(Record(0, 1, 10, 10, -10, 20, kCalcDay));
  EXPECT_EQ(calc.Displacement.Northing, 0);
  EXPECT_EQ(calc.VehicleRelRaw.Northing, 10);
  EXPECT_EQ(calc.ShipCoordAtLastFix.Northing, 6200030);
}

// A ship under way, fixing a unit that stands on the seabed: every fix, raw
// and filtered, lands on the unit, wherever the ship has got to. The head
// measures the unit from the transducer where it is at that ping.
TEST(KORNAVCalcProcessor, AMovingShipFixesAStandingUnitWhereItStands) {
  const double pi = std::numbers::pi;
  struct Case {
    double course, step; // degrees, metres a fix
  };
  // North at 5 m a fix; and 2 m/s at the default 2 s rate, north-east.
  for (const Case c : {Case{0, 5}, Case{45, 4}}) {
    SCOPED_TRACE(testing::Message() << "course " << c.course);
    TKORNAVCalcProcessor calc;
    TNavPose offsets;
    offsets.Position.East = 2;  // starboard
    offsets.Position.North = 5; // forward
    calc.SetTransducerOffsets(offsets);
    const double h = c.course * pi / 180;
    const double unitE = 500000 + 40, unitN = 6200000 + 30, unitZ = -60;
    for (int fix = 0; fix < 8; ++fix) {
      const double shipE = 500000 + fix * c.step * std::sin(h), shipN = 6200000 + fix * c.step * std::cos(h);
      calc.SetShipCoord(ShipAt(shipE, shipN, c.course));
      const double tx = shipE + 2 * std::cos(h) + 5 * std::sin(h);
      const double ty = shipN - 2 * std::sin(h) + 5 * std::cos(h);
      const double x = unitE - tx, y = unitN - ty;
      const double slant = std::sqrt(x * x + y * y + unitZ * unitZ);
      calc.FilterSigmas = {0.5, 0.5, 0.5, 0.1};
      calc.ProcessNavRecord(Record(30, 4, x, y, unitZ, slant, kCalcDay + 2 * fix * kCalcSecond));
      EXPECT_NEAR(calc.VehicleAbsRaw.Easting, unitE, 1e-6) << "fix " << fix;
      EXPECT_NEAR(calc.VehicleAbsRaw.Northing, unitN, 1e-6) << "fix " << fix;
      // The filter sees offsets that agree with the measured slant range.
      EXPECT_NEAR(PositionMagnitude(CoordGrid(calc.VehicleRelRaw)), slant, 1e-9) << "fix " << fix;
      EXPECT_NEAR(calc.VehicleAbsFilt.Easting, unitE, 0.5) << "fix " << fix;
      EXPECT_NEAR(calc.VehicleAbsFilt.Northing, unitN, 0.5) << "fix " << fix;
    }
  }
}

// The filter follows a unit that stands still while the ship runs round at
// 5 m/s turning 6 degrees a second: seen from the transducer the unit swings
// round with the ship, far from the steady motion the filter expects, but in
// the grid it stands still. Exact fixes stay exact through the filter; noisy
// ones come out closer to the unit than they went in, in depth and on the
// ground.
TEST(KORNAVCalcProcessor, TheFilterHoldsAStandingUnitSeenFromATurningShip) {
  const double pi = std::numbers::pi;
  const double unitE = 500060, unitN = 6200030, unitZ = -40;
  struct Errors {
    double rawRms, filtRms, filtMax, rawDepth, filtDepth;
  };
  const auto run = [&](double sigma) {
    TKORNAVCalcProcessor calc;
    TNavPose lever;
    lever.Position = TENRec{2, 5, -3, 0, 0};
    calc.SetTransducerOffsets(lever);
    calc.FilterSigmas = {1.5, 1.5, 1.5, 0.1}; // what the head's figures say of its fixes
    std::mt19937 rng(83);
    std::normal_distribution<double> noise(0, 1);
    double rawSquares = 0, filtSquares = 0, rawDepth = 0, filtDepth = 0, filtMax = 0;
    int counted = 0;
    for (int fix = 0; fix < 60; ++fix) {
      // Round a circle of radius v / w = 47.7 m, heading along it, a fix a
      // second.
      const double w = 6 * pi / 180, v = 5, a = w * fix;
      const double shipE = 500000 + v / w * (1 - std::cos(a)), shipN = 6200000 + v / w * std::sin(a);
      const double heading = std::fmod(a * 180 / pi, 360.0);
      calc.SetShipCoord(ShipAt(shipE, shipN, heading));
      const double h = heading * pi / 180;
      const double tx = shipE + 2 * std::cos(h) + 5 * std::sin(h), ty = shipN - 2 * std::sin(h) + 5 * std::cos(h);
      const double x = unitE - tx, y = unitN - ty, z = unitZ + 3;
      const double slant = std::sqrt(x * x + y * y + z * z);
      calc.ProcessNavRecord(Record(30, 9, x + sigma * noise(rng), y + sigma * noise(rng), z + sigma * noise(rng),
                                   slant + 0.07 * sigma * noise(rng), kCalcDay + fix * kCalcSecond));
      if (fix < 5) continue; // the filter settles
      const TNAVCoord &raw = calc.VehicleAbsRaw, &filt = calc.VehicleAbsFilt;
      rawSquares += std::pow(raw.Easting - unitE, 2) + std::pow(raw.Northing - unitN, 2);
      const double off = std::hypot(filt.Easting - unitE, filt.Northing - unitN, filt.GridHeight - unitZ);
      filtSquares += std::pow(filt.Easting - unitE, 2) + std::pow(filt.Northing - unitN, 2);
      filtMax = std::max(filtMax, off);
      rawDepth += std::pow(raw.GridHeight - unitZ, 2);
      filtDepth += std::pow(filt.GridHeight - unitZ, 2);
      ++counted;
    }
    // The relative records come back from the grid to the transducer.
    const double h = calc.ShipCoord.Heading * pi / 180;
    const double tx = calc.ShipCoord.Easting + 2 * std::cos(h) + 5 * std::sin(h);
    EXPECT_NEAR(calc.VehicleRelFilt.Easting, calc.VehicleAbsFilt.Easting - tx, 1e-6);
    return Errors{std::sqrt(rawSquares / counted), std::sqrt(filtSquares / counted), filtMax,
                  std::sqrt(rawDepth / counted), std::sqrt(filtDepth / counted)};
  };
  // Filtered relative to the transducer, exact fixes lagged up to 2.3 m.
  EXPECT_LT(run(0).filtMax, 0.05) << "exact fixes";
  const Errors noisy = run(1.5);
  EXPECT_LE(noisy.filtRms, noisy.rawRms) << "on the ground";
  EXPECT_LE(noisy.filtDepth, noisy.rawDepth) << "in depth";
}

// Without the ship's position the filter works relative to the transducer,
// as before; when the position comes, the unit's filter starts afresh in the
// grid, its first state on the fix.
TEST(KORNAVCalcProcessor, TheFilterStartsAfreshWhenTheShipsPositionComes) {
  TKORNAVCalcProcessor calc;
  calc.FilterSigmas = {0.05, 0.05, 0.05, 0.05};
  const double slant = std::sqrt(30 * 30 + 40 * 40 + 20 * 20.0);
  calc.ProcessNavRecord(Record(30, 2, 30, 40, -20, slant, kCalcDay));
  EXPECT_NEAR(calc.VehicleRelFilt.Easting, 30, 0.01);
  EXPECT_NEAR(calc.Filters[2]->X, 30, 0.01) << "relative to the transducer";
  calc.SetShipCoord(ShipAt(500000, 6200000, 0));
  calc.ProcessNavRecord(Record(30, 2, 30, 40, -20, slant, kCalcDay + kCalcSecond));
  EXPECT_NEAR(calc.VehicleAbsFilt.Easting, 500030, 0.01);
  EXPECT_NEAR(calc.VehicleAbsFilt.Northing, 6200040, 0.01);
}

// A record is placed from where the ship was at its time: between the two
// samples of the ship's position and attitude around it, the heading the
// shorter way round; and a clock that goes back starts the samples afresh.
TEST(KORNAVCalcProcessor, ARecordIsPlacedFromTheShipAtItsOwnTime) {
  TKORNAVCalcProcessor calc;
  TNavPose lever;
  lever.Position = TENRec{0, 10, 0, 0, 0}; // 10 m forward
  calc.SetTransducerOffsets(lever);
  const auto ship = [&](double east, double heading, double time) {
    calc.SetShipCoord(ShipAt(east, 6200000, heading));
    TCompassRec att;
    att.Heading = heading;
    calc.SetShipAttitude(att);
    calc.NoteShipPosition(time);
    calc.NoteShipAttitude(time);
  };
  const double t0 = kCalcDay, t1 = kCalcDay + kCalcSecond;
  ship(500000, 350, t0);
  ship(500010, 10, t1);
  struct Case {
    double time, shipEast, heading;
  };
  for (const Case c : {Case{t0 + 0.5 * kCalcSecond, 500005, 0}, Case{t0 + 0.25 * kCalcSecond, 500002.5, 355},
                       Case{t1, 500010, 10}}) {
    SCOPED_TRACE(testing::Message() << "at " << (c.time - t0) / kCalcSecond << " s");
    calc.ProcessNavRecord(Record(0, 1, 20, 0, -5, 20.6, c.time));
    // Day counts hold times to a few microseconds.
    const double h = c.heading * std::numbers::pi / 180;
    EXPECT_NEAR(calc.ShipCoordAtFix.Easting, c.shipEast, 1e-4);
    EXPECT_NEAR(std::remainder(calc.ShipCoordAtFix.Heading - c.heading, 360.0), 0, 1e-4);
    EXPECT_NEAR(calc.TransducerCoord.Easting, c.shipEast + 10 * std::sin(h), 1e-4);
    EXPECT_NEAR(calc.VehicleAbsRaw.Easting, c.shipEast + 10 * std::sin(h) + 20, 1e-4);
    EXPECT_NEAR(calc.HeadingSplitRaw.Easting, 20 * std::cos(h), 1e-4);
  }
  TCompassRec at;
  EXPECT_TRUE(calc.ShipAttitudeAt(t0, at));
  ship(500020, 30, t0 - kCalcSecond); // the clock went back
  EXPECT_FALSE(calc.ShipAttitudeAt(t0, at));
}

// A record measured after the ship's newest sample (the GPS up to a second
// behind at 1 Hz) is placed from the ship carried on at its speed and turn
// for at most one sampling interval. A ship at 5 m/s turns at 4 degrees a
// second (a circle of 72 m), its transducer 12 m aft and 3 m to starboard;
// its GPS position (to a centimetre) and heading come at 1 Hz and at 10 Hz,
// and records are measured at random times up to one interval after the
// newest sample. Each is placed where the transducer was at its time. One
// measured two and a half intervals after the newest sample is placed from
// the ship one interval on, no further.
TEST(KORNAVCalcProcessor, ARecordNewerThanTheShipsSamplesIsPlacedFromTheShipCarriedOn) {
  const double pi = std::numbers::pi;
  const double speed = 5, turn = 4 * pi / 180, radius = speed / turn;
  const double lever[2] = {3, -12}; // starboard, forward
  struct Truth {
    double east, north, heading, xdcrEast, xdcrNorth;
  };
  const auto truthAt = [&](double t) {
    const double a = turn * t;
    Truth s{500000 + radius * (1 - std::cos(a)), 6200000 + radius * std::sin(a), std::fmod(a * 180 / pi, 360.0), 0,
            0};
    s.xdcrEast = s.east + lever[0] * std::cos(a) + lever[1] * std::sin(a);
    s.xdcrNorth = s.north - lever[0] * std::sin(a) + lever[1] * std::cos(a);
    return s;
  };
  const auto quantile = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
  };
  for (const double hz : {1.0, 10.0}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    TKORNAVCalcProcessor calc;
    TNavPose offsets;
    offsets.Position = TENRec{lever[0], lever[1], -4, 0, 0};
    calc.SetTransducerOffsets(offsets);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> within(0.01, 0.99);
    std::normal_distribution<double> gps(0, 0.01);
    const double interval = 1 / hz;
    std::vector<double> errors;
    int sample = 0;
    const auto note = [&] {
      const double t = sample++ * interval;
      const Truth s = truthAt(t);
      calc.SetShipCoord(ShipAt(s.east + gps(rng), s.north + gps(rng), s.heading));
      TCompassRec att;
      att.Heading = s.heading;
      calc.SetShipAttitude(att);
      calc.NoteShipPosition(kCalcDay + t * kCalcSecond);
      calc.NoteShipAttitude(kCalcDay + t * kCalcSecond);
      return t;
    };
    for (int i = 0; i < 4; ++i) note();
    for (int i = 0; i < 60; ++i) {
      const double newest = note();
      const double t = newest + within(rng) * interval;
      calc.ProcessNavRecord(Record(0, 1, 20, 0, -5, 20.6, kCalcDay + t * kCalcSecond));
      const Truth s = truthAt(t);
      errors.push_back(std::hypot(calc.TransducerCoord.Easting - s.xdcrEast, calc.TransducerCoord.Northing - s.xdcrNorth));
      EXPECT_NEAR(std::remainder(calc.ShipCoordAtFix.Heading - s.heading, 360.0), 0, 0.05) << "at " << t << " s";
    }
    RecordProperty(hz == 1 ? "median_error_1hz_m" : "median_error_10hz_m", std::to_string(quantile(errors, 0.5)));
    RecordProperty(hz == 1 ? "worst_error_1hz_m" : "worst_error_10hz_m", std::to_string(quantile(errors, 1)));
    EXPECT_LE(quantile(errors, 0.5), 0.05);
    EXPECT_LE(quantile(errors, 1), hz == 1 ? 0.15 : 0.05);

    // Two and a half intervals on: carried one interval, no further.
    const double newest = note() , late = newest + 2.5 * interval;
    calc.ProcessNavRecord(Record(0, 1, 20, 0, -5, 20.6, kCalcDay + late * kCalcSecond));
    const Truth s = truthAt(newest + interval);
    EXPECT_NEAR(calc.ShipCoordAtFix.Easting, s.east, 0.1);
    EXPECT_NEAR(calc.ShipCoordAtFix.Northing, s.north, 0.1);
    EXPECT_NEAR(std::remainder(calc.ShipCoordAtFix.Heading - s.heading, 360.0), 0, 0.05);
  }

  // Positions that say 15 m/s where the GPS reports 5 (a world moved on in
  // jumps, or lines that come in bursts) are not carried on: the record
  // takes the ship as its newest sample has it.
  TKORNAVCalcProcessor calc;
  for (int i = 0; i < 4; ++i) {
    const Truth s = truthAt(3 * i);
    calc.SetShipCoord(ShipAt(s.east, s.north, s.heading));
    TCompassRec att;
    att.Heading = s.heading;
    calc.SetShipAttitude(att);
    calc.NoteShipPosition(kCalcDay + i * kCalcSecond, speed);
    calc.NoteShipAttitude(kCalcDay + i * kCalcSecond);
  }
  calc.ProcessNavRecord(Record(0, 1, 20, 0, -5, 20.6, kCalcDay + 3.5 * kCalcSecond));
  const Truth last = truthAt(9);
  EXPECT_NEAR(calc.ShipCoordAtFix.Easting, last.east, 1e-6);
  EXPECT_NEAR(calc.ShipCoordAtFix.Northing, last.north, 1e-6);
  EXPECT_NEAR(calc.ShipCoordAtFix.Heading, last.heading, 1e-6);
  // Reported at 15 m/s, they are.
  calc.NoteShipPosition(kCalcDay + 3 * kCalcSecond, 3 * speed);
  calc.ProcessNavRecord(Record(0, 1, 20, 0, -5, 20.6, kCalcDay + 3.5 * kCalcSecond));
  EXPECT_GT(std::hypot(calc.ShipCoordAtFix.Easting - last.east, calc.ShipCoordAtFix.Northing - last.north), 5);
}

// The same over the edge of a zone (0 degrees, zone 30 into 31) and of a
// latitude band (56 N, band U into V, where the grid runs on): the ship's
// GPS (latitude and longitude to a centimetre) at 1 Hz as the window takes
// it, records measured up to one interval after the newest sample. The
// ship runs on the ground at 5 m/s, turning at half a degree a second,
// through PROJ's geodesic; each record's transducer is judged by where its
// latitude and longitude lie from the truth. Just past an edge the samples
// before it are compared in the zone of the newest, so that those records
// are placed as well as the rest.
TEST(KORNAVCalcProcessor, ARecordJustPastAZoneOrBandEdgeIsPlacedFromTheShipCarriedOn) {
  const double pi = std::numbers::pi;
  geod_geodesic wgs84;
  geod_init(&wgs84, 6378137, 1 / 298.257223563);
  const double speed = 5, turn = 0.5, lever[2] = {3, -12}; // m/s, degrees a second, starboard and forward
  struct Road {
    const char *name;
    double lat, lon, heading; // at the start
    double crosses;           // seconds to the edge
    bool zoneEdge;
  } const roads[] = {
      {"zone edge at 0", 50.0, -0.0014, 85, 20, true},
      {"band edge at 56 N", 55.99955, -2.5, 5, 10, false},
  };
  for (const Road &road : roads) {
    SCOPED_TRACE(road.name);
    // The ship's track on the ground in steps of a hundredth of a second.
    struct State {
      double lat, lon, heading;
    };
    std::vector<State> track{{road.lat, road.lon, road.heading}};
    constexpr double kStep = 0.01;
    for (int i = 0; i < 6000; ++i) {
      const State &s = track.back();
      const double course = s.heading + turn * kStep / 2; // along the chord of the step
      State next;
      double azi2 = 0;
      geod_direct(&wgs84, s.lat, s.lon, course, speed * kStep, &next.lat, &next.lon, &azi2);
      next.heading = std::fmod(s.heading + turn * kStep + (azi2 - course) + 360, 360.0);
      track.push_back(next);
    }
    const auto shipAt = [&](double t) {
      const size_t i = std::min(track.size() - 2, size_t(t / kStep));
      const double f = t / kStep - double(i);
      const State &a = track[i], &b = track[i + 1];
      return State{a.lat + f * (b.lat - a.lat), a.lon + f * (b.lon - a.lon),
                   a.heading + f * std::remainder(b.heading - a.heading, 360.0)};
    };
    const auto transducerAt = [&](double t) {
      const State s = shipAt(t);
      const double h = s.heading * pi / 180;
      const double east = lever[0] * std::cos(h) + lever[1] * std::sin(h);
      const double north = -lever[0] * std::sin(h) + lever[1] * std::cos(h);
      TLLRec out;
      geod_direct(&wgs84, s.lat, s.lon, std::atan2(east, north) * 180 / pi, std::hypot(east, north), &out.Lat,
                  &out.Lon, nullptr);
      return out;
    };
    const TUTMZoneRec first = UTMZoneOf(TLLRec{shipAt(road.crosses - 1).lat, shipAt(road.crosses - 1).lon, 0});
    const TUTMZoneRec second = UTMZoneOf(TLLRec{shipAt(road.crosses + 1).lat, shipAt(road.crosses + 1).lon, 0});
    ASSERT_EQ(first.Zone != second.Zone, road.zoneEdge) << "the fixture's road";
    ASSERT_EQ(first.Band != second.Band, !road.zoneEdge) << "the fixture's road";

    TKORNAVCalcProcessor calc;
    TNavPose offsets;
    offsets.Position = TENRec{lever[0], lever[1], -4, 0, 0};
    calc.SetTransducerOffsets(offsets);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> within(0.01, 0.99);
    std::normal_distribution<double> gps(0, 0.01);
    std::vector<double> errors, pastEdge;
    for (int sample = 0; sample < 40; ++sample) {
      const double t = sample;
      const State s = shipAt(t);
      TCompassRec att;
      att.Heading = s.heading;
      calc.SetShipAttitude(att);
      calc.NoteShipAttitude(kCalcDay + t * kCalcSecond);
      // The GPS position to a centimetre, as latitude and longitude.
      const double lat = s.lat + gps(rng) / 111200, lon = s.lon + gps(rng) / (111200 * std::cos(s.lat * pi / 180));
      calc.SetShipGPSPosition(lat, lon, 0);
      calc.NoteShipPosition(kCalcDay + t * kCalcSecond, speed);
      if (sample < 4) continue;
      const double at = t + within(rng);
      calc.ProcessNavRecord(Record(0, 1, 20, 0, -5, 20.6, kCalcDay + at * kCalcSecond));
      const TLLRec truth = transducerAt(at);
      double off = 0;
      geod_inverse(&wgs84, truth.Lat, truth.Lon, calc.TransducerCoord.Geo.Lat, calc.TransducerCoord.Geo.Lon, &off,
                   nullptr, nullptr);
      errors.push_back(off);
      if (t > road.crosses && t < road.crosses + 4) pastEdge.push_back(off);
    }
    ASSERT_EQ(pastEdge.size(), 3u);
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 0.05);
    EXPECT_LE(errors.back(), 0.15);
    for (size_t i = 0; i < pastEdge.size(); ++i) EXPECT_LE(pastEdge[i], 0.15) << "interval " << i + 1 << " past the edge";
  }
}

TEST(KORNAVCalcProcessor, RecordTimesAreTurnedToUtcWithTheirOwnDate) {
  testing_support::FakeClock clock;
  clock.SetOffsetSeconds(-3600); // local time an hour behind UTC
  const double lateEvening = kCalcDay + 23.5 / 24;
  EXPECT_NEAR(TKORNAVCalcProcessor::LocalToUtcTime(lateEvening), kCalcDay + 1 + 0.5 / 24, 1e-9);
  // A time of day alone stays one, wrapped past midnight.
  EXPECT_NEAR(TKORNAVCalcProcessor::LocalToUtcTime(23.5 / 24), 0.5 / 24, 1e-9);

  TKORNAVCalcProcessor calc;
  TConMsg msg(15 + 184);
  msg.SetStamp(kCalcDay + 0.25);
  StoreLE(msg.MutableBytes(), 15 + kornavrec::TimeStamp, lateEvening);
  ASSERT_TRUE(calc.LoadNavMessage(msg, true));
  EXPECT_EQ(calc.FixTime, lateEvening);
  ASSERT_TRUE(calc.LoadNavMessage(msg, false));
  EXPECT_NEAR(calc.FixTime, kCalcDay + 1 + 0.5 / 24, 1e-9);
  StoreLE(msg.MutableBytes(), 15 + kornavrec::TimeStamp, 0.5);
  ASSERT_TRUE(calc.LoadNavMessage(msg, true));
  EXPECT_EQ(calc.FixTime, kCalcDay + 0.25); // no date: the message's own stamp

  // A body shorter than the record is not read.
  TConMsg shortMsg(15 + 100);
  EXPECT_FALSE(calc.LoadNavMessage(shortMsg, true));
  EXPECT_EQ(calc.NavMessage.TimeStamp(), 0.5);
}

} // namespace
