// The fix pipeline as effects: who takes a fix (chart or INS), the beeps,
// the depth sources, the tracked grid's texts and the replay rule of old
// heads.
#include "navigation/window/FixPipeline.h"

#include <gtest/gtest.h>

namespace {

template <class E> std::vector<E> All(const std::vector<TFixEffect> &effects) {
  std::vector<E> out;
  for (const TFixEffect &e : effects)
    if (auto *x = std::get_if<E>(&e)) out.push_back(*x);
  return out;
}

TFixInput GoodFix(uint16_t unit) {
  TFixInput in;
  in.Unit = unit;
  in.FixValid = true;
  in.Rel = {3, 4, -12}; // 12 m below the transducer (z up)
  in.Fix.IdCode = unit;
  in.Fix.Geo = {57.5, -2.25, -12};
  return in;
}

TEST(FixPipeline, TheInsTakesItsUnitAndTheUnitsBelowIt) {
  struct Case {
    double comms;
    bool enabled, plotAll;
    uint16_t unit;
    int insUnit;
    bool aided;
  };
  const Case cases[] = {
      {1, true, false, 1, 1, true},   // the INS unit itself
      {1, true, false, 2, 1, false},  // a higher unit stays on the chart
      {1, true, true, 1, 1, false},   // plotting every trail
      {0, true, false, 1, 1, false},  // no comms
      {1, false, false, 1, 1, false}, // disabled
      {0.5, true, false, 0, 1, true}, // any comms counts here
  };
  for (const Case &c : cases) {
    TFixInput in = GoodFix(c.unit);
    in.InsComms = c.comms;
    in.InsEnabled = c.enabled;
    in.InsPlotAll = c.plotAll;
    in.FirstSelectedUnit = c.insUnit;
    const auto effects = FixEffects(in);
    EXPECT_EQ(InsAidsUnit(in), c.aided) << c.unit << " " << c.comms;
    EXPECT_EQ(All<fx::PlotUnitFix>(effects).empty(), c.aided);
    EXPECT_EQ(All<fx::UpdateNavigationFix>(effects).empty(), c.aided);
  }
}

TEST(FixPipeline, AnAidingInsIsFedItsUnitInItsFrame) {
  TFixInput in = GoodFix(1);
  in.InsComms = 1;
  in.InsEnabled = true;
  in.FirstSelectedUnit = 1;
  in.ShipHeading = 90;
  // Relative: the fix turned into north-up axes, the INS switched over,
  // and nothing written to the grid.
  auto effects = FixEffects(in);
  ASSERT_EQ(All<fx::InsMode>(effects).size(), 1u);
  EXPECT_TRUE(All<fx::InsMode>(effects)[0].Relative);
  const auto rel = All<fx::InsFeedRelative>(effects);
  ASSERT_EQ(rel.size(), 1u);
  EXPECT_NEAR(rel[0].X, 4, 1e-9); // x cos h + y sin h
  EXPECT_NEAR(rel[0].Y, -3, 1e-9);
  EXPECT_EQ(rel[0].Depth, 12) << "the INS is fed a depth, as it reports one";
  EXPECT_TRUE(All<fx::TrackedCells>(effects).empty());
  // World: absolute mode, fed the geographic fix.
  in.TrackedPosType = tpWorld;
  in.ShipCoordKnown = true;
  in.InsRelativeMode = true;
  effects = FixEffects(in);
  ASSERT_EQ(All<fx::InsMode>(effects).size(), 1u);
  EXPECT_FALSE(All<fx::InsMode>(effects)[0].Relative);
  ASSERT_EQ(All<fx::InsFeedWorld>(effects).size(), 1u);
  EXPECT_EQ(All<fx::InsFeedWorld>(effects)[0].Lat, 57.5);
  EXPECT_EQ(All<fx::InsFeedWorld>(effects)[0].Depth, 12);
  // A higher unit is drawn, and the INS is fed nothing.
  in = GoodFix(2);
  in.InsComms = 1;
  in.InsEnabled = true;
  in.FirstSelectedUnit = 1;
  effects = FixEffects(in);
  EXPECT_EQ(All<fx::PlotUnitFix>(effects).size(), 1u);
  EXPECT_TRUE(All<fx::InsFeedRelative>(effects).empty());
}

TEST(FixPipeline, AGoodFixBeepsByItsUnitAndALostOneIsZeroed) {
  for (uint16_t unit : {0, 1, 7}) {
    const auto beeps = All<fx::Beep>(FixEffects(GoodFix(unit)));
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].Frequency, 1500 + 500 * unit);
    EXPECT_EQ(beeps[0].DurationMs, 50);
  }
  TFixInput quiet = GoodFix(7);
  quiet.BeepOnPingOk = false;
  EXPECT_TRUE(All<fx::Beep>(FixEffects(quiet)).empty());

  TFixInput lost = GoodFix(3);
  lost.FixValid = false;
  const auto effects = FixEffects(lost);
  EXPECT_TRUE(All<fx::Beep>(effects).empty());
  EXPECT_EQ(All<fx::ZeroRelative>(effects).size(), 1u);
  ASSERT_EQ(All<fx::Trace>(effects).size(), 1u);
  EXPECT_EQ(All<fx::Trace>(effects)[0].Text, "Ping TMO");
  EXPECT_EQ(All<fx::RawLabel>(effects)[0].Text, " No Fix");
  // The zeroed position is what the grid shows.
  const auto cells = All<fx::TrackedCells>(effects);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].Cells[0].Text, "0.000");
}

// A record without a usable fix still carries the processor's coordinate
// of the last good fix, here another unit's: it must not become this
// unit's track point, plot position, INS aid or world read-out, in any
// frame, whoever takes the fix.
TEST(FixPipeline, ALostFixPlacesNothingForItsUnit) {
  struct Case {
    int frame;
    bool insTakes, plotAll;
  };
  const Case cases[] = {
      {tpTransducer, false, false}, {tpWorld, false, false}, {tpTransducer, true, true}, {tpWorld, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << (c.insTakes ? ", INS" : ""));
    TFixInput in = GoodFix(3);
    in.FixValid = false;
    in.Rel = {0, 0, 0};
    in.Fix.Geo = {57.2, -2.3, 30}; // unit 1's fix, the last good one
    in.TrackedPosType = c.frame;
    in.ShipCoordKnown = true;
    in.InsComms = c.insTakes ? 1 : 0;
    in.InsEnabled = c.insTakes;
    in.InsPlotAll = c.plotAll;
    in.FirstSelectedUnit = 3;
    const auto effects = FixEffects(in);
    EXPECT_TRUE(All<fx::PlotUnitFix>(effects).empty());
    EXPECT_TRUE(All<fx::PlotPosition>(effects).empty());
    EXPECT_TRUE(All<fx::InsFeedWorld>(effects).empty());
    EXPECT_TRUE(All<fx::InsFeedRelative>(effects).empty());
    for (const fx::TrackedCells &cells : All<fx::TrackedCells>(effects))
      for (const TGridCell &cell : cells.Cells) EXPECT_EQ(cell.Text.find("57"), std::string::npos) << cell.Text;
    EXPECT_EQ(All<fx::UpdateNavigationFix>(effects).size(), 1u) << "its row is still blanked";
    // The same record with a usable fix places the unit.
    in.FixValid = true;
    EXPECT_EQ(All<fx::PlotPosition>(FixEffects(in)).size(), 1u);
  }
}

TEST(FixPipeline, DepthSourcesServeOnlyTheVehicleAndOnlyWhileValid) {
  struct Case {
    int gauge;
    int unit;
    bool valid;
    double shown;
  };
  // The vehicle is unit 2; the global depths are 12.5 (external), 20
  // (bathy) and 30 (INS); the fix's own depth is 11.
  const Case cases[] = {
      {dgUSBL, 2, true, 11},      {dgExternal, 2, true, 12.5}, {dgExternal, 3, true, 11},
      {dgExternal, 2, false, 11}, {dgBathy, 2, true, 20},      {dgBathy, 2, false, 11},
      {dgINS, 2, true, 30},       {dgAux, 2, true, 0},         {dgAux, 3, true, 0},
  };
  for (const Case &c : cases) {
    TFixInput in = GoodFix(uint16_t(c.unit));
    in.DepthGauge = c.gauge;
    in.VehicleUnitID = 2;
    if (c.valid) {
      in.ExtDepth = 12.5;
      in.BathyDepth = 20;
      in.InsDepth = 30;
      in.AuxDepth = 7.5;
    }
    EXPECT_DOUBLE_EQ(GaugeDepth(in, c.unit, 11, true), c.shown) << c.gauge << " " << c.unit;
  }
  // Outside the tracked grid the aux device's depth is a source like the
  // others: the vehicle's while it has one, else the fix's own.
  const Case aux[] = {{dgAux, 2, true, 7.5}, {dgAux, 2, false, 11}, {dgAux, 3, true, 11}, {dgBathy, 2, true, 20}};
  for (const Case &c : aux) {
    TFixInput in = GoodFix(uint16_t(c.unit));
    in.DepthGauge = c.gauge;
    in.VehicleUnitID = 2;
    if (c.valid) {
      in.BathyDepth = 20;
      in.AuxDepth = 7.5;
    }
    EXPECT_DOUBLE_EQ(GaugeDepth(in, c.unit, 11, false), c.shown) << c.gauge << " " << c.unit << " " << c.valid;
  }
  TFixInput in = GoodFix(2);
  in.DepthGauge = dgExternal;
  in.VehicleUnitID = 2;
  in.ExtDepth = 12.5;
  auto cells = std::get<fx::TrackedCells>(ShowRelativeFix(in, in.Rel, 1, 2)).Cells;
  EXPECT_EQ(cells[2].Text, "12.500");
  // The gauge lapsed: the fix's own depth, with the same sign (a depth
  // below is positive whichever source gives it), in both frames.
  in.ExtDepth.reset();
  cells = std::get<fx::TrackedCells>(ShowRelativeFix(in, in.Rel, 1, 2)).Cells;
  EXPECT_EQ(cells[2].Text, "12.000");
  EXPECT_EQ(std::get<fx::TrackedCells>(ShowWorldFix(in, in.Fix, 1)).Cells.back().Text, "   12.00");
  // A unit at the transducer's depth reads 0, not "-0".
  EXPECT_EQ(std::get<fx::TrackedCells>(ShowRelativeFix(in, {1, 1, 0}, 1, 2)).Cells[2].Text, "0.000");
}

TEST(FixPipeline, TheTrackedGridInEachFrame) {
  TFixInput in = GoodFix(1);
  in.TrackedPosType = tpShip;
  in.XdcrX = 1.5;
  in.XdcrY = -2;
  auto cells = std::get<fx::TrackedCells>(ShowRelativeFix(in, {0, 0, -5}, 1, 1)).Cells;
  EXPECT_EQ(cells[0].Text, "0.000"); // no offset added to a zero position
  EXPECT_EQ(cells[1].Text, "0.000");
  cells = std::get<fx::TrackedCells>(ShowRelativeFix(in, {1, 1, -5}, 1, 1)).Cells;
  EXPECT_EQ(cells[0].Text, "2.500");
  EXPECT_EQ(cells[1].Text, "-1.000");
  in.Imperial = true;
  cells = std::get<fx::TrackedCells>(ShowRelativeFix(in, {1, 1, -5}, 1, 1)).Cells;
  EXPECT_EQ(cells[2].Text, "16.404");

  TFixInput world = GoodFix(1);
  world.CoordinateSystem = 1;
  world.Fix.Geo = {57.5, -2.25, -12};
  const auto w = std::get<fx::TrackedCells>(ShowWorldFix(world, world.Fix, 1));
  EXPECT_EQ(w.Caption, "Tracked Position");
  EXPECT_EQ(w.Cells[0], (TGridCell{2, 1, "N"}));
  EXPECT_EQ(w.Cells[1], (TGridCell{2, 2, "W"}));
  EXPECT_EQ(w.Cells[2].Text, "57\xB0 30' 0.00\"");
  EXPECT_EQ(w.Cells[3].Text, "    2\xB0 15' 0.00\"");
  EXPECT_EQ(w.Cells[4].Text, "   12.00");
  world.CoordinateSystem = 3;
  world.Fix.Easting = 500000.125;
  world.Fix.Northing = 6372000.5;
  const auto g = std::get<fx::TrackedCells>(ShowWorldFix(world, world.Fix, 1)).Cells;
  EXPECT_EQ(g[0], (TGridCell{2, 1, "E"}));
  EXPECT_EQ(g[2].Text, "500000.125");
  // The INS unit's caption; nothing written for a position of zeros.
  world.Unit = 304;
  world.Fix.Geo = {};
  const auto none = std::get<fx::TrackedCells>(ShowWorldFix(world, world.Fix, 1));
  EXPECT_EQ(none.Caption, "INS Tracked Position");
  EXPECT_TRUE(none.Cells.empty());
}

TEST(FixPipeline, OldHeadsRecordsTellTheResponderFromATransponderByByte84) {
  auto message = [](uint8_t flag) {
    TConMsg m;
    m.Resize(15 + 184);
    m.MutableBytes()[84] = flag;
    return m;
  };
  struct Case {
    uint8_t version, flag;
    std::optional<uint16_t> unit;
  };
  const Case cases[] = {{4, 1, 1}, {4, 0, 0}, {3, 9, 1}, {5, 1, std::nullopt}, {6, 0, std::nullopt}};
  for (const Case &c : cases) EXPECT_EQ(ReplayUnitNumber(c.version, message(c.flag)), c.unit) << int(c.version);
  TConMsg tiny;
  tiny.Resize(20);
  EXPECT_EQ(ReplayUnitNumber(4, tiny), std::nullopt);
}

TEST(FixPipeline, PositionsArePublishedOnlyInsideTheGlobe) {
  TFixInput in = GoodFix(5);
  auto plots = All<fx::PlotPosition>(FixEffects(in));
  ASSERT_EQ(plots.size(), 1u);
  EXPECT_EQ(plots[0].Index, 5);
  in.Fix.Geo.Lat = 91;
  EXPECT_TRUE(All<fx::PlotPosition>(FixEffects(in)).empty());
  // Signal quality: 20 log10 of the ratio, on a 0..20 bar.
  in.SnrLinear = 5;
  in.SnrDb = 13.98;
  auto q = All<fx::SignalQuality>(FixEffects(in));
  EXPECT_EQ(q[0].Bar, 14);
  EXPECT_EQ(q[0].Label, " SNR 14.0dB");
  in.SnrLinear = 1000;
  EXPECT_EQ(All<fx::SignalQuality>(FixEffects(in))[0].Bar, 20);
}

TEST(FixPipeline, TheDebugRecordingFollowsServiceModeReplayAndItsBox) {
  TFixInput in = GoodFix(1);
  in.ServiceMode = in.Replaying = in.DbgLogChecked = true;
  EXPECT_EQ(All<fx::DebugRecord>(FixEffects(in))[0].Action, fx::DebugAction::Open);
  in.DebugFileOpen = true;
  EXPECT_EQ(All<fx::DebugRecord>(FixEffects(in))[0].Action, fx::DebugAction::Append);
  in.DbgLogChecked = false;
  EXPECT_EQ(All<fx::DebugRecord>(FixEffects(in))[0].Action, fx::DebugAction::Close);
  in.DebugFileOpen = false;
  EXPECT_TRUE(All<fx::DebugRecord>(FixEffects(in)).empty());
}

TEST(FixPipeline, TheTrackedGridIsRelabelledWhenAWorldFrameStillShowsXY) {
  TFixInput in = GoodFix(1);
  const auto relabels = [&] { return All<fx::RelabelTracked>(FixEffects(in)).size(); };
  in.TrackedPosType = tpWorld;
  EXPECT_EQ(relabels(), 0u);
  in.TrackedShowsXY = true;
  EXPECT_EQ(relabels(), 1u);
  in.TrackedPosType = tpShip;
  EXPECT_EQ(relabels(), 0u);
  in.VehicleMode = true;
  EXPECT_EQ(relabels(), 1u);
}

TEST(FixPipeline, LatitudeAndLongitudeTextsInEachStyle) {
  struct Case {
    TLLRec position;
    int style;
    const char *text;
  };
  const Case cases[] = {
      {{57.5125, -2.2575, 0}, 0, "57.5125 N 2.2575 W"},
      {{-33.25, 151.5, 0}, 0, "33.2500 S 151.5000 E"},
      {{57.5125, -2.2575, 0}, 1, "57\xB0 30' 45.00\" N      2\xB0 15' 27.00\" W"},
      {{-33.25, 151.5, 0}, 1, "33\xB0 15' 0.00\" S    151\xB0 30' 0.00\" E"},
      {{57.5125, -2.2575, 0}, 2, "57\xB0 30.7500' N      2\xB0 15.4500' W"},
  };
  for (const Case &c : cases) EXPECT_EQ(FormatLatLongText(c.position, c.style), c.text) << c.style;
}

} // namespace
