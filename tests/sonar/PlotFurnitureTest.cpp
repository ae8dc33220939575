// Plot furniture: rings and their labels, the cross kept through the data,
// sector limits, the ship outline, the distance line and the heading
// history.

#include "SonarTestSupport.h"

#include "core/globals/ConGlobals.h"

#include <TestSupport.h>
#include <algorithm>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

TEST(PlotFurniture, SectorLimitsAndSwitch) {
  PlotFixture<> f;
  f.plot.SetSector(3000, 3000);
  f.plot.SetSectorOn(true);
  EXPECT_FALSE(f.plot.SectorOn()); // needs two different limits
  // 0..6400 stay; anything else is the same bearing in 0..6399.
  const std::pair<int, int> limits[] = {{6400, 6400}, {0, 0}, {6401, 1}, {6402, 2}, {-100, 6300}, {12800, 0}};
  for (auto [in, stored] : limits) {
    f.plot.SetSectorLL(in);
    EXPECT_EQ(f.plot.SectorLL(), stored) << in;
    f.plot.SetSectorRL(in);
    EXPECT_EQ(f.plot.SectorRL(), stored) << in;
  }
  f.plot.SetSector(2400, 4000);
  f.plot.SetSectorOn(true);
  EXPECT_TRUE(f.plot.SectorOn());
  int targetEvents = 0;
  f.plot.OnTargetSector = [&](QObject *) { ++targetEvents; };
  f.plot.SetTargetSectoring(true);
  EXPECT_TRUE(f.plot.SectorFixed());
  f.plot.SetSector(2000, 2200);
  EXPECT_EQ(targetEvents, 2);
  f.plot.SetTargetSectoring(false);
  EXPECT_FALSE(f.plot.SectorOn());
  EXPECT_TRUE(f.plot.SectorFixed()); // stays fixed
}

TEST(PlotFurniture, RingLabels) {
  struct Case {
    int range, n;
    std::vector<const char *> labels;
  };
  // Every ring says where it is with the decimals the rings' step needs
  // (5 m with four rings: 1.25, not the 1 a half-unit rounding gives); a
  // step with no short decimal form tells the rings apart and no more
  // (20 m in six: 3.3, not 3.333).
  const Case cases[] = {{100, 4, {"2.5", "5", "7.5", "10"}},
                        {50, 4, {"1.25", "2.5", "3.75", "5"}},
                        {55, 4, {"1.375", "2.75", "4.125", "5.5"}},
                        {100, 3, {"3.3", "6.7", "10"}},
                        {200, 6, {"3.3", "6.7", "10", "13.3", "16.7", "20"}},
                        {50, 3, {"1.7", "3.3", "5"}},
                        {1000, 1, {"100"}}};
  for (const Case &c : cases)
    for (int k = 1; k <= c.n; ++k)
      EXPECT_EQ(TBasicSonPlot::RingLabelText(c.range, k, c.n).toStdString(), c.labels[size_t(k - 1)]) << c.range;
}

// However small the plot and however long the numbers, the range labels
// never run together ("16.432.849.265.6") nor off the plot; the outermost
// ring, which says the range, keeps its label, inner ones go as room runs
// out, and a plot with room labels every ring. Drawn, each label's box
// holds ring-coloured pixels.
TEST(PlotFurniture, RangeLabelsNeverRunTogether) {
  struct Case {
    int size, range;
    TDisplayModes mode;
    bool grid;
    size_t atLeast, atMost; // labels drawn
  };
  const Case cases[] = {{120, 656, dmCentre, false, 1, 3},  {800, 656, dmCentre, false, 4, 4},
                        {120, 32808, dmCentre, true, 1, 4}, {120, 656, dmFree, false, 4, 12},
                        {800, 656, dmFree, true, 16, 18},   {90, 65617, dmUp, false, 1, 3}};
  for (const Case &c : cases) {
    PlotFixture<> f(c.size, c.size);
    f.plot.SetNRangeRings(4);
    f.plot.SetRange(c.range);
    f.plot.SetDisplayMode(c.mode);
    f.plot.SetRangeGridOn(c.grid);
    f.plot.SetRangeLabelsOn(true);
    const auto labels = f.plot.RangeLabels();
    const std::string where = std::to_string(c.size) + " " + std::to_string(c.range) + " " + std::to_string(c.mode);
    EXPECT_GE(labels.size(), c.atLeast) << where;
    EXPECT_LE(labels.size(), c.atMost) << where;
    const QString outer = TBasicSonPlot::RingLabelText(c.range, 4, 4);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const auto &l) { return l.Text == outer; })) << where;
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_TRUE(f.plot.rect().contains(labels[i].Box)) << where;
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i].Box.intersects(labels[j].Box))
            << where << ": " << labels[i].Text.toStdString() << " over " << labels[j].Text.toStdString();
      int inked = 0;
      for (int y = labels[i].Box.top(); y <= labels[i].Box.bottom(); ++y)
        for (int x = labels[i].Box.left(); x <= labels[i].Box.right(); ++x)
          inked += f.At(x, y) == TBasicSonPlot::kRingColour;
      EXPECT_GT(inked, 0) << where << " " << labels[i].Text.toStdString();
    }
  }
}

// Rings too close for their labels lose every other one (or three in four)
// counted from the outermost, so that the labels left still step evenly
// (not "0 6.667 10 16.667 20" from six rings of 20 m).
TEST(PlotFurniture, CrowdedRingsLoseEveryOtherLabel) {
  struct Case {
    int size, range, rings;
    TDisplayModes mode;
    bool grid;
  };
  for (const Case &c : {Case{160, 656, 8, dmCentre, false}, Case{200, 200, 6, dmCentre, false},
                        Case{120, 200, 6, dmFree, true}, Case{260, 32808, 10, dmCentre, false}}) {
    PlotFixture<> f(c.size, c.size);
    f.plot.SetNRangeRings(c.rings);
    f.plot.SetRange(c.range);
    f.plot.SetDisplayMode(c.mode);
    f.plot.SetRangeGridOn(c.grid);
    f.plot.SetRangeLabelsOn(true);
    std::vector<int> rings; // the rings labelled, outermost first
    for (int k = c.rings; k >= 1; --k) {
      const QString text = TBasicSonPlot::RingLabelText(c.range, k, c.rings);
      const auto labels = f.plot.RangeLabels();
      if (std::any_of(labels.begin(), labels.end(), [&](const auto &l) { return l.Text == text; })) rings.push_back(k);
    }
    const std::string where = std::to_string(c.size) + " " + std::to_string(c.range) + "/" + std::to_string(c.rings);
    ASSERT_FALSE(rings.empty()) << where;
    EXPECT_EQ(rings.front(), c.rings) << where << ": the range's own label";
    for (size_t i = 2; i < rings.size(); ++i)
      EXPECT_EQ(rings[i - 1] - rings[i], rings[0] - rings[1]) << where << ": ring " << rings[i];
  }
}

// A panel of the window over the plot keeps the labels from under it.
TEST(PlotFurniture, NoRangeLabelUnderAPanelOverThePlot) {
  PlotFixture<> f(300, 300);
  f.plot.SetNRangeRings(4);
  f.plot.SetRange(400);
  f.plot.SetDisplayMode(dmFree);
  f.plot.SetRangeLabelsOn(true);
  const auto all = f.plot.RangeLabels();
  ASSERT_FALSE(all.empty());
  const QRect panel = all.front().Box.adjusted(-2, -2, 2, 2);
  f.plot.SetLabelKeepOut({panel});
  const auto kept = f.plot.RangeLabels();
  EXPECT_FALSE(kept.empty());
  for (const auto &l : kept) EXPECT_FALSE(l.Box.intersects(panel)) << l.Text.toStdString();
}

TEST(PlotFurniture, RingsCrossAndGridPixels) {
  PlotFixture<> f(204, 204); // radius 100 around (102, 102)
  ASSERT_EQ(f.plot.Radius(), 100);
  f.plot.SetNRangeRings(3);
  f.plot.SetRangeRingsOn(true);
  // Insets 66, 33 and 0: the rings cross the row of the centre at these
  // columns and nowhere between.
  for (int x = 102; x <= 202; ++x) {
    const bool ring = x == 102 + 34 || x == 102 + 67 || x == 102 + 100;
    EXPECT_EQ(f.At(x, 102), ring ? TBasicSonPlot::kRingColour : TBasicSonPlot::kBackground) << x;
  }
  f.plot.SetRangeCrossOn(true);
  // The cross runs from cx - R to cx + R - 1 (the end pixel left out).
  EXPECT_EQ(f.At(2, 102), TBasicSonPlot::kRingColour);
  EXPECT_EQ(f.At(1, 102), TBasicSonPlot::kBackground);
  EXPECT_EQ(f.At(102, 201), TBasicSonPlot::kRingColour);
  // Data never paints over the cross.
  f.Plot(ScanLine().Bearing(0).Samples(std::vector<uint8_t>(100, 255)));
  EXPECT_EQ(f.At(102, 150), TBasicSonPlot::kRingColour);
  EXPECT_EQ(f.At(101, 101), TBasicSonPlot::kBackground);

  f.plot.SetRangeGridOn(true); // lines across the whole client
  EXPECT_EQ(f.At(0, 102), TBasicSonPlot::kRingColour);
  EXPECT_EQ(f.At(50, 2), TBasicSonPlot::kRingColour); // the top of the outer ring's box
  EXPECT_EQ(f.At(50, 1), TBasicSonPlot::kBackground);
}

TEST(PlotFurniture, SectorEdgesAndArcs) {
  PlotFixture<> f(204, 204);
  f.plot.SetSector(1600, 3200); // from the left round to straight up
  f.plot.SetSectorOn(true);
  // Edges from the centre to (cx - R, cy) and (cx, cy - R), end pixel left out.
  EXPECT_EQ(f.At(3, 102), TBasicSonPlot::kRingColour);
  EXPECT_EQ(f.At(102, 3), TBasicSonPlot::kRingColour);
  // Arcs only inside the sector: the outer ring at 45 degrees up-left, not
  // at 45 degrees down-right.
  const int d = int(100 / std::sqrt(2.0));
  bool upLeft = false, downRight = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      upLeft = upLeft || f.At(102 - d + dx, 102 - d + dy) == TBasicSonPlot::kRingColour;
      downRight = downRight || f.At(102 + d + dx, 102 + d + dy) == TBasicSonPlot::kRingColour;
    }
  EXPECT_TRUE(upLeft);
  EXPECT_FALSE(downRight);
}

TEST(PlotFurniture, ShipOutline) {
  PlotFixture<> f(204, 204);
  f.plot.SetRange(4000); // 40 plot units a pixel
  f.plot.SetShipOn(true);
  // A 200-unit ship is a twentieth of the range: drawn 2.5 times larger,
  // half length round(6.25) = 6 pixels: the bow tip straight up.
  EXPECT_EQ(f.At(102, 96), TBasicSonPlot::kOutlineColour);
  EXPECT_EQ(f.At(102, 95), TBasicSonPlot::kBackground);
  f.plot.SetShipAngle(90); // turned clockwise: the bow points right
  EXPECT_EQ(f.At(108, 102), TBasicSonPlot::kOutlineColour);
  EXPECT_EQ(f.At(102, 96), TBasicSonPlot::kBackground);
  f.plot.SetShipLength(0); // nothing to magnify; no division by zero
  EXPECT_EQ(f.plot.ShipLength(), 0);
}

TEST(PlotFurniture, DistanceLineFollowsTheProfilerDistance) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  PlotFixture<> f;
  globals.SetProfilerRange(5.0);
  EXPECT_DOUBLE_EQ(f.plot.DistanceValue(), 5);
  EXPECT_EQ(f.At(10, 151), TBasicSonPlot::kBackground); // drawn at once only on a plot turned by 180
  f.plot.SetRotation(180);
  globals.ProfilerRangeNotifyList.NotifyAll();
  // 50 plot units at 100/99 a pixel: 49.5 pixels, rounded to even.
  for (int x = 0; x < 202; ++x) ASSERT_EQ(f.At(x, 151), TBasicSonPlot::kOutlineColour) << x;
  // The range lapses.
  for (int t = 0; t < TConGlobals::kLongCountdown; ++t) globals.Tick();
  EXPECT_FALSE(globals.ProfilerRangeValid());
  EXPECT_EQ(f.plot.DistanceValue(), 0);
  EXPECT_EQ(f.At(10, 151), TBasicSonPlot::kBackground);
}

TEST(PlotFurniture, HeadingHistory) {
  PlotFixture<> f;
  for (double h : {10.0, 12.0, 30.0, 31.0}) f.plot.SetHeading(h);
  // 10 is 10 away from 0 and 30 is 18 away from 12: only 12 and 31 count.
  EXPECT_EQ(f.plot.HeadingHistory()[0], 31);
  EXPECT_EQ(f.plot.HeadingHistory()[1], 12);
  EXPECT_EQ(f.plot.HeadingHistory()[2], 0);
  EXPECT_DOUBLE_EQ(f.plot.AverageHeading(), (12 + 31) / 2.0 * 0.8 + 31 * 0.2);
  PlotFixture<> empty;
  EXPECT_EQ(empty.plot.AverageHeading(), 0);
  // A turn through north is a jump and is not recorded.
  empty.plot.SetHeading(359);
  empty.plot.SetHeading(1);
  EXPECT_EQ(empty.plot.HeadingHistory()[0], 0);
}

} // namespace
