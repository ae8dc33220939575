// The PPI position history: its length (and the cap the marker table
// sets), how entries age, and where the marks go in north-up and head-up
// display.
#include "navigation/window/PPIHistory.h"

#include "sonar/plot/SonPlot.h"

#include <gtest/gtest.h>

namespace {

TPPIHistoryRecord HistoryFix(double shipE, double shipN, double heading, int slot, double unitE, double unitN,
                             bool usable = true) {
  TPPIHistoryRecord r;
  r.ShipEasting = shipE;
  r.ShipNorthing = shipN;
  r.ShipHeading = heading;
  r.ShipValid = true;
  r.Units[size_t(slot)] = {-1, unitE, unitN, 0, usable};
  return r;
}

TEST(PPIHistory, TheLengthIsCappedToWhatTheMarkerTableHolds) {
  TSonPlot plot;
  const TMarkerManager &m = plot.MarkerManager();
  auto used = [&m] {
    int n = 0;
    for (int i = 0; i < TMarkerManager::kMaxMarkers; ++i) n += m.MarkerExists(i);
    return n;
  };
  const int plotsOwn = used(); // the operator's markers and their lines
  TPPIHistory h(plot.MarkerManager());
  EXPECT_EQ(TPPIHistory::MaxLength(), 58);
  // 0 asks for 1000 entries, 36000 for far more than the table's 18000
  // marks: both are cut to 58, every mark of which has a handle.
  for (int asked : {0, 36000, 59}) {
    EXPECT_EQ(h.Build(asked), 58) << asked;
    EXPECT_EQ(h.Length(), 58);
    EXPECT_GE(h.Entry(57).Units[304].Mark, 0);
  }
  EXPECT_EQ(h.Build(24), 24);
  // The newest marks are large and in the overlay colour; older ones fade.
  EXPECT_EQ(m.Marker(h.Entry(0).Units[0].Mark)->Colour, 128);
  EXPECT_EQ(m.Marker(h.Entry(0).Units[0].Mark)->HalfSize.X, 8);
  EXPECT_EQ(m.Marker(h.Entry(0).Units[7].Mark)->Shape, 2 + 7 % 6);
  EXPECT_EQ(m.Marker(h.Entry(12).Units[0].Mark)->Colour, 126 - 60);
  EXPECT_EQ(m.Marker(h.Entry(23).Units[0].Mark)->Shape, 2);
  // A rebuild gives back every mark it made.
  EXPECT_EQ(used(), plotsOwn + 24 * 306);
  h.Clear();
  EXPECT_EQ(used(), plotsOwn);
}

TEST(PPIHistory, EntriesAgeAndTheNewestKeepsOtherSlots) {
  TSonPlot plot;
  TPPIHistory h(plot.MarkerManager());
  h.Build(3);
  h.Push(HistoryFix(100, 200, 0, 1, 110, 220), 1);
  h.Push(HistoryFix(101, 201, 0, 2, 130, 240), 2);
  EXPECT_EQ(h.Entry(0).ShipEasting, 101);
  EXPECT_EQ(h.Entry(1).ShipEasting, 100);
  EXPECT_TRUE(h.Entry(0).Units[1].Valid); // carried from the older entry
  EXPECT_EQ(h.Entry(0).Units[2].Easting, 130);
  EXPECT_FALSE(h.Entry(1).Units[2].Valid);
}

TEST(PPIHistory, MarksArePlacedAroundTheNewestShipPosition) {
  TSonPlot plot;
  TMarkerManager &m = plot.MarkerManager();
  TPPIHistory h(m);
  h.Build(4);
  // The ship heads east; the unit lies 20 m east of it: straight ahead.
  h.Push(HistoryFix(1000, 2000, 90, 3, 1020, 2000), 3);
  h.Plot(true, true, 3, true);
  const TPPIHistoryRecord &e = h.Entry(0);
  EXPECT_NEAR(m.GetMarkerCentre(e.Units[3].Mark).X, 200, 1e-9); // north-up: to the right, in decimetres
  EXPECT_NEAR(m.GetMarkerCentre(e.Units[3].Mark).Y, 0, 1e-9);
  h.HeadUp = true;
  h.Plot(true, true, 3, true);
  EXPECT_NEAR(m.GetMarkerCentre(e.Units[3].Mark).X, 0, 1e-9); // head-up: above the centre
  EXPECT_NEAR(m.GetMarkerCentre(e.Units[3].Mark).Y, 200, 1e-9);
  h.Imperial = true;
  h.Plot(true, true, 3, true);
  EXPECT_NEAR(m.GetMarkerCentre(e.Units[3].Mark).Y, 20 * 32.808399, 1e-6);
  EXPECT_TRUE(m.GetMarkerVisible(e.Units[3].Mark));
}

TEST(PPIHistory, SnailSwitchesAndUnusableFixesHideMarks) {
  TSonPlot plot;
  TMarkerManager &m = plot.MarkerManager();
  TPPIHistory h(m);
  h.Build(3);
  h.Push(HistoryFix(0, 0, 0, 5, 10, 10), 5);
  h.Push(HistoryFix(1, 1, 0, 5, 0, 0, false), 5);
  h.Plot(true, true, 5, true);
  // Ship snail off: only the newest ship mark shows.
  EXPECT_TRUE(m.GetMarkerVisible(h.Entry(0).ShipMark));
  EXPECT_FALSE(m.GetMarkerVisible(h.Entry(1).ShipMark));
  // The unit was not usable at the newest fix: no mark there.
  EXPECT_FALSE(m.GetMarkerVisible(h.Entry(0).Units[5].Mark));
  h.ShipSnailOn = h.SubSnailOn = true;
  h.Plot(true, true, 5, true);
  EXPECT_TRUE(m.GetMarkerVisible(h.Entry(1).ShipMark));
  EXPECT_TRUE(m.GetMarkerVisible(h.Entry(1).Units[5].Mark));
  // No reply to a ping: the newest entry repeats the previous positions.
  h.Plot(false, true, 5, true);
  EXPECT_TRUE(h.Entry(0).Units[5].Valid);
  EXPECT_EQ(h.Entry(0).Units[5].Easting, 10);
}

// The plot's table names marks by their slot; the history's marks sit
// wherever the table has room (after the plot's own 13, a 24-fix history
// puts the previous fix's R0 mark in the slot named "INS").
TEST(PPIHistory, MarksAreNamedByTheirUnitNotByTheirPlaceInTheTable) {
  struct Case {
    bool showIds;
    bool named; // a text in the overlay colour beside the mark
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    TSonPlot plot;
    plot.resize(400, 400);
    plot.Loaded();
    plot.SetRange(660);
    TMarkerManager &m = plot.MarkerManager();
    TPPIHistory h(m);
    h.Imperial = true;
    h.SubSnailOn = true;
    h.ShowUnitIDs = c.showIds;
    h.SlotName = [](int slot) { return GetMarkerName(slot); };
    h.Build(24);
    ASSERT_EQ(h.Entry(1).Units[0].Mark, 342);
    // R0 beside the ship, then a ping it did not answer: the older mark
    // shows (in its fading grey), the newest none.
    h.Push(HistoryFix(1000, 2000, 0, 0, 1000.5, 2000), 0);
    h.Push(HistoryFix(1000, 2000, 0, 0, 0, 0, false), 0);
    h.Plot(true, true, 0, true);
    ASSERT_TRUE(m.GetMarkerVisible(342));
    ASSERT_FALSE(m.GetMarkerVisible(h.Entry(0).Units[0].Mark));
    int overlay = 0;
    const TV4BitmapCanvas &canvas = plot.Canvas();
    for (int y = 0; y < canvas.Height(); ++y)
      for (int x = 0; x < canvas.Width(); ++x) overlay += canvas.Pixel(x, y) == m.DefaultColour;
    EXPECT_EQ(overlay > 0, c.named) << "unit ids shown: " << c.showIds;
  }
}

} // namespace
