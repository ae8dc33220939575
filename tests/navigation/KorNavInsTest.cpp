// The INS in the navigation window: its solution as the track of slot 304
// (the pure step first, then the window), the wrong-frame repair on a
// timer, distances beyond belief, the status LEDs and label, the panel's
// layout.
#include "navigation/ins/KorNavIns.h"

#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "core/widgets/LED.h"
#include "ins/ConSolvane.h"
#include "links/ALed.h"
#include "logging/Geodesy.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/KorNavMessages.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

using kornav_test::KorNavRig;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TNAVCoord VesselAt(double lat, double lon, double heading) {
  TNAVCoord v;
  v.Geo = {lat, lon, 0};
  TENRec g;
  LatLongToUTM(g, v.Geo, 9);
  SetCoordGrid(v, g);
  v.Heading = heading;
  return v;
}

instrack::TInsTrackInput RelativeInput(std::array<double, 7> d, double heading = 0) {
  instrack::TInsTrackInput in;
  in.D = d;
  in.RelativeMode = true;
  in.Vessel = VesselAt(57, -2, heading);
  in.ShipHeading = heading;
  return in;
}

TEST(KorNavInsTrack, RelativeAnswersAreTurnedIntoTheVesselsFrameAndPlaced) {
  // 30 m north and 40 m east of the vessel, 25 m down: a depth is
  // published as the INS gives it, positions carry it as a height.
  auto r = instrack::InsTrack(RelativeInput({30, 40, 25, 12.25, 10, 1, 2}));
  EXPECT_FALSE(r.WrongFrame);
  EXPECT_NEAR(r.Rel[0], 40, 1e-9);
  EXPECT_NEAR(r.Rel[1], 30, 1e-9);
  EXPECT_EQ(r.Rel[2], -25);
  const TNAVCoord v = VesselAt(57, -2, 0);
  EXPECT_NEAR(r.Fix.Easting, v.Easting + 40, 1e-6);
  EXPECT_NEAR(r.Fix.Northing, v.Northing + 30, 1e-6);
  EXPECT_NEAR(r.Fix.GridHeight, v.GridHeight - 25, 1e-9);
  EXPECT_EQ(r.Fix.IdCode, 304);
  EXPECT_TRUE(r.Plot);
  EXPECT_NEAR(*r.Horizontal, 50, 1e-9);
  EXPECT_NEAR(*r.Slant, std::sqrt(50.0 * 50 + 25 * 25), 1e-9);
  EXPECT_EQ(r.RelativeCells, (std::array<double, 3>{40, 30, -25}));
  EXPECT_EQ(*r.Altitude, 12.25);
  EXPECT_EQ(*r.Depth, 25);
  // Heading east: north is to port, east ahead; the grid position stays.
  r = instrack::InsTrack(RelativeInput({30, 40, 25, 0, 0, 0, 0}, 90));
  EXPECT_NEAR(r.Rel[0], -30, 1e-9);
  EXPECT_NEAR(r.Rel[1], 40, 1e-9);
  EXPECT_NEAR(r.Fix.Easting, v.Easting + 40, 1e-6);
  EXPECT_NEAR(r.Fix.Northing, v.Northing + 30, 1e-6);
}

TEST(KorNavInsTrack, WrongFrameAnswers) {
  struct Case {
    std::array<double, 3> ned;
    bool replaying;
    bool wrong;
  };
  const Case cases[] = {
      {{0, 0, 12.0}, false, true},       // no offset at all but a depth
      {{0, 0, 12.0}, true, true},        // ... replaying too
      {{0, 0, 0}, false, false},         // nothing yet
      {{57.01, -2.03, 20}, false, true}, // the vessel's latitude and longitude
      {{57.01, -2.03, 20}, true, false}, // ... which a replay may hold
      {{57.03, -2.03, 20}, false, false}, {{57.01, -2.05, 20}, false, false}, {{3, 4, 20}, false, false},
  };
  for (const Case &c : cases) {
    auto in = RelativeInput({c.ned[0], c.ned[1], c.ned[2], 0, 0, 0, 0});
    in.Replaying = c.replaying;
    EXPECT_EQ(instrack::InsTrack(in).WrongFrame, c.wrong) << c.ned[0] << " " << c.ned[1] << " " << c.ned[2];
  }
  // Absolute mode never asks for the repair.
  auto in = RelativeInput({0, 0, 12, 0, 0, 0, 0});
  in.RelativeMode = false;
  EXPECT_FALSE(instrack::InsTrack(in).WrongFrame);
}

TEST(KorNavInsTrack, FarOffsetsAltitudesAndAttitudesThatAreNotBelieved) {
  // 1500 m away: no distance at all (it used to read as the depth alone).
  auto r = instrack::InsTrack(RelativeInput({900, 1200, 20, 999, 0, 0, 0}));
  EXPECT_FALSE(r.Horizontal);
  EXPECT_FALSE(r.Slant);
  EXPECT_FALSE(r.Altitude);
  for (double altitude : {0.0, -1.0, 999.0, kNaN})
    EXPECT_FALSE(instrack::InsTrack(RelativeInput({1, 1, 1, altitude, 0, 0, 0})).Altitude);
  EXPECT_FALSE(instrack::InsTrack(RelativeInput({1, 1, 0, 5, 0, 0, 0})).Depth);
  EXPECT_FALSE(instrack::InsTrack(RelativeInput({1, 1, kNaN, 5, 0, 0, 0})).Depth);

  EXPECT_FALSE(instrack::InsAttitude(0, 0, 0, 5, 5, 5));
  EXPECT_FALSE(instrack::InsAttitude(kNaN, 1, 2, 0, 0, 0));
  const auto a = instrack::InsAttitude(100, 1.5, -2.5, 20, 0.5, -1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Heading, 120);
  EXPECT_EQ(a->Roll, -2);
  EXPECT_EQ(a->Pitch, 0.5);
  EXPECT_EQ(a->Flags, 7);
}

TEST(KorNavInsTrack, WorldAnswersAreSeenFromTheTransducer) {
  // The vessel heads east; the INS is 100 m north of it: to port.
  const TNAVCoord v = VesselAt(57, -2, 90);
  TENRec ins{v.Easting, v.Northing + 100, 30, v.ZoneLetter, v.Zone};
  TLLRec geo;
  UTMToLatLong(geo, ins, 9);
  auto rel = instrack::RelativeFromWorld(ins, v.Geo, 90, 0, 0, 9);
  EXPECT_NEAR(rel[0], -100, 1e-3);
  EXPECT_NEAR(rel[1], 0, 1e-3);
  EXPECT_EQ(rel[2], 30);
  // A transducer 2 m to starboard of the reference (south of it), or 2 m
  // forward (east).
  rel = instrack::RelativeFromWorld(ins, v.Geo, 90, 2, 0, 9);
  EXPECT_NEAR(rel[0], -102, 1e-3);
  EXPECT_NEAR(rel[1], 0, 1e-3);
  rel = instrack::RelativeFromWorld(ins, v.Geo, 90, 0, 2, 9);
  EXPECT_NEAR(rel[0], -100, 1e-3);
  EXPECT_NEAR(rel[1], -2, 1e-3);
  EXPECT_EQ(instrack::RelativeFromWorld(ins, TLLRec{0, 0, 0}, 90, 0, 0, 9), (std::array<double, 3>{0, 0, 0}));

  instrack::TInsTrackInput in;
  in.D = {geo.Lat, geo.Lon, 30, 0, 0, 0, 0};
  in.WorldTrack = true;
  in.Vessel = v;
  auto r = instrack::InsTrack(in);
  EXPECT_NEAR(r.Rel[0], -100, 1e-3);
  EXPECT_TRUE(r.Plot);
  ASSERT_TRUE(r.WorldFix);
  EXPECT_NEAR(r.WorldFix->Northing, ins.North, 1e-3);
  // Its depth of 30 m is a height of -30 in every position made of it.
  EXPECT_EQ(r.Rel[2], -30);
  EXPECT_EQ(r.Fix.Geo.Height, -30);
  EXPECT_EQ(r.WorldFix->Geo.Height, -30);
  EXPECT_EQ(*r.Depth, 30);
  // Absolute answers without the world frame plot nothing.
  in.WorldTrack = false;
  r = instrack::InsTrack(in);
  EXPECT_EQ(r.Rel, (std::array<double, 3>{0, 0, 0}));
  EXPECT_FALSE(r.Plot);
}

TSTAT_Nav_soln NavSoln(std::array<double, 7> d) {
  TSTAT_Nav_soln rec;
  const size_t at[7] = {56, 48, 64, 152, 16, 8, 0};
  for (size_t i = 0; i < 7; ++i) rec.SetDoubleAt(at[i], d[i]);
  return rec;
}

struct InsWindow {
  KorNavRig rig;
  std::unique_ptr<TbaKorNavForm> w = rig.Window();
  TConSolvane &ins = *w->ConSolvane1();
  TConKorNav &nav = *w->ConKorNav1();

  InsWindow() {
    nav.SetImperialUnits(false);
    ins.SetEnabled(true);
    ins.SetUSBLMode(umRel);
    nav.KorNavCalcProc().SetShipCoord(VesselAt(57, -2, 0));
    w->InsertNavRow(0);
  }
};

TEST(KorNavIns, TheInsSolutionIsTheTrackOfSlot304AndFillsTheGrids) {
  InsWindow t;
  TbaKorNavForm &w = *t.w;
  std::vector<TKorNavDisplayData> shown;
  t.nav.OnNavDisplayData = [&](TConKorNav *, TNodes, const TKorNavDisplayData &d) { shown.push_back(d); };
  t.nav.KorNavCalcProc().NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
  w.Ins().ConSolvane1NavSoln(NavSoln({30, 40, 25, 12.25, 123.5, 1.25, -2.5}));

  EXPECT_EQ(w.ChartTrackerDisplay()->Manager().GetUnitTrack(304).size(), 1u);
  EXPECT_EQ(t.nav.KorNavCalcProc().NavMessage.UnitId(), 3) << "the node's record is its own again";
  const int row = w.NavRowOfUnit(0);
  EXPECT_EQ(w.grNavigation()->item(row, 2)->text(), "50.0m");
  EXPECT_EQ(w.lbl_Range()->text(), "Rng INS");
  EXPECT_EQ(w.lbl_USBLDist()->text(), " Dist: 55.9m RMS 0.0m");
  EXPECT_EQ(w.findChild<QLabel *>("lbl_GlobalAltitude")->text(), "12.25m");
  EXPECT_TRUE(w.findChild<QGroupBox *>("gb_Altitude")->isVisibleTo(&w));
  EXPECT_TRUE(w.gr_PosKorNav()->item(0, 0)->text().contains("40.0"))
      << w.gr_PosKorNav()->item(0, 0)->text().toStdString();
  EXPECT_TRUE(w.gr_PosKorNav()->item(1, 0)->text().contains("30.0"));
  EXPECT_EQ(w.VehicleLabel("panRelXVal")->text(), "40.0m");
  // One sign for the INS's 25 m: the depth published and shown is
  // positive, the heights of its track and its display data negative.
  EXPECT_EQ(t.rig.globals.INSDepth(), 25);
  EXPECT_EQ(w.grNavigation()->item(row, 4)->text(), "25.0m");
  EXPECT_EQ(w.gr_PosKorNav()->item(2, 0)->text(), "25.000");
  EXPECT_EQ(w.VehicleLabel("panRelZVal")->text(), "25.0m");
  ASSERT_FALSE(w.ChartTrackerDisplay()->Manager().GetUnitTrack(304).empty());
  EXPECT_NEAR(w.ChartTrackerDisplay()->Manager().GetUnitTrack(304).back()->GridPos().Height, -25, 1e-9);
  EXPECT_EQ(t.rig.globals.INSCompass().Heading, 123.5);
  EXPECT_EQ(t.rig.globals.INSCompass().Roll, -2.5);
  EXPECT_EQ(t.rig.globals.INSCompass().Pitch, 1.25);
  EXPECT_TRUE(w.PPIHistory().Entry(0).Units[304].Valid);
  // Other windows and peers see the INS position.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Get<uint16_t>(kornavdisplay::UnitId), 304);
  EXPECT_NEAR(shown[0].Get<double>(kornavdisplay::Split), 40, 1e-9);
  EXPECT_NEAR(shown[0].Get<double>(kornavdisplay::Split + 16), -25, 1e-9);
  EXPECT_NEAR(shown[0].Get<double>(kornavdisplay::Geo + 16), -25, 1e-6);
  EXPECT_NEAR(shown[0].Get<double>(kornavdisplay::Grid + 8), VesselAt(57, -2, 0).Northing + 30, 1e-6);

  // Altitude 999 or 0 leaves the read-out as it was; 1500 m away reads
  // "n/a" rather than a distance.
  w.Ins().ConSolvane1NavSoln(NavSoln({900, 1200, 25, 999, 0, 0, 0}));
  EXPECT_EQ(w.findChild<QLabel *>("lbl_GlobalAltitude")->text(), "12.25m");
  EXPECT_EQ(w.grNavigation()->item(row, 2)->text(), "n/a");
  EXPECT_EQ(w.lbl_USBLDist()->text(), " Dist: n/a RMS 0.0m");
  EXPECT_EQ(t.rig.globals.INSCompass().Heading, 123.5) << "an attitude of zeros is not published";

  // A disabled INS draws nothing.
  t.ins.SetEnabled(false);
  w.Ins().ConSolvane1NavSoln(NavSoln({10, 10, 5, 0, 0, 0, 0}));
  EXPECT_TRUE(w.ChartTrackerDisplay()->Manager().GetUnitTrack(304).size() <= 2u);
  EXPECT_EQ(w.gb_PosKorNav()->title(), "Tracked Position");
}

// The INS's attitude is the heading the windows that steer by the vehicle's
// heading take (the sonar window's sub compass) while the INS is there: from
// its attitude messages and its solutions, gone at a time-out, when it is
// switched off and when its window goes.
TEST(KorNavIns, TheInsAttitudeIsTheVehiclesHeadingWhileTheInsIsThere) {
  auto heading = [](const TConGlobals &g) {
    const TCompassRec *rec = g.INSHeadingState().Heading();
    return rec ? rec->Heading : -1.0;
  };
  InsWindow t;
  TConGlobals &g = t.rig.globals;
  EXPECT_EQ(heading(g), -1) << "no INS heard yet";
  TSTAT_Att_Data att;
  for (auto [i, v] : {std::pair{0, 45.5}, {1, 1.5}, {2, -2.0}}) att.SetDoubleAt(size_t(8 * i), v);
  t.w->Ins().ConSolvane1AttData(att);
  EXPECT_EQ(heading(g), g.INSCompass().Heading);
  EXPECT_EQ(g.INSHeadingState().Heading()->Roll, g.INSCompass().Roll);
  EXPECT_EQ(g.INSHeadingState().Heading()->Pitch, g.INSCompass().Pitch);
  t.w->Ins().ConSolvane1Tmo();
  EXPECT_EQ(heading(g), -1) << "silent";
  t.w->Ins().ConSolvane1NavSoln(NavSoln({30, 40, 25, 12.25, 123.5, 1.25, -2.5}));
  EXPECT_EQ(heading(g), 123.5);
  t.ins.SetEnabled(false);
  EXPECT_EQ(heading(g), -1) << "off";
  t.ins.SetEnabled(true);
  t.w->Ins().ConSolvane1AttData(att);
  EXPECT_EQ(heading(g), g.INSCompass().Heading);
  t.w.reset();
  EXPECT_EQ(heading(g), -1) << "its window gone";
}

TEST(KorNavIns, TheSavedTrackedPositionTypeSetsTheInsFrameAsTheWindowComesUp) {
  // Before the first aiding fix the INS answers in the frame it was set
  // to: a window that left it absolute read a relative answer as latitude
  // and longitude (range 0.0, the offsets shown as degrees).
  struct Case {
    int saved, shown;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 0}}; // no world position: back to a relative frame
  for (const Case &c : cases) {
    KorNavRig rig;
    rig.settings.reg.WriteInteger(rig.kWindow, "TrackedPosType", c.saved);
    auto w = rig.Window();
    TConSolvane &ins = *w->ConSolvane1();
    EXPECT_EQ(w->cb_TrackedPosType()->currentIndex(), c.shown) << c.saved;
    EXPECT_EQ(ins.USBLMode(), umRel) << c.saved;
    ins.SetEnabled(true);
    w->ConKorNav1()->SetImperialUnits(false);
    w->ConKorNav1()->KorNavCalcProc().SetShipCoord(VesselAt(57, -2, 0));
    w->InsertNavRow(0);
    w->Ins().ConSolvane1NavSoln(NavSoln({30, 40, 25, 12.25, 123.5, 1.25, -2.5}));
    EXPECT_EQ(w->grNavigation()->item(w->NavRowOfUnit(0), 2)->text(), "50.0m") << c.saved;
  }
}

TEST(KorNavIns, TheInsRangeAndBearingGoToTheRowOfItsOwnUnit) {
  // Pinging another unit lends that unit's row to nobody: T2's range and
  // bearing read the INS's until T2's next fix.
  InsWindow t;
  TbaKorNavForm &w = *t.w;
  KorNavRig::SelectUnits(w, {1, 2});
  w.ConKorNav1NavPingID(&t.nav, 2);
  const int t2 = w.NavRowTaken(2);
  TbaKorNavForm::SetGridCell(w.grNavigation(), t2, 2, "7.0m");
  TbaKorNavForm::SetGridCell(w.grNavigation(), t2, 3, "T2 bearing");
  w.Ins().ConSolvane1NavSoln(NavSoln({30, 40, 25, 12.25, 123.5, 1.25, -2.5}));
  ASSERT_GE(w.NavRowOfUnit(2), 0);
  EXPECT_EQ(w.grNavigation()->item(w.NavRowOfUnit(2), 2)->text(), "7.0m");
  EXPECT_EQ(w.grNavigation()->item(w.NavRowOfUnit(2), 3)->text(), "T2 bearing");
  const int t1 = w.NavRowOfUnit(1);
  ASSERT_GE(t1, 0);
  EXPECT_EQ(w.grNavigation()->item(t1, 1)->text(), "T1");
  EXPECT_EQ(w.grNavigation()->item(t1, 2)->text(), "50.0m");
}

// The INS unit's own fixes aid the INS and never reach its row, so the
// row's depth is the INS's (or the vehicle gauge's, as for any fix): not a
// blank beside the INS's range and bearing, nor a depth an earlier fix left.
TEST(KorNavIns, TheInsUnitsRowShowsTheInsDepth) {
  struct Case {
    const char *name;
    int gauge;
    double insDepth;
    std::optional<double> external;
    const char *shown;
    bool imperial = false;
  } cases[] = {
      // The INS reports a depth, positive below.
      {"the INS's depth", dgUSBL, 25, std::nullopt, "25.0m"},
      {"the INS's depth in feet", dgUSBL, 25.5, std::nullopt, "83.7ft", true},
      {"no depth from the INS", dgUSBL, 0, std::nullopt, ""},
      {"the vehicle's gauge", dgExternal, 25, 12.5, "12.5m"},
      {"an expired gauge", dgExternal, 25, std::nullopt, "25.0m"},
      {"the INS's depth as the gauge", dgINS, 25, std::nullopt, "25.0m"},
  };
  for (const Case &c : cases) {
    InsWindow t;
    TbaKorNavForm &w = *t.w;
    t.nav.SetImperialUnits(c.imperial);
    KorNavRig::SelectUnits(w, {1, 2});
    w.CurrentJob.Valid = true;
    w.CurrentJob.Vehicle.VehicleUnitId = 1;
    w.CurrentJob.Vehicle.DepthGaugeSource = c.gauge;
    if (c.external) t.rig.globals.SetExtDepth(*c.external);
    const int t1 = w.NavRowTaken(1);
    TbaKorNavForm::SetGridCell(w.grNavigation(), t1, 4, "9.0m"); // before the INS came up
    w.Ins().ConSolvane1NavSoln(NavSoln({30, 40, c.insDepth, 12.25, 123.5, 1.25, -2.5}));
    ASSERT_EQ(w.NavRowOfUnit(1), t1) << c.name;
    ASSERT_NE(w.grNavigation()->item(t1, 4), nullptr) << c.name;
    EXPECT_EQ(w.grNavigation()->item(t1, 4)->text().toStdString(), c.shown) << c.name;
    EXPECT_EQ(w.grNavigation()->item(t1, 2)->text(), c.imperial ? "164.0ft" : "50.0m") << c.name;
  }
}

TEST(KorNavIns, AWrongFrameAnswerIsRepairedOnATimerNotByWaiting) {
  InsWindow t;
  TbaKorNavForm &w = *t.w;
  t.ins.SetUSBLMode(umAbs);
  t.ins.SetForceCoordMode(true);
  w.Ins().ConSolvane1NavSoln(NavSoln({0, 0, 12.0, 0, 0, 0, 0}));
  // Absolute mode: a position, no repair.
  EXPECT_FALSE(w.Ins().InsResetTimer().isActive());
  t.ins.SetUSBLMode(umRel);
  w.Ins().ConSolvane1NavSoln(NavSoln({0, 0, 12.0, 0, 0, 0, 0}));
  EXPECT_EQ(t.ins.USBLMode(), umRel);
  EXPECT_FALSE(t.ins.ForceCoordMode());
  ASSERT_TRUE(w.Ins().InsResetTimer().isActive()) << "the reset waits on a single-shot timer";
  EXPECT_TRUE(w.Ins().InsResetTimer().isSingleShot());
  EXPECT_EQ(w.Ins().InsResetTimer().interval(), 50);
  EXPECT_EQ(w.findChild<QTimer *>("InsResetTimer"), &w.Ins().InsResetTimer());
}

// An INS still answering in the other frame (its latitude and longitude
// while the window works in offsets, as at a start before the first fix
// reached it) gives no position: read as metres it put the INS 57 m off in
// the grid, on the chart and to the head. Its depth still reaches the row.
TEST(KorNavIns, AWrongFrameAnswerIsNoPosition) {
  InsWindow t;
  TbaKorNavForm &w = *t.w;
  std::vector<TKorNavDisplayData> sent;
  t.nav.OnNavDisplayData = [&](TConKorNav *, TNodes, const TKorNavDisplayData &d) { sent.push_back(d); };
  w.Ins().ConSolvane1NavSoln(NavSoln({30, 40, 25, 12.25, 123.5, 1.25, -2.5}));
  const int row = w.NavRowOfUnit(0);
  ASSERT_GE(row, 0);
  const auto cell = [&](int c) { return w.grNavigation()->item(row, c)->text().toStdString(); };
  ASSERT_EQ(cell(2), "50.0m");
  const std::string bearing = cell(3), dist = w.lbl_USBLDist()->text().toStdString();
  const size_t track = w.ChartTrackerDisplay()->Manager().GetUnitTrack(304).size(), shown = sent.size();

  w.Ins().ConSolvane1NavSoln(NavSoln({57.0002, -2.0003, 31, 12.25, 123.5, 1.25, -2.5}));
  EXPECT_TRUE(w.Ins().InsResetTimer().isActive()) << "the repair still starts";
  EXPECT_EQ(cell(2), "50.0m");
  EXPECT_EQ(cell(3), bearing);
  EXPECT_EQ(w.lbl_USBLDist()->text().toStdString(), dist);
  EXPECT_EQ(w.ChartTrackerDisplay()->Manager().GetUnitTrack(304).size(), track);
  EXPECT_EQ(sent.size(), shown) << "nothing of it sent on as the INS's position";
  EXPECT_EQ(cell(4), "31.0m");
  EXPECT_EQ(t.rig.globals.INSDepth(), 31);
}

TEST(KorNavIns, StatusLedsAndLabelFollowTheInsState) {
  InsWindow t;
  TKorNavIns &ins = t.w->Ins();
  const auto leds = [&](bool twin) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
      TLED *led = ins.StatusLed(i, twin);
      s += led->Lit() && led->LEDColour() == LED_Green ? 'G'
                                                       : (!led->Lit() && led->LEDColour() == LED_Yellow ? 'y' : '?');
    }
    return s;
  };
  EXPECT_EQ(ins.lbl_INS()->text(), "No INS");
  EXPECT_EQ(leds(false), "yyyy");
  t.ins.SetInitialised(false);
  TSTAT_System sys;
  for (auto [i, v] : {std::pair{0, 1.0}, {2, 1.0}, {3, 0.0}, {4, 1.0}}) sys.SetDoubleAt(size_t(8 * i), v);
  ins.ConSolvane1SysStatus(sys);
  EXPECT_EQ(ins.lbl_INS()->text(), "Init INS");
  EXPECT_FALSE(ins.led_INS()->Value());
  EXPECT_EQ(ins.led_INS()->FalseColor(), QColor(Qt::yellow));
  EXPECT_EQ(ins.led_INS()->BlinkColor(), QColor(Qt::blue));
  EXPECT_EQ(leds(false), "GGyG");
  EXPECT_EQ(leds(true), "GGyG");
  t.ins.SetInitialised(true);
  ins.ConSolvane1Alive(120);
  EXPECT_EQ(ins.lbl_INS()->text(), "INS Ok");
  EXPECT_TRUE(ins.led_INS()->Value());
  EXPECT_EQ(ins.led_INS()->FalseColor(), QColor(Qt::green));
  // A time-out: "No INS", every LED dark yellow, and an INS that has not
  // reported its revision since is initialised no more.
  ins.ConSolvane1Tmo();
  EXPECT_EQ(ins.lbl_INS()->text(), "No INS");
  EXPECT_EQ(ins.led_INS()->FalseColor(), QColor(Qt::red));
  EXPECT_EQ(leds(false), "yyyy");
  EXPECT_FALSE(t.ins.Initialised());
  // Disabled: dark whatever the INS says.
  t.ins.SetEnabled(false);
  ins.ConSolvane1SysStatus(sys);
  EXPECT_EQ(leds(false), "yyyy");
}

TEST(KorNavIns, TheInsReportsLeaveThePausedPingsSaidWhileTheModemHasTheLink) {
  InsWindow t;
  TKorNavIns &ins = t.w->Ins();
  // A head with its USBL fitted (bit 1 of the alive's flags), pinging.
  std::vector<uint8_t> alive(8, 0);
  alive[7] = 0x02;
  t.w->ConKorNav1Alive(&t.nav, 0, ByteSpan(alive.data(), alive.size()));
  t.nav.SetModemMode(true);
  ASSERT_EQ(t.w->lbl_HS4()->text(), "Pings Paused");
  t.ins.SetInitialised(true);
  ins.ConSolvane1Alive(120);
  EXPECT_EQ(t.w->lbl_HS4()->text(), "Pings Paused") << "an INS report in modem mode";
  ins.ConSolvane1Tmo();
  EXPECT_EQ(t.w->lbl_HS4()->text(), "Pings Paused") << "an INS time-out in modem mode";
  // The pings back: the INS's reports clear the label as before.
  t.nav.SetModemMode(false);
  ins.ConSolvane1Alive(120);
  EXPECT_EQ(t.w->lbl_HS4()->text(), QString());
}

TEST(KorNavIns, ResetButtonsFollowInitialisation) {
  InsWindow t;
  auto *reset = t.w->findChild<QPushButton *>("butResetPosition");
  auto *reset2 = t.w->findChild<QPushButton *>("butINSResetPos");
  ASSERT_TRUE(reset && reset2);
  EXPECT_FALSE(reset->isEnabled());
  t.ins.SetInitialised(true);
  EXPECT_TRUE(reset->isEnabled());
  EXPECT_TRUE(reset2->isEnabled());
  // "Reset Pos" sends the configuration again with the mode marked changed.
  t.ins.SetForceCoordMode(false);
  reset->click();
  EXPECT_TRUE(t.ins.ForceCoordMode());
  EXPECT_EQ(t.ins.USBLMode(), umRel);
  t.ins.SetInitialised(false);
  EXPECT_FALSE(reset2->isEnabled());
}

TEST(KorNavIns, TheStatusPanelSitsUnderTheTrackedPosition) {
  InsWindow t;
  TbaKorNavForm &w = *t.w;
  t.ins.SetShowPanel(true);
  t.ins.SetInitialised(true);
  t.w->Ins().ConSolvane1Alive(120);
  QWidget *pan = t.w->Ins().panINS();
  ASSERT_TRUE(pan->isVisible());
  EXPECT_EQ(pan->width(), 242) << "a fresh INS takes the DVL";
  EXPECT_EQ(pan->parentWidget(), w.gb_PosKorNav()->parentWidget());
  EXPECT_GT(pan->y(), w.gb_PosKorNav()->y());
  EXPECT_TRUE(t.w->Ins().led_INS()->isVisible());
  EXPECT_EQ(w.gb_PosKorNav()->title(), "INS Tracked Position");
  EXPECT_EQ(testing_support::LayoutFaults(&w), std::vector<std::string>{});
  t.rig.Grab(w, "KorNavIns.png");
  t.ins.SetGetDVL(false);
  EXPECT_EQ(pan->width(), 204);
  EXPECT_FALSE(w.findChild<QLabel *>("labBot2")->isVisible());
  t.ins.SetShowPanel(false);
  EXPECT_FALSE(pan->isVisible());
}

} // namespace

namespace {

TEST(KorNavIns, TheVehicleLayoutCarriesTheTwins) {
  KorNavRig rig;
  auto w = rig.Window(true);
  TConSolvane &ins = *w->ConSolvane1();
  ins.SetEnabled(true);
  ins.SetShowPanel(true);
  ins.SetInitialised(true);
  w->Ins().ConSolvane1Alive(120);
  QWidget *middle = w->Panel("panPosMiddle");
  QWidget *twins = w->Panel("panINS2");
  ASSERT_TRUE(middle && twins);
  EXPECT_TRUE(middle->isVisibleTo(w.get()));
  EXPECT_TRUE(twins->isVisibleTo(w.get()));
  EXPECT_EQ(w->findChild<QLabel *>("labLedPing")->text(), "INS Ok");
  EXPECT_TRUE(w->findChild<TALed *>("LedINSPing")->Value());
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  rig.Grab(*w, "KorNavInsVehicle.png");
  ins.SetEnabled(false);
  EXPECT_FALSE(middle->isVisibleTo(w.get()));
}

} // namespace
