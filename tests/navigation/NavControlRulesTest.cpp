// The navigation window's control rules as tables: read-out texts, what
// the velocity edits accept, the vessel outline, the relative chart, the
// placed sonar's sector, heading corrections and the menus' states.
#include "navigation/window/NavControlRules.h"

#include <gtest/gtest.h>

namespace {

using namespace navrules;

// The degree sign in the expected texts is the single byte 0xB0, not its two-byte UTF-8 form, so
// the texts match byte for byte only while the formatter writes that byte.
TEST(NavControlRules, ShipPositionTextsPerStyle) {
  struct Case {
    // Style 1 splits the position into degrees, minutes and seconds, 2 keeps decimal minutes and 0
    // gives decimal degrees: 53 degrees 30 minutes reads 53.5000 in style 0, and 30.5 minutes
    // becomes 30' 30.00" in style 1.
    int style;
    double deg, min;
    // Picks the function under test. Longitudes are padded on the left by style: the degrees fill
    // five places in style 1 and three in style 2, and the whole number fills nine in style 0.
    bool longitude;
    const char *text;
  };
  const Case cases[] = {
      {1, 53, 30, false, "53\xB0 30' 0.00\""},
      {1, 3, 15, true, "    3\xB0 15' 0.00\""}, // four blanks before a one-figure longitude
      {1, 53, 30.5, false, "53\xB0 30' 30.00\""},
      {2, 53, 30.25, false, "53\xB0 30.2500'"},
      {2, 3, 15, true, "  3\xB0 15.0000'"},
      {0, 53, 30, false, "53.5000"},
      {0, 3, 15, true, "   3.2500"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.longitude ? ShipLongitudeText(c.deg, c.min, c.style) : ShipLatitudeText(c.deg, c.min, c.style), c.text)
        << c.style << " " << c.deg;
}

// Lengths and beams go in as metres and the bow comes back in tenths of a metre, rounded to
// nearest. With half the beam as 3 m, the bow is 3 x tan((180 - angle) / 2): at 170 degrees 3 x
// tan 5 = 0.262 m, so 3.
TEST(NavControlRules, VesselBowAndNorthCaption) {
  EXPECT_EQ(VesselBowLength(20, 6, 175), 3);  // angle held to 170
  EXPECT_EQ(VesselBowLength(20, 6, 10), 170); // 20 degrees: 3 x tan 80 = 17.01 m
  EXPECT_EQ(VesselBowLength(2, 6, 10), 20);   // never beyond the vessel
  EXPECT_EQ(VesselBowLength(20, 6, 90), 30);  // 3 x tan 45
  // Values 0 to 2 and 3 to 5 give the same three captions in turn; a value on either side of that
  // range gives an empty text.
  const std::pair<int, const char *> captions[] = {
      {0, "Ship True N"}, {1, "Ship Grid N"}, {2, "Ship Mag N"}, {3, "Ship True N"},
      {4, "Ship Grid N"}, {5, "Ship Mag N"},  {6, ""},           {-1, ""}};
  for (const auto &[north, text] : captions) EXPECT_EQ(ShipNorthCaption(int8_t(north)), text) << north;
}

// Ranges go in as tenths of a metre and rates as milliseconds. 3000 is 300 m or 984.25 ft, and the
// feet are shown whole too.
TEST(NavControlRules, SelectorRangeRateAndTrailNames) {
  // A selector text gives its number, except INS, which has the fixed unit 304. R17 gives -1 just
  // as a text without a number does, so -1 has to be handled as no unit.
  for (const auto &[text, unit] : {std::pair{"R0", 0}, std::pair{"T12", 12}, std::pair{"T1", 1}, std::pair{"R17", -1},
                                   std::pair{"Auto", -1}, std::pair{"INS", 304}, std::pair{"B301", 301}})
    EXPECT_EQ(SelectorUnit(text), unit) << text;
  EXPECT_EQ(RangeReadout(3000, false), "300m");
  EXPECT_EQ(RangeReadout(3000, true), "984ft");
  EXPECT_EQ(RangeReadout(3009, false), "300m"); // whole metres, cut
  EXPECT_EQ(RateReadout(1500), "1.5s");
  // The suffix test is case-sensitive and looks for .trl alone: another extension stays in the
  // name and .trl is added after it.
  for (const auto &[name, file] : {std::pair{"track", "track.trl"}, std::pair{"track.trl", "track.trl"},
                                   std::pair{"track.TRL", "track.TRL.trl"}, std::pair{"a.txt", "a.txt.trl"}})
    EXPECT_EQ(TrailFileName(name), file) << name;
}

// The lower limit is inclusive, as 1400 passes and 1399 does not; 1600 is still usable.
TEST(NavControlRules, JobSoundVelocities) {
  EXPECT_FALSE(JobSoundVelocityUsable(1399));
  EXPECT_TRUE(JobSoundVelocityUsable(1400));
  EXPECT_TRUE(JobSoundVelocityUsable(1600));
  EXPECT_FALSE(JobSoundVelocityUsable(-1));
}

// Limits of 0 and 0 mean the default sector, which is narrower for a multibeam sonar than the full
// 0 to 6400. A multibeam also falls back to it when just the second limit is 0.
TEST(NavControlRules, PlacedSonarSector) {
  struct Case {
    bool multibeam;
    int l1, l2;
    // False when a limit lies above 6400. The sector's ends are then not checked, so the zeros in
    // those rows are fillers.
    bool change;
    double first, second;
  };
  // The pair 6400, 100 comes back in the order given: a first limit above the second is neither
  // swapped nor refused.
  const Case cases[] = {
      {true, 0, 0, true, 2142, 4262},    {false, 0, 0, true, 0, 6400},        {true, 100, 0, true, 2142, 4262},
      {false, 100, 500, true, 100, 500}, {false, 6400, 100, true, 6400, 100}, {false, 100, 7000, false, 0, 0},
      {true, 6401, 200, false, 0, 0},
  };
  for (const Case &c : cases) {
    const TPlotSector s = PlacedSonarSector(c.multibeam, c.l1, c.l2);
    EXPECT_EQ(s.Change, c.change) << c.l1 << " " << c.l2;
    if (c.change) {
      EXPECT_EQ(s.First, c.first);
      EXPECT_EQ(s.Second, c.second);
    }
  }
}

TEST(NavControlRules, RelativeChartIsCentredOnTheShip) {
  // The arguments are the width and height in pixels and the radius R. The height spans 2R = 20
  // and the width follows the aspect ratio, 1.6 x 20 = 32, keeping one scale on both axes.
  const TRelativeChartGeometry g = RelativeChartGeometry(1600, 1000, 10);
  EXPECT_DOUBLE_EQ(g.SizeY, 20);
  EXPECT_DOUBLE_EQ(g.SizeX, 32); // w / h x 2R
  EXPECT_DOUBLE_EQ(g.OriginX, -16);
  EXPECT_DOUBLE_EQ(g.OriginY, 10);
  // The origin is the top-left corner: the centre is (0, 0).
  EXPECT_DOUBLE_EQ(g.OriginX + g.SizeX / 2, 0);
  // Y grows upwards, so the centre is reached by subtracting half the height from the top edge,
  // while X adds half the width.
  EXPECT_DOUBLE_EQ(g.OriginY - g.SizeY / 2, 0);
}

// One job record is changed step by step, so each check also relies on the fields set before it.
TEST(NavControlRules, HeadingCorrections) {
  TNavJobRec job;
  job.Acoustic.AttSensor = 1;
  job.Platform.NorthSelect = 2;
  job.Platform.MagneticVariation = 5;
  // Magnetic variation is subtracted: 3 - 5 = -2, wrapped to 358.
  EXPECT_DOUBLE_EQ(CorrectHeading(job, 3), 358);
  job.Platform.NorthSelect = 1;
  job.Platform.TrueToGridAngle = 2;
  // The grid angle is added: 359 + 2 = 361, wrapped to 1. The variation of 5 is still in the
  // record but must not count, as the selected north decides which angle applies.
  EXPECT_DOUBLE_EQ(CorrectHeading(job, 359), 1);
  // Without the head's own sensor the platform compass's yaw comes off.
  job.Acoustic.AttSensor = 0;
  // North 0 applies neither angle, which leaves the compass offset alone: 5 - 10 = -5, wrapped to
  // 355.
  job.Platform.NorthSelect = 0;
  job.Platform.CompassOffset.Heading = 10;
  EXPECT_DOUBLE_EQ(CorrectHeading(job, 5), 355);
  EXPECT_DOUBLE_EQ(Wrap360(-10), 350);
  // The wrapped range includes 0 and excludes 360.
  EXPECT_DOUBLE_EQ(Wrap360(360), 0);
}

// Reads one state of the first item with the given name: 0 for visible, 1 for enabled, any other
// value for checked. An item missing from the list gives nullopt, which is not the same as false.
std::optional<bool> Find(const std::vector<TMenuItemState> &items, const std::string &name, int what) {
  for (const TMenuItemState &i : items)
    if (name == i.Item) return what == 0 ? i.Visible : what == 1 ? i.Enabled : i.Checked;
  return std::nullopt;
}

TEST(NavControlRules, MenuStatesFollowTheWindowsState) {
  // These must agree with the codes that Find takes.
  constexpr int V = 0, E = 1, C = 2;
  struct Case {
    const char *name;
    TNavMenu menu;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*set)(TNavMenuState &);
    const char *item;
    int what;
    // Nullopt expects the rules to give no such state for the item, as for the display items while
    // their setup is not shown.
    std::optional<bool> expected;
  };
  // Rows that set nothing rest on the defaults of TNavMenuState: not replaying, system VOS in use,
  // no marker found and no pair offered. The cursor rows switch on chart mode along with the
  // cursor's own flags to prove that chart mode wins.
  const Case cases[] = {
      {"replaying disables Job", TNavMenu::Main, [](TNavMenuState &s) { s.Replaying = true; }, "mnuJob", E, false},
      {"live enables Charts", TNavMenu::Main, [](TNavMenuState &) {}, "mnuCharts", E, true},
      {"system VOS checked", TNavMenu::Main, [](TNavMenuState &) {}, "mnuUseSystemVOS", C, true},
      {"job VOS checked", TNavMenu::Main, [](TNavMenuState &s) { s.UseSystemVOS = false; }, "mnuUseJobVOS", C, true},
      {"display items untouched while hidden", TNavMenu::Main, [](TNavMenuState &s) { s.ChartMode = true; },
       "mnuSDMarkers", V, std::nullopt},
      {"chart shows trails", TNavMenu::Main, [](TNavMenuState &s) { s.SetupDisplayShown = s.ChartMode = true; },
       "mnuSDSubTrail", V, true},
      {"chart hides PPI", TNavMenu::Main, [](TNavMenuState &s) { s.SetupDisplayShown = s.ChartMode = true; },
       "mnuSDPPI", V, false},
      {"PPI shows PPI markers", TNavMenu::Main, [](TNavMenuState &s) { s.SetupDisplayShown = true; }, "mnuSDPPIMarkers",
       V, true},
      {"no marker: no edit", TNavMenu::Chart, [](TNavMenuState &) {}, "Editmarker1", E, false},
      {"marker: delete", TNavMenu::Chart, [](TNavMenuState &s) { s.MarkerFound = true; }, "Deletemarker1", E, true},
      {"ID only outside vehicle modes", TNavMenu::Chart, [](TNavMenuState &) {}, "ShowIDOnly1", V, false},
      {"ID only in vehicle modes", TNavMenu::Chart, [](TNavMenuState &s) { s.VehicleMode = true; }, "ShowIDOnly1", V,
       true},
      {"paused ship trail", TNavMenu::Chart, [](TNavMenuState &s) { s.ShipTrailPaused = true; }, "PauseShipTrail1", C,
       true},
      {"chart hides the PPI cursor", TNavMenu::PPI,
       [](TNavMenuState &s) { s.ChartMode = s.CursorOffered = s.CursorOn = true; }, "pmCursor", V, false},
      {"chart unchecks the PPI cursor", TNavMenu::PPI,
       [](TNavMenuState &s) { s.ChartMode = s.CursorOffered = s.CursorOn = true; }, "pmCursor", C, false},
      {"PPI offers its cursor", TNavMenu::PPI, [](TNavMenuState &s) { s.CursorOffered = true; }, "pmCursor", V, true},
      {"a pair offered shows the pairs", TNavMenu::PPI, [](TNavMenuState &s) { s.PairOffered[2] = true; },
       "pmPPIMarkers", V, true},
      {"no pair, no pairs", TNavMenu::PPI, [](TNavMenuState &) {}, "pmPPIMarkers", V, false},
      {"outline keeps its check in chart mode", TNavMenu::PPI, [](TNavMenuState &s) { s.ChartMode = true; },
       "pmShowShipOutline", C, std::nullopt},
  };
  for (const Case &c : cases) {
    // A fresh state for each row keeps one row's flags out of the next.
    TNavMenuState s;
    c.set(s);
    // Both sides are optionals, so a missing state where false is expected fails, and so does the
    // reverse.
    EXPECT_EQ(Find(NavMenuStates(c.menu, s), c.item, c.what), c.expected) << c.name;
  }
}

} // namespace
